// SysPendingServicesWin32: OpenGL contexts, which the Win32 backend does not provide yet: each fails
// cleanly, as a system without the service would.
#include "platform/SysGlContext.h"

// No pixel format and no context: callers treat that as a device that cannot run.
int32_t SysChoosePixelFormat(const SysPixelFormatRequest*) { return 0; }
SysGlContext* SysGlCreateContext(SysWindow*, const SysPixelFormatRequest*, uint32_t) { return nullptr; }
SysGlContext* SysGlCreateSharedContext(SysGlContext*, const SysPixelFormatRequest*) { return nullptr; }
bool SysGlMakeCurrent(SysGlContext*) { return false; }
void SysGlDoneCurrent(SysGlContext*) {}
void SysGlSwapBuffers(SysGlContext*) {}
void SysGlSwapInterval(SysGlContext*, bool) {}
void SysGlDestroyContext(SysGlContext*) {}
void* SysGlGetProcAddress(const char*) { return nullptr; }
bool SysGlIsCurrent(const SysGlContext*) { return false; }
