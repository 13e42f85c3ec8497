// Fuzz target for the ini reader: any bytes, parsed fresh and added to a document, then looked up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    IniDocument doc;
    int result = doc.Parse(text, uint32_t(size), false);
    if (result < 0 || result > 5)
        __builtin_trap();
    // Add the text a second time: sections repeat, keys are replaced, the name map is reused.
    doc.Parse(text, uint32_t(size), true);
    // Look up every key of every section, at every nesting level, by index and by name.
    const IniDocument* level = &doc;
    for (uint32_t depth = 0; level && depth <= kIniMaxNesting; ++depth) {
        const IniDocument* next = nullptr;
        for (uint32_t i = 0; i < level->SectionCount(); ++i) {
            const IniSection& section = level->Section(i);
            for (const auto& node : section.keys) {
                const char* value = level->GetValue(i, node.key.CStr());
                if (!value || std::strlen(value) > kIniValueBuffer)
                    __builtin_trap();
                char name[kIniNameBuffer + kIniKeyBuffer + 2];
                std::snprintf(name, sizeof name, "%s:%s", section.name, node.key.CStr());
                level->Lookup(name);
            }
            if (section.nested)
                next = section.nested;
        }
        level->GetValue(level->SectionCount(), "k");
        level = next;
    }
    IndexInList(size && text[0] ? "a" : "", "a|b", -1);
    return 0;
}
