// SysRegistry on Windows: 8-byte REG_BINARY values under HKEY_CURRENT_USER\Software\Maker\Product.
#include "platform/SysRegistry.h"

#include <windows.h>

#include <cstring>

struct SysRegistryHandle {
    HKEY key;
    bool forWrite;
};

namespace {

// The name as a NUL-terminated text, or false when it cannot name a value of its own: the empty name
// is the key's default value, and a NUL inside would cut the name short and alias another value.
bool ValueName(StringView name, String& text) {
    if (!name.HasText() || name.Length() == 0)
        return false;
    text = name.ToString();
    return std::strlen(text.CStr()) == text.Length();
}

}  // namespace

SysRegistryHandle* SysOpenRegistryKey(const char* identifier, bool forWrite) {
    std::string maker, product;
    if (!SysRegistryKeyParts(identifier, maker, product))
        return nullptr;
    const std::string path = "Software\\" + maker + "\\" + product;
    HKEY key = nullptr;
    LONG status = forWrite ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_WRITE, nullptr, &key, nullptr)
                           : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return nullptr;
    return new SysRegistryHandle{key, forWrite};
}

void SysCloseRegistryKey(SysRegistryHandle* key) {
    if (!key)
        return;
    RegCloseKey(key->key);
    delete key;
}

bool SysRegistryKey::Find(StringView name, uint64_t& value) const {
    String valueName;
    if (!identifier.HasText() || !ValueName(name, valueName))
        return false;
    String id = identifier.ToString();
    SysRegistryHandle* key = SysOpenRegistryKey(id.CStr(), false);
    if (!key)
        return false;
    BYTE bytes[8] = {};
    DWORD type = 0;
    DWORD size = sizeof bytes;
    // A longer value fails with ERROR_MORE_DATA; a shorter one returns fewer bytes: both are foreign.
    LONG status = RegQueryValueExA(key->key, valueName.CStr(), nullptr, &type, bytes, &size);
    SysCloseRegistryKey(key);
    if (status != ERROR_SUCCESS || type != REG_BINARY || size != sizeof bytes)
        return false;
    uint64_t result = 0;
    for (int i = 0; i < 8; ++i)
        result |= uint64_t(bytes[i]) << (8 * i);
    value = result;
    return true;
}

void SysRegistryKey::Write(StringView name, uint64_t value) const {
    String valueName;
    if (!identifier.HasText() || !ValueName(name, valueName))
        return;
    String id = identifier.ToString();
    SysRegistryHandle* key = SysOpenRegistryKey(id.CStr(), true);
    if (!key)
        return;
    BYTE bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = BYTE(value >> (8 * i));
    RegSetValueExA(key->key, valueName.CStr(), 0, REG_BINARY, bytes, sizeof bytes);
    SysCloseRegistryKey(key);
}
