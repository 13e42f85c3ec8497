// Reference-counted engine objects (SharedObj) and the counted reference that holds them (SharedRef).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/HashMap.h"
#include "core/String.h"

// Base of nearly every engine object: a virtual table and an intrusive, atomic reference count.
// A new object has count 0; the first SharedRef makes it 1 and the release that takes it from 1
// to 0 deletes the object. A negative count marks an object that counting never frees.
class SharedObj {
public:
    // A new object with count 0.
    SharedObj() : refCount(0) {}
    // A copy is a new object: its count starts at 0.
    SharedObj(const SharedObj&) : refCount(0) {}
    // Assignment leaves both counts alone.
    SharedObj& operator=(const SharedObj&) { return *this; }
    // Objects are deleted through the base when their last reference goes.
    virtual ~SharedObj();

    // The class's type name; every engine class answers its own ("SharedObj" here).
    virtual StringView TypeName() const;
    // "0x" followed by the object's address in lower-case hexadecimal.
    virtual void Describe(String& out) const;
    // By default the text of Describe.
    virtual void ToString(String& out) const;

    // Adds a reference unless the count is negative.
    void AddRef() {
        if (refCount.load(std::memory_order_relaxed) >= 0)
            refCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Adds a reference unless the count already reached 0 (the object is being destroyed); true
    // when the caller now holds one. A negative count is left alone and answers true. Registries
    // that hold plain pointers use it under their lock so a dying object is never handed out.
    bool TryAddRef() {
        int32_t count = refCount.load(std::memory_order_relaxed);
        while (count > 0)
            if (refCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return count < 0;
    }
    // Drops a reference unless the count is negative; the drop from 1 deletes the object.
    void Release() {
        if (refCount.load(std::memory_order_relaxed) >= 0 &&
            refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // The current count (a snapshot).
    int32_t RefCount() const { return refCount.load(std::memory_order_relaxed); }
    // Sets the count; owners of never-freed objects set a negative mark such as 0x80000001.
    void SetRefCount(int32_t value) { refCount.store(value, std::memory_order_relaxed); }

    // "SharedObj Summary: n/a\n": the system keeps no object statistics.
    static String Summary();

private:
    std::atomic<int32_t> refCount;
};

// One counted reference to a SharedObj, or null. Copies add a reference, destruction releases
// it; assignment takes the new reference before releasing the old one, so assigning the object
// already held never frees it. A moved-from reference is null.
class SharedRef {
public:
    // A null reference.
    constexpr SharedRef() : object(nullptr) {}
    // Takes a reference to the object (null gives a null reference).
    SharedRef(SharedObj* target) : object(target) {
        if (object)
            object->AddRef();
    }
    // One more reference to the other's object.
    SharedRef(const SharedRef& other) : SharedRef(other.object) {}
    // Takes over the other's reference; the other becomes null.
    SharedRef(SharedRef&& other) noexcept : object(other.object) { other.object = nullptr; }
    // Releases the held object.
    ~SharedRef() {
        if (object)
            object->Release();
    }

    // Assign.
    SharedRef& operator=(const SharedRef& other) { AssignPtr(other.object); return *this; }
    // Takes over the other's reference and releases the one held before.
    SharedRef& operator=(SharedRef&& other) noexcept {
        if (this != &other) {
            SharedObj* old = object;
            object = other.object;
            other.object = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    // AssignPtr.
    SharedRef& operator=(SharedObj* target) { AssignPtr(target); return *this; }

    // Stores the pointer and adds a reference to it, then releases the object held before.
    void AssignPtr(SharedObj* target) {
        SharedObj* old = object;
        object = target;
        if (object)
            object->AddRef();
        if (old)
            old->Release();
    }
    // Holds the other reference's object.
    void Assign(const SharedRef& other) { AssignPtr(other.object); }
    // Releases the held object and becomes null.
    void Reset() { AssignPtr(nullptr); }
    // Gives up the held reference without releasing it; the caller now owns that count.
    SharedObj* Detach() {
        SharedObj* held = object;
        object = nullptr;
        return held;
    }

    // The held object, or null.
    SharedObj* Get() const { return object; }
    // The held object seen as T (the caller knows its class), or null.
    template <typename T>
    T* As() const { return static_cast<T*>(object); }
    SharedObj* operator->() const { return object; }
    SharedObj& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }
    bool operator==(const SharedRef& other) const { return object == other.object; }
    bool operator!=(const SharedRef& other) const { return object != other.object; }

private:
    SharedObj* object;
};

// References as map keys compare and hash by identity: the address as an 8-byte key.
template <>
struct HashKeyTraits<SharedRef, void> {
    static uint32_t Hash(const SharedRef& key, const void*) { return HashUInt64(uint64_t(uintptr_t(key.Get()))); }
    static uint32_t Hash(const SharedObj* key, const void*) { return HashUInt64(uint64_t(uintptr_t(key))); }
    static bool Equals(const SharedRef& stored, const SharedRef& probe, const void*) { return stored == probe; }
    static bool Equals(const SharedRef& stored, const SharedObj* probe, const void*) { return stored.Get() == probe; }
    static void Assign(SharedRef& stored, const SharedRef& key) { stored = key; }
    static void Assign(SharedRef& stored, SharedObj* key) { stored = key; }
};
