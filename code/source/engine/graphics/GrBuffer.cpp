// GrBuffer: storage, updates and mappings of device buffers, each leaving its target unbound.
#include "graphics/GrBuffer.h"

#include "graphics/GlEntryPoints.h"
#include "graphics/GrDevice.h"

namespace {

// OpenGL has no buffer target numbered 0, which lets the constructor use 0 to recognise an unknown
// kind.
uint32_t TargetOf(uint32_t kind) {
    switch (kind) {
    case kBuffer_Vertex: return GL_ARRAY_BUFFER;
    case kBuffer_Index: return GL_ELEMENT_ARRAY_BUFFER;
    default: return 0;
    }
}

uint32_t UsageOf(uint32_t usage) {
    switch (usage) {
    case kUsage_StaticDraw: return GL_STATIC_DRAW;
    case kUsage_DynamicCopy: return GL_DYNAMIC_COPY;
    case kUsage_StreamDraw: return GL_STREAM_DRAW;
    case kUsage_DynamicRead: return GL_DYNAMIC_READ;
    default: return 0;
    }
}

}  // namespace

GrBuffer::GrBuffer(GrDevice* owner, uint32_t bufferKind, uint32_t bufferUsage)
    : kind(bufferKind), usage(bufferUsage), gl_target(TargetOf(bufferKind)), gl_usage(UsageOf(bufferUsage)),
      device(owner) {
    // If either lookup failed, gl_name keeps its 0 and the storage methods return early on it.
    if (gl_target != 0 && gl_usage != 0)
        gGl.GenBuffers(1, &gl_name);
}

GrBuffer::~GrBuffer() {
    if (gl_name != 0 && gGl.DeleteBuffers)
        gGl.DeleteBuffers(1, &gl_name);
}

StringView GrBuffer::TypeName() const { return "GrBuffer"; }

void GrBuffer::Bind() const { gGl.BindBuffer(gl_target, gl_name); }

void GrBuffer::Unbind() const {
    gGl.BindBuffer(gl_target, 0);
    // The disturbed bits are added to those already pending. Without them the device would take
    // its cached binding as still in force.
    if (GrDevice* owner = device.As<GrDevice>())
        owner->dirty |= DisturbedBindings();
}

void GrBuffer::Allocate(uint32_t bytes, const void* data) {
    if (gl_name == 0)
        return;
    Bind();
    gGl.BufferData(gl_target, GLsizeiptr(bytes), data, gl_usage);
    Unbind();
    // The size is recorded only on this path, so a buffer without an OpenGL object keeps size 0.
    size = bytes;
}

void GrBuffer::Update(uint32_t offset, uint32_t bytes, const void* data) {
    // Returning before Bind also spares the device a needless rebind, since Unbind would set dirty
    // bits.
    if (bytes == 0 || gl_name == 0)
        return;
    Bind();
    gGl.BufferSubData(gl_target, GLintptr(offset), GLsizeiptr(bytes), data);
    Unbind();
}

void* GrBuffer::Map(uint32_t access) {
    GLenum mode;
    switch (access) {
    case 0x201: mode = GL_READ_ONLY; break;
    case 0x202: mode = GL_WRITE_ONLY; break;
    case 0x203: mode = GL_READ_WRITE; break;
    default: return nullptr;
    }
    if (gl_name == 0)
        return nullptr;
    Bind();
    void* address = gGl.MapBuffer(gl_target, mode);
    // The mapping belongs to the buffer object and not to the binding point, so the address stays
    // valid after unbinding, until Unmap.
    Unbind();
    return address;
}

bool GrBuffer::Unmap() {
    // Without an object there are no contents to lose, hence true.
    if (gl_name == 0)
        return true;
    Bind();
    // GL_FALSE means that the storage became corrupt while mapped, for example through a display
    // mode change.
    bool intact = gGl.UnmapBuffer(gl_target) != GL_FALSE;
    Unbind();
    return intact;
}

uint32_t GrBufferGl3::DisturbedBindings() const {
    // Unbinding GL_ELEMENT_ARRAY_BUFFER clears the vertex array object's element binding, so an
    // index buffer marks the device's index binding too, or the next indexed draw would find none.
    return kDirty_Streams | (gl_target == GL_ELEMENT_ARRAY_BUFFER ? kDirty_IndexBuffer : 0);
}

uint32_t GrBufferGl::DisturbedBindings() const {
    return gl_target == GL_ELEMENT_ARRAY_BUFFER ? kDirty_IndexBuffer : 0;
}
