// SysPendingServicesWin32: OpenGL contexts, the registry, user folders and audio output, which the
// Win32 backend does not provide yet: each fails cleanly, as a system without the service would.
#include "platform/SysAudio.h"
#include "platform/SysGlContext.h"
#include "platform/SysRegistry.h"
#include "platform/SysUserFolder.h"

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

// No key opens: every value reads as its fallback and writes are dropped, as the header allows.
String SysRegistryKeyPath(const char*) { return String(); }
SysRegistryHandle* SysOpenRegistryKey(const char*, bool) { return nullptr; }
void SysCloseRegistryKey(SysRegistryHandle*) {}
bool SysRegistryKey::Find(StringView, uint64_t&) const { return false; }
uint64_t SysRegistryKey::Read(StringView, uint64_t fallback) const { return fallback; }
void SysRegistryKey::Write(StringView, uint64_t) const {}

// No folder: callers treat an empty path as no folder.
String SysUserFolder(int32_t, bool) { return String(); }

// No output device: the caller runs silent, as every other operation accepts null.
SysAudioOutput* SysAudioOpen(SysAudioCallback, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return nullptr;
}
void SysAudioPause(SysAudioOutput*) {}
void SysAudioResume(SysAudioOutput*) {}
void SysAudioClose(SysAudioOutput*) {}
