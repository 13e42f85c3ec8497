// The glyph table of a bitmap font and the text operations on it.
#include "ui/UiFontTable.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/HostFile.h"
#include "core/Stream.h"
#include "core/String.h"
#include "ui/UiCharStream.h"

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
float F32(const uint8_t* p) {
    uint32_t bits = U32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

bool ReadBytes(Stream& stream, void* destination, size_t count) {
    return stream.Read(destination, 1, static_cast<uint32_t>(count), true) == count;
}

// The shared glyph vertices of the current text run (main thread only).
struct GlyphVertexArray {
    std::unique_ptr<UiVertex16[]> data;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

GlyphVertexArray& SharedVertices() {
    static GlyphVertexArray vertices;
    return vertices;
}

// One decoded step of a text run: what BuildGlyphVertices does for one character, so a run
// decoded once can be written from several pens.
enum GlyphStepKind : int32_t { kStep_LineFeed, kStep_Advance, kStep_Glyph, kStep_Composite };
struct GlyphStep {
    int32_t kind;
    int32_t index;   // the glyph record (kStep_Glyph, kStep_Composite)
    float advance;   // kStep_Advance
};

// The shared steps of the prepared text run (main thread only).
struct GlyphStepArray {
    std::unique_ptr<GlyphStep[]> data;
    uint32_t count = 0;
    uint32_t capacity = 0;

    // Room for at least n steps in all (64, then twice the capacity, until there is); the steps
    // kept so far stay.
    void Reserve(size_t n) {
        while (capacity < n) {
            uint32_t target = capacity < 64 ? 64 : capacity * 2;
            std::unique_ptr<GlyphStep[]> bigger(new GlyphStep[target]);
            if (count)
                std::memcpy(bigger.get(), data.get(), count * sizeof(GlyphStep));
            data = std::move(bigger);
            capacity = target;
        }
    }
};

GlyphStepArray& SharedSteps() {
    static GlyphStepArray steps;
    return steps;
}

// The pen's matrix and colour, held in registers for a whole run (vertex stores may alias
// anything, so values read through the pen would be read again after every quad).
struct QuadPen {
#if defined(__SSE2__)
    explicit QuadPen(const UiPen& pen)
        : a(_mm_set1_ps(pen.a)), b(_mm_set1_ps(pen.b)), c(_mm_set1_ps(pen.c)), d(_mm_set1_ps(pen.d)),
          aadd(_mm_setr_ps(pen.a, pen.a, pen.d, pen.d)), axisAligned(pen.b == 0.0f && pen.c == 0.0f) {
        uint64_t colour;
        std::memcpy(&colour, pen.color, sizeof colour);
        rg = _mm_set1_epi32(int32_t(uint32_t(colour)));
        ba = _mm_set1_epi32(int32_t(uint32_t(colour >> 32)));
    }
    __m128 a, b, c, d;
    __m128 aadd;        // a, a, d, d
    bool axisAligned;   // b and c are zero (the canvas's pens)
    __m128i rg, ba;
#else
    explicit QuadPen(const UiPen& pen) : a(pen.a), b(pen.b), c(pen.c), d(pen.d) {
        std::memcpy(&colour, pen.color, sizeof colour);
    }
    float a, b, c, d;
    uint64_t colour;
#endif
};

// Widens [low, high] about its middle to at least the given extent; an empty box (a blank
// glyph) stays empty, as its texture corners name no ink.
inline void Widen(float& low, float& high, float least) {
    const float gap = least - (high - low);
    if (gap > 0.0f && high > low) {
        low -= gap * 0.5f;
        high += gap * 0.5f;
    }
}

// One quad: corners in em units through the pen's matrix; the texture corners come encoded.
// Two triangles: top-left, top-right, bottom-right and bottom-right, top-left, bottom-left.
inline void AddQuad(const QuadPen& pen, UiVertex16* out, float left, float right, float top, float bottom,
                    const UiGlyphTexCorners& tex) {
#if defined(__SSE2__)
    // Corner lanes: top-left, bottom-left, bottom-right, top-right.
    __m128i xy;
    const __m128 edges = _mm_setr_ps(left, right, top, bottom);
    const __m128 zeros = _mm_mul_ps(edges, _mm_setzero_ps());   // NaN where an edge is not finite
    if (pen.axisAligned && _mm_movemask_ps(_mm_cmpunord_ps(zeros, zeros)) == 0) {
        // With b and c zero and finite edges the cross terms add a zero, which changes no
        // encoded value: x is a x and y is d y, so the four edges are encoded once.
        const __m128i e = UiEncodeSnorm16x4(_mm_mul_ps(pen.aadd, edges));
        const __m128i ex = _mm_shuffle_epi32(e, _MM_SHUFFLE(1, 1, 0, 0));   // left, left, right, right
        const __m128i ey = _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 3, 3, 2));   // top, bottom, bottom, top
        xy = _mm_or_si128(_mm_and_si128(ex, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(ey, 16));
    } else {
        const __m128 xs = _mm_setr_ps(left, left, right, right);
        const __m128 ys = _mm_setr_ps(top, bottom, bottom, top);
        const __m128 px = _mm_add_ps(_mm_mul_ps(pen.a, xs), _mm_mul_ps(pen.c, ys));
        const __m128 py = _mm_add_ps(_mm_mul_ps(pen.b, xs), _mm_mul_ps(pen.d, ys));
        xy = _mm_or_si128(_mm_and_si128(UiEncodeSnorm16x4(px), _mm_set1_epi32(0xFFFF)),
                          _mm_slli_epi32(UiEncodeSnorm16x4(py), 16));
    }
    const __m128i st = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex.st));
    const __m128i lo01 = _mm_unpacklo_epi32(xy, pen.rg), hi01 = _mm_unpacklo_epi32(pen.ba, st);
    const __m128i lo23 = _mm_unpackhi_epi32(xy, pen.rg), hi23 = _mm_unpackhi_epi32(pen.ba, st);
    const __m128i v0 = _mm_unpacklo_epi64(lo01, hi01), v1 = _mm_unpackhi_epi64(lo01, hi01);
    const __m128i v2 = _mm_unpacklo_epi64(lo23, hi23), v3 = _mm_unpackhi_epi64(lo23, hi23);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, v0);
    _mm_storeu_si128(o + 1, v3);
    _mm_storeu_si128(o + 2, v2);
    _mm_storeu_si128(o + 3, v2);
    _mm_storeu_si128(o + 4, v0);
    _mm_storeu_si128(o + 5, v1);
