// GrTexture: one OpenGL texture object of a device, as the device binds it for drawing.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"

class GrTexture : public SharedObj {
public:
    // "GrTexture".
    StringView TypeName() const override;

    uint32_t gl_name = 0;      // 0 when the texture object could not be made
    uint32_t gl_target = 0;    // chosen when the texture is created
};
