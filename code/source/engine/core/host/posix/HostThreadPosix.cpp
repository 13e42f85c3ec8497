// Host threads on POSIX threads: a start handshake for the kernel id, join, detach.
#include "core/HostThread.h"

#include <pthread.h>
#include <unistd.h>

#include <new>

#include "core/HostServices.h"
#include "core/Log.h"

struct HostThreadHandle {
    pthread_t thread;
};

namespace {

// Lives on the starting thread's stack until the new thread has published its id.
struct StartHandshake {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t published = PTHREAD_COND_INITIALIZER;
    bool done = false;
    uint32_t threadId = 0;
};

// The small record that carries the entry and its argument into the new thread; the thread frees it.
struct StartRecord {
    HostThreadEntry entry;
    void* argument;
    StartHandshake* handshake;
};

void* ThreadTrampoline(void* data) {
    StartRecord* record = static_cast<StartRecord*>(data);
    HostThreadEntry entry = record->entry;
    void* argument = record->argument;
    StartHandshake* handshake = record->handshake;
    delete record;
    pthread_mutex_lock(&handshake->mutex);
    handshake->threadId = CurrentThreadId();
    handshake->done = true;
    // Signalled under the mutex: the starter may destroy the handshake as soon as it sees done.
    pthread_cond_signal(&handshake->published);
    pthread_mutex_unlock(&handshake->mutex);
    uint32_t code = entry(argument);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

size_t HostMinimumStack() {
    long minimum = sysconf(_SC_THREAD_STACK_MIN);
    return minimum > 0 ? static_cast<size_t>(minimum) : static_cast<size_t>(PTHREAD_STACK_MIN);
}

} // namespace

HostThreadHandle* StartThread(uint32_t stackSize, HostThreadEntry entry, void* argument, uint32_t* threadId) {
    if (!entry)
        return nullptr;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return nullptr;
    bool ready = true;
    if (stackSize != 0) {
        size_t size = stackSize;
        size_t minimum = HostMinimumStack();
        if (size < minimum)
            size = minimum;
        ready = pthread_attr_setstacksize(&attributes, size) == 0;
    }
    StartHandshake handshake;
    StartRecord* record = ready ? new (std::nothrow) StartRecord{entry, argument, &handshake} : nullptr;
    HostThreadHandle* handle = record ? new (std::nothrow) HostThreadHandle : nullptr;
    if (handle && pthread_create(&handle->thread, &attributes, ThreadTrampoline, record) != 0) {
        delete handle;
        handle = nullptr;
    }
    pthread_attr_destroy(&attributes);
    if (!handle) {
        delete record;
        return nullptr;
    }
    pthread_mutex_lock(&handshake.mutex);
    while (!handshake.done)
        pthread_cond_wait(&handshake.published, &handshake.mutex);
    pthread_mutex_unlock(&handshake.mutex);
    pthread_cond_destroy(&handshake.published);
    pthread_mutex_destroy(&handshake.mutex);
    if (threadId)
        *threadId = handshake.threadId;
    return handle;
}

uint32_t JoinThread(HostThreadHandle* handle) {
    if (!handle)
        return 0xFFFFFFFFu;
    void* result = nullptr;
    uint32_t code = pthread_join(handle->thread, &result) == 0
                        ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result))
                        : 0xFFFFFFFFu;
    delete handle;
    return code;
}

void KillThread(HostThreadHandle* handle) {
    if (!handle)
        return;
    // Cancelling a thread that may hold locks or half-updated data is never safe; leave it running.
    LogMessage(kLogWarning, String("KillThread: a thread its owner did not join was detached, not stopped"));
    pthread_detach(handle->thread);
    delete handle;
}
