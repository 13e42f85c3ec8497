// GameScene: a node tree with joints, skins, collision proxies and a two-key growth animation,
// written as a Z-up COLLADA document in centimetres. Used by modelgen for the game's models.
// Plain standard C++ over ModelFiles.h's model, no engine types.
#pragma once
#include <array>
#include <functional>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "DaeModelFile.h"
#include "ModelFiles.h"

namespace modelgen {

using V3 = std::array<float, 3>;
// A 4x4 matrix in COLLADA's row order.
using M4 = std::array<float, 16>;

inline V3 Add(V3 a, V3 b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
inline V3 Sub(V3 a, V3 b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
inline V3 Mul(V3 a, float s) { return {{a[0] * s, a[1] * s, a[2] * s}}; }
inline V3 Cross(V3 a, V3 b) { return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}}; }
inline float Dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero-length vector has no direction, so it yields +Z instead of dividing by zero.
// PositionNormals leans on this for positions that gathered no face normal.
inline V3 Unit(V3 a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 0 ? Mul(a, 1.0f / l) : V3{{0, 0, 1}};
}

inline M4 Identity4() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
// Element (i, j) sits at 4 * i + j. Points are column vectors, so in Mul4(a, b) the transform b
// acts first and a second.
inline M4 Mul4(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    return r;
}
// With rows stored first, the translation lies in elements 3, 7 and 11. InverseAffine and Point4
// read it from there.
inline M4 Translate4(V3 t) { return {{1, 0, 0, t[0], 0, 1, 0, t[1], 0, 0, 1, t[2], 0, 0, 0, 1}}; }
inline M4 Scale4(V3 s) { return {{s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, 0, 0, 0, 1}}; }
// Rotation by deg degrees about a unit axis (right-handed).
inline M4 Rotate4(V3 axis, float deg) {
    // The axis must already have unit length, since nothing here normalises it. As a check, 90
    // degrees about z gives c = 0 and s = 1, so +X turns to +Y; 90 degrees about y turns +X to -Z.
    const float a = deg * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a), t = 1 - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    return {{t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0, t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0,
             t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0, 0, 0, 0, 1}};
}
// Inverse of an affine matrix (3x3 block by cofactors, then the translation).
inline M4 InverseAffine(const M4& m) {
    // Only the upper three rows are read; the bottom row is taken to be 0 0 0 1, which holds for
    // products of the translate, rotate and scale matrices above.
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // A singular block, such as one from a zero scale, gives k = 0. The 3x3 part of the result is
    // then all zeros and no division by zero takes place.
    const float k = det != 0 ? 1.0f / det : 0.0f;
    M4 r = Identity4();
    r[0] = A * k, r[1] = -(b * i - c * h) * k, r[2] = (b * f - c * e) * k;
    r[4] = B * k, r[5] = (a * i - c * g) * k, r[6] = -(a * f - c * d) * k;
    r[8] = C * k, r[9] = -(a * h - b * g) * k, r[10] = (a * e - b * d) * k;
    // The new translation is minus the inverted block times the old translation, so this must run
    // after the nine elements above are set. For a scale of 2 and an x translation of 10, r[0] is
    // 0.5 and r[3] is -5.
    for (int row = 0; row < 3; ++row)
        r[4 * row + 3] = -(r[4 * row] * m[3] + r[4 * row + 1] * m[7] + r[4 * row + 2] * m[11]);
    return r;
}
// Treats p as a position with w = 1, so the translation applies, and skips the divide by w because
// the matrix is affine.
inline V3 Point4(const M4& m, V3 p) {
    return {{m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
             m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]}};
}

// A node: id, name and sid are its name; "JOINT" nodes carry type="JOINT". Its transform is
// translate (sid "location"), rotate about z (sid "rotateZ"), rotate about y ("rotateY"), then
// scale ("scale"), each written so that a growth animation can drive it.
struct GameNode {
    std::string name;
    bool joint = false;
    // Index into GameScene::nodes; a negative value marks a root.
    int parent = -1;
    V3 translate{{0, 0, 0}};
    float rotateZ = 0, rotateY = 0;  // degrees
    V3 scale{{1, 1, 1}};
    // Negative means none. This and skin are tested separately when writing, so one node may carry
    // both.
    int object = -1;  // object of the model instanced here as a plain geometry
    int skin = -1;    // skin instanced here
};

