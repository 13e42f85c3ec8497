// Fuzz target for the front door of image reading: recognition by the leading bytes, the chosen
// reader's two passes (with a layer choice on layered files; pictures of more than 64 MiB are not
// read), conversion to RGBA bytes within the conversion limit, and a native write that must read
// back equal.
#include <cstring>

#include "FuzzImageReader.h"
#include "image/DtImagedata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    SharedRef streamRef(new MemoryStream(const_cast<uint8_t*>(data), (uint32_t)size, false));
    Stream* stream = streamRef.As<Stream>();
    SharedRef imageRef(DtImagedata::CreateFromStream(streamRef));
    DtImagedata* image = imageRef.As<DtImagedata>();
    if (!image)
        return 0;
    if (stream->Tell() != 0)
        __builtin_trap();
    if (!image->ReadHeader(*stream) || FuzzDescribedBytes(*image) > (64u << 20) ||
        FuzzChooseLayers(*image, data, size) > (64u << 20))
        return 0;
    if (!image->ReadData(*stream))
        return 0;
    if (FuzzConvertible(*image))
        image->Convert(kLayout_RGBA, kType_Unorm8);
    if (!image->IsLoaded())
        return 0;
    SharedRef outRef(new GrowableMemoryStream());
    GrowableMemoryStream* out = outRef.As<GrowableMemoryStream>();
    image->Write(outRef);
    out->Seek(0, kSeekStart);
    SharedRef backRef(new DtImagedata());
    DtImagedata* back = backRef.As<DtImagedata>();
    if (!back->ReadHeader(*out) || !back->ReadData(*out))
        __builtin_trap();
    if (back->dimension != image->dimension || back->layout != image->layout ||
        back->componentType != image->componentType || back->width != image->width ||
        back->height != image->height || back->depth != image->depth || back->levelCount != image->levelCount ||
        back->faceCount != image->faceCount || back->data.Count() != image->data.Count() ||
        (image->data.Count() && std::memcmp(back->data.Data(), image->data.Data(), image->data.Count()) != 0))
        __builtin_trap();
    return 0;
}
