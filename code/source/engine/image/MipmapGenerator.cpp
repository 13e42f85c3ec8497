// Mipmap generation: the entry of DtImagedata, the dispatch tree by mode, type and layout, and the
// 243 pipelines, all instances of one template over a row reader, a row writer and two kernels.
#include "image/MipmapGenerator.h"

#include <cstdlib>
#include <cstring>

#include "core/ZeroedBlock.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "image/MipRows.h"
#include "image/MipRowsPacked.h"
#include "image/MipmapDownsample.h"
#include "image/MipmapSharpen.h"

namespace {

// What GenerateMipmaps may have to put back: the counts and the four level tables.
struct LevelTables {
    uint32_t levelCount, faceCount;
    uint32_t size[kImageMaxLevels], offset[kImageMaxLevels], pitch[kImageMaxLevels], face[kImageMaxLevels];

    // The byte counts come from the arrays of this struct, so the image's tables must have the
    // same element type and at least kImageMaxLevels entries.
    void Save(const DtImagedata& image) {
        levelCount = image.levelCount;
        faceCount = image.faceCount;
        std::memcpy(size, image.levelSize, sizeof size);
        std::memcpy(offset, image.levelOffset, sizeof offset);
        std::memcpy(pitch, image.levelRowPitch, sizeof pitch);
        std::memcpy(face, image.levelFaceSize, sizeof face);
    }
    // Puts back the tables but no pixel bytes, so it fits only the exits taken before the pixel
    // array has grown.
    void Restore(DtImagedata& image) const {
        image.levelCount = levelCount;
        image.faceCount = faceCount;
        std::memcpy(image.levelSize, size, sizeof size);
        std::memcpy(image.levelOffset, offset, sizeof offset);
        std::memcpy(image.levelRowPitch, pitch, sizeof pitch);
        std::memcpy(image.levelFaceSize, face, sizeof face);
    }
};

}  // namespace

uint32_t FloorLog2(uint32_t value) {
    uint32_t n = 0;
    // Counts shifts until 1 is left: 5 goes to 2, then 1, giving 2; 256 gives 8.
    while (value > 1) {
        value >>= 1;
        ++n;
    }
    return n;
}

void DtImagedata::GenerateMipmaps(int32_t mode, uint32_t maxLevels) {
    MipmapGenerator::Generate(*this, mode, maxLevels, AllocateZeroedBlock, ReleaseZeroedBlock);
}

