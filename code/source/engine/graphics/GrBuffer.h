// GrBuffer: one OpenGL vertex or index buffer object of a device, with its kind and usage.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"

enum GrBufferKind : uint32_t {
    kBuffer_Vertex = 0x2002,
    kBuffer_Index = 0x2004,
};

enum GrBufferUsage : uint32_t {
    kUsage_StaticDraw = 0x3001,
    kUsage_DynamicCopy = 0x3002,
    kUsage_StreamDraw = 0x3003,
    kUsage_DynamicRead = 0x3004,
};

// The device binds a buffer by gl_name; 0 marks a buffer of unknown kind or usage, which does
// nothing.
class GrBuffer : public SharedObj {
public:
    // "GrBuffer".
    StringView TypeName() const override;

    uint32_t size = 0;         // bytes of the last allocation
    uint32_t kind = 0;         // GrBufferKind as created
    uint32_t usage = 0;        // GrBufferUsage as created
    uint32_t gl_target = 0;    // from kind; 0 for an unknown kind
    uint32_t gl_usage = 0;     // from usage; 0 for an unknown usage
    uint32_t gl_name = 0;
    SharedRef device;          // the creating device, held for the buffer's life
};
