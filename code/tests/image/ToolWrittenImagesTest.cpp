// DDS, BMP and TGA files written at test time by two independent writers (ImageMagick 6 and
// Pillow), read back by our readers and compared pixel for pixel with the picture each writer got.
#ifndef _WIN32 // the writers are ImageMagick and Pillow, run through a POSIX shell
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "../support/LogCapture.h"
#include "core/MemoryStream.h"
#include "image/DtImageBmp.h"
#include "image/DtImageDds.h"
#include "image/DtImageTga.h"
#include "image/GrFormat.h"

namespace {

// A generated RGBA picture whose channels already hold only the values the written format can
// store (bits per channel, a small set of colours, grey), so that a faithful writer and reader
// give back exactly these bytes.
struct Picture {
    const char* name;
    uint32_t width, height;
    int bits[4];      // r, g, b, a: 8 keeps the value, fewer keep the top bits widened back
    int colours;      // 0: every pixel its own colour; otherwise this many from a fixed set
    bool grey, alpha;
};

// The top bits of v as the readers widen them: the nearest 8-bit value.
uint8_t Widen(uint32_t v, int bits) {
    if (bits >= 8)
        return (uint8_t)v;
    const uint32_t top = (1u << bits) - 1;
    return (uint8_t)(((v & 0xFF) >> (8 - bits)) * 255 * 2 / top + 1) / 2;
}

std::vector<uint8_t> Pixels(const Picture& p) {
    static const uint8_t kSet[16][3] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},    {0, 0, 255},
                                        {0, 255, 0},     {128, 64, 32},   {12, 200, 90},  {250, 130, 7},
                                        {40, 40, 160},   {99, 1, 254},    {180, 180, 20}, {3, 77, 33},
                                        {210, 100, 150}, {60, 220, 220},  {140, 10, 70},  {17, 34, 51}};
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t i = y * p.width + x;
            uint32_t c[4] = {x * 27 + y * 3, y * 61 + x * 5 + 9, (x * y * 13 + x * 7 + 200) & 0xFF, 255 - i * 5};
            if (p.colours) {
                // Scattered so that a mirrored or flipped read cannot match.
                const uint8_t* s = kSet[((i * 2654435761u) >> 24) % p.colours];
                c[0] = s[0];
                c[1] = s[1];
                c[2] = s[2];
            }
            if (p.grey)
                c[1] = c[2] = c[0] = (i * 5 + 3) & 0xFF;
            if (!p.alpha)
                c[3] = 255;
            for (int k = 0; k < 4; ++k)
                out.push_back(Widen(c[k] & 0xFF, p.bits[k]));
        }
    }
    return out;
}

enum Reader { kBmp, kTga, kDds };

enum CaseFlags {
    kOpaque = 0,
    kAlpha = 1,    // the alpha channel is stored and compared
    kFloor = 2,    // the writer narrows channels by v * (2^bits - 1) / 255 rounded down
    kFlipped = 4,  // the writer stores rows top first under a header naming the bottom-left origin
};
// ImageMagick 6 flips its bottom-left TGA files that way (Pillow reads them as flipped as we do),
// and its 16-bit TGA files do not even read back in ImageMagick itself, so they are not used.
// 32-bit BMP files without bit fields are read as opaque: their fourth byte is not alpha.

struct Case {
    const char* file;
    Reader reader;
    const char* picture;
    int flags;
    uint32_t bitsPerPixel;  // what the writer chose (BMP and TGA): proves the case is the one meant
};

const Picture kPictures[] = {
    {"colour", 9, 5, {8, 8, 8, 8}, 0, false, true},   {"opaque", 9, 5, {8, 8, 8, 8}, 0, false, false},
    {"two", 9, 5, {8, 8, 8, 8}, 2, false, false},     {"six", 9, 5, {8, 8, 8, 8}, 6, false, false},
    {"grey", 9, 5, {8, 8, 8, 8}, 0, true, false},     {"rgb555", 9, 5, {5, 5, 5, 8}, 0, false, false},
    {"rgb565", 9, 5, {5, 6, 5, 8}, 0, false, false},  {"argb4444", 9, 5, {4, 4, 4, 4}, 0, false, true},
    {"argb1555", 9, 5, {5, 5, 5, 1}, 0, false, true}, {"block", 16, 8, {8, 8, 8, 8}, 0, false, true},
};

