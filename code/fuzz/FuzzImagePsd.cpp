// Fuzz target for the PSD and PSB reader: the header pass, the layer list, a layer choice taken from
// the input, the data pass (pictures of more than 64 MiB are not read), conversion within the conversion limit
// and a native write.
#include "FuzzImageReader.h"
#include "image/DtImagePsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    SharedRef streamRef(new MemoryStream(const_cast<uint8_t*>(data), (uint32_t)size, false));
    Stream* stream = streamRef.As<Stream>();
    SharedRef imageRef(new DtImagePsd());
    DtImagePsd* image = imageRef.As<DtImagePsd>();
    if (!image->ReadHeader(*stream) || FuzzChooseLayers(*image, data, size) > (64u << 20))
        return 0;
    if (!image->ReadData(*stream))
        return 0;
    if (FuzzConvertible(*image))
        image->Convert(kLayout_RGBA, kType_Unorm8);
    SharedRef out(new GrowableMemoryStream());
    image->Write(out);
    return 0;
}