#else
    UiVertex16 corners[4];  // top-left, bottom-left, bottom-right, top-right
    const float xs[4] = {left, left, right, right};
    const float ys[4] = {top, bottom, bottom, top};
    for (int i = 0; i < 4; ++i) {
        UiVertex16& v = corners[i];
        v.x = UiEncodeSnorm16(pen.a * xs[i] + pen.c * ys[i]);
        v.y = UiEncodeSnorm16(pen.b * xs[i] + pen.d * ys[i]);
        std::memcpy(&v.r, &pen.colour, sizeof pen.colour);
        v.s = tex.st[2 * i];
        v.t = tex.st[2 * i + 1];
    }
    out[0] = corners[0];
    out[1] = corners[3];
    out[2] = corners[2];
    out[3] = corners[2];
    out[4] = corners[0];
    out[5] = corners[1];
#endif
}

// Tables load on loader threads as well: generations come from one atomic counter.
uint64_t NextGeneration() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

void UiFontTable::Clear() {
    header = UiFontHeader();
    std::memset(rawHeader, 0, sizeof rawHeader);
    std::vector<UiFontGlyph>().swap(glyphs);
    std::vector<UiGlyphTexCorners>().swap(glyphTex);
    std::vector<uint8_t>().swap(pairs);
    for (int16_t& index : firstGlyphs)
        index = -1;
    for (float& advance : firstAdvances)
        advance = 0;
    std::memset(firstRuns, 0, sizeof firstRuns);
    loaded = false;
    generation = NextGeneration();
}

