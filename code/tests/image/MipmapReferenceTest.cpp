// Mipmap chains against a plain reference: separate buffers, clamp-to-edge indexing and the stated
// order of operations, bit for bit on every level, with canary bytes around the working buffer and
// the pixel bytes to show that the kernels, rings included, stay inside them.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "image/MipRows.h"
#include "image/MipRowsPacked.h"
#include "image/MipmapGenerator.h"

namespace {

// The order is destination, source, row pitch in bytes, padded width, width, rows. Each call here
// passes the level's width for both widths, because the planes of the reference carry no margins.
typedef void (*Reader)(float*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
typedef void (*Writer)(uint8_t*, const float*, uint32_t, uint32_t, uint32_t, uint32_t);

// One kernel pair together with the component type and layout that must lead the image code to it.
// The reference calls the two pointers directly while the image is given only type and layout, so
// a wrong dispatch shows up as differing bytes. The channel count must match what the kernels read
// and write, since it sizes the float buffers.
struct Pair {
    uint32_t type, channels, layout;
    Reader read;
    Writer write;
    float low, high;  // range of the random level-0 values
};

// The pairs the dispatch must reach for (type, layout): sRGB A and LA take their own readers.
const Pair kPairs[] = {
    {kType_Unorm8, 1, kLayout_L, ReadMipRowsUnorm8x1, WriteMipRowsUnorm8x1, 0, 1},
    {kType_Unorm8, 2, kLayout_LA, ReadMipRowsUnorm8x2, WriteMipRowsUnorm8x2, 0, 1},
    {kType_Unorm8, 3, kLayout_BGR, ReadMipRowsUnorm8x3, WriteMipRowsUnorm8x3, 0, 1},
    {kType_Unorm8, 4, kLayout_RGBA, ReadMipRowsUnorm8x4, WriteMipRowsUnorm8x4, 0, 1},
    {kType_Unorm8Srgb, 1, kLayout_A, ReadMipRowsUnorm8x1, WriteMipRowsUnorm8x1, 0, 1},
    {kType_Unorm8Srgb, 1, kLayout_R, ReadMipRowsUnorm8Srgbx1, WriteMipRowsUnorm8Srgbx1, 0, 1},
    {kType_Unorm8Srgb, 2, kLayout_LA, ReadMipRowsUnorm8SrgbLA, WriteMipRowsUnorm8SrgbLA, 0, 1},
    {kType_Unorm8Srgb, 2, kLayout_RG, ReadMipRowsUnorm8Srgbx2, WriteMipRowsUnorm8Srgbx2, 0, 1},
    {kType_Unorm8Srgb, 3, kLayout_RGB, ReadMipRowsUnorm8Srgbx3, WriteMipRowsUnorm8Srgbx3, 0, 1},
    {kType_Unorm8Srgb, 4, kLayout_BGRA, ReadMipRowsUnorm8Srgbx4, WriteMipRowsUnorm8Srgbx4, 0, 1},
    {kType_Float, 1, kLayout_Depth, ReadMipRowsFloatx1, WriteMipRowsFloatx1, -2, 2},
    {kType_Float, 2, kLayout_DepthStencil, ReadMipRowsFloatx2, WriteMipRowsFloatx2, -2, 2},
    {kType_Float, 3, kLayout_RGB, ReadMipRowsFloatx3, WriteMipRowsFloatx3, -2, 2},
    {kType_Float, 4, kLayout_RGBA, ReadMipRowsFloatx4, WriteMipRowsFloatx4, -2, 2},
    {kType_Half, 3, kLayout_RGB, ReadMipRowsHalfx3, WriteMipRowsHalfx3, -4, 4},
    {kType_Uint16, 1, kLayout_I, ReadMipRowsUint16x1, WriteMipRowsUint16x1, 0, 60000},
    {kType_Int16, 4, kLayout_RGBA, ReadMipRowsInt16x4, WriteMipRowsInt16x4, -3000, 3000},
    {kType_Snorm8, 2, kLayout_RG, ReadMipRowsSnorm8x2, WriteMipRowsSnorm8x2, -1, 1},
    {kType_Unorm16, 4, kLayout_BGRA, ReadMipRowsUnorm16x4, WriteMipRowsUnorm16x4, 0, 1},
    {kType_Packed565, 3, kLayout_RGB, ReadMipRowsPacked565, WriteMipRowsPacked565, 0, 1},
    {kType_Packed8888Srgb, 4, kLayout_RGBA, ReadMipRowsPacked8888Srgb, WriteMipRowsPacked8888Srgb, 0, 1},
    {kType_PackedFloat111110, 3, kLayout_RGB, ReadMipRowsPackedFloat111110, WriteMipRowsPackedFloat111110, 0, 8},
};

// Filter of one mode: down halves a level, sharpen then runs on the halved level and is skipped
// when empty. The index arithmetic expects an even number of down taps and an odd number of
// sharpen taps.
struct Taps {
    std::vector<float> down, sharpen;
    int rule;  // 0 sum, 1 maximum, 2 minimum
};

// The weights of modes 2 and 3 are 1, so minimum and maximum pick among unscaled pixels. In the
// other modes both sets sum to 1 (0.125 + 0.375 + 0.375 + 0.125, and -0.2 + 1.4 - 0.2), so a flat
// area keeps its value up to rounding. The test passes modes 1 to 4, which makes the default case
// mode 4.
Taps TapsOfMode(int mode) {
    switch (mode) {
    case 1:
        return {{0.5f, 0.5f}, {}, 0};
    case 2:
        return {{1.0f, 1.0f}, {}, 2};
    case 3:
        return {{1.0f, 1.0f}, {}, 1};
    default:
        return {{0.125f, 0.375f, 0.375f, 0.125f}, {-0.2f, 1.4f, -0.2f}, 0};
    }
}

// The operand order is part of the bit-exact contract: when both compare equal, the new value p is
// returned. With acc = +0 and p = -0 both the maximum and the minimum give -0, and swapping the
// operands would change that sign bit.
float Combine(int rule, float acc, float p) {
    if (rule == 0)
        return acc + p;
    if (rule == 1)
        return acc > p ? acc : p;
    return acc < p ? acc : p;
}

// Clamp-to-edge index for a row or column, with hi as the last valid index: for hi = 4, -1 becomes
// 0 and 6 becomes 4.
int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// A level of w x h pixels of n floats without margins.
struct Plane {
    int w, h, n;
    std::vector<float> v;
    // Rows are tight and the channels of a pixel are adjacent. With w = 3 and n = 2, at(1, 2, 1)
    // is element (2 * 3 + 1) * 2 + 1 = 15. There is no bounds check, so callers clamp first.
    float& at(int x, int y, int c) { return v[((size_t)y * w + x) * n + c]; }
};

// Halves both sides, rounding down but never below 1, with a full horizontal pass before the
// vertical one. Float sums depend on their order, so swapping the passes or the tap order would
// change low bits and break the comparison.
Plane Downsample(Plane& p, const Taps& t) {
    // lead is how many pixels the first tap lies before 2 * x: 0 for two taps, 1 for four. Four
    // taps at x = 0 thus want columns -1, 0, 1, 2 and read 0, 0, 1, 2 after clamping.
    const int T = (int)t.down.size(), lead = (T / 2 > 1 ? T / 2 : 1) - 1;
    // Only the width shrinks here, as the vertical pass still needs every source row. A width of 5
    // gives 2 columns; with two taps these read columns 0-1 and 2-3, so column 4 has no influence.
    Plane horizontal{p.w / 2 > 1 ? p.w / 2 : 1, p.h, p.n, {}};
    horizontal.v.resize((size_t)horizontal.w * horizontal.h * p.n);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < horizontal.w; ++x)
            for (int c = 0; c < p.n; ++c) {
                // The accumulator starts from the first product, not from 0. A zero start would
                // win over positive pixels in the minimum and over negative ones in the maximum,
                // and would turn a sum of negative zeros into +0.
                float acc = t.down[0] * p.at(Clamp(2 * x - lead, p.w - 1), y, c);
                for (int k = 1; k < T; ++k)
                    acc = Combine(t.rule, acc, t.down[k] * p.at(Clamp(2 * x - lead + k, p.w - 1), y, c));
                horizontal.at(x, y, c) = acc;
            }
    Plane out{horizontal.w, p.h / 2 > 1 ? p.h / 2 : 1, p.n, {}};
    out.v.resize((size_t)out.w * out.h * p.n);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            for (int c = 0; c < p.n; ++c) {
                // The clamp uses p.h because the intermediate plane still has the source height;
                // only its width has been halved.
                float acc = t.down[0] * horizontal.at(x, Clamp(2 * y - lead, p.h - 1), c);
                for (int m = 1; m < T; ++m)
                    acc = Combine(t.rule, acc, t.down[m] * horizontal.at(x, Clamp(2 * y - lead + m, p.h - 1), c));
                out.at(x, y, c) = acc;
            }
    return out;
}

// Separable filter at unchanged size, horizontal before vertical for the same bit-exact reason as
// in Downsample. With three taps half is 1, so pixel x reads x - 1, x and x + 1, clamped at the
// edges.
Plane Sharpen(Plane& p, const std::vector<float>& t) {
    const int T = (int)t.size(), half = (T - 1) / 2;
    // The copies serve to give both planes the right size; every element is overwritten. Separate
    // planes matter because a pass done in place would read neighbours it had already filtered.
    Plane horizontal = p, out = p;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            for (int c = 0; c < p.n; ++c) {
                float acc = t[0] * p.at(Clamp(x - half, p.w - 1), y, c);
                for (int k = 1; k < T; ++k)
                    acc += t[k] * p.at(Clamp(x + k - half, p.w - 1), y, c);
                horizontal.at(x, y, c) = acc;
            }
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            for (int c = 0; c < p.n; ++c) {
                // The second pass reads the horizontally filtered plane, not p, otherwise the
                // horizontal pass would be lost.
                float acc = t[0] * horizontal.at(x, Clamp(y - half, p.h - 1), c);
                for (int m = 1; m < T; ++m)
                    acc += t[m] * horizontal.at(x, Clamp(y + m - half, p.h - 1), c);
                out.at(x, y, c) = acc;
            }
    return out;
}

const uint8_t kCanary = 0xA5;
const size_t kCanaryBytes = 64;

// Each round builds one random image and derives its chain three ways: by the plain reference, by
// MipmapGenerator on a fenced copy, and by GenerateMipmaps. The last two must equal the first in
// every pixel byte.
TEST(MipmapReference, ChainsMatchBitForBit) {
    // The fixed seed gives the same sequence of sizes on every run, so a failing round can be
    // repeated.
    std::mt19937 random(35);
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        const Pair& pair = kPairs[round % (sizeof kPairs / sizeof kPairs[0])];
        // Dividing by 3 keeps the mode out of step with the 22 pairs. Modes repeat every 12 rounds
        // and pairs every 22, so within 132 rounds each pair meets all four modes; round % 4 alone
        // would give each pair only two of them.
        const int mode = 1 + (round / 3) % 4;
        // Sides run from 1 to 67, which brings in odd sizes, long thin images and levels where one
        // side has already reached 1.
        const uint32_t w = 1 + random() % 67, h = 1 + random() % 67;
        SCOPED_TRACE(testing::Message() << "type " << std::hex << pair.type << " layout " << pair.layout << std::dec
                                        << " mode " << mode << " size " << w << " x " << h);
        // Level 0 from random floats through the pair's own writer.
        SharedRef hold(DtImagedata::Create(kDimension_2D, pair.layout, pair.type, 1, 1, w, h, 1));
        DtImagedata& image = *hold.As<DtImagedata>();
        ASSERT_EQ(image.LevelCount(), 1u);
        std::uniform_real_distribution<float> value(pair.low, pair.high);
        std::vector<float> start((size_t)w * h * pair.channels);
        for (float& x : start)
            x = value(random);
        pair.write(image.LevelData(0, 0), start.data(), image.LevelRowPitch(0), w, w, h);

        // The reference chain.
        const Taps taps = TapsOfMode(mode);
        // Levels down to 1 x 1, counting level 0: for a longer side of 67 this is 6 + 1 = 7, with
        // sides 67, 33, 16, 8, 4, 2, 1.
        const uint32_t n = FloorLog2(w > h ? w : h) + 1;
        std::vector<std::vector<uint8_t>> expected(n);
        Plane level{(int)w, (int)h, (int)pair.channels, std::vector<float>(start.size())};
        // The reference starts from the stored bytes, not from the random floats, because the
        // writer has already rounded those to the component type and the generator can see only
        // the stored values.
        pair.read(level.v.data(), image.LevelData(0, 0), image.LevelRowPitch(0), w, w, h);

        // The real chain into an image whose bytes and working buffer are fenced by canaries.
        DtImagedata fenced;
        fenced.dimension = kDimension_2D;
        fenced.layout = pair.layout;
        fenced.componentType = pair.type;
        fenced.width = w;
        fenced.height = h;
        fenced.depth = 1;
        // Must be set before BuildLevelTables, as the offsets of the later levels follow from this
        // one.
        fenced.levelOffset[0] = kCanaryBytes;  // every level moves up behind the front fence
        ASSERT_TRUE(fenced.BuildLevelTables(n, 1));
        const uint32_t end = fenced.levelOffset[n - 1] + fenced.levelSize[n - 1];
        fenced.data.SetCount(end + kCanaryBytes, false);
        // The canary also fills the levels still to be generated, so a pixel the generator fails
        // to write keeps 0xA5 bytes instead of a plausible zero.
        std::memset(fenced.data.Data(), kCanary, end + kCanaryBytes);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(fenced.LevelData(0, 0) + y * fenced.LevelRowPitch(0), image.LevelData(0, 0) + y * image.LevelRowPitch(0),
                        fenced.LevelRowPitch(0));
        // The space the generator may use: level 0 enlarged by four columns and four rows, for 67
        // x 67 pixels of 4 channels 71 * 71 * 4 = 20164 floats. A write beyond it lands in a fence
        // of 16 floats, that is 64 bytes.
        const uint32_t floats = (w + 4) * (h + 4) * pair.channels;
        const uint32_t fence = 16;
        std::vector<float> work(floats + 2 * fence);
        std::memset(work.data(), kCanary, work.size() * 4);
        std::memset(work.data() + fence, 0, floats * 4);
        // The generator gets bare pointers into taps and work, so both must live until the run is
        // over. Without sharpening it gets a count of 0 and a null pointer.
        MipmapGenerator context = {&fenced, work.data() + fence, (uint32_t)taps.down.size(),
                                   (uint32_t)taps.sharpen.size(), taps.down.data(),
                                   taps.sharpen.empty() ? nullptr : taps.sharpen.data()};
        if (mode == 2)
            context.RunMinimum();
        else if (mode == 3)
            context.RunMaximum();
        else
            context.RunWeighted();

        // And through the entry point.
        image.GenerateMipmaps(mode, 0);
        ASSERT_EQ(image.LevelCount(), n);

        for (uint32_t i = 1; i < n; ++i) {
            // The chain goes on from the float plane, not from the bytes written for the previous
            // level, so rounding to the component type does not pile up. The sharpened plane is
            // also the source of the next level.
            level = Downsample(level, taps);
            if (!taps.sharpen.empty())
                level = Sharpen(level, taps.sharpen);
            // Asked for only after GenerateMipmaps, since the image had a single level before. The
            // rows of the fenced image are stepped with the same pitch, so both level tables must
            // agree on it.
            const uint32_t pitch = image.LevelRowPitch(i);
            std::vector<uint8_t> bytes((size_t)pitch * level.h, 0);
            pair.write(bytes.data(), level.v.data(), pitch, level.w, level.w, level.h);
            // Only pixel bytes are compared; bytes between the end of a row and the pitch are left
            // out.
            const uint32_t rowBytes = PixelByteSize(pair.layout, pair.type) * level.w;
            for (int y = 0; y < level.h; ++y) {
                ASSERT_EQ(0, std::memcmp(bytes.data() + y * pitch, image.LevelData(i, 0) + y * pitch, rowBytes))
                    << "level " << i << " row " << y;
                ASSERT_EQ(0, std::memcmp(bytes.data() + y * pitch, fenced.LevelData(i, 0) + y * pitch, rowBytes))
                    << "fenced level " << i << " row " << y;
            }
            ++checked;
        }
        for (size_t b = 0; b < kCanaryBytes; ++b) {
            ASSERT_EQ(fenced.data[b], kCanary) << "before the pixels";
            ASSERT_EQ(fenced.data[end + b], kCanary) << "after the pixels";
        }
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(work.data());
        for (size_t b = 0; b < fence * 4; ++b) {
            ASSERT_EQ(raw[b], kCanary) << "before the working buffer";
            ASSERT_EQ(raw[(fence + floats) * 4 + b], kCanary) << "after the working buffer";
        }
    }
    // Guards against a run that passes because it compared almost nothing. A round adds at most 6
    // levels, so 400 rounds give at most 2400, and passing 1500 takes more than 3.75 levels a
    // round on average.
    EXPECT_GT(checked, 1500);
}

}  // namespace
