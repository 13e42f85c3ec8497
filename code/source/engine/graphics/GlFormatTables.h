// GlFormatTables: the pixel layouts and component types of the engine as OpenGL texture and
// transfer enumerations, one table variant per OpenGL device.
#pragma once
#include <cstdint>

// Every lookup answers 0 where OpenGL has no equivalent; callers treat 0 as unsupported.

// The legacy OpenGL 2.x device: alpha, luminance and intensity formats of their own.
struct GrDeviceGlFormats {
    // Texture internal format of the layout and type.
    static uint32_t GlInternalFormat(uint32_t layout, uint32_t type);
    // Pixel-transfer format of client data of the layout and type.
    static uint32_t GlPixelFormat(uint32_t layout, uint32_t type);
    // Pixel-transfer type; for BGR packed data only the BGR column, without fallback.
    static uint32_t GlPixelType(uint32_t layout, uint32_t type);
};

// The OpenGL 3.2 core device: alpha, luminance and intensity live in red or red-green textures
// read through a swizzle (GlLayoutSwizzle).
struct GrDeviceGl3Formats {
    // Texture internal format of the layout and type.
    static uint32_t GlInternalFormat(uint32_t layout, uint32_t type);
    // Pixel-transfer format of client data of the layout and type.
    static uint32_t GlPixelFormat(uint32_t layout, uint32_t type);
    // Pixel-transfer type; BGR packed data falls back to the plain column when it has no BGR one.
    static uint32_t GlPixelType(uint32_t layout, uint32_t type);
};

// Whether integer data of the type is normalised when read as a vertex attribute (both devices).
bool IsNormalizedType(uint32_t type);

// The GL_TEXTURE_SWIZZLE_RGBA values (red, green, blue, alpha) that make a red or red-green texture
// of the 3.2 device read as the layout; true for A, L, LA, I and None with a plain or block type.
// When false the swizzle is the identity.
bool GlLayoutSwizzle(uint32_t layout, uint32_t type, uint32_t swizzle[4]);
