// Worker: the records of both pipes, the posts and the thread loop.
#include "game/Worker.h"

#include <cstring>
#include <utility>

#include "core/HostServices.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "game/Game.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"

// Passes jobs to a background thread and brings the answers back, both as byte records in ring
// buffers. A post builds its whole record in a string and Send puts it in the ring or the overflow
// queue; Run takes one record per pass through HandleNextRequest, and Handle decodes the payload
// and does the job. Objects cross as bare addresses, so ownership travels with the record, and a
// record that is dropped must still be decoded to free what it carries. Run reads the file system
// and the device as it starts, so both have to be set before that. On shutdown the pipes are
// drained after the join.
Worker g_worker;
WorkerDeviceOps g_workerDeviceOps;

namespace {

// Links the process-wide worker as the databases' worker port for the life of the program.
struct WorkerPortLink {
    WorkerPortLink() { g_workerPort = &g_worker; }
    ~WorkerPortLink() {
        // The link is defined after g_worker and therefore destroyed before it, so the port does
        // not outlast the worker. A port that something else has installed meanwhile is left
        // alone.
        if (g_workerPort == &g_worker)
            g_workerPort = nullptr;
    }
} sWorkerPortLink;

void PutWord(String& record, uint32_t value) {
    // Shifting fixes the byte order whatever the machine: 0x4000 is stored as 00 40 00 00.
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    record.AppendBytes(bytes, 4);
}

void PutText(String& record, StringView text) {
    // Empty text is a bare zero count of 4 bytes, while "abc" takes 7: the count and three
    // characters, with no terminator.
    const uint32_t n = text.HasText() ? text.Length() : 0;
    PutWord(record, n);
    if (n)
        record.AppendBytes(text.Chars(), n);
}

void PutAddress(String& record, const void* object) {
    // Widened to 64 bits so that an address takes two words on a 32-bit build too.
    const uint64_t address = uint64_t(uintptr_t(object));
    PutWord(record, uint32_t(address));
    PutWord(record, uint32_t(address >> 32));
}

uint32_t TakeWord(Stream& in) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    in.Read(bytes, 1, 4, true);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

String TakeText(Stream& in) {
    const uint32_t n = TakeWord(in);
    String text;
    if (n)
        text.AppendFromStream(in, n);
    return text;
}

void* TakeAddress(Stream& in) {
    // Two statements, because the operands of one expression may be evaluated in either order and
    // the low word comes first in the stream.
    const uint64_t low = TakeWord(in);
    const uint64_t high = TakeWord(in);
    return reinterpret_cast<void*>(uintptr_t(low | high << 32));
}

// Reads the payload of a request that will not be carried out, releasing what it hands over;
// false for a code whose payload is unknown.
bool SkipRequestPayload(Stream& in, int32_t code) {
    switch (code) {
    case kWorkerRequest_Quit:
    case kWorkerRequest_Sync:
        return true;
    case kWorkerRequest_ExportPO:
    case kWorkerRequest_CachedImage:
        TakeText(in);
        return true;
    case kWorkerRequest_IconThumbnail:
    case kWorkerRequest_AssetThumbnail:
        TakeText(in);
        TakeText(in);
        return true;
    case kWorkerRequest_OpenTank:
        TakeWord(in);
        // The request owned the copies, and deleting the null address of an unknown tank does
        // nothing.
        delete static_cast<JsonValue*>(TakeAddress(in));
        return true;
    default:
        // Without the payload's length the start of the next record cannot be found, so the caller
        // has to give up on the stream.
        return false;
    }
}

}  // namespace

Worker::Worker() {
    SetStackSize(kWorkerStackBytes);
    requests.Ring().Init(kWorkerRingBytes);
    results.Ring().Init(kWorkerRingBytes);
}

Worker::~Worker() {
    // A thread that was never started has nothing to join, but posts made to it may still hold
    // objects, which the drains below release.
    if (ThreadId() != 0)
        Stop();
    DrainResults();
    DrainRequests();
    device.Reset();
    fileSystem.Reset();
}

void Worker::SetFileSystem(FsSystem* files) { fileSystem = files; }

void Worker::SetDevice(SharedObj* newDevice) {
    device = newDevice;
    if (g_workerDeviceOps.bindThumbnails)
        g_workerDeviceOps.bindThumbnails(newDevice);
}

int32_t Worker::BeginRecord(String& record, int32_t code) {
    if (HasEnded())
        return 0;
    // The first number is 1, which leaves 0 free to mean that nothing was posted. Counting here
    // makes IsIdle false before the record is even sent.
    const int32_t sequence = ++posted;
    PutWord(record, uint32_t(sequence));
    PutWord(record, uint32_t(code));
    return sequence;
}

