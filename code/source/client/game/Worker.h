// Worker: the game's background thread and the request and result pipes through which the main
// thread talks to it.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/Array.h"
#include "core/FsSystem.h"
#include "core/RingStream.h"
#include "core/SharedObj.h"
#include "core/SpinLock.h"
#include "core/String.h"
#include "core/Thread.h"
#include "gamedb/WorkerPort.h"

class Game;
class GameTankView;
class JsonValue;

// Request codes (the second word of a request record).
enum WorkerRequestCode : int32_t {
    kWorkerRequest_Quit = 0,            // no payload; the thread ends
    kWorkerRequest_ExportPO = 1,        // string language
    kWorkerRequest_IconThumbnail = 2,   // string pid, string icon path
    kWorkerRequest_CachedImage = 3,     // string pid
    kWorkerRequest_OpenTank = 4,        // int32 tank id, reference to copies {"tank", "items"}
    kWorkerRequest_Sync = 5,            // no payload; only advances handled
    kWorkerRequest_AssetThumbnail = 6,  // string pid, string asset path
};

// Result codes (the second word of a result record).
enum WorkerResultCode : int32_t {
    kWorkerResult_TankOpened = 2,   // reference to the GameTankView, 0 when none
    kWorkerResult_Thumbnail = 3,    // string pid, reference to the texture, 0 when none
};

// Bytes of each pipe's ring.
const uint32_t kWorkerRingBytes = 0x4000;
// Stack of the worker thread.
const uint32_t kWorkerStackBytes = 0x100000;

// What the worker needs of a graphics device, filled in by the graphics device when it exists.
// Without it a device cannot be locked: a worker given a device then ends at once.
struct WorkerDeviceOps {
    bool (*lock)(SharedObj* device) = nullptr;     // makes the device current on the calling thread
    // Undoes lock on the calling thread: a context left current on a thread that ends is never
    // released by the driver, and keeps the driver's screen and its threads alive to the exit.
    void (*unlock)(SharedObj* device) = nullptr;
    void (*finish)(SharedObj* device) = nullptr;   // waits for the device's commands to complete
    // Binds the thumbnail renderer to the worker's device (null unbinds); main thread, worker stopped.
    void (*bindThumbnails)(SharedObj* device) = nullptr;
    // Draws a loaded render asset on the calling thread's device: a new texture with one count for
    // the caller, or null.
    SharedObj* (*renderThumbnail)(SharedObj* asset) = nullptr;
};
extern WorkerDeviceOps g_workerDeviceOps;

// The background worker: one request per pass of its loop, a pass every 10 ms at least.
//
// Wire format, little-endian 32-bit words: a request is {sequence, code, payload}, a result
// {sequence, code, payload}; a string is a byte count and the bytes; a reference is the 8-byte
// address of an object handed from writer to reader (0 for none): a counted SharedObj (one count
// handed over), a GameTankView or a JsonValue the reader then owns.
//
// Posts never wait: a request goes into the request ring when nothing waits in the main-thread
// queue and it fits, else into that queue, from which the worker takes it once the ring is empty
// (so order is kept whatever the thread is doing). After the thread has ended posts do nothing.
// The result ring has two writers, the worker and PostTankResult; each holds the result writing
// lock for a whole record. posted is the main thread's; current, handled and progress the worker's
// (atomic; handled is stored after the request's result record is complete).
class Worker final : public Thread, public GameWorkerPort {
public:
    // Not started, both rings allocated, no file system, device or game, counters 0.
    Worker();
    // Stops a started thread (Stop) and releases what is left in the pipes.
    ~Worker() override;

    // Replaces the file system the thread binds as its current one (counted; null: none).
    void SetFileSystem(FsSystem* files);
    // Replaces the graphics device the thread locks (counted; null: none, the lock step is skipped)
    // and binds the thumbnail renderer to it.
    void SetDevice(SharedObj* device);
    // The game whose tank database open-tank posts copy from and whose presentation builds views.
    void SetGame(Game* owner) { game = owner; }

    // Posts: each increments posted and writes its record; the new posted value, or 0 (nothing
    // posted) once the thread has ended.
    int32_t PostQuit();
    int32_t PostExportPO(StringView language);
    int32_t PostIconThumbnail(StringView pid, StringView iconPath) override;
    int32_t PostCachedImage(StringView pid) override;
    // Takes copies of the game's tank object of that id and of its listed items' inventory records
    // (none when the id is not in its tank database) that the worker builds the view from.
    int32_t PostOpenTank(int32_t tankId);
    int32_t PostSync();
    int32_t PostAssetThumbnail(StringView pid, StringView assetPath) override;

