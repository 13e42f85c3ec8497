// Tests of the font glyph table, the character stream and the text operations, on tables written
// by the font writer.
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/MemoryStream.h"
#include "core/SharedObj.h"
#include "ui/UiCharStream.h"
#include "ui/UiFontTable.h"
#include "ui/UiFontmapWriter.h"

namespace {

UiFontGlyph Glyph(uint32_t cp, float advance, float bearing, float top, float width, float height) {
    UiFontGlyph g;
    g.codePoint = cp;
    g.advance = advance;
    g.bearing = bearing;
    g.top = top;
    g.width = width;
    g.height = height;
    const float tex[8] = {0.125f, 0.25f, 0.125f, 0.5f, 0.375f, 0.5f, 0.375f, 0.25f};
    std::memcpy(g.tex, tex, sizeof tex);
    return g;
}

// A small font: a, b, A, '&', a composite ä (mark 3 above) and one with mark 0x1003 below.
UiFontmapWriter SmallFont() {
    UiFontmapWriter w;
    w.name = "Test Sans";
    w.glyphs = {Glyph('&', 0.7f, 0.05f, 0.7f, 0.6f, 0.7f),  Glyph('A', 0.6f, 0.0f, 0.7f, 0.6f, 0.7f),
                Glyph('a', 0.5f, 0.05f, 0.5f, 0.4f, 0.5f),  Glyph('b', 0.5f, 0.05f, 0.7f, 0.4f, 0.7f),
                Glyph(0xA8, 0.3f, 0.0f, 0.7f, 0.2f, 0.1f),  Glyph(0xE4, 0.5f, 0, 0, 0, 0),
                Glyph(0x1E05, 0.5f, 0, 0, 0, 0)};
    w.glyphs[5].base = 2;  // 'a'
    w.glyphs[5].mark = 4;  // diaeresis above
    w.glyphs[6].base = 3;  // 'b'
    w.glyphs[6].mark = 0x1004;
    return w;
}

// Image-like bytes before the table, as in a real font file.
std::vector<uint8_t> FileOf(const UiFontmapWriter& w) {
    std::vector<uint8_t> file(37, 0xAB);
    w.AppendTo(file);
    return file;
}

bool Load(UiFontTable& table, const std::vector<uint8_t>& file) {
    void* block = std::malloc(file.size() ? file.size() : 1);
    if (!file.empty())
        std::memcpy(block, file.data(), file.size());
    SharedRef stream(new MemoryStream(block, static_cast<uint32_t>(file.size()), true));
    return table.Read(*stream.As<MemoryStream>());
}

void PutU32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        file[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint32_t> CodePoints(const std::string& text) {
    std::vector<uint32_t> out;
    UiCharStream chars(text.data(), text.size());
    uint32_t c;
    while (chars.Next(c))
        out.push_back(c);
    return out;
}

}  // namespace

TEST(UiFontTable, HeaderChecksDecideTheLoad) {
    const size_t kHeader = 37;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool loads;
    } cases[] = {
        {"as written", 0, 0, true},
        {"version 3", kHeader + 4, 3, false},
        {"version 1", kHeader + 4, 1, true},
        {"wrong magic", kHeader, 0x50414D47, false},
        {"4096 glyphs", kHeader + 8, 4096, false},
        {"more glyphs than bytes", kHeader + 8, 8, false},
        {"pair count beyond the file", kHeader + 44, 0x10000000, false},
        {"NaN ascent", kHeader + 12, 0x7FC00000, false},
        {"infinite line height", kHeader + 20, 0x7F800000, false},
        {"NaN glyph advance", kHeader + 128 + 8, 0x7FC00000, false},
        {"infinite texture coordinate", kHeader + 128 + 64 + 56, 0xFF800000, false},
        {"trailer past the end", SIZE_MAX, 100000, false},
        {"trailer 4 bytes before the end", SIZE_MAX, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = FileOf(SmallFont());
        if (c.at == SIZE_MAX)
            PutU32(file, file.size() - 4, c.value ? c.value : uint32_t(file.size() - 4));
        else if (c.at != 0)
            PutU32(file, c.at, c.value);
        UiFontTable table;
        EXPECT_EQ(Load(table, file), c.loads) << c.what;
        EXPECT_EQ(table.IsLoaded(), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(table.GetAscent(), 0.0f) << c.what;
            EXPECT_EQ(table.MeasureWidth("ab"), 0.0f) << c.what;
            EXPECT_EQ(table.BuildGlyphVertices(UiPen(), "ab"), 0u) << c.what;
        }
    }
}

TEST(UiFontTable, TruncatedFilesFailAtEveryLength) {
    std::vector<uint8_t> full = FileOf(SmallFont());
    // Cutting the records and keeping the trailer (whose 4 bytes a record may take): the records
    // that do not arrive fail the load.
    for (size_t cut = 5; cut < SmallFont().glyphs.size() * kUiFontGlyphSize; cut += 7) {
        std::vector<uint8_t> file(full.begin(), full.end() - 4 - cut);
        file.insert(file.end(), full.end() - 4, full.end());
        UiFontTable table;
        EXPECT_FALSE(Load(table, file)) << cut;
    }
    for (size_t size = 0; size < 8; ++size) {
        UiFontTable table;
        EXPECT_FALSE(Load(table, std::vector<uint8_t>(full.begin(), full.begin() + size)));
    }
}

TEST(UiFontTable, HeaderValuesAndPairs) {
    UiFontmapWriter w = SmallFont();
    w.spaceAdvance = 0;
    w.markGapAbove = 0.5f;
    w.pairs.assign(3 * kUiFontPairSize, 0x5A);
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(w)));
    EXPECT_EQ(table.GetAscent(), 0.8f);
    EXPECT_EQ(table.GetDescent(), -0.2f);
    EXPECT_EQ(table.GetLineHeight(), 1.2f);
    EXPECT_EQ(table.Header().spaceAdvance, 0.2f);
    EXPECT_EQ(table.Header().markGapAbove, 0.02f);
    EXPECT_EQ(table.Pairs().size(), 3 * kUiFontPairSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.RawHeader() + 64)), "Test Sans");
    // Spaces: the header's advance (0 read as 0.2) and the fixed widths; U+200B adds nothing.
    struct {
        uint32_t cp;
        float advance;
    } spaces[] = {{32, 0.2f}, {160, 0.2f}, {8192, 0.5f}, {8193, 1}, {8194, 0.5f}, {8195, 1},
                  {8196, 1.0f / 3}, {8197, 0.25f}, {8198, 1.0f / 6}, {8287, 2.0f / 9},
                  {8203, 0}, {8288, 0}, {'a', 0.5f}, {'z', 0}};
    for (const auto& s : spaces)
        EXPECT_EQ(table.GetAdvance(s.cp), s.advance) << s.cp;
    EXPECT_EQ(table.MeasureWidth("a b"), 1.2f);
    EXPECT_EQ(table.MeasureWidth("a\xE2\x80\x8B" "b"), 1.0f);
}

