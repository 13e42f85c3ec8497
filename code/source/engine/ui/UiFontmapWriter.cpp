// Writes the "FMAP" glyph table of a bitmap font.
#include "ui/UiFontmapWriter.h"

#include <cstring>

namespace {

// Serialises a font's header, glyph records and pair records into little-endian bytes and can
// append them to image bytes. Table sizes a zero-filled buffer once and fills it at fixed offsets
// through the Put helpers, so header bytes that get no value stay zero. AppendTo adds that table
// and then a trailer saying where it starts, which lets a reader find it from the end of the file.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutF32(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(p, bits);
}

}  // namespace

std::vector<uint8_t> UiFontmapWriter::Table() const {
    bool withPairs = version == 2;
    // Rounds down to whole records: 40 bytes of 16-byte pairs store 32 bytes and a count of 2.
    size_t pairBytes = withPairs ? pairs.size() / kUiFontPairSize * kUiFontPairSize : 0;
    std::vector<uint8_t> out(kUiFontHeaderSize + glyphs.size() * kUiFontGlyphSize + pairBytes, 0);
    uint8_t* h = out.data();
    PutU32(h, kUiFontMagic);
    PutU16(h + 4, version);
    PutU16(h + 6, reserved);
    PutU32(h + 8, static_cast<uint32_t>(glyphs.size()));
    PutF32(h + 12, ascent);
    PutF32(h + 16, descent);
    PutF32(h + 20, lineHeight);
    PutF32(h + 32, spaceAdvance);
    PutF32(h + 36, markGapAbove);
    PutF32(h + 40, markOffsetBelow);
    PutU32(h + 44, withPairs ? static_cast<uint32_t>(pairBytes / kUiFontPairSize) : 0);
    // Stopping at 63 bytes leaves at least one zero from the fill as terminator.
    std::memcpy(h + 64, name.data(), name.size() < 63 ? name.size() : 63);
    uint8_t* r = h + kUiFontHeaderSize;
    for (const UiFontGlyph& g : glyphs) {
        PutU32(r, g.codePoint);
        PutU16(r + 4, g.base);
        PutU16(r + 6, g.mark);
        const float fields[5] = {g.advance, g.bearing, g.top, g.width, g.height};
        for (int i = 0; i < 5; ++i)
            PutF32(r + 8 + 4 * i, fields[i]);
        for (int i = 0; i < 8; ++i)
            PutF32(r + 28 + 4 * i, g.tex[i]);
        r += kUiFontGlyphSize;
    }
    if (pairBytes)
        std::memcpy(r, pairs.data(), pairBytes);
    return out;
}

void UiFontmapWriter::AppendTo(std::vector<uint8_t>& file) const {
    // Taken before the insert, while the size is still the header's position.
    uint32_t offset = static_cast<uint32_t>(file.size());
    std::vector<uint8_t> table = Table();
    file.insert(file.end(), table.begin(), table.end());
    uint8_t trailer[4];
    PutU32(trailer, offset);
    file.insert(file.end(), trailer, trailer + 4);
}
