// Fuzz target for the front door of image reading: recognition by the leading bytes, the chosen
// reader's two passes (with a layer choice on layered files; pictures of more than 64 MiB are not
// read), conversion to RGBA bytes, and a native write that must read back equal.
#include <cstring>

#include "FuzzImageReader.h"
#include "image/DtImagedata.h"

namespace {

// The largest byte end the level tables describe.
uint64_t DescribedBytes(const DtImagedata& image) {
    uint64_t described = 0;
    for (uint32_t i = 0; i < image.levelCount && i < kImageMaxLevels; ++i) {
        const uint64_t end = (uint64_t)image.levelOffset[i] + image.levelSize[i];
        described = end > described ? end : described;
    }
    return described;
}

// An upper bound of the pixels a conversion visits and stores: level 0's extents and faces (its
// slices for a 3-D image), doubled for the smaller levels.
double DescribedPixels(const DtImagedata& image) {
    auto atLeastOne = [](double x) { return x > 0 ? x : 1.0; };
    return 2 * atLeastOne(image.width) * atLeastOne(image.height) * atLeastOne(image.depth) *
           atLeastOne(image.faceCount);
}

}  // namespace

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
    if (!image->ReadHeader(*stream) || DescribedBytes(*image) > (64u << 20) ||
        FuzzChooseLayers(*image, data, size) > (64u << 20))
        return 0;
    if (!image->ReadData(*stream))
        return 0;
    // A native file's tables may describe few bytes for large extents: the conversion works on the
    // extents, so it is left out past 16 M pixels (64 MiB of RGBA bytes).
    if (DescribedPixels(*image) <= 16.0 * (1 << 20))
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
