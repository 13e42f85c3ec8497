// Fuzz target for material records of every stored version: read, validate, and a write/read
// round trip of what was read that must reproduce the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "scene/data/DtMaterialRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    SharedRef stream(new MemoryStream(block, static_cast<uint32_t>(size), true));
    DtMaterialRecord record;
    if (!record.Read(*stream.As<Stream>()))
        return 0;
    record.Validate();
    GrowableMemoryStream first;
    record.Write(first);
    DtMaterialRecord back;
    SharedRef again(new MemoryStream(first.Bytes().Data(), first.Size(), false));
    if (!back.Read(*again.As<Stream>()))
        std::abort();
    GrowableMemoryStream second;
    back.Write(second);
    if (first.Size() != second.Size() || std::memcmp(first.Bytes().Data(), second.Bytes().Data(), first.Size()) != 0)
        std::abort();
    return 0;
}
