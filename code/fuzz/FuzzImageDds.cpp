// Fuzz target for the DDS reader; a file describes every level of every face, so all of them count.
#include "FuzzImageReader.h"
#include "image/DtImageDds.h"

namespace {

uint64_t AllLevelBytes(const DtImageDds& image) {
    if (image.levelCount == 0)
        return UINT64_MAX;
    uint32_t last = image.levelCount - 1;
    return (uint64_t)image.levelOffset[last] + image.levelSize[last];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageReader<DtImageDds>(data, size, AllLevelBytes);
}
