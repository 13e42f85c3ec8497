// Fuzz target for the PNG reader.
#include "FuzzImageReader.h"
#include "image/DtImagePng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageReader<DtImagePng>(data, size);
}
