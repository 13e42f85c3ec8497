// PNG decoding from memory: 1024 x 1024 RGB8 and RGBA8 photo-like pictures, 16-bit RGB, an 8-bit
// palette and 1-bit grey, made here and encoded with zlib (adaptive row filters); ours beside
// libpng, libspng and stb_image when present, each asked for the same output layout. MB/s of output.
#include "core/MemoryStream.h"
#include "image/DtImagePng.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef AQUASIM_HAVE_ZLIB
#include <zlib.h>
#ifdef AQUASIM_HAVE_LIBPNG
#include <png.h>
#endif
#ifdef AQUASIM_HAVE_SPNG
#include <spng.h>
#endif
#ifdef AQUASIM_HAVE_STB_IMAGE
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#endif

namespace {

// The side in pixels. It must stay a multiple of 8, because the 1-bit rows are built as kSize / 8
// whole bytes.
const uint32_t kSize = 1024;

// The colour type and bit depth are those written to the PNG header, but channels counts the
// decoded output: the palette picture stores one index per pixel and still has 3 channels.
struct Picture {
    std::string name;
    int colour, depth, channels;
    std::vector<uint8_t> file;
    size_t outputBytes;
};

// Appends the highest byte first, the order PNG uses: 1024 becomes 0, 0, 4, 0.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back((uint8_t)(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    Put32(out, (uint32_t)body.size());
    // The length counts the body alone, while the CRC covers type and body, so the start of the
    // type is remembered. An index stays valid when the inserts reallocate the vector.
    size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, (uint32_t)crc32(0, &out[at], (uInt)(4 + body.size())));
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, as the decoder must
// repeat it exactly. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6,
// and b wins.
uint8_t PaethPredict(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters each row with the filter of least absolute sum (the usual heuristic), then deflates.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& raw, uint32_t rowBytes, uint32_t stride, int colour, int depth,
                            const std::vector<uint8_t>& plte) {
    std::vector<uint8_t> filtered;
    // PNG treats the row above the first one as zeros.
    std::vector<uint8_t> zero(rowBytes, 0);
    for (uint32_t r = 0; r < kSize; ++r) {
        const uint8_t* x = &raw[(size_t)r * rowBytes];
        const uint8_t* up = r ? &raw[(size_t)(r - 1) * rowBytes] : zero.data();
        std::vector<uint8_t> best;
        uint64_t bestCost = ~0ull;
        for (int f = 0; f < 5; ++f) {
            std::vector<uint8_t> row(rowBytes + 1);
            row[0] = (uint8_t)f;
            uint64_t cost = 0;
            for (uint32_t i = 0; i < rowBytes; ++i) {
                // Here a is the byte one pixel to the left, b the one above and c the one above a.
                // Left of the row's start they count as 0. The stride is in bytes and is 1 for
                // pixels smaller than a byte.
                int a = i >= stride ? x[i - stride] : 0, b = up[i], c = i >= stride ? up[i - stride] : 0;
                int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : PaethPredict(a, b, c);
                // The difference wraps modulo 256 and the decoder's addition wraps back. A byte of
                // 5 predicted as 10 is stored as 251, which the cost below reads as -5 and counts
                // as 5.
                row[i + 1] = (uint8_t)(x[i] - pred);
                cost += (uint64_t)std::abs((int8_t)row[i + 1]);
            }
            // The strict comparison keeps the lower filter number on a tie. The first filter is
            // always taken, since the cost starts at the largest value.
            if (cost < bestCost) {
                bestCost = cost;
                best.swap(row);
            }
        }
        filtered.insert(filtered.end(), best.begin(), best.end());
    }
    // This is the worst-case size. compress2 takes it as the capacity and overwrites it with the
    // real length, to which the buffer is then cut.
    uLongf size = compressBound((uLong)filtered.size());
    std::vector<uint8_t> z(size);
    compress2(z.data(), &size, filtered.data(), (uLong)filtered.size(), 6);
    z.resize(size);
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, kSize);
    Put32(ihdr, kSize);
    // The three zeros are the compression method, the filter method and no interlacing. The libpng
    // reader below relies on the last, as it reads each row once.
    ihdr.insert(ihdr.end(), {(uint8_t)depth, (uint8_t)colour, 0, 0, 0});
    Chunk(file, "IHDR", ihdr);
    if (!plte.empty())
        Chunk(file, "PLTE", plte);
    // The single zlib stream is cut every 65536 bytes, so decoders have to carry on inflating
    // across chunk borders.
    for (size_t i = 0; i < z.size(); i += 65536)
        Chunk(file, "IDAT", std::vector<uint8_t>(z.begin() + i, z.begin() + std::min(z.size(), i + 65536)));
    Chunk(file, "IEND", {});
    return file;
}

