// Fuzz target: arbitrary text compiled as a proc script, with the game's names, into a proc
// resource's module. The top level is not run (a script may loop for ever); a failed compile must
// leave error text, and the resource must tear down cleanly either way.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "game/GameProcResource.h"

namespace {

// Bigger inputs only repeat what smaller ones reach.
const size_t kMaxInput = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    SharedRef stream(new MemoryStream(block, uint32_t(size), true));
    SharedRef resource(new GameProcResource(String("/fuzz/input.proc")));
    GameProcResource* proc = resource.As<GameProcResource>();
    if (!proc->Compile(stream, false) && proc->CompileErrors().IsEmpty() && proc->Module().MemberCount() == 0)
        std::abort();   // a failure that says nothing and left nothing
    proc->ClearModule();
    return 0;
}