bool UiFontTable::Read(Stream& stream) {
    Clear();
    uint8_t word[4];
    if (stream.Seek(-4, kSeekEnd) != kSeekSuccess || !ReadBytes(stream, word, 4))
        return false;
    uint32_t offset = U32(word);
    if (offset > 0x7FFFFFFFu || stream.Seek(static_cast<int32_t>(offset), kSeekStart) != kSeekSuccess ||
        !ReadBytes(stream, rawHeader, sizeof rawHeader)) {
        Clear();
        return false;
    }
    const uint8_t* h = rawHeader;
    header.version = U16(h + 4);
    header.glyphCount = U32(h + 8);
    header.ascent = F32(h + 12);
    header.descent = F32(h + 16);
    header.lineHeight = F32(h + 20);
    header.spaceAdvance = F32(h + 32);
    if (U32(h) != kUiFontMagic || (header.version != 1 && header.version != 2) ||
        header.glyphCount >= kUiFontMaxGlyphs || !std::isfinite(header.ascent) ||
        !std::isfinite(header.descent) || !std::isfinite(header.lineHeight) ||
        !std::isfinite(header.spaceAdvance)) {
        Clear();
        return false;
    }
    if (header.spaceAdvance == 0)
        header.spaceAdvance = 0.2f;
    header.markGapAbove = 0.02f;
    header.markOffsetBelow = 0.02f;

    // Records that do not all arrive fail the load: the count is checked against what is left
    // before anything is allocated.
    if (uint64_t(header.glyphCount) * kUiFontGlyphSize > stream.GetSize()) {
        Clear();
        return false;
    }
    glyphs.resize(header.glyphCount);
    for (UiFontGlyph& g : glyphs) {
        uint8_t r[kUiFontGlyphSize];
        if (!ReadBytes(stream, r, sizeof r)) {
            Clear();
            return false;
        }
        g.codePoint = U32(r);
        g.base = U16(r + 4);
        g.mark = U16(r + 6);
        float* fields[5] = {&g.advance, &g.bearing, &g.top, &g.width, &g.height};
        for (int i = 0; i < 5; ++i)
            *fields[i] = F32(r + 8 + 4 * i);
        for (int i = 0; i < 8; ++i)
            g.tex[i] = F32(r + 28 + 4 * i);
        for (int i = 0; i < 13; ++i)
            if (!std::isfinite(F32(r + 8 + 4 * i))) {
                Clear();
                return false;
            }
    }
    if (header.version == 2) {
        header.pairCount = U32(h + 44);
        if (uint64_t(header.pairCount) * kUiFontPairSize > stream.GetSize()) {
            Clear();
            return false;
        }
        pairs.resize(size_t(header.pairCount) * kUiFontPairSize);
        if (!pairs.empty() && !ReadBytes(stream, pairs.data(), pairs.size())) {
            Clear();
            return false;
        }
    }
    glyphTex.resize(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i)
        for (int k = 0; k < 8; ++k)
            glyphTex[i].st[k] = UiEncodeSnorm16(glyphs[i].tex[k]);
    loaded = true;
    for (uint32_t c = 0; c < 256; ++c) {
        const UiFontGlyph* g = FindGlyph(c);
        firstGlyphs[c] = static_cast<int16_t>(g ? g - glyphs.data() : -1);
        firstAdvances[c] = GetAdvance(c);
        firstRuns[c] = 0;
        if (!g)
            continue;
        const uint32_t records = static_cast<uint32_t>(glyphs.size());
        if (g->base == 0)
            firstRuns[c] = 1;
        else if (g->base < records)
            firstRuns[c] = (g->mark & 0xFFFu) < records ? 3 : 2;
    }
    generation = NextGeneration();
    return true;
}

