// VisRenderer's uploads: the voxel grids and their volume, the surface-wave and idle water
// textures made from the water fields, and the idle screen's water picture.
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/Game.h"
#include "graphics/GrDevice.h"
#include "graphics/GrGlDevice.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "ui/UiCanvas.h"
#include "vis/GameHud.h"
#include "vis/VisMaterial.h"
#include "vis/VisRenderer.h"
#include "vis/VisTank.h"

namespace {

const uint32_t kTextureUsage = 0x3002;
const float kNoBorder[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// A new texture of the device with the storage asked for, or null.
GrTexture* NewTexture(GrDevice* device, uint32_t dimension, uint32_t layout, uint32_t type, uint32_t levels,
                      uint32_t width, uint32_t height, uint32_t depth, uint32_t wrap) {
    GrTexture* texture = device->NewTexture(kTextureUsage);
    if (!texture)
        return nullptr;
    texture->CreateFromParameters(dimension, layout, type, levels, 1, width, height, depth);
    texture->SetWrap(wrap);
    texture->SetBorderColor(kNoBorder);
    return texture;
}

// The texture's level 0 has exactly these extents (a texture the device could not make has none).
bool Fits(const GrTexture* texture, uint32_t width, uint32_t height, uint32_t depth) {
    return texture && texture->IsValid() && texture->width == width && texture->height == height &&
           (texture->depth == depth || (depth <= 1 && texture->depth <= 1));
}

// x rounded to the nearest integer (ties to even) and held to 0..255; not a number gives 0.
uint32_t RoundToByte(float x) {
    x = x > 0.0f ? x : 0.0f;   // also catches NaN
    x = x < 255.0f ? x : 255.0f;
    // Adding and removing 1.5 x 2^23 rounds to the nearest even integer for values this small.
    const float rounded = (x + 12582912.0f) - 12582912.0f;
    return uint32_t(int32_t(rounded));
}

}  // namespace

void MergeVoxelMaximum(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count) {
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (uint32_t k = 0; k < 16; ++k)
            dst[i + k] = a[i + k] > b[i + k] ? a[i + k] : b[i + k];
    // The tail byte by byte: nothing past either grid is read.
    for (; i < count; ++i)
        dst[i] = a[i] > b[i] ? a[i] : b[i];
}

uint32_t HalveVoxelVolume(uint8_t* bytes, uint32_t& width, uint32_t& height, uint32_t& depth, uint32_t bytesPerVoxel) {
    const uint32_t w = width, h = height, d = depth;
    const uint32_t nw = w / 2 > 1 ? w / 2 : 1, nh = h / 2 > 1 ? h / 2 : 1, nd = d / 2 > 1 ? d / 2 : 1;
    if (nw == w && nh == h && nd == d)
        return 0;
    // Along an axis that was halved the covered voxels are 2i and 2i + 1; along the others only i.
    const uint32_t sx = w >= 2 ? 2 : 1, sy = h >= 2 ? 2 : 1, sz = d >= 2 ? 2 : 1;
    const uint32_t covered = sx * sy * sz;
    const size_t row = size_t(w) * bytesPerVoxel, slice = row * h;
    uint8_t* out = bytes;
    for (uint32_t k = 0; k < nd; ++k) {
        for (uint32_t j = 0; j < nh; ++j) {
            for (uint32_t i = 0; i < nw; ++i) {
                // Every covered voxel lies at or after the output voxel and each byte is summed
                // before it is written, so writing in order never overwrites an input still to be read.
                const uint8_t* in = bytes + size_t(k) * sz * slice + size_t(j) * sy * row + size_t(i) * sx * bytesPerVoxel;
                for (uint32_t c = 0; c < bytesPerVoxel; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t dz = 0; dz < sz; ++dz)
                        for (uint32_t dy = 0; dy < sy; ++dy)
                            for (uint32_t dx = 0; dx < sx; ++dx)
                                sum += in[dz * slice + dy * row + dx * bytesPerVoxel + c];
                    *out++ = uint8_t(sum / covered);
                }
            }
        }
    }
    width = nw;
    height = nh;
    depth = nd;
    return nw * nh * nd * bytesPerVoxel;
}