TEST(UiCharStream, DecodingAndEntities) {
    struct Case {
        std::string text;
        std::vector<uint32_t> codePoints;
    } cases[] = {
        {"a&amp;b", {'a', '&', 'b'}},
        {"a&foo;b", {'a', '&', 'f', 'o', 'o', ';', 'b'}},
        {"a&amp", {'a', '&', 'a', 'm', 'p'}},
        {"&", {'&'}},
        {"&#65;&#x41;&#x+41;&#+65;", {'A', 'A', 'A', 'A'}},
        {"&#X41;", {'&', '#', 'X', '4', '1', ';'}},
        {"&#;", {'&', '#', ';'}},
        {"&#99999999999;", {kUiCodePointSaturated}},
        {"&#xFFFFFFFFFFF;", {kUiCodePointSaturated}},
        {"&abcdefghijklmnop;", {'&', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                                'o', 'p', ';'}},
        {"&sup;&sup1;&not;&notin;&quot;", {8835, 185, 172, 8713, 34}},
        {"&circ;&tilde;&hyphen;&sp;&lang;&rang;", {94, 126, 45, 32, 9001, 9002}},
        {"&AMP;&Amp;", {'&', 'A', 'M', 'P', ';', '&', 'A', 'm', 'p', ';'}},
        {"&euro;", {'&', 'e', 'u', 'r', 'o', ';'}},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x90\x9F", {0xE4, 0x20AC, 0x1F41F}},
        {"\xE2\x82", {0x2080}},                       // cut by the end: the bits gathered
        {std::string("\xE2\0\xAC", 3), {0x2000}},     // cut by a NUL, which ends the text
        {"\x85\x41", {0x141}},                        // a stray continuation byte leads a pair
        {"ab\ncd", {'a', 'b', '\n', 'c', 'd'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePoints(c.text), c.codePoints) << c.text;
}

TEST(UiCharStream, EntityTableHasTheNamesOnce) {
    ASSERT_EQ(UiEntityCount(), 277u);
    const struct {
        const char* name;
        uint32_t cp;
    } spot[] = {{"AElig", 198}, {"Zcaron", 381}, {"alefsym", 8501}, {"ldquor", 8222}, {"thetasym", 977},
                {"zwnj", 8204}, {"nbsp", 160}, {"bull", 8226}, {"hearts", 9829}, {"commat", 64},
                {"lowbar", 95}, {"verbar", 124}, {"bsol", 92}, {"OElig", 338}, {"image", 8465}};
    for (const auto& s : spot) {
        uint32_t cp = 0;
        EXPECT_TRUE(UiLookupEntity(s.name, std::strlen(s.name), cp)) << s.name;
        EXPECT_EQ(cp, s.cp) << s.name;
    }
    for (size_t i = 0; i < UiEntityCount(); ++i) {
        const char* name;
        uint32_t cp, found = 0;
        UiEntityAt(i, name, cp);
        EXPECT_TRUE(UiLookupEntity(name, std::strlen(name), found)) << name;
        EXPECT_EQ(found, cp) << name;
        // Through the stream, every name reads as its one character.
        EXPECT_EQ(CodePoints(std::string("&") + name + ";"), std::vector<uint32_t>{cp}) << name;
        for (size_t j = 0; j < i; ++j) {
            const char* other;
            uint32_t ignored;
            UiEntityAt(j, other, ignored);
            EXPECT_STRNE(name, other);
        }
    }
    for (const char* missing : {"euro", "lrm", "rlm", "lsaquo", "rsaquo", "su", "supx", ""}) {
        uint32_t cp;
        EXPECT_FALSE(UiLookupEntity(missing, std::strlen(missing), cp)) << missing;
    }
}

TEST(UiFontTable, MeasuresLinesAndBounds) {
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(SmallFont())));
    EXPECT_EQ(table.MeasureWidth("a&amp;b"), 0.5f + 0.7f + 0.5f);
    EXPECT_EQ(table.MeasureWidth("aZb"), 1.0f);  // a missing code point takes no room
    EXPECT_EQ(table.MeasureWidth("ab\naaaa"), 1.0f);
    EXPECT_EQ(table.MeasureWidth(""), 0.0f);
    float b[4];
    table.MeasureBounds("ab\naaa", SIZE_MAX, b);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[1], -0.2f - 1.2f);
    EXPECT_EQ(b[2], 1.5f);
    EXPECT_EQ(b[3], 0.8f);
    table.MeasureBounds("", SIZE_MAX, b);
    EXPECT_EQ(b[0], FLT_MAX);
    EXPECT_EQ(b[1], FLT_MAX);
    EXPECT_EQ(b[2], -FLT_MAX);
    EXPECT_EQ(b[3], -FLT_MAX);
}

