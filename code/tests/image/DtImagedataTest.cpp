// Image container and native file: level tables, accessors, the ".yt" bytes, refused headers.
#include "image/DtImagedata.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// Holds a new image by a counted reference for the test's lifetime.
struct Held {
    SharedRef ref;
    explicit Held(DtImagedata* image) : ref(image) {}
    DtImagedata* operator->() const { return ref.As<DtImagedata>(); }
    // The bare pointer, for null checks and for helpers that take a DtImagedata*. The reference
    // stays with Held.
    DtImagedata* get() const { return ref.As<DtImagedata>(); }
};

std::vector<uint32_t> Table(const uint32_t* t, uint32_t n) { return std::vector<uint32_t>(t, t + n); }

// Writes the image into a growing stream and reads the result back from the start.
std::vector<uint8_t> WriteToBytes(DtImagedata* image) {
    GrowableMemoryStream* stream = new GrowableMemoryStream();
    // Held before Write is called, so the bare stream pointer stays valid for the calls after it.
    SharedRef hold(stream);
    image->Write(hold);
    // The position after writing is the file's length, so it must be taken before the Seek.
    uint32_t size = stream->Tell();
    std::vector<uint8_t> bytes(size);
    stream->Seek(0, kSeekStart);
    stream->Read(bytes.data(), 1, size, true);
    return bytes;
}

// Takes a non-const reference, so a temporary vector cannot be passed. The bytes stay in the
// caller's vector, which should outlive the stream.
SharedRef StreamOver(std::vector<uint8_t>& bytes) { return SharedRef(new MemoryStream(bytes.data(), (uint32_t)bytes.size(), false)); }

TEST(DtImagedata, NewObjectIsEmpty) {
    Held image(new DtImagedata());
    EXPECT_EQ(image->dimension, kDimension_None);
    EXPECT_EQ(image->Layout(), (uint32_t)kLayout_None);
    EXPECT_EQ(image->ComponentType(), (uint32_t)kType_None);
    EXPECT_EQ(image->gamma, 2.2f);
    EXPECT_EQ(image->State(), (uint32_t)kImageState_Empty);
    EXPECT_EQ(image->LevelCount(), 0u);
    // Without levels the accessors answer 0 or null, and the width is not raised to the minimum of
    // 1 that existing levels have.
    EXPECT_EQ(image->LevelWidth(0), 0u);
    EXPECT_EQ(image->LevelData(0, 0), nullptr);
    EXPECT_EQ(image->LargestDimension(), 0u);
    EXPECT_FALSE(image->IsLoaded());
    EXPECT_EQ(std::string(image->TypeName().Chars()), "DtImagedata");
    EXPECT_FALSE(image->Validate());
    EXPECT_FALSE(image->Read(SharedRef()));
}

