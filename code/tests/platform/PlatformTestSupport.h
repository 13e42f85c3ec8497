// Shared by the platform tests: the headless video driver, a controlled clock and an event recorder.
#pragma once
#include <cstdlib>
#include <vector>

#include "core/HostServices.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
#include "../support/ScratchFolder.h"

// Windows of these tests live on SDL's offscreen driver, or the Win32 backend's own.
static const bool kOffscreenVideo = UseOffscreenVideo();

// A counter the tests move by hand, in microseconds.
struct TestClock {
    static int64_t& Now() {
        static int64_t now = 1000000;
        return now;
    }
    static int64_t Read() { return Now(); }
    static void Install() { SetPerfCounterSource(&TestClock::Read, 1000000); }
    static void Remove() { SetPerfCounterSource(nullptr, 0); }
    static void AdvanceMs(int64_t ms) { Now() += ms * 1000; }
};

// Records every event a window's callback receives and answers with a fixed result.
struct EventRecorder {
    std::vector<WindowEvent> events;
    bool answer = true;
    bool quitOnClose = false;

    static bool Callback(SysWindow*, WindowEvent* event, uint64_t user) {
        EventRecorder* self = reinterpret_cast<EventRecorder*>(user);
        self->events.push_back(*event);
        if (event->type == kEvent_Close && self->quitOnClose)
            SysQuit();
        return self->answer;
    }
    uint64_t User() { return reinterpret_cast<uint64_t>(this); }
    size_t Count(int32_t type) const {
        size_t n = 0;
        for (const WindowEvent& e : events)
            n += e.type == type;
        return n;
    }
    // Events other than ticks, in order.
    std::vector<WindowEvent> Input() const {
        std::vector<WindowEvent> out;
        for (const WindowEvent& e : events)
            if (e.type != kEvent_Tick)
                out.push_back(e);
        return out;
    }
};
