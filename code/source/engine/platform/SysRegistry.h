// SysRegistry: the user's 8-byte settings values under a key named after the application identifier.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/String.h"

// An open registry key: its folder, and whether it was opened for writing.
struct SysRegistryHandle;

// The key path of an identifier (org.maker.product[...]): "Software\" + the second component +
// "\" + the third, each with its first character upper-cased; empty for a null identifier or a path
// of 256 characters or more.
String SysRegistryKeyPath(const char* identifier);
// The maker and product components of the key path; true when the key may open: both are non-empty,
// neither is "." or "..", holds "/" or "\", and the path stays under 256 characters.
bool SysRegistryKeyParts(const char* identifier, std::string& maker, std::string& product);
// The key of the identifier, or null. Reading needs the key to exist; writing creates it. A key whose
// maker or product component is empty, "." or "..", or holds "/" or "\", opens nothing.
SysRegistryHandle* SysOpenRegistryKey(const char* identifier, bool forWrite);
// Closes the key; null closes nothing.
void SysCloseRegistryKey(SysRegistryHandle* key);

// The values of one application. Each call opens the key and closes it again.
struct SysRegistryKey {
    StringView identifier;

    explicit SysRegistryKey(StringView identifier) : identifier(identifier) {}
    // True, with the value, when the key holds an 8-byte binary value of that name (names compare
    // without case).
    bool Find(StringView name, uint64_t& value) const;
    // The stored value, or the fallback when the key or the value is missing or is not 8 binary bytes.
    uint64_t Read(StringView name, uint64_t fallback) const;
    // Stores the value, creating the key when missing; every other value is kept. Failures are silent.
    void Write(StringView name, uint64_t value) const;
};

// The registry file's text: one value a line, name "=" type ":" the bytes as hex digit pairs. True,
// with the value, when a line of that name holds exactly 8 "hex" bytes; malformed lines are skipped.
bool SysRegistryFileFind(const char* text, size_t size, StringView name, uint64_t& value);
// The text with the value's line replaced (appended when there was none); every other line kept.
// Empty for a name that cannot be stored (empty, or holding a line break or NUL).
String SysRegistryFileReplace(const char* text, size_t size, StringView name, uint64_t value);

// The registry file and the user folders file are not read beyond this size.
const size_t kSysSettingsFileLimit = 64 * 1024;
