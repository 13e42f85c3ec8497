// Ini documents: the six-state character reader, trimming, and section and key lookups.
#include "core/IniDocument.h"

#include <cstring>

namespace {

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// 0x20 to 0x7E, the space included; bytes from 0x80 up are neither printable nor blank.
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }
// Only ASCII letters change, whatever the locale. Read passes section names and keys through here,
// so both are stored in lower case, while values keep their case.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// TrimIniText: leading blanks, then one double quote; trailing blanks, then one double quote.
// Narrows [first, first + length) in place of a copy.
void TrimIniText(const char*& first, uint32_t& length) {
    while (length && IsBlank(*first)) {
        ++first;
        --length;
    }
    if (length && *first == '"') {
        ++first;
        --length;
    }
    while (length && IsBlank(first[length - 1]))
        --length;
    if (length && first[length - 1] == '"')
        --length;
}

}  // namespace

IniSection::IniSection() : repeated(0), nested(nullptr) { name[0] = 0; }

// Takes over the nested document, which the section owns. Clearing the source's pointer keeps its
// destructor from deleting the same document.
IniSection::IniSection(IniSection&& source) noexcept
    : repeated(source.repeated), keys(std::move(source.keys)), nested(source.nested) {
    std::memcpy(name, source.name, sizeof name);
    source.nested = nullptr;
}

IniSection::~IniSection() {
    delete nested;
}

// Both go together, since names holds indices into sections.
void IniDocument::Clear() {
    sections.Clear();
    names.Clear();
}

// The cursor and nesting depth shared by a document and the blocks nested in it.
struct IniDocument::Reader {
    const char* cursor;
    const char* end;
    // 0 while the top-level document is read, one more for each open block.
    uint32_t depth;
    bool tooDeep;  // a block nested beyond kIniMaxNesting ends every level's reading
};

// With add set, the existing sections stay, so keys ahead of the first section header go into the
// last section already present. A null text still clears the document when add is false.
int IniDocument::Parse(const char* text, uint32_t length, bool add) {
    if (!add)
        Clear();
    if (!text)
        return kIniOk;
    const char* cursor = text;
    return ParseText(cursor, text + length);
}

// Leaves the caller's cursor just past the last character read: after the closing brace that ended
// the reading, after the character that caused an error, or at end.
int IniDocument::ParseText(const char*& cursor, const char* end) {
    Reader reader{cursor, end, 0, false};
    int result = Read(reader);
    cursor = reader.cursor;
    return result;
}

