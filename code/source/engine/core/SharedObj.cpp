// The base behaviour of shared objects: type name, description and the exit summary.
#include "core/SharedObj.h"

#include "core/NumberFormat.h"

SharedObj::~SharedObj() = default;

StringView SharedObj::TypeName() const {
    return StringView("SharedObj");
}

void SharedObj::Describe(String& out) const {
    out = "0x";
    out.AppendCString(FormatHex64(uint64_t(uintptr_t(this)), 1, 20));
}

void SharedObj::ToString(String& out) const {
    Describe(out);
}

String SharedObj::Summary() {
    String text("SharedObj Summary: ");
    text.AppendCString("n/a\n");
    return text;
}
