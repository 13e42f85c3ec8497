// Fuzz target for the CEL reader.
#include "FuzzImageReader.h"
#include "image/DtImageCel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageReader<DtImageCel>(data, size);
}
