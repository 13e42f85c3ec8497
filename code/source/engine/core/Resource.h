// Resources: named loadable objects with a state machine and log lines, file-time watching for
// live updates, and the per-type registry from name to object.
#pragma once
#include <cstdint>
#include <utility>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/HostFile.h"
#include "core/SharedObj.h"
#include "core/SpinLock.h"
#include "core/String.h"

// Resource states; the names are the ones the destructor's message prints.
const uint32_t kState_Unloaded = 14746;     // initial; may be loaded
const uint32_t kState_LoadSuccess = 29179;  // loaded
const uint32_t kState_LoadFailure = 65205;  // the last load or reload failed
const uint32_t kState_Orphaned = 35283;     // detached from use: load and update leave it alone
const uint32_t kState_Null = 44349;         // assigned by no operation

// Registry flags of FindOrCreate.
const uint32_t kResource_Create = 1;        // create and register when missing
const uint32_t kResource_Find = 2;          // return the registered one

// A named, loadable object; its name is the virtual path of its source, and the empty name marks a
// resource that cannot load. Load, Unload, Orphan and Update are serialised by the resource's lock
// and write their log lines through the global log. Every resource type calls Orphan first in its
// destructor.
class Resource : public SharedObj {
public:
    // An unloaded resource with that name.
    explicit Resource(String name);
    // Logs an error unless the resource was orphaned and has no references, then releases the name.
    ~Resource() override;

    // "Resource" (each type answers its own).
    StringView TypeName() const override;
    // The name.
    void Describe(String& out) const override;

    // Loads the content; the answer is the success of the load.
    virtual bool DoLoad() = 0;
    // Drops the content.
    virtual void DoUnload() = 0;
    // Run by Update under the lock: unloads a loaded content, then loads when CanLoad; true when
    // the state is then kState_LoadSuccess. Writes no log line.
    virtual bool Reload();
    // True when the state is kState_Unloaded and the name is not empty.
    virtual bool CanLoad() const;
    // Whether Update should reload: never, for the base.
    virtual bool NeedsUpdate();

    // Loads an unloaded, loadable resource that is not orphaned ("Loading:   " + name, and
    // "    ... failed" on failure); the caller then reads the state.
    void Load();
    // Drops a loaded content ("Unloading: " + name); the state becomes kState_Unloaded in any case.
    void Unload();
    // As Unload, but the final state is kState_Orphaned, for good.
    void Orphan();
    // Reloads when not orphaned and NeedsUpdate ("Updating: " + name, "    ... failed" on
    // failure); true when it reloaded, so callers rebuild what they derived from the content.
    bool Update();

    // The current state.
    uint32_t State() const { return state; }
    // The name.
    const String& Name() const { return name; }

    // The printed name of a state: "kState_Unloaded" ..., or "?? (" + signed value + ")".
    static String StateName(uint32_t state);

protected:
    // Unload with the final state given.
    void UnloadTo(uint32_t finalState);

    uint32_t state;
    String name;
    SpinLockWord lock;
};

// A resource read from a file, updated live when the host file behind it changes.
class FileResource : public Resource {
public:
    // An unloaded resource with no source recorded.
    explicit FileResource(String name);

    // False without a host file; true after a failed or missing load; otherwise true when the host
    // file disappeared or its write time is newer than the one recorded.
    bool NeedsUpdate() override;
    // Records the host file behind path (through the calling thread's file system) and its stat
    // record; called by each DoLoad before it opens its file. Without a bound file system the
    // record is empty.
    void WatchSource(const String& path);
    // Watches the resource's own file and opens it for reading through the calling thread's file
    // system; null without a bound file system or when the file cannot be opened.
    SharedRef OpenWatchedSource();

    // The host path recorded by WatchSource; empty when the source is no host file.
    const String& SourcePath() const { return sourcePath; }
    // The stat record recorded by WatchSource.
    const FileInfo& SourceInfo() const { return sourceInfo; }

protected:
    String sourcePath;
    FileInfo sourceInfo;
};

// The registry of one resource type: name to live object, under one lock. It holds no reference;
// an object removes its own entry in its destructor. A lookup takes the caller's reference under
// the lock and never hands out an object whose count already reached zero.
template <typename T>
class ResourceRegistry {
public:
    ResourceRegistry() : lock(1) {}
    ResourceRegistry(const ResourceRegistry&) = delete;
    ResourceRegistry& operator=(const ResourceRegistry&) = delete;

    // With kResource_Find the registered object of that name; else, with kResource_Create, a new
    // unloaded object registered under the name; else null. The empty name gives null. An entry
    // whose object is being destroyed counts as missing.
    SharedRef FindOrCreate(String key, uint32_t flags) {
        if (key.IsEmpty())
            return SharedRef();
        SharedRef pinned;  // declared before the holder: dropped after the lock is let go, as it
                           // may be the object's last reference and its destructor takes the lock
        SpinLock holder(&lock);
        holder.Acquire();
        typename HashMap<String, void*>::Node* node = map.Find(key);
        if (node) {
            T* object = static_cast<T*>(node->value);
            if (object->TryAddRef()) {
                pinned = object;
                object->Release();  // pinned keeps a count, so this is never the last one
                if (flags & kResource_Find)
                    return pinned;
                return SharedRef();
            }
        }
        if (!(flags & kResource_Create))
            return SharedRef();
        T* fresh = new T(key);
        if (node)
            node->value = fresh;  // the dying object's destructor leaves this entry alone
        else
            map.FindOrInsert(key)->value = fresh;
        return SharedRef(fresh);
    }

    // Removes the entry of key when it still belongs to object (called by its destructor).
    void Remove(const String& key, const T* object) {
        SpinLock holder(&lock);
        holder.Acquire();
        uint32_t hash = map.HashOf(key);
        typename HashMap<String, void*>::Node* node = map.FindNode(hash, key);
        if (node && node->value == object)
            HashMap<String, void*>::FreeNode(map.Erase(hash, key));
    }

    // Counted references to every live object, in the registry's iteration order; the lock is let
    // go before the caller works with them.
    Array<SharedRef> Snapshot() {
        Array<SharedRef> live;
        SpinLock holder(&lock);
        holder.Acquire();
        for (typename HashMap<String, void*>::Node& node : map) {
            T* object = static_cast<T*>(node.value);
            if (object->TryAddRef()) {
                live.Append(SharedRef(object));
                object->Release();
            }
        }
        return live;
    }

    // Runs Update on every live object; answers how many reloaded.
    uint32_t UpdateAll() {
        uint32_t updated = 0;
        Array<SharedRef> live = Snapshot();
        for (SharedRef& ref : live)
            if (ref.As<T>()->Update())
                ++updated;
        return updated;
    }

    // Number of entries.
    uint32_t Count() {
        SpinLock holder(&lock);
        holder.Acquire();
        return map.Count();
    }

private:
    HashMap<String, void*> map;
    SpinLockWord lock;
};
