// Block encoders: gather a block into fixed work arrays, fit endpoints, pick indices by rounding.
// Every float-to-integer step goes through an explicit clamp, so NaN inputs give the upper bound.
#include "image/BlockEncoders.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/MathTypes.h"
#include "core/Polynomial.h"
#include "image/BlockCodec.h"
#include "image/GrFormat.h"
#include "image/PackedFields.h"
#include "image/PixelRowKernel.h"
#include "image/PixelRows.h"
#include "image/SortFloats.h"
#include "image/SrgbTransfer.h"

namespace {

// Compresses 4 x 4 pixel blocks of floats into DXT1, DXT3, DXT5 and RGTC blocks. The layout entry
// points pick a row routine, which applies one block encoder across the image; that encoder
// gathers pixels into a BlockWork and hands its arrays to the colour or channel fit. Weights carry
// the one shared convention: a pixel with weight 0, outside the image or transparent, has no
// influence on the end points. Both fits work relative to the weighted mean, and the order in
// which they store their two end points tells a decoder which palette mode to use, so end points
// and indices must change together.
const float kLargest = 3.4028235e38f;

// Packs 5:6:5 with red in the top bits, so fields 31, 0 and 0 give 0xF800. NearlySolidWord builds
// the same word from its own scales and shifts, and the two must agree.
uint32_t ColourWord(float r, float g, float b) {
    return UnormField(r, 31.0f) << 11 | UnormField(g, 63.0f) << 5 | UnormField(b, 31.0f);
}

// roundf of x clamped to [0, top] (NaN gives top). roundf rounds halves away from zero, so for
// k >= 1 it reaches k exactly when x >= k - 0.5: counting those k gives the same index without a
// library call or a branch on the data.
template <uint32_t top>
inline uint32_t RoundedIndex(float x) {
    // Every comparison with NaN is false, so the loop adds nothing and the start value alone
    // decides. For top = 3 and x = 1.5, the thresholds 0.5 and 1.5 are met and 2.5 is not, giving
    // 2; values below 0.5 give 0 and large ones stop at top.
    uint32_t index = x != x ? top : 0;
    for (uint32_t k = 1; k <= top; ++k)
        index += x >= float(k) - 0.5f;
    return index;
}

// Principal axis of the scaled covariance; (0, 0, 0) where no direction stands out.
Vec3 PrincipalAxis(const Mat3& covariance) {
    float roots[3] = {0.0f, 0.0f, 0.0f};
    int count = SymmetricEigenvalues3(roots, covariance);
    float eigenvalue;
    if (count == 1) {
        // With a single root no direction is preferred, so the unit grey diagonal serves, each
        // component about 0.577.
        float s = 1.0f / std::sqrt(3.0f);
        return {s, s, s};
    } else if (count == 2) {
        eigenvalue = roots[0];  // the root of multiplicity one
    } else if (count == 3) {
        SortFloats(roots, roots + 3);
        eigenvalue = roots[2];
    } else {
        return {0.0f, 0.0f, 0.0f};
    }
    Vec3 v = {0.0f, 0.0f, 0.0f};  // left as it is when every cross product is zero
    ComputeEigenvector(v, covariance, eigenvalue);
    float lengthSquared = Vec3::LengthSquared(v);
    // Written as a negated test so that a NaN length is caught too. With a zero axis every
    // projection in the fit is 0, and both end points fall on the mean.
    if (!(lengthSquared > 0.0f)) return {0.0f, 0.0f, 0.0f};
    float length = std::sqrt(lengthSquared);
    return {v.x / length, v.y / length, v.z / length};
}

// The colour word of a four-colour block whose weighted colours all lie within a rounding step of
// their mean. The fit's end points are mean + low * axis and mean + high * axis, where |low| and
// |high| are at most 0.75 of the largest |t| plus roundings and |t| is at most the axis's length
// (1.25 allowing for a length squared in subnormals) times the colour's spread plus the roundings of
// the two dot products. So whatever axis the eigen solve gives, each end point lies within `reach`
// of the mean; where every colour field quantises alike over that span, both words are the mean's
// and, the words being equal, every index is 0. Answers false where that cannot be shown (weights
// other than 0 and 1, a spread or magnitude out of range, NaN, a field changing within reach).
bool NearlySolidWord(const float colours[16][3], const float weights[16], const float mean[3], uint32_t& word) {
    // Without a branch per pixel: blocks of one colour and blocks of two alternate unpredictably.
    float spread = 0.0f, magnitude = 0.0f;
    // Both flags are combined with bitwise operators, so every pixel is examined without
    // short-circuit jumps.
    bool weighted = false, fits = true;
    for (int k = 0; k < 16; ++k) {
        const bool live = weights[k] != 0.0f;
        const float* c = colours[k];
        const float s = std::fabs(c[0] - mean[0]) + std::fabs(c[1] - mean[1]) + std::fabs(c[2] - mean[2]);
        const float m = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]);
        weighted |= live;
        fits &= (!live) | ((weights[k] == 1.0f) & (s < 1e-3f) & (m < 1e6f));  // NaN fails
        // Pixels of weight 0 are kept out of both maxima, since their colours do not take part in
        // the fit.
        spread = live & (s > spread) ? s : spread;
        magnitude = live & (m > magnitude) ? m : magnitude;
    }
    // A block with no weighted pixel is left to the full fit.
    if (!weighted || !fits) return false;
    // The mean goes into the dot products as well, so its size adds to their possible rounding
    // error.
    magnitude += std::fabs(mean[0]) + std::fabs(mean[1]) + std::fabs(mean[2]);
    // A block of exactly (0.5, 0.5, 0.5) has spread 0 and magnitude 1.5 + 1.5 = 3, so reach is 5.2
    // x 3e-6, about 1.6e-5.
    const float reach = 4.0f * 1.3f * (spread + 1e-6f * magnitude);
    static const float kScale[3] = {31.0f, 63.0f, 31.0f};
    static const uint32_t kShift[3] = {11, 5, 0};
    word = 0;
    for (int c = 0; c < 3; ++c) {
        // Quantising keeps order, so equal codes at both ends of the span cover every value
        // between them. A mean close to the edge between two codes fails here and goes to the full
        // fit.
        const uint32_t low = UnormField(mean[c] - reach, kScale[c]), high = UnormField(mean[c] + reach, kScale[c]);
        // The word may be partly built at this point, so a caller must not use it after a false
        // answer.
        if (low != high) return false;
        word |= low << kShift[c];
    }
    return true;
}

