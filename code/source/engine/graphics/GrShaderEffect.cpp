// GrShaderEffect: the line grammar of effect files and the canonical switch lists of program names.
#include "graphics/GrShaderEffect.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "graphics/GrShader.h"

namespace {

// The prefix ends at its NUL, but the text has no terminator, so the length is tested before each
// character is read. A longer word still matches: "vertex2" counts as "vertex".
bool StartsWith(const char* text, uint32_t length, const char* prefix) {
    uint32_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= length || text[i] != prefix[i])
            return false;
    return true;
}

// Drops everything up to and including the first blank, when there is one.
void DropThroughFirstBlank(const char*& text, uint32_t& length) {
    for (uint32_t i = 0; i < length; ++i)
        if (text[i] == ' ') {
            text += i + 1;
            length -= i + 1;
            return;
        }
}

const char* StageName(uint32_t stage) {
    switch (stage) {
    case kStage_Vertex: return "vertex";
    case kStage_Fragment: return "fragment";
    default: return "geometry";
    }
}

}  // namespace

// Text goes to common until the first section opens, then to the latest one. A failure returns at
// once and keeps the version, text and sections read so far; detail and detailLine tell where it
// stopped.
GrEffectParseResult GrShaderEffect::Parse(StringView source, StageCallback onStage, void* user) {
    const char* text = source.Chars();
    uint32_t size = source.Length();
    GrEffectSection* current = nullptr;
    uint32_t lineNumber = 0;
    for (uint32_t start = 0; start < size;) {
        uint32_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        const char* line = text + start;
        uint32_t length = end - start;
        start = end + 1;   // past the LF; a last line without one ends the text
        ++lineNumber;
        // Scanning from the end finds the last CR, and whatever follows it is dropped as well:
        // "a\rb" becomes "a".
        for (uint32_t i = length; i > 0; --i)
            if (line[i - 1] == '\r') {   // cut at the last CR
                length = i - 1;
                break;
            }
        if (!StartsWith(line, length, "//@")) {
            String& target = current ? current->text : common;
            target.AppendBytes(line, length);
            target.AppendChar('\n');
            continue;
        }
        const char* directive = line + 3;
        uint32_t directiveLength = length - 3;
        DropThroughFirstBlank(directive, directiveLength);
        if (StartsWith(directive, directiveLength, "version")) {
            const char* rest = directive + 7;
            uint32_t restLength = directiveLength - 7;
            DropThroughFirstBlank(rest, restLength);
            version = String(rest, restLength);
            continue;
        }
        uint32_t stage;
        if (StartsWith(directive, directiveLength, "vertex"))
            stage = kStage_Vertex;
        else if (StartsWith(directive, directiveLength, "fragment"))
            stage = kStage_Fragment;
        else if (StartsWith(directive, directiveLength, "geometry"))
            stage = kStage_Geometry;
        else if (StartsWith(directive, directiveLength, "ignore"))
            stage = 0;
        else {
            detail = String(directive, directiveLength);
            detailLine = lineNumber;
            return kEffectParse_InvalidDirective;
        }
        // The callback runs before the section is stored, so a refused stage leaves no entry in
        // sections. Ignore sections skip the callback.
        if (stage != 0 && onStage && !onStage(stage, user)) {
            detail = StageName(stage);
            detailLine = lineNumber;
            return kEffectParse_StageRefused;
        }
        GrEffectSection section = {stage, lineNumber, String()};
        if (stage != 0) {
            char heading[24];
            std::snprintf(heading, sizeof heading, "#line %u\n", lineNumber);
            section.text.AppendCString(heading);
        }
        // The pointer is taken anew after each append, so it stays good even if the array moves
        // its storage.
        current = &sections[sections.Append(std::move(section))];
    }
    return kEffectParse_Ok;
}

// "fx/a::B=1,A" becomes "fx/a:A,B=1,", so names that differ in switch order share one form.
// Running the result through again changes nothing, since the trailing comma opens no new item.
// Duplicate entries are kept.
void GrCanonicalProgramName(String& name) {
    const char* text = name.CStr();
    uint32_t length = name.Length();
    uint32_t colon = 0;
    while (colon < length && text[colon] != ':')
        ++colon;
    String path(text, colon);
    uint32_t position = colon;
    while (position < length && text[position] == ':')
        ++position;
    std::vector<String> entries;
    while (position < length) {
        uint32_t end = position;
        while (end < length && text[end] != ',')
            ++end;
        const char* item = text + position;
        uint32_t itemLength = end - position;
        position = end + 1;
        uint32_t nameLength = 0;
        while (nameLength < itemLength && item[nameLength] != '=' && item[nameLength] != ' ')
            ++nameLength;
        if (nameLength == 0)
            continue;   // an empty item, or one that begins with a blank
        // The value starts after the last '=' and ends at a blank: "A=1=2" gives "A=2". With
        // nothing there, as in "A=" or "A= 2", the entry is just "A".
        uint32_t lastEquals = itemLength;
        for (uint32_t i = itemLength; i > 0; --i)
            if (item[i - 1] == '=') {
                lastEquals = i - 1;
                break;
            }
        String entry(item, nameLength);
        if (lastEquals < itemLength) {
            const char* value = item + lastEquals + 1;
            uint32_t valueLength = 0;
            while (lastEquals + 1 + valueLength < itemLength && value[valueLength] != ' ')
                ++valueLength;
            if (valueLength > 0) {
                entry.AppendChar('=');
                entry.AppendBytes(value, valueLength);
            }
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const String& a, const String& b) { return a.Less(b); });
    String canonical = path;
    if (!entries.empty()) {
        canonical.AppendChar(':');
        for (const String& entry : entries) {
            canonical.Append(entry);
            canonical.AppendChar(',');
        }
    }
    // Assigned last, because text and item point into the characters of name until here.
    name = canonical;
}
