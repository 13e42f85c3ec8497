// MipmapGenerator: the working context of one mipmap generation (image, float working buffer and
// taps), with the dispatch by filter mode, component type and layout and the pipelines it reaches.
#pragma once
#include <cstddef>
#include <cstdint>

class DtImagedata;

// How many times the value can be halved while it is greater than 1 (0 for 0 and 1).
uint32_t FloorLog2(uint32_t value);

// The 16 plain component types by name, each with a macro argument passed through.
#define MIPMAP_PLAIN_TYPES(X, A)                                                                         \
    X(A, Int8) X(A, Int16) X(A, Int32) X(A, Uint8) X(A, Uint16) X(A, Uint32) X(A, Half) X(A, Float)     \
    X(A, Double) X(A, Snorm8) X(A, Snorm16) X(A, Unorm8) X(A, Unorm8Srgb) X(A, Unorm16) X(A, Unorm24)  \
    X(A, Unorm32)
// The 16 packed component types with their component counts.
#define MIPMAP_PACKED_TYPES(X, A)                                                                         \
    X(A, Packed332, 3) X(A, Packed4444, 4) X(A, Packed5551, 4) X(A, Packed5551Srgb, 4) X(A, Packed565, 3) \
    X(A, Packed565Srgb, 3) X(A, Packed8888, 4) X(A, Packed8888Srgb, 4) X(A, Packed1010102Int, 4)          \
    X(A, Packed1010102Uint, 4) X(A, Packed1010102Snorm, 4) X(A, Packed1010102Unorm, 4)                    \
    X(A, PackedDepth24Stencil8, 2) X(A, PackedFloat111110, 3) X(A, PackedSharedExp9995, 3)               \
    X(A, PackedDepth32FStencil8, 3)

#define MIPMAP_DECLARE_TYPE(Mode, Type) \
    void Run##Mode##Type();             \
    void Run##Mode##Type##x1();         \
    void Run##Mode##Type##x2();         \
    void Run##Mode##Type##x3();         \
    void Run##Mode##Type##x4();
#define MIPMAP_DECLARE_PACKED(Mode, Type, N) void Run##Mode##Type();
#define MIPMAP_DECLARE_MODE(Mode)                       \
    void Run##Mode();                                   \
    MIPMAP_PLAIN_TYPES(MIPMAP_DECLARE_TYPE, Mode)       \
    MIPMAP_PACKED_TYPES(MIPMAP_DECLARE_PACKED, Mode)    \
    void Run##Mode##Unorm8SrgbLA();

// The context reads the image's type, layout, counts and level tables and writes levels 1 and up of
// every face; it never changes its own fields. The buffer holds (LevelWidth(0) + 4) x
// (LevelHeight(0) + 4) pixels of max(PackedComponentCount, LayoutChannelCount) floats: level 0 as
// bordered rows plus room for the kernels' rings. Each operation decides on nothing per pixel.
struct MipmapGenerator {
    DtImagedata* image;           // borrowed
    float* buffer;                // owned by the generation call
    uint32_t tapCount;            // downsampling taps: 2 or 4
    uint32_t sharpenTapCount;     // 0 or 3
    const float* taps;
    const float* sharpenTaps;     // null when the mode does not sharpen

    // Mode dispatchers: by component type to a type dispatcher, or straight to a packed pipeline.
    // Type dispatchers Run<Mode><Type>: by layout to the pipeline of its channel count (nothing for
    // None, Stencil, P and AP); Unorm8Srgb sends A to the linear Unorm8x1 and LA to Unorm8SrgbLA.
    // Pipelines Run<Mode><Type>x<N>: for every face, read level 0, then downsample, sharpen (with
    // sharpen taps) and write each further level.
    MIPMAP_DECLARE_MODE(Weighted)
    MIPMAP_DECLARE_MODE(Maximum)
    MIPMAP_DECLARE_MODE(Minimum)

    // Fills levels 1 .. n - 1 of every face of `image` for a filter mode (1 box, 2 minimum,
    // 3 maximum, 4 weighted and sharpened; others leave added levels 0xFF): the body of
    // DtImagedata::GenerateMipmaps, with the working buffer's zero-filling allocator and its
    // release (block, byte count) given. When the buffer or the grown pixel bytes cannot be had
    // the image is left unchanged.
    static void Generate(DtImagedata& image, int32_t mode, uint32_t maxLevels, void* (*allocateZeroed)(size_t),
                         void (*release)(void*, size_t));

    typedef void (*RowReader)(float*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
    typedef void (*RowWriter)(uint8_t*, const float*, uint32_t, uint32_t, uint32_t, uint32_t);
    typedef void (*Kernel)(float*, uint32_t, uint32_t, uint32_t, uint32_t, const float*);
    // The one template behind every pipeline.
    template <RowReader read, RowWriter write, Kernel downsample, Kernel sharpen>
    void RunPipeline();
    // The layout switch behind every type dispatcher.
    template <void (MipmapGenerator::*x1)(), void (MipmapGenerator::*x2)(), void (MipmapGenerator::*x3)(),
              void (MipmapGenerator::*x4)()>
    void RunByLayout();
};

#undef MIPMAP_DECLARE_MODE
#undef MIPMAP_DECLARE_PACKED
#undef MIPMAP_DECLARE_TYPE
