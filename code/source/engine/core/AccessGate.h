// AccessGate: a reader-writer gate over one state word that can be closed for good.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/SharedObj.h"
#include "core/SpinLock.h"

// State: 0 idle, n > 0 readers inside, -n writers inside (several writers are admitted together;
// an owner serialises them with its lock word), kClosed for good. Every change is one
// compare-exchange; waiting spins with pause instructions and yields with a zero-length sleep
// once every 16384 attempts. Answers the type name of SharedObj.
class AccessGate : public SharedObj {
public:
    // The closed state.
    static constexpr int32_t kClosed = INT32_MIN;

    // An idle gate with a free lock word.
    AccessGate() : state(0), lockWord(1) {}

    // False when closed; otherwise waits until no writer is inside, enters as a reader and calls
    // OnEnterRead with the state before entry.
    bool EnterRead();
    // False when closed; otherwise waits until no reader is inside, enters as a writer and calls
    // OnEnterWrite with the state before entry. The closed state never counts as free.
    bool EnterWrite();
    // Moves the state one step toward idle; nothing on an idle or closed gate.
    void Leave();
    // Waits until the gate is idle, closes it for good and calls OnClose; nothing when closed.
    void Close();

    // The state word (a snapshot).
    int32_t State() const { return state.load(std::memory_order_acquire); }
    // True while the state says writers are inside (and the gate is open).
    bool WriterInside() const {
        int32_t s = State();
        return s < 0 && s != kClosed;
    }
    // True while the state says readers are inside.
    bool ReaderInside() const { return State() > 0; }

protected:
    // Called after a reader entered; default nothing.
    virtual void OnEnterRead(int32_t stateBefore);
    // Called after a writer entered; default nothing.
    virtual void OnEnterWrite(int32_t stateBefore);
    // Called once, when the gate closes; default nothing.
    virtual void OnClose();

    std::atomic<int32_t> state;
    // One permit, for the owner's own serialisation of writers.
    SpinLockWord lockWord;
};
