// The shared body of the image reader fuzz targets: both passes on any bytes (pictures that
// describe more than 64 MiB are not read), then a conversion to RGBA bytes and a native write.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/MemoryStream.h"
#include "image/DtImagePsd.h"
#include "image/GrFormat.h"

// Bytes the header pass described for the first level (the readers' own picture).
template <typename Reader>
uint64_t FuzzFirstLevelBytes(const Reader& image) {
    return image.levelSize[0];
}

template <typename Reader>
int FuzzImageReader(const uint8_t* data, size_t size, uint64_t (*describedBytes)(const Reader&) =
                                                          FuzzFirstLevelBytes<Reader>) {
    if (size > (1u << 20))
        return 0;
    SharedRef streamRef(new MemoryStream(const_cast<uint8_t*>(data), (uint32_t)size, false));
    Stream* stream = streamRef.As<Stream>();
    SharedRef imageRef(new Reader());
    Reader* image = imageRef.As<Reader>();
    if (!image->ReadHeader(*stream) || describedBytes(*image) > (64u << 20))
        return 0;
    if (!image->ReadData(*stream))
        return 0;
    image->Convert(kLayout_RGBA, kType_Unorm8);
    SharedRef out(new GrowableMemoryStream());
    image->Write(out);
    return 0;
}

// On a layered document: lists the layers, then lets the input's last two bytes choose a colour and
// an alpha layer (or the flattened image), giving the image alpha first when the second byte is odd.
// Returns the bytes the chosen picture describes.
inline uint64_t FuzzChooseLayers(DtImagedata& image, const uint8_t* data, size_t size) {
    uint64_t described = image.levelSize[0];
    const uint32_t count = image.LayerCount();
    if (count == 0 || size < 2)
        return described;
    for (uint32_t i = 0; i <= count; ++i) {
        if ((image.LayerName(i) != nullptr) != (i < count))
            __builtin_trap();
    }
    const int32_t colour = (int32_t)(data[size - 2] % (count + 1)) - 1;
    const int32_t alpha = (int32_t)(data[size - 1] % (count + 1)) - 1;
    if ((data[size - 1] & 1) && !LayoutHasAlpha(image.Layout()))
        image.Convert(image.Layout() == kLayout_L ? kLayout_LA : kLayout_RGBA, image.ComponentType());
    if (image.SelectLayers(colour, alpha) && colour >= 0) {
        const DtImageLayerInfo& info = static_cast<DtImagePsd&>(image).layers[colour].info;
        described = (uint64_t)info.width * info.height * (uint64_t)PixelByteSize(image.Layout(), image.ComponentType());
    }
    return described;
}
