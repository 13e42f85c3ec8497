// Fuzz target for the TGA reader.
#include "FuzzImageReader.h"
#include "image/DtImageTga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageReader<DtImageTga>(data, size);
}
