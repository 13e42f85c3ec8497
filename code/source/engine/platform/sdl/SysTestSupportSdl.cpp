// SysTestSupportSdl: events that tests queue as SDL's drivers would, and a single pump pass.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/HostServices.h"
#include "platform/SysRegistry.h"
#include "platform/SysTestSupport.h"
#include "platform/posix/PosixSettingsFile.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

// Every window event the tests post goes through here and only joins SDL's queue;
// TranslateWindowEvent acts on it at the next pump. A null window gets id 0, which SDL gives to no
// window, so SdlFindLiveWindow finds nothing and the event is dropped.
void PushWindowEvent(SysWindow* window, uint8_t kind, int32_t data1, int32_t data2) {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window ? window->nativeId : 0;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    SDL_PushEvent(&event);
}

// The performance counter in milliseconds, the unit of SDL's event stamps.
int64_t PerfMilliseconds() {
    const int64_t frequency = PerfFrequency();
    // Dividing first keeps a large counter from overflowing: at 1,000,000,000 ticks a second,
    // 2,500,000,000 ticks / 1,000,000 is 2500 ms.
    if (frequency >= 1000)
        return PerfCounter() / (frequency / 1000);
    // Below 1000 ticks a second the quotient above would be a zero divisor, so this multiplies
    // first: 250 ticks at 100 a second give 2500 ms.
    return PerfCounter() * 1000 / (frequency > 0 ? frequency : 1);
}

// Bits 1, 2 and 4 are Shift, Control and Alt, so 5 gives left Shift with left Alt. The left keys
// suffice because ModifierFlags accepts either side.
uint16_t SdlModifiers(uint32_t modifiers) {
    uint16_t mod = 0;
    if (modifiers & 1)
        mod |= KMOD_LSHIFT;
    if (modifiers & 2)
        mod |= KMOD_LCTRL;
    if (modifiers & 4)
        mod |= KMOD_LALT;
    return mod;
}

}  // namespace

// Unlike SysPumpMessages it neither sets nor checks the run flag, so events queued behind a close
// are still dispatched. Windows tick after the events, and only if their period has passed.
void SysTestPumpPass() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        SdlDispatchEvent(event);
    SdlTickWindows();
}

void SysTestPostClose(SysWindow* window) { PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE, 0, 0); }

// The native window keeps its size, and the resize event carries none, so a callback asking
// SysWindowWidth gets the real one. A width or height of 0 or less is held back instead of
// reported.
void SysTestPostResize(SysWindow* window, int32_t width, int32_t height) {
    PushWindowEvent(window, SDL_WINDOWEVENT_SIZE_CHANGED, width, height);
}

// Only the record's minimized flag changes. Sizes posted while it is set are held, and restoring
// reports them as a single resize.
void SysTestPostMinimize(SysWindow* window, bool restored) {
    PushWindowEvent(window, restored ? SDL_WINDOWEVENT_RESTORED : SDL_WINDOWEVENT_MINIMIZED, 0, 0);
}

void SysTestPostLeave(SysWindow* window) { PushWindowEvent(window, SDL_WINDOWEVENT_LEAVE, 0, 0); }

void SysTestPostFocusLost(SysWindow* window) { PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST, 0, 0); }

