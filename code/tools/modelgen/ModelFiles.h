// ModelFiles: simple generated models (box, sphere, fish) and their OBJ, MTL and 3DS writers, for
// the modelgen tool, the tests' fixtures and the benchmarks. Plain standard C++, no engine types.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace modelgen {

// One 3DS chunk: id, its own leading data and its sub-chunks; Bytes() gives the file form.
struct Chunk {
    // Written low byte first as the first two bytes of the six-byte header, so 0x4D4D in the root
    // chunk is what opens a 3DS file.
    uint16_t id;
    std::vector<uint8_t> data;
    // File order is the order of the Add calls, and it follows the chunk's own data whatever order
    // data and children were added in.
    std::vector<Chunk> children;

    explicit Chunk(uint16_t chunkId) : id(chunkId) {}
    // The writers return *this so that calls chain. On a temporary such as Chunk(id).U16(3) the
    // result must be copied or passed on within the same expression, because the reference dies
    // with the temporary.
    Chunk& U8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Chunk& U16(uint16_t v) {
        // Low byte first, as 3DS wants, whatever the byte order of the machine: 0x1234 becomes 34
        // 12.
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
        return *this;
    }
    Chunk& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Chunk& F32(float f) {
        uint32_t v;
        // Copies the bit pattern rather than converting the value: 1.0f is 0x3F800000 and goes out
        // as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    // A NUL-terminated text.
    Chunk& Name(const std::string& text) {
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(0);
        return *this;
    }
    // The child comes by value, so it must be complete before this call; changes made afterwards
    // to the caller's chunk don't reach the stored one.
    Chunk& Add(Chunk child) {
        children.push_back(std::move(child));
        return *this;
    }
    // Header (id, size covering everything), data, then the sub-chunks.
    void AppendTo(std::vector<uint8_t>& out) const {
        // An index, not a pointer, because out may reallocate while the data and sub-chunks are
        // appended. It also lets the chunk start anywhere in out, which the recursion relies on.
        size_t start = out.size();
        // Leaves six bytes for the header, as the size is known only once the sub-chunks are
        // written.
        out.resize(start + 6);
        out.insert(out.end(), data.begin(), data.end());
        for (const Chunk& c : children)
            c.AppendTo(out);
        // Counts the header too: Chunk(0x0002).U32(3) takes 6 + 4 = 10 bytes, written as 02 00 0A
        // 00 00 00 03 00 00 00.
        uint32_t size = uint32_t(out.size() - start);
        out[start] = uint8_t(id);
        out[start + 1] = uint8_t(id >> 8);
        for (int i = 0; i < 4; ++i)
            out[start + 2 + i] = uint8_t(size >> (8 * i));
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        AppendTo(out);
        return out;
    }
};

struct Material {
    // Both formats tie faces to materials by this text, so two materials of one model need
    // different names.
    std::string name;
    std::array<float, 3> diffuse = {{0.8f, 0.8f, 0.8f}};
    std::array<float, 3> specular = {{0.0f, 0.0f, 0.0f}};
    float exponent = 10.0f;  // specular exponent
    // 1 is opaque. WriteMtl writes it as it is, while Write3ds turns it into a transparency
    // percentage.
    float opacity = 1.0f;
    std::string texture;  // diffuse map file name, empty for none
    bool twoSided = false;
};

// A polygon: corners index the object's positions and (when it has any) its texture
// coordinates, which come one per position.
struct Face {
    // Counter-clockwise seen from outside for the closed shapes here. Write3ds fans the polygon
    // from the first corner, so the choice of that corner decides how it is split.
    std::vector<uint32_t> corners;
    // Index into Model::materials. WriteObj uses it to look up the name without a range check, so
    // it must be valid there.
    uint32_t material = 0;
    // WriteObj writes it as a group number, Write3ds as a 32-bit word per triangle. The values 1
    // and 2 used here are separate single bits, so they also stay apart when read as a mask.
    uint32_t smoothing = 0;  // 0 = flat
};

// Corner indices start at 0 within each object; WriteObj shifts them to the file-wide numbering.
struct Object {
    std::string name;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> texcoords;  // empty or one per position
    std::vector<Face> faces;
};

struct Model {
    std::vector<Object> objects;
    std::vector<Material> materials;

