// DtBinaryIo: the little helpers the native mesh, material and scene forms read and write with:
// 32-bit words, floats, counted strings, counted value arrays and texture references.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/SharedObj.h"
#include "core/Stream.h"
#include "core/String.h"

// One u32 (byte order of the stream); false when it did not come whole.
bool DtReadU32(Stream& stream, uint32_t& value);
bool DtReadI32(Stream& stream, int32_t& value);
bool DtReadFloat(Stream& stream, float& value);
// n floats; false unless all of them came.
bool DtReadFloats(Stream& stream, float* values, uint32_t n);
// A u32 length and that many bytes. The string grows only as the bytes arrive, so a length
// beyond the data costs no allocation; false unless every byte came.
bool DtReadString(Stream& stream, String& value);
// A texture reference stored as the resource's path: the reference becomes the registered
// texture resource of that path (created when missing), null for the empty path.
bool DtReadTextureRef(Stream& stream, SharedRef& texture);

void DtWriteU32(Stream& stream, uint32_t value);
void DtWriteI32(Stream& stream, int32_t value);
void DtWriteFloat(Stream& stream, float value);
void DtWriteFloats(Stream& stream, const float* values, uint32_t n);
void DtWriteString(Stream& stream, const String& value);
// The referenced resource's name, or the empty string for a null reference.
void DtWriteTextureRef(Stream& stream, const SharedRef& texture);

// The texture registry's find-or-create for a path (flags 3); null while no graphics layer has
// registered its texture registry, and for the empty path.
SharedRef DtFindTexture(String path);

// A u32 count and that many elements of T, each made of sizeof(T) / 4 words of 4 bytes (so byte
// order applies per float or word). The array grows by at most one chunk ahead of the data; false
// unless every element came (the array then holds the whole elements that did).
template <typename T>
bool DtReadWordArray(Stream& stream, Array<T>& out) {
    static_assert(sizeof(T) % 4 == 0, "elements of 4-byte words");
    const uint32_t words = sizeof(T) / 4;
    uint32_t count = 0;
    out.Resize(0);
    if (!DtReadU32(stream, count))
        return false;
    const uint32_t chunk = sizeof(T) >= 65536 ? 1u : uint32_t(65536 / sizeof(T));
    uint32_t done = 0;
    while (done < count) {
        uint32_t want = count - done < chunk ? count - done : chunk;
        out.Resize(done + want);
        uint32_t got = stream.Read(reinterpret_cast<uint8_t*>(out.Data() + done), 4, want * words, true);
        done += got / words;
        if (got < want * words) {
            out.Resize(done);
            return false;
        }
    }
    return true;
}

// A u32 count and the elements as words.
template <typename T>
void DtWriteWordArray(Stream& stream, const Array<T>& values) {
    static_assert(sizeof(T) % 4 == 0, "elements of 4-byte words");
    DtWriteU32(stream, values.Count());
    if (values.Count())
        stream.Write(values.Data(), 4, values.Count() * uint32_t(sizeof(T) / 4), true);
}
