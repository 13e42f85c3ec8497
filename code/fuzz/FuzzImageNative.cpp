// Fuzz target for the native image file: read, then convert to RGBA bytes and to DXT5 within the
// conversion limit, run the four transforms and write the result. Pictures that describe more than
// 64 MiB are not read.
#include <cstddef>
#include <cstdint>

#include "FuzzImageReader.h"
#include "core/MemoryStream.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    SharedRef streamRef(new MemoryStream(const_cast<uint8_t*>(data), (uint32_t)size, false));
    Stream* stream = streamRef.As<Stream>();
    SharedRef imageRef(new DtImagedata());
    DtImagedata* image = imageRef.As<DtImagedata>();
    if (!image->ReadHeader(*stream))
        return 0;
    if (FuzzDescribedBytes(*image) > (64u << 20))
        return 0;
    if (!image->ReadData(*stream))
        return 0;
    image->MirrorHorizontally();
    image->FlipVertically();
    image->PremultiplyAlpha();
    if (FuzzConvertible(*image)) {
        image->Convert(kLayout_RGBA, kType_Unorm8);
        image->Convert(kLayout_RGBA, kType_Dxt5);
    }
    image->Reinterpret(kLayout_RGBA, kType_Dxt5Srgb);
    image->DropLevels(1);
    SharedRef out(new GrowableMemoryStream());
    image->Write(out);
    return 0;
}