// A skin of one object over named joints; weights per position (joint index, weight).
struct GameSkin {
    int object = 0;
    // Node names, resolved with GameScene::Find. The list needs at least one entry, and the first
    // is written as the skeleton root of the skin's instance.
    std::vector<std::string> joints;
    // One inner list per position of the object, in the same order. The joint index counts within
    // joints above, not within the scene's nodes.
    std::vector<std::vector<std::pair<uint32_t, float>>> weights;
};

// One animated transform of the growth animation: the adult value at time 0 and the juvenile
// value at time 1 ("node/scale" takes three floats, "node/rotateY.ANGLE" one).
struct GameChannel {
    std::string target;
    // Both hold the same number of values, one for an angle or three for a vector. The writer
    // takes the size of adult to choose between the two layouts.
    std::vector<float> adult, juvenile;
};

struct GameScene {
    Model model;
    std::vector<GameNode> nodes;  // parents before their children
    std::vector<GameSkin> skins;
    std::vector<GameChannel> growth;

    // The returned index serves as the parent of later nodes and stays valid as the vector grows,
    // which a reference into it would not. Rotation, scale, object and skin keep their defaults
    // until set through nodes[index].
    int AddNode(const std::string& name, int parent, V3 translate, bool joint = false) {
        GameNode n;
        n.name = name;
        n.parent = parent;
        n.translate = translate;
        n.joint = joint;
        nodes.push_back(n);
        return int(nodes.size()) - 1;
    }
    // Returns the first match, or -1 if there is none. Node names also become document ids, so
    // they have to be distinct.
    int Find(const std::string& name) const {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].name == name)
                return int(i);
        return -1;
    }
    // The node's matrix in the model's frame at rest.
    M4 World(int i) const {
        // Walks from the node up to its root, putting each ancestor's matrix on the left. A
        // negative index skips the loop and gives identity, which is also what a failed Find leads
        // to.
        M4 m = Identity4();
        for (; i >= 0; i = nodes[size_t(i)].parent) {
            const GameNode& n = nodes[size_t(i)];
            // A point is scaled, turned about y, turned about z and then moved. The order must
            // match the elements written for a node in WriteGameDae, or the inverse bind matrices
            // no longer fit the rest pose. For example, a child at (10, 0, 0) under a parent with
            // rotateZ 90 and translate (0, 0, 5) ends up at (0, 10, 5).
            const M4 local = Mul4(Mul4(Mul4(Translate4(n.translate), Rotate4({{0, 0, 1}}, n.rotateZ)),
                                       Rotate4({{0, 1, 0}}, n.rotateY)),
                                  Scale4(n.scale));
            m = Mul4(local, m);
        }
        return m;
    }
    // Adds an object and returns its index.
    int AddObject(Object o) {
        model.objects.push_back(std::move(o));
        return int(model.objects.size()) - 1;
    }
    // An unknown name falls back to 0, so such faces take the first material.
    uint32_t MaterialIndex(const std::string& name) const {
        for (size_t i = 0; i < model.materials.size(); ++i)
            if (model.materials[i].name == name)
                return uint32_t(i);
        return 0;
    }
};

// Smooth normals per position: the area-weighted sum of the normals of the faces around it.
inline std::vector<V3> PositionNormals(const Object& o) {
    std::vector<V3> n(o.positions.size(), V3{{0, 0, 0}});
    for (const Face& f : o.faces)
        for (size_t k = 2; k < f.corners.size(); ++k) {
            // Polygons are split as a fan around their first corner: a quad gives corners 0 1 2
            // and 0 2 3. WriteGameDae splits the same way, so the normals belong to the triangles
            // it writes.
            const V3 a = o.positions[f.corners[0]], b = o.positions[f.corners[k - 1]], c = o.positions[f.corners[k]];
            // The cross product's length is twice the triangle's area, so summing it without
            // normalising gives the area weighting. Its direction follows the winding:
            // counter-clockwise corners face the viewer.
            const V3 fn = Cross(Sub(b, a), Sub(c, a));
            for (uint32_t i : {f.corners[0], f.corners[k - 1], f.corners[k]})
                n[i] = Add(n[i], fn);
        }
    // Normalising waits until the sums are complete; doing it earlier would lose the weighting.
    for (V3& v : n)
        v = Unit(v);
    return n;
}

// Materials as effects: lambert, or phong with a specular colour; an opacity below 1 is written
// as a transparent colour with opaque="A_ONE" (the alpha is the opacity); an emissive colour when
// given.
struct GameLook {
    float opacity = 1.0f;
    V3 emission{{0, 0, 0}};
};