TEST(DtImagedata, CreateTables) {
    // A zero side or an unknown dimension gives null. A format without a known size, at the end of
    // this test, gives an object that stays empty instead, so callers have two outcomes to check.
    EXPECT_EQ(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 0, 16, 1), nullptr);
    EXPECT_EQ(DtImagedata::Create(0x2000, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1), nullptr);

    Held rgba(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 3, 1, 5, 3, 1));
    // Sides halve, rounding down but not below 1: 5 x 3, 2 x 1, 1 x 1. At 4 bytes a pixel that is
    // 60, 8 and 4 bytes, 72 together.
    EXPECT_EQ(Table(rgba->levelSize, 3), (std::vector<uint32_t>{60, 8, 4}));
    EXPECT_EQ(Table(rgba->levelOffset, 3), (std::vector<uint32_t>{0, 60, 68}));
    EXPECT_EQ(Table(rgba->levelRowPitch, 3), (std::vector<uint32_t>{20, 8, 4}));
    // A plain 2-D image leaves its face sizes at 0; the cube and the volume below fill them in.
    EXPECT_EQ(Table(rgba->levelFaceSize, 3), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(rgba->data.Count(), 72u);
    EXPECT_EQ(rgba->gamma, 1.0f);
    EXPECT_EQ(rgba->State(), (uint32_t)kImageState_Data);
    EXPECT_EQ(rgba->LevelWidth(2), 1u);
    EXPECT_EQ(rgba->LevelHeight(2), 1u);
    EXPECT_TRUE(rgba->IsLoaded());
    for (uint32_t i = 0; i < 72; ++i)
        ASSERT_EQ(rgba->data[i], 0) << "storage is zero-filled";

    Held srgb(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 3, 1, 5, 3, 1));
    // Gamma follows the component type: 1.0 for the linear type above, 2.2 for the sRGB one.
    EXPECT_EQ(srgb->gamma, 2.2f);

    Held dxt(DtImagedata::Create(kDimension_2D, kLayout_RGB, kType_Dxt1, 3, 1, 10, 10, 1));
    // 10 x 10 pixels need 3 x 3 blocks of 8 bytes, or 72; 5 x 5 need 2 x 2 blocks, and 2 x 2 need
    // one.
    EXPECT_EQ(Table(dxt->levelSize, 3), (std::vector<uint32_t>{72, 32, 8}));
    // The pitch counts one row of pixels, a quarter of a row of blocks: 3 blocks x 8 / 4 = 6.
    EXPECT_EQ(Table(dxt->levelRowPitch, 3), (std::vector<uint32_t>{6, 4, 2}));

    Held cube(DtImagedata::Create(kDimension_Cube, kLayout_RGBA, kType_Unorm8, 2, 6, 4, 4, 1));
    EXPECT_EQ(Table(cube->levelFaceSize, 2), (std::vector<uint32_t>{64, 16}));
    EXPECT_EQ(Table(cube->levelSize, 2), (std::vector<uint32_t>{384, 96}));
    EXPECT_EQ(Table(cube->levelOffset, 2), (std::vector<uint32_t>{0, 384}));
    // Level 1 starts at 384 and its faces take 16 bytes, so face 5 lies at 384 + 5 x 16 = 464.
    // Face 6 is past the last and gives null.
    EXPECT_EQ(cube->LevelData(1, 5), cube->data.Data() + 464);
    EXPECT_EQ(cube->LevelData(1, 6), nullptr);

    Held volume(DtImagedata::Create(kDimension_3D, kLayout_RGBA, kType_Unorm8, 2, 1, 4, 4, 4));
    // The depth halves too: 4 slices of 64 bytes, then 2 slices of 16. The slices are addressed as
    // faces, so slice 3 of level 0 is at 3 x 64 = 192.
    EXPECT_EQ(Table(volume->levelSize, 2), (std::vector<uint32_t>{256, 32}));
    EXPECT_EQ(Table(volume->levelFaceSize, 2), (std::vector<uint32_t>{64, 16}));
    EXPECT_EQ(Table(volume->levelRowPitch, 2), (std::vector<uint32_t>{16, 8}));
    EXPECT_EQ(volume->LevelFaceCount(0), 4u);
    EXPECT_EQ(volume->LevelFaceCount(1), 2u);
    EXPECT_EQ(volume->LevelData(0, 3), volume->data.Data() + 192);
    EXPECT_EQ(volume->LargestDimension(), 4u);

    Held unknown(DtImagedata::Create(kDimension_2D, kLayout_P, 0x6011, 1, 1, 4, 4, 1));
    EXPECT_EQ(unknown->State(), (uint32_t)kImageState_Empty);
    EXPECT_FALSE(unknown->IsLoaded());
}

