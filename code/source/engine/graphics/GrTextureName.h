// GrTextureName: a texture name split into its path, layer selection, swizzle letters and flags.
#pragma once
#include <cstdint>

#include "core/String.h"

// Flag letters of a texture name (upper case only).
const uint32_t kTextureFlag_Linear = 0x1;         // 'L': sRGB types relabelled as their linear twins
const uint32_t kTextureFlag_Premultiply = 0x2;    // 'P': colour multiplied by alpha
const uint32_t kTextureFlag_GreyToRed = 0x4;      // 'R': a grey image relabelled as red
const uint32_t kTextureFlag_MaximumMips = 0x8;    // 'Q': mip chain by the maximum filter

// path ["#" colour layer ["|" alpha layer]] ["@" swizzle letters] [":" flag letters], the
// separators taken from the right and only behind the extension dot, so that '#', '@' and ':'
// in directory names stay part of the path.
struct GrTextureName {
    String path;
    String layers;        // empty without '#'
    String swizzle;       // the letters after '@'; empty without one
    bool hasSwizzle = false;
    String flagLetters;
    uint32_t flags = 0;   // kTextureFlag_* of the flag letters

    // Splits the path text (a "srcrel:" prefix already resolved by the caller).
    static GrTextureName Parse(StringView text);
};

// The GrSwizzle code of one letter: '1' one, R/G/B/A in either case the channel, anything else zero.
uint32_t SwizzleFromLetter(char letter);
// The four channel codes of swizzle letters: one letter for all four; two give red and green with
// blue and alpha kept; three red, green and blue with alpha kept; letters past the fourth ignored.
// False (codes untouched) for no letters.
bool SwizzleFromLetters(StringView letters, uint32_t codes[4]);