// Encodes one channel into 8 bytes: two end codes, then sixteen 3-bit indices. The end codes come
// from the smallest and largest weighted values, and each index from where a value lies on the
// eight-step ramp between them. With eight pixels at 0.2 and eight at 0.8 the codes are 51 and
// 204, stored as 204 then 51; the 0.8 pixels get index 0 and the 0.2 pixels index 1.
template <bool isSigned>
void EncodeChannel(uint8_t* block, const float values[16], const float weights[16]) {
    float total = 0.0f, sum = 0.0f;
    for (int k = 0; k < 16; ++k) {
        total += weights[k];
        sum += weights[k] * values[k];
    }
    // When all weights are 0 this avoids dividing zero by zero.
    const float mean = total != 0.0f ? sum / total : sum;
    float d[16] = {};
    float dmin = kLargest, dmax = -kLargest;
    for (int k = 0; k < 16; ++k) {
        if (weights[k] == 0.0f) continue;
        d[k] = values[k] - mean;
        if (d[k] < dmin) dmin = d[k];
        if (d[k] > dmax) dmax = d[k];
    }
    // Values are held as distances from the mean, so the mean has to be added back before the ends
    // are quantised.
    const float mid = (dmax + dmin) * 0.5f;
    float half = (dmax - dmin) * 0.5f;
    int32_t code0, code1;
    if (isSigned) {
        // The range stops at -127, so the code -128 is not produced. Floor after adding 0.5 rounds
        // negative values properly, where a plain cast would truncate towards zero: -0.5 becomes
        // -63.5 + 0.5 = -63.
        code0 = (int32_t)std::floor(ClampNanHigh((mid - half + mean) * 127.0f + 0.5f, -127.0f, 127.0f));
        code1 = (int32_t)std::floor(ClampNanHigh((mid + half + mean) * 127.0f + 0.5f, -127.0f, 127.0f));
    } else {
        code0 = (int32_t)UnormField(mid - half + mean, 255.0f);
        code1 = (int32_t)UnormField(mid + half + mean, 255.0f);
    }
    uint64_t indices = 0;
    // Equal codes keep all indices at 0, so every pixel takes the first code. This also guards the
    // division below, because a half of zero always gives equal codes.
    if (code0 != code1) {
        if (code0 < code1) {  // the larger code first: the eight-value mode
            int32_t t = code0;
            code0 = code1;
            code1 = t;
            // Negating half makes ramp position 0 fall on the new code0; without it every index
            // would select the opposite end.
            half = -half;
        }
        // Turns a ramp position into the stored index: the ends are indices 0 and 1, and the six
        // steps between them are 2 to 7, counted from code0.
        static const uint32_t kOrder[8] = {0, 2, 3, 4, 5, 6, 7, 1};
        for (int k = 0; k < 16; ++k) {
            uint32_t x = RoundedIndex<7>((d[k] - mid) * 3.5f / half + 3.5f);
            // Three bits a pixel with pixel 0 lowest, 48 bits in all, which is why six bytes are
            // stored.
            indices |= (uint64_t)kOrder[x] << (3 * k);
        }
    }
    block[0] = (uint8_t)code0;
    block[1] = (uint8_t)code1;
    StoreWordLE(block + 2, indices, 6);
}

