// DrBasicGeometry: a drawable vertex buffer with its layout, optional 32-bit index buffer and
// primitive type, and its stored forms.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "scene/render/DrMaterial.h"

class Stream;

// Tags of the stored geometry forms.
const uint32_t kGeometryTag_Current = 0xD6C6E002;
const uint32_t kGeometryTag_V0 = 0xD6C6E000;
const uint32_t kGeometryTag_Streams = 0xD6C6E001;   // several stream records, the first kept
const uint32_t kGeometryTag_Old = 0xD6C046E0;       // embeds its material

// The empty box: min at the largest float, max at its negation.
Box3 EmptyBox3();

// Members are public: the scene assimilation fills them directly. A geometry lives on the device
// of the thread that read or built it and is drawn only by a queue executing on that device.
class DrBasicGeometry : public DrGeometry {
public:
    // No layout, buffers or material; then Clear.
    DrBasicGeometry();
    // Releases the material, the index buffer, the vertex buffer and the layout.
    ~DrBasicGeometry() override;
    DrBasicGeometry(const DrBasicGeometry&) = delete;
    DrBasicGeometry& operator=(const DrBasicGeometry&) = delete;

    // "DrBasicGeometry" (also for the factory's "DrCommonGeometry").
    StringView TypeName() const override;
    // Empty bounds, triangles, no layout or vertex buffer, counts 0, 32-bit indices; the index
    // buffer and the material stay.
    void Clear() override;
    // Clear, then one stored form on the thread's current device. Every buffer is checked as it is
    // copied and the whole geometry before it is kept (primitive, vertex range, attributes inside
    // the stride, index range, indices below the vertex count); one that fails is cleared, with the
    // index buffer and material released. True for a whole, sound form and for an unknown tag;
    // false otherwise.
    bool Read(SharedRef stream) override;
    // The current form. A buffer that cannot be mapped is written with size 0.
    void Write(SharedRef stream) override;
    // False.
    bool Validate() override;
    // Stream 0 from the vertex buffer, stream 1 and the layout from the command's second stream
    // when it has one (released afterwards), then draw arrays from vertex 0 or range elements
    // from firstIndex. Nothing without a device, vertices, vertex buffer or layout.
    void Draw(GrDevice* device, DrRenderCommand* command) override;

    // The factory's creator of "DrBasicGeometry" and "DrCommonGeometry".
    static DataObj* Creator();

    Box3 bounds;
    uint32_t primitive;
    SharedRef layout;          // GrLayout
    SharedRef vertexBuffer;    // GrBuffer
    uint32_t vertexOffset;     // bytes before the first vertex
    uint32_t vertexCount;      // 0 draws nothing
    uint32_t stride;           // bytes per vertex
    uint32_t indexType;        // stored and read; drawing always uses 32-bit indices
    SharedRef indexBuffer;     // GrBuffer of u32 indices, or null to draw the vertices in order
    uint32_t firstIndex;
    uint32_t indexCount;
    uint32_t cacheHits;        // set by the builder; never stored
    SharedRef material;        // only the oldest form embeds one

private:
    // Whether the members describe a geometry that draws inside its buffers.
    bool IsSound() const;
};
