// GenerateMipmaps: level counts and limits, refused images, faces, modes outside 1 to 4, layouts
// without pipelines, the sRGB alpha rows, the mended faults, and the image cache's road to a file.
#include "image/MipmapGenerator.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "core/MemoryStream.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "image/MipRows.h"
#include "image/SrgbTransfer.h"

namespace {

// Keeps a created image in a SharedRef for the length of a test and casts it back on access, so
// test bodies use it like a pointer.
struct Held {
    SharedRef ref;
    explicit Held(DtImagedata* image) : ref(image) {}
    DtImagedata* operator->() const { return ref.As<DtImagedata>(); }
    DtImagedata& operator*() const { return *ref.As<DtImagedata>(); }
};

// Depth is fixed at 1, so the volume image further down is created directly.
Held Image2D(uint32_t layout, uint32_t type, uint32_t w, uint32_t h, uint32_t levels = 1, uint32_t faces = 1,
             uint32_t dimension = kDimension_2D) {
    return Held(DtImagedata::Create(dimension, layout, type, levels, faces, w, h, 1));
}

// Copies the pixel bytes of the whole image, levels and faces alike, so the snapshot stays valid
// while the image is regenerated.
std::vector<uint8_t> Bytes(const DtImagedata& image) {
    return std::vector<uint8_t>(image.data.Data(), image.data.Data() + image.data.Count());
}

// The column step is four bytes, so this fits one-channel float images. Rows are found through the
// level's own pitch, and memcpy avoids an alignment demand on the byte buffer.
float FloatAt(DtImagedata& image, uint32_t level, uint32_t face, uint32_t x, uint32_t y) {
    float v;
    std::memcpy(&v, image.LevelData(level, face) + y * image.LevelRowPitch(level) + 4 * x, 4);
    return v;
}

// Writes to level 0, the source from which the chain is computed.
void SetFloat(DtImagedata& image, uint32_t face, uint32_t x, uint32_t y, float v) {
    std::memcpy(image.LevelData(0, face) + y * image.LevelRowPitch(0) + 4 * x, &v, 4);
}

bool AllBytes(const uint8_t* p, size_t n, uint8_t b) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != b)
            return false;
    return true;
}

// A fixed seed makes the bytes repeat from run to run, and levels that already exist are filled as
// well as level 0.
void FillRandom(DtImagedata& image, uint32_t seed) {
    std::mt19937 random(seed);
    for (uint8_t& b : image.data)
        b = (uint8_t)random();
}

TEST(MipmapGenerator, FloorLog2) {
    // Zero has no logarithm and is defined as 0 here. 1023 and 1024 check that the result is
    // rounded down.
    const uint32_t cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1023, 9}, {1024, 10}, {65535, 15}, {65536, 16},
                                 {0xFFFFFFFFu, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(FloorLog2(c[0]), c[1]) << c[0];
}

TEST(MipmapGenerator, LevelCountsAndLimits) {
    struct Case {
        const char* name;
        uint32_t dimension, w, h, maxLevels, levels;
    };
    // A full chain has FloorLog2 of the larger side plus one level: 256 x 64 gives 8 + 1 = 9. A
    // limit of 0 means no limit, and one beyond the full chain changes nothing. One-dimensional
    // images count by width alone, so 12 x 300 gives 3 + 1 = 4. A width of 65536 would give 17 and
    // is held at 16.
    const Case cases[] = {
        {"1 x 1", kDimension_2D, 1, 1, 0, 1},        {"256 x 64", kDimension_2D, 256, 64, 0, 9},
        {"256 x 64 max 3", kDimension_2D, 256, 64, 3, 3}, {"256 x 64 max 20", kDimension_2D, 256, 64, 20, 9},
        {"1 x 8", kDimension_2D, 1, 8, 0, 4},        {"1-D 12 x 300", kDimension_1D, 12, 300, 0, 4},
        {"65536 x 1", kDimension_2D, 65536, 1, 0, 16}, {"1-D 70000", kDimension_1D, 70000, 1, 0, 16},
    };
    for (const Case& c : cases) {
        Held image = Image2D(kLayout_L, kType_Unorm8, c.w, c.h, 1, 1, c.dimension);
        const uint32_t level0 = image->data.Count();
        image->GenerateMipmaps(1, c.maxLevels);
        ASSERT_EQ(image->LevelCount(), c.levels) << c.name;
        for (uint32_t i = 0; i < c.levels; ++i) {
            // Sizes halve rounding down and stop at 1, so the shorter side stays at 1 while the
            // longer one goes on shrinking.
            EXPECT_EQ(image->LevelWidth(i), std::max(1u, c.w >> i)) << c.name << " level " << i;
            EXPECT_EQ(image->LevelHeight(i), std::max(1u, c.h >> i)) << c.name << " level " << i;
        }
        // The last level must end exactly where the data ends, so no spare bytes are left behind
        // it.
        EXPECT_EQ(image->data.Count(), image->levelOffset[c.levels - 1] + image->levelSize[c.levels - 1]) << c.name;
        if (c.levels == 1) {
            EXPECT_EQ(image->data.Count(), level0) << c.name;
        }
    }
    // 256 x 64: widths 256 .. 1 and heights 64 .. 1, 1, 1.
    Held image = Image2D(kLayout_RGBA, kType_Unorm8, 256, 64);
    image->GenerateMipmaps(4, 0);
    // The height reaches 1 at level 6, while the width needs two more levels.
    const uint32_t heights[9] = {64, 32, 16, 8, 4, 2, 1, 1, 1};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(image->LevelWidth(i), 256u >> i);
        EXPECT_EQ(image->LevelHeight(i), heights[i]);
    }
}

