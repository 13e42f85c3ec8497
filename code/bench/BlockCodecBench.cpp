// DXT1 and DXT5 encoding of 1024 x 1024 pictures made here (smooth gradients, noise, hard edges,
// an alpha ramp): MPixel/s and PSNR (RGB, and alpha for DXT5) beside stb_dxt (normal and
// high-quality) and libsquish (range fit and cluster fit). Every result is decoded by our decoders.
// Decoding throughput beside squish::DecompressImage.
#include "image/GrFormat.h"
#include "image/PixelRows.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef AQUASIM_HAVE_STB_DXT
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>
#endif
#ifdef AQUASIM_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

// A multiple of 4, so the picture splits into 256 x 256 whole 4 x 4 blocks and no encoder meets a
// partial one. MakePicture divides by 1023, which is kSize - 1 and has to change with it.
const uint32_t kSize = 1024;
const uint32_t kPixels = kSize * kSize;

// An xorshift generator with a multiplied output. The state must start nonzero: the shifts and
// xors turn zero into zero, and each later number would be zero too.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (uint32_t)((state * 0x2545F4914F6CDD1DULL) >> 32);
    }
};

// A picture as 8-bit RGBA (what the peers take) and as the floats those bytes stand for.
struct Picture {
    // Chooses the pattern in MakePicture and ends the benchmark's name.
    std::string name;
    std::vector<uint8_t> bytes;  // RGBA
    // Four and three floats per pixel; Ours reads rgba for DXT5 and rgb for DXT1.
    std::vector<float> rgba, rgb;
};

// Each pixel is computed in 0..1 and rounded to bytes, and the floats are then made from those
// bytes, so our encoder and the peers start from the same rounded picture. A name that matches no
// branch gets the alpha ramp.
Picture MakePicture(const std::string& name) {
    Picture p;
    p.name = name;
    p.bytes.resize(kPixels * 4);
    // Seeded with the same constant on each call, so the noise picture does not change between
    // runs.
    Random rng{0x9E3779B97F4A7C15ull};
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            uint8_t* q = &p.bytes[(y * kSize + x) * 4];
            float fx = x / 1023.0f, fy = y / 1023.0f;
            float r, g, b, a = 1.0f;
            if (name == "gradient") {
                r = fx;
                g = fy;
                b = 0.5f + 0.5f * std::sin(6.0f * (fx + fy));
            } else if (name == "noise") {
                r = (rng.Next() & 255) / 255.0f;
                g = (rng.Next() & 255) / 255.0f;
                b = (rng.Next() & 255) / 255.0f;
                a = (rng.Next() & 255) / 255.0f;
            } else if (name == "edges") {
                // 13 is no multiple of 4, so most edges of the checks fall inside blocks: the one
                // at x = 13 splits the block of columns 12 to 15 after its first column. The
                // 64-pixel stripes in blue change only at block borders.
                bool check = ((x / 13) + (y / 13)) % 2;
                float dx = fx - 0.5f, dy = fy - 0.5f;
                // The radius is sqrt(0.1), about 0.316 of the picture or some 323 pixels.
                bool disc = dx * dx + dy * dy < 0.1f;
                r = check ? 0.9f : 0.1f;
                g = disc ? 0.8f : 0.2f;
                b = (x / 64) % 2 ? 1.0f : 0.0f;
                a = disc ? 1.0f : 0.0f;
            } else {  // alpha ramp over a soft colour field
                r = 0.3f + 0.4f * fx;
                g = 0.6f - 0.3f * fy;
                b = 0.5f;
                a = fx;
            }
            // The branches keep their channels within 0..1, so the rounded products fit a byte;
            // 0.5 gives 127.5, which lround takes to 128.
            const float c[4] = {r, g, b, a};
            for (int k = 0; k < 4; ++k)
                q[k] = (uint8_t)std::lround(c[k] * 255.0f);
        }
    }
    p.rgba.resize(kPixels * 4);
    p.rgb.resize(kPixels * 3);
    for (uint32_t i = 0; i < kPixels; ++i) {
        for (int k = 0; k < 4; ++k)
            p.rgba[4 * i + k] = p.bytes[4 * i + k] / 255.0f;
        for (int k = 0; k < 3; ++k)
            p.rgb[3 * i + k] = p.bytes[4 * i + k] / 255.0f;
    }
    return p;
}