    // True, with the head read, when a whole 8-byte result head waits; else false, reading nothing.
    bool PollResult(int32_t& sequence, int32_t& code);
    // The view of a code-2 result, which the caller then owns (null when none).
    GameTankView* ReadTankResult();
    // The pid and texture of a code-3 result.
    WorkerThumbnail ReadThumbnailResult();
    // Writes a complete code-2 result of sequence 0 handing the view (taken over) to the reader.
    void PostTankResult(GameTankView* view);

    // Quit, join, then releases every result and request still in the pipes.
    void Stop();
    // Stop, but waits at most ms for the thread to end: a thread that has not ended by then (stuck
    // in a call that does not return) is left running, not joined, the pipes as they are; false then.
    bool StopWithin(uint32_t ms);
    // Reads every complete result and releases what it carries (main thread, after the join).
    void DrainResults();

    // The thread body: binds the file system, locks the device, then takes requests until quit,
    // and unlocks the device before it ends.
    uint32_t Run() override;

    // True while posted equals handled.
    bool IsIdle() const override { return posted == Handled(); }
    int32_t Posted() const { return posted; }
    int32_t Current() const { return current.load(std::memory_order_acquire); }
    int32_t Handled() const { return handled.load(std::memory_order_acquire); }
    // Share of the tank being opened that is still to be built.
    float Progress() const { return progress.load(std::memory_order_acquire); }
    // Set by the open-tank request and lowered by the tank view while it builds.
    void SetProgress(float share) { progress.store(share, std::memory_order_release); }
    // True once the thread body has returned (posts then do nothing).
    bool HasEnded() const { return ended.load(std::memory_order_acquire); }

    // The pipes themselves (tests read the raw records).
    RingStream& Requests() { return requests; }
    RingStream& Results() { return results; }
    // Requests waiting in the main-thread queue.
    uint32_t QueuedCount();

    // The thumbnail requests, carried out on the calling thread with its file system and current
    // device, each answering one code-3 result (the texture null when none was made).
    // The icon texture itself (written to the image cache).
    void MakeIconThumbnail(const String& pid, const String& iconPath);
    // The pid's image cache file as a texture.
    void LoadCachedImage(const String& pid);
    // The asset rendered by the thumbnail renderer (written to the image cache).
    void MakeAssetThumbnail(const String& pid, const String& assetPath);
    // Writes the pid's image cache file from the texture's first level: a full mip chain starting
    // below 512 on the smaller side, DXT5 sRGB with 4 channels, DXT1 sRGB with 3, none with fewer.
    // The file is written beside and renamed over the old one; nothing for a pid that would leave
    // the cache folder or a level that cannot be read back.
    static void WriteImageCache(const String& pid, SharedObj* texture);

    // Writes the translation catalogue of the language ("" for the template) from the keys found
    // in the game's sources and data tree, through the calling thread's file system.
    static void ExportPO(StringView language);

private:
    // Appends the header of a request record and counts the post; the sequence number.
    int32_t BeginRecord(String& record, int32_t code);
    // Hands a complete record to the ring or the queue; the sequence, or 0 after the thread ended.
    int32_t Send(const String& record, int32_t sequence);
    // The next request: from the ring when anything waits there, else from the queue. Reads the
    // head into sequence and code and leaves the payload to the handler; false when none waits.
    bool HandleNextRequest(bool& quit);
    // Reads the payload of code from the stream and carries the request out.
    void Handle(Stream& in, int32_t code, bool& quit);
    // Reads and releases the requests left in the ring and the queue (after the thread ended).
    void DrainRequests();
    // Writes one thumbnail result for the current request, with no texture.
    void AnswerThumbnail(const String& pid, SharedObj* texture);
    // Builds the view of the copies {"tank", "items"} (consumed), with progress 1 while it builds.
    void OpenTank(JsonValue* tank);
    void FinishDevice();

    RingStream requests;
    RingStream results;
    SharedRef fileSystem;
    SharedRef device;
    Game* game = nullptr;
    std::atomic<float> progress{0.0f};
    int32_t posted = 0;
    std::atomic<int32_t> current{0};
    std::atomic<int32_t> handled{0};
    std::atomic<bool> ended{false};
    SpinLockWord queueLock{1};          // the main-thread queue, and the choice ring or queue
    SpinLockWord resultWriting{1};      // one whole result record at a time
    Array<String> queue;                // records not yet taken, from queueHead on
    uint32_t queueHead = 0;
};

// The process-wide worker, linked as the databases' worker port.
extern Worker g_worker;

// True when the language may name a catalogue: "" (the template) or 1 to 32 of A-Z a-z 0-9 _ -.
bool IsExportLanguage(StringView language);
