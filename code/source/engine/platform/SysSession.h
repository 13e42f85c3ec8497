// SysSession: a windowed program's standard streams and the end of the user's session.
#pragma once

// Gives the standard output and error streams that the program was started without to the console
// of the program that started it, when that one has a console (a windowed program on Windows gets
// none of its own); streams it was given (a console, a pipe, a file) stay as they are. Does nothing
// where a program keeps the streams it was started with.
void SysAttachStartingConsole();
// Writes text (read up to its NUL) to the standard output and flushes it: through the C library's
// stdout, or, where SysAttachStartingConsole could not reopen that stream on the console it
// attached (a C library that reopens no stream the program was started without), to that console.
void SysWriteStandardOutput(const char* text);

// Runs on the main thread when the user's session ends (log off, shutdown) with the program
// running; it shuts the program down with its save and ends the process, since the system may end
// it once the message that told it returns.
typedef void (*SysSessionEndHandler)(void* user);
// Installs the handler of the session's end with its user value; null removes it. Without one the
// session's end ends the program where it stands. Where the session's end comes as a signal
// (SIGTERM, SIGHUP on Linux) the handler is never called.
void SysSetSessionEndHandler(SysSessionEndHandler handler, void* user);