    // An n-gon counts as n - 2 triangles: 2 for a quad, 4 for a hexagon. Testing for three corners
    // first keeps the unsigned subtraction from wrapping on a degenerate face.
    uint32_t TriangleCount() const {
        uint32_t n = 0;
        for (const Object& o : objects)
            for (const Face& f : o.faces)
                n += f.corners.size() >= 3 ? uint32_t(f.corners.size() - 2) : 0;
        return n;
    }
};

// A unit box: six quads of four own corners each (12 triangles), sides in material "wood" with a
// texture, top and bottom in "lid"; smoothing group 1 on the sides, flat caps.
inline Model MakeBox() {
    Model m;
    Material wood;
    wood.name = "wood";
    wood.diffuse = {{0.6f, 0.4f, 0.2f}};
    wood.texture = "wood.png";
    Material lid;
    lid.name = "lid";
    lid.diffuse = {{0.2f, 0.3f, 0.9f}};
    lid.specular = {{1.0f, 1.0f, 1.0f}};
    lid.exponent = 32.0f;
    // The order matters: faces refer to wood as 0 and lid as 1.
    m.materials = {wood, lid};
    Object box;
    box.name = "box";
    // Each side: a corner and two edge directions spanning it outward-facing (counter-clockwise).
    const float sides[6][9] = {
        {-1, -1, 1, 1, 0, 0, 0, 1, 0},   {1, -1, -1, -1, 0, 0, 0, 1, 0},  {-1, -1, -1, 0, 0, 1, 0, 1, 0},
        {1, -1, 1, 0, 0, -1, 0, 1, 0},   {-1, 1, 1, 1, 0, 0, 0, 0, -1},   {-1, -1, -1, 1, 0, 0, 0, 0, 1}};
    for (int s = 0; s < 6; ++s) {
        // d[0..2] is the starting corner on a cube from -1 to 1, d[3..5] and d[6..8] are unit edge
        // directions. Their cross product points outward; swapping them would turn the face inside
        // out.
        const float* d = sides[s];
        Face f;
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            // The edges are two units long before the final halving. For the first side and uv (1,
            // 1), a and b are 2, giving (-1 + 2, -1 + 2, 1) * 0.5 = (0.5, 0.5, 0.5).
            float a = uv[k][0] * 2, b = uv[k][1] * 2;
            box.positions.push_back({{(d[0] + a * d[3] + b * d[6]) * 0.5f, (d[1] + a * d[4] + b * d[7]) * 0.5f,
                                      (d[2] + a * d[5] + b * d[8]) * 0.5f}});
            box.texcoords.push_back({{uv[k][0], uv[k][1]}});
            // Corners aren't shared between sides, since neighbouring sides need different texture
            // coordinates at the same point; the box therefore has 24 positions.
            f.corners.push_back(uint32_t(box.positions.size() - 1));
        }
        // Rows 0 to 3 of the table are the walls, 4 the top and 5 the bottom, so reordering the
        // table would change materials and smoothing.
        f.material = s < 4 ? 0 : 1;
        f.smoothing = s < 4 ? 1 : 0;
        box.faces.push_back(f);
    }
    m.objects.push_back(box);
    return m;
}

