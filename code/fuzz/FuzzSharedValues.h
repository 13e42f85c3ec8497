// FuzzSharedValues: a record of the process-wide shared values that lookups hand out (the JSON
// nil and the script's nil, false and true), checked after every fuzz input.
#pragma once
#include <string>

#include "core/JsonValue.h"
#include "script/DomValues.h"

// The bytes of the shared values at the time of construction.
class FuzzSharedValues {
public:
    // Records the shared values as they are now.
    FuzzSharedValues();
    // One line per shared value that is no longer as recorded; empty when none changed.
    std::string Changes() const;

private:
    unsigned char jsonNil[sizeof(JsonValue)];
    unsigned char domNil[sizeof(DomNil)];
    unsigned char domFalse[sizeof(DomBool)];
    unsigned char domTrue[sizeof(DomBool)];
};

// Prints every change since pristine, naming the fuzz target, and aborts when there is one: an input
// that wrote into a shared value would change what every later input sees.
void FuzzCheckSharedValues(const FuzzSharedValues& pristine, const char* target);
