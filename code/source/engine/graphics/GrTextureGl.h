// GrTextureGl: the texture of the OpenGL 2.x device.
#pragma once
#include <cstdint>

#include "graphics/GrTexture.h"

// Plain 1-D, 2-D, 3-D and cube targets (no arrays: a cube is made from an image's first six faces),
// alpha, luminance and intensity in formats of their own, and a swizzle only where the driver
// offers one.
class GrTextureGl : public GrTexture {
public:
    GrTextureGl(GrDevice* device, uint32_t usage) : GrTexture(device, usage) {}

    void CreateFromImage(SharedRef image, uint32_t mode) override;
    void CreateFromParameters(uint32_t dimension, uint32_t layout, uint32_t type, uint32_t levels,
                              uint32_t layers, uint32_t width, uint32_t height, uint32_t depth) override;
    // Maps with the pixel buffer bound as the unpack buffer.
    void* MapLevel(uint32_t level, uint32_t access) override;
    void UpdateImage(uint32_t level, uint32_t layout, uint32_t type, const void* data) override;
    // Sets the four sources only when the device has texture swizzles (3.3, or either swizzle
    // extension); otherwise nothing happens.
    void SetSwizzle(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) override;

    Formats Resolve(uint32_t layout, uint32_t type) const override;

protected:
    const char* ClassName() const override { return "GrTextureGl"; }
    uint32_t ImageTarget(uint32_t dimension, uint32_t faces) override;
    uint32_t DataFormat(uint32_t layout, uint32_t type) const override;
    uint32_t DataType(uint32_t layout, uint32_t type) const override;
};
