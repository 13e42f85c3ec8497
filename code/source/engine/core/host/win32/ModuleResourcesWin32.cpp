// Module resources on Win32: FindResourceW, LoadResource and LockResource in the program's module.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/HostServices.h"

#include "core/host/win32/WidePath.h"

const void* CurrentModuleHandle() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CurrentModuleHandle), &module);
    return module;
}

bool FindModuleResourceBytes(const void* module, const char* type, const char* name, const uint8_t*& data,
                             uint32_t& size) {
    if (!module || !type || !name || !*type || !*name)
        return false;
    HMODULE handle = static_cast<HMODULE>(const_cast<void*>(module));
    // Names come from engine paths, UTF-8 like them; the 8-bit form would read them in the ANSI
    // code page.
    WidePath wideName{StringView(name)};
    WidePath wideType{StringView(type)};
    if (!wideName.Get() || !wideType.Get())
        return false;
    HRSRC resource = FindResourceW(handle, wideName.Get(), wideType.Get());
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(handle, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    data = static_cast<const uint8_t*>(bytes);
    size = SizeofResource(handle, resource);
    return true;
}