// Works in a fixed order: build the new level tables, get the float buffer, grow the pixel array,
// then run the pipelines for the mode. The tables are saved first because both later acquisitions
// can fail and must then undo them.
void MipmapGenerator::Generate(DtImagedata& image, int32_t mode, uint32_t maxLevels,
                               void* (*allocateZeroed)(size_t), void (*release)(void*, size_t)) {
    const uint32_t type = image.ComponentType(), layout = image.Layout();
    if (image.Dimension() == kDimension_3D || IsCompressedType(type))
        return;
    const uint32_t largest = image.LargestDimension();
    // A full chain runs down to one pixel: a largest extent of 256 gives 8 + 1 = 9 levels. An
    // extent of 0 gives no level.
    uint32_t n = largest == 0 ? 0 : FloorLog2(largest) + 1;
    if (n > kImageMaxLevels)  // extents of 65536 and more: the tables hold 16 levels
        n = kImageMaxLevels;
    // A limit of 0 means the full chain, and a limit above the full count has no effect.
    if (maxLevels != 0 && maxLevels < n)
        n = maxLevels;
    LevelTables saved;
    saved.Save(image);
    if (!image.BuildLevelTables(n, image.faceCount))
        return;
    // Packed pipelines take their channel count from the type, plain ones from the layout, so the
    // buffer is sized for the larger of the two. PackedDepth32FStencil8, for example, runs with 3
    // floats per pixel whatever the layout says.
    const uint32_t packed = PackedComponentCount(type), channels = LayoutChannelCount(layout);
    const uint64_t floatsPerPixel = packed > channels ? packed : channels;
    if (image.levelCount == 0 || floatsPerPixel == 0 || PixelByteSize(layout, type) == 0)
        return;
    // The working buffer first, so that a refused allocation leaves the pixel bytes alone. Level 0
    // is sized as the kernels see it: a 1-D image of height 0 still has one row.
    const uint64_t w0 = image.width ? image.width : 1, h0 = image.height ? image.height : 1;
    // Four extra columns hold the margins, two on each side, and four extra rows hold the kernels'
    // ring. A 256 x 256 image with 4 floats per pixel needs 260 x 260 x 16 = 1081600 bytes.
    uint64_t bytes = 0;
    bool overflow = __builtin_mul_overflow(w0 + 4, h0 + 4, &bytes);
    // The flag is accumulated, so a first product that wrapped still counts even when the second
    // one fits.
    overflow |= __builtin_mul_overflow(bytes, floatsPerPixel * 4, &bytes);
    // The comparison with SIZE_MAX matters where size_t is narrower than 64 bits, since the cast
    // would cut the count short.
    void* block = overflow || bytes > SIZE_MAX ? nullptr : allocateZeroed((size_t)bytes);
    if (!block) {
        saved.Restore(image);
        return;
    }
    // The subtraction relies on the earlier return for a level count of 0. The end of the last
    // level is taken as the size of the whole pixel array.
    const uint32_t last = image.levelCount - 1;
    const uint32_t total = image.levelOffset[last] + image.levelSize[last];
    const uint32_t previous = image.data.Count();
    // A failure here has to undo two things, the working block and the tables.
    if (!image.data.TrySetCount(total)) {
        release(block, (size_t)bytes);
        saved.Restore(image);
        return;
    }
    // Only bytes beyond the old count are filled: growing from 64 to 84 bytes sets the last 20.
    // They keep this value when no pipeline runs, as with an unlisted mode or a plain type in a
    // layout without pipelines.
    if (total > previous)
        std::memset(image.data.Data() + previous, 0xFF, total - previous);

    // Box, weighted and sharpening taps each sum to 1, so flat areas keep their value: 0.125 +
    // 0.375 + 0.375 + 0.125 and -0.2 + 1.4 - 0.2. The extreme taps are 1 so that the values
    // themselves are compared.
    const float boxTaps[2] = {0.5f, 0.5f};
    const float extremeTaps[2] = {1.0f, 1.0f};
    const float weightedTaps[4] = {0.125f, 0.375f, 0.375f, 0.125f};
    const float sharpenTaps[3] = {-0.2f, 1.4f, -0.2f};
    // Starts with 2 taps and no sharpening. The tap pointers refer to local arrays, so the context
    // must not outlive this call; taps stays null for an unlisted mode, which runs no pipeline.
    MipmapGenerator context = {&image, static_cast<float*>(block), 2, 0, nullptr, nullptr};
    switch (mode) {
    case 1:
        context.taps = boxTaps;
        context.RunWeighted();
        break;
    case 2:
        context.taps = extremeTaps;
        context.RunMinimum();
        break;
    case 3:
        context.taps = extremeTaps;
        context.RunMaximum();
        break;
    // The weighted mode shares its pipelines with the box mode; the longer filter and the non-null
    // sharpening taps are what set it apart.
    case 4:
        context.taps = weightedTaps;
        context.tapCount = 4;
        context.sharpenTaps = sharpenTaps;
        context.sharpenTapCount = 3;
        context.RunWeighted();
        break;
    default:
        break;
    }
    // Every case breaks to this point, so the block is released once, with the byte count it was
    // allocated with.
    release(block, (size_t)bytes);
}

template <MipmapGenerator::RowReader read, MipmapGenerator::RowWriter write, MipmapGenerator::Kernel downsample,
          MipmapGenerator::Kernel sharpen>
