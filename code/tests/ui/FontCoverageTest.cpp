// The committed text font drawn through a CPU copy of the font programs' mapping (4/15 -> 0,
// 11/15 -> 1) matches FreeType's anti-aliased rendering of the same glyphs at the atlas size.
#ifdef AQUASIM_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/MemoryStream.h"
#include "core/SharedObj.h"
#include "image/DtImagedata.h"
#include "ui/UiFontTable.h"
#include "../support/HostFileBytes.h"

namespace {

// In bytes the ends are 68 and 187, so 128 gives (128 - 68) / 119, about 0.504. Values beyond the
// ends are clamped to 0 or 1.
float FontMapping(uint8_t stored) {
    float v = (stored / 255.0f - 4.0f / 15.0f) / (7.0f / 15.0f);
    return std::min(1.0f, std::max(0.0f, v));
}

}  // namespace

TEST(FontCoverage, AgMatchesFreeTypeAtTheAtlasSize) {
    // The table's glyph sizes are in ems; times this they must give FreeType's pixel sizes
    // exactly.
    const int kSize = 32;  // the manifest's pixels per em
    std::vector<uint8_t> file = ReadHostFileBytes(std::string(AQUASIM_SOURCE_DIR) + "/repo/fonts/alegreyar.png");
    ASSERT_FALSE(file.empty());
    MemoryStream tableStream(file.data(), static_cast<uint32_t>(file.size()), false);
    UiFontTable table;
    ASSERT_TRUE(table.Read(tableStream));
    SharedRef stream(new MemoryStream(file.data(), static_cast<uint32_t>(file.size()), false));
    SharedRef image(DtImagedata::CreateFromStream(stream));
    ASSERT_TRUE(image.As<DtImagedata>());
    DtImagedata* atlas = image.As<DtImagedata>();
    ASSERT_TRUE(atlas->Read(stream));
    const uint32_t width = atlas->Width(), height = atlas->Height();
    // One byte per pixel and rows of exactly width bytes are what the indexing below relies on.
    const uint8_t* pixels = atlas->LevelData(0, 0);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(face, 0, kSize);
    for (uint32_t cp : {uint32_t('A'), uint32_t('g')}) {
        const UiFontGlyph* g = table.FindGlyph(cp);
        ASSERT_NE(g, nullptr);
        // Hinting would move the outline's edges and change the coverage being compared.
        ASSERT_EQ(FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // The pixel loop walks both images with the bitmap's size, so a mismatch has to stop the
        // test first.
        ASSERT_EQ(static_cast<int>(std::lround(g->width * kSize)), static_cast<int>(bitmap.width));
        ASSERT_EQ(static_cast<int>(std::lround(g->height * kSize)), static_cast<int>(bitmap.rows));
        EXPECT_FLOAT_EQ(g->bearing * kSize, static_cast<float>(face->glyph->bitmap_left));
        // Rounding matters: a fraction times the width may land just below the whole pixel, and
        // truncation would shift the box by one.
        const uint32_t x0 = static_cast<uint32_t>(std::lround(g->tex[0] * width));
        const uint32_t y0 = static_cast<uint32_t>(std::lround(g->tex[1] * height));
        double sum = 0, worst = 0;
        for (uint32_t y = 0; y < bitmap.rows; ++y)
            for (uint32_t x = 0; x < bitmap.width; ++x) {
                float drawn = FontMapping(pixels[(y0 + y) * width + x0 + x]);
                // FreeType's rows are pitch bytes apart, which may be more than the bitmap's
                // width.
                float reference = bitmap.buffer[y * bitmap.pitch + x] / 255.0f;
                double d = std::fabs(drawn - reference);
                sum += d;
                worst = std::max(worst, d);
            }
        double mean = sum / (bitmap.width * bitmap.rows);
        // One stored level is 1/119, about 0.0084, after the mapping, so the worst pixel may be
        // about two levels off, while the mean keeps small errors from spreading over the glyph.
        EXPECT_LT(mean, 0.01) << char(cp);
        EXPECT_LT(worst, 0.02) << char(cp);
    }
    // The face belongs to the library, so it goes first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
#else
#include <gtest/gtest.h>

// The same test name is kept, so this build reports a skip instead of lacking the test.
TEST(FontCoverage, AgMatchesFreeTypeAtTheAtlasSize) {
    GTEST_SKIP() << "built without FreeType (the Windows build has none), which draws the reference glyphs";
}
#endif
