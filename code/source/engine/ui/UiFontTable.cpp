// The glyph table of a bitmap font and the text operations on it.
#include "ui/UiFontTable.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/HostFile.h"
#include "core/Stream.h"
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

    UiVertex16* Append(uint32_t n) {
        uint32_t need = count + n;
        if (need > capacity) {
            uint32_t grown = static_cast<uint32_t>(uint64_t(capacity) * 8 / 5);
            uint32_t target = grown > 4 ? grown : 4;
            if (need > target)
                target = need;
            std::unique_ptr<UiVertex16[]> bigger(new UiVertex16[target]);
            if (count)
                std::memcpy(bigger.get(), data.get(), count * sizeof(UiVertex16));
            data = std::move(bigger);
            capacity = target;
        }
        UiVertex16* out = data.get() + count;
        count = need;
        return out;
    }
};

GlyphVertexArray& SharedVertices() {
    static GlyphVertexArray vertices;
    return vertices;
}

// One quad: corners in em units, texture corners top-left, bottom-left, bottom-right, top-right.
void AddQuad(const UiPen& pen, float left, float right, float top, float bottom, const float* tex) {
    UiVertex16 corners[4];  // top-left, bottom-left, bottom-right, top-right
    const float xs[4] = {left, left, right, right};
    const float ys[4] = {top, bottom, bottom, top};
    for (int i = 0; i < 4; ++i) {
        UiVertex16& v = corners[i];
        v.x = UiEncodeSnorm16(pen.a * xs[i] + pen.c * ys[i]);
        v.y = UiEncodeSnorm16(pen.b * xs[i] + pen.d * ys[i]);
        v.r = pen.color[0];
        v.g = pen.color[1];
        v.b = pen.color[2];
        v.a = pen.color[3];
        v.s = UiEncodeSnorm16(tex[2 * i]);
        v.t = UiEncodeSnorm16(tex[2 * i + 1]);
    }
    UiVertex16* out = SharedVertices().Append(6);
    out[0] = corners[0];
    out[1] = corners[3];
    out[2] = corners[2];
    out[3] = corners[2];
    out[4] = corners[0];
    out[5] = corners[1];
}

}  // namespace

int16_t UiEncodeSnorm16(float v) {
    float f = v * 32767.0f + 0.5f;
    f = f == f ? f : 0.0f;  // NaN has no sensible value: 0
    // Written as selects so the compiler keeps them branch-free (min/max instructions).
    f = f < -32767.0f ? -32767.0f : f;
    f = f > 32767.0f ? 32767.0f : f;
    return static_cast<int16_t>(f);
}

void UiFontTable::Clear() {
    header = UiFontHeader();
    std::memset(rawHeader, 0, sizeof rawHeader);
    std::vector<UiFontGlyph>().swap(glyphs);
    std::vector<uint8_t>().swap(pairs);
    for (int16_t& index : firstGlyphs)
        index = -1;
    loaded = false;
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
    for (uint32_t c = 0; c < 256; ++c) {
        const UiFontGlyph* g = FindGlyph(c);
        firstGlyphs[c] = static_cast<int16_t>(g ? g - glyphs.data() : -1);
    }
    loaded = true;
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
    while (chars.Next(c)) {
        if (c == '\n') {
            more = true;
            break;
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

uint32_t UiFontTable::BuildGlyphVertices(const UiPen& start, const char* text, size_t length) const {
    GlyphVertexArray& out = SharedVertices();
    out.count = 0;
    if (!loaded || !text)
        return 0;
    UiPen pen = start;
    UiCharStream chars(text, length);
    uint32_t c;
    while (chars.Next(c)) {
        if (c == '\n') {
            pen.x = start.x;
            pen.y -= header.lineHeight;
            continue;
        }
        float space = SpaceAdvance(c);
        if (space >= 0) {
            pen.x += space;
            continue;
        }
        const UiFontGlyph* g = Lookup(c);
        if (!g)
            continue;
        if (g->base == 0) {
            float left = pen.x + g->bearing, top = pen.y + g->top;
            AddQuad(pen, left, left + g->width, top, top - g->height, g->tex);
            pen.x += g->advance;
            continue;
        }
        // A composite: the mark centred on the base, above it or (0x1000 and up) below it; a
        // part whose index names no record draws nothing.
        const UiFontGlyph* base = g->base < glyphs.size() ? &glyphs[g->base] : nullptr;
        uint32_t markIndex = g->mark & 0xFFF;
        const UiFontGlyph* mark = markIndex < glyphs.size() ? &glyphs[markIndex] : nullptr;
        if (!base)
            continue;
        if (mark) {
            float left = pen.x + base->bearing + (base->width - mark->width) / 2;
            float top, bottom;
            if (g->mark >= 0x1000) {
                top = pen.y + base->top - base->height + header.markOffsetBelow;
                bottom = top - mark->height;
            } else {
                bottom = pen.y + base->top + header.markGapAbove;
                top = bottom + mark->height;
            }
            AddQuad(pen, left, left + mark->width, top, bottom, mark->tex);
        }
        float left = pen.x + base->bearing, top = pen.y + base->top;
        AddQuad(pen, left, left + base->width, top, top - base->height, base->tex);
        pen.x += base->advance;
    }
    return out.count;
}

const UiVertex16* UiFontTable::GetGlyphVertices() { return SharedVertices().data.get(); }

uint32_t UiFontTable::GlyphVertexCapacity() { return SharedVertices().capacity; }
