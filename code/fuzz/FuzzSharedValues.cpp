// The shared-value record and the check that fuzz entries run after every input.
#include "FuzzSharedValues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Compares raw bytes, not values, so a write that leaves the type or flag as it was still counts
// as a change.
bool SameBytes(const unsigned char* recorded, const void* now, size_t size) {
    return std::memcmp(recorded, now, size) == 0;
}

}  // namespace

// Must run before the first input, because whatever the shared values hold at this moment is what
// later checks accept as unchanged.
FuzzSharedValues::FuzzSharedValues() {
    std::memcpy(jsonNil, static_cast<const void*>(&gJsonSharedNil), sizeof jsonNil);
    std::memcpy(domNil, static_cast<const void*>(&gDomNil), sizeof domNil);
    std::memcpy(domFalse, static_cast<const void*>(&gDomFalse), sizeof domFalse);
    std::memcpy(domTrue, static_cast<const void*>(&gDomTrue), sizeof domTrue);
}

// The four values are tested independently, so one call can report several of them, each with at
// most one line.
std::string FuzzSharedValues::Changes() const {
    std::string changes;
    // The type goes first so the message can name what the nil turned into; the byte comparison
    // then catches writes that left it nil.
    if (!gJsonSharedNil.IsNil())
        changes += "the shared nil JSON value is no longer nil (type " +
                   std::to_string(static_cast<unsigned>(gJsonSharedNil.Type())) + ")\n";
    else if (!SameBytes(jsonNil, &gJsonSharedNil, sizeof jsonNil))
        changes += "the shared nil JSON value was written\n";
    if (!SameBytes(domNil, &gDomNil, sizeof domNil))
        changes += "the script's shared nil was overwritten\n";
    // A nonzero flag means the value itself flipped; with the flag still 0, some other byte of the
    // object differs.
    if (!SameBytes(domFalse, &gDomFalse, sizeof domFalse))
        changes += gDomFalse.Flag() != 0 ? "the script's shared false is now true\n"
                                         : "the script's shared false was overwritten\n";
    if (!SameBytes(domTrue, &gDomTrue, sizeof domTrue))
        changes += gDomTrue.Flag() != 1 ? "the script's shared true is now false\n"
                                        : "the script's shared true was overwritten\n";
    return changes;
}

void FuzzCheckSharedValues(const FuzzSharedValues& pristine, const char* target) {
    std::string changes = pristine.Changes();
    if (changes.empty())
        return;
    // Reported and flushed before the abort, which need not flush open streams itself.
    std::fprintf(stderr, "fuzz target %s: an input wrote into a shared value:\n%s", target, changes.c_str());
    std::fflush(stderr);
    std::abort();
}
