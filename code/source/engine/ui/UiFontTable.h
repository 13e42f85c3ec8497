// The glyph table of a bitmap font ("FMAP" after the image data) and the text operations on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class Stream;

// The canvas's 16-byte vertex: signed normalised 16-bit position, colour and texture coordinate.
struct UiVertex16 {
    int16_t x, y;
    int16_t r, g, b, a;
    int16_t s, t;
};
static_assert(sizeof(UiVertex16) == 16, "the canvas vertex is 16 bytes");

// A float as a signed normalised 16-bit value: v x 32767 + 0.5, clamped to +-32767, truncated.
inline int16_t UiEncodeSnorm16(float v) {
    float f = v * 32767.0f + 0.5f;
    f = f == f ? f : 0.0f;  // NaN has no sensible value: 0
    // Written as selects so the compiler keeps them branch-free (min/max instructions).
    f = f < -32767.0f ? -32767.0f : f;
    f = f > 32767.0f ? 32767.0f : f;
    return static_cast<int16_t>(f);
}

#if defined(__SSE2__)
// UiEncodeSnorm16 of four floats, as 32-bit lanes: the same steps in the same order, so the
// values come out the same.
inline __m128i UiEncodeSnorm16x4(__m128 v) {
    __m128 f = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(32767.0f)), _mm_set1_ps(0.5f));
    f = _mm_and_ps(f, _mm_cmpord_ps(f, f));
    f = _mm_max_ps(f, _mm_set1_ps(-32767.0f));
    f = _mm_min_ps(f, _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(f);
}
#endif

// One glyph record (64 bytes in the file; the last 4 are not kept).
struct UiFontGlyph {
    uint32_t codePoint = 0;
    uint16_t base = 0;  // non-zero: a composite of this record and the mark
    uint16_t mark = 0;  // record index in the low 12 bits; 0x1000 and up place it below the base
    float advance = 0, bearing = 0, top = 0, width = 0, height = 0;
    float tex[8] = {};  // s, t of the top-left, bottom-left, bottom-right and top-right corners
};

// The header fields the font reads (the 128 raw bytes are kept as well).
struct UiFontHeader {
    uint16_t version = 0;
    uint32_t glyphCount = 0;
    float ascent = 0, descent = 0, lineHeight = 0;
    float spaceAdvance = 0, markGapAbove = 0, markOffsetBelow = 0;
    uint32_t pairCount = 0;
};

// Where glyphs are drawn: colour, pen position (em units of normalised device space), the
// scale matrix taking (X, Y) in em units to (a X + c Y, b X + d Y), and the least height and
// width of a glyph's quad in em units (0: none).
struct UiPen {
    int16_t color[4] = {32767, 32767, 32767, 32767};
    float x = 0, y = 0;
    float a = 1, b = 0, c = 0, d = 1;
    float least = 0;
};

// A glyph's texture corners as the vertices carry them: s, t of top-left, bottom-left,
// bottom-right and top-right.
struct UiGlyphTexCorners {
    int16_t st[8];
};

const uint32_t kUiFontMagic = 0x50414D46;  // "FMAP"
const uint32_t kUiFontMaxGlyphs = 4096;     // glyph counts must stay below
const size_t kUiFontHeaderSize = 128;
const size_t kUiFontGlyphSize = 64;
const size_t kUiFontPairSize = 16;

class UiFontTable {
public:
    // An unloaded table.
    UiFontTable() { Clear(); }

    // Reads the table the file's last 4 bytes point at; false (and unloaded) unless the header is
    // "FMAP" version 1 or 2 with fewer than 4096 glyphs, every number is finite and all records
    // arrive. A space advance of 0 becomes 0.2; both mark offsets become 0.02.
    bool Read(Stream& stream);
    // Forgets the table.
    void Clear();
    // Whether a table is loaded.
    bool IsLoaded() const { return loaded; }
    // Changes whenever the table's contents do (every Clear and Read), process-wide unique, so
    // output kept from an earlier run of the same table can be told from a stale one.
    uint64_t Generation() const { return generation; }