// Gathered block: colours, weights and up to two value arrays, zero outside the image.
struct BlockWork {
    // Pixel k is row u, column v of the block with k = 4 x u + v, the order in which indices are
    // packed; the three floats are R, G, B.
    float colours[16][3];
    // 1 for a pixel that counts, 0 for one outside the image or, in DXT1 RGBA, a transparent one.
    float weights[16];
    // Alpha of RGBA pixels, or the first RGTC channel.
    float values[16];
    // The second RGTC channel; zero for the colour formats.
    float values2[16];
};

// Gathers colours (through the sRGB curve when asked), weights 1 and the alpha of RGBA pixels.
template <uint32_t N, bool srgb>
void GatherColours(BlockWork& w, const float* pixels, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    // This path skips the clearing below, so it has to assign every field of BlockWork itself; a
    // field added to the struct must be set here too.
    if (!srgb && columnsLeft >= 4 && rowsLeft >= 4) {  // a whole block: every pixel is written
        for (uint32_t u = 0; u < 4; ++u) {
            const float* p = pixels + (size_t)u * stride * N;
            for (uint32_t v = 0; v < 4; ++v) {
                const uint32_t k = 4 * u + v;
                for (int c = 0; c < 3; ++c) w.colours[k][c] = p[v * N + c];
                w.weights[k] = 1.0f;
                w.values[k] = N == 4 ? p[v * N + 3] : 0.0f;
                w.values2[k] = 0.0f;
            }
        }
        return;
    }
    // Slots the loops do not reach keep weight 0 and so stay out of the fit.
    std::memset(&w, 0, sizeof w);
    for (uint32_t u = 0; u < BlockSpan(rowsLeft); ++u) {
        for (uint32_t v = 0; v < BlockSpan(columnsLeft); ++v) {
            const float* p = pixels + ((size_t)u * stride + v) * N;
            const uint32_t k = 4 * u + v;
            for (int c = 0; c < 3; ++c) w.colours[k][c] = srgb ? LinearToSrgb(p[c]) : p[c];
            w.weights[k] = 1.0f;
            // Alpha is copied as it is, even when the colours go through the sRGB curve.
            if (N == 4) w.values[k] = p[3];
        }
    }
}