TEST(UiFontTable, CaretAndHitSkipGlyphlessCharacters) {
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(SmallFont())));
    // "aZb": Z has no glyph. a spans 0.05..0.45, b spans 0.55..0.95 (pen 0.5). The caret at Z
    // (index 1) finds no character with a glyph ending there and answers the last right edge.
    const char* text = "aZb";
    struct {
        size_t index;
        float x;
    } carets[] = {{0, 0.05f}, {1, 0.95f}, {2, 0.45f}, {7, 0.95f}};
    for (const auto& c : carets)
        EXPECT_FLOAT_EQ(table.GetCaretX(text, 3, c.index), c.x) << c.index;
    EXPECT_EQ(table.GetCaretX("", 0, 0), 0.0f);
    struct {
        float x;
        int64_t offset;
    } hits[] = {{0.0f, -1}, {0.05f, 0}, {0.3f, 0}, {0.5f, -1}, {0.55f, 2}, {0.94f, 2}, {0.96f, -1}};
    for (const auto& h : hits)
        EXPECT_EQ(table.HitTest(text, 3, h.x), h.offset) << h.x;
    // A multi-byte character reports its last byte; an entity its ';'.
    EXPECT_EQ(table.HitTest("\xC3\xA4" "b", 3, 0.6f), 2);
    EXPECT_EQ(table.HitTest("&amp;a", 6, 0.1f), 4);
    EXPECT_FLOAT_EQ(table.GetCaretX("&amp;a", 6, 4), 0.05f);
    EXPECT_FLOAT_EQ(table.GetCaretX("&amp;a", 6, 5), 0.65f);
}