    // Header values in em units; 0 when not loaded.
    float GetAscent() const { return loaded ? header.ascent : 0; }
    float GetDescent() const { return loaded ? header.descent : 0; }
    float GetLineHeight() const { return loaded ? header.lineHeight : 0; }
    const UiFontHeader& Header() const { return header; }
    const uint8_t* RawHeader() const { return rawHeader; }
    const std::vector<UiFontGlyph>& Glyphs() const { return glyphs; }
    const std::vector<uint8_t>& Pairs() const { return pairs; }

    // The glyph record of a code point (binary search), or null.
    const UiFontGlyph* FindGlyph(uint32_t codePoint) const;
    // The advance of a space character (32, 160, U+2000..U+2006, U+205F, U+200B, U+2060), or
    // negative for any other code point.
    float SpaceAdvance(uint32_t codePoint) const;
    // Space advance, else glyph advance, else 0; 0 when not loaded.
    float GetAdvance(uint32_t codePoint) const;
    // Advance sum of the first line (up to a line feed); 0 when not loaded or empty.
    float MeasureWidth(const char* text, size_t length = SIZE_MAX) const;
    // (x0, y0, x1, y1): 0, descent - (lines - 1) x line height, widest line, ascent; (F, F, -F,
    // -F) with F the largest float when not loaded or empty.
    void MeasureBounds(const char* text, size_t length, float bounds[4]) const;
    // Caret x before the character whose last byte is at index (characters without a glyph
    // take no room); the last right edge when no character ends there.
    float GetCaretX(const char* text, size_t length, size_t index) const;
    // Offset of the last byte of the first glyph whose box holds x; -1 when none.
    int64_t HitTest(const char* text, size_t length, float x) const;
    // Glyph quads of the text from the pen into the shared vertex array (emptied first); returns
    // the number of vertices.
    uint32_t BuildGlyphVertices(const UiPen& pen, const char* text, size_t length = SIZE_MAX) const;
    // Decodes the text once for WriteGlyphRun (into a shared step list, main thread only); the
    // vertex count each run of it takes, as BuildGlyphVertices answers.
    uint32_t PrepareGlyphRun(const char* text, size_t length = SIZE_MAX) const;
    // The glyph quads of the prepared text from the pen into out, which has room for them; the
    // same vertices BuildGlyphVertices makes.
    void WriteGlyphRun(const UiPen& pen, UiVertex16* out) const;
    // WriteGlyphRun from two pens (a shadow and its text) in one pass over the prepared text.
    void WriteGlyphRuns(const UiPen& first, UiVertex16* firstOut, const UiPen& second, UiVertex16* secondOut) const;
    // The shared vertex array of the last text run.
    static const UiVertex16* GetGlyphVertices();
    // The shared array's capacity (grows to the largest of 4, capacity x 8/5 and the need).
    static uint32_t GlyphVertexCapacity();

private:
    float LineWidth(const char* text, size_t length, size_t& offset, bool& more) const;
    // The prepared run from each of Pens pens into its own output.
    template <int Pens>
    void WriteRuns(const UiPen* const pens[], UiVertex16* outs[]) const;
    // FindGlyph through the answers kept for the first 256 code points.
    const UiFontGlyph* Lookup(uint32_t codePoint) const {
        if (codePoint < 256)
            return firstGlyphs[codePoint] < 0 ? nullptr : &glyphs[static_cast<size_t>(firstGlyphs[codePoint])];
        return FindGlyph(codePoint);
    }

    UiFontHeader header;
    uint8_t rawHeader[kUiFontHeaderSize] = {};
    std::vector<UiFontGlyph> glyphs;
    std::vector<UiGlyphTexCorners> glyphTex;  // each record's texture corners, encoded once at load
    float firstAdvances[256];  // GetAdvance's answer for code points below 256 while loaded
    std::vector<uint8_t> pairs;
    int16_t firstGlyphs[256];  // FindGlyph's answer (record index, -1 none) for code points below 256
    // What a text run makes of code points below 256 other than line feed and the spaces, decided
    // at load so a run need not read the glyph records: 0 nothing, 1 one glyph's quad, 2 a
    // composite whose mark names no record (one quad), 3 a composite of two quads.
    uint8_t firstRuns[256] = {};
    bool loaded = false;
    uint64_t generation = 0;
};
