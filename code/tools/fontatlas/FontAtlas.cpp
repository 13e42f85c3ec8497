// fontatlas: renders the glyphs a manifest names from TrueType files into one grey 8-bit PNG with
// the font's "FMAP" glyph table and its 4-byte offset appended. The same input gives the same bytes.
//
// Manifest lines ('#' starts a comment):
//   name <text>                 font name stored in the table
//   size <pixels>               pixels per em in the atlas (default 32)
//   width <pixels>              atlas width (default 512); the height is the next power of two
//   font <path.ttf>             the TrueType file the following lines take glyphs from
//   range <first> <last>        code points first..last, where the font has them
//   map <ours> <theirs>         the font's glyph for code point theirs, stored as ours
//   shape <name> <ours>         one of the tool's own outlines (fish), stored as ours
// Later lines replace what earlier ones mapped to the same code point. Numbers take 0x for hex.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "ui/UiFontmapWriter.h"

namespace {

const size_t kOwnShape = SIZE_MAX;  // Source::font of the tool's own outlines

struct Source {
    size_t font;
    uint32_t codePoint;  // for an own outline: its index in kShapes
};

// The tool's own outlines in em units (y up from the baseline): points with on-curve flags
// (false: a conic control point), contours ending at the listed points, and the advance.
struct ShapePoint {
    float x, y;
    bool on;
};
struct Shape {
    const char* name;
    std::vector<ShapePoint> points;
    std::vector<short> contourEnds;
    float advance;
};
const Shape kShapes[] = {
    // A fish facing left: rounded body, forked tail, and an eye cut out.
    {"fish",
     {{0.04f, 0.36f, true}, {0.30f, 0.74f, false}, {0.62f, 0.44f, true}, {0.94f, 0.68f, true},
      {0.82f, 0.36f, true}, {0.94f, 0.04f, true}, {0.62f, 0.28f, true}, {0.30f, -0.02f, false},
      {0.21f, 0.48f, true}, {0.15f, 0.42f, true}, {0.21f, 0.36f, true}, {0.27f, 0.42f, true}},
     {7, 11},
     1.0f},
};

struct Manifest {
    std::string name;
    int size = 32;
    int width = 512;
    std::vector<std::string> fonts;
    std::map<uint32_t, Source> glyphs;  // ours -> where it comes from, ascending
};

bool ParseNumber(const std::string& text, uint32_t& value) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || v > 0x10FFFF)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool ReadManifest(const char* path, Manifest& m, std::vector<FT_Face>& faces, FT_Library library) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "fontatlas: cannot read %s\n", path);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        std::string rest;
        std::getline(words >> std::ws, rest);
        std::istringstream args(rest);
        std::string a, b;
        args >> a >> b;
        uint32_t first = 0, last = 0;
        bool ok = true;
        if (key == "name") {
            m.name = rest;
        } else if (key == "size" || key == "width") {
            ok = ParseNumber(a, first) && first >= 4 && first <= 4096;
            (key == "size" ? m.size : m.width) = static_cast<int>(first);
        } else if (key == "font") {
            FT_Face face;
            if (FT_New_Face(library, rest.c_str(), 0, &face) != 0) {
                std::fprintf(stderr, "fontatlas: cannot open font %s\n", rest.c_str());
                return false;
            }
            faces.push_back(face);
            m.fonts.push_back(rest);
        } else if ((key == "range" || key == "map") && !faces.empty()) {
            ok = ParseNumber(a, first) && ParseNumber(b, last) && (key == "map" || first <= last);
            FT_Face face = faces.back();
            if (ok && key == "range") {
                for (uint32_t c = first; c <= last; ++c)
                    if (FT_Get_Char_Index(face, c) != 0)
                        m.glyphs[c] = Source{faces.size() - 1, c};
            } else if (ok) {
                if (FT_Get_Char_Index(face, last) == 0) {
                    std::fprintf(stderr, "fontatlas: %s:%d: the font has no U+%04X\n", path, number, last);
                    return false;
                }
                m.glyphs[first] = Source{faces.size() - 1, last};
            }
        } else if (key == "shape") {
            ok = false;
            for (size_t i = 0; i < sizeof kShapes / sizeof kShapes[0]; ++i)
                if (a == kShapes[i].name && ParseNumber(b, first)) {
                    m.glyphs[first] = Source{kOwnShape, static_cast<uint32_t>(i)};
                    ok = true;
                }
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "fontatlas: %s:%d: cannot use this line\n", path, number);
            return false;
        }
    }
    if (faces.empty() || m.glyphs.empty()) {
        std::fprintf(stderr, "fontatlas: %s names no font or no glyph\n", path);
        return false;
    }
    return true;
}