TEST(MipmapGenerator, MaxLevelsOneDropsLevels) {
    Held image = Image2D(kLayout_RGB, kType_Unorm8, 16, 16, 5);
    FillRandom(*image, 1);
    const std::vector<uint8_t> level0(image->data.Data(), image->data.Data() + image->levelSize[0]);
    // The image starts with five levels; a limit of one removes the other four and leaves the
    // bytes of level 0 as they were.
    image->GenerateMipmaps(1, 1);
    EXPECT_EQ(image->LevelCount(), 1u);
    EXPECT_EQ(Bytes(*image), level0);
}

TEST(MipmapGenerator, RefusedImagesStayUnchanged) {
    Held dxt = Image2D(kLayout_RGB, kType_Dxt1, 16, 16);
    Held cube3 = Held(DtImagedata::Create(kDimension_3D, kLayout_L, kType_Unorm8, 1, 1, 8, 8, 8));
    // A block-compressed image and a volume are both turned down, and the refusal must come before
    // the level count, the tables or the data are touched.
    for (const Held* h : {&dxt, &cube3}) {
        DtImagedata& image = **h;
        FillRandom(image, 2);
        const std::vector<uint8_t> before = Bytes(image);
        // The tables are compared over their full length, so entries past the one level in use
        // must also stay unchanged.
        uint32_t tables[4][kImageMaxLevels];
        std::memcpy(tables[0], image.levelSize, sizeof tables[0]);
        std::memcpy(tables[1], image.levelOffset, sizeof tables[0]);
        image.GenerateMipmaps(4, 0);
        EXPECT_EQ(image.LevelCount(), 1u);
        EXPECT_EQ(Bytes(image), before);
        EXPECT_EQ(0, std::memcmp(tables[0], image.levelSize, sizeof tables[0]));
        EXPECT_EQ(0, std::memcmp(tables[1], image.levelOffset, sizeof tables[0]));
    }
}

TEST(MipmapGenerator, AddedBytesStay0xFFWithoutAPipeline) {
    // Mode 0: three levels, levels 1 and 2 all 0xFF.
    Held image = Image2D(kLayout_RGBA, kType_Unorm8, 4, 4);
    image->GenerateMipmaps(0, 0);
    ASSERT_EQ(image->LevelCount(), 3u);
    // Levels 1 and 2 lie one behind the other, so a single run over both sizes covers them.
    EXPECT_TRUE(AllBytes(image->LevelData(1, 0), image->levelSize[1] + image->levelSize[2], 0xFF));
    // A stencil layout gets its levels and keeps them 0xFF.
    Held stencil = Image2D(kLayout_Stencil, kType_Uint8, 8, 4);
    stencil->GenerateMipmaps(1, 0);
    ASSERT_EQ(stencil->LevelCount(), 4u);
    // Skips level 0, whose bytes the test does not set, and checks everything behind it.
    EXPECT_TRUE(AllBytes(stencil->LevelData(1, 0), stencil->data.Count() - stencil->levelSize[0], 0xFF));
    // An image without pixel bytes gets its chain from a level 0 of 0xFF bytes.
    DtImagedata empty;
    // Built by hand without Create, so there are no levels or pixel bytes, just the fields that
    // describe the image.
    empty.dimension = kDimension_2D;
    empty.layout = kLayout_L;
    empty.componentType = kType_Unorm8;
    empty.width = 4;
    empty.height = 2;
    empty.faceCount = 1;
    empty.GenerateMipmaps(3, 0);
    ASSERT_EQ(empty.LevelCount(), 3u);
    // Level 0 is checked too. The maximum of 0xFF bytes is again 0xFF, so the result is the same
    // although mode 3 does filter.
    EXPECT_TRUE(AllBytes(empty.data.Data(), empty.data.Count(), 0xFF));
}