const UiFontGlyph* UiFontTable::FindGlyph(uint32_t codePoint) const {
    uint32_t lo = 0, hi = static_cast<uint32_t>(glyphs.size());
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uint32_t probe = glyphs[mid].codePoint;
        if (probe == codePoint)
            return &glyphs[mid];
        if (lo + 1 >= hi)
            return nullptr;
        if (probe < codePoint)
            lo = mid;
        else
            hi = mid;
    }
    return nullptr;
}

float UiFontTable::SpaceAdvance(uint32_t codePoint) const {
    switch (codePoint) {
    case 32:
    case 160: return header.spaceAdvance;
    case 8192: return 0.5f;
    case 8193: return 1.0f;
    case 8194: return 0.5f;
    case 8195: return 1.0f;
    case 8196: return 1.0f / 3.0f;
    case 8197: return 0.25f;
    case 8198: return 1.0f / 6.0f;
    case 8287: return 2.0f / 9.0f;
    case 8203:
    case 8288: return 0.0f;
    default: return -1.0f;
    }
}

float UiFontTable::GetAdvance(uint32_t codePoint) const {
    if (!loaded)
        return 0;
    float space = SpaceAdvance(codePoint);
    if (space >= 0)
        return space;
    const UiFontGlyph* g = Lookup(codePoint);
    return g ? g->advance : 0;
}

float UiFontTable::LineWidth(const char* text, size_t length, size_t& offset, bool& more) const {
    UiCharStream chars(text + offset, length - offset);
    float width = 0;
    uint32_t c;
    more = false;
    for (;;) {
        width = chars.SumPlain(firstAdvances, width);
        if (!chars.Next(c))
            break;
        if (c < 256) {
            if (c == '\n') {
                more = true;
                break;
            }
            width += firstAdvances[c];
            continue;
        }
        width += GetAdvance(c);
    }
    offset += chars.Offset();
    return width;
}

float UiFontTable::MeasureWidth(const char* text, size_t length) const {
    if (!loaded || !text)
        return 0;
    size_t offset = 0;
    bool more;
    return LineWidth(text, length, offset, more);
}

void UiFontTable::MeasureBounds(const char* text, size_t length, float bounds[4]) const {
    if (!loaded || !text || length == 0 || text[0] == 0) {
        bounds[0] = bounds[1] = FLT_MAX;
        bounds[2] = bounds[3] = -FLT_MAX;
        return;
    }
    size_t offset = 0;
    float widest = 0;
    uint32_t lines = 0;
    bool more = true;
    while (more) {
        float w = LineWidth(text, length, offset, more);
        if (w > widest || lines == 0)
            widest = w;
        ++lines;
    }
    bounds[0] = 0;
    bounds[1] = header.descent - static_cast<float>(lines - 1) * header.lineHeight;
    bounds[2] = widest;
    bounds[3] = header.ascent;
}

float UiFontTable::GetCaretX(const char* text, size_t length, size_t index) const {
    if (!loaded || !text)
        return 0;
    UiCharStream chars(text, length);
    float pen = 0, lastRight = 0;
    uint32_t c;
    while (chars.Next(c)) {
        const UiFontGlyph* g = Lookup(c);
        if (!g)
            continue;
        if (chars.Offset() == index + 1)
            return lastRight != 0 ? lastRight : pen + g->bearing;
        lastRight = pen + g->bearing + g->width;
        pen += g->advance;
    }
    return lastRight;
}

int64_t UiFontTable::HitTest(const char* text, size_t length, float x) const {
    if (!loaded || !text)
        return -1;
    UiCharStream chars(text, length);
    float pen = 0;
    uint32_t c;
    while (chars.Next(c)) {
        const UiFontGlyph* g = Lookup(c);
        if (!g)
            continue;
        float left = pen + g->bearing;
        if (left <= x && x < left + g->width)
            return static_cast<int64_t>(chars.Offset()) - 1;
        pen += g->advance;
    }
    return -1;
}