// A smooth field with fine texture and a few edges: compresses like a photograph.
float Photo(uint32_t x, uint32_t y, int c) {
    float fx = x / 1024.0f, fy = y / 1024.0f;
    float v = 0.5f + 0.3f * std::sin(6.0f * fx + 2.0f * c) * std::cos(5.0f * fy - c);
    v += 0.05f * std::sin(97.0f * fx * (1 + c)) * std::sin(83.0f * fy);
    // A repeating pattern of 17 levels adds at most 16 / 400 = 0.04, so that neighbouring pixels
    // differ slightly.
    v += ((x * 7919u + y * 104729u + (uint32_t)c * 31u) % 17u) / 400.0f;
    // Darkens every third block of 200 x 170 pixels along a row, which makes the hard edges.
    if ((x / 200 + y / 170) % 3 == 0)
        v *= 0.6f;
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

Picture Make(const std::string& name) {
    Picture p;
    p.name = name;
    std::vector<uint8_t> raw, plte;
    // The stride of 1 stands for the palette and 1-bit pictures, which don't set it.
    uint32_t rowBytes = 0, stride = 1;
    if (name == "rgb8" || name == "rgba8") {
        p.channels = name == "rgb8" ? 3 : 4;
        p.colour = name == "rgb8" ? 2 : 6;
        p.depth = 8;
        rowBytes = kSize * p.channels;
        stride = p.channels;
        // The fourth channel is a plain ramp from left to right: x = 512 gives 127.5, cut to 127.
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                for (int c = 0; c < p.channels; ++c)
                    raw.push_back((uint8_t)(255.0f * (c == 3 ? (float)x / kSize : Photo(x, y, c))));
    } else if (name == "rgb16") {
        p.channels = 3;
        p.colour = 2;
        p.depth = 16;
        rowBytes = kSize * 6;
        stride = 6;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                for (int c = 0; c < 3; ++c) {
                    uint16_t v = (uint16_t)(65535.0f * Photo(x, y, c));
                    // PNG stores 16-bit samples with the high byte first.
                    raw.push_back((uint8_t)(v >> 8));
                    raw.push_back((uint8_t)v);
                }
    } else if (name == "palette8") {
        p.channels = 3;
        p.colour = 3;
        p.depth = 8;
        rowBytes = kSize;
        // The third component wraps modulo 256: entry 40 is (40, 215, 24), as 280 - 256 = 24.
        for (int i = 0; i < 256; ++i)
            plte.insert(plte.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7)});
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                raw.push_back((uint8_t)(255.0f * Photo(x, y, 0)));
    } else {  // grey1
        p.channels = 1;
        p.colour = 0;
        p.depth = 1;
        rowBytes = kSize / 8;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t b = 0; b < rowBytes; ++b) {
                uint8_t byte = 0;
                // Shifting left before each new bit puts the leftmost pixel in the highest bit, as
                // PNG packs them.
                for (int k = 0; k < 8; ++k)
                    byte = (uint8_t)(byte << 1 | (Photo(b * 8 + k, y, 1) > 0.5f));
                raw.push_back(byte);
            }
    }
    p.file = Encode(raw, rowBytes, stride, p.colour, p.depth, plte);
    // Counts the unpacked output: 1-bit grey takes a whole byte per pixel here, and rgb16 takes
    // 1024 * 1024 * 3 * 2 = 6291456 bytes.
    p.outputBytes = (size_t)kSize * kSize * p.channels * (p.depth == 16 ? 2 : 1);
    return p;
}

void Report(benchmark::State& state, size_t bytes) {
    // The total over all iterations is in units of a million bytes, and kIsRate divides it by the
    // elapsed time.
    state.counters["MB/s"] = benchmark::Counter((double)bytes * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, const Picture& p) {
    for (auto _ : state) {
        // A new image object for each pass, so its creation and release are part of the timing.
        // The header has to be read from the stream before the data.
        SharedRef ref(new DtImagePng());
        DtImagePng* image = ref.As<DtImagePng>();
        MemoryStream stream(const_cast<uint8_t*>(p.file.data()), (uint32_t)p.file.size(), false);
        if (!image->ReadHeader(stream) || !image->ReadData(stream))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image->data.Data());
    }
    Report(state, p.outputBytes);
}

