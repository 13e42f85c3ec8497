// Texture names: the right-to-left split into path, layers, swizzle and flags, and swizzle letters.
#include <gtest/gtest.h>

#include <string>

#include "graphics/GrTexture.h"
#include "graphics/GrTextureName.h"

namespace {

// Takes the bytes by Data and Length rather than as a C string, so the comparison covers the whole
// field, and gtest can compare and print the result beside a plain literal.
std::string Text(const String& s) { return std::string(s.Data(), s.Length()); }

// The rows pin which separators count. '#', '@' and ':' inside a directory belong to the path,
// while an extension is not required for flags: "/a/b:L" still splits into "/a/b" and "L".
TEST(GrTextureName, SplitsFromTheRightBehindTheExtension) {
    struct Case {
        const char* name;
        const char* path;
        const char* layers;
        bool hasSwizzle;
        const char* swizzle;
        const char* flagLetters;
        uint32_t flags;
    };
    // The letters are kept as written even where they set no flag. In "LRQPLx" the four known
    // letters fill the low four bits, 0xF, and neither the second L nor the x changes that.
    const Case cases[] = {
        {"/a/b.png:L", "/a/b.png", "", false, "", "L", kTextureFlag_Linear},
        {"/a/b:L", "/a/b", "", false, "", "L", kTextureFlag_Linear},
        {"/a/b.png:lpqr", "/a/b.png", "", false, "", "lpqr", 0},   // lower case is ignored
        {"/a/b.png:LRQPLx", "/a/b.png", "", false, "", "LRQPLx", 0xF},
        {"#", "", "", false, "", "", 0},
        {"@", "", "", true, "", "", 0},
        {":", "", "", false, "", "", 0},
        {"/a/b.png@r", "/a/b.png", "", true, "r", "", 0},
        {"/a/b.png@gr", "/a/b.png", "", true, "gr", "", 0},
        {"/a/b.png@rg1:P", "/a/b.png", "", true, "rg1", "P", kTextureFlag_Premultiply},
        {"/a/b.psd#Layer 1|Mask", "/a/b.psd", "Layer 1|Mask", false, "", "", 0},
        {"/a/b.psd#Layer 1|Mask@rgba:LQ", "/a/b.psd", "Layer 1|Mask", true, "rgba",
         "LQ", kTextureFlag_Linear | kTextureFlag_MaximumMips},
        {"#my.layer", "#my.layer", "", false, "", "", 0},                // the dot lies behind the '#'
        {"/d@x/b.png", "/d@x/b.png", "", false, "", "", 0},              // '@' in a directory
        {"/d:x/b.png", "/d:x/b.png", "", false, "", "", 0},              // ':' in a directory
        {"/d#x/b.png", "/d#x/b.png", "", false, "", "", 0},
        {"@rgb#layer", "@rgb", "layer", false, "", "", 0},
        {"/set.2/b", "/set.2/b", "", false, "", "", 0},
        {"/a/b.png@rg:R@x", "/a/b.png@rg", "", true, "", "R@x", kTextureFlag_GreyToRed},   // cut away by the flags
        {"", "", "", false, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrTextureName name = GrTextureName::Parse(c.name);
        EXPECT_EQ(Text(name.path), c.path);
        EXPECT_EQ(Text(name.layers), c.layers);
        // Checked apart from the letters because "@" alone gives an empty swizzle that is still
        // present, unlike a name without '@'.
        EXPECT_EQ(name.hasSwizzle, c.hasSwizzle);
        EXPECT_EQ(Text(name.swizzle), c.swizzle);
        EXPECT_EQ(Text(name.flagLetters), c.flagLetters);
        EXPECT_EQ(name.flags, c.flags);
    }
}

TEST(GrTextureName, SwizzleLetters) {
    struct Case {
        const char* letters;
        uint32_t codes[4];
    };
    const uint32_t Z = kSwizzle_Zero, O = kSwizzle_One, R = kSwizzle_Red, G = kSwizzle_Green, B = kSwizzle_Blue,
                   A = kSwizzle_Alpha;
    // A single letter spreads to all four channels. Two or more replace the leading channels and
    // leave the rest as they are, so "gr" gives green, red, blue, alpha. A fifth letter is
    // dropped, case does not matter, and an unknown letter such as 'x' gives zero.
    const Case cases[] = {
        {"r", {R, R, R, R}},        {"gr", {G, R, B, A}},     {"rg1", {R, G, O, A}},   {"1", {O, O, O, O}},
        {"x", {Z, Z, Z, Z}},        {"rgbar", {R, G, B, A}},  {"ABGR", {A, B, G, R}},  {"a0", {A, Z, B, A}},
    };
    for (const Case& c : cases) {
        uint32_t codes[4] = {0, 0, 0, 0};
        EXPECT_TRUE(SwizzleFromLetters(c.letters, codes)) << c.letters;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(codes[i], c.codes[i]) << c.letters << " channel " << i;
    }
    // The sevens are a marker: with no letters the call must return false without writing its
    // defaults over the caller's first code.
    uint32_t untouched[4] = {7, 7, 7, 7};
    EXPECT_FALSE(SwizzleFromLetters("", untouched));
    EXPECT_EQ(untouched[0], 7u);
    // The terminator counts as an unknown letter and gives zero, so "no more letters" has to be
    // decided by the caller before it asks for a code.
    EXPECT_EQ(SwizzleFromLetter('\0'), uint32_t(kSwizzle_Zero));
    EXPECT_EQ(SwizzleFromLetter('b'), uint32_t(kSwizzle_Blue));
}

}  // namespace
