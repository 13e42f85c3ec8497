// Fuzz target for the save journal: the input cut at its first NUL into the journal's text and the
// bytes of one file that stands as "a.json.tmp" and "b.json" of a slot folder held in memory; the
// journal is read, the folder recovered as the next start would, then saved to again. Nothing may
// crash, a recovered folder keeps no journal, and a name of the journal never leaves its folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzMemoryFs.h"
#include "gamedb/GameSaveSet.h"

namespace {

// A journal holds a few lines; bigger inputs only repeat what smaller ones reach.
const size_t kMaxInput = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    const uint8_t* cut = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const size_t journalSize = cut ? size_t(cut - data) : size;
    const std::string file = cut ? std::string(reinterpret_cast<const char*>(cut + 1), size - journalSize - 1) : "";

    Array<String> names;
    Array<uint32_t> sizes;
    Array<uint32_t> crcs;
    if (GameSaveJournalParse(data, uint32_t(journalSize), names, sizes, crcs))
        for (const String& name : names)
            if (StringView(name).FindChar('/') < name.Length() || name.CStr()[0] == '.')
                std::abort();

    MemoryFs* fs = new MemoryFs;
    SharedRef held(fs);
    SetCurrentFsSystem(fs);
    fs->files["/saves/1/save.journal"].assign(reinterpret_cast<const char*>(data), journalSize);
    fs->files["/saves/1/a.json.tmp"] = file;
    fs->files["/saves/1/b.json"] = file;
    fs->files["/saves/1/a.json"] = "old";
    const bool recovered = GameSaveSet::Recover(String("/saves/1/")) == GameSaveRecovery::kWhole;
    const auto journal = fs->files.find("/saves/1/save.journal");
    if (recovered && journal != fs->files.end() && !journal->second.empty())
        std::abort();
    for (const auto& entry : fs->files)
        if (entry.first.compare(0, 9, "/saves/1/") != 0 || entry.first.find('/', 9) != std::string::npos)
            std::abort();

    JsonValue value;
    value.SetInt(int32_t(size));
    GameSaveSet save;
    save.Add(String("/saves/1/a.json"), value, StringView(), false);
    save.Add(String("/saves/1/b.json"), value, StringView(), true);
    if (!save.Commit() || fs->files["/saves/1/a.json"] != std::to_string(size))
        std::abort();
    SetCurrentFsSystem(nullptr);
    return 0;
}
