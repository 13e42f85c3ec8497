// Ini documents: sections of key = value text, nested blocks in braces, and the single-pass reader.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

class IniDocument;

// Reader results: 0 success, else the first error met.
const int kIniOk = 0;
const int kIniBadCharacter = 1;   // a character not allowed in a section name, key or value
const int kIniStrayText = 2;      // a key or "{" before the first section, or a character that starts nothing
const int kIniNameTooLong = 3;    // a section name longer than 254 characters
const int kIniKeyTooLong = 4;     // a key longer than 62 characters
const int kIniValueTooLong = 5;   // a value longer than 1022 characters

// Fixed buffers of the reader; a name, key or value must end before its buffer is full.
const uint32_t kIniNameBuffer = 256;
const uint32_t kIniKeyBuffer = 64;
const uint32_t kIniValueBuffer = 1024;
// Blocks in braces nest at most this deep; a deeper "{" ends reading with kIniStrayText.
const uint32_t kIniMaxNesting = 64;

// One section: its trimmed lower-case name, its keys and an optional nested document read from a
// block in braces that followed it. Owns the nested document.
struct IniSection {
    char name[kIniNameBuffer];  // NUL-terminated, at most 254 characters
    uint8_t repeated;           // a section of the same name was read earlier in the document
    HashMap<String, String> keys;
    IniDocument* nested;

    // An unnamed section without keys or nested document.
    IniSection();
    // Takes over the source's keys and nested document; the source keeps neither.
    IniSection(IniSection&& source) noexcept;
    IniSection(const IniSection&) = delete;
    IniSection& operator=(const IniSection&) = delete;
    // Destroys the nested document first, then the keys.
    ~IniSection();
};

// Sections in the order read, and a map from each name to the last section read with it.
class IniDocument {
public:
    // An empty document.
    IniDocument() = default;
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;
    // Destroys every section (nested documents first), the section array and the name map.
    ~IniDocument() = default;

    // Empties the document.
    void Clear();
    // Reads length bytes of text (no NUL needed) into the document, first emptying it unless add is
    // set. Returns 0 or the first error code (1-5); what was stored before an error stays. No text
    // gives 0.
    int Parse(const char* text, uint32_t length, bool add);
    // The reader over [cursor, end) for this document, sharing the cursor with nested blocks; returns
    // after a closing "}" (consumed), at the end of the text or at the first error.
    int ParseText(const char*& cursor, const char* end);

    // The value of key (compared exactly) in section index, or null when the index is not below the
    // section count or the key is missing. Valid while the document is unchanged.
    const char* GetValue(uint32_t sectionIndex, const char* key) const;
    // The value named "section:key" (split at the first colon) in the last section read with that
    // name, or null when the name is null, has no colon, or names no section or key. Both parts are
    // compared exactly, so callers write the section in lower case.
    const char* Lookup(const char* name) const;
    // Index of the last section read with that name, or -1.
    int32_t FindSection(StringView name) const;

    // Number of sections, repeated names included.
    uint32_t SectionCount() const { return sections.Count(); }
    // Section i (i < SectionCount()).
    const IniSection& Section(uint32_t i) const { return sections[i]; }

private:
    struct Reader;
    int Read(Reader& reader);
    // Appends a section under the trimmed name and points the name map at it.
    void AddSection(const char* name, uint32_t length);

    HashMap<String, int32_t> names;
    Array<IniSection> sections;
};

// Index of the first "|"-separated word of list that begins with word, or fallback when none does;
// an empty word gives 0.
int IndexInList(const char* word, const char* list, int fallback);
