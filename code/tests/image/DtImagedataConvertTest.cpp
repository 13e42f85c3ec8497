// Image conversion, relabelling and the in-place transforms.
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "image/DtImagePsd.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "image/HalfFloat.h"

namespace {

// Checks changing the layout and component type of images in memory, relabelling their bytes, and
// dropping, mirroring, flipping and premultiplying in place. A test builds an image through
// Filled, Create, hand-set fields or a corpus file, runs an operation on it and compares bytes,
// level tables and state with numbers worked out by hand. Held keeps a counted reference, so the
// image lives to the end of its scope. Refusals matter as much as successes: several tests check
// that a refused call leaves the layout, type or data as it was.
struct Held {
    SharedRef ref;
    explicit Held(DtImagedata* image) : ref(image) {}
    DtImagedata* operator->() const { return ref.As<DtImagedata>(); }
};

// Copies the first n entries of a fixed level array into a vector, so that one EXPECT_EQ compares
// them together and prints both sides.
std::vector<uint32_t> Table(const uint32_t* t, uint32_t n) { return std::vector<uint32_t>(t, t + n); }

// Byte i holds 10 + i cut to 8 bits, so a wrong source position shows up as a wrong value. The
// ramp repeats after 256 bytes, which matters for the 340-byte chains.
Held Filled(uint32_t layout, uint32_t type, uint32_t levels, uint32_t w, uint32_t h) {
    Held image(DtImagedata::Create(kDimension_2D, layout, type, levels, 1, w, h, 1));
    for (uint32_t i = 0; i < image->data.Count(); ++i)
        image->data[i] = (uint8_t)(10 + i);
    return image;
}

// A 2-D RGB 10 x 4 image in the header state, its depth field as given.
Held HeaderOnlyRgb10x4(uint32_t depth) {
    Held header(new DtImagedata());
    header->dimension = kDimension_2D;
    header->layout = kLayout_RGB;
    header->componentType = kType_Unorm8;
    header->width = 10;
    header->height = 4;
    header->depth = depth;
    header->state = kImageState_Header;
    return header;
}

TEST(DtImagedataConvert, SamePairAndHeaderOnly) {
    // A new image already has the pair None and None, so this is a conversion to the same pair,
    // which succeeds even without pixels.
    Held empty(new DtImagedata());
    EXPECT_TRUE(empty->Convert(kLayout_None, kType_None));

    Held header = HeaderOnlyRgb10x4(0);
    ASSERT_TRUE(header->BuildLevelTables(1, 1));
    EXPECT_TRUE(header->Convert(kLayout_RGBA, kType_Unorm8));
    // The tables now describe RGBA: 10 pixels of 4 bytes make a row of 40, and 4 rows make 160.
    // The data stays at 0 bytes, as there are no pixels to convert.
    EXPECT_EQ(header->levelRowPitch[0], 40u);
    EXPECT_EQ(header->levelSize[0], 160u);
    EXPECT_EQ(header->faceCount, 1u);
    EXPECT_EQ(header->layout, (uint32_t)kLayout_RGBA);
    EXPECT_EQ(header->data.Count(), 0u);
    // Header-only conversions to or from a block type are refused.
    EXPECT_FALSE(header->Convert(kLayout_RGBA, kType_Dxt5));
    EXPECT_EQ(header->componentType, (uint32_t)kType_Unorm8);
}

TEST(DtImagedataConvert, WithPixels) {
    Held rgba = Filled(kLayout_RGBA, kType_Unorm8, 1, 4, 2);
    // Taken before Convert replaces the data. The swap image below is filled the same way, so this
    // copy serves as its reference too.
    std::vector<uint8_t> before(rgba->data.begin(), rgba->data.end());
    EXPECT_TRUE(rgba->Convert(kLayout_RGB, kType_Unorm8));
    // 8 pixels of 3 bytes make 24, and a row of 4 pixels takes 12. Dropping alpha moves pixel p
    // from byte 4p to byte 3p.
    ASSERT_EQ(rgba->data.Count(), 24u);
    EXPECT_EQ(rgba->levelRowPitch[0], 12u);
    for (uint32_t p = 0; p < 8; ++p)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(rgba->data[3 * p + c], before[4 * p + c]) << p;

    Held swap = Filled(kLayout_RGBA, kType_Unorm8, 1, 4, 2);
    EXPECT_TRUE(swap->Convert(kLayout_BGRA, kType_Unorm8));
    ASSERT_EQ(swap->data.Count(), 32u);
    for (uint32_t p = 0; p < 8; ++p) {
        // Red and blue change places while alpha stays at byte 3 of the pixel.
        EXPECT_EQ(swap->data[4 * p], before[4 * p + 2]);
        EXPECT_EQ(swap->data[4 * p + 2], before[4 * p]);
        EXPECT_EQ(swap->data[4 * p + 3], before[4 * p + 3]);
    }

    Held lum = Filled(kLayout_RGB, kType_Unorm8, 1, 2, 1);
    EXPECT_TRUE(lum->Convert(kLayout_L, kType_Unorm8));
    // L takes the red channel and not a weighted mean: the pixels are 10, 11, 12 and 13, 14, 15,
    // and the results are 10 and 13.
    EXPECT_EQ(lum->data[0], 10);
    EXPECT_EQ(lum->data[1], 13);

    Held chain = Filled(kLayout_RGBA, kType_Unorm8, 4, 8, 8);
    EXPECT_EQ(chain->data.Count(), 340u);
    EXPECT_TRUE(chain->Convert(kLayout_RGBA, kType_Dxt5));
    // Dxt5 stores 16 bytes for a 4 x 4 block. The 8 x 8 level needs four blocks, and the 4 x 4, 2
    // x 2 and 1 x 1 levels need one block apiece, so 64 + 3 x 16 gives 112.
    EXPECT_EQ(Table(chain->levelSize, 4), (std::vector<uint32_t>{64, 16, 16, 16}));
    EXPECT_EQ(Table(chain->levelOffset, 4), (std::vector<uint32_t>{0, 64, 80, 96}));
    EXPECT_EQ(chain->data.Count(), 112u);

    Held grow = Filled(kLayout_RGBA, kType_Unorm8, 2, 2, 2);
    EXPECT_TRUE(grow->Convert(kLayout_RGBA, kType_Float));
    // The source has 16 + 4 = 20 one-byte components, and a float takes 4 bytes, hence 80.
    EXPECT_EQ(grow->data.Count(), 80u);
    float first;
    std::memcpy(&first, grow->data.Data(), 4);
    EXPECT_EQ(first, 10.0f / 255.0f);
    float level1;
    std::memcpy(&level1, grow->LevelData(1, 0), 4);
    // Level 1 began at source byte 16, which Filled set to 10 + 16 = 26. This shows that the
    // levels after the first are converted from their own bytes.
    EXPECT_EQ(level1, 26.0f / 255.0f);

    Held none = Filled(kLayout_RGBA, kType_Unorm8, 1, 2, 2);
    EXPECT_FALSE(none->Convert(kLayout_RGBA, kType_None));
    // A refused conversion must leave the image usable, so the type and the 16 bytes are checked.
    // The refusals below reuse the same image for that reason.
    EXPECT_EQ(none->componentType, (uint32_t)kType_Unorm8);
    EXPECT_EQ(none->data.Count(), 16u);
    for (uint32_t bad : {(uint32_t)kType_Bptc, (uint32_t)kType_SizedBlock1})
        EXPECT_FALSE(none->Convert(kLayout_RGBA, bad));
    // A block type does not take every layout: RGB goes into Dxt1 in MendedCases, while BGRA is
    // refused here.
    EXPECT_FALSE(none->Convert(kLayout_BGRA, kType_Dxt1));
    EXPECT_FALSE(none->Convert(kLayout_A, kType_Rgtc));
    EXPECT_FALSE(none->Convert(kLayout_P, kType_Uint8));
}

TEST(DtImagedataConvert, MendedCases) {
    // Packed 8888 under BGRA: floats come in field order, so red and blue are put back in place.
    Held packed(DtImagedata::Create(kDimension_2D, kLayout_BGRA, kType_Packed8888, 1, 1, 1, 1, 1));
    const uint8_t bgra[4] = {30, 20, 10, 40};  // blue, green, red, alpha
    std::memcpy(packed->data.Data(), bgra, 4);
    EXPECT_TRUE(packed->Convert(kLayout_RGBA, kType_Unorm8));
    // Red lay at byte 2 of the packed pixel and blue at byte 0. RGBA wants red first, so 10 comes
    // to byte 0 and 30 to byte 2.
    EXPECT_EQ(packed->data[0], 10);
    EXPECT_EQ(packed->data[2], 30);
    // 8888 under BGR: four floats for three channels (the working rows were sized by three).
    Held three(DtImagedata::Create(kDimension_2D, kLayout_BGR, kType_Packed8888, 1, 1, 3, 1, 1));
    for (uint32_t i = 0; i < 12; ++i)
        three->data[i] = (uint8_t)i;
    EXPECT_TRUE(three->Convert(kLayout_RGB, kType_Unorm8));
    // Three pixels of three bytes, the fourth field being dropped. Pixel 0 was 0, 1, 2 in blue,
    // green, red order and becomes 2, 1, 0. The red of pixel 1 lay at byte 4 + 2 = 6.
    EXPECT_EQ(three->data.Count(), 9u);
    EXPECT_EQ(three->data[0], 2);
    EXPECT_EQ(three->data[2], 0);
    EXPECT_EQ(three->data[3], 6);
    // Back to a packed target under BGR: the spare field is written as 1.
    EXPECT_TRUE(three->Convert(kLayout_BGR, kType_Packed8888));
    // Blue is first again, so the bytes 2, 1, 0 return to 0, 1, 2. The 1 in the spare field is
    // stored as 255.
    EXPECT_EQ(three->data[0], 0);
    EXPECT_EQ(three->data[2], 2);
    EXPECT_EQ(three->data[3], 255);
    // Widening: L into R, G and B, an added alpha 1.
    Held lum(DtImagedata::Create(kDimension_2D, kLayout_L, kType_Unorm8, 1, 1, 2, 1, 1));
    lum->data[0] = 50;
    lum->data[1] = 60;
    EXPECT_TRUE(lum->Convert(kLayout_RGBA, kType_Unorm8));
    const uint8_t want[8] = {50, 50, 50, 255, 60, 60, 60, 255};
    EXPECT_EQ(std::memcmp(lum->data.Data(), want, 8), 0);
    // Every face of a cube, and a two-level 2 x 2 chain into blocks (level 0 was overwritten).
    Held cube(DtImagedata::Create(kDimension_Cube, kLayout_RGBA, kType_Unorm8, 1, 6, 2, 2, 1));
    // A face is 2 x 2 pixels of 4 bytes, or 16 bytes, and gets its own value from 0 to 200, so a
    // face read from the wrong place is noticed.
    for (uint32_t f = 0; f < 6; ++f)
        std::memset(cube->LevelData(0, f), (int)(40 * f), 16);
    EXPECT_TRUE(cube->Convert(kLayout_RGBA, kType_Float));
    // As floats a face takes 4 pixels of 16 bytes, or 64 bytes.
    EXPECT_EQ(cube->data.Count(), 6u * 64u);
    for (uint32_t f = 0; f < 6; ++f) {
        float v;
        std::memcpy(&v, cube->LevelData(0, f), 4);
        EXPECT_EQ(v, (float)(40 * f) / 255.0f) << "face " << f;
    }
    Held small(DtImagedata::Create(kDimension_2D, kLayout_RGB, kType_Unorm8, 2, 1, 2, 2, 1));
    // Level 0 takes 12 bytes and level 1 takes 3. Both are smaller than a 4 x 4 block, yet in Dxt1
    // they need one whole 8-byte block apiece, which gives the 16 bytes below.
    ASSERT_EQ(small->data.Count(), 15u);
    for (uint32_t i = 0; i < 15; ++i)
        small->data[i] = 255;
    EXPECT_TRUE(small->Convert(kLayout_RGB, kType_Dxt1));
    EXPECT_EQ(small->data.Count(), 16u);
    // A Dxt1 block starts with its first end colour as a little-endian 5-6-5 word, and white is
    // 0xFFFF. The second block, at byte 8, belongs to level 1.
    EXPECT_EQ(small->data[0] | small->data[1] << 8, 0xFFFF);
    EXPECT_EQ(small->data[8] | small->data[9] << 8, 0xFFFF);
}

// Returns an empty vector when the file cannot be opened, so callers assert that it is not empty
// before they use it. Binary mode keeps the bytes from being translated.
std::vector<uint8_t> CorpusFile(const std::string& path) {
    std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/" + path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A conversion allocates by what the picture's own data holds: a 2-D image's depth field is no
// slice count, a side of 0 has no pixel, and a face past the bound is refused untouched.
TEST(DtImagedataConvert, SizedByThePictureItself) {
    // A native 2-D file of 2 x 2 pixels whose depth field says 32 M.
    std::vector<uint8_t> native = CorpusFile("ImageNative/native-image-2d-depth32M.yt");
    ASSERT_FALSE(native.empty());
    Held flat(new DtImagedata());
    ASSERT_TRUE(flat->Read(SharedRef(new MemoryStream(native.data(), (uint32_t)native.size(), false))));
    ASSERT_EQ(flat->dimension, (uint32_t)kDimension_2D);
    // Makes sure the seed really carries the huge depth; with a small one the size check below
    // would prove nothing.
    ASSERT_EQ(flat->depth, 32u << 20);
    EXPECT_TRUE(flat->Convert(kLayout_RGBA, kType_Unorm8));
    // 4 x 2 x 2 = 16 bytes, with the depth field left out of the product.
    EXPECT_EQ(flat->data.Count(), 4u * flat->width * flat->height);
    EXPECT_EQ(flat->LevelFaceCount(0), 1u);
    // Without pixels the depth field stays out of the size as well.
    Held header = HeaderOnlyRgb10x4(32u << 20);
    // Only the level count is set here, without BuildLevelTables, so the 160 checked below comes
    // from Convert itself.
    header->levelCount = 1;
    EXPECT_TRUE(header->Convert(kLayout_RGBA, kType_Unorm8));
    EXPECT_EQ(header->levelSize[0], 160u);
    // A 3-D image's depth is its slices.
    Held volume(DtImagedata::Create(kDimension_3D, kLayout_RGBA, kType_Unorm8, 1, 1, 2, 2, 3));
    EXPECT_TRUE(volume->Convert(kLayout_RGB, kType_Unorm8));
    // 2 x 2 x 3 = 12 pixels of 3 bytes. The three slices are also what LevelFaceCount reports for
    // this level.
    EXPECT_EQ(volume->data.Count(), 36u);
    EXPECT_EQ(volume->LevelFaceCount(0), 3u);

    // PSD documents of 64 M x 0 and 0 x 80 M pixels convert to nothing.
    for (const char* name : {"ImagePsd/psd-height0-width64M.psd", "ImagePsd/psd-width0-height80M.psd"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = CorpusFile(name);
        ASSERT_FALSE(bytes.empty());
        // One stream serves both calls, so ReadData goes on from where ReadHeader left it.
        SharedRef stream(new MemoryStream(bytes.data(), (uint32_t)bytes.size(), false));
        Held empty(new DtImagePsd());
        ASSERT_TRUE(empty->ReadHeader(*stream.As<Stream>()));
        ASSERT_TRUE(empty->ReadData(*stream.As<Stream>()));
        EXPECT_TRUE(empty->HasNoPixel());
        // The bound applies to the product of the sides, which is 0 here however long the other
        // side is.
        EXPECT_TRUE(empty->ConvertFits());
        EXPECT_TRUE(empty->Convert(kLayout_RGBA, kType_Unorm8));
        // The labels change even though there is nothing to convert, but an image without pixels
        // does not count as loaded afterwards.
        EXPECT_EQ(empty->layout, (uint32_t)kLayout_RGBA);
        EXPECT_EQ(empty->data.Count(), 0u);
        EXPECT_EQ(empty->levelSize[0], 0u);
        EXPECT_FALSE(empty->IsLoaded());
    }
    // A 1-D image of height 0 has all its pixels.
    Held line(DtImagedata::Create(kDimension_1D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 0, 0));
    // Height and depth have no say in a 1-D image, so 4 x 0 x 0 still means 4 pixels, and 12 bytes
    // as RGB.
    EXPECT_FALSE(line->HasNoPixel());
    EXPECT_TRUE(line->Convert(kLayout_RGB, kType_Unorm8));
    EXPECT_EQ(line->data.Count(), 12u);

    // A face one pixel past the bound is refused before anything is allocated or moved.
    Held large(new DtImagedata());
    // The fields are set by hand because Create would allocate the full picture. The 4 bytes of
    // data below are enough to see whether a refused Convert touched them.
    large->dimension = kDimension_2D;
    large->layout = kLayout_RGBA;
    large->componentType = kType_Unorm8;
    large->width = 4096;
    // The division gives the whole rows of 4096 pixels that fit the bound, so one row more must
    // exceed it.
    large->height = (uint32_t)(kImageConvertMaxPixels / 4096) + 1;
    large->levelCount = large->faceCount = 1;
    large->data.SetCount(4, false);
    large->state = kImageState_Data;
    EXPECT_FALSE(large->ConvertFits());
    EXPECT_FALSE(large->Convert(kLayout_RGB, kType_Unorm8));
    EXPECT_EQ(large->layout, (uint32_t)kLayout_RGBA);
    EXPECT_EQ(large->data.Count(), 4u);
    // With that row taken off the face fits again. Convert is not called now, since the data holds
    // just 4 bytes.
    large->height -= 1;
    EXPECT_TRUE(large->ConvertFits());
}

// Reinterpret changes the description over the same bytes, and the width follows the pixel size: a
// row of 3 RGBA pixels is 12 bytes, so it reads as 12 pixels of R, and back again as 3.
TEST(DtImagedataConvert, Reinterpret) {
    Held image = Filled(kLayout_RGBA, kType_Unorm8, 1, 3, 1);
    EXPECT_TRUE(image->Reinterpret(kLayout_R, kType_Unorm8));
    EXPECT_EQ(image->width, 12u);
    EXPECT_TRUE(image->Reinterpret(kLayout_RGBA, kType_Unorm8));
    EXPECT_EQ(image->width, 3u);
    EXPECT_FALSE(image->Reinterpret(kLayout_RGBA, kType_None));
    EXPECT_FALSE(image->Reinterpret(kLayout_P, 0x6011));
    Held chain = Filled(kLayout_RGBA, kType_Unorm8, 4, 8, 8);
    // An RG float pixel takes 8 bytes, but the 1 x 1 level of this chain holds 4, so the
    // relabelling does not fit. The refusal must leave the width at 8.
    EXPECT_FALSE(chain->Reinterpret(kLayout_RG, kType_Float));
    EXPECT_EQ(chain->width, 8u);
    Held dxt(DtImagedata::Create(kDimension_2D, kLayout_RGB, kType_Dxt1Srgb, 1, 1, 4, 4, 1));
    // Both types share one block layout, so the label can change. Going from blocks to plain
    // pixels is refused.
    EXPECT_TRUE(dxt->Reinterpret(kLayout_RGB, kType_Dxt1));
    EXPECT_EQ(dxt->componentType, (uint32_t)kType_Dxt1);
    EXPECT_FALSE(dxt->Reinterpret(kLayout_RGB, kType_Unorm8));
    Held srgb = Filled(kLayout_RGBA, kType_Unorm8Srgb, 1, 5, 1);
    EXPECT_TRUE(srgb->Reinterpret(kLayout_RGBA, kType_Unorm8));
    EXPECT_EQ(srgb->width, 5u);
}

TEST(DtImagedataTransforms, DropLevels) {
    Held image = Filled(kLayout_RGBA, kType_Unorm8, 4, 8, 8);
    EXPECT_EQ(Table(image->levelOffset, 4), (std::vector<uint32_t>{0, 256, 320, 336}));
    // Copied out first, because DropLevels moves level 1 to the front of the data. Level 1 takes
    // bytes 256 to 319.
    std::vector<uint8_t> level1(image->LevelData(1, 0), image->LevelData(1, 0) + 64);
    image->DropLevels(0);
    EXPECT_EQ(image->levelCount, 4u);
    image->DropLevels(1);
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(image->height, 4u);
    EXPECT_EQ(image->levelCount, 3u);
    EXPECT_EQ(Table(image->levelSize, 3), (std::vector<uint32_t>{64, 16, 4}));
    // The remaining offsets lose the 256 bytes of the dropped level: 256, 320 and 336 become 0, 64
    // and 80. The data shrinks to 64 + 16 + 4 = 84.
    EXPECT_EQ(Table(image->levelOffset, 3), (std::vector<uint32_t>{0, 64, 80}));
    EXPECT_EQ(Table(image->levelRowPitch, 3), (std::vector<uint32_t>{16, 8, 4}));
    EXPECT_EQ(image->data.Count(), 84u);
    EXPECT_EQ(std::memcmp(image->data.Data(), level1.data(), 64), 0);
    // Three levels are left, so dropping four clears the image: sizes, data and state go back to
    // empty, but the layout stays.
    image->DropLevels(4);
    EXPECT_EQ(image->width, 0u);
    EXPECT_EQ(image->levelCount, 0u);
    EXPECT_EQ(image->data.Count(), 0u);
    EXPECT_EQ(image->State(), (uint32_t)kImageState_Empty);
    EXPECT_EQ(image->layout, (uint32_t)kLayout_RGBA);

    Held line(DtImagedata::Create(kDimension_1D, kLayout_R, kType_Uint8, 5, 1, 16, 1, 1));
    line->DropLevels(2);
    EXPECT_EQ(line->width, 4u);
    EXPECT_EQ(line->height, 1u);
    // The height of 1 must stop at 1 and not be shifted to 0, for the 2-D image as for the 1-D
    // one.
    Held flat(DtImagedata::Create(kDimension_2D, kLayout_R, kType_Uint8, 5, 1, 16, 1, 1));
    flat->DropLevels(2);
    EXPECT_EQ(flat->height, 1u);
}

TEST(DtImagedataTransforms, MirrorAndFlip) {
    // These types give RGB pixels of 3, 6 and 12 bytes. The largest row is 60 bytes, so the values
    // written below do not repeat.
    for (uint32_t type : {(uint32_t)kType_Unorm8, (uint32_t)kType_Unorm16, (uint32_t)kType_Float}) {
        Held image(DtImagedata::Create(kDimension_2D, kLayout_RGB, type, 1, 1, 5, 1, 1));
        const uint32_t s = (uint32_t)PixelByteSize(kLayout_RGB, type);
        for (uint32_t i = 0; i < 5 * s; ++i)
            image->data[i] = (uint8_t)i;
        image->MirrorHorizontally();
        // Pixel p holds what pixel 4 - p held, with the bytes inside the pixel in their old order.
        // For 6-byte pixels, byte 0 becomes 4 x 6 = 24.
        for (uint32_t p = 0; p < 5; ++p)
            for (uint32_t b = 0; b < s; ++b)
                ASSERT_EQ(image->data[p * s + b], (4 - p) * s + b) << "type " << type;
    }
    Held doubles(DtImagedata::Create(kDimension_2D, kLayout_RGB, kType_Double, 1, 1, 2, 1, 1));
    // The other bytes are 0, so a mirror that moved the pixels would leave 0 here.
    doubles->data[0] = 1;
    doubles->MirrorHorizontally();
    EXPECT_EQ(doubles->data[0], 1) << "24-byte pixels stay";

    // Mirroring level 1 touches only its own rows; flips exchange rows within each level.
    Held chain(DtImagedata::Create(kDimension_2D, kLayout_R, kType_Uint8, 2, 1, 2, 3, 1));
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // level 0: rows 12 34 56; level 1: 7, then 8 spare
    // Copies the 7 bytes the image holds: 6 for level 0 and 1 for level 1.
    std::memcpy(chain->data.Data(), bytes, chain->data.Count());
    chain->MirrorHorizontally();
    const uint8_t mirrored[7] = {2, 1, 4, 3, 6, 5, 7};
    EXPECT_EQ(std::memcmp(chain->data.Data(), mirrored, 7), 0);
    // Works on the mirrored bytes: the rows 21 43 65 become 65 43 21, with the middle row of the
    // odd height staying in place.
    chain->FlipVertically();
    const uint8_t flipped[7] = {6, 5, 4, 3, 2, 1, 7};
    EXPECT_EQ(std::memcmp(chain->data.Data(), flipped, 7), 0);

    Held blocks(DtImagedata::Create(kDimension_2D, kLayout_RGB, kType_Dxt1, 1, 1, 8, 8, 1));
    // Block images are left alone by both calls, so the marked byte stays in the first block.
    blocks->data[0] = 9;
    blocks->MirrorHorizontally();
    blocks->FlipVertically();
    EXPECT_EQ(blocks->data[0], 9);
}

TEST(DtImagedataTransforms, PremultiplyAlpha) {
    struct Case {
        const char* name;
        uint32_t layout, type;
        std::vector<uint8_t> pixel, want;
    };
    // Unorm8 rounds to nearest: 200 x 100 / 255 = 78.4 gives 78, and 50 x 100 / 255 = 19.6 gives
    // 20. The sRGB case is multiplied in linear light: 200 decodes to about 0.578, times 128 / 255
    // is 0.290, which encodes to 147, where a plain product would give 100.
    const Case cases[] = {
        {"unorm8 200 by 100", kLayout_RGBA, kType_Unorm8, {200, 255, 0, 100}, {78, 100, 0, 100}},
        {"unorm8 255 by 128", kLayout_RGBA, kType_Unorm8, {255, 255, 255, 128}, {128, 128, 128, 128}},
        {"unorm8 alpha 255", kLayout_RGBA, kType_Unorm8, {17, 99, 200, 255}, {17, 99, 200, 255}},
        {"unorm8 alpha 0", kLayout_RGBA, kType_Unorm8, {17, 99, 200, 0}, {0, 0, 0, 0}},
        {"sRGB 200 by 128", kLayout_RGBA, kType_Unorm8Srgb, {200, 200, 200, 128}, {147, 147, 147, 128}},
        {"sRGB alpha 255", kLayout_RGBA, kType_Unorm8Srgb, {17, 99, 200, 255}, {17, 99, 200, 255}},
        {"snorm8 -100 by 127", kLayout_LA, kType_Snorm8, {(uint8_t)-100, 127}, {(uint8_t)-99, 127}},
        {"snorm8 100 by -127", kLayout_LA, kType_Snorm8, {100, (uint8_t)-127}, {(uint8_t)-99, (uint8_t)-127}},
        {"snorm8 -127 by 127", kLayout_LA, kType_Snorm8, {(uint8_t)-127, 127}, {(uint8_t)-126, 127}},
        {"BGRA keeps alpha", kLayout_BGRA, kType_Unorm8, {200, 100, 50, 100}, {78, 39, 20, 100}},
        {"A unchanged", kLayout_A, kType_Unorm8, {100}, {100}},
        {"RGB unchanged", kLayout_RGB, kType_Unorm8, {100, 100, 100}, {100, 100, 100}},
        {"Uint8 unchanged", kLayout_RGBA, kType_Uint8, {200, 200, 200, 100}, {200, 200, 200, 100}},
    };
    for (const Case& c : cases) {
        Held image(DtImagedata::Create(kDimension_2D, c.layout, c.type, 1, 1, 1, 1, 1));
        std::memcpy(image->data.Data(), c.pixel.data(), c.pixel.size());
        image->PremultiplyAlpha();
        // The image is a single pixel, so comparing the whole data also checks its byte count.
        EXPECT_EQ(std::vector<uint8_t>(image->data.begin(), image->data.end()), c.want) << c.name;
    }
    Held half(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Half, 1, 1, 1, 1, 1));
    const uint16_t pixel[4] = {FloatToHalf(0.5f), FloatToHalf(2.0f), FloatToHalf(-1.0f), FloatToHalf(0.5f)};
    std::memcpy(half->data.Data(), pixel, 8);
    half->PremultiplyAlpha();
    uint16_t out[4];
    std::memcpy(out, half->data.Data(), 8);
    // These values are exact in half precision, so equality is safe to ask for. The 2.0 and -1.0
    // inputs show that half colours are scaled without being clamped to 0 to 1.
    EXPECT_EQ(HalfToFloat(out[0]), 0.25f);
    EXPECT_EQ(HalfToFloat(out[1]), 1.0f);
    EXPECT_EQ(HalfToFloat(out[2]), -0.5f);
    EXPECT_EQ(HalfToFloat(out[3]), 0.5f);
}

}  // namespace
