// UTF-8 engine paths to UTF-16 host paths and host names back to UTF-8.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/host/win32/WidePath.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/HostFile.h"

// Converts paths between the engine's UTF-8 and the host's UTF-16. The constructor fills the local
// array or a heap block and sets text only once the conversion has succeeded, so a failure before
// that leaves Get() null. A result over 247 units then goes through ToExtendedForm, which swaps in
// a new heap block; the destructor frees whichever block is held. NarrowHostName and EnginePathOf
// go the other way.
WidePath::WidePath(StringView path, bool backslashes) : heap(nullptr), text(nullptr), length(0) {
    HostPath host(path); // checks the UTF-8 and ends the text at its first NUL
    if (!host.CStr())
        return;
    size_t bytes = std::strlen(host.CStr());
    if (bytes > 0x7FFFFFF)
        return;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.CStr(), int(bytes), nullptr, 0);
    if (n <= 0)
        return;
    wchar_t* target = local;
    // n does not count the NUL: 259 units still fit in local's 260, while 260 go to the heap.
    if (n >= int(sizeof local / sizeof local[0])) {
        heap = static_cast<wchar_t*>(std::malloc((size_t(n) + 1) * sizeof(wchar_t)));
        if (!heap)
            return;
        target = heap;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.CStr(), int(bytes), target, n) != n)
        return;
    target[n] = 0;
    if (backslashes)
        for (int i = 0; i < n; ++i)
            if (target[i] == L'/')
                target[i] = L'\\';
    text = target;
    length = n;
    if (n > kLongestPlainPath && !ToExtendedForm()) {
        text = nullptr;
        length = 0;
    }
}

WidePath::~WidePath() { std::free(heap); }

bool WidePath::ToExtendedForm() {
    static const wchar_t kExtended[] = L"\\\\?\\";
    static const wchar_t kExtendedUnc[] = L"\\\\?\\UNC\\";
    DWORD need = GetFullPathNameW(text, 0, nullptr, nullptr);
    if (need == 0)
        return false;
    wchar_t* full = static_cast<wchar_t*>(std::malloc(size_t(need) * sizeof(wchar_t)));
    if (!full)
        return false;
    DWORD got = GetFullPathNameW(text, need, full, nullptr);
    // The sizing call counts the NUL and a successful second call does not, so got >= need means
    // the full path grew in between, as when the current folder changes.
    if (got == 0 || got >= need) {
        std::free(full);
        return false;
    }
    // Already a device or extended path: the host takes it as it is.
    if (got >= 4 && full[0] == L'\\' && full[1] == L'\\' && (full[2] == L'?' || full[2] == L'.') &&
        full[3] == L'\\') {
        std::free(heap);
        heap = full;
        text = full;
        length = int(got);
        return true;
    }
    const bool unc = full[0] == L'\\' && full[1] == L'\\';   // \\server\share\... becomes \\?\UNC\server\share\...
    const wchar_t* prefix = unc ? kExtendedUnc : kExtended;
    const size_t prefixLength = std::wcslen(prefix);
    const wchar_t* rest = unc ? full + 2 : full;
    // For \\server\share got is 14 and rest skips 2: 12 units follow the prefix's 8, 20 in all.
    const size_t restLength = size_t(got) - size_t(rest - full);
    wchar_t* extended = static_cast<wchar_t*>(std::malloc((prefixLength + restLength + 1) * sizeof(wchar_t)));
    if (!extended) {
        std::free(full);
        return false;
    }
    std::memcpy(extended, prefix, prefixLength * sizeof(wchar_t));
    std::memcpy(extended + prefixLength, rest, (restLength + 1) * sizeof(wchar_t));
    std::free(full);
    // The old block goes last: text may point into it until here, and the failures above leave the
    // object unchanged.
    std::free(heap);
    heap = extended;
    text = extended;
    length = int(prefixLength + restLength);
    return true;
}

bool NarrowHostName(const wchar_t* name, char* out, int capacity) {
    int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, out, capacity, nullptr, nullptr);
    if (n <= 0) {
        if (capacity > 0)
            out[0] = 0;
        return false;
    }
    // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
    // above, never a backslash.
    for (char* p = out; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return true;
}

String EnginePathOf(const wchar_t* path, int n) {
    if (n <= 0)
        return String();
    // With this flag an unpaired surrogate fails the conversion; NarrowHostName, without it, gets
    // a replacement character instead.
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, n, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return String();
    std::vector<char> text(static_cast<size_t>(bytes));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, n, text.data(), bytes, nullptr, nullptr) != bytes)
        return String();
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return String(text.data(), uint32_t(bytes));
}