void VisRenderer::CreateUploadTargets(GrDevice* device) {
    staticVoxels.Init(kVisVoxelCellsX, kVisVoxelCellsZ, kVisVoxelCellsY, kLayout_RGB);
    dynamicVoxels.Init(kVisVoxelCellsX, kVisVoxelCellsZ, kVisVoxelCellsY, kLayout_RGB);
    voxelVolume = NewTexture(device, kDimension_3D, kLayout_RGB, kType_Unorm8, 7, kVisVoxelCellsX, kVisVoxelCellsY,
                             kVisVoxelCellsZ, kWrap_ClampToBorder);
    surfaceWavesTexture =
        NewTexture(device, kDimension_2D, kLayout_RGBA, kType_Float, 0, 128, 64, 0, kWrap_ClampToBorder);
    idleWaterTexture = NewTexture(device, kDimension_2D, kLayout_RGBA, kType_Unorm8, 0, 512, 512, 0, kWrap_Repeat);
    g_visMaterialScene.voxelVolume = voxelVolume;
    g_visMaterialScene.surfaceWaves = surfaceWavesTexture;
}

void VisRenderer::ReleaseUploadTargets() {
    idleWaterTexture.Reset();
    surfaceWavesTexture.Reset();
    voxelVolume.Reset();
    staticVoxels.Release();
    dynamicVoxels.Release();
}

void VisRenderer::PlaceVoxelGrids(GameTankView* tank) {
    // Tank coordinates to cells: x across the width from the middle, y from the front glass, z up.
    const float extents[3] = {tank->Width(), tank->Depth(), tank->Height()};
    for (VisVoxelGrid* grid : {&staticVoxels, &dynamicVoxels}) {
        const float cells[3] = {float(grid->cellsX), float(grid->cellsY), float(grid->cellsZ)};
        Mat34 m = Mat34::Identity();
        for (int axis = 0; axis < 3; ++axis) {
            // A tank without extent along an axis gets no voxel spread along it rather than infinities.
            const float scale = cells[axis] / extents[axis];
            m.linear.At(axis, axis) = std::isfinite(scale) ? scale : 0.0f;
        }
        m.translation = Vec3{cells[0] / 2.0f, 0.0f, 0.0f};
        grid->transform = m;
    }
    staticVoxelsDirty = true;
}

bool VisRenderer::VoxelShadowsOn() const { return VisVoxelShadowSetting(game.CurrentProfile()); }

void VisRenderer::VoxelizeTank() {
    VisTank* tank = dynamic_cast<VisTank*>(TankOnScreen());
    if (!tank || !VoxelShadowsOn())
        return;
    if (staticVoxelsDirty) {
        tank->Voxelize(staticVoxels, true);
        staticVoxelsDirty = false;
    }
    tank->Voxelize(dynamicVoxels, false);
}

void VisRenderer::UploadVoxels() {
    if (!VoxelShadowsOn() || !staticVoxels.HasBytes() || !dynamicVoxels.HasBytes())
        return;
    uint32_t width = staticVoxels.cellsX, height = staticVoxels.cellsY, depth = staticVoxels.cellsZ;
    const uint32_t size = staticVoxels.bytes.Count();
    GrTexture* volume = voxelVolume.As<GrTexture>();
    if (dynamicVoxels.bytes.Count() != size || dynamicVoxels.cellsX != width || dynamicVoxels.cellsY != height ||
        dynamicVoxels.cellsZ != depth || dynamicVoxels.bytesPerVoxel != staticVoxels.bytesPerVoxel ||
        staticVoxels.layout != kLayout_RGB || !Fits(volume, width, height, depth))
        return;   // the grids and the volume do not describe one volume
    Array<uint8_t> staging;   // the frame's own
    staging.SetCount(size, false);
    MergeVoxelMaximum(staging.Data(), staticVoxels.bytes.Data(), dynamicVoxels.bytes.Data(), size);
    volume->UpdateImage(0, kLayout_RGB, kType_Unorm8, staging.Data());
    for (uint32_t level = 1; HalveVoxelVolume(staging.Data(), width, height, depth, 3) != 0; ++level)
        volume->UpdateImage(level, kLayout_RGB, kType_Unorm8, staging.Data());
}