// Consumes one character per step and never steps back. Each level of nesting runs its own call
// with its own state and buffers, sharing only the Reader, so the outer level resumes where the
// inner one stopped. An error returns at once and keeps the sections and keys already stored.
int IniDocument::Read(Reader& r) {
    enum State { kBetween, kComment, kSectionName, kKey, kValue, kEscape };
    State state = kBetween;
    char name[kIniNameBuffer];
    uint32_t nameLength = 0;
    char key[kIniKeyBuffer];
    uint32_t keyLength = 0;
    char value[kIniValueBuffer];
    uint32_t valueLength = 0;
    bool quoted = false;

    // Stores or, when the trimmed value is empty, removes the key in the current (last) section.
    auto finishValue = [&]() {
        const char* text = value;
        uint32_t length = valueLength;
        TrimIniText(text, length);
        HashMap<String, String>& keys = sections.Last().keys;
        String keyText(key, keyLength);
        if (length)
            keys.InsertOrAssign(keyText, String(text, length));
        else
            keys.Remove(keyText);
    };

    while (r.cursor < r.end) {
        char c = *r.cursor++;
        switch (state) {
        case kBetween:
            if (IsBlank(c))
                break;
            if (c == '#' || c == ';') {
                state = kComment;
            } else if (c == '[') {
                nameLength = 0;
                state = kSectionName;
            } else if (c == '}') {
                return kIniOk;  // end of a nested block; at the top level the rest is ignored
            } else if (c == '{' && sections.Count()) {
                // Limits the recursion, as each level puts a full set of name, key and value
                // buffers on the stack. The flag is needed besides the return value because the
                // enclosing levels discard that value.
                if (r.depth >= kIniMaxNesting) {
                    r.tooDeep = true;
                    return kIniStrayText;
                }
                // The reference stays valid through the nested Read, which appends to the nested
                // document's sections and not to this one's. A second block in the same section
                // adds to the same nested document.
                IniSection& section = sections.Last();
                if (!section.nested)
                    section.nested = new IniDocument;
                ++r.depth;
                section.nested->Read(r);  // its error code is not used, but too deep ends everything
                --r.depth;
                if (r.tooDeep)
                    return kIniStrayText;
            } else if (IsPrintable(c) && sections.Count()) {
                key[0] = Lower(c);
                keyLength = 1;
                state = kKey;
            } else {
                return kIniStrayText;
            }
            break;
        case kComment:
            if (c == '\n')
                state = kBetween;
            break;
        case kSectionName:
            // Tested before the closing bracket, so the longest name accepted is kIniNameBuffer -
            // 2 characters, counting blanks that AddSection trims later. Lookup applies the same
            // limit.
            if (nameLength == kIniNameBuffer - 1)
                return kIniNameTooLong;
            if (c == ']') {
                AddSection(name, nameLength);
                state = kBetween;
            } else if (IsPrintable(c)) {
                name[nameLength++] = Lower(c);
            } else {
                return kIniBadCharacter;
            }
            break;
        case kKey:
            if (keyLength == kIniKeyBuffer - 1)
                return kIniKeyTooLong;
            if (c == '=') {
                const char* text = key;
                TrimIniText(text, keyLength);
                // The trimmed text lies inside key itself, so the ranges can overlap and memcpy
                // would not do. No terminator is written; keyLength carries the length.
                std::memmove(key, text, keyLength);
                valueLength = 0;
                quoted = false;
                state = kValue;
            } else if (IsPrintable(c) || IsBlank(c)) {
                key[keyLength++] = Lower(c);  // a line without "=" continues the key on the next line
            } else {
                return kIniBadCharacter;
            }
            break;
        case kValue:
            if (valueLength == kIniValueBuffer - 1)
                return kIniValueTooLong;
            // Inside quotes these characters belong to the value: a="x;y" stores x;y, while a=x;y
            // stores x.
            if ((c == '#' || c == ';') && !quoted) {
                finishValue();
                state = kComment;
            } else if (c == '\n') {
                finishValue();
                state = kBetween;
            } else if (c == '\\') {
                state = kEscape;
            } else if (c == '"') {
                // The quote is kept in the buffer so that TrimIniText can tell which blanks it
                // protects; quotes in the middle of a value stay in it.
                value[valueLength++] = c;
                quoted = !quoted;
            } else if (IsPrintable(c) || IsBlank(c)) {
                value[valueLength++] = c;
            } else {
                return kIniBadCharacter;
            }
            break;
        case kEscape:
            if (c == '\\' || c == 'n' || c == 't') {
                if (valueLength == kIniValueBuffer - 1)
                    return kIniValueTooLong;
                // An escaped line feed or tab counts as a blank for TrimIniText, so at either end
                // of a value it survives only inside quotes.
                value[valueLength++] = c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
                state = kValue;
            } else {
                state = kComment;  // an unknown escape abandons the line without storing the key
            }
            break;
        }
    }
    // The last line may lack a line feed. A key that has not reached its equals sign by then is
    // dropped, and the result is still kIniOk.
    if (state == kValue)
        finishValue();
    return kIniOk;
}

// Repeated names get a section each, and names points to the latest. After [a], [b], [a] there are
// three sections, the third has repeated set to 1, and FindSection gives 2 for a.
void IniDocument::AddSection(const char* name, uint32_t length) {
    TrimIniText(name, length);
    String text(name, length);
    IniSection section;
    std::memcpy(section.name, name, length);
    section.name[length] = 0;
    section.repeated = names.Find(text) ? 1 : 0;
    uint32_t index = sections.Append(std::move(section));
    names.InsertOrAssign(text, int32_t(index));
}

int32_t IniDocument::FindSection(StringView name) const {
    const int32_t* index = names.FindValue(name);
    return index ? *index : -1;
}

const char* IniDocument::GetValue(uint32_t sectionIndex, const char* key) const {
    if (sectionIndex >= sections.Count() || !key)
        return nullptr;
    const String* value = sections[sectionIndex].keys.FindValue(key);
    return value ? value->CStr() : nullptr;
}

// Splits at the first colon, so video:width reads key width in section video, and any further
// colon belongs to the key. Only this document's sections are searched, not the nested ones.
const char* IniDocument::Lookup(const char* name) const {
    if (!name)
        return nullptr;
    const char* colon = std::strchr(name, ':');
    if (!colon)
        return nullptr;
    size_t length = size_t(colon - name);
    if (length >= kIniNameBuffer - 1)
        return nullptr;
    char section[kIniNameBuffer];
    std::memcpy(section, name, length);
    section[length] = 0;
    int32_t index = FindSection(section);
    if (index < 0)
        return nullptr;
    return GetValue(uint32_t(index), colon + 1);
}

// A word matches the first entry that begins with it: in off|on|auto, on gives 1, but o gives 0.
// Case counts. A null or empty word gives 0 and not the fallback, even when the list is null.
int IndexInList(const char* word, const char* list, int fallback) {
    if (!word || !*word)
        return 0;
    if (!list)
        return fallback;
    size_t wordLength = std::strlen(word);
    for (int index = 0;; ++index) {
        const char* bar = std::strchr(list, '|');
        size_t length = bar ? size_t(bar - list) : std::strlen(list);
        // The length test comes first so that the comparison stays within the current entry.
        if (length >= wordLength && std::memcmp(list, word, wordLength) == 0)
            return index;
        if (!bar)
            return fallback;
        list = bar + 1;
    }
}
