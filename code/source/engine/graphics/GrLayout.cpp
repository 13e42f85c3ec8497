// GrLayout: building the per-slot bindings from an attribute list.
#include "graphics/GrLayout.h"

#include "graphics/GlApi.h"

#include <cstring>

#include "graphics/GlFormatTables.h"
#include "image/GrFormat.h"

// Copies at most eight attributes and derives from each the binding of the slot it names. Bindings
// are indexed by slot, not by list position, so the list may come in any order, and a slot that no
// attribute names keeps its zeroed, disabled binding. A null list gives a layout without
// attributes.
GrLayout::GrLayout(const GrVertexAttribute* list, uint32_t count) {
    std::memset(attributes, 0, sizeof attributes);
    std::memset(bindings, 0, sizeof bindings);
    attribute_count = count < kLayoutMaxAttributes ? count : kLayoutMaxAttributes;
    if (list && attribute_count)
        std::memcpy(attributes, list, attribute_count * sizeof(GrVertexAttribute));
    else
        attribute_count = 0;
    for (uint32_t i = 0; i < attribute_count; ++i) {
        const GrVertexAttribute& a = attributes[i];
        // An attribute outside the eight slots or four streams is kept but binds nothing.
        if (a.slot >= kLayoutMaxAttributes || a.stream > 3)
            continue;
        GrAttributeBinding& b = bindings[a.slot];
        b.enabled = true;
        b.normalized = IsNormalizedType(a.component_type);
        b.gl_type = GrDeviceGl3Formats::GlPixelType(kLayout_None, a.component_type);
        // kLayout_BGRA is a marker, not a number of components: it becomes GL_BGRA, while a count
        // of 3 stays 3.
        b.size = a.count == kLayout_BGRA ? int32_t(GL_BGRA) : int32_t(a.count);
        b.offset = a.offset;
        b.stream = a.stream;
    }
}

StringView GrLayout::TypeName() const { return "GrLayout"; }