int32_t Worker::Send(const String& record, int32_t sequence) {
    SpinLock hold(&queueLock);
    hold.Acquire();
    RingBuffer& ring = requests.Ring();
    // The ring is written only while the queue is empty and never waited on here: a worker that is
    // not running (or never will) cannot make the main thread hang.
    if (queueHead == queue.Count() && record.Length() <= ring.FreeCount())
        ring.Write(record.Data(), record.Length());
    else
        queue.Append(record);
    return sequence;
}

int32_t Worker::PostQuit() {
    String record;
    const int32_t sequence = BeginRecord(record, kWorkerRequest_Quit);
    return sequence ? Send(record, sequence) : 0;
}

int32_t Worker::PostExportPO(StringView language) {
    String record;
    const int32_t sequence = BeginRecord(record, kWorkerRequest_ExportPO);
    if (!sequence)
        return 0;
    PutText(record, language);
    return Send(record, sequence);
}

int32_t Worker::PostIconThumbnail(StringView pid, StringView iconPath) {
    String record;
    const int32_t sequence = BeginRecord(record, kWorkerRequest_IconThumbnail);
    if (!sequence)
        return 0;
    PutText(record, pid);
    PutText(record, iconPath);
    return Send(record, sequence);
}

int32_t Worker::PostCachedImage(StringView pid) {
    String record;
    const int32_t sequence = BeginRecord(record, kWorkerRequest_CachedImage);
    if (!sequence)
        return 0;
    PutText(record, pid);
    return Send(record, sequence);
}

int32_t Worker::PostOpenTank(int32_t tankId) {
    String record;
    const int32_t sequence = BeginRecord(record, kWorkerRequest_OpenTank);
    if (!sequence)
        return 0;
    // The worker builds from copies taken here: the simulation keeps rewriting the tank object and
    // its items on this thread while the view is being built. {"tank": the tank object, "items":
    // the inventory records of its listed items keyed by their ids in decimal}.
    JsonValue* copy = nullptr;
    // For an id that is not in the database the request still goes out, with address 0, and is
    // answered with a null view.
    if (game && game->tankDb.Contains(uint32_t(tankId))) {
        const JsonValue& tank = *game->tankDb.Find(uint32_t(tankId));
        copy = new JsonValue();
        copy->SetObject();
        copy->AddMember("tank")->Assign(tank);
        JsonValue* items = copy->AddMember("items");
        items->SetObject();
        const JsonValue* list = tank.Find("items");
        const uint32_t n = list && list->IsArray() ? list->ElementCount() : 0;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t itemId = 0;
            const JsonValue* element = list->GetElement(i);
            // Elements that are not numbers or have no inventory record are left out: [12, "x",
            // 99] with only 12 in the inventory gives a single member "12".
            if (element->IsNumber() && JsonValue::GetInt(element, itemId) && game->inventoryDb.Contains(uint32_t(itemId)))
                items->AddMember(FormatInt(itemId))->Assign(*game->inventoryDb.Find(uint32_t(itemId)));
        }
    }
    PutWord(record, uint32_t(tankId));
    // From here the record owns the copies: OpenTank deletes them, or SkipRequestPayload does if
    // the request is never carried out.
    PutAddress(record, copy);
    return Send(record, sequence);
}

int32_t Worker::PostSync() {
    String record;
    const int32_t sequence = BeginRecord(record, kWorkerRequest_Sync);
    return sequence ? Send(record, sequence) : 0;
}

int32_t Worker::PostAssetThumbnail(StringView pid, StringView assetPath) {
    String record;
    const int32_t sequence = BeginRecord(record, kWorkerRequest_AssetThumbnail);
    if (!sequence)
        return 0;
    PutText(record, pid);
    PutText(record, assetPath);
    return Send(record, sequence);
}

uint32_t Worker::QueuedCount() {
    SpinLock hold(&queueLock);
    hold.Acquire();
    // Slots before queueHead are already taken but not yet removed: 5 entries with the head at 3
    // leave 2 waiting.
    return queue.Count() - queueHead;
}

bool Worker::PollResult(int32_t& sequence, int32_t& code) {
    // Eight bytes are the two words of the head. The caller must read the payload that belongs to
    // the code before polling again, or its bytes would be taken for the next head.
    if (results.Ring().BufferedCount() < 8)
        return false;
    sequence = int32_t(TakeWord(results));
    code = int32_t(TakeWord(results));
    return true;
}

