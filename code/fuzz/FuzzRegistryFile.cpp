// Fuzz target for the settings files: any bytes read as a registry file and as a user-dirs file,
// then a value written into the registry text and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/SysRegistry.h"
#include "platform/SysUserFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * kSysSettingsFileLimit)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    uint64_t value = 0;
    SysRegistryFileFind(text, size, "g_game.ty_windowsizex", value);
    SysRegistryFileFind(text, size, "a=b", value);
    for (const char* key : {"XDG_DESKTOP_DIR", "XDG_DOWNLOAD_DIR", "XDG_PICTURES_DIR"}) {
        String folder = SysUserDirsFind(text, size, key, "/home/fuzz");
        if (!folder.IsEmpty() && folder.CStr()[0] != '/')
            __builtin_trap();   // only absolute folders come out
    }
    if (size > kSysSettingsFileLimit)
        return 0;
    String written = SysRegistryFileReplace(text, size, "G_Game.Ty_WindowSizeX", 0x0123456789ABCDEFull);
    uint64_t back = 0;
    if (written.IsEmpty() || !SysRegistryFileFind(written.Data(), written.Length(), "g_game.ty_windowsizex", back) ||
        back != 0x0123456789ABCDEFull)
        __builtin_trap();
    // Every other value still reads as before.
    uint64_t before = 0, after = 0;
    bool had = SysRegistryFileFind(text, size, "a=b", before);
    if (written.Length() <= kSysSettingsFileLimit &&
        (had != SysRegistryFileFind(written.Data(), written.Length(), "a=b", after) || before != after))
        __builtin_trap();
    return 0;
}