void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutU32BE(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32BE(out, Crc32(out.data() + start, static_cast<uint32_t>(out.size() - start)));
}

// A grey 8-bit PNG with stored deflate blocks: no compressor whose version could change the bytes.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        if (raw.empty())
            break;
    }
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t byte : raw) {
        s1 = (s1 + byte) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    PutU32BE(z, s2 << 16 | s1);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32BE(header, width);
    PutU32BE(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    return png;
}

struct Bitmap {
    uint32_t codePoint;
    int width, rows, left, top;
    float advance;
    std::vector<uint8_t> coverage;
    int x = 0, y = 0;  // place in the atlas
};

// Rasterises one of the tool's outlines with FreeType's anti-aliasing, like a font glyph.
bool RenderShape(FT_Library library, const Shape& shape, int size, Bitmap& b) {
    FT_Outline outline;
    if (FT_Outline_New(library, static_cast<FT_UInt>(shape.points.size()),
                       static_cast<FT_Int>(shape.contourEnds.size()), &outline) != 0)
        return false;
    for (size_t i = 0; i < shape.points.size(); ++i) {
        outline.points[i].x = std::lround(shape.points[i].x * size * 64);
        outline.points[i].y = std::lround(shape.points[i].y * size * 64);
        outline.tags[i] = shape.points[i].on ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CONIC;
    }
    for (size_t i = 0; i < shape.contourEnds.size(); ++i)
        outline.contours[i] = shape.contourEnds[i];
    outline.flags |= FT_OUTLINE_EVEN_ODD_FILL;
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    long left = box.xMin >> 6, bottom = box.yMin >> 6;
    long right = (box.xMax + 63) >> 6, top = (box.yMax + 63) >> 6;
    FT_Outline_Translate(&outline, -left * 64, -bottom * 64);
    b.width = static_cast<int>(right - left);
    b.rows = static_cast<int>(top - bottom);
    b.left = static_cast<int>(left);
    b.top = static_cast<int>(top);
    b.advance = shape.advance * size;
    b.coverage.assign(size_t(b.width) * b.rows, 0);
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.width = static_cast<unsigned>(b.width);
    target.rows = static_cast<unsigned>(b.rows);
    target.pitch = b.width;
    target.buffer = b.coverage.data();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    bool ok = FT_Outline_Get_Bitmap(library, &outline, &target) == 0;
    FT_Outline_Done(library, &outline);
    if (!ok)
        std::fprintf(stderr, "fontatlas: cannot draw the %s outline\n", shape.name);
    return ok;
}

}  // namespace

namespace {

// Everything FreeType allocates belongs to the library, which main releases on every path.
int Run(FT_Library library, char** argv) {
    Manifest m;
    std::vector<FT_Face> faces;
    if (!ReadManifest(argv[1], m, faces, library))
        return 1;
    for (FT_Face face : faces)
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(m.size));

