// SdlBoxText: the warning box's text broken into lines that fit, paths in it broken only between names.
#include "platform/sdl/SdlPlatform.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// One past the end of the path that starts at text, or null when none starts there. A path starts
// with "/" or a drive's "X:\" and, as the game's texts write one ("in /a/b c/. Close", "folder
// C:\a\b\"), ends with the first separator that the text's or the line's end, a space, or a
// punctuation mark and a space follow; without such an end it runs to its first space, as a word.
const char* PathEnd(const char* text) {
    const bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    if (text[0] != '/' && !(letter && text[1] == ':' && text[2] == '\\'))
        return nullptr;
    for (const char* at = text; *at && *at != '\n'; ++at) {
        if (!IsSeparator(*at))
            continue;
        const char* after = at + 1;
        if (*after == '.' || *after == ',' || *after == ':' || *after == ';')
            ++after;
        if (*after == '\0' || *after == ' ' || *after == '\n')
            return at + 1;
    }
    const char* end = text;
    while (*end && *end != ' ' && *end != '\n')
        ++end;
    return end;
}

// The bytes of the UTF-8 character whose first byte that is (1 for a stray continuation byte).
uint32_t CharacterBytes(const char* at) {
    uint32_t bytes = 1;
    while (bytes < 4 && (uint8_t(at[bytes]) & 0xC0) == 0x80)
        ++bytes;
    return bytes;
}

}  // namespace

// Lines are filled greedily. A line may end at a space outside a path (which the break replaces) or
// after a separator inside one; a line that has neither, one word or name longer than a line, is
// cut before the character that would not fit.
std::string SdlBoxText(const char* text, uint32_t columns) {
    if (columns == 0)
        columns = 1;
    std::string lines;
    uint32_t column = 0;                   // characters on the line so far
    size_t breakAt = std::string::npos;    // the line's last place to break, in lines
    bool breakIsSpace = false;             // a space there, replaced by the break; else the break goes in
    uint32_t columnAtBreak = 0;            // the line's characters up to and with that place
    const char* pathEnd = nullptr;         // the end of the path the text is in, null outside one
    const char* root = nullptr;            // that path's first separator
    for (const char* at = text; *at;) {
        if (pathEnd && at >= pathEnd)
            pathEnd = nullptr;
        if (!pathEnd && (at == text || at[-1] == ' ' || at[-1] == '\n')) {
            pathEnd = PathEnd(at);
            root = *at == '/' ? at : at + 2;
        }
        if (*at == '\n') {
            lines += '\n';
            ++at;
            column = 0;
            breakAt = std::string::npos;
            continue;
        }
        if (*at == ' ' && !pathEnd) {
            ++at;
            if (column == columns) {   // the line is full: it ends at this very space
                lines += '\n';
                column = 0;
                breakAt = std::string::npos;
                continue;
            }
            lines += ' ';
            ++column;
            breakAt = lines.size() - 1;
            breakIsSpace = true;
            columnAtBreak = column;
            continue;
        }
        if (column == columns) {
            if (breakAt == std::string::npos) {
                lines += '\n';
                column = 0;
            } else if (breakIsSpace) {
                lines[breakAt] = '\n';
                column -= columnAtBreak;
            } else {
                lines.insert(breakAt, 1, '\n');
                column -= columnAtBreak;
            }
            breakAt = std::string::npos;
        }
        const uint32_t bytes = CharacterBytes(at);
        lines.append(at, bytes);
        ++column;
        // Not after the root, which would stand alone, nor after the last separator, which the
        // mark that ends the sentence may follow: the space after that ends the line better.
        if (pathEnd && IsSeparator(*at) && at != root && at + 1 != pathEnd) {
            breakAt = lines.size();
            breakIsSpace = false;
            columnAtBreak = column;
        }
        at += bytes;
    }
    return lines;
}
