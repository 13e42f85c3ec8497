// SysMessageBox: the warning box, its test replacement and the per-thread count of open boxes.
#include <atomic>
#include <string>

#include "core/HashMap.h"
#include "core/HostServices.h"
#include "core/SpinLock.h"
#include "platform/SysWindow.h"

// The backend's real warning box with OK and Cancel; true for OK.
bool SysShowNativeWarningBox(const char* caption, const char* text);
// The backend's real question box with the two answers, no the default; true for yes.
bool SysShowNativeQuestionBox(const char* caption, const char* text, const char* yes, const char* no);

namespace {

SpinLockWord gDepthLock{1};
// Thread id to the number of boxes open on it; entries are made on first use and kept.
HashMap<ThreadId, int32_t>* gDepths = nullptr;
std::atomic<SysMessageBoxOverride> gOverride{nullptr};
// Boxes open on all threads together: while none is, no thread's depth needs looking up.
std::atomic<int32_t> gOpenBoxes{0};

int32_t ChangeDepth(int32_t delta) {
    SpinLock lock(&gDepthLock);
    lock.Acquire();
    if (!gDepths)
        gDepths = new HashMap<ThreadId, int32_t>();  // lives for the process: ticks may ask at exit
    int32_t& depth = gDepths->FindOrInsert(ThreadId(CurrentThreadId()), 0)->value;
    depth += delta;
    return depth;
}

// A NUL-terminated copy of the view for the native box: a String's storage has no terminator.
std::string TextOf(StringView view) {
    const char* chars = view.Chars();
    return chars ? std::string(chars, view.Length()) : std::string();
}

}  // namespace

bool SysMessageBox(StringView caption, StringView text) {
    gOpenBoxes.fetch_add(1);
    ChangeDepth(1);
    SysMessageBoxOverride answer = gOverride.load();
    bool ok = answer ? answer(caption, text) : SysShowNativeWarningBox(TextOf(caption).c_str(), TextOf(text).c_str());
    ChangeDepth(-1);
    gOpenBoxes.fetch_sub(1);
    return ok;
}

bool SysQuestionBox(StringView caption, StringView text, StringView yes, StringView no) {
    gOpenBoxes.fetch_add(1);
    ChangeDepth(1);
    SysMessageBoxOverride answer = gOverride.load();
    bool ok = answer ? answer(caption, text)
                     : SysShowNativeQuestionBox(TextOf(caption).c_str(), TextOf(text).c_str(),
                                                TextOf(yes).c_str(), TextOf(no).c_str());
    ChangeDepth(-1);
    gOpenBoxes.fetch_sub(1);
    return ok;
}

void SysSetMessageBoxOverride(SysMessageBoxOverride answer) {
    gOverride.store(answer);
}

int32_t SysMessageBoxDepth() {
    if (gOpenBoxes.load() == 0)  // the pump asks on every pass
        return 0;
    return ChangeDepth(0);
}