    std::vector<Bitmap> bitmaps;
    for (const auto& entry : m.glyphs) {
        if (entry.second.font == kOwnShape) {
            Bitmap b;
            if (!RenderShape(library, kShapes[entry.second.codePoint], m.size, b))
                return 1;
            b.codePoint = entry.first;
            bitmaps.push_back(std::move(b));
            continue;
        }
        FT_Face face = faces[entry.second.font];
        if (FT_Load_Char(face, entry.second.codePoint, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
            std::fprintf(stderr, "fontatlas: cannot render U+%04X\n", entry.second.codePoint);
            return 1;
        }
        FT_GlyphSlot slot = face->glyph;
        Bitmap b;
        b.codePoint = entry.first;
        b.width = static_cast<int>(slot->bitmap.width);
        b.rows = static_cast<int>(slot->bitmap.rows);
        b.left = slot->bitmap_left;
        b.top = slot->bitmap_top;
        b.advance = static_cast<float>(slot->advance.x) / 64.0f;
        for (int y = 0; y < b.rows; ++y)
            for (int x = 0; x < b.width; ++x)
                b.coverage.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
        if (b.width > m.width - 2) {
            std::fprintf(stderr, "fontatlas: U+%04X is wider than the atlas\n", b.codePoint);
            return 1;
        }
        bitmaps.push_back(std::move(b));
    }

    // Shelves in code-point order, one pixel of padding around every glyph.
    int penX = 1, penY = 1, shelf = 0;
    for (Bitmap& b : bitmaps) {
        if (penX + b.width + 1 > m.width) {
            penX = 1;
            penY += shelf + 1;
            shelf = 0;
        }
        b.x = penX;
        b.y = penY;
        penX += b.width + 1;
        shelf = b.rows > shelf ? b.rows : shelf;
    }
    uint32_t height = 1;
    while (height < static_cast<uint32_t>(penY + shelf + 1))
        height *= 2;
    uint32_t width = static_cast<uint32_t>(m.width);

    // Coverage c is stored as 4/15 + c x 7/15: the font programs map 4/15 to 0 and 11/15 to 1,
    // which gives back the anti-aliased coverage with the outline at 0.5.
    std::vector<uint8_t> pixels(size_t(width) * height, 0);
    UiFontmapWriter w;
    w.version = 2;
    w.name = m.name;
    FT_Face base = faces.front();
    float em = static_cast<float>(base->units_per_EM), size = static_cast<float>(m.size);
    w.ascent = static_cast<float>(base->ascender) / em;
    w.descent = static_cast<float>(base->descender) / em;
    w.lineHeight = static_cast<float>(base->height) / em;
    w.spaceAdvance = 0;
    for (const Bitmap& b : bitmaps) {
        for (int y = 0; y < b.rows; ++y)
            for (int x = 0; x < b.width; ++x) {
                uint32_t c = b.coverage[size_t(y) * b.width + x];
                pixels[size_t(b.y + y) * width + b.x + x] = static_cast<uint8_t>((68 * 255 + c * 119 + 127) / 255);
            }
        if (b.codePoint == 32)
            w.spaceAdvance = b.advance / size;
        UiFontGlyph g;
        g.codePoint = b.codePoint;
        g.advance = b.advance / size;
        g.bearing = static_cast<float>(b.left) / size;
        g.top = static_cast<float>(b.top) / size;
        g.width = static_cast<float>(b.width) / size;
        g.height = static_cast<float>(b.rows) / size;
        float s0 = static_cast<float>(b.x) / width, s1 = static_cast<float>(b.x + b.width) / width;
        float t0 = static_cast<float>(b.y) / height, t1 = static_cast<float>(b.y + b.rows) / height;
        const float tex[8] = {s0, t0, s0, t1, s1, t1, s1, t0};
        std::memcpy(g.tex, tex, sizeof tex);
        w.glyphs.push_back(g);
    }
    std::vector<uint8_t> file = EncodePng(pixels, width, height);
    w.AppendTo(file);

    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "fontatlas: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("fontatlas: %zu glyphs, %ux%u, %zu bytes\n", w.glyphs.size(), width, height, file.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontatlas <manifest> <output.png>\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return 1;
    int result = Run(library, argv);
    FT_Done_FreeType(library);
    return result;
}