GameTankView* Worker::ReadTankResult() { return static_cast<GameTankView*>(TakeAddress(results)); }

WorkerThumbnail Worker::ReadThumbnailResult() {
    WorkerThumbnail record;
    record.pid = TakeText(results);
    if (SharedObj* texture = static_cast<SharedObj*>(TakeAddress(results))) {
        record.texture = texture;
        texture->Release();   // the record took over the count the writer handed on
    }
    return record;
}

void Worker::PostTankResult(GameTankView* view) {
    String record;
    PutWord(record, 0);
    PutWord(record, uint32_t(kWorkerResult_TankOpened));
    PutAddress(record, view);
    SpinLock hold(&resultWriting);
    hold.Acquire();
    results.Ring().Write(record.Data(), record.Length());
}

void Worker::AnswerThumbnail(const String& pid, SharedObj* texture) {
    String record;
    PutWord(record, uint32_t(Current()));
    PutWord(record, uint32_t(kWorkerResult_Thumbnail));
    PutText(record, pid);
    // The count is added before the record is written, since the reader may drop it as soon as the
    // record is in the ring.
    if (texture)
        texture->AddRef();   // handed to the reader
    PutAddress(record, texture);
    SpinLock hold(&resultWriting);
    hold.Acquire();
    results.Ring().Write(record.Data(), record.Length());
}

void Worker::FinishDevice() {
    if (device && g_workerDeviceOps.finish)
        g_workerDeviceOps.finish(device.Get());
}

void Worker::OpenTank(JsonValue* tank) {
    GameTankView* view = nullptr;
    // Null copies skip the building but not the answer, so an open-tank request gets its result
    // either way.
    if (tank) {
        SetProgress(1.0f);
        GamePresentation* presentation = game ? game->presentation : nullptr;
        if (presentation)
            view = presentation->NewTankViewFromCopies(*tank->GetMutable("tank"), *tank->Get("items"));
        // Waits for the device before the result is written, so the view's commands are complete
        // when the main thread receives it.
        FinishDevice();
        SetProgress(0.0f);
        // The copies end here, so the finished view must not keep references into them.
        delete tank;
    }
    String record;
    PutWord(record, uint32_t(Current()));
    PutWord(record, uint32_t(kWorkerResult_TankOpened));
    PutAddress(record, view);
    SpinLock hold(&resultWriting);
    hold.Acquire();
    results.Ring().Write(record.Data(), record.Length());
}

void Worker::Handle(Stream& in, int32_t code, bool& quit) {
    switch (code) {
    case kWorkerRequest_Quit:
        // Only raises the flag: the caller still records the request as handled, and the loop ends
        // after this pass.
        quit = true;
        break;
    case kWorkerRequest_ExportPO:
        ExportPO(TakeText(in));
        break;
    case kWorkerRequest_IconThumbnail: {
        // The pid is read in a statement of its own because function arguments may be evaluated in
        // either order, which could swap the two strings.
        String pid = TakeText(in);
        MakeIconThumbnail(pid, TakeText(in));
        break;
    }
    case kWorkerRequest_AssetThumbnail: {
        String pid = TakeText(in);
        MakeAssetThumbnail(pid, TakeText(in));
        break;
    }
    case kWorkerRequest_CachedImage:
        LoadCachedImage(TakeText(in));
        break;
    case kWorkerRequest_OpenTank: {
        TakeWord(in);
        OpenTank(static_cast<JsonValue*>(TakeAddress(in)));
        break;
    }
    default:   // sync, and unknown codes, do nothing
        break;
    }
}

bool Worker::HandleNextRequest(bool& quit) {
    RingBuffer& ring = requests.Ring();
    Stream* in = &requests;
    String record;
    // A first look without the lock, so a filled ring is served without taking it. The test is
    // repeated under the lock because Send may have written to the ring in between.
    if (ring.BufferedCount() < 4) {
        SpinLock hold(&queueLock);
        hold.Acquire();
        // Only with the ring empty: whatever waits in the queue was posted after the ring's records.
        if (ring.BufferedCount() != 0 || queueHead == queue.Count())
            return false;
        // The record is moved out so that the lock is released before the job runs, and a long job
        // does not hold up posts.
        record = std::move(queue[queueHead]);
        // Taking a record only advances the head, and the array is emptied once the last one is
        // gone. With 3 records the head goes to 1, then 2, then the queue is cleared and the head
        // returns to 0.
        if (++queueHead == queue.Count()) {
            queue.Clear();
            queueHead = 0;
        }
    }
    // The stream reads the string's bytes in place, so record is declared outside the locked block
    // to outlive it. A queued record has at least its 8-byte head, so an empty string means the
    // request comes from the ring.
    MemoryStream queued(const_cast<char*>(record.Data()), record.Length(), false);
    if (!record.IsEmpty())
        in = &queued;
    current.store(int32_t(TakeWord(*in)), std::memory_order_release);
    const int32_t code = int32_t(TakeWord(*in));
    Handle(*in, code, quit);
    // Stored with release order and read with acquire, so a thread that sees this number also sees
    // what the job wrote before it.
    handled.store(Current(), std::memory_order_release);
    return true;
}

