// WidePath: an engine path converted to the UTF-16 text that the Win32 file functions take.
#pragma once
#include <cwchar>

#include "core/String.h"

// A NUL-terminated UTF-16 copy of an engine path (UTF-8), or null when the path is empty, reserved
// or not valid UTF-8. Only directory functions ask for '/' to be turned into '\\'; the others hand
// '/' to the host, which accepts both.
class WidePath {
public:
    explicit WidePath(StringView path, bool backslashes = false);
    ~WidePath();
    WidePath(const WidePath&) = delete;
    WidePath& operator=(const WidePath&) = delete;
    // The converted path, or null when the path cannot be handed to the host.
    const wchar_t* Get() const { return text; }
    // Its length in UTF-16 units, without the NUL.
    int Length() const { return length; }

private:
    wchar_t local[260];
    wchar_t* heap;
    wchar_t* text;
    int length;
};

// Writes the UTF-16 text as UTF-8 into out (capacity bytes, NUL-terminated) with every '\\' turned
// into '/'; false when it does not fit or cannot be converted.
bool NarrowHostName(const wchar_t* name, char* out, int capacity);
// The n UTF-16 units of a host path as an engine path: UTF-8 with every '\\' turned into '/'; empty
// when n is not positive or the text cannot be converted.
String EnginePathOf(const wchar_t* path, int n);