TEST(UiFontTable, GlyphQuadsByteForByte) {
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(SmallFont())));
    UiPen pen;
    pen.x = 0.25f;
    pen.y = -0.5f;
    pen.a = 0.5f;
    pen.d = 0.25f;
    pen.color[0] = 100;
    pen.color[1] = -200;
    pen.color[2] = 300;
    pen.color[3] = 32767;
    ASSERT_EQ(table.BuildGlyphVertices(pen, "a"), 6u);
    const UiVertex16* v = UiFontTable::GetGlyphVertices();
    // left 0.3, right 0.7, top 0, bottom -0.5; X = 0.5 x, Y = 0.25 y.
    const int16_t xl = UiEncodeSnorm16(0.5f * 0.3f), xr = UiEncodeSnorm16(0.5f * (0.3f + 0.4f));
    const int16_t yt = UiEncodeSnorm16(0.25f * 0.0f), yb = UiEncodeSnorm16(0.25f * -0.5f);
    const int16_t s0 = UiEncodeSnorm16(0.125f), s1 = UiEncodeSnorm16(0.375f);
    const int16_t t0 = UiEncodeSnorm16(0.25f), t1 = UiEncodeSnorm16(0.5f);
    const UiVertex16 expected[6] = {
        {xl, yt, 100, -200, 300, 32767, s0, t0}, {xr, yt, 100, -200, 300, 32767, s1, t0},
        {xr, yb, 100, -200, 300, 32767, s1, t1}, {xr, yb, 100, -200, 300, 32767, s1, t1},
        {xl, yt, 100, -200, 300, 32767, s0, t0}, {xl, yb, 100, -200, 300, 32767, s0, t1}};
    EXPECT_EQ(std::memcmp(v, expected, sizeof expected), 0);
    EXPECT_EQ(xl, 4915);  // 0.15 x 32767 + 0.5 truncated
    EXPECT_EQ(yb, -4095);
    EXPECT_EQ(UiEncodeSnorm16(2.0f), 32767);
    EXPECT_EQ(UiEncodeSnorm16(-2.0f), -32767);
}

// A pen's least extent widens thinner quads about their middle, so that a thin stroke always
// covers a pixel centre; larger quads and a blank glyph's empty box stay as they are.
TEST(UiFontTable, QuadsThinnerThanThePensLeastExtentAreWidenedAboutTheirMiddle) {
    UiFontmapWriter w = SmallFont();
    // After the small font's code points, in order: a low line (wide, 0.05 high), a bar (0.1
    // wide, tall) and a blank glyph of the private use area.
    w.glyphs.push_back(Glyph(0x2017, 0.6f, 0.0f, -0.2f, 0.6f, 0.05f));
    w.glyphs.push_back(Glyph(0x2223, 0.6f, 0.25f, 0.8f, 0.1f, 1.0f));
    w.glyphs.push_back(Glyph(0xE000, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f));
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(w)));
    UiPen pen;
    pen.least = 0.25f;
    struct Row { const char* text; float left, right, top, bottom; };
    const Row rows[] = {
        {"\xE2\x80\x97", 0.0f, 0.6f, -0.2f + 0.1f, -0.25f - 0.1f},    // 0.05 high: 0.1 more each side
        {"\xE2\x88\xA3", 0.3f - 0.125f, 0.3f + 0.125f, 0.8f, -0.2f},  // 0.1 wide: 0.25 about 0.3
        {"a", 0.05f, 0.45f, 0.5f, 0.0f},                       // larger than the least extent
    };
    for (const Row& r : rows) {
        ASSERT_EQ(table.BuildGlyphVertices(pen, r.text), 6u) << r.text;
        const UiVertex16* v = UiFontTable::GetGlyphVertices();
        // Vertex order: top-left, top-right, bottom-right, bottom-right, top-left, bottom-left.
        EXPECT_EQ(v[0].x, UiEncodeSnorm16(r.left)) << r.text;
        EXPECT_EQ(v[1].x, UiEncodeSnorm16(r.right)) << r.text;
        EXPECT_EQ(v[0].y, UiEncodeSnorm16(r.top)) << r.text;
        EXPECT_EQ(v[2].y, UiEncodeSnorm16(r.bottom)) << r.text;
        EXPECT_EQ(v[0].s, UiEncodeSnorm16(0.125f)) << r.text << ": the texture corners stay";
        EXPECT_EQ(v[2].t, UiEncodeSnorm16(0.5f)) << r.text;
    }
    ASSERT_EQ(table.BuildGlyphVertices(pen, "\xEE\x80\x80"), 6u);
    const UiVertex16* blank = UiFontTable::GetGlyphVertices();
    EXPECT_EQ(blank[0].x, blank[1].x) << "a blank glyph's box stays empty";
    EXPECT_EQ(blank[0].y, blank[2].y);
    // Without a least extent (the default pen) the low line keeps its own height.
    ASSERT_EQ(table.BuildGlyphVertices(UiPen(), "\xE2\x80\x97"), 6u);
    EXPECT_EQ(UiFontTable::GetGlyphVertices()[2].y, UiEncodeSnorm16(-0.25f));
}

