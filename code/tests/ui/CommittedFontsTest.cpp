// The committed bitmap fonts: one-channel PNG images whose glyph tables load, sorted, with the
// code points the game and the engine draw.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/MemoryStream.h"
#include "core/SharedObj.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "ui/UiFontTable.h"
#include "../support/HostFileBytes.h"

// Each font's bytes go through two readers, the glyph table's and then the image's, so a file
// passes only when both accept it. An ASSERT ends the whole test at the first font that fails it,
// while an EXPECT lets the remaining checks and fonts run.
TEST(CommittedFonts, LoadAsGreyImagesWithSortedTables) {
    const struct {
        const char* path;
        std::vector<uint32_t> needed;
    } fonts[] = {
        {"repo/fonts/alegreyar.png",
         {'A', 'g', 0xE4, 0xFF, 0x2022, 0x2190, 0x2640, 0x2642, 0x2764, 0x2B05, 0xF001, 0xF081, 0xF082, 0xF083,
          0xF085, 0xF0B1, 0xF0B2, 0x2082, 0x20AC, 0x2212, 0xF00D, 0xF01E, 0xF043, 0xF04B, 0xF04C, 0xF04E, 0xF050,
          0xF060, 0xF0AD, 0xF0AE, 0xF0C9, 0xF0E2, 0xF0F5, 0xF129}},
        {"repo/fonts/dvmono.png", {'A', 'g', 0xE4, 0x2190, 0x2082, 0x20AC, 0x2212}},
        {"resources/fonts/micr.png", {'0', 'A', 'g', 0xFF}},
        {"resources/fonts/symbols.png", {0xF001, 0xF081, 0xF082, 0xF083, 0xF085, 0xF0B1, 0xF0B2}},
    };
    for (const auto& font : fonts) {
        std::vector<uint8_t> file = ReadHostFileBytes(std::string(AQUASIM_SOURCE_DIR) + "/" + font.path);
        ASSERT_FALSE(file.empty()) << font.path;
        MemoryStream tableStream(file.data(), static_cast<uint32_t>(file.size()), false);
        UiFontTable table;
        ASSERT_TRUE(table.Read(tableStream)) << font.path;
        EXPECT_EQ(table.Header().version, 2) << font.path;
        EXPECT_GT(table.GetAscent(), 0.5f);
        EXPECT_LT(table.GetDescent(), 0.0f);
        // The descent is negative, so subtracting it adds the depth below the baseline: ascent 0.9
        // and descent -0.25 need a line height above 1.14.
        EXPECT_GT(table.GetLineHeight(), table.GetAscent() - table.GetDescent() - 0.01f);
        const std::vector<UiFontGlyph>& glyphs = table.Glyphs();
        // The strict comparison rejects duplicates as well as disorder. An empty table would pass
        // here, and the needed list below catches it.
        for (size_t i = 1; i < glyphs.size(); ++i)
            EXPECT_LT(glyphs[i - 1].codePoint, glyphs[i].codePoint) << font.path;
        // The list is a minimum: further glyphs in the table are fine.
        for (uint32_t cp : font.needed)
            EXPECT_NE(table.FindGlyph(cp), nullptr) << font.path << " U+" << std::hex << cp;
        // Glyph boxes stay inside the texture.
        for (const UiFontGlyph& g : glyphs)
            for (float t : g.tex) {
                // A NaN coordinate fails these comparisons too.
                EXPECT_GE(t, 0.0f);
                EXPECT_LE(t, 1.0f);
            }

        // The image reader gets a stream of its own, because the table's reader has already moved
        // the first one.
        SharedRef stream(new MemoryStream(file.data(), static_cast<uint32_t>(file.size()), false));
        SharedRef image(DtImagedata::CreateFromStream(stream));
        ASSERT_TRUE(image.As<DtImagedata>()) << font.path;
        DtImagedata* data = image.As<DtImagedata>();
        ASSERT_TRUE(data->Read(stream)) << font.path;
        EXPECT_TRUE(data->IsLoaded());
        EXPECT_EQ(LayoutChannelCount(data->Layout()), 1u) << font.path;
    }
}
