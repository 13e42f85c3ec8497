// Differential test of the PNG reader against libpng: random images of every allowed colour type
// and bit depth, with and without transparency, forced and adaptive filters, several zlib levels
// and IDAT chunk sizes, written by libpng and decoded by both.
#ifdef AQUASIM_HAVE_LIBPNG
#include <png.h>

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "PngTestFiles.h"
#include "core/MemoryStream.h"
#include "image/DtImagePng.h"
#include "image/GrFormat.h"

namespace {

// One set of choices for a generated picture. The test picks them, WritePng() turns them into a
// file, and they also decide which layout, type and gamma are expected.
struct PngCase {
    int colour, depth;
    uint32_t width, height;
    bool trns;
    int filter;  // PNG_FILTER_* mask (one filter forced, or all for adaptive)
    int level;
    size_t idatSize;
    int gammaChunk;  // 0 none, 1 gAMA 45455, 2 gAMA 100000, 3 sRGB
};

// Called by libpng for each piece of output; the target vector is the pointer handed to
// png_set_write_fn.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The vector has nothing to flush, but passing a function keeps libpng from using its default,
// which expects a C file.
void NoFlush(png_structp) {}

// libpng requires that an error handler does not return, so after recording the failure this jumps
// back to the setjmp in WritePng().
void ReportError(png_structp png, png_const_charp message) {
    ADD_FAILURE() << "libpng: " << message;
    png_longjmp(png, 1);
}

// The same file with its image data split into IDAT chunks of `piece` bytes (CRCs recomputed).
std::vector<uint8_t> Rechunk(const std::vector<uint8_t>& file, size_t piece) {
    // PNG numbers are stored highest byte first.
    auto get32 = [&](size_t at) {
        return (uint32_t)file[at] << 24 | (uint32_t)file[at + 1] << 16 | (uint32_t)file[at + 2] << 8 | file[at + 3];
    };
    std::vector<uint8_t> out(file.begin(), file.begin() + 8), idat;
    auto chunk = [&](const char* type, const uint8_t* body, size_t n) {
        PngFileBuilder b;
        // Emptied so that the builder holds nothing but the one chunk, which is then appended to
        // the output.
        b.bytes.clear();
        b.Chunk(type, std::vector<uint8_t>(body, body + n));
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    };
    size_t at = 8;
    bool idatDone = false;
    // A chunk has 12 bytes besides its body: length, type and CRC of 4 bytes each. The loop stops
    // when not even those are left.
    while (at + 12 <= file.size()) {
        uint32_t n = get32(at);
        const char* type = reinterpret_cast<const char*>(&file[at + 4]);
        if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.insert(idat.end(), file.begin() + at + 8, file.begin() + at + 8 + n);
        } else {
            // All IDAT bodies are gathered first and written out in front of the first chunk that
            // follows them, at the latest IEND. The new chunks therefore stay together and keep
            // their place in the file.
            if (!idat.empty() && !idatDone) {
                // piece must not be 0, or the loop would not advance. With piece 1 each compressed
                // byte gets a chunk of its own; otherwise the last chunk may be shorter.
                for (size_t i = 0; i < idat.size(); i += piece)
                    chunk("IDAT", idat.data() + i, std::min(piece, idat.size() - i));
                idatDone = true;
            }
            out.insert(out.end(), file.begin() + at, file.begin() + at + 12 + n);
        }
        at += 12 + n;
    }
    return out;
}

