// SysRegistryKeyPath: the key path of an application identifier and the parts of a key that may open,
// the same on every host.
#include "platform/SysRegistry.h"

#include <cctype>

namespace {

// The second and third components of the identifier, each with its first character upper-cased.
void KeyComponents(const char* identifier, std::string& maker, std::string& product) {
    const char* p = identifier;
    while (*p && *p != '.')
        ++p;
    if (*p == '.')
        ++p;
    const char* start = p;
    while (*p && *p != '.')
        ++p;
    maker.assign(start, size_t(p - start));
    if (*p == '.')
        ++p;
    start = p;
    while (*p && *p != '.')
        ++p;
    product.assign(start, size_t(p - start));
    for (std::string* part : {&maker, &product})
        if (!part->empty())
            (*part)[0] = char(std::toupper(static_cast<unsigned char>((*part)[0])));
}

// A component must name one key (or folder) of its own below its parent: an empty one would put the
// values into the maker's shared key, and separators or dot names would reach other keys.
bool IsOwnName(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find_first_of("/\\") == std::string::npos;
}

}  // namespace

String SysRegistryKeyPath(const char* identifier) {
    if (!identifier)
        return String();
    std::string maker, product;
    KeyComponents(identifier, maker, product);
    std::string path = "Software\\" + maker + "\\" + product;
    if (path.size() >= 256)
        return String();
    return String(path.c_str(), uint32_t(path.size()));
}

bool SysRegistryKeyParts(const char* identifier, std::string& maker, std::string& product) {
    if (!identifier)
        return false;
    KeyComponents(identifier, maker, product);
    return 9 + maker.size() + 1 + product.size() < 256 && IsOwnName(maker) && IsOwnName(product);
}

uint64_t SysRegistryKey::Read(StringView name, uint64_t fallback) const {
    uint64_t value = 0;
    return Find(name, value) ? value : fallback;
}
