// Full mipmap chains of 2048 x 2048 RGBA pictures in Unorm8, Unorm8Srgb and Float: filter mode 1
// beside stb_image_resize's box filter and mode 4 beside its default filter, the peer making each
// level from the previous one. Time per chain; the peer side runs only when libstb-dev is there.
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef AQUASIM_HAVE_STB_IMAGE
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#endif

namespace {

// The two sides start from the same cached picture, fill level 0 once outside the timed loop, and
// then rebuild the smaller levels in each iteration. Ours leaves the chain to
// DtImagedata::GenerateMipmaps, while Peer keeps one vector per level and halves the side down to
// 1 x 1. The macros at the end define and register a pair of functions for each filter and pixel
// type, and the peer half disappears when stb is not available. The size must stay a power of two,
// because Peer takes each source side to be exactly twice the target side.
const uint32_t kSize = 2048;

// Smooth shapes with some noise, the same bytes for every type (floats are bytes / 255).
std::vector<uint8_t> PictureBytes() {
    std::vector<uint8_t> bytes((size_t)kSize * kSize * 4);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            // A linear congruential step that relies on unsigned 32-bit wraparound. Its lowest
            // bits repeat after short periods, so the noise below is taken from the top three
            // bits.
            state = state * 1664525u + 1013904223u;
            uint8_t* p = &bytes[((size_t)y * kSize + x) * 4];
            p[0] = (uint8_t)(x / 8);
            // The noise adds 0 to 7 and the cast keeps the low byte, so values wrap: 255 + 3
            // becomes 2.
            p[1] = (uint8_t)((x ^ y) + (state >> 29));
            // A checkerboard of 128-pixel squares gives the filters hard edges: x = 130, y = 0 has
            // the sum 1 and gets 200, while x = 0, y = 0 gets 40.
            p[2] = (uint8_t)(((x / 128 + y / 128) % 2) ? 200 : 40);
            p[3] = (uint8_t)(255 - y / 8);
        }
    return bytes;
}

// The picture is built on the first call and then shared, so later benchmarks reuse the same
// bytes. Callers fetch it before their timed loops.
const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> bytes = PictureBytes();
    return bytes;
}

void Ours(benchmark::State& state, uint32_t type, int32_t mode) {
    // hold keeps the image alive; the reference taken from it below is valid only as long as hold
    // exists.
    SharedRef hold(DtImagedata::Create(kDimension_2D, kLayout_RGBA, type, 1, 1, kSize, kSize, 1));
    DtImagedata& image = *hold.As<DtImagedata>();
    const std::vector<uint8_t>& bytes = Picture();
    if (type == kType_Float) {
        float* f = reinterpret_cast<float*>(image.LevelData(0, 0));
        for (size_t i = 0; i < bytes.size(); ++i)
            f[i] = bytes[i] / 255.0f;
    } else {
        // The plain copy needs one byte per channel, which is why float images take the other
        // branch.
        std::memcpy(image.LevelData(0, 0), bytes.data(), bytes.size());
    }
    image.GenerateMipmaps(mode, 0);  // the pixel bytes take their final size, as the peer's levels have
    for (auto _ : state) {
        image.GenerateMipmaps(mode, 0);  // a repeated call recomputes every level from level 0
        benchmark::DoNotOptimize(image.data.Data());
    }
    state.SetLabel("ours");
}

#ifdef AQUASIM_HAVE_STB_IMAGE
enum PeerKind { kBox, kDefault };

