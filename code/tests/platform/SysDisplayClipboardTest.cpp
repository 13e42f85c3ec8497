// Display modes, the full-screen request, and UTF-8 clipboard text as UTF-16 units (the clipboard
// records themselves: SysPlatformContractTest, on every backend).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/SysClipboard.h"
#include "platform/SysDisplay.h"

namespace {

TEST(SysDisplayTest, BitDepthsMapToPixelFormats) {
    struct Row { uint32_t bits; uint32_t layout, type; };
    // Depths 15, 16, 24, 30 and 32 share layout 0x5007 and differ by type, with 24 and 32 alike.
    // An unlisted nonzero depth such as 4 or 64 gives 0x5000 and 0x6000, while depth 0 gives zero
    // for both.
    const Row rows[] = {{8, 0x500E, 0x6004}, {15, 0x5007, 0x6024}, {16, 0x5007, 0x6026}, {24, 0x5007, 0x600D},
                        {32, 0x5007, 0x600D}, {30, 0x5007, 0x602C}, {4, 0x5000, 0x6000}, {1, 0x5000, 0x6000},
                        {64, 0x5000, 0x6000}, {0, 0, 0}};
    for (const Row& r : rows) {
        // Both start uninitialised, so the call has to write them for every depth, 0 included.
        GrPixelLayout layout;
        GrComponentType type;
        SysDisplayModeFormat(r.bits, &layout, &type);
        EXPECT_EQ(uint32_t(layout), r.layout) << r.bits << " bits";
        EXPECT_EQ(uint32_t(type), r.type) << r.bits << " bits";
    }
}

TEST(SysDisplayTest, TheFullscreenRequestTruncatesPlausibleRatesOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row { float refresh; uint32_t flags; int32_t rate, fixedOutput; };
    // The limit is tested before the fraction is dropped: 1000 is kept, but 1000.5 becomes 0
    // rather than 1000. NaN, the infinities and 3e9 have no int32_t value, and converting them
    // would be undefined, so they must be turned away before the cast. fixedOutput is the flags
    // shifted right by one: 6 gives 3, and 1 gives 0 because the lowest bit is left out.
    const Row rows[] = {{59.94f, 0, 59, 0}, {0.0f, 0, 0, 0}, {60.0f, 2, 60, 1}, {75.0f, 4, 75, 2}, {75.0f, 6, 75, 3},
                        {1000.0f, 1, 1000, 0}, {1000.5f, 0, 0, 0}, {0.5f, 0, 0, 0}, {-60.0f, 0, 0, 0},
                        {nan, 0, 0, 0}, {inf, 0, 0, 0}, {-inf, 0, 0, 0}, {3e9f, 0, 0, 0}};
    for (const Row& r : rows) {
        SysDisplayMode mode = {0, kLayout_RGB, kType_Unorm8Srgb, 800, 600, r.refresh, r.flags};
        SysFullscreenRequest request = SysFullscreenRequestFor(mode);
        EXPECT_EQ(request.width, 800u);
        EXPECT_EQ(request.height, 600u);
        EXPECT_EQ(request.refresh, r.rate) << r.refresh;
        EXPECT_EQ(request.fixedOutput, r.fixedOutput) << r.flags;
    }
}

TEST(SysDisplayTest, TheDisplaysModesAreListed) {
    Array<SysDisplayMode> modes;
    // The listing receives an array that already holds an entry.
    modes.Append(SysDisplayMode{});
    SysEnumDisplayModes(modes);
    ASSERT_GE(modes.Count(), 1u);
    for (uint32_t i = 0; i < modes.Count(); ++i) {  // the offscreen display reports little more
        EXPECT_EQ(modes[i].index, 0u);
        EXPECT_EQ(modes[i].flags, 0u);
    }
    EXPECT_TRUE(SysWindowClassName().IsEmpty()) << "the listing gives its registration back";
}

TEST(SysClipboardTextTest, Utf8BecomesWellFormedUtf16) {
    struct Row { const char* name; const char* text; std::vector<uint16_t> units; };
    // Each expected list ends with the terminating 0, which counts as a unit. Every byte of a
    // malformed sequence yields its own 0xFFFD, so the truncated E2 82 gives two. The surrogate
    // pair comes from U+1F41F: less 0x10000 it is 0xF41F, whose upper bits 0x3D give 0xD83D and
    // whose low ten bits 0x1F give 0xDC1F.
    const Row rows[] = {
        {"empty", "", {0}},
        {"ascii", "ab", {'a', 'b', 0}},
        {"two bytes", "\xC3\xA9", {0xE9, 0}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC, 0}},
        {"beyond the plane", "\xF0\x9F\x90\x9F", {0xD83D, 0xDC1F, 0}},
        {"lone continuation", "a\x80" "b", {'a', 0xFFFD, 'b', 0}},
        {"overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD, 0}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0}},
        {"truncated", "\xE2\x82", {0xFFFD, 0xFFFD, 0}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0}},
        {"invalid lead", "\xFF" "a", {0xFFFD, 'a', 0}},
    };
    for (const Row& r : rows) {
        Array<uint16_t> units;
        Utf8ToUtf16Units(reinterpret_cast<const uint8_t*>(r.text), uint32_t(std::strlen(r.text)), units);
        // Stops on a mismatch, because the loop below indexes r.units by the converted count.
        ASSERT_EQ(units.Count(), r.units.size()) << r.name;
        for (uint32_t i = 0; i < units.Count(); ++i)
            EXPECT_EQ(units[i], r.units[i]) << r.name << " unit " << i;
    }
    Array<uint16_t> units;
    const uint8_t withNul[] = {'a', 0, 'b'};
    Utf8ToUtf16Units(withNul, 3, units);
    EXPECT_EQ(units.Count(), 2u) << "the text ends at its NUL";
    // A long text goes into one block of its own size, not a chain of ever larger ones; bytes
    // after a NUL take no room.
    std::vector<uint8_t> text(5000, 'x');
    text[4000] = 0;
    // The array still holds two units from the call above; a count of 4001, 4000 letters and the
    // terminator, shows that they are replaced, not appended to.
    Utf8ToUtf16Units(text.data(), uint32_t(text.size()), units);
    EXPECT_EQ(units.Count(), 4001u);
    EXPECT_EQ(units.Capacity(), 4001u);
}

}  // namespace