// Built on the first call and unchanged afterwards, so the pointers RegisterAll takes to the
// elements stay valid while the benchmarks run.
const std::vector<Picture>& Pictures() {
    static const std::vector<Picture> pictures = {MakePicture("gradient"), MakePicture("noise"),
                                                  MakePicture("edges"), MakePicture("alpharamp")};
    return pictures;
}

// PSNR of the decoded blocks against the source bytes, over RGB and (DXT5) alpha, in 8-bit units.
void ReportQuality(benchmark::State& state, const Picture& p, const std::vector<uint8_t>& blocks, bool dxt5) {
    std::vector<float> decoded(kPixels * 4);
    // The bytes in one row of blocks divided by 4: 256 x 16 / 4 = 1024 for DXT5 and 256 x 8 / 4 =
    // 512 for DXT1, the same values Ours passes as kSize and kSize / 2.
    const uint32_t pitch = kSize / 4 * (dxt5 ? 16 : 8) / 4;
    if (dxt5)
        DecodePixels(decoded.data(), blocks.data(), pitch, kSize, kSize, kLayout_RGBA, kType_Dxt5);
    else
        DecodePixels(decoded.data(), blocks.data(), pitch, kSize, kSize, kLayout_RGB, kType_Dxt1);
    // Decoded pixels are packed by their layout while the source keeps four bytes per pixel, hence
    // the two strides below.
    const int floats = dxt5 ? 4 : 3;
    double colour = 0.0, alpha = 0.0;
    for (uint32_t i = 0; i < kPixels; ++i) {
        for (int k = 0; k < 3; ++k) {
            double d = decoded[floats * i + k] * 255.0 - p.bytes[4 * i + k];
            colour += d * d;
        }
        if (dxt5) {
            double d = decoded[4 * i + 3] * 255.0 - p.bytes[4 * i + 3];
            alpha += d * d;
        }
    }
    auto psnr = [](double sum, double n) {  // 99 stands for exact (below 1e-8 squared code steps)
        // sum / n is the mean squared error: a mean of 1 gives 10 log10(65025), about 48.1 dB. The
        // early 99 also keeps a zero error out of the division.
        return sum / n < 1e-8 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / n));
    };
    state.counters["PSNR_rgb"] = psnr(colour, 3.0 * kPixels);
    if (dxt5)
        state.counters["PSNR_a"] = psnr(alpha, kPixels);
}

typedef std::function<void(const Picture&, std::vector<uint8_t>&)> Encoder;