TEST(MipmapGenerator, SmallFloatChains) {
    // 1 x 8, one channel, mode 1: each pixel the mean of two vertical neighbours.
    Held column = Image2D(kLayout_R, kType_Float, 1, 8);
    // Squares make neighbouring means differ: level 1 holds 0.5, 6.5, 20.5 and 42.5, so a wrong
    // pair of rows cannot pass.
    for (uint32_t y = 0; y < 8; ++y)
        SetFloat(*column, 0, 0, y, (float)(y * y));
    column->GenerateMipmaps(1, 0);
    ASSERT_EQ(column->LevelCount(), 4u);
    for (uint32_t level = 1; level < 4; ++level)
        for (uint32_t y = 0; y < column->LevelHeight(level); ++y) {
            const float a = FloatAt(*column, level - 1, 0, 0, 2 * y), b = FloatAt(*column, level - 1, 0, 0, 2 * y + 1);
            // With width 1 both horizontal taps read the same pixel, hence a and b appear twice.
            // The grouping follows the filter's two passes because the comparison is exact.
            EXPECT_EQ(FloatAt(*column, level, 0, 0, y), 0.5f * (0.5f * a + 0.5f * a) + 0.5f * (0.5f * b + 0.5f * b));
        }
    // 2 x 2: mean, minimum and maximum.
    const float block[4] = {3, -1, 8, 2};
    // Indexed by mode, so entry 0 is a filler. The mean is (3 - 1 + 8 + 2) / 4 = 3.
    const float expected[4] = {0, 3.0f, -1.0f, 8.0f};
    for (int mode = 1; mode <= 3; ++mode) {
        Held image = Image2D(kLayout_L, kType_Float, 2, 2);
        for (uint32_t i = 0; i < 4; ++i)
            SetFloat(*image, 0, i % 2, i / 2, block[i]);
        image->GenerateMipmaps(mode, 0);
        EXPECT_EQ(FloatAt(*image, 1, 0, 0, 0), expected[mode]) << "mode " << mode;
    }
}

TEST(MipmapGenerator, CubeFacesEachFromTheirOwnLevelZero) {
    Held cube = Image2D(kLayout_L, kType_Float, 4, 4, 1, 6, kDimension_Cube);
    // Faces are 100 apart and pixels 0 to 15 within a face, so a value taken from another face is
    // off by at least 85.
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t i = 0; i < 16; ++i)
            SetFloat(*cube, face, i % 4, i / 4, (float)(face * 100 + i));
    cube->GenerateMipmaps(2, 0);
    ASSERT_EQ(cube->LevelCount(), 3u);
    ASSERT_EQ(cube->FaceCount(), 6u);
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(FloatAt(*cube, 1, face, 0, 0), (float)(face * 100)) << face;
        // Mode 2 takes the minimum. Pixel (1, 1) of level 1 covers values 10, 11, 14 and 15 of its
        // face, so 10 is left.
        EXPECT_EQ(FloatAt(*cube, 1, face, 1, 1), (float)(face * 100 + 10)) << face;
        EXPECT_EQ(FloatAt(*cube, 2, face, 0, 0), (float)(face * 100)) << face;
    }
}

