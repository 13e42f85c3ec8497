// Writes the "FMAP" glyph table of a bitmap font after its image bytes (shared by the atlas tool
// and the tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/UiFontTable.h"

struct UiFontmapWriter {
    uint16_t version = 2;
    uint16_t reserved = 6;  // the second header word; readers ignore it
    float ascent = 0.8f, descent = -0.2f, lineHeight = 1.2f;
    float spaceAdvance = 0.3f;
    float markGapAbove = 0.02f, markOffsetBelow = 0.02f;
    std::string name;                  // up to 63 bytes are stored, NUL-padded
    std::vector<UiFontGlyph> glyphs;   // written in the given order
    std::vector<uint8_t> pairs;        // whole 16-byte records; written for version 2 only

    // The 128-byte header, the glyph records and (version 2) the pair records.
    std::vector<uint8_t> Table() const;
    // Appends the table to the image bytes, then the 4-byte offset of its header.
    void AppendTo(std::vector<uint8_t>& file) const;
};