TEST(UiFontTable, EveryPenEncodesEachCornerThroughTheWholeMatrix) {
    // Each corner is (a X + c Y, b X + d Y) encoded, whatever the pen: cross terms, a negative
    // zero, edges that are not finite and products that overflow.
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(SmallFont())));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        float a, b, c, d, x, y;
    } pens[] = {{0.5f, 0, 0, 0.25f, 0.25f, -0.5f}, {0.5f, 0.1f, -0.2f, 0.25f, 0.1f, 0.2f},
                {0.5f, 0, -0.0f, 0.25f, 0.1f, -0.3f}, {-0.5f, -0.0f, 0, -0.25f, 0, 0},
                {0.5f, 0, 0, 0.25f, inf, 0.2f},       {0.5f, 0, 0, 0.25f, 0.1f, nan},
                {1e30f, 0, 0, 1e30f, 1e10f, -1e10f},  {0.5f, 0, 0, 0.25f, -inf, inf}};
    // 'a' (bearing 0.05, top 0.5, 0.4 x 0.5, advance 0.5) then 'b' (0.05, 0.7, 0.4 x 0.7).
    const float bearing[2] = {0.05f, 0.05f}, top[2] = {0.5f, 0.7f}, width[2] = {0.4f, 0.4f},
                height[2] = {0.5f, 0.7f};
    for (const auto& p : pens) {
        UiPen pen;
        pen.a = p.a;
        pen.b = p.b;
        pen.c = p.c;
        pen.d = p.d;
        pen.x = p.x;
        pen.y = p.y;
        ASSERT_EQ(table.BuildGlyphVertices(pen, "ab"), 12u);
        const UiVertex16* v = UiFontTable::GetGlyphVertices();
        float x = p.x;
        for (int g = 0; g < 2; ++g) {
            const float left = x + bearing[g], right = left + width[g];
            const float t = p.y + top[g], bottom = t - height[g];
            // Vertex order: top-left, top-right, bottom-right, bottom-right, top-left, bottom-left.
            const float corners[6][2] = {{left, t}, {right, t}, {right, bottom},
                                         {right, bottom}, {left, t}, {left, bottom}};
            for (int k = 0; k < 6; ++k) {
                const float cx = corners[k][0], cy = corners[k][1];
                const float px = p.a * cx + p.c * cy, py = p.b * cx + p.d * cy;
                EXPECT_EQ(v[6 * g + k].x, UiEncodeSnorm16(px)) << p.a << " " << p.c << " " << p.x << " " << k;
                EXPECT_EQ(v[6 * g + k].y, UiEncodeSnorm16(py)) << p.b << " " << p.d << " " << p.y << " " << k;
            }
            x += 0.5f;
        }
        // The same run written from a prepared text.
        ASSERT_EQ(table.PrepareGlyphRun("ab"), 12u);
        UiVertex16 written[12];
        table.WriteGlyphRun(pen, written);
        EXPECT_EQ(std::memcmp(written, v, sizeof written), 0);
    }
}