TEST(DtImagedata, SizesPastFourGigabytesAreRefused) {
    // 65536 x 65536 RGBA float is 64 GiB: the 32-bit products wrapped.
    Held big(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Float, 1, 1, 65536, 65536, 1));
    // An oversized request still gives an object, but one without levels or data. The size is 2 to
    // the 36th, whose low 32 bits are all 0, so a 32-bit product would look like an empty image.
    ASSERT_NE(big.get(), nullptr);
    EXPECT_EQ(big->levelCount, 0u);
    EXPECT_EQ(big->data.Count(), 0u);
    Held huge(DtImagedata::Create(kDimension_3D, kLayout_R, kType_Uint8, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(huge->levelCount, 0u);
    // The level tables have 16 entries, so 17 levels are refused. 16 are accepted although a 4 x 4
    // image is down to 1 x 1 at its third level.
    Held many(DtImagedata::Create(kDimension_2D, kLayout_R, kType_Uint8, 17, 1, 4, 4, 1));
    EXPECT_EQ(many->levelCount, 0u);
    Held sixteen(DtImagedata::Create(kDimension_2D, kLayout_R, kType_Uint8, 16, 1, 4, 4, 1));
    EXPECT_EQ(sixteen->levelCount, 16u);
}

TEST(DtImagedata, NativeFileBytes) {
    Held image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 3, 1, 5, 3, 1));
    for (uint32_t i = 0; i < 72; ++i)
        image->data[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> bytes = WriteToBytes(image.get());
    // 324 bytes of header and 72 of pixels. The header holds four tables from byte 48 on, a count
    // word and 16 entries apiece, so they start at 48, 116, 184 and 252, and the pixel byte count
    // follows at 320.
    ASSERT_EQ(bytes.size(), 396u);
    auto word = [&](size_t at) { uint32_t w; std::memcpy(&w, &bytes[at], 4); return w; };
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0xA6);
    EXPECT_EQ(bytes[2], 0x14);
    EXPECT_EQ(bytes[3], 0xD7);
    EXPECT_EQ(word(4), (uint32_t)kLayout_RGBA);
    EXPECT_EQ(word(28), 1u);
    EXPECT_EQ(word(32), 1u);
    EXPECT_EQ(word(36), 3u);
    EXPECT_EQ(word(40), 1u);
    float gamma;
    std::memcpy(&gamma, &bytes[44], 4);
    EXPECT_EQ(gamma, 1.0f);
    EXPECT_EQ(word(48), 16u);
    EXPECT_EQ(word(52), 60u);
    EXPECT_EQ(word(56), 8u);
    EXPECT_EQ(word(60), 4u);
    EXPECT_EQ(word(116), 16u);
    EXPECT_EQ(word(320), 72u);

    Held back(new DtImagedata());
    EXPECT_TRUE(back->Read(StreamOver(bytes)));
    EXPECT_EQ(back->State(), (uint32_t)kImageState_Data);
    EXPECT_EQ(back->width, 5u);
    EXPECT_EQ(back->levelCount, 3u);
    // Compares the full 16 entries, so the unused ones must survive the round trip as well.
    EXPECT_EQ(Table(back->levelOffset, 16), Table(image->levelOffset, 16));
    EXPECT_EQ(Table(back->levelRowPitch, 16), Table(image->levelRowPitch, 16));
    EXPECT_EQ(std::memcmp(back->data.Data(), image->data.Data(), 72), 0);
    EXPECT_TRUE(back->IsLoaded());

    Held cleared(new DtImagedata());
    std::vector<uint8_t> empty = WriteToBytes(cleared.get());
    // An image without pixels writes the header alone, still with its four full tables.
    ASSERT_EQ(empty.size(), 324u);
    std::memcpy(&gamma, &empty[44], 4);
    EXPECT_EQ(gamma, 2.2f);
    uint32_t w;
    std::memcpy(&w, &empty[8], 4);
    EXPECT_EQ(w, (uint32_t)kType_None);
    std::memcpy(&w, &empty[28], 4);
    EXPECT_EQ(w, 1u);
}

TEST(DtImagedata, LevelTableCounts) {
    // A table counted 20 keeps 16 entries and skips 16 bytes; one counted 3 fills three.
    std::vector<uint32_t> words = {20};
    for (uint32_t i = 0; i < 20; ++i)
        words.push_back(100 + i);
    // The second table follows directly, so it reads correctly only if the 4 surplus words of the
    // first, 116 to 119, were skipped.
    words.push_back(3);
    words.insert(words.end(), {7, 8, 9});
    words.push_back(0xABCDEF);
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    MemoryStream stream(bytes.data(), (uint32_t)bytes.size(), false);
    uint32_t table[16] = {};
    EXPECT_TRUE(DtImagedata::ReadLevelTable(stream, table));
    EXPECT_EQ(table[15], 115u);
    uint32_t second[16] = {};
    EXPECT_TRUE(DtImagedata::ReadLevelTable(stream, second));
    // The fourth entry keeps its 0, since a table counted 3 leaves the rest as it was.
    EXPECT_EQ(Table(second, 4), (std::vector<uint32_t>{7, 8, 9, 0}));
    uint32_t next = 0;
    stream.Read(&next, 4, 1, true);
    // This marker word comes next only if both reads stopped exactly at the end of their tables.
    EXPECT_EQ(next, 0xABCDEFu);
}

