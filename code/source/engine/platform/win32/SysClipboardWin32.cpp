// SysClipboardWin32: the clipboard's Unicode text held open in counted records over user32.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/SpinLock.h"
#include "platform/SysClipboard.h"

namespace {

// Guards the open count together with opening and closing the clipboard.
SpinLockWord gClipboardLock{1};
int32_t gOpenRecords = 0;

}  // namespace

SysClipboardData* SysOpenClipboard(SysClipboardData*& holder, int32_t kind) {
    holder = nullptr;
    UINT format = (kind == kClipboard_Text || kind == kClipboard_UnicodeText) ? CF_UNICODETEXT : 0;
    SpinLock lock(&gClipboardLock);
    lock.Acquire();
    if (!OpenClipboard(nullptr))
        return nullptr;
    HANDLE handle = format != 0 ? GetClipboardData(format) : nullptr;
    void* bytes = handle ? GlobalLock(handle) : nullptr;
    if (!bytes) {
        // Nothing held: the clipboard closes unless an earlier record keeps it open.
        if (gOpenRecords == 0)
            CloseClipboard();
        return nullptr;
    }
    SysClipboardData* data = new SysClipboardData();
    data->bytes = static_cast<uint8_t*>(bytes);
    data->size = uint32_t(GlobalSize(handle));
    data->handle = handle;
    data->open = true;
    data->refs = 1;
    ++gOpenRecords;
    holder = data;
    return data;
}

void SysClipboardRelease(SysClipboardData*& holder) {
    if (!holder || --holder->refs > 0)
        return;
    if (holder->handle)
        GlobalUnlock(holder->handle);
    if (holder->open) {
        SpinLock lock(&gClipboardLock);
        lock.Acquire();
        if (--gOpenRecords == 0)
            CloseClipboard();
    }
    delete holder;
    holder = nullptr;
}

int32_t SysClipboardOpenCount() {
    SpinLock lock(&gClipboardLock);
    lock.Acquire();
    return gOpenRecords;
}
