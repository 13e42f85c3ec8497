// SysClipboardSdl: the clipboard's text through SDL, held in counted records.
#include <cstring>

#include "core/SpinLock.h"
#include "platform/SysClipboard.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

// Guards the open count together with taking data from the clipboard.
SpinLockWord gClipboardLock{1};
// Counts records, not references: one is added when a record is made and taken off when its last
// reference goes.
int32_t gOpenRecords = 0;

}  // namespace

// The result and holder name the same record and share its single reference, so one
// SysClipboardRelease frees it. The old holder is overwritten without a release.
SysClipboardData* SysOpenClipboard(SysClipboardData*& holder, int32_t kind) {
    holder = nullptr;
    if (kind != kClipboard_Text && kind != kClipboard_UnicodeText)
        return nullptr;  // no other format is offered
    SpinLock lock(&gClipboardLock);
    lock.Acquire();
    if (!SDL_HasClipboardText())
        return nullptr;
    char* text = SDL_GetClipboardText();
    if (!text)
        return nullptr;
    // SDL reports a failed read as an empty string, which must still be freed.
    if (text[0] == 0) {
        SDL_free(text);
        return nullptr;
    }
    Array<uint16_t> units;
    Utf8ToUtf16Units(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), units);
    SDL_free(text);
    // Two bytes per UTF-16 unit: 5 units make 10 bytes.
    uint32_t size = units.Count() * 2;
    uint8_t* bytes = new uint8_t[size];
    std::memcpy(bytes, units.Data(), size);
    SysClipboardData* data = new SysClipboardData();
    data->bytes = bytes;
    data->size = size;
    data->handle = bytes;
    data->open = true;
    data->refs = 1;
    ++gOpenRecords;
    holder = data;
    return data;
}

// Frees the record and nulls holder when refs reaches 0; before that, holder keeps its pointer.
void SysClipboardRelease(SysClipboardData*& holder) {
    if (!holder || --holder->refs > 0)
        return;
    delete[] static_cast<uint8_t*>(holder->handle);
    if (holder->open) {
        SpinLock lock(&gClipboardLock);
        lock.Acquire();
        --gOpenRecords;
    }
    delete holder;
    holder = nullptr;
}

int32_t SysClipboardOpenCount() {
    SpinLock lock(&gClipboardLock);
    lock.Acquire();
    return gOpenRecords;
}
