// Gives LeakSanitizer the suppressions of code/tests/lsan.supp (leaks inside the display, input
// and OpenGL driver libraries). Include in exactly one source file of a test program.
#pragma once
// Windows builds have no LeakSanitizer: nothing to give.
#ifndef _WIN32
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace driver_leaks {
// Read once at start-up and kept for the whole run: the leak check runs at exit.
inline const char* LoadSuppressions() {
    static char* text = nullptr;
    if (text)
        return text;
    text = static_cast<char*>(std::calloc(1, 8192));
    if (std::FILE* file = std::fopen(AQUASIM_SOURCE_DIR "/code/tests/lsan.supp", "rb")) {
        size_t n = std::fread(text, 1, 8191, file);
        text[n] = 0;
        std::fclose(file);
    }
    return text;
}
// The OpenGL driver libraries are pinned in memory, so that at exit the leak check still finds
// them (the video system unloads them on its way down) and names them for the suppressions.
inline bool PinDrivers() {
    for (const char* library : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libLLVM-15.so.1", "libglapi.so.0",
                                "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    return true;
}
static const char* const kLoaded = LoadSuppressions();
static const bool kPinned = PinDrivers();
}  // namespace driver_leaks

extern "C" const char* __lsan_default_suppressions() {
    return driver_leaks::LoadSuppressions();
}
#endif
