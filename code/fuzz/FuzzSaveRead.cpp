// Fuzz target for the reading of a save slot through a file layer that fails: the first four bytes say
// how each of "profiles.json", "inventory.json", "tanks.json" and "histories.json" fails (an opening
// refused, a read that fails part way, a read that gives fewer or more bytes than the file says it
// holds, the file gone for a few openings or for good), the rest is cut at its first three NUL bytes
// into the four files. The game loads the slot and saves it. A load is one whole save or nothing: each
// database holds exactly the list its file holds, read whole, or none is loaded; a slot from which
// nothing was loaded is never written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "../tests/support/FaultStream.h"
#include "FuzzMemoryFs.h"
#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/TankDb.h"
#include "gamedb/GameSaveSet.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/ProfileDb.h"

namespace {

// Bigger inputs only repeat what smaller ones reach.
const size_t kMaxInput = 32768;
const char* const kPaths[4] = {"/saves/1/profiles.json", "/saves/1/inventory.json", "/saves/1/tanks.json",
                               "/saves/1/histories.json"};

// How the opening of one file fails, from its plan byte.
struct Fault {
    enum Kind { kNone, kRefused, kFailingRead, kShortRead, kLongRead, kGone } kind = kNone;
    uint32_t count = 0;   // kRefused, kGone: the openings it lasts (0: all of them); kFailingRead: the bytes read first
};

Fault FaultOf(uint8_t plan) {
    Fault fault;
    fault.kind = Fault::Kind(plan % 6);
    fault.count = plan / 6;
    if (fault.kind == Fault::kRefused || fault.kind == Fault::kGone)
        fault.count %= 5;
    return fault;
}

// The memory file system with each save file failing as its plan says.
class FaultyFs final : public MemoryFs {
public:
    bool Exists(String path) override { return !Gone(path) && MemoryFs::Exists(std::move(path)); }
    SharedRef Open(String path, uint32_t mode) override {
        const std::string key(path.Data(), path.Length());
        const auto planned = faults.find(key);
        if (mode != kOpenModeRead || planned == faults.end() || planned->second.kind == Fault::kNone)
            return MemoryFs::Open(std::move(path), mode);
        Fault& fault = planned->second;
        const int opened = ++openings[key];
        if (fault.kind == Fault::kGone && (fault.count == 0 || uint32_t(opened) <= fault.count)) {
            SetHostFileError(HostFileFault::kMissing, "No such file or directory");
            return SharedRef();
        }
        if (fault.kind == Fault::kRefused && (fault.count == 0 || uint32_t(opened) <= fault.count)) {
            SetHostFileError(HostFileFault::kHeld, "The file is in use by another process");
            return SharedRef();
        }
        const auto file = files.find(key);
        if (file == files.end())
            return SharedRef();
        const std::string& bytes = file->second;
        const uint32_t size = uint32_t(bytes.size());
        switch (fault.kind) {
        case Fault::kFailingRead: return SharedRef(new FaultStream(bytes, size, fault.count));
        case Fault::kShortRead: return SharedRef(new FaultStream(bytes, size + 1 + fault.count % 7, ~0u));
        case Fault::kLongRead:
            if (size > 0)
                return SharedRef(new FaultStream(bytes, size - 1, ~0u));
            break;
        default: break;
        }
        return MemoryFs::Open(std::move(path), mode);
    }
    bool Gone(const String& path) {
        const auto planned = faults.find(std::string(path.Data(), path.Length()));
        if (planned == faults.end() || planned->second.kind != Fault::kGone)
            return false;
        const int opened = openings[planned->first];
        return planned->second.count == 0 || uint32_t(opened) < planned->second.count;
    }
    std::map<std::string, Fault> faults;
    std::map<std::string, int> openings;
};

// What a database counts of a file read whole (its items, an object's members, else 0), or -1 when
// the file does not read whole.
int32_t WholeListCount(const std::string& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    JsonValue value;
    if (!value.ParseWhole(SharedRef(new MemoryStream(block, uint32_t(bytes.size()), true))))
        return -1;
    return int32_t(value.ElementCount());
}

void NoPause(uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > kMaxInput)
        return 0;
    static const uint32_t kWaits[] = {0, 0, 0};
    SetGameSaveWaits(kWaits, 3, &NoPause);
    SharedRef fs(new FaultyFs);
    FaultyFs& files = *fs.As<FaultyFs>();
    SetCurrentFsSystem(fs.As<FsSystem>());
    size_t start = 4;
    for (int part = 0; part < 4; ++part) {
        size_t end = start;
        while (end < size && (part == 3 || data[end] != 0))
            ++end;
        // A file gone for good is not there at all.
        const Fault fault = FaultOf(data[part]);
        if (!(fault.kind == Fault::kGone && fault.count == 0) && (start < size || part == 0))
            files.files[kPaths[part]].assign(reinterpret_cast<const char*>(data) + start, end - start);
        files.faults[kPaths[part]] = fault;
        start = end < size ? end + 1 : end;
    }
    const std::map<std::string, std::string> stored = files.files;
    {
        Game game;
        GameSetNumber(game.activeprofileslot, 1.0);
        game.LoadProfile(false);
        const bool any = game.profileDb.IsLoaded() || game.inventoryDb.IsLoaded() || game.tankDb.IsLoaded();
        GameDb* const databases[3] = {&game.profileDb, &game.inventoryDb, &game.tankDb};
        for (int i = 0; any && i < 3; ++i) {
            const auto file = stored.find(kPaths[i]);
            const int32_t whole = file == stored.end() ? -1 : WholeListCount(file->second);
            // A file there is loaded whole, or the load took nothing of the slot.
            if (file != stored.end() && (whole < 0 || !databases[i]->IsLoaded() ||
                                         databases[i]->Count() != uint32_t(whole)))
                std::abort();
            if (file == stored.end() && databases[i]->IsLoaded())
                std::abort();
        }
        const auto histories = stored.find(kPaths[3]);
        if (any && histories != stored.end() && WholeListCount(histories->second) < 0)
            std::abort();   // loaded beside histories that do not read whole
        game.SaveProfile();
        if (!any && files.files != stored)
            std::abort();   // a slot from which nothing was loaded was written
    }
    SetGameSaveWaits(nullptr, 0);
    SetCurrentFsSystem(nullptr);
    return 0;
}