inline std::string GameMaterialLibraries(const Model& m, const std::vector<GameLook>& looks) {
    std::string effects, materials;
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const Material& mat = m.materials[i];
        // looks runs parallel to the materials by index. A shorter list is fine: the remaining
        // materials are opaque and emit nothing.
        const GameLook look = i < looks.size() ? looks[i] : GameLook();
        // Any positive specular sum selects phong; with black specular the exponent is not written
        // at all.
        const bool phong = mat.specular[0] + mat.specular[1] + mat.specular[2] > 0;
        auto colour = [](const std::array<float, 3>& c, float a) {
            return "<color>" + Number(c[0]) + " " + Number(c[1]) + " " + Number(c[2]) + " " + Number(a) + "</color>";
        };
        const char* shading = phong ? "phong" : "lambert";
        effects += "    <effect id=\"" + mat.name + "-fx\"><profile_COMMON><technique sid=\"common\"><" + shading + ">";
        if (look.emission[0] + look.emission[1] + look.emission[2] > 0)
            effects += "<emission>" + colour(look.emission, 1) + "</emission>";
        effects += "<diffuse>" + colour(mat.diffuse, 1) + "</diffuse>";
        if (phong)
            effects += "<specular>" + colour(mat.specular, 1) + "</specular><shininess><float>" + Number(mat.exponent) +
                       "</float></shininess>";
        // Under A_ONE the alpha times the transparency gives the opacity, so transparency stays 1
        // and alpha carries the value. An opacity of 0.4 is written as 1 1 1 0.4.
        if (look.opacity < 1.0f)
            effects += "<transparent opaque=\"A_ONE\">" + colour({{1, 1, 1}}, look.opacity) +
                       "</transparent><transparency><float>1</float></transparency>";
        effects += std::string("</") + shading + "></technique></profile_COMMON></effect>\n";
        // The "-material" id is what the bind_material block in WriteGameDae points to, so the
        // suffix must stay the same in both places.
        materials += "    <material id=\"" + mat.name + "-material\" name=\"" + mat.name + "\"><instance_effect url=\"#" +
                     mat.name + "-fx\"/></material>\n";
    }
    return "  <library_effects>\n" + effects + "  </library_effects>\n  <library_materials>\n" + materials +
           "  </library_materials>\n";
}

inline std::string GameNumbers(const std::vector<float>& v) {
    std::string d;
    for (float x : v)
        d += Number(x) + " ";
    // Drops the trailing space. The test is needed because pop_back on an empty string is
    // undefined.
    if (!d.empty())
        d.pop_back();
    return d;
}