// A sphere object of the given rings and segments: triangles at the poles, quads between, one
// texture coordinate per vertex (the seam duplicated).
inline Object SphereObject(const std::string& name, uint32_t rings, uint32_t segments, float radius,
                           std::array<float, 3> centre, std::array<float, 3> stretch, uint32_t material) {
    // Makes (rings + 1) * (segments + 1) positions, 117 for 8 x 12. Needs at least 2 rings and 3
    // segments for a closed solid; zero of either would divide by zero.
    Object o;
    o.name = name;
    const float pi = 3.14159265f;
    for (uint32_t r = 0; r <= rings; ++r) {
        // Runs from 0 at the +Y pole to pi at the -Y pole. The pole rows also hold segments + 1
        // positions, all at one point but with their own texture coordinates.
        float theta = pi * float(r) / float(rings);
        // The inclusive end adds a last column at the place of the first, with u = 1 instead of 0.
        // Without it the closing strip would run the texture backwards across its whole width.
        for (uint32_t s = 0; s <= segments; ++s) {
            float phi = 2 * pi * float(s) / float(segments);
            float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
            // The stretch applies before the centre is added, so it shapes the sphere about its
            // own middle without moving it.
            o.positions.push_back({{centre[0] + radius * stretch[0] * x, centre[1] + radius * stretch[1] * y,
                                    centre[2] + radius * stretch[2] * z}});
            o.texcoords.push_back({{float(s) / float(segments), 1.0f - float(r) / float(rings)}});
        }
    }
    // Positions lie row by row, segments + 1 to a row: with 12 segments, at(1, 2) is 15.
    auto at = [&](uint32_t r, uint32_t s) { return r * (segments + 1) + s; };
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            Face f;
            f.material = material;
            f.smoothing = 1;
            // At a pole one edge of the quad shrinks to a point, so one corner is dropped. The
            // remaining corners keep the quad's outward winding. For 8 x 12 this gives 24 pole
            // triangles and 72 quads, 168 triangles in all.
            if (r == 0)
                f.corners = {at(0, s), at(1, s + 1), at(1, s)};
            else if (r == rings - 1)
                f.corners = {at(r, s), at(r, s + 1), at(r + 1, s)};
            else
                f.corners = {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)};
            o.faces.push_back(f);
        }
    }
    return o;
}

// One sphere ("sphere") in material "skin" with a texture.
inline Model MakeSphere(uint32_t rings = 8, uint32_t segments = 12) {
    Model m;
    Material skin;
    skin.name = "skin";
    skin.diffuse = {{0.9f, 0.5f, 0.1f}};
    skin.specular = {{0.5f, 0.5f, 0.5f}};
    skin.exponent = 20.0f;
    skin.texture = "skin.png";
    m.materials = {skin};
    m.objects.push_back(SphereObject("sphere", rings, segments, 1.0f, {{0, 0, 0}}, {{1, 1, 1}}, 0));
    return m;
}

// Several spheres side by side, each small enough for 3DS's 16-bit vertex numbers; about
// 2 x rings x segments triangles each.
inline Model MakeSphereField(uint32_t count, uint32_t rings, uint32_t segments) {
    // Called for its "skin" material only; its single sphere is thrown away next.
    Model m = MakeSphere(rings, segments);
    m.objects.clear();
    // Centres are 2.5 apart along X and the radius is 1, which leaves a gap of 0.5 between
    // neighbours.
    for (uint32_t i = 0; i < count; ++i)
        m.objects.push_back(SphereObject("sphere" + std::to_string(i), rings, segments, 1.0f,
                                         {{float(i) * 2.5f, 0, 0}}, {{1, 1, 1}}, 0));
    return m;
}