const Picture& Find(const std::string& name) {
    for (const Picture& p : kPictures)
        if (name == p.name)
            return p;
    return kPictures[0];
}

// Every ImageMagick file: the options for one picture (raw RGBA), then the output. All of them are
// written by one run of the tool, each in its own parenthesised group.
const char* const kMagickScript[] = {
    // BMP: the three header generations, 1 to 32 bits, and the 16-bit subtypes.
    "two.xpm -compress none BMP2:im_bmp2_1.bmp",
    "six.xpm -compress none BMP2:im_bmp2_4.bmp",
    "opaque.xpm -compress none BMP2:im_bmp2_8.bmp",
    "$S9 rgba:opaque.rgba -alpha off BMP2:im_bmp2_24.bmp",
    "two.xpm -compress none BMP3:im_bmp3_1.bmp",
    "six.xpm -compress none BMP3:im_bmp3_4.bmp",
    "opaque.xpm -compress none BMP3:im_bmp3_8.bmp",
    "$S9 rgba:opaque.rgba -alpha off BMP3:im_bmp3_24.bmp",
    "$S9 rgba:colour.rgba -define bmp3:alpha=true BMP3:im_bmp3_32.bmp",
    "six.xpm -compress none BMP:im_bmp_4.bmp",
    "$S9 rgba:opaque.rgba -alpha off BMP:im_bmp_24.bmp",
    "$S9 rgba:colour.rgba BMP:im_bmp_32.bmp",
    "$S9 rgba:rgb555.rgba -alpha off -define bmp:subtype=RGB555 BMP:im_bmp_555.bmp",
    "$S9 rgba:rgb565.rgba -alpha off -define bmp:subtype=RGB565 BMP:im_bmp_565.bmp",
    "$S9 rgba:argb4444.rgba -define bmp:subtype=ARGB4444 BMP:im_bmp_4444.bmp",
    "$S9 rgba:argb1555.rgba -define bmp:subtype=ARGB1555 BMP:im_bmp_1555.bmp",
    // TGA: raw and run-length; grey, colour-mapped, 16, 24 and 32 bits; both origins.
    "$S9 rgba:grey.rgba -alpha off -type grayscale -compress none im_grey.tga",
    "$S9 rgba:grey.rgba -alpha off -type grayscale -compress RLE im_grey_rle.tga",
    "six.xpm -compress none im_mapped.tga",
    "six.xpm -compress RLE im_mapped_rle.tga",
    "$S9 rgba:opaque.rgba -alpha off -compress none im_24.tga",
    "$S9 rgba:opaque.rgba -alpha off -compress RLE im_24_rle.tga",
    "$S9 rgba:colour.rgba -compress none im_32.tga",
    "$S9 rgba:colour.rgba -compress RLE im_32_rle.tga",
    "$S9 rgba:colour.rgba -define tga:image-origin=TopLeft -compress RLE im_32_top.tga",
    // DDS: DXT1, DXT5 with mip maps, uncompressed with mip maps.
    "$S16 rgba:block.rgba -define dds:compression=dxt1 -define dds:mipmaps=0 im_dxt1.dds",
    "$S16 rgba:block.rgba -define dds:compression=dxt5 im_dxt5_mips.dds",
    "$S16 rgba:block.rgba -define dds:compression=none im_none_mips.dds",
};

// One Python program for every Pillow file.
const char* const kPillowScript =
    "from PIL import Image\n"
    "def load(name, w, h):\n"
    "    return Image.frombytes('RGBA', (w, h), open(name + '.rgba', 'rb').read())\n"
    "colour = load('colour', 9, 5)\n"
    "opaque = load('opaque', 9, 5).convert('RGB')\n"
    "grey = load('grey', 9, 5).convert('L')\n"
    "two = load('two', 9, 5).convert('L').convert('1', dither=Image.NONE)\n"
    "six = load('six', 9, 5).convert('RGB').quantize(colors=6, dither=Image.NONE)\n"
    "two.save('pil_1.bmp')\n"
    "six.save('pil_8.bmp')\n"
    "grey.save('pil_grey.bmp')\n"
    "opaque.save('pil_24.bmp')\n"
    "colour.save('pil_32.bmp')\n"
    "for rle, tag in ((None, ''), ('tga_rle', '_rle')):\n"
    "    opts = {'compression': rle} if rle else {}\n"
    "    grey.save('pil_grey%s.tga' % tag, **opts)\n"
    "    six.save('pil_mapped%s.tga' % tag, **opts)\n"
    "    opaque.save('pil_24%s.tga' % tag, **opts)\n"
    "    colour.save('pil_32%s.tga' % tag, **opts)\n"
    "    colour.save('pil_32_top%s.tga' % tag, orientation=1, **opts)\n";