// Writes a random picture for the given case with libpng and splits its image data again. It
// returns an empty vector when libpng reports an error.
std::vector<uint8_t> WritePng(const PngCase& c, std::mt19937& rng) {
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ReportError, nullptr);
    png_infop info = png_create_info_struct(png);
    // Execution comes back here with a nonzero value when ReportError() jumps.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &file, WriteToVector, NoFlush);
    png_set_IHDR(png, info, c.width, c.height, c.depth, c.colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, c.filter);
    png_set_compression_level(png, c.level);
    png_set_compression_buffer_size(png, 8192);
    const int maxSample = (1 << c.depth) - 1;
    std::vector<png_color> palette;
    if (c.colour == PNG_COLOR_TYPE_PALETTE) {
        // Below 8 bits the palette is complete, so every index that random bits can form is valid.
        // At 8 bits it has 1 to 256 entries, and the indices are brought into range further down.
        int entries = c.depth < 8 ? 1 << c.depth : 1 + (int)(rng() % 256u);
        for (int i = 0; i < entries; ++i)
            palette.push_back({(png_byte)rng(), (png_byte)rng(), (png_byte)rng()});
        png_set_PLTE(png, info, palette.data(), entries);
    }
    if (c.gammaChunk == 1)
        png_set_gAMA_fixed(png, info, 45455);
    else if (c.gammaChunk == 2)
        png_set_gAMA_fixed(png, info, 100000);
    else if (c.gammaChunk == 3)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_color_16 key = {};
    std::vector<png_byte> alphas;
    if (c.trns) {
        if (c.colour == PNG_COLOR_TYPE_PALETTE) {
            // Between one alpha value and one per palette entry. Entries without a value are
            // opaque, so short lists are covered as well.
            alphas.resize(1 + rng() % palette.size());
            for (auto& a : alphas)
                a = (png_byte)rng();
            png_set_tRNS(png, info, alphas.data(), (int)alphas.size(), nullptr);
        } else {
            // The key must be a value that the depth can hold: at 4 bits maxSample is 15 and the
            // key lies between 0 and 15.
            key.gray = (png_uint_16)(rng() % (maxSample + 1));
            key.red = (png_uint_16)(rng() % (maxSample + 1));
            key.green = (png_uint_16)(rng() % (maxSample + 1));
            key.blue = (png_uint_16)(rng() % (maxSample + 1));
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    // Writes the chunks that come before the image data, so palette, gamma and transparency have
    // to be set by now.
    png_write_info(png, info);
    const int channels = c.colour == 0 ? 1 : c.colour == 2 ? 3 : c.colour == 3 ? 1 : c.colour == 4 ? 2 : 4;
    // Rounded up to whole bytes: five pixels of 1 bit take one byte, three take one as well, nine
    // take two.
    const size_t rowBytes = ((size_t)c.width * c.depth * channels + 7) / 8;
    for (uint32_t r = 0; r < c.height; ++r) {
        std::vector<png_byte> row(rowBytes);
        // Smooth-ish content with noise so that every filter has work; keys appear now and then.
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = (png_byte)((i * 7 + r * 13 + (rng() % 5)) & 0xFF);
        if (c.colour == PNG_COLOR_TYPE_PALETTE && c.depth == 8)
            for (auto& b : row)
                b = (png_byte)(b % palette.size());
        // Noise alone would rarely hit the key, so the first pixel of each row is set to it and at
        // least one transparent pixel per row is certain.
        if (c.trns && c.colour == 0 && c.depth == 8 && c.width > 0)
            row[0] = (png_byte)key.gray;
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return Rechunk(file, c.idatSize);
}

// The file and the position of the next byte, shared by successive calls of ReadFromVector().
struct ReadState {
    const std::vector<uint8_t>* data;
    size_t at;
};

void ReadFromVector(png_structp png, png_bytep out, png_size_t length) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // Reading past the end is reported as a libpng error, which does not return, so the copy below
    // stays within the file.
    if (s->at + length > s->data->size())
        png_error(png, "short");
    std::memcpy(out, s->data->data() + s->at, length);
    s->at += length;
}

// libpng's decoding expanded to 8 bits a sample (or 16-bit host order), palettes to RGB(A), keys to alpha.
std::vector<uint8_t> ReadWithLibpng(const std::vector<uint8_t>& file, int depth) {
    ReadState state{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &state, ReadFromVector);
    png_read_info(png, info);
    png_set_expand(png);
    // PNG stores 16-bit samples highest byte first; swapping gives the order of a little-endian
    // machine.
    if (depth == 16)
        png_set_swap(png);
    // Has to follow the choice of conversions and precede the row size, which otherwise would
    // describe the rows as stored: a palette row of 10 bytes becomes 30 as RGB.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const uint32_t height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    for (uint32_t r = 0; r < height; ++r)
        png_read_row(png, pixels.data() + r * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

// Decodes each generated file with both readers and compares the pixels byte for byte, then checks
// layout, gamma and type against what the case implies.
TEST(DtImagePngLibpng, RandomImagesDecodeAlike) {
    struct Pair {
        int colour, depth;
    };
    const Pair pairs[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    const int levels[] = {0, 1, 9};
    const size_t idatSizes[] = {1, 8192};
    // A fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    int checked = 0;
    for (const Pair& p : pairs) {
        for (int trns = 0; trns < 2; ++trns) {
            // PNG forbids a tRNS chunk for the colour types that already have an alpha channel.
            if (trns && (p.colour == 4 || p.colour == 6))
                continue;
            // Twelve rounds use each of the six filter settings twice.
            for (int k = 0; k < 12; ++k) {
                PngCase c;
                c.colour = p.colour;
                c.depth = p.depth;
                c.width = 1 + rng() % 67;
                c.height = 1 + rng() % 9;
                c.trns = trns != 0;
                c.filter = filters[k % 6];
                c.level = levels[rng() % 3];
                c.idatSize = idatSizes[k % 2];
                c.gammaChunk = (int)(rng() % 4);
                std::vector<uint8_t> file = WritePng(c, rng);
                ASSERT_FALSE(file.empty());
                std::vector<uint8_t> want = ReadWithLibpng(file, c.depth);
                SharedRef ref(new DtImagePng());
                DtImagePng* image = ref.As<DtImagePng>();
                MemoryStream stream(file.data(), (uint32_t)file.size(), false);
                // Prints the case next to any failure below, since the random choices cannot be
                // seen otherwise.
                SCOPED_TRACE(testing::Message() << "colour " << c.colour << " depth " << c.depth << " width "
                                                << c.width << " trns " << c.trns << " filter " << c.filter
                                                << " level " << c.level << " idat " << c.idatSize);
                ASSERT_TRUE(image->ReadHeader(stream));
                ASSERT_TRUE(image->ReadData(stream));
                std::vector<uint8_t> got(image->data.begin(), image->data.end());
                ASSERT_EQ(got, want);
                const bool alpha = c.trns || c.colour == 4 || c.colour == 6;
                const bool grey = c.colour == 0 || c.colour == 4;
                EXPECT_EQ(image->layout, (uint32_t)(grey ? (alpha ? kLayout_LA : kLayout_L)
                                                         : (alpha ? kLayout_RGBA : kLayout_RGB)));
                // 16-bit pictures are expected to be linear whatever their gamma chunk says. For
                // the others 45455 means 1 / 0.45455, about 2.2, and 100000 means 1.0; sRGB or no
                // chunk at all gives 2.2.
                float gamma = c.depth == 16 ? 1.0f : c.gammaChunk == 1 ? 1.0f / 0.45455f
                                                   : c.gammaChunk == 2 ? 1.0f : 2.2f;
                EXPECT_EQ(image->gamma, gamma);
                EXPECT_EQ(image->componentType, (uint32_t)(c.depth == 16 ? kType_Unorm16
                                                           : gamma >= 1.4832397f ? kType_Unorm8Srgb
                                                                                 : kType_Unorm8));
                ++checked;
            }
        }
    }
    // 26 combinations of 12 rounds make 312, which guards against cases being skipped unnoticed.
    EXPECT_EQ(checked, 12 * (15 + 11));  // 15 pairs, 11 of them also with tRNS
}

}  // namespace
#endif
