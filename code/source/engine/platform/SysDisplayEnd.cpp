// SysDisplayEnd: the display's end as the backends found it, and the handler told of it.
#include <atomic>
#include <cstring>

#include "platform/SysWindow.h"

namespace {

// The backends report from any thread, inside the display library's error handlers too: no lock
// is taken here, only the first report's claim and its text written before it is published.
std::atomic<int32_t> gClaimed{0};
std::atomic<int32_t> gEnded{kSysDisplayEnd_None};
char gText[256] = "";
std::atomic<void (*)(void*)> gHandler{nullptr};
std::atomic<void*> gUser{nullptr};

}  // namespace

bool SysNoteDisplayEnd(SysDisplayEnd how, const char* text) {
    if (how == kSysDisplayEnd_None || gClaimed.exchange(1) != 0)
        return gHandler.load() != nullptr;
    const size_t length = text ? std::strlen(text) : 0;
    const size_t kept = length < sizeof gText - 1 ? length : sizeof gText - 1;
    if (kept > 0)
        std::memcpy(gText, text, kept);
    gText[kept] = 0;
    gEnded.store(how);
    void* user = gUser.load();
    void (*handler)(void*) = gHandler.load();
    if (handler)
        handler(user);
    return handler != nullptr;
}

SysDisplayEnd SysDisplayEnded() {
    return SysDisplayEnd(gEnded.load());
}

String SysDisplayEndText() {
    return gEnded.load() == kSysDisplayEnd_None ? String() : String(gText);
}

void SysSetDisplayEndHandler(void (*handler)(void*), void* user) {
    gUser.store(handler ? user : nullptr);
    gHandler.store(handler);
}

void SysForgetDisplayEnd() {
    gEnded.store(kSysDisplayEnd_None);
    gText[0] = 0;
    gClaimed.store(0);
}