// Without alpha the block is always four-colour, so no pixel inside the image can decode as
// transparent black.
template <bool srgb>
void EncodeDxt1RGB(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                   uint32_t rowsLeft) {
    BlockWork w;
    GatherColours<3, srgb>(w, pixels, stride, columnsLeft, rowsLeft);
    EncodeColorBlock(destination, w.colours, w.weights, true);
}

// Alpha is reduced to one bit: a single pixel below 0.5 switches the whole block to three-colour
// mode, where index 3 is transparent black.
template <bool srgb>
void EncodeDxt1RGBA(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                    uint32_t rowsLeft) {
    BlockWork w;
    GatherColours<4, srgb>(w, pixels, stride, columnsLeft, rowsLeft);
    bool fourColour = true;
    // Only pixels inside the image are tested. The cleared slots hold alpha 0 and would otherwise
    // force three-colour mode on every partial block.
    for (uint32_t u = 0; u < BlockSpan(rowsLeft); ++u) {
        for (uint32_t v = 0; v < BlockSpan(columnsLeft); ++v) {
            const uint32_t k = 4 * u + v;
            if (!(w.values[k] >= 0.5f)) {  // transparent, NaN included: no colour, no weight
                fourColour = false;
                // The zero weight is what makes the colour fit write index 3 for this pixel.
                w.weights[k] = 0.0f;
                w.colours[k][0] = w.colours[k][1] = w.colours[k][2] = 0.0f;
            }
        }
    }
    EncodeColorBlock(destination, w.colours, w.weights, fourColour);
}

// Writes 8 bytes of alpha followed by 8 bytes of colour. Since alpha is stored separately,
// transparent pixels keep their weight in the colour fit and the colour half is always
// four-colour.
template <bool explicitAlpha, bool srgb>
void EncodeDxtAlpha(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                    uint32_t rowsLeft) {
    BlockWork w;
    GatherColours<4, srgb>(w, pixels, stride, columnsLeft, rowsLeft);
    if (explicitAlpha) {
        // Two pixels share a byte, the even one in the low four bits: alpha codes 15 and 0 give
        // 0x0F.
        for (int k = 0; k < 16; k += 2)
            destination[k / 2] = (uint8_t)(UnormField(w.values[k], 15.0f) | UnormField(w.values[k + 1], 15.0f) << 4);
    } else {
        EncodeChannelBlock(destination, w.values, w.weights);
    }
    EncodeColorBlock(destination + 8, w.colours, w.weights, true);
}

// Each channel becomes its own 8-byte block, fitted independently but with the same weights; N is
// both the floats a pixel and the number of channels.
template <uint32_t N, bool isSigned>
void EncodeRgtc(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    BlockWork w;
    std::memset(&w, 0, sizeof w);
    for (uint32_t u = 0; u < BlockSpan(rowsLeft); ++u) {
        for (uint32_t v = 0; v < BlockSpan(columnsLeft); ++v) {
            const float* p = pixels + ((size_t)u * stride + v) * N;
            const uint32_t k = 4 * u + v;
            w.weights[k] = 1.0f;
            w.values[k] = p[0];
            if (N == 2) w.values2[k] = p[1];
        }
    }
    EncodeChannel<isSigned>(destination, w.values, w.weights);
    if (N == 2) EncodeChannel<isSigned>(destination + 8, w.values2, w.weights);
}

}  // namespace

namespace {

// With a total weight of 0 the sums are returned undivided, which avoids zero divided by zero.
void WeightedMean(float mean[3], const float colours[16][3], const float weights[16]) {
    float total = 0.0f, sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 16; ++k) {
        total += weights[k];
        for (int c = 0; c < 3; ++c) sum[c] += weights[k] * colours[k][c];
    }
    for (int c = 0; c < 3; ++c) mean[c] = total != 0.0f ? sum[c] / total : sum[c];
}

