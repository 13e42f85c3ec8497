// Host threads: starting a thread with a chosen stack size, joining it, and giving it up.
#pragma once
#include <cstdint>

// A running (or finished, not yet joined) host thread; null means none.
struct HostThreadHandle;

// The body of a host thread; its result becomes the thread's exit code.
typedef uint32_t (*HostThreadEntry)(void* argument);

// Starts a thread that runs entry(argument) on a stack of stackSize bytes (0: the host's default;
// sizes below the host's minimum are raised to it). Null when the host refuses. When a thread was
// made and threadId is not null, *threadId receives its id as CurrentThreadId reports it there;
// the call returns only after the new thread has published that id.
HostThreadHandle* StartThread(uint32_t stackSize, HostThreadEntry entry, void* argument, uint32_t* threadId);
// Waits without a time limit for the thread to end and answers its exit code; the handle is
// closed either way. 0xFFFFFFFF when the exit code cannot be read; a null handle answers that too.
uint32_t JoinThread(HostThreadHandle* handle);
// Gives up a thread that its owner did not join. No host thread can be stopped safely from
// outside here, so the thread is detached and left to finish on its own, and a warning is logged;
// the handle is closed. Null does nothing.
void KillThread(HostThreadHandle* handle);