TEST(MipmapGenerator, SrgbAlphaStaysLinear) {
    // A: plain unsigned-normalised bytes. 0 and 255 average to 128 linearly (188 through sRGB).
    Held alpha = Image2D(kLayout_A, kType_Unorm8Srgb, 2, 1);
    alpha->LevelData(0, 0)[0] = 0;
    alpha->LevelData(0, 0)[1] = 255;
    alpha->GenerateMipmaps(1, 0);
    // The mean is 127.5, and rounding takes it up to 128.
    EXPECT_EQ(alpha->LevelData(1, 0)[0], 128);
    // LA: luminance in linear light, alpha as stored.
    Held la = Image2D(kLayout_LA, kType_Unorm8Srgb, 2, 1);
    const uint8_t pixels[4] = {0, 0, 255, 255};
    std::memcpy(la->LevelData(0, 0), pixels, 4);
    la->GenerateMipmaps(1, 0);
    // The inner sum is one row's mean and the factor 2 adds the equal second row, which gives 0.5
    // in linear light.
    const float mid = 0.5f * (0.5f * 0.0f + 0.5f * SrgbToLinear(1.0f)) * 2.0f;  // both rows the same
    uint8_t expectedL;
    // The expected byte comes from the row writer itself, so the test follows its rounding rather
    // than a constant of its own.
    WriteMipRowsUnorm8Srgbx1(&expectedL, &mid, 1, 1, 1, 1);
    EXPECT_EQ(la->LevelData(1, 0)[0], expectedL);
    // Makes sure the expected luminance is well above 128; otherwise the check before it could not
    // tell linear light from plain averaging.
    EXPECT_GT(expectedL, 150);
    EXPECT_EQ(la->LevelData(1, 0)[1], 128);
}

TEST(MipmapGenerator, BgrFilteredInStoredOrder) {
    Held bgr = Image2D(kLayout_BGR, kType_Unorm8, 2, 2);
    Held rgb = Image2D(kLayout_RGB, kType_Unorm8, 2, 2);
    FillRandom(*bgr, 3);
    // Both images hold the same bytes under different channel orders. Equal chains show that
    // channels are filtered by position and not swapped.
    std::memcpy(rgb->data.Data(), bgr->data.Data(), bgr->data.Count());
    bgr->GenerateMipmaps(3, 0);
    rgb->GenerateMipmaps(3, 0);
    EXPECT_EQ(Bytes(*bgr), Bytes(*rgb));
}

TEST(MipmapGenerator, ModeFourDerivesFromTheSharpenedLevel) {
    // Level 2 comes from the float rows of the sharpened level 1, not from its stored bytes: the
    // chain of a copy whose level 0 is the stored level 1 ends elsewhere.
    Held image = Image2D(kLayout_L, kType_Unorm8, 16, 16);
    FillRandom(*image, 4);
    image->GenerateMipmaps(4, 0);
    Held restart = Image2D(kLayout_L, kType_Unorm8, 8, 8);
    // The 8 x 8 one-byte level is copied as one run of 64 bytes, so level 0 of the second image
    // equals the stored level 1.
    std::memcpy(restart->data.Data(), image->LevelData(1, 0), 64);
    restart->GenerateMipmaps(4, 0);
    // Level 2 is 4 x 4, hence 16 bytes. Equality would mean that the chain had gone through the
    // rounded bytes.
    EXPECT_NE(0, std::memcmp(restart->LevelData(1, 0), image->LevelData(2, 0), 16));
    // A second call recomputes every level from level 0.
    const std::vector<uint8_t> first = Bytes(*image);
    // Damages level 1 in between; a second call that used it as a source could not reproduce the
    // first result.
    std::memset(image->LevelData(1, 0), 0, 64);
    image->GenerateMipmaps(4, 0);
    EXPECT_EQ(Bytes(*image), first);
}

TEST(MipmapGenerator, OneDimensionalImageOfHeightZeroReadsItsRow) {
    // A 1-D image may store a height of 0; its one row is still read, not the zeroed buffer.
    Held image = Image2D(kLayout_R, kType_Float, 8, 1, 1, 1, kDimension_1D);
    // Set after creation, so the bytes of the one row exist and just the stored height is 0.
    image->height = 0;
    // Values start at 1, so the minimum checked below would turn to 0 if a cleared buffer were
    // used in place of the row.
    for (uint32_t x = 0; x < 8; ++x)
        SetFloat(*image, 0, x, 0, 1.0f + x);
    image->GenerateMipmaps(2, 0);
    ASSERT_EQ(image->LevelCount(), 4u);
    EXPECT_EQ(FloatAt(*image, 1, 0, 0, 0), 1.0f);
    EXPECT_EQ(FloatAt(*image, 3, 0, 0, 0), 1.0f);
    // The second call starts from level 0 again; the minima left in the levels by mode 2 do not
    // affect the maximum of 8.
    image->GenerateMipmaps(3, 0);
    EXPECT_EQ(FloatAt(*image, 3, 0, 0, 0), 8.0f);
}