// Projects the weighted colours on the principal axis through the mean, puts the two end points on
// that axis, and gives each pixel the nearest palette position by its projection. The mean is a
// parameter so that EncodeColorBlock can reuse the one it computed for the solid test.
void FitColorBlockAbout(uint8_t* block, const float colours[16][3], const float weights[16], bool fourColour,
                        const float mean[3]) {
    float xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    for (int k = 0; k < 16; ++k) {
        const float w = weights[k];
        if (w == 0.0f) continue;
        const float dx = colours[k][0] - mean[0], dy = colours[k][1] - mean[1], dz = colours[k][2] - mean[2];
        xx += w * dx * dx;
        yy += w * dy * dy;
        zz += w * dz * dz;
        xy += w * dx * dy;
        xz += w * dx * dz;
        yz += w * dy * dz;
    }
    // Dividing by the largest entry keeps the axis direction but brings the matrix to a magnitude
    // of 1, so the eigen solve does not work with tiny numbers when colours are close together. A
    // zero matrix is left alone.
    float scale = 0.0f;
    for (float e : {xx, yy, zz, xy, xz, yz}) scale = std::fabs(e) > scale ? std::fabs(e) : scale;
    if (scale != 0.0f) {
        xx /= scale;
        yy /= scale;
        zz /= scale;
        xy /= scale;
        xz /= scale;
        yz /= scale;
    }
    const Mat3 covariance = {{xx, xy, xz, xy, yy, yz, xz, yz, zz}};
    const Vec3 axis = PrincipalAxis(covariance);

    // With the mean's own projection subtracted, t is the signed distance from the mean along the
    // axis.
    const float p0 = axis.y * mean[1] + axis.x * mean[0] + axis.z * mean[2];
    float t[16] = {};
    float tmin = kLargest, tmax = -kLargest;
    for (int k = 0; k < 16; ++k) {
        if (weights[k] == 0.0f) continue;
        t[k] = (axis.y * colours[k][1] + axis.x * colours[k][0] + axis.z * colours[k][2]) - p0;
        if (t[k] < tmin) tmin = t[k];
        if (t[k] > tmax) tmax = t[k];
    }
    // Pulls the end points towards the mean. Projections from -0.4 to 0.4 give ends at -0.3 and
    // 0.3 in four-colour mode, with palette entries at -0.3, -0.1, 0.1 and 0.3; the outermost
    // pixels then round to the ends.
    const float inset = fourColour ? 0.75f : 0.6666667f;
    const float mid = (tmax + tmin) * 0.5f * inset;
    float half = (tmax - tmin) * 0.5f * inset;
    const float low = mid - half, high = mid + half;
    uint32_t colour0 = ColourWord(mean[0] + low * axis.x, mean[1] + low * axis.y, mean[2] + low * axis.z);
    uint32_t colour1 = ColourWord(mean[0] + high * axis.x, mean[1] + high * axis.y, mean[2] + high * axis.z);

    uint32_t indices = 0;
    // Equal words decode in three-colour mode, where index 3 would be black, so a four-colour
    // block keeps index 0 throughout. A three-colour block goes on even with equal words, because
    // its transparent pixels still need index 3.
    if (!(fourColour && colour0 == colour1)) {
        // The mode is not stored anywhere else: colour0 > colour1 means four colours, anything
        // else three. Swapping the words reverses the ramp, hence the negated half.
        if ((colour0 > colour1) != fourColour) {
            uint32_t swap = colour0;
            colour0 = colour1;
            colour1 = swap;
            half = -half;
        }
        // The palette position of every pixel first (independent divisions), then the indices.
        uint32_t position[16];
        // Happens in three-colour mode when all weighted pixels project to the same point.
        // Dividing would give 0 / 0, and the NaN would select the last position.
        if (half == 0.0f) {
            for (int k = 0; k < 16; ++k) position[k] = 0;
        } else if (fourColour) {
            // Maps distances from -half to half onto 0 to 3. In the example with ends at 0.3 and
            // -0.3 after a swap, t = 0.1 gives 0.1 x 1.5 / -0.3 + 1.5 = 1, which becomes index 2,
            // the entry nearer to colour0.
            for (int k = 0; k < 16; ++k) position[k] = RoundedIndex<3>((t[k] - mid) * 1.5f / half + 1.5f);
        } else {
            for (int k = 0; k < 16; ++k) position[k] = RoundedIndex<2>((t[k] - mid) / half + 1.0f);
        }
        // Position to index: {0, 2, 3, 1} for four colours, {0, 2, 1} for three, packed two bits each.
        const uint32_t order = fourColour ? 0x78 : 0x18;
        for (int k = 0; k < 16; ++k) {
            // In three-colour mode index 3 marks the transparent pixels. In a four-colour block
            // built by the encoders here, weight 0 only occurs outside the image, so the value is
            // not seen.
            const uint32_t index = weights[k] == 0.0f ? 3 : order >> (2 * position[k]) & 3;
            indices |= index << (2 * k);
        }
    }
    StoreLE16(block, colour0);
    StoreLE16(block + 2, colour1);
    StoreLE32(block + 4, indices);
}

}  // namespace