void VisRenderer::UploadSurfaceWaves() {
    GameTankView* tank = TankOnScreen();
    const VisWaterField& field = surfaceWater;
    const uint32_t w = field.Width(), h = field.Height();
    GrTexture* texture = surfaceWavesTexture.As<GrTexture>();
    if (!tank || !field.HasPlanes() || !Fits(texture, w, h, 0))
        return;
    Array<float> staging;   // the frame's own
    staging.SetCount(w * h * 4, false);
    std::memset(staging.Data(), 0, size_t(w) * h * 4 * sizeof(float));
    // Cells per unit of the tank along x and y; a tank without width or depth has no slopes.
    float sx = float(w) / tank->Width(), sy = float(h) / tank->Depth();
    sx = std::isfinite(sx) ? sx : 0.0f;
    sy = std::isfinite(sy) ? sy : 0.0f;
    const float* heights = field.heights.Data();
    for (uint32_t y = 1; y + 1 < h; ++y) {
        const float* above = heights + size_t(y + 1) * w;
        const float* here = heights + size_t(y) * w;
        const float* below = heights + size_t(y - 1) * w;
        float* texel = staging.Data() + size_t(y) * w * 4;
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const float c = here[x];
            texel[4 * x + 0] = (here[x + 1] - here[x - 1]) * sx * 0.5f;
            texel[4 * x + 1] = (above[x] - below[x]) * sy * 0.5f;
            texel[4 * x + 2] = 0.25014988f * ((here[x - 1] + here[x + 1] - 2.0f * c) * (sx * sx) +
                                              (below[x] + above[x] - 2.0f * c) * (sy * sy));
        }
    }
    texture->UpdateImage(0, kLayout_RGBA, kType_Float, staging.Data());
}

void VisRenderer::UploadIdleWater() {
    VisWaterField& field = idleWater;
    const uint32_t w = field.Width(), h = field.Height();
    GrTexture* texture = idleWaterTexture.As<GrTexture>();
    if (TankOnScreen() || !field.HasPlanes() || field.scratch.Count() != w * h || !Fits(texture, w, h, 0))
        return;
    // The scratch plane holds one float per cell: exactly one RGBA8 texel, every byte written.
    uint8_t* texels = reinterpret_cast<uint8_t*>(field.scratch.Data());
    const float* heights = field.heights.Data();
    const size_t cells = size_t(w) * h;
    size_t i = 0;
#if defined(__SSE2__)
    // Four texels at a time, with the very operations of RoundToByte (the maximum with 0 takes 0
    // for not-a-number), stored as the bytes red, green, 255, 255.
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), magic = _mm_set1_ps(12582912.0f);
    const __m128 redScale = _mm_set1_ps(64.0f), redBase = _mm_set1_ps(8.5f);
    const __m128 greenScale = _mm_set1_ps(239.0f), greenBase = _mm_set1_ps(16.5f);
    const __m128i opaqueBlue = _mm_set1_epi32(int32_t(0xFFFF0000u));
    for (; i + 4 <= cells; i += 4) {
        const __m128 height = _mm_loadu_ps(heights + i);
        const __m128 s = _mm_mul_ps(height, height);
        __m128 red = _mm_add_ps(_mm_mul_ps(redScale, s), redBase);
        __m128 green = _mm_add_ps(_mm_mul_ps(greenScale, s), greenBase);
        red = _mm_sub_ps(_mm_add_ps(_mm_min_ps(_mm_max_ps(red, zero), top), magic), magic);
        green = _mm_sub_ps(_mm_add_ps(_mm_min_ps(_mm_max_ps(green, zero), top), magic), magic);
        const __m128i texel = _mm_or_si128(_mm_or_si128(_mm_cvttps_epi32(red), _mm_slli_epi32(_mm_cvttps_epi32(green), 8)),
                                           opaqueBlue);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + 4 * i), texel);
    }
#endif
    for (; i < cells; ++i) {
        const float s = heights[i] * heights[i];
        texels[4 * i + 0] = uint8_t(RoundToByte(64.0f * s + 8.5f));
        texels[4 * i + 1] = uint8_t(RoundToByte(239.0f * s + 16.5f));
        texels[4 * i + 2] = 255;
        texels[4 * i + 3] = 255;
    }
    texture->UpdateImage(0, kLayout_RGBA, kType_Unorm8, texels);
}

void VisRenderer::DrawIdleWater() {
    UiCanvas* canvas = GameHud::Canvas();
    GrTexture* texture = idleWaterTexture.As<GrTexture>();
    if (!canvas || !texture)
        return;
    canvas->SetBlendMode(0);
    canvas->DecrementLayer();
    const float rect[4] = {0.0f, 0.0f, game.windowWidth, game.windowHeight};
    const float uv[4] = {0.125f, idlePhase + 0.125f, 0.875f, idlePhase + 0.875f};
    canvas->DrawProjectedImage(rect, 3.0f, 1.0f, Vec4{0.0625f, 0.0625f, 0.0625f, 1.0f}, Vec4{2.0f, 2.0f, 2.0f, 1.0f},
                               texture, uv);
    canvas->IncrementLayer();
    canvas->SetBlendMode(2);
}
