// GameSaveSet: the files of one save of a folder, put in place all together or not at all.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/HostFile.h"
#include "core/JsonValue.h"
#include "core/SharedObj.h"
#include "core/String.h"

class DbResource;

// What Recover found of a save that an earlier run left half done.
enum class GameSaveRecovery {
    kWhole,       // nothing was left half done, or it is finished now
    kWaiting,     // a save that counts could not put every file in place yet (another program holds one)
    kStale,       // the journal names files that are neither in place nor beside it: the folder was
                  // changed by hand, and is left as it stands
    kUnreadable,  // a file that tells which save counts, or that the save that counts is read from, exists
                  // but cannot be opened or read whole (another program holds it, the user may not read
                  // it or search its folder, a folder stands in its place, the disk fails): nothing of the
                  // folder can be read as one save now, and nothing of it is changed
    kDamaged,     // a file of the save reads whole but not as the whole text its writer wrote (emptied,
                  // cut short, its text broken): the same, nothing loaded and nothing changed
    kMissing,     // a file of the save stayed missing while other files of it stand: the same
};

// The pauses that one save, or one start, may spend on files another program holds: a short series,
// about a fifth of a second in all, shared by every file of that call, so that four held files cost
// the player no more than one. A virus scanner or a file synchroniser that holds a file it has just
// seen change usually lets it go within that time.
class GameSaveWaits {
public:
    // Pauses for the next wait of the series; false, at once, when the series is spent.
    bool Next();

private:
    uint32_t next = 0;
};

// A file of a save folder as one pass read it, whole.
struct GameSaveFile {
    String path;             // where it was read from
    Array<uint8_t> bytes;
    uint64_t writeTime = 0;  // as the file system gave it when the file was opened
    JsonValue document;      // its text read whole (JsonValue::ParseWhole), for the files of the save
    bool parsed = false;     // document holds the text's value
};

// A save folder as Recover leaves it for reading: which save counts, where its files are read from,
// and the bytes of those the pass read.
struct GameSaveFolder {
    GameSaveRecovery outcome = GameSaveRecovery::kWhole;
    String held;              // kUnreadable and kWaiting: the file that keeps the save from the folder
    HostFileError cause = {HostFileFault::kNone, {0}};   // kUnreadable: why held cannot be read
    Array<String> waiting;    // the files whose new copy waits beside them as "<path>.tmp"
    Array<GameSaveFile> read; // every file of the folder the pass read, as it stood when read
    bool uncertain = false;   // a file the journal names was found in neither of its places, as when
                              // another program replaces it: it may be on its way
    bool journal = false;     // the pass found a save journal, whole or not
    // True when the folder can be loaded as one save: not kUnreadable, kDamaged nor kMissing.
    bool Loadable() const;
    // The path the file at path is read from: its waiting new copy, else the path itself.
    String SourceOf(const String& path) const;
    // What the pass read of the file at path (a source path), or null when it read none.
    const GameSaveFile* Read(const String& path) const;
    GameSaveFile* Read(const String& path);
};

// Whether a save may lack the file at path (a plain name of its folder) when the other files of it
// read as they do: a file whose content an older form of the save keeps in another.
using GameSaveMayLack = bool (*)(const GameSaveFolder& read, const String& path);

// Why the last Commit of a set did not go through, for the player.
enum class GameSaveFault {
    kNone,
    kRefused,       // the folder refused a new file (cause tells why)
    kDiskFull,      // the disk took only part of a file
    kNotKept,       // the disk did not confirm that it keeps a file or its place
    kHeld,          // another program holds a file, so the new one could not take its place
    kEarlierWaits,  // an earlier save of the folder waits for a file another program holds
    kUnreadable,    // a file of the save that counts cannot be read (cause tells why)
    kNoFileSystem,  // no file system, or files in several folders
};

struct GameSaveFailure {
    GameSaveFault fault = GameSaveFault::kNone;
    String path;    // the first file that failed (for kEarlierWaits and kUnreadable, the file that keeps
                    // the save from the folder)
    HostFileError cause = {HostFileFault::kNone, {0}};
};

