// Thread: the engine's thread object, a host thread that runs the object's Run.
#pragma once
#include <cstdint>

#include "core/HostThread.h"
#include "core/SpinLock.h"

// Idle (no host thread) or started; Start, Join and destruction are serialised by the object's
// lock, and Join brings it back to idle so it can be started again. Owners join their threads
// before destroying them: a thread still running at destruction is given up (KillThread), not
// stopped, and must not touch the object afterwards.
class Thread {
public:
    // Idle, with the default stack of 0x10000 bytes.
    Thread();
    // Gives up a thread that was started and never joined.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a host thread running Run when none is started; answers its id, or 0 when a thread
    // was already started or the host refused.
    uint32_t Start();
    // Waits for the started thread to end and answers its exit code (0xFFFFFFFF when the host
    // cannot tell it); 0 at once when none was started. The lock is held while waiting.
    uint32_t Join();

    // The thread's body, run on the new thread; its result is the exit code.
    virtual uint32_t Run() = 0;

    // Stack size in bytes used by the next Start.
    uint32_t StackSize() const { return stackSize; }
    // Sets the stack size for the next Start (the worker uses 0x100000).
    void SetStackSize(uint32_t bytes) { stackSize = bytes; }
    // The host id of the started thread, 0 while idle.
    uint32_t ThreadId() const { return threadId; }

private:
    uint32_t stackSize;
    HostThreadHandle* handle;
    uint32_t threadId;
    SpinLockWord lock;
};
