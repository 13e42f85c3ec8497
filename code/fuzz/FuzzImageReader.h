// The shared body of the image reader fuzz targets: both passes on any bytes (pictures that
// describe more than 64 MiB are not read), then a conversion to RGBA bytes within the conversion
// limit and a native write.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/MemoryStream.h"
#include "image/DtImagePsd.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

// The largest byte end the level tables describe.
inline uint64_t FuzzDescribedBytes(const DtImagedata& image) {
    uint64_t described = 0;
    for (uint32_t i = 0; i < image.levelCount && i < kImageMaxLevels; ++i) {
        const uint64_t end = (uint64_t)image.levelOffset[i] + image.levelSize[i];
        described = end > described ? end : described;
    }
    return described;
}

// An upper bound of the pixels a conversion visits and stores: level 0's extents and faces (its
// slices for a 3-D image), doubled for the smaller levels; 0 for a picture without a pixel.
inline double FuzzDescribedPixels(const DtImagedata& image) {
    if (image.HasNoPixel())
        return 0;
    auto atLeastOne = [](double x) { return x > 0 ? x : 1.0; };
    const double slices = image.dimension == kDimension_3D ? atLeastOne(image.depth) : 1.0;
    return 2 * atLeastOne(image.width) * atLeastOne(image.height) * slices * atLeastOne(image.faceCount);
}

// The conversion limit of every image target: what Convert and the texture loader take
// (kImageConvertMaxPixels a face), counted over all faces and levels, since a native file's tables
// may describe few bytes for large extents.
inline bool FuzzConvertible(const DtImagedata& image) {
    return image.ConvertFits() && FuzzDescribedPixels(image) <= (double)kImageConvertMaxPixels;
}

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
    if (FuzzConvertible(*image))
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
