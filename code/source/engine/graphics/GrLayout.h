// GrLayout: an immutable vertex layout, eight attribute slots mapped to streams, offsets and formats.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"

// One attribute as callers describe it (16 bytes); the first five fields identify a layout.
struct GrVertexAttribute {
    uint16_t slot;             // 0 position, 1 texture coordinate, 2 normal, 3 colour, 4-7 generic
    uint16_t stream;           // vertex stream 0-3
    uint32_t component_type;   // GrComponentType of each component
    uint16_t count;            // 1-4, or kLayout_BGRA for four components in BGRA order
    uint16_t offset;           // bytes into one vertex of the stream
    uint32_t reserved;         // not part of the layout's identity
};
static_assert(sizeof(GrVertexAttribute) == 16, "attribute lists are arrays of 16-byte records");

// How the device points one attribute slot at its stream.
struct GrAttributeBinding {
    bool enabled;              // an attribute names this slot
    bool normalized;           // integer components read as [0, 1] or [-1, 1]
    int32_t size;              // the attribute's count, or GL_BGRA
    uint32_t gl_type;          // OpenGL component type, 0 for types without one
    uint32_t offset;
    uint32_t stream;
};

const uint32_t kLayoutMaxAttributes = 8;

class GrLayout : public SharedObj {
public:
    // A layout of the first eight attributes; a later attribute naming a slot again replaces the
    // earlier one's binding.
    GrLayout(const GrVertexAttribute* list, uint32_t count);
    // "GrLayout".
    StringView TypeName() const override;

    GrVertexAttribute attributes[kLayoutMaxAttributes];
    uint32_t attribute_count;
    GrAttributeBinding bindings[kLayoutMaxAttributes];   // by slot
};
