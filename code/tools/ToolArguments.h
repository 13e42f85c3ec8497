// ToolArguments: the numbers on the developer tools' command lines.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>

// Reads the whole of text as a finite number into out; false for an empty text, trailing
// characters, a value out of range, infinities and NaN.
inline bool ParseToolNumber(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(out);
}