uint32_t UiFontTable::PrepareGlyphRun(const char* text, size_t length) const {
    GlyphStepArray& array = SharedSteps();
    array.count = 0;
    if (!loaded || !text)
        return 0;
    // Each step comes from a character of at least one byte, so room for the bytes before the
    // end or the first NUL is room for every step: the loop below stores without checking, into
    // locals that the text's bytes (read as char, which may alias anything) cannot force back to
    // memory after every step.
    const size_t extent = LengthBeforeNul(text, length);
    if (extent > 0x40000000u)  // more than the step counts can hold; no text comes near
        return 0;
    array.Reserve(extent);
    GlyphStep* const out = array.data.get();
    uint32_t count = 0;
    auto push = [&](int32_t kind, int32_t index, float advance) { out[count++] = GlyphStep{kind, index, advance}; };

    const uint32_t records = static_cast<uint32_t>(glyphs.size());
    const float spaceAdvance = header.spaceAdvance;
    uint32_t quads = 0;
    // A character below 256 other than line feed, as decided at load.
    auto first = [&](uint32_t c) {
        if (c == 32 || c == 160) {
            push(kStep_Advance, 0, spaceAdvance);
            return;
        }
        const uint8_t run = firstRuns[c];
        if (run == 0)
            return;
        push(run == 1 ? kStep_Glyph : kStep_Composite, firstGlyphs[c], 0.0f);
        quads += run == 3 ? 2 : 1;
    };
    UiCharStream chars(text, extent);
    uint32_t c;
    for (;;) {
        chars.EachPlain(first);
        if (!chars.Next(c))
            break;
        if (c < 256) {
            if (c == '\n')
                push(kStep_LineFeed, 0, 0.0f);
            else
                first(c);
            continue;
        }
        float space = SpaceAdvance(c);
        if (space >= 0) {
            push(kStep_Advance, 0, space);
            continue;
        }
        const UiFontGlyph* found = FindGlyph(c);
        if (!found)
            continue;
        const int32_t index = static_cast<int32_t>(found - glyphs.data());
        const UiFontGlyph& g = *found;
        if (g.base == 0) {
            push(kStep_Glyph, index, 0.0f);
            ++quads;
            continue;
        }
        // A composite: the mark centred on the base, above it or (0x1000 and up) below it; a
        // part whose index names no record draws nothing.
        if (g.base >= records)
            continue;
        push(kStep_Composite, index, 0.0f);
        quads += (g.mark & 0xFFFu) < records ? 2 : 1;
    }
    array.count = count;
    return quads * 6;
}