TEST(UiFontTable, BuildsTextRunsWithSpacesLinesAndComposites) {
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(SmallFont())));
    struct {
        const char* text;
        uint32_t vertices;
    } runs[] = {{"a&amp;b", 18}, {"a&foo;b", 18}, {"&#65;&#x41;", 12}, {"a b", 12},
                {"aZ\xE2\x80\x8B", 6}, {"\xC3\xA4", 12}, {"", 0}, {"\n\n", 0}};
    for (const auto& r : runs)
        EXPECT_EQ(table.BuildGlyphVertices(UiPen(), r.text), r.vertices) << r.text;
    EXPECT_GE(UiFontTable::GlyphVertexCapacity(), 18u);

    // ä: the diaeresis centred above a (left 0.05 + (0.4 - 0.2) / 2, bottom 0.5 + 0.02), then a.
    UiPen pen;
    ASSERT_EQ(table.BuildGlyphVertices(pen, "\xC3\xA4"), 12u);
    const UiVertex16* v = UiFontTable::GetGlyphVertices();
    EXPECT_EQ(v[0].x, UiEncodeSnorm16(0.05f + (0.4f - 0.2f) / 2));
    EXPECT_EQ(v[5].y, UiEncodeSnorm16(0.5f + 0.02f));
    EXPECT_EQ(v[0].y, UiEncodeSnorm16(0.5f + 0.02f + 0.1f));
    EXPECT_EQ(v[6].y, UiEncodeSnorm16(0.5f));
    // U+1E05: mark value 0x1004 puts the mark under b (top = 0.7 - 0.7 + 0.02).
    ASSERT_EQ(table.BuildGlyphVertices(pen, "\xE1\xB8\x85"), 12u);
    EXPECT_EQ(v[0].y, UiEncodeSnorm16(0.7f - 0.7f + 0.02f));
    EXPECT_EQ(v[5].y, UiEncodeSnorm16(0.7f - 0.7f + 0.02f - 0.1f));
    // A line feed returns the pen to its start and lowers it by the line height.
    pen.x = 0.1f;
    ASSERT_EQ(table.BuildGlyphVertices(pen, "b\na"), 12u);
    EXPECT_EQ(v[6].x, UiEncodeSnorm16(0.1f + 0.05f));
    EXPECT_EQ(v[6].y, UiEncodeSnorm16(0.0f - 1.2f + 0.5f));
}

TEST(UiFontTable, CompositeIndicesOutsideTheRecordsDrawNothing) {
    UiFontmapWriter w = SmallFont();
    w.glyphs[5].mark = 0xFFF;   // no such mark: the base alone
    w.glyphs[6].base = 4000;    // no such base: nothing
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(w)));
    EXPECT_EQ(table.BuildGlyphVertices(UiPen(), "\xC3\xA4"), 6u);
    EXPECT_EQ(table.BuildGlyphVertices(UiPen(), "\xE1\xB8\x85"), 0u);
}

TEST(UiFontTable, LookupsFollowTheBinarySearchEvenOnUnsortedRecords) {
    // Records out of order: the search from the middle misses some of them, and every operation
    // (through the kept answers for the first 256 code points too) agrees with it.
    UiFontmapWriter w = SmallFont();
    std::swap(w.glyphs[0], w.glyphs[3]);  // 'b', 'A', 'a', '&', ...
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(w)));
    for (uint32_t cp : {uint32_t('&'), uint32_t('A'), uint32_t('a'), uint32_t('b'), 0xA8u, 0xE4u}) {
        const UiFontGlyph* g = table.FindGlyph(cp);
        EXPECT_EQ(table.GetAdvance(cp), g ? g->advance : 0.0f) << cp;
        std::string text(1, static_cast<char>(cp));
        if (cp >= 0x80)
            text = cp == 0xA8 ? "\xC2\xA8" : "\xC3\xA4";
        EXPECT_EQ(table.BuildGlyphVertices(UiPen(), text.c_str()) != 0, g != nullptr) << cp;
    }
    EXPECT_EQ(table.FindGlyph('b'), nullptr);  // at index 0, below the probes
}