// A fish-like body: a stretched sphere (quads and pole triangles, smoothed), a tail fin and a
// dorsal fin as flat n-gons (a pentagon and a hexagon) and two eyes; four materials.
inline Model MakeFish() {
    Model m;
    Material scales;
    scales.name = "scales";
    scales.diffuse = {{0.9f, 0.6f, 0.1f}};
    scales.specular = {{0.6f, 0.6f, 0.6f}};
    scales.exponent = 24.0f;
    scales.texture = "scales.png";
    Material fin;
    fin.name = "fin";
    fin.diffuse = {{0.9f, 0.3f, 0.1f}};
    fin.opacity = 0.7f;
    fin.twoSided = true;
    fin.texture = "fin.png";
    Material eye;
    eye.name = "eye";
    eye.diffuse = {{0.05f, 0.05f, 0.05f}};
    eye.specular = {{1.0f, 1.0f, 1.0f}};
    eye.exponent = 80.0f;
    // The faces below use these positions as literals: 0 scales, 1 fin, 2 eye.
    m.materials = {scales, fin, eye};
    // Reaches 1.6 along X, 0.8 along Y and 0.45 along Z from the origin; the fins and eyes are
    // placed by these extents.
    m.objects.push_back(SphereObject("body", 6, 10, 1.0f, {{0, 0, 0}}, {{1.6f, 0.8f, 0.45f}}, 0));

    Object fins;
    fins.name = "fins";
    // The first point, x = -1.5, lies just inside the body's end at -1.6, so the fin meets the
    // body without a gap.
    const float tail[5][2] = {{-1.5f, 0.0f}, {-2.3f, -0.6f}, {-2.1f, 0.0f}, {-2.3f, 0.6f}, {-1.8f, 0.1f}};
    Face tailFace;
    tailFace.material = 1;
    for (const auto& p : tail) {
        fins.positions.push_back({{p[0], p[1], 0.0f}});
        // Maps the outline's bounding box to 0..1, x from -2.3 to -1.5 and y from -0.6 to 0.6; the
        // first point gets (1, 0.5). Changing the outline means changing these numbers.
        fins.texcoords.push_back({{(p[0] + 2.3f) / 0.8f, (p[1] + 0.6f) / 1.2f}});
        tailFace.corners.push_back(uint32_t(fins.positions.size() - 1));
    }
    fins.faces.push_back(tailFace);
    const float dorsal[6][2] = {{-0.6f, 0.7f}, {-0.2f, 0.75f}, {0.3f, 0.7f}, {0.2f, 1.0f}, {-0.1f, 1.2f}, {-0.5f, 1.0f}};
    Face dorsalFace;
    dorsalFace.material = 1;
    for (const auto& p : dorsal) {
        fins.positions.push_back({{p[0], p[1], 0.0f}});
        // The same mapping for x from -0.6 to 0.3 and y from 0.7 to 1.2.
        fins.texcoords.push_back({{(p[0] + 0.6f) / 0.9f, (p[1] - 0.7f) / 0.5f}});
        // Both fins share one position list, so the dorsal corners run from 5 to 10, after the
        // tail's five.
        dorsalFace.corners.push_back(uint32_t(fins.positions.size() - 1));
    }
    fins.faces.push_back(dorsalFace);
    m.objects.push_back(fins);

    Object eyes = SphereObject("eyes", 3, 4, 0.12f, {{1.1f, 0.25f, 0.3f}}, {{1, 1, 1}}, 2);
    Object right = SphereObject("eye", 3, 4, 0.12f, {{1.1f, 0.25f, -0.3f}}, {{1, 1, 1}}, 2);
    // Taken before the second eye is appended: 4 rows of 5 make 20, so corner 0 of the right eye
    // becomes 20.
    uint32_t base = uint32_t(eyes.positions.size());
    eyes.positions.insert(eyes.positions.end(), right.positions.begin(), right.positions.end());
    eyes.texcoords.insert(eyes.texcoords.end(), right.texcoords.begin(), right.texcoords.end());
    for (Face f : right.faces) {
        for (uint32_t& c : f.corners)
            c += base;
        // A group of its own keeps the second eye's smoothing apart from the first eye's group 1.
        f.smoothing = 2;
        eyes.faces.push_back(f);
    }
    m.objects.push_back(eyes);
    return m;
}

// Nine significant digits are enough to read back the same float; 0.1f gives 0.100000001. The
// decimal mark follows the C locale, so the program must stay in one that uses a point.
inline std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

