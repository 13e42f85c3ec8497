// WidePath: an engine path converted to the UTF-16 text that the Win32 file functions take.
#pragma once
#include <cwchar>

#include "core/String.h"

// A NUL-terminated UTF-16 copy of an engine path (UTF-8), or null when the path is empty, reserved
// or not valid UTF-8. Only directory functions ask for '/' to be turned into '\\'; the others hand
// '/' to the host, which accepts both. A path longer than kLongestPlainPath units is handed over as
// the full path in the extended form "\\?\C:\...": Windows refuses longer plain paths (MAX_PATH, and
// 12 units less for a directory, to leave room for a file name), and takes the extended form up
// to 32767 units, but without resolving '/', '.' or '..' for the caller.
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

    // The longest path handed to the host as it is; 248 units is where a directory stops fitting.
    static const int kLongestPlainPath = 247;

private:
    // Replaces the text by the extended form of its full path; false when the host cannot form it.
    bool ToExtendedForm();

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