template <int Pens>
void UiFontTable::WriteRuns(const UiPen* const pens[], UiVertex16* outs[]) const {
    const GlyphStepArray& steps = SharedSteps();
    const QuadPen quads[2] = {QuadPen(*pens[0]), QuadPen(*pens[Pens - 1])};
    const UiFontGlyph* records = glyphs.data();
    const UiGlyphTexCorners* tex = glyphTex.data();
    const uint32_t recordCount = static_cast<uint32_t>(glyphs.size());
    const float lineHeight = header.lineHeight;
    const float markGapAbove = header.markGapAbove, markOffsetBelow = header.markOffsetBelow;
    float startX[Pens], x[Pens], y[Pens], least[Pens];
    UiVertex16* out[Pens];
    for (int k = 0; k < Pens; ++k) {
        least[k] = pens[k]->least;
        startX[k] = x[k] = pens[k]->x;
        y[k] = pens[k]->y;
        out[k] = outs[k];
    }
    const GlyphStep* step = steps.data.get();
    const GlyphStep* end = step + steps.count;
    for (; step != end; ++step) {
        switch (step->kind) {
        case kStep_LineFeed:
            for (int k = 0; k < Pens; ++k) {
                x[k] = startX[k];
                y[k] -= lineHeight;
            }
            break;
        case kStep_Advance:
            for (int k = 0; k < Pens; ++k)
                x[k] += step->advance;
            break;
        case kStep_Glyph: {
            const UiFontGlyph& g = records[step->index];
            const UiGlyphTexCorners& corners = tex[step->index];
            for (int k = 0; k < Pens; ++k) {
                float left = x[k] + g.bearing, right = left + g.width, top = y[k] + g.top, bottom = top - g.height;
                Widen(left, right, least[k]);
                Widen(bottom, top, least[k]);
                AddQuad(quads[k], out[k], left, right, top, bottom, corners);
                out[k] += 6;
                x[k] += g.advance;
            }
            break;
        }
        default: {
            const UiFontGlyph& g = records[step->index];
            const UiFontGlyph& base = records[g.base];
            uint32_t markIndex = g.mark & 0xFFFu;
            for (int k = 0; k < Pens; ++k) {
                if (markIndex < recordCount) {
                    const UiFontGlyph& mark = records[markIndex];
                    float left = x[k] + base.bearing + (base.width - mark.width) / 2;
                    float top, bottom;
                    if (g.mark >= 0x1000) {
                        top = y[k] + base.top - base.height + markOffsetBelow;
                        bottom = top - mark.height;
                    } else {
                        bottom = y[k] + base.top + markGapAbove;
                        top = bottom + mark.height;
                    }
                    float right = left + mark.width;
                    Widen(left, right, least[k]);
                    Widen(bottom, top, least[k]);
                    AddQuad(quads[k], out[k], left, right, top, bottom, tex[markIndex]);
                    out[k] += 6;
                }
                float left = x[k] + base.bearing, right = left + base.width, top = y[k] + base.top,
                      bottom = top - base.height;
                Widen(left, right, least[k]);
                Widen(bottom, top, least[k]);
                AddQuad(quads[k], out[k], left, right, top, bottom, tex[g.base]);
                out[k] += 6;
                x[k] += base.advance;
            }
            break;
        }
        }
    }
}

void UiFontTable::WriteGlyphRun(const UiPen& pen, UiVertex16* out) const {
    const UiPen* const pens[1] = {&pen};
    UiVertex16* outs[1] = {out};
    WriteRuns<1>(pens, outs);
}

void UiFontTable::WriteGlyphRuns(const UiPen& first, UiVertex16* firstOut, const UiPen& second,
                                 UiVertex16* secondOut) const {
    const UiPen* const pens[2] = {&first, &second};
    UiVertex16* outs[2] = {firstOut, secondOut};
    WriteRuns<2>(pens, outs);
}

uint32_t UiFontTable::BuildGlyphVertices(const UiPen& pen, const char* text, size_t length) const {
    GlyphVertexArray& out = SharedVertices();
    out.count = 0;
    uint32_t vertices = PrepareGlyphRun(text, length);
    if (vertices == 0)
        return 0;
    // The array grows as if the quads were appended one by one (largest of 4, capacity x 8/5
    // and the need), so its capacity comes out the same as always.
    uint32_t capacity = out.capacity;
    // Needs up to the capacity change nothing: the walk starts at the first one above it.
    for (uint64_t need = (uint64_t(capacity) / 6 + 1) * 6; need <= vertices; need += 6) {
        if (need <= capacity)
            continue;
        uint32_t grown = static_cast<uint32_t>(uint64_t(capacity) * 8 / 5);
        capacity = grown > 4 ? grown : 4;
        if (need > capacity)
            capacity = static_cast<uint32_t>(need);
    }
    if (capacity != out.capacity) {
        out.data.reset(new UiVertex16[capacity]);
        out.capacity = capacity;
    }
    out.count = vertices;
    WriteGlyphRun(pen, out.data.get());
    return out.count;
}

const UiVertex16* UiFontTable::GetGlyphVertices() { return SharedVertices().data.get(); }

uint32_t UiFontTable::GlyphVertexCapacity() { return SharedVertices().capacity; }
