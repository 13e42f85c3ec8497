// GameHeadlessLoop: the frames of a run without a window, standing for the tank presentation's
// tick handler: the frame time, the game's update and the end of the run.
#pragma once
#include <cstdint>

class Game;
class GameHeadlessPlatform;

// The tick handler's frame time. Each tick takes the counter's step since the last tick in
// seconds (0.0333 on the first tick) clamped to 0.1, and passes on the mean of that step and the
// previous one, so the first tick gives 0.01665 and a stall at most 0.1.
class GameFrameClock {
public:
    // The dt of this tick.
    float Tick();

private:
    uint64_t last = 0;          // the counter at the last tick; 0 before the first
    float previousRaw = 0.0f;   // the last tick's clamped step
};

// Ticks 60 times a second until the run ends.
class GameHeadlessLoop {
public:
    // SIGINT, SIGTERM and SIGHUP (the console's requests on Windows) end the run: their handler only
    // sets the stop flag with the request's kind, and asks the window's pump, where one runs, to
    // return (SysRequestQuit).
    static void InstallSignalHandlers();
    // Holds SIGINT, SIGTERM and SIGHUP back on this thread and on the threads it starts afterwards, so that
    // one arriving during start-up waits for the handlers in place by ReleaseSignals instead of
    // killing the program before it could save.
    static void HoldSignals();
    // Lets the held signals through; one that arrived meanwhile is delivered now.
    static void ReleaseSignals();
    // True once a signal (or RequestStop) asked the run to end.
    static bool StopRequested();
    // The kind of the end request (EndRequest) that set the stop flag; 0 when none did.
    static int32_t StopRequest();
    // Sets the stop flag, as the signals do.
    static void RequestStop();
    // Clears the stop flag and the request's kind (for a further run in the same process).
    static void ClearStop();

    // One frame: dt from the clock, Game::Update, Game::UpdateScriptVariables where the HUD would
    // call it before drawing, then Game::FinishFrame.
    static void Tick(Game& game, GameFrameClock& clock);
    // Ticks at 60 a second until the platform's Quit or the stop flag.
    static void Run(Game& game, GameHeadlessPlatform& platform);
    // Ticks at 60 a second until quitRequested(user) answers true or the stop flag is set.
    static void Run(Game& game, bool (*quitRequested)(void* user), void* user);
};
