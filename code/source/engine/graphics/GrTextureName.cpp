// GrTextureName: the right-to-left split of texture names and the swizzle letters.
#include "graphics/GrTextureName.h"

#include <algorithm>

#include "graphics/GrTexture.h"

namespace {

// Splits a texture name into path, layers, swizzle and flag letters, and turns swizzle letters
// into channel codes. Parse finds the last of each separator first, then cuts from the right, with
// each cut shortening the text left for the next. For "a/b.dds#col|alp@rg:L" the flags are "L",
// the swizzle "rg", the layers "col|alp" and the path "a/b.dds".
const uint32_t kNone = 0xFFFFFFFFu;

// The test decrements before use, so n = 0 ends at once instead of wrapping.
uint32_t LastOf(const char* text, uint32_t n, char c) {
    for (uint32_t i = n; i-- > 0;)
        if (text[i] == c)
            return i;
    return kNone;
}

// The leftmost of the positions that are present (kNone when none is).
uint32_t Leftmost(uint32_t a, uint32_t b, uint32_t c = kNone) { return std::min({a, b, c}); }

}  // namespace

GrTextureName GrTextureName::Parse(StringView text) {
    GrTextureName name;
    const char* chars = text.Chars() ? text.Chars() : "";
    const uint32_t n = text.Chars() ? text.Length() : 0;
    // All four positions are found once, before any cut.
    const uint32_t dot = LastOf(chars, n, '.'), hash = LastOf(chars, n, '#');
    const uint32_t at = LastOf(chars, n, '@'), colon = LastOf(chars, n, ':');
    uint32_t end = n;   // the path text as cut so far
    if (colon != kNone) {
        const uint32_t left = Leftmost(dot, hash, at);
        // In "C:/a.dds" the leftmost other separator is the dot at 4, behind the colon at 1, so
        // the colon stays in the path.
        if (left == kNone || left < colon) {
            name.flagLetters = String(chars + colon + 1, n - colon - 1);
            end = colon;
        }
    }
    if (at != kNone) {
        const uint32_t left = Leftmost(dot, hash);
        if (left == kNone || left < at) {
            name.hasSwizzle = true;
            // An '@' behind the cut colon, as in "a.dds:L@rg", still sets hasSwizzle, but its
            // letters stay in flagLetters and swizzle is empty.
            if (at < end) {
                name.swizzle = String(chars + at + 1, end - at - 1);
                end = at;
            }
        }
    }
    // The hash < end test skips a '#' that went with an earlier cut; without it the length below
    // would wrap.
    if (hash != kNone && (dot == kNone || dot < hash) && hash < end) {
        name.layers = String(chars + hash + 1, end - hash - 1);
        end = hash;
    }
    name.path = String(chars, end);
    for (uint32_t i = 0; i < name.flagLetters.Length(); ++i) {
        switch (name.flagLetters.Data()[i]) {
        case 'L': name.flags |= kTextureFlag_Linear; break;
        case 'P': name.flags |= kTextureFlag_Premultiply; break;
        case 'R': name.flags |= kTextureFlag_GreyToRed; break;
        case 'Q': name.flags |= kTextureFlag_MaximumMips; break;
        default: break;
        }
    }
    return name;
}

uint32_t SwizzleFromLetter(char letter) {
    switch (letter) {
    case '1': return kSwizzle_One;
    case 'R': case 'r': return kSwizzle_Red;
    case 'G': case 'g': return kSwizzle_Green;
    case 'B': case 'b': return kSwizzle_Blue;
    case 'A': case 'a': return kSwizzle_Alpha;
    default: return kSwizzle_Zero;
    }
}

bool SwizzleFromLetters(StringView letters, uint32_t codes[4]) {
    const uint32_t n = letters.Chars() ? letters.Length() : 0;
    // Returning before any write lets DoLoad skip SetSwizzle for a name without letters.
    if (n == 0)
        return false;
    const char* c = letters.Chars();
    if (n == 1) {
        codes[0] = codes[1] = codes[2] = codes[3] = SwizzleFromLetter(c[0]);
        return true;
    }
    codes[0] = SwizzleFromLetter(c[0]);
    codes[1] = SwizzleFromLetter(c[1]);
    codes[2] = n >= 3 ? SwizzleFromLetter(c[2]) : uint32_t(kSwizzle_Blue);
    codes[3] = n >= 4 ? SwizzleFromLetter(c[3]) : uint32_t(kSwizzle_Alpha);
    return true;
}
