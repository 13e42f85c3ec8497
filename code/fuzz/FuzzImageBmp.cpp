// Fuzz target for the BMP reader.
#include "FuzzImageReader.h"
#include "image/DtImageBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageReader<DtImageBmp>(data, size);
}