// Tries the solid shortcut before the full fit. The shortcut is limited to four-colour blocks
// because it writes index 0 everywhere, while three-colour blocks need index 3 for pixels of
// weight 0.
void EncodeColorBlock(uint8_t* block, const float colours[16][3], const float weights[16], bool fourColour) {
    float mean[3];
    WeightedMean(mean, colours, weights);
    uint32_t solid;
    if (fourColour && NearlySolidWord(colours, weights, mean, solid)) {
        StoreLE16(block, solid);
        StoreLE16(block + 2, solid);
        StoreLE32(block + 4, 0);
        return;
    }
    FitColorBlockAbout(block, colours, weights, fourColour, mean);
}

// Always runs the full fit, without the solid shortcut of EncodeColorBlock.
void FitColorBlock(uint8_t* block, const float colours[16][3], const float weights[16], bool fourColour) {
    float mean[3];
    WeightedMean(mean, colours, weights);
    FitColorBlockAbout(block, colours, weights, fourColour, mean);
}

// Codes run from 0 to 255; DXT5 alpha is encoded through this as well.
void EncodeChannelBlock(uint8_t* block, const float values[16], const float weights[16]) {
    EncodeChannel<false>(block, values, weights);
}

// Codes run from -127 to 127 and are stored as two's complement bytes.
void EncodeChannelBlockSigned(uint8_t* block, const float values[16], const float weights[16]) {
    EncodeChannel<true>(block, values, weights);
}

// The short parameters of these wrappers are, in order, destination, pixels, stride in pixels,
// columnsLeft and rowsLeft.
void EncodeBlockDxt1RGB(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxt1RGB<false>(d, p, s, c, r);
}
void EncodeBlockDxt1RGBA(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxt1RGBA<false>(d, p, s, c, r);
}
void EncodeBlockDxt1SrgbRGB(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxt1RGB<true>(d, p, s, c, r);
}
void EncodeBlockDxt1SrgbRGBA(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxt1RGBA<true>(d, p, s, c, r);
}
// The first template flag selects explicit 4-bit alpha over an interpolated channel block, the
// second the sRGB curve for the colours.
void EncodeBlockDxt3(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxtAlpha<true, false>(d, p, s, c, r);
}
void EncodeBlockDxt3Srgb(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxtAlpha<true, true>(d, p, s, c, r);
}
void EncodeBlockDxt5(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxtAlpha<false, false>(d, p, s, c, r);
}
void EncodeBlockDxt5Srgb(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeDxtAlpha<false, true>(d, p, s, c, r);
}
// The template arguments are the channel count and whether the codes are signed.
void EncodeBlockRgtcx1(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeRgtc<1, false>(d, p, s, c, r);
}
void EncodeBlockRgtcx2(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeRgtc<2, false>(d, p, s, c, r);
}
void EncodeBlockRgtcSignedx1(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeRgtc<1, true>(d, p, s, c, r);
}
void EncodeBlockRgtcSignedx2(uint8_t* d, const float* p, uint32_t s, uint32_t c, uint32_t r) {
    EncodeRgtc<2, true>(d, p, s, c, r);
}