void MipmapGenerator::RunPipeline() {
    DtImagedata& im = *image;
    const uint32_t faces = im.FaceCount(), levels = im.LevelCount();
    // Level 0 as the kernels see it: LevelHeight(0) is 1 where a 1-D image stores a height of 0.
    const uint32_t w0 = im.LevelWidth(0), h0 = im.LevelHeight(0);
    // The buffer is reused for each face, and the read at the top replaces what the previous
    // face's smallest level left there.
    for (uint32_t face = 0; face < faces; ++face) {
        read(buffer, im.LevelData(0, face), im.LevelRowPitch(0), w0 + 4, w0, h0);
        for (uint32_t level = 1; level < levels; ++level) {
            const uint32_t wp = im.LevelWidth(level - 1), hp = im.LevelHeight(level - 1);
            // Filters the floats left from the level before, not the stored pixels, so conversion
            // to the image's format does not add up down the chain. A 5 x 3 level at pitch 9
            // becomes 2 x 1 at pitch 6, which must match the w and h asked for next.
            downsample(buffer, wp + 4, wp, hp, tapCount, taps);
            const uint32_t w = im.LevelWidth(level), h = im.LevelHeight(level);
            // Sharpening works in place, so the sharpened level is both what gets written and what
            // the next level is made from.
            if (sharpenTaps)
                sharpen(buffer, w + 4, w, h, sharpenTapCount, sharpenTaps);
            // The first pitch is that of the image's rows, the second counts pixels of the float
            // buffer.
            write(im.LevelData(level, face), buffer, im.LevelRowPitch(level), w + 4, w, h);
        }
    }
}

template <void (MipmapGenerator::*x1)(), void (MipmapGenerator::*x2)(), void (MipmapGenerator::*x3)(),
          void (MipmapGenerator::*x4)()>
void MipmapGenerator::RunByLayout() {
    // Only the channel count matters here: the kernels filter each channel on its own, so RGB and
    // BGR can share a pipeline, as can RGBA and BGRA.
    switch (image->Layout()) {
    case kLayout_A:
    case kLayout_L:
    case kLayout_I:
    case kLayout_R:
    case kLayout_Depth:
        (this->*x1)();
        break;
    case kLayout_LA:
    case kLayout_RG:
    case kLayout_DepthStencil:
        (this->*x2)();
        break;
    case kLayout_RGB:
    case kLayout_BGR:
        (this->*x3)();
        break;
    case kLayout_RGBA:
    case kLayout_BGRA:
        (this->*x4)();
        break;
    default:  // None, Stencil, P and AP have no pipelines
        break;
    }
}

// Pasting the names ties reader, writer and kernels to one N. Weighted, Uint8, x3, 3 defines
// RunWeightedUint8x3 from ReadMipRowsUint8x3, WriteMipRowsUint8x3, DownsampleWeightedx3 and
// SharpenRowsx3. The sharpening kernel is named for every mode, but runs only when sharpenTaps is
// set.
#define MIPMAP_DEFINE_PIPELINE(Mode, Type, Suffix, N)                                                     \
    void MipmapGenerator::Run##Mode##Type##Suffix() {                                                    \
        RunPipeline<ReadMipRows##Type##Suffix, WriteMipRows##Type##Suffix, Downsample##Mode##x##N,      \
                    SharpenRowsx##N>();                                                                  \
    }
#define MIPMAP_DEFINE_TYPE(Mode, Type)                                                                    \
    MIPMAP_DEFINE_PIPELINE(Mode, Type, x1, 1)                                                            \
    MIPMAP_DEFINE_PIPELINE(Mode, Type, x2, 2)                                                            \
    MIPMAP_DEFINE_PIPELINE(Mode, Type, x3, 3)                                                            \
    MIPMAP_DEFINE_PIPELINE(Mode, Type, x4, 4)
// The four pipelines are passed as template arguments, so each type dispatcher becomes its own
// instance of the layout switch.
#define MIPMAP_DEFINE_DISPATCH(Mode, Type)                                                                \
    void MipmapGenerator::Run##Mode##Type() {                                                            \
        RunByLayout<&MipmapGenerator::Run##Mode##Type##x1, &MipmapGenerator::Run##Mode##Type##x2,        \
                    &MipmapGenerator::Run##Mode##Type##x3, &MipmapGenerator::Run##Mode##Type##x4>();     \
    }
// The suffix is left empty on purpose: a packed type has one pipeline, named by the type alone.
#define MIPMAP_DEFINE_PACKED(Mode, Type, N) MIPMAP_DEFINE_PIPELINE(Mode, Type, , N)
#define MIPMAP_CASE_PLAIN(Mode, Type) \
    case kType_##Type:                \
        Run##Mode##Type();            \
        break;
