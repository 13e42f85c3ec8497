// NativeBoxAnswer: a player at the system's own message box, for the tests of the boxes the game
// shows on Windows (SDL's boxes are not shown on the tests' offscreen video driver).
#pragma once

// Watches, from a thread of its own, for the next message box the thread that makes it shows, and
// presses Yes or No in it as a player would; it tells which window owned the box.
class NativeBoxAnswer {
public:
    // Starts watching the calling thread's windows; a box that shows is answered with yes (Yes) or
    // no (No).
    explicit NativeBoxAnswer(bool yes);
    // Stops watching (at once when the box was answered).
    ~NativeBoxAnswer();
    NativeBoxAnswer(const NativeBoxAnswer&) = delete;
    NativeBoxAnswer& operator=(const NativeBoxAnswer&) = delete;

    // True once a box showed and was answered.
    bool Answered() const;
    // The native window (HWND) that owned the answered box; null when it had none, or none showed.
    void* Owner() const;

private:
    struct Watch;
    Watch* watch;
};

// The calling thread's active window (HWND), or null.
void* ActiveNativeWindow();