#ifdef AQUASIM_HAVE_LIBPNG
// The file and the offset of the next unread byte. libpng hands it back to ReadBytes through its
// io pointer.
struct Reader {
    const std::vector<uint8_t>* file;
    size_t at;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
    Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
    std::memcpy(out, r->file->data() + r->at, n);
    r->at += n;
}

void Libpng(benchmark::State& state, const Picture& p) {
    // Allocated once outside the loop, so libpng's time doesn't include obtaining the output
    // buffer.
    std::vector<uint8_t> out(p.outputBytes);
    for (auto _ : state) {
        Reader reader{&p.file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, ReadBytes);
        png_read_info(png, info);
        // Turns palette indices into RGB and 1-bit grey into whole bytes, which gives the layout
        // that outputBytes counts.
        png_set_expand(png);
        if (p.depth == 16)
            png_set_swap(png);
        // Must follow the transformations, so that the row size below includes them: a palette row
        // grows from 1024 to 3072 bytes.
        png_read_update_info(png, info);
        size_t rowBytes = png_get_rowbytes(png, info);
        for (uint32_t r = 0; r < kSize; ++r)
            png_read_row(png, out.data() + r * rowBytes, nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, p.outputBytes);
}
#endif

#ifdef AQUASIM_HAVE_SPNG
void Spng(benchmark::State& state, const Picture& p) {
    const int format = p.depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_PNG;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, p.file.data(), p.file.size());
        size_t size = 0;
        // Palette pictures are expanded to RGB and 1-bit grey to bytes. The others keep the
        // channels and depth of the file.
        int fmt = p.colour == 3 ? SPNG_FMT_RGB8 : p.depth == 1 ? SPNG_FMT_G8 : p.depth == 16 ? SPNG_FMT_PNG : format;
        spng_decoded_image_size(ctx, fmt, &size);
        // The size is the same on each pass, so only the first one allocates.
        out.resize(size);
        spng_decode_image(ctx, out.data(), size, fmt, 0);
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, p.outputBytes);
}
#endif

#ifdef AQUASIM_HAVE_STB_IMAGE
void Stb(benchmark::State& state, const Picture& p) {
    for (auto _ : state) {
        int w, h, n;
        // Asking for p.channels makes stb_image expand the palette to RGB. It allocates a new
        // buffer per call, so that cost is timed and the buffer is freed in every pass.
        void* pixels = p.depth == 16 ? (void*)stbi_load_16_from_memory(p.file.data(), (int)p.file.size(), &w, &h, &n, p.channels)
                                     : (void*)stbi_load_from_memory(p.file.data(), (int)p.file.size(), &w, &h, &n, p.channels);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    Report(state, p.outputBytes);
}
#endif

void RegisterAll() {
    // Static because the benchmarks run long after this function has returned and still point into
    // it. The vector is filled completely before any address is taken, since a push_back could
    // move its elements.
    static std::vector<Picture> pictures;
    for (const char* name : {"rgb8", "rgba8", "rgb16", "palette8", "grey1"})
        pictures.push_back(Make(name));
    // Names that pair ours with each peer in the closing table of scripts/bench.sh.
    for (const Picture& p : pictures) {
        // The lambdas copy this pointer, which leads to an element of the static vector, so it
        // stays valid after the loop.
        const Picture* pic = &p;
        benchmark::RegisterBenchmark(("BM_PngDecode_Ours/" + p.name).c_str(), [pic](benchmark::State& s) { Ours(s, *pic); })
            ->Unit(benchmark::kMillisecond);
#ifdef AQUASIM_HAVE_LIBPNG
        benchmark::RegisterBenchmark(("BM_PngDecode_PeerLibpng/" + p.name).c_str(), [pic](benchmark::State& s) { Libpng(s, *pic); })
            ->Unit(benchmark::kMillisecond);
#endif
#ifdef AQUASIM_HAVE_SPNG
        benchmark::RegisterBenchmark(("BM_PngDecode_PeerLibspng/" + p.name).c_str(), [pic](benchmark::State& s) { Spng(s, *pic); })
            ->Unit(benchmark::kMillisecond);
#endif
#ifdef AQUASIM_HAVE_STB_IMAGE
        benchmark::RegisterBenchmark(("BM_PngDecode_PeerStbImage/" + p.name).c_str(), [pic](benchmark::State& s) { Stb(s, *pic); })
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

// Initialising this constant runs the registration before main, so the names are known when the
// benchmarks are selected. All five pictures are therefore made and encoded at every start,
// whichever benchmarks are chosen.
const int kRegistered = (RegisterAll(), 0);

}  // namespace
#endif
