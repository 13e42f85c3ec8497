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
// Later lines replace what earlier ones mapped to the same code point. Numbers take 0x for hex.
#include <ft2build.h>
#include FT_FREETYPE_H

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

struct Source {
    size_t font;
    uint32_t codePoint;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontatlas <manifest> <output.png>\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return 1;
    Manifest m;
    std::vector<FT_Face> faces;
    if (!ReadManifest(argv[1], m, faces, library))
        return 1;
    for (FT_Face face : faces)
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(m.size));

    std::vector<Bitmap> bitmaps;
    for (const auto& entry : m.glyphs) {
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

    for (FT_Face face : faces)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "fontatlas: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("fontatlas: %zu glyphs, %ux%u, %zu bytes\n", w.glyphs.size(), width, height, file.size());
    return 0;
}
