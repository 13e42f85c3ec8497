// CEL reader: both header forms, palettes, byte-run rows, chunk ends and messages, on files built
// byte by byte.
#include "image/DtImageCel.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "../support/LogCapture.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// Appends the low n bytes of v, lowest byte first; n may be at most 8.
void Put(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back((uint8_t)(v >> (8 * i)));
}

// 256 colours of three bytes, all black but the first two: entry 0 is (first, 1, 2) and entry 1 is
// (10, 20, 30). The values stay below 64, so the same palette serves as 6-bit and as 8-bit data.
std::vector<uint8_t> Palette(uint8_t first) {
    std::vector<uint8_t> p(768, 0);
    p[0] = first;
    p[1] = 1;
    p[2] = 2;
    p[3] = 10;
    p[4] = 20;
    p[5] = 30;
    return p;
}

// Builds the single-picture form: a 32-byte header, the 768 palette bytes, then one index per
// pixel from byte 800 on. The number of indices is not matched to w x h, which allows files that
// end early.
std::vector<uint8_t> Single(uint16_t w, uint16_t h, const std::vector<uint8_t>& indices, bool animationMagicToo = false) {
    std::vector<uint8_t> b;
    Put(b, 0x9119, 2);
    Put(b, w, 2);
    Put(b, h, 2);
    Put(b, animationMagicToo ? 0xAF12 : 0, 2);
    Put(b, 0, 2);
    b.push_back(8);
    b.push_back(0);
    Put(b, 1, 4);  // image size smaller than w x h: not used
    b.resize(32, 0);
    std::vector<uint8_t> p = Palette(63);
    b.insert(b.end(), p.begin(), p.end());
    b.insert(b.end(), indices.begin(), indices.end());
    return b;
}

// One part of a frame. Animation() adds the size and the padding, so data holds the body alone.
struct Chunk {
    uint16_t type;
    std::vector<uint8_t> data;
};

// Builds the animation form: a 128-byte file header, a 16-byte frame header and the chunks one
// after another. A negative chunkCount stores the real number of chunks.
std::vector<uint8_t> Animation(uint16_t w, uint16_t h, const std::vector<Chunk>& chunks, uint16_t flags = 0,
                               int chunkCount = -1) {
    std::vector<uint8_t> b;
    Put(b, 0, 4);
    Put(b, 0xAF12, 2);
    Put(b, 1, 2);
    Put(b, w, 2);
    Put(b, h, 2);
    Put(b, 8, 2);
    Put(b, flags, 2);
    b.resize(80, 0);
    // The position of the first frame, stored at byte 80. It points right behind the 128-byte
    // header.
    Put(b, 128, 4);
    b.resize(128, 0);
    std::vector<uint8_t> frame;
    for (const Chunk& c : chunks) {
        std::vector<uint8_t> data = c.data;
        if (data.size() % 2)
            data.push_back(0);  // pad to an even end
        // A chunk's size includes its own 6 bytes of size and type: one index padded to two bytes
        // gives 8.
        Put(frame, 6 + data.size(), 4);
        Put(frame, c.type, 2);
        frame.insert(frame.end(), data.begin(), data.end());
    }
    Put(b, 16 + frame.size(), 4);
    Put(b, 0xF1FA, 2);
    Put(b, chunkCount < 0 ? chunks.size() : (size_t)chunkCount, 2);
    // Eight zero bytes complete the frame header to the 16 bytes counted in its size (4 + 2 + 2 +
    // 8).
    b.resize(b.size() + 8, 0);
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

// The body is 772 bytes: the packet count, two zero bytes for the packet's skip and colour count,
// and 768 colour bytes. A colour count of 0 stands for 256. The packets argument changes only the
// stored count, never the data.
Chunk PaletteChunk(uint16_t type, uint16_t packets = 1) {
    Chunk c{type, {}};
    Put(c.data, packets, 2);
    c.data.push_back(0);
    c.data.push_back(0);
    std::vector<uint8_t> p = Palette(63);
    c.data.insert(c.data.end(), p.begin(), p.end());
    return c;
}

struct Decoded {
    bool header = false, data = false;
    std::vector<uint8_t> pixels;
    std::vector<std::string> log;
};

// Runs the header pass and, if that succeeds, the data pass. Layout and type are checked for each
// accepted header, even when the data pass then fails, so every test using this function covers
// them.
Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    LogCapture capture;
    SharedRef ref(new DtImageCel());
    DtImageCel* image = ref.As<DtImageCel>();
    MemoryStream stream(const_cast<uint8_t*>(file.data()), (uint32_t)file.size(), false);
    d.header = image->ReadHeader(stream);
    if (d.header) {
        d.data = image->ReadData(stream);
        EXPECT_EQ(image->layout, (uint32_t)kLayout_RGB);
        EXPECT_EQ(image->componentType, (uint32_t)kType_Unorm8Srgb);
    }
    d.pixels.assign(image->data.begin(), image->data.end());
    d.log = capture.Lines();
    return d;
}

TEST(DtImageCel, SinglePicture) {
    Decoded d = Decode(Single(2, 1, {0, 1}, true));  // 0x9119 wins over 0xAF12 at offset 4
    ASSERT_TRUE(d.data);
    // Palette values of the single form are multiplied by 4: entry 0 turns from (63, 1, 2) into
    // (252, 4, 8).
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{252, 4, 8, 40, 80, 120}));
    Decoded shortFile = Decode(Single(3, 1, {1}));
    ASSERT_TRUE(shortFile.data);
    // The two pixels without an index are black rather than colour 0, which would read 252, 4, 8.
    EXPECT_EQ(shortFile.pixels, (std::vector<uint8_t>{40, 80, 120, 0, 0, 0, 0, 0, 0}));
}