uint32_t Worker::Run() {
    SleepMs(1);
    SetCurrentFsSystem(fileSystem.As<FsSystem>());
    bool quit = false;
    const bool locked = device && g_workerDeviceOps.lock && g_workerDeviceOps.lock(device.Get());
    if (device && !locked)
        quit = true;   // a device that cannot be locked ends the thread before any request
    else
        SleepMs(1);
    while (!quit) {
        // One request per pass, then the pause: a backlog of 10 takes at least about 100 ms even
        // if the jobs themselves cost nothing.
        HandleNextRequest(quit);
        current.store(0, std::memory_order_release);
        SleepMs(10);
    }
    if (locked && g_workerDeviceOps.unlock)
        g_workerDeviceOps.unlock(device.Get());
    SetCurrentFsSystem(nullptr);
    // Raised as the last step, after the device is unlocked, since from here on posts are refused
    // and StopWithin goes on to join and drain.
    ended.store(true, std::memory_order_release);
    return 0;
}

void Worker::Stop() {
    // Quit lines up behind the requests already posted, and a running worker carries those out
    // first, so the join can take as long as the whole backlog.
    PostQuit();
    Join();
    // The drains wait for the join because they read the request pipe and queue that the worker
    // reads as well.
    DrainResults();
    DrainRequests();
}

bool Worker::StopWithin(uint32_t ms) {
    if (ThreadId() != 0) {
        PostQuit();
        const uint32_t kStepMs = 10;
        // The wait is counted in steps, not by a clock, and rounds up: 25 ms gives three sleeps of
        // 10 before the call gives up, and 0 ms gives none.
        for (uint32_t waited = 0; !HasEnded(); waited += kStepMs) {
            if (waited >= ms)
                return false;
            SleepMs(kStepMs);
        }
    }
    // The quit that Stop posts is dropped here when the thread has ended, because BeginRecord then
    // refuses new records.
    Stop();   // the thread has returned: the join is at once
    return true;
}

void Worker::DrainResults() {
    int32_t sequence = 0, code = 0;
    while (PollResult(sequence, code)) {
        if (code == kWorkerResult_TankOpened) {
            delete ReadTankResult();
        } else if (code == kWorkerResult_Thumbnail) {
            // The returned record is discarded at once, and its reference drops the texture's
            // count.
            ReadThumbnailResult();
        } else {
            results.Ring().Reset();   // no writer makes other codes: nothing after it can be read
            return;
        }
    }
}

void Worker::DrainRequests() {
    RingBuffer& ring = requests.Ring();
    // The smallest request is a head without payload, 8 bytes.
    while (ring.BufferedCount() >= 8) {
        TakeWord(requests);
        if (!SkipRequestPayload(requests, int32_t(TakeWord(requests))))
            break;
    }
    ring.Reset();
    SpinLock hold(&queueLock);
    hold.Acquire();
    // Each queued record is read through a stream of its own, so an unknown code spoils only that
    // record and the loop goes on, unlike in the ring.
    for (uint32_t i = queueHead; i < queue.Count(); ++i) {
        MemoryStream in(const_cast<char*>(queue[i].Data()), queue[i].Length(), false);
        TakeWord(in);
        SkipRequestPayload(in, int32_t(TakeWord(in)));
    }
    queue.Clear();
    queueHead = 0;
}

bool IsExportLanguage(StringView language) {
    // Null text counts as length 0 and passes like "", without a character being read.
    const uint32_t n = language.HasText() ? language.Length() : 0;
    if (n > 32)
        return false;
    const char* text = language.Chars();
    for (uint32_t i = 0; i < n; ++i) {
        const char c = text[i];
        // Plain range tests do not depend on the locale. "pt_BR" passes, while "a/b" and "a.b"
        // fail at their second character, so an accepted name holds no path separator or dot.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}
