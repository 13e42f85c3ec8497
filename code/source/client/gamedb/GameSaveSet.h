// GameSaveSet: the files of one save of a folder, put in place all together or not at all.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/JsonValue.h"
#include "core/SharedObj.h"
#include "core/String.h"

class DbResource;

// What Recover found of a save that an earlier run left half done.
enum class GameSaveRecovery {
    kWhole,     // nothing was left half done, or it is finished now
    kWaiting,   // a save that counts could not put every file in place yet (another program holds one)
    kStale,     // the journal names files that are neither in place nor beside it: the folder was
                // changed by hand, and is left as it stands
};

// A save of several files of one folder of the calling thread's file system, which a failure or a
// crash at any moment leaves whole: the folder then holds every file of this save or every file of
// the one before, or, while another program holds a file, the new copies that could not take their
// place yet wait beside them. The files are written beside their old ones as "<name>.tmp" and flushed
// to the disk; only when all are whole does a small journal ("save.journal", the names with their
// sizes and checksums) go down: from then on the save counts. Each temporary is then renamed straight
// over its file, and once every file is in place the journal is removed. A failure before the journal
// leaves the old files and removes the temporaries; a rename refused after it (a virus scanner or a
// file synchroniser holding the file a moment) is tried again a few times and otherwise left with
// the journal for the next Recover, which every start and every save runs first. A set of one file
// needs no journal: its rename is one step. Main thread only.
class GameSaveSet {
public:
    // A set of no files.
    GameSaveSet();
    ~GameSaveSet();
    GameSaveSet(const GameSaveSet&) = delete;
    GameSaveSet& operator=(const GameSaveSet&) = delete;

    // Adds the file at path with the JSON text of the value (JsonValue::Write with the first key
    // and pretty flag). Every file of a set lies in one folder; one of another folder makes the
    // set fail at Commit. When the save goes through and own (the loaded resource of that very path,
    // held by the set until it ends) is given, its write time is taken again, so the game's own
    // write is no change for the live update to reload.
    void Add(const String& path, const JsonValue& value, StringView firstKey, bool pretty, DbResource* own = nullptr);
    // Number of files added.
    uint32_t Count() const { return files.Count(); }
    // Writes the files as a whole; true when every one of them is in place, the journal is gone and
    // the folder is tidy (no temporaries, nor the empty leftovers of older builds). Each file that
    // could not be written or put in place is logged (level 1027, "Could not write " and its path and
    // why). Before the journal none of the files replaces its old one; after it a file that could not
    // take its place waits beside it for the next save or start. A save left waiting in the folder by
    // an earlier one is finished first; while it cannot be, this save is refused. A set of no files
    // does nothing.
    bool Commit();

    // Brings a folder (ending in "/") that a crash or a held file left in the middle of a save back to
    // one whole save where it can: a journal that is whole is finished (the new files renamed into
    // place, each rename tried a few times over a short while), one that is not is dropped. Logs what
    // it did or could not do.
    static GameSaveRecovery Recover(const String& folder);
    // The path that holds the newest whole copy of a file of a save folder: its temporary while a whole
    // journal names the file and the copy in place is not the journal's, else the path itself. A game
    // whose Recover answered kWaiting reads its files from here, so that it goes on from the one save
    // that counts.
    static String NewestCopy(const String& path);

    // The journal's name in a save folder.
    static const char* const kJournalName;

private:
    struct File {
        String path;
        Array<uint8_t> bytes;
        SharedRef own;   // the DbResource
    };
    bool InstallAll();
    void Tidy();
    Array<File> files;
    String folder;
    bool mixedFolders = false;
};

// The text of a journal for files of these names, sizes and checksums (CRC-32), as the save writes
// it; exposed for the tests.
String GameSaveJournalText(const Array<String>& names, const Array<uint32_t>& sizes, const Array<uint32_t>& crcs);
// Reads a journal's text: true when it is whole (its last line's checksum matches what stands
// before it) and names at most 16 files of plain names; names, sizes and crcs then hold them.
bool GameSaveJournalParse(const uint8_t* text, uint32_t n, Array<String>& names, Array<uint32_t>& sizes,
                          Array<uint32_t>& crcs);

// A step of a save, reported to the test hook: after each file's temporary is flushed, after the
// journal is down, after each new file is renamed into place and after the journal is removed.
using GameSaveStepHook = void (*)(const char* step, const String& path);
// Sets the hook that each step of every later save calls (null: none); for tests and the kill test's
// tools, which stop a save at a chosen step.
void SetGameSaveStepHook(GameSaveStepHook hook);
// Sets the waits, in milliseconds, between the tries of a refused rename (null: the game's own, a few
// tries over about a fifth of a second); count tries follow the first. For tests, whose refusals last.
void SetGameSaveRenameWaits(const uint32_t* waits, uint32_t count);