TEST(UiFontTable, TwoPensInOnePassWriteWhatTwoRunsWrite) {
    // A shadow and its text written together: each output must hold exactly its own pen's run,
    // through plain glyphs, composites above and below, composites whose parts name no record,
    // spaces, line feeds and characters the font lacks.
    UiFontmapWriter broken = SmallFont();
    broken.glyphs[5].mark = 0xFFF;   // ä: the base alone
    broken.glyphs[6].base = 4000;    // U+1E05: nothing
    const std::string text = "ab \xC3\xA4\nA&amp;Z\xE1\xB8\x85\xC2\xA0" "b\xE2\x80\x83\n\na\xC3\xA4";
    for (const UiFontmapWriter& font : {SmallFont(), broken}) {
        UiFontTable table;
        ASSERT_TRUE(Load(table, FileOf(font)));
        UiPen shadow, pen;
        shadow.x = 0.3f;
        shadow.y = -0.7f;
        shadow.a = 0.02f;
        shadow.d = 0.03f;
        shadow.color[3] = 16000;
        pen = shadow;
        pen.x = 0.25f;
        pen.y = -0.65f;
        pen.color[0] = -5;
        const uint32_t count = table.PrepareGlyphRun(text.data(), text.size());
        ASSERT_GT(count, 0u);
        std::vector<UiVertex16> apart(2 * count), together(2 * count);
        table.WriteGlyphRun(shadow, apart.data());
        table.WriteGlyphRun(pen, apart.data() + count);
        table.WriteGlyphRuns(shadow, together.data(), pen, together.data() + count);
        EXPECT_EQ(std::memcmp(apart.data(), together.data(), apart.size() * sizeof(UiVertex16)), 0);
        // And each run is what building it alone gives.
        ASSERT_EQ(table.BuildGlyphVertices(pen, text.data(), text.size()), count);
        EXPECT_EQ(std::memcmp(UiFontTable::GetGlyphVertices(), together.data() + count, count * sizeof(UiVertex16)), 0);
    }
}

TEST(UiFontTable, PlainRunsMeasureAndBuildAsTheirCharactersOneByOne) {
    // Runs of plain characters take a path of their own; written instead as one numeric reference
    // per character, the same text goes character by character through the decoder. Both must
    // measure to the same bits and build the same vertices, on random texts of plain letters,
    // letters the font lacks, spaces, line feeds, entities good and bad, UTF-8 whole and cut,
    // composites and NULs, read to a random length.
    UiFontTable table;
    ASSERT_TRUE(Load(table, FileOf(SmallFont())));
    const std::string pieces[] = {"a", "b", "A", "ab", "Z", " ", "\n", "&amp;", "&foo;", "&", "&#65;", "&#x41;",
                                  "\xC3\xA4", "\xE1\xB8\x85", "\xC2\xA0", "\xE2\x80\x83", "\xE2\x82", "\xC2\xA8",
                                  std::string(1, '\0'), "&nbsp;", "Aa b\nb", "&lt;"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed % below;
    };
    UiPen pen;
    pen.x = 0.125f;
    pen.y = -0.5f;
    pen.a = 0.03f;
    pen.d = 0.04f;
    pen.least = 0.01f;
    for (int trial = 0; trial < 2000; ++trial) {
        std::string text;
        for (uint32_t n = next(40); n > 0; --n) {
            text += pieces[next(sizeof pieces / sizeof pieces[0])];
        }
        const size_t length = trial % 5 == 0 ? text.size() : next(uint32_t(text.size()) + 1);
        std::string oneByOne;
        for (uint32_t cp : CodePoints(text.substr(0, length)))
            oneByOne += "&#" + std::to_string(cp) + ";";
        const std::string name = "trial " + std::to_string(trial);

        float plain[4], each[4];
        table.MeasureBounds(text.data(), length, plain);
        table.MeasureBounds(oneByOne.data(), oneByOne.size(), each);
        ASSERT_EQ(std::memcmp(plain, each, sizeof plain), 0) << name;
        const float plainWidth = table.MeasureWidth(text.data(), length), eachWidth = table.MeasureWidth(oneByOne.c_str());
        ASSERT_EQ(std::memcmp(&plainWidth, &eachWidth, sizeof plainWidth), 0) << name;

        const uint32_t count = table.BuildGlyphVertices(pen, text.data(), length);
        const std::vector<UiVertex16> built(UiFontTable::GetGlyphVertices(), UiFontTable::GetGlyphVertices() + count);
        ASSERT_EQ(table.BuildGlyphVertices(pen, oneByOne.c_str()), count) << name;
        if (count) {
            ASSERT_EQ(std::memcmp(built.data(), UiFontTable::GetGlyphVertices(), count * sizeof(UiVertex16)), 0) << name;
        }
    }
}