TEST(DtImageCel, AnimationFrames) {
    // Uncompressed image, then a 6-bit palette after it: still applied, 63 -> 252.
    Decoded a = Decode(Animation(3, 1, {{16, {0, 1, 0}}, PaletteChunk(11)}));
    ASSERT_TRUE(a.data);
    EXPECT_EQ(a.pixels, (std::vector<uint8_t>{252, 4, 8, 40, 80, 120, 252, 4, 8}));
    // An 8-bit palette keeps its bytes; flags 3 pass.
    Decoded b = Decode(Animation(1, 1, {PaletteChunk(4), {16, {1}}}, 3));
    ASSERT_TRUE(b.data);
    EXPECT_EQ(b.pixels, (std::vector<uint8_t>{10, 20, 30}));
    // Byte-run rows: counter 0 completes after any packets; a run of 127 ends a row exactly.
    Decoded run = Decode(Animation(127, 1, {PaletteChunk(4), {15, {0, 127, 1}}}));
    ASSERT_TRUE(run.data);
    // Pixel 126 is the last of the row. 127 is also the longest run that a signed count byte can
    // express.
    EXPECT_EQ(run.pixels[3 * 126], 10);
    Decoded literal = Decode(Animation(3, 1, {PaletteChunk(4), {15, {2, 0xFE, 1, 0, 1, 1}}}));
    ASSERT_TRUE(literal.data);
    // 0xFE is -2 as a signed byte and copies the two indices 1 and 0; the packet 1, 1 then repeats
    // index 1 once. The palette of type 4 is not scaled, so 63 stays 63.
    EXPECT_EQ(literal.pixels, (std::vector<uint8_t>{10, 20, 30, 63, 1, 2, 10, 20, 30}));
}

// Each file is refused with exactly one message, whichever of the two passes finds the fault.
TEST(DtImageCel, Messages) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* line;
    };
    std::vector<uint8_t> oddEnd = Animation(1, 1, {PaletteChunk(4), {16, {1}}});
    // Make the image chunk's size odd (7): its end is an odd position.
    size_t at = 128 + 16 + 6 + 772;
    // The image chunk starts at 922, behind the file header, the frame header and the palette
    // chunk. Its size was 8, so storing 7 moves its end to 929.
    oddEnd[at] = 7;
    const Case cases[] = {
        {"neither magic", std::vector<uint8_t>(200, 0), "DtImageCel: This is not a valid CEL file."},
        {"flags 1", Animation(1, 1, {}, 1), "DtImageCel: This is not a valid CEL file."},
        {"two palette packets", Animation(1, 1, {PaletteChunk(4, 2), {16, {1}}}),
         "DtImageCel: Unsupported palette encoding."},
        {"counter 5 complete after 3 packets", Animation(3, 1, {PaletteChunk(4), {15, {5, 1, 0, 1, 0, 1, 0}}}),
         "DtImageCel: Error during decrompression."},
        {"run past the row", Animation(2, 1, {PaletteChunk(4), {15, {0, 3, 1}}}),
         "DtImageCel: Error during decrompression."},
        {"odd chunk end", oddEnd, "DtImageCel: Corrupt file."},
        {"zero chunks", Animation(1, 1, {}), "DtImageCel: No image data in first frame."},
        {"no palette", Animation(1, 1, {{16, {1}}}), "DtImageCel: First frame does not contain a palette."},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.file);
        EXPECT_FALSE(d.data) << c.name;
        ASSERT_EQ(d.log.size(), 1u) << c.name;
        EXPECT_EQ(d.log[0], c.line) << c.name;
    }
    // 3 x 65535 x 65535 bytes do not fit a 32-bit level.
    Decoded huge = Decode(Animation(65535, 65535, {}));
    // The product is 12884508675, about three times what 32 bits can hold, so the header pass
    // already refuses it.
    EXPECT_FALSE(huge.header);
    EXPECT_EQ(huge.log, (std::vector<std::string>{"DtImageCel: This is not a valid CEL file."}));
    // A tiny file cannot claim a level far beyond its bytes.
    Decoded big = Decode(Animation(20000, 20000, {PaletteChunk(4), {16, {1}}}));
    // 1.2 billion bytes do fit 32 bits, so the header passes and the data pass has to refuse,
    // leaving no pixels behind.
    EXPECT_TRUE(big.header);
    EXPECT_FALSE(big.data);
    EXPECT_TRUE(big.pixels.empty());
    // First-frame offset 0.
    std::vector<uint8_t> noFrame = Animation(1, 1, {});
    std::memset(&noFrame[80], 0, 4);
    EXPECT_EQ(Decode(noFrame).log, (std::vector<std::string>{"DtImageCel: This is not a valid CEL file."}));
    // A frame of another type succeeds without pixels.
    std::vector<uint8_t> other = Animation(1, 1, {});
    // Changes the low byte of the frame type, turning 0xF1FA into 0xF111.
    other[128 + 4] = 0x11;
    Decoded o = Decode(other);
    EXPECT_TRUE(o.data);
    EXPECT_TRUE(o.pixels.empty());
}

}  // namespace

#include <fstream>
#include <iterator>

namespace {

TEST(DtImageCel, SeedFilesDecode) {
    for (const char* name : {"single_4x2.cel", "anim_raw.cel", "anim_byterun.cel"}) {
        std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/ImageCel/" + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Catches a seed file that is missing or cannot be opened, since that reads as empty as
        // well.
        ASSERT_FALSE(bytes.empty()) << name;
        Decoded d = Decode(bytes);
        EXPECT_TRUE(d.data) << name;
        EXPECT_FALSE(d.pixels.empty()) << name;
    }
}

}  // namespace