// The buffer is sized once for 65,536 blocks of 16 or 8 bytes, and the encoders write through its
// data pointer without resizing it. Quality is measured after the loop, on the last iteration's
// blocks, so decoding adds nothing to the time.
void RunEncoder(benchmark::State& state, const Picture& p, bool dxt5, const Encoder& encode) {
    std::vector<uint8_t> blocks(kPixels / 16 * (dxt5 ? 16 : 8));
    for (auto _ : state) {
        encode(p, blocks);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["MPix/s"] = benchmark::Counter((double)kPixels * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
    ReportQuality(state, p, blocks, dxt5);
}

void Ours(const Picture& p, std::vector<uint8_t>& blocks, bool dxt5) {
    if (dxt5)
        EncodePixels(blocks.data(), p.rgba.data(), kSize, kSize, kSize, kLayout_RGBA, kType_Dxt5);
    else
        EncodePixels(blocks.data(), p.rgb.data(), kSize / 2, kSize, kSize, kLayout_RGB, kType_Dxt1);
}

#ifdef AQUASIM_HAVE_STB_DXT
// stb_dxt takes one block at a time as 64 contiguous RGBA bytes, so each is gathered from four
// picture rows, and that copying counts in the peer's time. Blocks go out left to right, then top
// to bottom, as ReportQuality's decoder reads them back.
void Stb(const Picture& p, std::vector<uint8_t>& blocks, bool dxt5, int mode) {
    uint8_t block[64];
    uint8_t* out = blocks.data();
    for (uint32_t by = 0; by < kSize; by += 4) {
        for (uint32_t bx = 0; bx < kSize; bx += 4) {
            for (int r = 0; r < 4; ++r)
                std::memcpy(block + 16 * r, &p.bytes[((by + r) * kSize + bx) * 4], 16);
            stb_compress_dxt_block(out, block, dxt5 ? 1 : 0, mode);
            out += dxt5 ? 16 : 8;
        }
    }
}
#endif

void RegisterAll() {
    for (const Picture& p : Pictures()) {
        for (bool dxt5 : {false, true}) {
            // Names that pair ours with each peer in the closing table of scripts/bench.sh.
            const std::string prefix = dxt5 ? "BM_Dxt5Encode_" : "BM_Dxt1Encode_";
            // The benchmarks run after this function has returned, so their lambda takes the
            // pointer, dxt5 and the encoder by value; references to these locals would dangle.
            const Picture* pic = &p;
            auto add = [&](const std::string& who, Encoder e) {
                benchmark::RegisterBenchmark((prefix + who + "/" + p.name).c_str(), [pic, dxt5, e](benchmark::State& s) {
                    RunEncoder(s, *pic, dxt5, e);
                })->Unit(benchmark::kMillisecond);
            };
            add("Ours", [dxt5](const Picture& q, std::vector<uint8_t>& b) { Ours(q, b, dxt5); });
#ifdef AQUASIM_HAVE_STB_DXT
            add("PeerStbNormal", [dxt5](const Picture& q, std::vector<uint8_t>& b) { Stb(q, b, dxt5, STB_DXT_NORMAL); });
            add("PeerStbHighQual", [dxt5](const Picture& q, std::vector<uint8_t>& b) { Stb(q, b, dxt5, STB_DXT_HIGHQUAL); });
#endif
#ifdef AQUASIM_HAVE_SQUISH
            const int format = dxt5 ? squish::kDxt5 : squish::kDxt1;
            add("PeerSquishRange", [format](const Picture& q, std::vector<uint8_t>& b) {
                squish::CompressImage(q.bytes.data(), kSize, kSize, b.data(), format | squish::kColourRangeFit);
            });
            add("PeerSquishCluster", [format](const Picture& q, std::vector<uint8_t>& b) {
                squish::CompressImage(q.bytes.data(), kSize, kSize, b.data(), format | squish::kColourClusterFit);
            });
#endif
        }
    }
    // Decoding throughput.
    for (bool dxt5 : {false, true}) {
        const std::string prefix = dxt5 ? "BM_Dxt5Decode_" : "BM_Dxt1Decode_";
        // Only the gradient picture is decoded. Both decoders read blocks that our encoder makes
        // before the timed loop, but ours writes floats, four or three per pixel, where squish
        // writes RGBA bytes for either format.
        benchmark::RegisterBenchmark((prefix + "Ours").c_str(), [dxt5](benchmark::State& state) {
            const Picture& p = Pictures()[0];
            std::vector<uint8_t> blocks(kPixels / 16 * (dxt5 ? 16 : 8));
            Ours(p, blocks, dxt5);
            std::vector<float> rows(kPixels * 4);
            for (auto _ : state) {
                if (dxt5)
                    DecodePixels(rows.data(), blocks.data(), kSize, kSize, kSize, kLayout_RGBA, kType_Dxt5);
                else
                    DecodePixels(rows.data(), blocks.data(), kSize / 2, kSize, kSize, kLayout_RGB, kType_Dxt1);
                benchmark::DoNotOptimize(rows.data());
            }
            state.counters["MPix/s"] = benchmark::Counter((double)kPixels * state.iterations() / 1e6,
                                                          benchmark::Counter::kIsRate);
        })->Unit(benchmark::kMillisecond);
#ifdef AQUASIM_HAVE_SQUISH
        benchmark::RegisterBenchmark((prefix + "PeerSquish").c_str(), [dxt5](benchmark::State& state) {
            const Picture& p = Pictures()[0];
            std::vector<uint8_t> blocks(kPixels / 16 * (dxt5 ? 16 : 8));
            Ours(p, blocks, dxt5);
            std::vector<uint8_t> rgba(kPixels * 4);
            for (auto _ : state) {
                squish::DecompressImage(rgba.data(), kSize, kSize, blocks.data(), dxt5 ? squish::kDxt5 : squish::kDxt1);
                benchmark::DoNotOptimize(rgba.data());
            }
            state.counters["MPix/s"] = benchmark::Counter((double)kPixels * state.iterations() / 1e6,
                                                          benchmark::Counter::kIsRate);
        })->Unit(benchmark::kMillisecond);
#endif
    }
}

// Initialising this constant is what calls RegisterAll; the comma expression then yields 0. The
// pictures are built during the same call, even when a filter leaves these benchmarks out.
const int kRegistered = (RegisterAll(), 0);

}  // namespace