void SysTestPostMotion(SysWindow* window, int32_t x, int32_t y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window ? window->nativeId : 0;
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

void SysTestPostButton(SysWindow* window, int32_t button, bool down, int32_t x, int32_t y) {
    SysTestPostButtonBefore(window, button, down, x, y, 0);
}

// Stamped by the performance counter, which tests may set, as the system stamps its input by its
// own clock; SDL_PushEvent would overwrite the stamp with SDL's.
void SysTestPostButtonBefore(SysWindow* window, int32_t button, bool down, int32_t x, int32_t y, uint32_t ageMs) {
    SDL_Event event = {};
    // Unsigned, so the subtraction may wrap like the stamps themselves. With the counter standing
    // still, presses of ages 700 and 300 lie 400 ms apart and can pair as a double click; ages 900
    // and 300 cannot. Post the older press first, or the difference wraps and never pairs.
    event.button.timestamp = uint32_t(PerfMilliseconds()) - ageMs;
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = window ? window->nativeId : 0;
    event.button.button = uint8_t(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Stays 1 for a second press too: TranslateButton finds double clicks by time and place and
    // does not read this.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PeepEvents(&event, 1, SDL_ADDEVENT, 0, 0);
}

void SysTestParkPointer() {}

void SysTestPostWheel(SysWindow* window, float x, float y, bool flipped) {
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window ? window->nativeId : 0;
    // TranslateWheel undoes the flip, so x and y reach the callback as given: y = 1 flipped is
    // queued as -1 and delivered as 1.
    event.wheel.preciseX = flipped ? -x : x;
    event.wheel.preciseY = flipped ? -y : y;
    event.wheel.x = int32_t(event.wheel.preciseX);
    event.wheel.y = int32_t(event.wheel.preciseY);
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&event);
}

void SysTestPostKey(SysWindow* window, const char* keyName, uint32_t modifiers, const char* text, bool repeat) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window ? window->nativeId : 0;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = SDL_GetKeyFromName(keyName);
    // SysIsKeyDown derives the scancode from the key in the same way, so it finds the entry that
    // SdlHoldKey sets for this press.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    event.key.keysym.mod = SdlModifiers(modifiers);
    SDL_PushEvent(&event);
    // The text must directly follow its press: TranslateKeyDown looks only at the next event, and
    // text found later would be delivered as a key event of its own.
    if (text) {
        SDL_Event typed = {};
        typed.type = SDL_TEXTINPUT;
        typed.text.windowID = event.key.windowID;
        // The copy stops one byte short of the array, so the zeroed event keeps its terminator.
        std::strncpy(typed.text.text, text, sizeof typed.text.text - 1);
        SDL_PushEvent(&typed);
    }
}

// No callback hears of a release; it only clears the held state. The press's latch remains, so
// after a press and release in one pass SysIsKeyDown answers 1 once, then 0.
void SysTestPostKeyUp(SysWindow* window, const char* keyName) {
    SDL_Event event = {};
    event.type = SDL_KEYUP;
    event.key.windowID = window ? window->nativeId : 0;
    event.key.state = SDL_RELEASED;
    event.key.keysym.sym = SDL_GetKeyFromName(keyName);
    event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    SDL_PushEvent(&event);
}

void SysTestSetClipboardText(const char* text) {
    SDL_SetClipboardText(text ? text : "");
}

// The key is the registry file in the config folder; the folders around it stay.
void SysTestRemoveRegistryKey(const char* identifier) {
    std::string maker, product;
    const std::string config = PosixConfigFolder();
    // With an empty config folder the path below would start at the root of the file system.
    if (!identifier || !SysRegistryKeyParts(identifier, maker, product) || config.empty())
        return;
    // A config folder of "/" is dropped so that the path does not begin with two slashes. A file
    // that is already gone is no error.
    unlink(((config == "/" ? std::string() : config) + "/" + maker + "/" + product + "/registry").c_str());
}

bool SysTestPutRegistryValue(const char*, const char*, uint32_t, const void*, uint32_t) {
    return false;
}

// This resizes the real window, where SysTestPostResize only queues the event. The native window
// is null once a close has taken its default course, though the record lives on.
void SysTestResizeWindow(SysWindow* window, int32_t width, int32_t height) {
    if (window && window->native)
        SDL_SetWindowSize(window->native, width, height);
}

bool SysTestGlContextCurrent() {
    return SDL_GL_GetCurrentContext() != nullptr;
}

int32_t SysTestGlSwapInterval() {
    // Without a context SDL would answer 0, which reads as a swap that does not wait; -1 keeps the
    // two apart.
    return SDL_GL_GetCurrentContext() ? SDL_GL_GetSwapInterval() : -1;
}

size_t SysTestThreadStackSize() {
    size_t size = 0;
    pthread_attr_t attributes;
    // Measures the calling thread, so call it on the thread in question. The attributes are set up
    // only on success, hence destroyed only here; on failure the size stays 0.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

void* SysTestReserveMemory(size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure by MAP_FAILED, which is not null; callers get null instead.
    return block == MAP_FAILED ? nullptr : block;
}

// The whole block is usable already: pages get memory when first touched.
bool SysTestCommitMemory(void*, size_t) {
    return true;
}

// The size must be the one reserved, since a smaller one would leave the remaining pages mapped.
void SysTestReleaseMemory(void* block, size_t size) {
    if (block)
        munmap(block, size);
}

bool SysTestAnswerBoxes(void (*)(const char*, const char*)) {
    return false;
}