// Defines a row routine with the block encoder as a template argument. N must equal the floats a
// pixel that the encoder reads and Bytes the size it writes, or blocks would be read or placed at
// wrong offsets.
#define DEFINE_BLOCK_ENCODE_ROWS(Name, Block, N, Bytes)                                                             \
    void EncodeRows##Name(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width, \
                          uint32_t height) {                                                                        \
        EncodeBlockRowsOf<Block, N, Bytes>(destination, rows, pitch, padded, width, height);                        \
    }

DEFINE_BLOCK_ENCODE_ROWS(Dxt1RGB, EncodeBlockDxt1RGB, 3, 8)
DEFINE_BLOCK_ENCODE_ROWS(Dxt1RGBA, EncodeBlockDxt1RGBA, 4, 8)
DEFINE_BLOCK_ENCODE_ROWS(Dxt1SrgbRGB, EncodeBlockDxt1SrgbRGB, 3, 8)
DEFINE_BLOCK_ENCODE_ROWS(Dxt1SrgbRGBA, EncodeBlockDxt1SrgbRGBA, 4, 8)
DEFINE_BLOCK_ENCODE_ROWS(Dxt3, EncodeBlockDxt3, 4, 16)
DEFINE_BLOCK_ENCODE_ROWS(Dxt3Srgb, EncodeBlockDxt3Srgb, 4, 16)
DEFINE_BLOCK_ENCODE_ROWS(Dxt5, EncodeBlockDxt5, 4, 16)
DEFINE_BLOCK_ENCODE_ROWS(Dxt5Srgb, EncodeBlockDxt5Srgb, 4, 16)
DEFINE_BLOCK_ENCODE_ROWS(Rgtcx1, EncodeBlockRgtcx1, 1, 8)
DEFINE_BLOCK_ENCODE_ROWS(Rgtcx2, EncodeBlockRgtcx2, 2, 16)
DEFINE_BLOCK_ENCODE_ROWS(RgtcSignedx1, EncodeBlockRgtcSignedx1, 1, 8)
DEFINE_BLOCK_ENCODE_ROWS(RgtcSignedx2, EncodeBlockRgtcSignedx2, 2, 16)

namespace {

// Layouts for which no kernel is returned leave the destination untouched. Width is passed twice
// because the rows have no padding here, so the padded width equals the real one.
void EncodeByLayoutChoice(PixelRowEncoder one, PixelRowEncoder two, bool rgtc, uint8_t* destination, const float* rows,
                          uint32_t pitch, uint32_t width, uint32_t height, uint32_t layout) {
    PixelRowEncoder kernel = BlockKernelForLayout(one, two, rgtc, layout);
    if (kernel) kernel(destination, rows, pitch, width, width, height);
}

}  // namespace

// The RGB kernel reads 3 floats a pixel and the RGBA kernel 4, so the layout must describe how
// rows is really laid out.
void EncodeBlocksDxt1(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout) {
    EncodeByLayoutChoice(EncodeRowsDxt1RGB, EncodeRowsDxt1RGBA, false, destination, rows, pitch, width, height, layout);
}

void EncodeBlocksDxt1Srgb(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                          uint32_t layout) {
    EncodeByLayoutChoice(EncodeRowsDxt1SrgbRGB, EncodeRowsDxt1SrgbRGBA, false, destination, rows, pitch, width, height,
                         layout);
}

// The one-channel kernel writes 8 bytes a block and the two-channel kernel 16, so the destination
// size depends on the layout.
void EncodeBlocksRgtc(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout) {
    EncodeByLayoutChoice(EncodeRowsRgtcx1, EncodeRowsRgtcx2, true, destination, rows, pitch, width, height, layout);
}

void EncodeBlocksRgtcSigned(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout) {
    EncodeByLayoutChoice(EncodeRowsRgtcSignedx1, EncodeRowsRgtcSignedx2, true, destination, rows, pitch, width, height,
                         layout);
}
