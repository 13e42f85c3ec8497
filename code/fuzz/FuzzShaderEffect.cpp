// Fuzz target for shader-effect files and program names: any bytes parsed as an effect file (with a
// stage callback that refuses now and then), canonicalised as a program name, and read as a switch list.
#include <cstddef>
#include <cstdint>

#include "graphics/GrShader.h"
#include "graphics/GrShaderEffect.h"

namespace {
// Refuses every third stage, so the early stop is exercised too.
bool EveryThird(uint32_t stage, void* user) {
    uint32_t& calls = *static_cast<uint32_t*>(user);
    if (stage != kStage_Vertex && stage != kStage_Fragment && stage != kStage_Geometry)
        __builtin_trap();
    return ++calls % 3 != 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    String text(reinterpret_cast<const char*>(data), uint32_t(size));
    GrShaderEffect effect;
    GrEffectParseResult result = effect.Parse(text);
    if (result == kEffectParse_StageRefused)
        __builtin_trap();   // without a callback nothing refuses
    uint32_t previous = 0;
    for (const GrEffectSection& section : effect.sections) {
        if (section.line <= previous)
            __builtin_trap();   // sections come in file order, one directive line each
        previous = section.line;
    }
    uint32_t calls = 0;
    GrShaderEffect counted;
    counted.Parse(text, &EveryThird, &calls);

    // The name as a program name, and its canonical form once more.
    String name = text;
    GrCanonicalProgramName(name);
    if (name.Length() > 2 * size + 1)
        __builtin_trap();   // entries gain at most ':' and one ',' each
    GrCanonicalProgramName(name);
    // The switch list as defines (the prefix a shader would get).
    GrShader::Prefix(text, size > 0 && data[0] < 64 ? "150" : "");
    return 0;
}