TEST(DtImagedata, ReadDataOnlyAfterHeader) {
    Held image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 2, 2, 1));
    std::vector<uint8_t> bytes = WriteToBytes(image.get());
    Held fresh(new DtImagedata());
    MemoryStream stream(bytes.data(), (uint32_t)bytes.size(), false);
    // Refused before the header, and without moving the stream, as ReadHeader then succeeds on it.
    EXPECT_FALSE(fresh->ReadData(stream));
    EXPECT_TRUE(fresh->ReadHeader(stream));
    // Layers can be selected between the header and the data. The native image takes -1, -1 and
    // refuses layer 0, and once the data is read the same call fails.
    EXPECT_TRUE(fresh->SelectLayers(-1, -1));
    EXPECT_FALSE(fresh->SelectLayers(0, -1));
    EXPECT_TRUE(fresh->ReadData(stream));
    EXPECT_FALSE(fresh->SelectLayers(-1, -1));
}

TEST(DtImagedata, RefusedNativeHeaders) {
    Held image(DtImagedata::Create(kDimension_2D, kLayout_RGBA, kType_Unorm8, 2, 1, 4, 4, 1));
    const std::vector<uint8_t> good = WriteToBytes(image.get());
    // A case overwrites one word of a good file, or two when at2 is not 0.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        size_t at2 = 0;
        uint32_t value2 = 0;
    };
    // The good file has 80 bytes of pixels: 64 with a pitch of 16, then 16. So a pitch of 64 over
    // 4 rows needs 256, a width of 5 needs 20 bytes a row, and a second face of 64 ends at 128.
    // The offset 0xFFFFFFF0 plus 16 wraps to 0 in 32 bits, so the bounds check must not add that
    // way.
    const Case cases[] = {
        {"magic of another version", 0, 0xD714A602u},
        {"17 levels", 36, 17},
        {"no faces", 40, 0},
        {"level 1 offset past the bytes", 120 + 4, 1000},
        {"row pitch below a row", 188, 8},
        {"rows past the bytes", 188, 64},
        {"N larger than the stream", 320, 1u << 30},
        {"width past the pitch", 16, 5},
        {"level 1 before level 0", 120 + 4, 0xFFFFFFF0u},
        {"a second face past the bytes", 40, 2, 256 + 4, 64},
        {"a million faces sharing one face's bytes", 40, 1u << 20},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so the changes do not add up.
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[c.at], &c.value, 4);
        if (c.at2)
            std::memcpy(&bytes[c.at2], &c.value2, 4);
        Held back(new DtImagedata());
        EXPECT_FALSE(back->Read(StreamOver(bytes))) << c.name;
        EXPECT_EQ(back->State(), (uint32_t)kImageState_Empty) << c.name;
        EXPECT_EQ(back->data.Count(), 0u) << c.name;
    }
    // A truncated file: the header reads, the pixel block is refused.
    std::vector<uint8_t> cut(good.begin(), good.end() - 10);
    Held back(new DtImagedata());
    EXPECT_FALSE(back->Read(StreamOver(cut)));
    EXPECT_EQ(back->data.Count(), 0u);
}

}  // namespace

#include <fstream>
#include <iterator>

namespace {

// The fuzz seeds are valid native files of several kinds.
TEST(DtImagedata, SeedFilesRead) {
    const char* names[] = {"rgba8_5x3_3levels.yt", "dxt1_8x8.yt", "cube_rgba8_2x2.yt", "bgr_packed565_4x2.yt",
                           "la_half_2x2_2levels.yt", "volume_r8_2x2x2.yt"};
    for (const char* name : names) {
        std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/ImageNative/" + name,
                           std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << name;
        Held image(new DtImagedata());
        EXPECT_TRUE(image->Read(StreamOver(bytes))) << name;
        EXPECT_TRUE(image->IsLoaded()) << name;
        // Equality with the input means that reading keeps every header word that writing puts
        // back.
        EXPECT_EQ(WriteToBytes(image.get()), bytes) << name << ": written back byte for byte";
        EXPECT_TRUE(image->Convert(kLayout_RGBA, kType_Dxt5)) << name;
    }
}

}  // namespace