// An allocator that fails at once. Its partner reports a test failure if called, so a failed
// allocation must not be followed by a release.
void* Refuse(size_t) { return nullptr; }
void NeverCalled(void*, size_t) { ADD_FAILURE() << "nothing to release"; }

TEST(MipmapGenerator, RefusedWorkingBufferLeavesTheImageUnchanged) {
    // Two levels, whereas the full chain of 32 x 16 has six, so a level count changed before the
    // allocation would show.
    Held image = Image2D(kLayout_RGBA, kType_Unorm8, 32, 16, 2);
    FillRandom(*image, 5);
    const std::vector<uint8_t> before = Bytes(*image);
    // Read through a pointer known to be there: the sanitizer's type check of a member access
    // leaves the compiler a path with no image, on which it sees the copies read outside one.
    const DtImagedata* made = image.operator->();
    ASSERT_NE(made, nullptr);
    // Serves as storage for the two level tables, taken before the call and compared after it.
    DtImagedata copy;
    std::memcpy(copy.levelSize, made->levelSize, sizeof copy.levelSize);
    std::memcpy(copy.levelOffset, made->levelOffset, sizeof copy.levelOffset);
    MipmapGenerator::Generate(*image, 4, 0, Refuse, NeverCalled);
    EXPECT_EQ(image->LevelCount(), 2u);
    EXPECT_EQ(image->FaceCount(), 1u);
    EXPECT_EQ(Bytes(*image), before);
    EXPECT_EQ(0, std::memcmp(copy.levelSize, image->levelSize, sizeof copy.levelSize));
    EXPECT_EQ(0, std::memcmp(copy.levelOffset, image->levelOffset, sizeof copy.levelOffset));
}

TEST(MipmapGenerator, ImageCacheRoad) {
    Held image = Image2D(kLayout_RGB, kType_Unorm8Srgb, 1024, 768);
    uint8_t* p = image->LevelData(0, 0);
    // The pointer runs on by three bytes per pixel without using the pitch, which relies on rows
    // of 3072 bytes following each other without gaps.
    for (uint32_t y = 0; y < 768; ++y)
        for (uint32_t x = 0; x < 1024; ++x, p += 3) {
            // The channels hold a fine pattern that repeats every 256, a slow ramp, and a
            // checkerboard of 64-pixel squares.
            p[0] = (uint8_t)(x ^ y);
            p[1] = (uint8_t)(x / 4);
            p[2] = (uint8_t)(((x / 64) + (y / 64)) % 2 ? 220 : 30);
        }
    image->GenerateMipmaps(4, 0);
    ASSERT_EQ(image->LevelCount(), 11u);
    // Removes the largest level while the shorter side is at least 512. From 1024 x 768 one step
    // gives 512 x 384, and 384 ends the loop.
    while (std::min(image->Width(), image->Height()) >= 512)
        image->DropLevels(1);
    EXPECT_EQ(image->Width(), 512u);
    EXPECT_EQ(image->Height(), 384u);
    ASSERT_EQ(image->LevelCount(), 10u);
    // Compression comes last because GenerateMipmaps leaves block-compressed images as they are.
    // The conversion has to carry the ten levels along.
    ASSERT_TRUE(image->Convert(kLayout_RGBA, kType_Dxt5Srgb));
    GrowableMemoryStream* stream = new GrowableMemoryStream();
    SharedRef hold(stream);
    image->Write(hold);
    // Writing leaves the position behind the data, so it must go back to the start before the same
    // stream is read.
    stream->Seek(0, kSeekStart);
    DtImagedata back;
    ASSERT_TRUE(back.Read(hold));
    EXPECT_EQ(back.Width(), 512u);
    EXPECT_EQ(back.Height(), 384u);
    EXPECT_EQ(back.Layout(), (uint32_t)kLayout_RGBA);
    EXPECT_EQ(back.ComponentType(), (uint32_t)kType_Dxt5Srgb);
    EXPECT_EQ(back.LevelCount(), 10u);
    // Equal offsets and equal bytes together show that the levels came back in the same places,
    // not merely with the same count.
    EXPECT_EQ(0, std::memcmp(back.levelOffset, image->levelOffset, sizeof back.levelOffset));
    EXPECT_EQ(Bytes(back), Bytes(*image));
}

}  // namespace
