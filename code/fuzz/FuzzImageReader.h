// The shared body of the image reader fuzz targets: both passes on any bytes (pictures that
// describe more than 64 MiB are not read), then a conversion to RGBA bytes and a native write.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/MemoryStream.h"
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