// The OBJ text of the model, naming the library mtlName (none when empty).
inline std::string WriteObj(const Model& m, const std::string& mtlName) {
    std::string out = "# modelgen\n";
    if (!mtlName.empty())
        out += "mtllib " + mtlName + "\n";
    // OBJ numbers from 1 and across the whole file. The fish's body has 77 positions, so corner 0
    // of its fins is written as 78. Two counters are kept because an object without texture
    // coordinates advances only the first.
    uint32_t positionBase = 1, texcoordBase = 1;
    for (const Object& o : m.objects) {
        out += "o " + o.name + "\n";
        for (const auto& p : o.positions)
            out += "v " + Number(p[0]) + " " + Number(p[1]) + " " + Number(p[2]) + "\n";
        for (const auto& t : o.texcoords)
            out += "vt " + Number(t[0]) + " " + Number(t[1]) + "\n";
        out += "g " + o.name + "\n";
        // Values no face here uses, so the first face of an object writes its usemtl and s lines;
        // later faces write them only on a change.
        uint32_t material = ~0u, smoothing = ~0u;
        for (const Face& f : o.faces) {
            if (f.material != material) {
                material = f.material;
                out += "usemtl " + m.materials[material].name + "\n";
            }
            if (f.smoothing != smoothing) {
                smoothing = f.smoothing;
                out += smoothing ? "s " + std::to_string(smoothing) + "\n" : std::string("s off\n");
            }
            out += "f";
            for (uint32_t c : f.corners) {
                out += " " + std::to_string(positionBase + c);
                if (!o.texcoords.empty())
                    out += "/" + std::to_string(texcoordBase + c);
            }
            out += "\n";
        }
        // Must come after the object's faces, which still need the old bases.
        positionBase += uint32_t(o.positions.size());
        texcoordBase += uint32_t(o.texcoords.size());
    }
    return out;
}

// The MTL text of the model's materials.
inline std::string WriteMtl(const Model& m) {
    std::string out = "# modelgen\n";
    for (const Material& mat : m.materials) {
        out += "newmtl " + mat.name + "\n";
        // Starts with #, so a reader that doesn't know the marker skips it as a comment. It stands
        // after newmtl and so belongs to that material.
        if (mat.twoSided)
            out += "#@twosided\n";
        out += "Kd " + Number(mat.diffuse[0]) + " " + Number(mat.diffuse[1]) + " " + Number(mat.diffuse[2]) + "\n";
        out += "Ks " + Number(mat.specular[0]) + " " + Number(mat.specular[1]) + " " + Number(mat.specular[2]) + "\n";
        out += "Ns " + Number(mat.exponent) + "\n";
        out += "d " + Number(mat.opacity) + "\n";
        // Model 2 has a specular highlight and 1 has none: the box's lid gets 2, its wood 1.
        out += std::string("illum ") + (mat.specular[0] > 0 ? "2" : "1") + "\n";
        if (!mat.texture.empty())
            out += "map_Kd " + mat.texture + "\n";
    }
    return out;
}

// Wraps the colour as three bytes in a sub-chunk of the given id. Clamping comes before the
// conversion so that values outside 0..1 can't wrap round a byte; 0.6, 0.4, 0.2 become 153, 102,
// 51.
inline Chunk ColourChunk(uint16_t id, const std::array<float, 3>& c) {
    Chunk colour(0x0011);
    for (float v : c)
        colour.U8(uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)));
    return Chunk(id).Add(colour);
}

// Rounds to a whole percentage, 0.3 to 30. There is no clamp here, so callers pass a fraction
// within range.
inline Chunk PercentChunk(uint16_t id, float fraction) {
    return Chunk(id).Add(Chunk(0x0030).U16(uint16_t(int16_t(std::lround(fraction * 100.0f)))));
}

