// Fuzz target for the CEL reader: both passes on any bytes (pictures of more than 64 MiB are not
// read), then a conversion to RGBA bytes and a native write.
#include <cstddef>
#include <cstdint>

#include "core/MemoryStream.h"
#include "image/DtImageCel.h"
#include "image/GrFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    SharedRef streamRef(new MemoryStream(const_cast<uint8_t*>(data), (uint32_t)size, false));
    Stream* stream = streamRef.As<Stream>();
    SharedRef imageRef(new DtImageCel());
    DtImageCel* image = imageRef.As<DtImageCel>();
    if (!image->ReadHeader(*stream) || image->levelSize[0] > (64u << 20))
        return 0;
    if (!image->ReadData(*stream))
        return 0;
    image->Convert(kLayout_RGBA, kType_Unorm8);
    SharedRef out(new GrowableMemoryStream());
    image->Write(out);
    return 0;
}
