// DtBinaryIo: words, floats, counted strings and texture references of the native forms.
#include "scene/data/DtBinaryIo.h"

#include <utility>

#include "core/Resource.h"
#include "core/ResourceFinder.h"

// Moves the primitive fields of the binary forms as 4-byte elements and builds counted strings and
// texture references on top of them. A texture reference is itself a counted string: reading looks
// the path up as a resource, writing stores the resource's name. The readers report a short stream
// as false, while the writers return nothing, so a caller cannot learn here that a write failed.
bool DtReadU32(Stream& stream, uint32_t& value) { return stream.Read(&value, 4, 1, true) == 1; }

bool DtReadI32(Stream& stream, int32_t& value) { return stream.Read(&value, 4, 1, true) == 1; }

bool DtReadFloat(Stream& stream, float& value) { return stream.Read(&value, 4, 1, true) == 1; }

bool DtReadFloats(Stream& stream, float* values, uint32_t n) { return stream.Read(values, 4, n, true) == n; }

bool DtReadString(Stream& stream, String& value) {
    value.Clear();
    uint32_t length = 0;
    if (!DtReadU32(stream, length))
        return false;
    return length == 0 || value.AppendFromStream(stream, length) == length;
}

SharedRef DtFindTexture(String path) {
    if (path.IsEmpty())
        return SharedRef();
    return FindOrCreateResource("GrTextureResource", std::move(path), kResource_Create | kResource_Find);
}

bool DtReadTextureRef(Stream& stream, SharedRef& texture) {
    String path;
    bool ok = DtReadString(stream, path);
    // A failed read nulls the reference, so no earlier texture survives in it; the result tells
    // only whether the stream held the string, not whether a texture was found.
    texture = ok ? DtFindTexture(std::move(path)) : SharedRef();
    return ok;
}

void DtWriteU32(Stream& stream, uint32_t value) { stream.Write(&value, 4, 1, true); }

void DtWriteI32(Stream& stream, int32_t value) { stream.Write(&value, 4, 1, true); }

void DtWriteFloat(Stream& stream, float value) { stream.Write(&value, 4, 1, true); }

void DtWriteFloats(Stream& stream, const float* values, uint32_t n) {
    if (n)
        stream.Write(values, 4, n, true);
}

void DtWriteString(Stream& stream, const String& value) {
    DtWriteU32(stream, value.Length());
    if (value.Length())
        stream.Write(value.Data(), 1, value.Length(), true);
}

void DtWriteTextureRef(Stream& stream, const SharedRef& texture) {
    // A zero length is exactly what an empty string looks like, so DtReadTextureRef turns it back
    // into a null reference.
    if (!texture) {
        DtWriteU32(stream, 0);
        return;
    }
    DtWriteString(stream, texture.As<Resource>()->Name());
}