// T must fit type: uint8_t for the two Unorm8 types and float for kType_Float. T selects the
// family of stb calls, while type decides how level 0 is scaled and which colour space is used.
template <typename T>
void Peer(benchmark::State& state, uint32_t type, PeerKind kind) {
    std::vector<std::vector<T>> levels;
    const std::vector<uint8_t>& bytes = Picture();
    levels.emplace_back(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        levels[0][i] = type == kType_Float ? (T)(bytes[i] / 255.0f) : (T)bytes[i];
    // Sides run from 1024 down to 1, which adds 11 levels to level 0. Halving 1 gives 0 and ends
    // the loop.
    for (uint32_t s = kSize / 2; s >= 1; s /= 2)
        levels.emplace_back((size_t)s * s * 4);
    const stbir_colorspace space = type == kType_Unorm8Srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR;
    for (auto _ : state) {
        // Each level reads the one before it, so the order matters: i = 1 shrinks 2048 to 1024,
        // and i = 11 shrinks 2 to 1.
        for (uint32_t i = 1, s = kSize / 2; s >= 1; ++i, s /= 2) {
            const int w = (int)s * 2, n = (int)s;
            // The branch must be chosen at compile time, since the pointers to the other element
            // type would not compile for this T.
            if constexpr (sizeof(T) == 1) {
                // A stride of 0 means tightly packed rows. The box and sRGB calls name channel 3
                // as alpha, so stb weights the colours by it; the plain default call names none
                // and filters the four channels alike.
                const uint8_t* in = levels[i - 1].data();
                uint8_t* out = levels[i].data();
                if (kind == kBox)
                    stbir_resize_uint8_generic(in, w, w, 0, out, n, n, 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                                               space, nullptr);
                else if (type == kType_Unorm8Srgb)
                    stbir_resize_uint8_srgb(in, w, w, 0, out, n, n, 0, 4, 3, 0);
                else
                    stbir_resize_uint8(in, w, w, 0, out, n, n, 0, 4);
            } else {
                const float* in = levels[i - 1].data();
                float* out = levels[i].data();
                if (kind == kBox)
                    stbir_resize_float_generic(in, w, w, 0, out, n, n, 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                                               space, nullptr);
                else
                    stbir_resize_float(in, w, w, 0, out, n, n, 0, 4);
            }
        }
        benchmark::DoNotOptimize(levels.back().data());
    }
    state.SetLabel("peer");
}
#endif

// MIPMAP_PEER is expanded only where MIPMAP_BENCH is used, so it may be defined further down, as
// long as that is before the first use.
#define MIPMAP_BENCH(Name, type, mode, kind, T)                                                              \
    void BM_Mipmap##Name##_Ours(benchmark::State& state) { Ours(state, type, mode); }                      \
    BENCHMARK(BM_Mipmap##Name##_Ours)->Unit(benchmark::kMillisecond);                                      \
    MIPMAP_PEER(Name, type, kind, T)

#ifdef AQUASIM_HAVE_STB_IMAGE
#define MIPMAP_PEER(Name, type, kind, T)                                                                     \
    void BM_Mipmap##Name##_PeerStb(benchmark::State& state) { Peer<T>(state, type, kind); }                \
    BENCHMARK(BM_Mipmap##Name##_PeerStb)->Unit(benchmark::kMillisecond);
#else
// Without stb the arguments are dropped unread, so kBox and kDefault need not exist in that build.
#define MIPMAP_PEER(Name, type, kind, T)
#endif

// The filter mode and the peer kind must be changed together: 1 goes with kBox and 4 with
// kDefault. The last argument is the peer's element type and has to match the pixel type.
MIPMAP_BENCH(BoxUnorm8, kType_Unorm8, 1, kBox, uint8_t)
MIPMAP_BENCH(BoxUnorm8Srgb, kType_Unorm8Srgb, 1, kBox, uint8_t)
MIPMAP_BENCH(BoxFloat, kType_Float, 1, kBox, float)
MIPMAP_BENCH(SharpenedUnorm8, kType_Unorm8, 4, kDefault, uint8_t)
MIPMAP_BENCH(SharpenedUnorm8Srgb, kType_Unorm8Srgb, 4, kDefault, uint8_t)
MIPMAP_BENCH(SharpenedFloat, kType_Float, 4, kDefault, float)

}  // namespace
