// GlEntryPoints: the table of later OpenGL functions and its loader.
#include "graphics/GlEntryPoints.h"

#include "platform/SysGlContext.h"

GlEntryPoints gGl = {};

const char* const kGlEntryPointNames[kGlEntryPointCount] = {
#define GL_ENTRY_NAME(name, type) "gl" #name,
    GL_ENTRY_POINTS(GL_ENTRY_NAME)
#undef GL_ENTRY_NAME
};

void LoadGlEntryPoints() {
#define GL_ENTRY_LOAD(name, type) \
    if (!gGl.name)                \
        gGl.name = reinterpret_cast<type>(SysGlGetProcAddress("gl" #name));
    GL_ENTRY_POINTS(GL_ENTRY_LOAD)
#undef GL_ENTRY_LOAD
}
