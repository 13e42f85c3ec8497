// Fuzz target for texture names: any bytes split into path, layers, swizzle and flags, and the
// swizzle letters turned into channel codes.
#include <cstddef>
#include <cstdint>

#include "graphics/GrTexture.h"
#include "graphics/GrTextureName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    String text(reinterpret_cast<const char*>(data), uint32_t(size));
    const GrTextureName name = GrTextureName::Parse(text);
    // The parts are cut from the text: together they are never longer than it.
    if (name.path.Length() + name.layers.Length() + name.swizzle.Length() + name.flagLetters.Length() > size)
        __builtin_trap();
    if (name.flags > 0xF)
        __builtin_trap();
    uint32_t codes[4] = {0, 0, 0, 0};
    if (SwizzleFromLetters(name.swizzle, codes))
        for (uint32_t code : codes)
            if (code < kSwizzle_Zero || code > kSwizzle_Alpha)
                __builtin_trap();
    SwizzleFromLetters(text, codes);
    return 0;
}