// The COLLADA document of the scene: Z up, 1 unit = 1 cm; geometry with positions and smooth
// normals in triangles per material; skins with inverse bind matrices of the rest pose; the
// growth animation with keys at 0 (adult) and 1 (juvenile).
inline std::string WriteGameDae(const GameScene& s, const std::vector<GameLook>& looks) {
    const Model& m = s.model;
    // The dates are fixed text, so they make no difference between two runs over the same scene.
    std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                    "  <asset><contributor><authoring_tool>modelgen</authoring_tool></contributor>"
                    "<created>2026-01-01T00:00:00</created><modified>2026-01-01T00:00:00</modified>"
                    "<unit name=\"centimeter\" meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>\n" +
                    GameMaterialLibraries(m, looks) + "  <library_geometries>\n";
    for (const Object& obj : m.objects) {
        // Object names form the geometry, source and controller ids and go in as they stand, so
        // they must be distinct and valid as XML ids.
        const std::string& id = obj.name;
        std::vector<float> pos, nor;
        for (const auto& p : obj.positions)
            pos.insert(pos.end(), p.begin(), p.end());
        // One normal per position, in the same order, lets a single index address both. Hard edges
        // therefore need duplicated positions.
        for (const V3& n : PositionNormals(obj))
            nor.insert(nor.end(), n.begin(), n.end());
        d += "    <geometry id=\"" + id + "\" name=\"" + id + "\"><mesh>\n" +
             DaeSource(id + "-pos", pos, obj.positions.size(), {"X", "Y", "Z"}) +
             DaeSource(id + "-nor", nor, obj.positions.size(), {"X", "Y", "Z"}) + "      <vertices id=\"" + id +
             "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-pos\"/><input semantic=\"NORMAL\" source=\"#" + id +
             "-nor\"/></vertices>\n";
        // Gathers one triangle group per material by scanning the faces again each time. A face
        // whose material index is beyond the list matches no pass and is not written.
        for (uint32_t mat = 0; mat < m.materials.size(); ++mat) {
            std::string p;
            size_t n = 0;
            for (const Face& f : obj.faces)
                if (f.material == mat)
                    for (size_t k = 2; k < f.corners.size(); ++k, ++n)
                        p += std::to_string(f.corners[0]) + " " + std::to_string(f.corners[k - 1]) + " " +
                             std::to_string(f.corners[k]) + " ";
            // Skips materials this object does not use, which also guarantees that p has a
            // trailing space to remove below.
            if (n == 0)
                continue;
            p.pop_back();
            d += "      <triangles count=\"" + std::to_string(n) + "\" material=\"" + m.materials[mat].name +
                 "\"><input semantic=\"VERTEX\" source=\"#" + id + "-v\" offset=\"0\"/><p>" + p + "</p></triangles>\n";
        }
        d += "    </mesh></geometry>\n";
    }
    d += "  </library_geometries>\n";
    if (!s.skins.empty()) {
        d += "  <library_controllers>\n";
        for (size_t k = 0; k < s.skins.size(); ++k) {
            const GameSkin& skin = s.skins[k];
            // The id comes from the object, not the skin, so an object can have one skin only. The
            // instance_controller written for a node builds the same id.
            const std::string id = m.objects[size_t(skin.object)].name + "-skin";
            std::string names;
            std::vector<float> inverse, weights;
            for (const std::string& j : skin.joints) {
                names += j + " ";
                // Takes model space to the joint's space at rest. The node's own values are used,
                // not the growth channels, and M4 is already in the row order the document needs.
                const M4 inv = InverseAffine(s.World(s.Find(j)));
                inverse.insert(inverse.end(), inv.begin(), inv.end());
            }
            // Relies on the skin having at least one joint.
            names.pop_back();
            std::string vcount, v;
            for (const auto& list : skin.weights) {
                vcount += std::to_string(list.size()) + " ";
                for (const auto& w : list) {
                    // The weight's index is the array size before the push, so each influence gets
                    // its own entry. Lists {(0, 0.75), (2, 0.25)} and {(1, 1)} give vcount "2 1",
                    // v "0 0 2 1 1 2" and weights 0.75 0.25 1. Weights are written as given,
                    // without normalising.
                    v += std::to_string(w.first) + " " + std::to_string(weights.size()) + " ";
                    weights.push_back(w.second);
                }
            }
            // The bind shape is identity because the positions are taken to be in the model's
            // frame already, the frame World returns.
            d += "    <controller id=\"" + id + "\"><skin source=\"#" + m.objects[size_t(skin.object)].name +
                 "\">\n      <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n" +
                 "      <source id=\"" + id + "-joints\"><Name_array id=\"" + id + "-joints-a\" count=\"" +
                 std::to_string(skin.joints.size()) + "\">" + names +
                 "</Name_array><technique_common><accessor source=\"#" + id + "-joints-a\" count=\"" +
                 std::to_string(skin.joints.size()) +
                 "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>\n" +
                 DaeSource(id + "-bind", inverse, skin.joints.size(), {"TRANSFORM"}, "float4x4") +
                 DaeSource(id + "-weights", weights, weights.size(), {"WEIGHT"}) +
                 "      <joints><input semantic=\"JOINT\" source=\"#" + id +
                 "-joints\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#" + id + "-bind\"/></joints>\n" +
                 "      <vertex_weights count=\"" + std::to_string(skin.weights.size()) +
                 "\"><input semantic=\"JOINT\" source=\"#" + id + "-joints\" offset=\"0\"/><input semantic=\"WEIGHT\" "
                 "source=\"#" + id + "-weights\" offset=\"1\"/>\n        <vcount>" + vcount + "</vcount>\n        <v>" + v +
                 "</v>\n      </vertex_weights>\n    </skin></controller>\n";
        }
        d += "  </library_controllers>\n";
    }
    if (!s.growth.empty()) {
        d += "  <library_animations>\n";
        for (size_t k = 0; k < s.growth.size(); ++k) {
            const GameChannel& c = s.growth[k];
            const size_t n = c.adult.size();
            std::string id = "growth" + std::to_string(k);
            // Adult values come first to pair with key 0, then the juvenile ones for key 1. A
            // scale from 1 1 1 to 0.5 0.5 0.5 gives six floats, read as two keys of three, and
            // linear interpolation passes 0.75 halfway.
            std::vector<float> values = c.adult;
            values.insert(values.end(), c.juvenile.begin(), c.juvenile.end());
            std::vector<std::string> params;
            if (n == 1)
                params = {"ANGLE"};
            else
                params = {"X", "Y", "Z"};
            d += "    <animation id=\"" + id + "\">\n" + DaeSource(id + "-input", {0.0f, 1.0f}, 2, {"TIME"}) +
                 DaeSource(id + "-output", values, 2, params) + "      <source id=\"" + id +
                 "-interpolation\"><Name_array id=\"" + id +
                 "-interpolation-a\" count=\"2\">LINEAR LINEAR</Name_array><technique_common><accessor source=\"#" + id +
                 "-interpolation-a\" count=\"2\"><param name=\"INTERPOLATION\" type=\"name\"/></accessor>"
                 "</technique_common></source>\n      <sampler id=\"" + id + "-sampler\"><input semantic=\"INPUT\" source=\"#" +
                 id + "-input\"/><input semantic=\"OUTPUT\" source=\"#" + id +
                 "-output\"/><input semantic=\"INTERPOLATION\" source=\"#" + id + "-interpolation\"/></sampler>\n" +
                 "      <channel source=\"#" + id + "-sampler\" target=\"" + c.target + "\"/>\n    </animation>\n";
        }
        d += "  </library_animations>\n";
    }
    d += "  <library_visual_scenes><visual_scene id=\"scene\" name=\"scene\">\n";
    // Nodes written depth first; a node's children follow it in the list.
    std::vector<std::vector<int>> children(s.nodes.size());
    std::vector<int> roots;
    // The conditional yields a reference to one of the real vectors, so push_back changes it in
    // place. Siblings keep their order from the node list.
    for (size_t i = 0; i < s.nodes.size(); ++i)
        (s.nodes[i].parent < 0 ? roots : children[size_t(s.nodes[i].parent)]).push_back(int(i));
    // One binding block listing all the materials is shared by every instance. Each symbol equals
    // the material attribute on the triangles, which is how a group finds its material.
    std::string bind = "<bind_material><technique_common>";
    for (const Material& mat : m.materials)
        bind += "<instance_material symbol=\"" + mat.name + "\" target=\"#" + mat.name + "-material\"/>";
    bind += "</technique_common></bind_material>";
    // Leaves the node element open, so that visit can nest the children before closing it.
    auto writeNode = [&](int i, int depth) {
        const GameNode& n = s.nodes[size_t(i)];
        const std::string pad(size_t(depth * 2), ' ');
        // The name serves as both id and sid: animation targets and the skeleton link refer to the
        // id, while a skin's joint names are matched by sid. The sids of the transforms are the
        // ones growth targets name, such as "node/scale".
        d += pad + "<node id=\"" + n.name + "\" sid=\"" + n.name + "\" name=\"" + n.name + "\"" +
             (n.joint ? " type=\"JOINT\"" : "") + "><translate sid=\"location\">" + GameNumbers({n.translate[0], n.translate[1], n.translate[2]}) +
             "</translate><rotate sid=\"rotateZ\">0 0 1 " + Number(n.rotateZ) + "</rotate><rotate sid=\"rotateY\">0 1 0 " +
             Number(n.rotateY) + "</rotate><scale sid=\"scale\">" + GameNumbers({n.scale[0], n.scale[1], n.scale[2]}) +
             "</scale>";
        if (n.object >= 0)
            d += "<instance_geometry url=\"#" + m.objects[size_t(n.object)].name + "\">" + bind + "</instance_geometry>";
        if (n.skin >= 0) {
            // Joint names are looked up from the skeleton node downwards, so the first joint
            // should be the root of the others.
            const GameSkin& skin = s.skins[size_t(n.skin)];
            d += "<instance_controller url=\"#" + m.objects[size_t(skin.object)].name + "-skin\"><skeleton>#" +
                 skin.joints[0] + "</skeleton>" + bind + "</instance_controller>";
        }
        d += "\n";
    };
    // A std::function is used because the lambda has to call itself by name.
    std::function<void(int, int)> visit = [&](int i, int depth) {
        writeNode(i, depth);
        for (int c : children[size_t(i)])
            visit(c, depth + 1);
        d += std::string(size_t(depth * 2), ' ') + "</node>\n";
    };
    // Depth 2 indents the roots by four spaces, inside visual_scene.
    for (int r : roots)
        visit(r, 2);
    d += "  </visual_scene></library_visual_scenes>\n"
         "  <scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
    return d;
}

}  // namespace modelgen
