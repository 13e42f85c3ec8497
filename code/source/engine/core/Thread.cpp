// Thread: start, join and destruction under the object's lock.
#include "core/Thread.h"

namespace {

// Bridges the plain function StartThread takes to the virtual Run; object is the this pointer
// passed by Start.
uint32_t RunThreadObject(void* object) {
    return static_cast<Thread*>(object)->Run();
}

} // namespace

Thread::Thread() : stackSize(0x10000), handle(nullptr), threadId(0), lock(1) {}

Thread::~Thread() {
    SpinLock hold(&lock);
    hold.Acquire();
    if (handle) {
        KillThread(handle);
        handle = nullptr;
        threadId = 0;
    }
}

uint32_t Thread::Start() {
    SpinLock hold(&lock);
    hold.Acquire();
    if (handle)
        return 0;
    uint32_t id = 0;
    handle = StartThread(stackSize, RunThreadObject, this, &id);
    if (!handle)
        return 0;
    // Stored only on success, so the id stays 0 when the host refuses.
    threadId = id;
    return id;
}

uint32_t Thread::Join() {
    SpinLock hold(&lock);
    hold.Acquire();
    if (!handle)
        return 0;
    uint32_t code = JoinThread(handle);
    // Clearing the handle lets Start run again and leaves the destructor nothing to give up.
    handle = nullptr;
    threadId = 0;
    return code;
}