// A save of several files of one folder of the calling thread's file system, which a failure or a
// crash at any moment leaves whole: the folder then holds every file of this save or every file of
// the one before, or, while another program holds a file, the new copies that could not take their
// place yet wait beside them. The files are written beside their old ones as "<name>.tmp" and flushed
// to the disk; only when all are whole does a small journal ("save.journal", the names with their
// sizes and checksums) go down: from then on the save counts. Each temporary is then renamed straight
// over its file, and once every file is in place the journal is removed. A failure before the journal
// leaves the old files and removes the temporaries; a rename refused after it (a virus scanner or a
// file synchroniser holding the file a moment) is tried again while the call's waits last and
// otherwise left with the journal for the next Recover, which every start and every save runs first.
// A file that exists but cannot be opened is held, never missing: a journal that cannot be read, or a
// copy the journal names that cannot be, keeps every save off the folder, since a save would write
// over a temporary that may be the only copy of the save that counts. A set of one file needs no
// journal: its rename is one step. Main thread only.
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
    // Writes the files as a whole; true when every one of them is in place and known to be on the
    // disk, the journal is gone and the folder is tidy (no temporaries, nor the empty leftovers of
    // older builds). Each file that could not be written or put in place is logged (level 1027, "Could
    // not write " and its path and why). Before the journal none of the files replaces its old one;
    // after it a file that could not take its place waits beside it for the next save or start. A save
    // left waiting in the folder by an earlier one is finished first; while it cannot be, or while a
    // file of it cannot be read, this save is refused. All of it waits at most one GameSaveWaits
    // series. A set of no files does nothing.
    bool Commit();
    // Commit spending the given series of waits, shared with what else the same player action does.
    bool Commit(GameSaveWaits& waits);
    // True when the last Commit's save counts: its journal went down (or its one file took its
    // place), so the folder now holds it, whole or waiting for a held file, and not the save before.
    bool Counts() const { return counts; }
    // Why the last Commit did not go through (kNone after one that did).
    const GameSaveFailure& Failure() const { return failure; }
    // The files of the set as a folder that was read, each with the bytes this save writes and their
    // text read whole: a game goes on from what it saved even while a file of it waits for its place.
    GameSaveFolder AsRead() const;
    // The files of the set, each path with the bytes its save writes, for a later set to compare
    // with (Writes).
    Array<GameSaveFile> Files() const;
    // True when the set's files are exactly these, path for path in the same order and byte for
    // byte: its save would write nothing that the save of those files did not.
    bool Writes(const Array<GameSaveFile>& saved) const;

    // Brings a folder (ending in "/") that a crash or a held file left in the middle of a save back to
    // one whole save where it can: a journal that is whole is finished (the new files renamed into
    // place, refused renames tried again while the waits last), one that is not is dropped. A journal,
    // a named file or its new copy that exists but cannot be opened is tried again while the waits
    // last and then answers kHeld, changing nothing. found, when given, tells where the files are read
    // from. Logs what it did or could not do.
    static GameSaveRecovery Recover(const String& folder, GameSaveWaits& waits, GameSaveFolder* found = nullptr);
    // Recover with a series of waits of its own.
    static GameSaveRecovery Recover(const String& folder);
    // Reads a folder for a start: Recover, then each file of the names (plain names of the folder)
    // that exists is read whole from its SourceOf, once (what Recover compared is kept, not read
    // again), and its JSON text read whole into its document. One that cannot be opened or read whole
    // within the series of waits makes the answer kUnreadable, naming it and why. A folder that holds
    // some of the files but not all (but those mayLack excuses), one of whose files does not read whole
    // as JSON, where a new copy stands beside a file without a journal or where a file the journal
    // names stood in neither of its places is read again after each wait, as another program that
    // replaces a file leaves it missing or half written a moment; once the waits are spent a missing
    // file makes the answer kMissing, a damaged one kDamaged, each named (cause.text says how the
    // file is damaged), and a new copy without a journal is a save cut short before it counted. A
    // folder with none of the files and no journal is a new player's: whole, with nothing read. A
    // start loads the folder only when it is Loadable, and then from what was read here, never from
    // the disk again.
    static GameSaveFolder ReadyToRead(const String& folder, const char* const* names, uint32_t count,
                                      GameSaveMayLack mayLack = nullptr);
    // The same, spending the given series of waits.
    static GameSaveFolder ReadyToRead(const String& folder, const char* const* names, uint32_t count,
                                      GameSaveWaits& waits, GameSaveMayLack mayLack = nullptr);

    // The journal's name in a save folder.
    static const char* const kJournalName;

private:
    struct File {
        String path;
        Array<uint8_t> bytes;
        SharedRef own;   // the DbResource
    };
    bool InstallAll(GameSaveWaits& waits);
    void Tidy();
    // Logs the file that could not be written and keeps the first failure for the player.
    void Failed(const String& path, GameSaveFault fault, const char* why,
                const HostFileError& cause = {HostFileFault::kNone, {0}});
    Array<File> files;
    String folder;
    GameSaveFailure failure;
    bool mixedFolders = false;
    bool counts = false;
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
// Sets the series of every later GameSaveWaits, in milliseconds (null: the game's own, about a fifth of
// a second in all), and what pauses for each (null: SleepMs). For tests, whose held files stay held
// and whose pauses are counted rather than slept.
void SetGameSaveWaits(const uint32_t* waits, uint32_t count, void (*pause)(uint32_t ms) = nullptr);
