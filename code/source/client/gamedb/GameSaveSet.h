// GameSaveSet: the files of one save of a folder, put in place all together or not at all.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/JsonValue.h"
#include "core/SharedObj.h"
#include "core/String.h"

class DbResource;

// A save of several files of one folder of the calling thread's file system, which a failure or a
// crash at any moment leaves whole: the folder then holds every file of this save or every file of
// the one before. The files are written beside their old ones as "<name>.tmp" and flushed to the
// disk; only when all are whole does a small journal ("save.journal", the names with their sizes
// and checksums) go down, and the old files are moved aside as "<name>.old" while the new ones are
// renamed into place. A failure before the journal is down leaves the old files; a failure after
// it undoes the renames; a crash after it is finished by the next Recover, which every start and
// every save runs first. The file systems remove no files: temporaries, the set aside files and
// the journal that are no longer needed are emptied, giving their room back. Main thread only.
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
    // Writes the files as a whole; true when every one of them is in place. Each file that could not
    // be written is logged (level 1027, "Could not write " and its path and why), and none of the
    // files replaces its old one. A set of no files does nothing.
    bool Commit();

    // Brings a folder (ending in "/") that a crash left in the middle of a save back to one whole
    // save: a journal that is whole is finished (the new files renamed into place), one that is not
    // is dropped with the temporaries. True when no save is left half done.
    static bool Recover(const String& folder);

    // The journal's name in a save folder.
    static const char* const kJournalName;

private:
    struct File {
        String path;
        Array<uint8_t> bytes;
        SharedRef own;   // the DbResource
    };
    bool InstallAll();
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
// journal is down, after each old file is moved aside and each new one renamed into place.
using GameSaveStepHook = void (*)(const char* step, const String& path);
// Sets the hook that each step of every later save calls (null: none); for tests and the kill test's
// tools, which stop a save at a chosen step.
void SetGameSaveStepHook(GameSaveStepHook hook);