// Drops the component count, which plays no part in the call; the layout is not consulted for
// packed types.
#define MIPMAP_CASE_PACKED(Mode, Type, N) MIPMAP_CASE_PLAIN(Mode, Type)

// Alpha is never sRGB-coded: A takes the linear one-channel pipeline, LA the luminance-only one.
#define MIPMAP_DEFINE_SRGB_DISPATCH(Mode)                                                                 \
    void MipmapGenerator::Run##Mode##Unorm8Srgb() {                                                      \
        switch (image->Layout()) {                                                                       \
        case kLayout_A:                                                                                  \
            Run##Mode##Unorm8x1();                                                                       \
            break;                                                                                       \
        case kLayout_LA:                                                                                 \
            Run##Mode##Unorm8SrgbLA();                                                                   \
            break;                                                                                       \
        default:                                                                                         \
            RunByLayout<&MipmapGenerator::Run##Mode##Unorm8Srgbx1, &MipmapGenerator::Run##Mode##Unorm8Srgbx2, \
                        &MipmapGenerator::Run##Mode##Unorm8Srgbx3,                                       \
                        &MipmapGenerator::Run##Mode##Unorm8Srgbx4>();                                    \
            break;                                                                                       \
        }                                                                                                \
    }

// One mode yields 16 x 4 plain pipelines, 1 for sRGB luminance with alpha and 16 packed ones, 81
// in all. The plain dispatchers are listed by hand because Unorm8Srgb has its own; a type added to
// MIPMAP_PLAIN_TYPES needs a line here too, or its dispatcher is declared and called but not
// defined.
#define MIPMAP_DEFINE_MODE(Mode)                                                                          \
    void MipmapGenerator::Run##Mode() {                                                                  \
        switch (image->ComponentType()) {                                                                \
            MIPMAP_PLAIN_TYPES(MIPMAP_CASE_PLAIN, Mode)                                                  \
            MIPMAP_PACKED_TYPES(MIPMAP_CASE_PACKED, Mode)                                                \
        default:                                                                                         \
            break;                                                                                       \
        }                                                                                                \
    }                                                                                                    \
    MIPMAP_PLAIN_TYPES(MIPMAP_DEFINE_TYPE, Mode)                                                         \
    MIPMAP_DEFINE_PIPELINE(Mode, Unorm8Srgb, LA, 2)                                                      \
    MIPMAP_PACKED_TYPES(MIPMAP_DEFINE_PACKED, Mode)                                                      \
    MIPMAP_DEFINE_SRGB_DISPATCH(Mode)                                                                    \
    MIPMAP_DEFINE_DISPATCH(Mode, Int8)                                                                   \
    MIPMAP_DEFINE_DISPATCH(Mode, Int16)                                                                  \
    MIPMAP_DEFINE_DISPATCH(Mode, Int32)                                                                  \
    MIPMAP_DEFINE_DISPATCH(Mode, Uint8)                                                                  \
    MIPMAP_DEFINE_DISPATCH(Mode, Uint16)                                                                 \
    MIPMAP_DEFINE_DISPATCH(Mode, Uint32)                                                                 \
    MIPMAP_DEFINE_DISPATCH(Mode, Half)                                                                   \
    MIPMAP_DEFINE_DISPATCH(Mode, Float)                                                                  \
    MIPMAP_DEFINE_DISPATCH(Mode, Double)                                                                 \
    MIPMAP_DEFINE_DISPATCH(Mode, Snorm8)                                                                 \
    MIPMAP_DEFINE_DISPATCH(Mode, Snorm16)                                                                \
    MIPMAP_DEFINE_DISPATCH(Mode, Unorm8)                                                                 \
    MIPMAP_DEFINE_DISPATCH(Mode, Unorm16)                                                                \
    MIPMAP_DEFINE_DISPATCH(Mode, Unorm24)                                                                \
    MIPMAP_DEFINE_DISPATCH(Mode, Unorm32)

// The mode names are pasted into the kernel names, so they must match those the downsampling
// kernels are defined with.
MIPMAP_DEFINE_MODE(Weighted)
MIPMAP_DEFINE_MODE(Maximum)
MIPMAP_DEFINE_MODE(Minimum)
