// The program's entry point: window settings, the game's start-up, the message pump (or the
// headless frames when no window can be made), shutdown, the settings written back and the
// engine's teardown; the same end when the user's session ends with the game running, and a shorter
// one, without the display, when the display ends under the game.
#include <cstdlib>

#include "app/GameHeadlessLoop.h"
#include "app/GameProgramStart.h"
#include "app/GameWindowPlatform.h"
#include "vis/VisRenderer.h"
#include "core/EngineTeardown.h"
#include "core/HostServices.h"
#include "core/Log.h"
#include "core/PoolAllocator.h"
#include "core/SharedObj.h"
#include "game/Game.h"
#include "game/GameStartup.h"
#include "platform/SysSession.h"
#include "platform/SysWindow.h"

namespace {

// How long the end without the display waits for the worker, which may be stuck in a call on the
// dead display, and how long the whole end may take before the watchdog ends the process.
const uint32_t kDisplayEndWorkerWaitMs = 3000;
const uint32_t kDisplayEndLimitMs = 15000;
const char kDisplayEndTimedOut[] =
    "Shutdown: not saved, as the display ended and the game's end did not finish within 15 s\n";

// What the program's end needs, reachable from the session's end.
struct Program {
    Game& game;
    GameWindowPlatform& platform;
    VisRenderer& presentation;
    bool finished;
    uint32_t mainThread;
};

void WriteClosingLines() {
    SysWriteStandardOutput("\n---- Finished ----\n");
    SysWriteStandardOutput(SharedObj::Summary().CStr());
    SysWriteStandardOutput(PoolAllocator::Summary().CStr());
}

// Shutdown with its save, the settings written back, the teardown and the closing lines, once;
// then a closing console that waits for the save may let the process end.
void Finish(Program& program) {
    if (program.finished)
        return;
    program.finished = true;
    program.game.Shutdown();
    program.game.WriteWindowSettings();
    program.game.platform = nullptr;
    program.game.presentation = nullptr;
    program.platform.SetPresentation(nullptr);

    ReleaseEngineGlobals();
    SysWriteStandardOutput("\n---- Finished ----\n");
    SysWriteStandardOutput(SharedObj::Summary().CStr());
    ReleaseEngineGlobals();
    SysWriteStandardOutput(PoolAllocator::Summary().CStr());
    ReleaseEngineGlobals();
    ConfirmProgramEnd();
}

// The end once the display has gone: the save and the settings need no display, while the renderer's
// teardown, the engine's and the exit handlers would call into it, where a call may never return.
// The process ends here, with the status that says how the display ended.
[[noreturn]] void FinishWithoutDisplay(Program& program) {
    program.finished = true;
    const SysDisplayEnd how = SysDisplayEnded();
    String said("Display: ");
    said.Append(SysDisplayEndText());
    said.AppendCString("; the game saves and ends without it");
    LogMessage(kLogWarning, std::move(said));
    String cause("the game ends with its display (");
    cause.Append(SysDisplayEndText());
    cause.AppendChar(')');
    program.game.endCause = std::move(cause);
    program.game.ShutdownWithoutDisplay(kDisplayEndWorkerWaitMs);
    program.game.WriteWindowSettings();
    WriteClosingLines();
    std::_Exit(how == kSysDisplayEnd_WindowDestroyed ? kGameExitWindowDestroyed : kGameExitDisplayLost);
}

// Found on whichever thread met it, maybe inside the display's library with other threads waiting.
// The watchdog starts, in case the end never finishes. On the main thread the game ends right here:
// the frame around the call that met the end would go on with what the dead display did not
// answer (a window size of billions of pixels to clear); on another thread the pump ends it next.
void OnDisplayEnd(void* user) {
    StartExitWatchdog(kDisplayEndLimitMs, kGameExitEndTimedOut, kDisplayEndTimedOut);
    Program* program = static_cast<Program*>(user);
    if (program && !program->finished && CurrentThreadId() == program->mainThread)
        FinishWithoutDisplay(*program);
}

Program* gProgram = nullptr;   // for the exit handler below; main thread only

// A library that ends the process itself once the display has gone (Xlib's default for a broken
// connection of a display that is not the game's own, such as a message box's) would run the exit
// handlers, which wait for threads that wait for the display. On the main thread the game still
// saves and ends without the display; elsewhere the watchdog ends it.
void FinishIfDisplayEnded() {
    Program* program = gProgram;
    if (program && !program->finished && SysDisplayEnded() != kSysDisplayEnd_None &&
        CurrentThreadId() == program->mainThread)
        FinishWithoutDisplay(*program);
}

// The system may end the process as soon as the message of the session's end returns, and that
// message may come inside a frame (a message box's loop delivers it): the game ends here.
void FinishAtSessionEnd(void* user) {
    Program& program = *static_cast<Program*>(user);
    program.game.endCause = String("the game ends with the user's session");
    Finish(program);
    std::exit(0);
}

// Why the run ended where the player was not asked: an end request (a signal, the console's), or
// the platform's own end of the pump; empty for the player's Quit or close.
String EndCauseAfterRun(const GameWindowPlatform& platform) {
    if (const int32_t request = GameHeadlessLoop::StopRequest()) {
        String cause("the game ends on ");
        cause.AppendCString(EndRequestName(request));
        return cause;
    }
    if (platform.QuitRequested())
        return String();
    return String("the system ends the game");
}

}  // namespace

int main() {
    SysAttachStartingConsole();
    SysWriteStandardOutput("\n---- Startup ----\n");

    Game& game = GameInstance();
    GameWindowPlatform platform;
    VisRenderer presentation(game);
    platform.SetPresentation(&presentation);
    game.platform = &platform;
    game.presentation = &presentation;

    GameHeadlessLoop::HoldSignals();
    game.ReadWindowSettings();
    if (const int status = GameProgramStart(game, GameStartupFolders::ForProgram())) {
        game.platform = nullptr;
        game.presentation = nullptr;
        platform.SetPresentation(nullptr);
        ReleaseEngineGlobals();
        return status;
    }
    Program program = {game, platform, presentation, false, CurrentThreadId()};
    gProgram = &program;
    std::atexit(FinishIfDisplayEnded);
    SysSetSessionEndHandler(FinishAtSessionEnd, &program);
    SysSetDisplayEndHandler(OnDisplayEnd, &program);
    if (SysDisplayEnded() != kSysDisplayEnd_None)   // ended during start-up, before the handler was set
        OnDisplayEnd(&program);
    // SIGINT, SIGTERM and SIGHUP end the run, in the window's pump as in the headless frames: saved,
    // with nobody asked. (Where a pump takes the console's requests itself, on Windows, it ends on
    // them as well.)
    GameHeadlessLoop::InstallSignalHandlers();
    GameHeadlessLoop::ReleaseSignals();
    if (presentation.HasWindow()) {
        SysPumpMessages();
    } else {
        GameHeadlessLoop::Run(
            game, [](void* user) { return static_cast<GameWindowPlatform*>(user)->QuitRequested(); }, &platform);
    }
    SysSetSessionEndHandler(nullptr, nullptr);
    if (SysDisplayEnded() != kSysDisplayEnd_None)
        FinishWithoutDisplay(program);
    game.endCause = EndCauseAfterRun(platform);
    Finish(program);
    gProgram = nullptr;
    return 0;
}