const Case kCases[] = {
    {"im_bmp2_1.bmp", kBmp, "two", kOpaque, 1},
    {"im_bmp2_4.bmp", kBmp, "six", kOpaque, 4},
    {"im_bmp2_8.bmp", kBmp, "opaque", kOpaque, 8},
    {"im_bmp2_24.bmp", kBmp, "opaque", kOpaque, 24},
    {"im_bmp3_1.bmp", kBmp, "two", kOpaque, 1},
    {"im_bmp3_4.bmp", kBmp, "six", kOpaque, 4},
    {"im_bmp3_8.bmp", kBmp, "opaque", kOpaque, 8},
    {"im_bmp3_24.bmp", kBmp, "opaque", kOpaque, 24},
    {"im_bmp3_32.bmp", kBmp, "colour", kOpaque, 32},
    {"im_bmp_4.bmp", kBmp, "six", kOpaque, 4},
    {"im_bmp_24.bmp", kBmp, "opaque", kOpaque, 24},
    {"im_bmp_32.bmp", kBmp, "colour", kAlpha, 32},
    {"im_bmp_555.bmp", kBmp, "rgb555", kOpaque | kFloor, 16},
    {"im_bmp_565.bmp", kBmp, "rgb565", kOpaque | kFloor, 16},
    {"im_bmp_4444.bmp", kBmp, "argb4444", kAlpha | kFloor, 16},
    {"im_bmp_1555.bmp", kBmp, "argb1555", kAlpha | kFloor, 16},
    {"im_grey.tga", kTga, "grey", kOpaque | kFlipped, 8},
    {"im_grey_rle.tga", kTga, "grey", kOpaque | kFlipped, 8},
    {"im_mapped.tga", kTga, "six", kOpaque | kFlipped, 8},
    {"im_mapped_rle.tga", kTga, "six", kOpaque | kFlipped, 8},
    {"im_24.tga", kTga, "opaque", kOpaque | kFlipped, 24},
    {"im_24_rle.tga", kTga, "opaque", kOpaque | kFlipped, 24},
    {"im_32.tga", kTga, "colour", kAlpha | kFlipped, 32},
    {"im_32_rle.tga", kTga, "colour", kAlpha | kFlipped, 32},
    {"im_32_top.tga", kTga, "colour", kAlpha, 32},
    {"im_none_mips.dds", kDds, "block", kAlpha, 0},
    {"pil_1.bmp", kBmp, "two", kOpaque, 1},
    {"pil_8.bmp", kBmp, "six", kOpaque, 8},
    {"pil_grey.bmp", kBmp, "grey", kOpaque, 8},
    {"pil_24.bmp", kBmp, "opaque", kOpaque, 24},
    {"pil_32.bmp", kBmp, "colour", kOpaque, 32},
    {"pil_grey.tga", kTga, "grey", kOpaque, 8},
    {"pil_grey_rle.tga", kTga, "grey", kOpaque, 8},
    {"pil_mapped.tga", kTga, "six", kOpaque, 8},
    {"pil_mapped_rle.tga", kTga, "six", kOpaque, 8},
    {"pil_24.tga", kTga, "opaque", kOpaque, 24},
    {"pil_24_rle.tga", kTga, "opaque", kOpaque, 24},
    {"pil_32.tga", kTga, "colour", kAlpha, 32},
    {"pil_32_rle.tga", kTga, "colour", kAlpha, 32},
    {"pil_32_top.tga", kTga, "colour", kAlpha, 32},
    {"pil_32_top_rle.tga", kTga, "colour", kAlpha, 32},
};

