// GrProgram: one linked GLSL program of a device.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"

class GrProgram : public SharedObj {
public:
    // "GrProgram".
    StringView TypeName() const override;

    uint32_t gl_name = 0;      // the OpenGL program object
};