// The 3DS file of the model: a version chunk, the materials, then one named triangle object per
// object (polygons as fans; an object may hold at most 65535 positions).
inline std::vector<uint8_t> Write3ds(const Model& m) {
    Chunk editor(0x3D3D);
    editor.Add(Chunk(0x3D3E).U32(3));
    for (const Material& mat : m.materials) {
        Chunk material(0xAFFF);
        material.Add(Chunk(0xA000).Name(mat.name));
        // Material has no ambient colour, so the diffuse one serves for both the ambient chunk and
        // the diffuse chunk after it.
        material.Add(ColourChunk(0xA010, mat.diffuse));
        material.Add(ColourChunk(0xA020, mat.diffuse));
        material.Add(ColourChunk(0xA030, mat.specular));
        // The exponent goes out as a percentage capped at 100: the fish's eye keeps 80, and
        // anything above 100 becomes 100.
        material.Add(PercentChunk(0xA040, std::fmin(mat.exponent, 100.0f) / 100.0f));
        material.Add(PercentChunk(0xA041, 1.0f));
        // 3DS stores transparency, so the fins' opacity of 0.7 becomes 30 percent.
        material.Add(PercentChunk(0xA050, 1.0f - mat.opacity));
        // The chunk has no data; its presence alone is the flag.
        if (mat.twoSided)
            material.Add(Chunk(0xA081));
        material.Add(Chunk(0xA100).U16(3));
        if (!mat.texture.empty())
            material.Add(Chunk(0xA200).Add(Chunk(0x0030).U16(100)).Add(Chunk(0xA300).Name(mat.texture)));
        editor.Add(material);
    }
    for (const Object& o : m.objects) {
        Chunk positions(0x4110);
        positions.U16(uint16_t(o.positions.size()));
        for (const auto& p : o.positions)
            positions.F32(p[0]).F32(p[1]).F32(p[2]);
        Chunk triangleMesh(0x4100);
        triangleMesh.Add(positions);
        if (!o.texcoords.empty()) {
            Chunk texcoords(0x4140);
            texcoords.U16(uint16_t(o.texcoords.size()));
            for (const auto& t : o.texcoords)
                texcoords.F32(t[0]).F32(t[1]);
            triangleMesh.Add(texcoords);
        }
        Chunk faces(0x4120);
        // Collects triangle numbers per material, since 3DS lists the triangles under each
        // material instead of naming a material in each triangle.
        std::vector<std::vector<uint16_t>> byMaterial(m.materials.size());
        std::vector<uint32_t> smoothing;
        uint16_t triangle = 0;
        // The count stands before the triangles in the data, so it is worked out first, by the
        // same n - 2 rule that the fan loop follows.
        uint32_t count = 0;
        for (const Face& f : o.faces)
            count += f.corners.size() >= 3 ? uint32_t(f.corners.size() - 2) : 0;
        faces.U16(uint16_t(count));
        for (const Face& f : o.faces) {
            // A hexagon with corners 5 to 10 gives 5 6 7, 5 7 8, 5 8 9 and 5 9 10. Faces with
            // fewer than three corners give nothing, in step with the count.
            for (size_t k = 2; k < f.corners.size(); ++k) {
                faces.U16(uint16_t(f.corners[0])).U16(uint16_t(f.corners[k - 1])).U16(uint16_t(f.corners[k])).U16(7);
                if (f.material < byMaterial.size())
                    byMaterial[f.material].push_back(triangle);
                smoothing.push_back(f.smoothing);
                ++triangle;
            }
        }
        for (size_t i = 0; i < byMaterial.size(); ++i) {
            // Materials this object doesn't use get no list; the fish's body names only "scales".
            if (byMaterial[i].empty())
                continue;
            Chunk faceMaterial(0x4130);
            faceMaterial.Name(m.materials[i].name).U16(uint16_t(byMaterial[i].size()));
            for (uint16_t t : byMaterial[i])
                faceMaterial.U16(t);
            faces.Add(faceMaterial);
        }
        // One 32-bit word per triangle, in the order the triangles were written, so a polygon's
        // value is repeated for each triangle of its fan.
        Chunk groups(0x4150);
        for (uint32_t s : smoothing)
            groups.U32(s);
        faces.Add(groups);
        triangleMesh.Add(faces);
        // The name is the object chunk's own data and so comes before the mesh, which is a
        // sub-chunk.
        editor.Add(Chunk(0x4000).Name(o.name).Add(triangleMesh));
    }
    Chunk root(0x4D4D);
    root.Add(Chunk(0x0002).U32(3));
    root.Add(editor);
    // Sizes are filled in only here, when the finished tree is written out; the root's size is the
    // length of the whole file.
    return root.Bytes();
}

}  // namespace modelgen