// The picture as an XPM image: read as a colour-mapped picture, so the writer stores its palette
// as it stands (and far faster than asking the tool to build one).
std::string Xpm(const Picture& p) {
    const std::vector<uint8_t> rgba = Pixels(p);
    std::vector<uint32_t> colours;
    std::vector<size_t> index;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint32_t c = (uint32_t)rgba[i] << 16 | (uint32_t)rgba[i + 1] << 8 | rgba[i + 2];
        size_t k = std::find(colours.begin(), colours.end(), c) - colours.begin();
        if (k == colours.size())
            colours.push_back(c);
        index.push_back(k);
    }
    const char* digits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-";
    auto code = [&](size_t k) { return std::string{digits[k / 64], digits[k % 64]}; };
    std::string out = "/* XPM */\nstatic char *picture[] = {\n\"" + std::to_string(p.width) + " " +
                      std::to_string(p.height) + " " + std::to_string(colours.size()) + " 2\",\n";
    char hex[8];
    for (size_t k = 0; k < colours.size(); ++k) {
        std::snprintf(hex, sizeof hex, "%06X", colours[k]);
        out += "\"" + code(k) + " c #" + hex + "\",\n";
    }
    for (uint32_t y = 0; y < p.height; ++y) {
        out += "\"";
        for (uint32_t x = 0; x < p.width; ++x)
            out += code(index[y * p.width + x]);
        out += y + 1 < p.height ? "\",\n" : "\"};\n";
    }
    return out;
}

std::vector<uint8_t> Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsSrgb(uint32_t type) {
    return type == kType_Unorm8Srgb || type == kType_Packed5551Srgb || type == kType_Packed565Srgb ||
           type == kType_Packed8888Srgb;
}

// The folder the tools write into, and their exit statuses.
std::string folder;
int magickStatus = -1, pillowStatus = -1;

class ToolWrittenImages : public ::testing::Test {
protected:
    // Writes the pictures, runs each tool once over its whole list, and keeps the folder.
    static void SetUpTestSuite() {
        std::string base = (getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        std::string pattern = base + "/aquasim-tool-images-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            return;
        folder = buffer.data();
        for (const Picture& p : kPictures) {
            std::vector<uint8_t> bytes = Pixels(p);
            std::ofstream(folder + "/" + p.name + ".rgba", std::ios::binary)
                .write((const char*)bytes.data(), (std::streamsize)bytes.size());
            if (!p.alpha)
                std::ofstream(folder + "/" + p.name + ".xpm") << Xpm(p);
        }
        std::ofstream magick(folder + "/magick.sh");
        magick << "cd \"$1\" || exit 1\nS9='-size 9x5 -depth 8'\nS16='-size 16x8 -depth 8'\n"
               << "exec convert-im6.q16 -respect-parentheses";
        for (const char* line : kMagickScript) {
            const std::string text = line;
            const size_t last = text.rfind(' ');
            magick << " \\\n  \\( " << text.substr(0, last) << " -write " << text.substr(last + 1) << " +delete \\)";
        }
        magick << " -size 1x1 xc:none null:\n";
        magick.close();
        std::ofstream(folder + "/pillow.py") << kPillowScript;
        // The folder name comes from mkdtemp under our own base: letters, digits, '/', '-' and '.'.
        magickStatus = std::system(("sh '" + folder + "/magick.sh' '" + folder + "' 2>&1").c_str());
        pillowStatus = std::system(("cd '" + folder + "' && /usr/bin/python3 pillow.py 2>&1").c_str());
    }
    static void TearDownTestSuite() {
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }

};

void CheckPixelsMatchThePictureGiven() {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = Load(folder + "/" + c.file);
        ASSERT_FALSE(file.empty());
        if (c.reader == kBmp) {
            EXPECT_EQ(file[14] == 12 ? file[24] : file[28], c.bitsPerPixel);
        } else if (c.reader == kTga) {
            EXPECT_EQ(file[16], c.bitsPerPixel);
            const std::string picture = c.picture;
            EXPECT_EQ(file[2] & 7, picture == "grey" ? 3 : picture == "six" ? 1 : 2);
        }
        SharedRef ref(c.reader == kBmp ? (DtImagedata*)new DtImageBmp()
                                       : c.reader == kTga ? (DtImagedata*)new DtImageTga() : new DtImageDds());
        DtImagedata* image = ref.As<DtImagedata>();
        MemoryStream stream(const_cast<uint8_t*>(file.data()), (uint32_t)file.size(), false);
        LogCapture capture;
        ASSERT_TRUE(image->ReadHeader(stream));
        ASSERT_TRUE(image->ReadData(stream));
        const Picture& p = Find(c.picture);
        ASSERT_EQ(image->Width(), p.width);
        ASSERT_EQ(image->Height(), p.height);
        ASSERT_TRUE(image->Convert(kLayout_RGBA, IsSrgb(image->ComponentType()) ? kType_Unorm8Srgb : kType_Unorm8));
        const uint8_t* got = image->LevelData(0, 0);
        std::vector<uint8_t> want = Pixels(p);
        if (c.flags & kFloor) {
            for (size_t i = 0; i < want.size(); ++i) {
                const int bits = p.bits[i % 4];
                const uint32_t top = (1u << bits) - 1;
                want[i] = Widen(((want[i] * top / 255) << (8 - bits)) & 0xFF, bits);
            }
        }
        if (c.flags & kFlipped) {
            const size_t row = p.width * 4;
            for (uint32_t y = 0; y < p.height / 2; ++y)
                std::swap_ranges(want.begin() + y * row, want.begin() + (y + 1) * row,
                                 want.begin() + (p.height - 1 - y) * row);
        }
        int wrong = 0;
        for (size_t i = 0; i < want.size() && wrong < 4; ++i) {
            if (!(c.flags & kAlpha) && i % 4 == 3)
                continue;
            if (got[i] != want[i]) {
                ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": read " << (int)got[i] << ", given "
                              << (int)want[i];
                ++wrong;
            }
        }
    }
}

