// Module resources on Win32: FindResourceA, LoadResource and LockResource in the program's module.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/HostServices.h"

const void* CurrentModuleHandle() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&CurrentModuleHandle), &module);
    return module;
}

bool FindModuleResourceBytes(const void* module, const char* type, const char* name, const uint8_t*& data,
                             uint32_t& size) {
    if (!module || !type || !name || !*type || !*name)
        return false;
    HMODULE handle = static_cast<HMODULE>(const_cast<void*>(module));
    HRSRC resource = FindResourceA(handle, name, type);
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
