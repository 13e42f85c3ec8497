// Host paths: engine paths checked and terminated for the host, and the reserved standard-stream paths.
#include "core/HostFile.h"

#include <cstdlib>
#include <cstring>

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t extra;
        uint32_t min;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) { extra = 1; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; min = 0x10000; cp = c & 0x07; }
        else return false;
        // At least one byte remains here, so the subtraction cannot wrap. This check keeps the
        // loop below inside the buffer: a final lone 0xC3 leaves 1 byte, needs 1 more after it,
        // and is refused.
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The bytes C0 AF decode to 0x2F, below the two-byte minimum 0x80, so a slash cannot slip
        // through in a longer form.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

int HostStandardStreamIndex(uint32_t which) {
    switch (which) {
    case kHostStdInput: return 0;
    case kHostStdOutput: return 1;
    case kHostStdError: return 2;
    default: return -1;
    }
}

bool IsHostStandardStreamPath(StringView path) {
    // The pointer is compared as a number and never dereferenced; a null one becomes 0, which
    // matches no stream.
    return !path.Str() && HostStandardStreamIndex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path.Text()))) >= 0;
}

StringView HostStandardStreamPath(uint32_t which) {
    if (HostStandardStreamIndex(which) < 0)
        return StringView();
    return StringView(reinterpret_cast<const char*>(static_cast<uintptr_t>(which)));
}

HostPath::HostPath(StringView path) : heap(nullptr), text(nullptr) {
    if (!path.HasText() || IsHostStandardStreamPath(path)) // a reserved value is no text to read
        return;
    const char* chars = path.Chars();
    size_t n;
    if (const String* s = path.Str())
        n = LengthBeforeNul(chars, s->Length());
    else
        n = std::strlen(chars);
    if (n == 0 || !IsValidUtf8(reinterpret_cast<const unsigned char*>(chars), n))
        return;
    // Text without a String behind it is borrowed, not copied, so it must outlive this HostPath.
    if (!path.Str()) {
        text = chars; // already NUL-terminated
        return;
    }
    char* target = local;
    // The terminator needs a byte too: 255 bytes of text still fit in local, 256 go to the heap.
    if (n >= sizeof local) {
        heap = static_cast<char*>(std::malloc(n + 1));
        // text is still null here, so a failed allocation looks to callers like an unusable path.
        if (!heap)
            return;
        target = heap;
    }
    std::memcpy(target, chars, n);
    target[n] = 0;
    text = target;
}

HostPath::~HostPath() { std::free(heap); }