// Block formats are compared block for block with the bytes the writer stored after the header.
void CheckDdsLevelsHoldTheStoredBytes() {
    struct DdsCase {
        const char* file;
        uint32_t type, levels;
    };
    const DdsCase cases[] = {
        {"im_dxt1.dds", kType_Dxt1Srgb, 1},
        {"im_dxt5_mips.dds", kType_Dxt5Srgb, 5},
        {"im_none_mips.dds", 0, 5},
    };
    for (const DdsCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = Load(folder + "/" + c.file);
        ASSERT_GT(file.size(), 128u);
        SharedRef ref(new DtImageDds());
        DtImageDds* image = ref.As<DtImageDds>();
        MemoryStream stream(const_cast<uint8_t*>(file.data()), (uint32_t)file.size(), false);
        LogCapture capture;
        ASSERT_TRUE(image->ReadHeader(stream));
        ASSERT_TRUE(image->ReadData(stream));
        if (c.type) {
            EXPECT_EQ(image->ComponentType(), c.type);
        }
        ASSERT_EQ(image->LevelCount(), c.levels);
        uint32_t offset = 128;
        for (uint32_t level = 0; level < image->LevelCount(); ++level) {
            const uint32_t w = image->LevelWidth(level), h = image->LevelHeight(level);
            const uint32_t size = image->LevelByteSize(level);
            const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
            EXPECT_EQ(size, c.type ? blocks * (c.type == kType_Dxt1Srgb ? 8u : 16u) : w * h * 4u);
            ASSERT_LE(offset + size, file.size());
            EXPECT_TRUE(std::equal(file.begin() + offset, file.begin() + offset + size, image->LevelData(level, 0)))
                << "level " << level;
            offset += size;
        }
        EXPECT_EQ(offset, file.size());
    }
}

// One test, so that the tools run once: each run of a test program starts the suite afresh.
TEST_F(ToolWrittenImages, ReadersGiveBackWhatTheWritersWereGiven) {
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(magickStatus, 0) << "convert-im6.q16 (Debian imagemagick) failed or is missing";
    ASSERT_EQ(pillowStatus, 0) << "/usr/bin/python3 with PIL (Debian python3-pil) failed or is missing";
    CheckPixelsMatchThePictureGiven();
    CheckDdsLevelsHoldTheStoredBytes();
}

}  // namespace
#endif
