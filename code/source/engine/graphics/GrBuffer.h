// GrBuffer: one OpenGL vertex or index buffer object of a device, with its kind and usage.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"

class GrDevice;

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

// Every operation binds the buffer, works, unbinds it and marks the device bindings the unbinding
// disturbed, so the device binds its own state again before the next draw. A buffer of unknown
// kind or usage has no OpenGL object and does nothing. Used only while its device is current.
class GrBuffer : public SharedObj {
public:
    // Takes the device reference and, for a known kind and usage, makes the buffer object.
    GrBuffer(GrDevice* device, uint32_t kind, uint32_t usage);
    // Deletes the buffer object.
    ~GrBuffer() override;
    // "GrBuffer".
    StringView TypeName() const override;

    // (Re)creates the storage with size bytes from data (undefined contents for null data).
    virtual void Allocate(uint32_t size, const void* data);
    // Writes size bytes at offset of the storage; nothing for size 0.
    virtual void Update(uint32_t offset, uint32_t size, const void* data);
    // Maps the whole storage: 0x201 read, 0x202 write, 0x203 both; null for other codes or failure.
    virtual void* Map(uint32_t access);
    // Ends the mapping; false when the contents were lost and must be written again.
    virtual bool Unmap();

    uint32_t size = 0;         // bytes of the last allocation
    uint32_t kind = 0;         // GrBufferKind as created
    uint32_t usage = 0;        // GrBufferUsage as created
    uint32_t gl_target = 0;    // from kind; 0 for an unknown kind
    uint32_t gl_usage = 0;     // from usage; 0 for an unknown usage
    uint32_t gl_name = 0;
    SharedRef device;          // the creating device, held for the buffer's life

protected:
    // Test fixtures make a buffer around an object of their own.
    GrBuffer() = default;
    // The device dirty bits that unbinding this buffer's target disturbs.
    virtual uint32_t DisturbedBindings() const = 0;

private:
    void Bind() const;
    void Unbind() const;
};

// The buffer of the 3.2 device: unbinding either target may change the vertex array object's
// bindings, so every operation marks the four streams, and an index buffer also the index binding.
class GrBufferGl3 : public GrBuffer {
public:
    GrBufferGl3(GrDevice* device, uint32_t kind, uint32_t usage) : GrBuffer(device, kind, usage) {}

protected:
    uint32_t DisturbedBindings() const override;
};

// The buffer of the 2.x device: there is no vertex array object, so only unbinding an index buffer
// disturbs a device binding (the index binding).
class GrBufferGl : public GrBuffer {
public:
    GrBufferGl(GrDevice* device, uint32_t kind, uint32_t usage) : GrBuffer(device, kind, usage) {}

protected:
    uint32_t DisturbedBindings() const override;
};
