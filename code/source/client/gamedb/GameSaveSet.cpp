// GameSaveSet: temporaries flushed first, a journal as the moment the save counts, then the renames.
#include "gamedb/GameSaveSet.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "core/Crc32.h"
#include "core/DbResource.h"
#include "core/FsSystem.h"
#include "core/HostServices.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "core/Stream.h"

const char* const GameSaveSet::kJournalName = "save.journal";

namespace {

std::atomic<GameSaveStepHook> gStepHook{nullptr};

// About a fifth of a second in all, short enough for a frame that saves to bear.
const uint32_t kWaits[] = {10, 30, 60, 100};
const uint32_t kWaitCount = uint32_t(sizeof kWaits / sizeof kWaits[0]);
const uint32_t* gWaits = kWaits;
uint32_t gWaitCount = kWaitCount;
void (*gPause)(uint32_t ms) = nullptr;

const char* const kJournalFirstLine = "aquasim save 1\n";
const uint32_t kJournalMaxBytes = 4096;
const uint32_t kJournalMaxFiles = 16;
const uint32_t kJournalMaxName = 64;

void Step(const char* step, const String& path) {
    if (GameSaveStepHook hook = gStepHook.load())
        hook(step, path);
}

// Logs a file that could not be written; the file as last saved stays.
void WriteFailed(const String& path, const char* why) {
    String line("Could not write ");
    line.Append(path);
    line.AppendCString(why);
    LogMessage(kLogError, std::move(line));
}

String WithSuffix(const String& path, const char* suffix) {
    String text(path);
    text.AppendCString(suffix);
    return text;
}

// The folder of a path, up to and with its last "/" (empty without one).
String FolderOf(const String& path) {
    const char* text = path.CStr();
    uint32_t end = 0;
    for (uint32_t i = 0; i < path.Length(); ++i)
        if (text[i] == '/')
            end = i + 1;
    return String(text, end);
}

// The name of a path within its folder.
String NameIn(const String& folder, const String& path) {
    return path.StartsWith(folder.CStr()) ? path.Substring(folder.Length(), path.Length() - folder.Length()) : path;
}

// A name the journal may hand to the file system: letters, digits, "_", "-" and inner dots only, so
// that a journal someone wrote by hand can never reach outside its folder.
bool IsPlainName(const char* text, uint32_t n) {
    if (n == 0 || n > kJournalMaxName || text[0] == '.')
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = text[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

// Replaces the file with the bytes and puts them on the disk; null when that worked, else why not.
const char* WriteWhole(FsSystem& fs, const String& path, const uint8_t* bytes, uint32_t n) {
    SharedRef file = fs.Open(path, kOpenModeReplace);
    if (!file)
        return ": the folder refuses a new file; the file as last saved is kept";
    Stream* stream = file.As<Stream>();
    const uint32_t written = n ? stream->Write(bytes, 1, n, true) : 0;
    const bool closed = stream->Close();
    if (written != n)
        return ": the disk took only part of it; the file as last saved is kept";
    if (!closed)
        return ": the disk did not keep all of it; the file as last saved is kept";
    return nullptr;
}

// Removes the file, or where the folder does not let it (a file system that removes nothing, a file
// held a moment), cuts it to nothing so that it is never read as a journal or a copy again. True when
// the file is gone or empty afterwards; a missing file stays missing.
bool Discard(FsSystem& fs, const String& path) {
    if (!fs.Exists(path) || fs.Remove(path))
        return true;
    SharedRef file = fs.Open(path, kOpenModeReplace);
    return file && file.As<Stream>()->Close();
}

// Removes the file when it holds nothing.
void RemoveIfEmpty(FsSystem& fs, const String& path) {
    const FileInfo info = fs.GetInfo(path);
    if (info.kind == kFileKindFile && info.size == 0)
        fs.Remove(path);
}

// Opens the file to read. One that exists but does not open is held by another program: it is tried
// again while the waits last, and held then tells it from a missing file.
SharedRef OpenToRead(FsSystem& fs, const String& path, GameSaveWaits& waits, bool& held) {
    held = false;
    for (;;) {
        SharedRef file = fs.Open(path, kOpenModeRead);
        if (file || !fs.Exists(path))
            return file;
        if (!waits.Next()) {
            held = true;
            return SharedRef();
        }
    }
}

// What a file holds against what a journal says it holds.
enum class Match { kSame, kOther, kMissing, kHeld };

Match Compare(FsSystem& fs, const String& path, uint32_t n, uint32_t crc, GameSaveWaits& waits) {
    bool held = false;
    SharedRef file = OpenToRead(fs, path, waits, held);
    if (!file)
        return held ? Match::kHeld : Match::kMissing;
    Stream* stream = file.As<Stream>();
    if (stream->GetSize() != n)
        return Match::kOther;
    uint8_t chunk[65536];
    uint32_t seen = 0;
    uint32_t sum = 0;
    while (seen < n) {
        const uint32_t want = n - seen < sizeof chunk ? n - seen : uint32_t(sizeof chunk);
        const uint32_t got = stream->Read(chunk, 1, want, true);
        if (got != want)
            return Match::kOther;
        sum = Crc32(chunk, got, sum);
        seen += got;
    }
    stream->Close();
    return sum == crc ? Match::kSame : Match::kOther;
}

// How a rename went.
enum class Renamed {
    kDone,
    kUnconfirmed,   // the file took its place, but the disk did not confirm that it keeps the change
    kRefused,       // nothing changed
};

// Renames each temporary (its path with ".tmp") over its path, trying the refused ones again after each
// wait while the waits last, so that every held file gets the whole series; outcome tells how each went.
void RenameAll(FsSystem& fs, const Array<String>& paths, GameSaveWaits& waits, const char* step,
               Array<Renamed>& outcome) {
    outcome.Resize(0);
    for (uint32_t i = 0; i < paths.Count(); ++i)
        outcome.Append(Renamed::kRefused);
    for (;;) {
        bool refused = false;
        for (uint32_t i = 0; i < paths.Count(); ++i) {
            if (outcome[i] != Renamed::kRefused)
                continue;
            const String temporary = WithSuffix(paths[i], ".tmp");
            if (fs.Rename(temporary, paths[i])) {
                outcome[i] = Renamed::kDone;
            } else if (!fs.Exists(temporary)) {
                outcome[i] = Renamed::kUnconfirmed;   // moved, but the folder's flush failed: never again
            } else {
                refused = true;
                continue;
            }
            Step(step, paths[i]);
        }
        if (!refused || !waits.Next())
            return;
    }
}

// Reads a whole small file; false when it is missing or held (held then says which) or longer than
// max bytes.
bool ReadSmall(FsSystem& fs, const String& path, uint32_t max, GameSaveWaits& waits, Array<uint8_t>& out,
               bool& held) {
    out.Resize(0);
    SharedRef file = OpenToRead(fs, path, waits, held);
    if (!file)
        return false;
    out.Resize(max + 1);
    const uint32_t got = file.As<Stream>()->Read(out.Data(), 1, max + 1, true);
    out.Resize(got);
    return got <= max;
}

void AppendHex(String& text, uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4)
        text.AppendChar(digits[(value >> shift) & 15]);
}

// Reads a decimal or hexadecimal field up to the next blank or line end; false when it is empty,
// holds anything else or does not fit 32 bits.
bool ReadField(const uint8_t*& at, const uint8_t* end, uint32_t base, uint32_t& value) {
    uint64_t v = 0;
    const uint8_t* begin = at;
    while (at < end && *at != ' ' && *at != '\n') {
        uint32_t digit;
        if (*at >= '0' && *at <= '9')
            digit = uint32_t(*at - '0');
        else if (base == 16 && *at >= 'a' && *at <= 'f')
            digit = uint32_t(*at - 'a' + 10);
        else
            return false;
        v = v * base + digit;
        if (v > 0xFFFFFFFFull)
            return false;
        ++at;
    }
    value = uint32_t(v);
    return at != begin;
}

}  // namespace

void SetGameSaveStepHook(GameSaveStepHook hook) { gStepHook.store(hook); }

void SetGameSaveWaits(const uint32_t* waits, uint32_t count, void (*pause)(uint32_t ms)) {
    gWaits = waits ? waits : kWaits;
    gWaitCount = waits ? count : kWaitCount;
    gPause = pause;
}

bool GameSaveWaits::Next() {
    if (next >= gWaitCount)
        return false;
    const uint32_t ms = gWaits[next++];
    if (gPause)
        gPause(ms);
    else if (ms)
        SleepMs(ms);
    return true;
}

String GameSaveFolder::SourceOf(const String& path) const {
    for (const String& copy : waiting)
        if (copy.Equals(path))
            return WithSuffix(path, ".tmp");
    return path;
}

String GameSaveJournalText(const Array<String>& names, const Array<uint32_t>& sizes, const Array<uint32_t>& crcs) {
    String text(kJournalFirstLine);
    for (uint32_t i = 0; i < names.Count(); ++i) {
        text.Append(names[i]);
        text.AppendChar(' ');
        text.AppendCString(FormatUInt(sizes[i]));
        text.AppendChar(' ');
        AppendHex(text, crcs[i]);
        text.AppendChar('\n');
    }
    const uint32_t sum = Crc32(text.CStr(), text.Length());
    text.AppendCString("end ");
    AppendHex(text, sum);
    text.AppendChar('\n');
    return text;
}

bool GameSaveJournalParse(const uint8_t* text, uint32_t n, Array<String>& names, Array<uint32_t>& sizes,
                          Array<uint32_t>& crcs) {
    names.Resize(0);
    sizes.Resize(0);
    crcs.Resize(0);
    const uint32_t first = uint32_t(std::strlen(kJournalFirstLine));
    if (n < first || std::memcmp(text, kJournalFirstLine, first) != 0)
        return false;
    const uint8_t* at = text + first;
    const uint8_t* end = text + n;
    for (;;) {
        const uint8_t* line = at;
        while (at < end && *at != ' ' && *at != '\n')
            ++at;
        if (at == end || *at != ' ')
            return false;
        const uint32_t nameLength = uint32_t(at - line);
        ++at;
        if (nameLength == 3 && std::memcmp(line, "end", 3) == 0) {
            uint32_t sum = 0;
            if (!ReadField(at, end, 16, sum) || at + 1 != end || *at != '\n')
                return false;
            return sum == Crc32(text, uint32_t(line - text));
        }
        uint32_t size = 0;
        uint32_t crc = 0;
        if (!IsPlainName(reinterpret_cast<const char*>(line), nameLength) || names.Count() == kJournalMaxFiles ||
            !ReadField(at, end, 10, size) || at == end || *at++ != ' ' || !ReadField(at, end, 16, crc) || at == end ||
            *at++ != '\n')
            return false;
        names.Append(String(reinterpret_cast<const char*>(line), nameLength));
        sizes.Append(size);
        crcs.Append(crc);
    }
}

GameSaveSet::GameSaveSet() = default;
GameSaveSet::~GameSaveSet() = default;

void GameSaveSet::Add(const String& path, const JsonValue& value, StringView firstKey, bool pretty, DbResource* own) {
    const String where = FolderOf(path);
    if (files.Count() == 0)
        folder = where;
    else if (!where.Equals(folder))
        mixedFolders = true;
    GrowableMemoryStream* text = new GrowableMemoryStream;
    SharedRef held(text);
    value.Write(*text, 0, firstKey, pretty);
    File file;
    file.path = path;
    file.bytes = text->Bytes();
    file.own = own;
    files.Append(std::move(file));
}

bool GameSaveSet::Commit() {
    counts = false;
    if (files.Count() == 0)
        return true;
    SharedRef held = GetCurrentFsSystem();
    if (!held || mixedFolders) {
        for (const File& file : files)
            WriteFailed(file.path, held ? ": the save's files lie in more than one folder" : ": no file system");
        return false;
    }
    FsSystem& fs = *held.As<FsSystem>();
    const String journal = WithSuffix(folder, kJournalName);
    // A stale journal is replaced by this save's own. One that waits holds the only whole copy of a
    // file in its temporary, which this save would overwrite; so may one that cannot be read.
    GameSaveWaits waits;
    GameSaveFolder before;
    const GameSaveRecovery recovery = Recover(folder, waits, &before);
    if (recovery == GameSaveRecovery::kWaiting || recovery == GameSaveRecovery::kHeld) {
        String why(": an earlier save in the folder waits for ");
        why.Append(before.held.IsEmpty() ? String("a file another program holds") : before.held);
        why.AppendCString(", which another program holds; the files as last saved are kept, and a later save "
                          "tries again");
        for (const File& file : files)
            WriteFailed(file.path, why.CStr());
        return false;
    }

    bool whole = true;
    for (const File& file : files) {
        const String temporary = WithSuffix(file.path, ".tmp");
        if (const char* why = WriteWhole(fs, temporary, file.bytes.Data(), file.bytes.Count())) {
            WriteFailed(file.path, why);
            whole = false;   // the others are still tried, so the log names every file that fails
        }
        Step("written", temporary);
    }
    // A single file needs no journal: its rename is one step already.
    if (whole && files.Count() > 1) {
        Array<String> names;
        Array<uint32_t> sizes;
        Array<uint32_t> crcs;
        for (const File& file : files) {
            names.Append(NameIn(folder, file.path));
            sizes.Append(file.bytes.Count());
            crcs.Append(Crc32(file.bytes.Data(), file.bytes.Count()));
        }
        const String text = GameSaveJournalText(names, sizes, crcs);
        if (const char* why = WriteWhole(fs, journal, reinterpret_cast<const uint8_t*>(text.CStr()), text.Length())) {
            WriteFailed(journal, why);
            Discard(fs, journal);
            whole = false;
        } else {
            Step("journal", journal);
            counts = true;
        }
    }
    if (!whole) {
        for (const File& file : files)
            Discard(fs, WithSuffix(file.path, ".tmp"));
        return false;
    }
    if (!InstallAll(waits))
        return false;
    for (const File& file : files)
        if (DbResource* own = file.own.As<DbResource>())
            own->WatchSource(own->Name());   // our own write is no change to reload
    return true;
}

bool GameSaveSet::InstallAll(GameSaveWaits& waits) {
    FsSystem& fs = *GetCurrentFsSystem().As<FsSystem>();
    const String journal = WithSuffix(folder, kJournalName);
    const uint32_t n = files.Count();
    Array<String> paths;
    for (const File& file : files)
        paths.Append(file.path);
    Array<Renamed> outcome;
    RenameAll(fs, paths, waits, "renamed", outcome);
    bool installed = true;
    for (uint32_t i = 0; i < n; ++i) {
        const String& path = paths[i];
        if (outcome[i] == Renamed::kDone)
            continue;
        installed = false;
        if (outcome[i] == Renamed::kUnconfirmed) {
            counts = true;
            WriteFailed(path, n == 1 ? ": it took the place of the file as last saved, but the disk did not confirm "
                                       "that it keeps the change"
                                     : ": it took the place of the file as last saved, but the disk did not confirm "
                                       "that it keeps the change; the journal stays for the next save or start to "
                                       "check");
        } else if (n == 1) {
            WriteFailed(path, ": it could not replace the file as last saved (another program may hold it), "
                              "which is kept");
            Discard(fs, WithSuffix(path, ".tmp"));
        } else {
            WriteFailed(path, ": it could not replace the file as last saved (another program may hold it); "
                              "the new one waits beside it and the next save or start puts it in place");
        }
    }
    if (n == 1 && outcome[0] == Renamed::kDone)
        counts = true;
    if (!installed)
        return false;
    if (n > 1) {
        if (!Discard(fs, journal))
            return true;   // all files are in place: the next Recover finds nothing to do and removes it
        Step("journal removed", journal);
    }
    Tidy();
    return true;
}

void GameSaveSet::Tidy() {
    FsSystem& fs = *GetCurrentFsSystem().As<FsSystem>();
    // Older builds emptied what they no longer needed instead of removing it; a set aside file that
    // holds anything is no leftover of theirs and stays.
    RemoveIfEmpty(fs, WithSuffix(folder, kJournalName));
    for (const File& file : files)
        RemoveIfEmpty(fs, WithSuffix(file.path, ".old"));
}

namespace {

// Where the new copy of a file of a whole journal stands.
enum class Copy {
    kInPlace,   // the file holds it
    kBeside,    // its temporary holds it
    kHeld,      // a file that may hold it cannot be opened
    kNeither,   // neither holds it: the folder was changed by hand
};

// A save journal as read from its folder.
struct Journal {
    Array<String> names;
    Array<uint32_t> sizes;
    Array<uint32_t> crcs;
    Array<Copy> copies;
};

// Where the new copy of the journal's i-th file stands. One that cannot be opened is never taken for
// missing nor for a file changed by hand: the held file may be the only copy of the save that counts.
Copy LocateNewCopy(FsSystem& fs, const String& path, uint32_t n, uint32_t crc, GameSaveWaits& waits, String& held) {
    const Match inPlace = Compare(fs, path, n, crc, waits);
    if (inPlace == Match::kSame)
        return Copy::kInPlace;
    const String temporary = WithSuffix(path, ".tmp");
    const Match beside = Compare(fs, temporary, n, crc, waits);
    if (beside == Match::kSame)
        return Copy::kBeside;
    if (beside == Match::kHeld || inPlace == Match::kHeld) {
        held = beside == Match::kHeld ? temporary : path;
        return Copy::kHeld;
    }
    return Copy::kNeither;
}

// What a folder's journal holds.
enum class JournalRead {
    kNone,     // missing or empty: no save is under way
    kBroken,   // cut short or not a journal
    kRead,
    kHeld,     // it cannot be opened
};

JournalRead ReadJournal(FsSystem& fs, const String& journalPath, GameSaveWaits& waits, Journal& journal) {
    Array<uint8_t> text;
    bool held = false;
    const bool fits = ReadSmall(fs, journalPath, kJournalMaxBytes, waits, text, held);
    if (held)
        return JournalRead::kHeld;
    if (text.Count() == 0)
        return JournalRead::kNone;
    if (!fits || !GameSaveJournalParse(text.Data(), text.Count(), journal.names, journal.sizes, journal.crcs))
        return JournalRead::kBroken;
    return JournalRead::kRead;
}

void LogUnfinished(const String& folder, const String& name, const char* why) {
    String line("Could not finish the save in ");
    line.Append(folder);
    line.AppendCString(": ");
    line.Append(name);
    line.AppendCString(why);
    LogMessage(kLogError, std::move(line));
}

}  // namespace

GameSaveRecovery GameSaveSet::Recover(const String& folder) {
    GameSaveWaits waits;
    return Recover(folder, waits);
}

GameSaveRecovery GameSaveSet::Recover(const String& folder, GameSaveWaits& waits, GameSaveFolder* found) {
    GameSaveFolder local;
    GameSaveFolder& result = found ? *found : local;
    result = GameSaveFolder();
    SharedRef bound = GetCurrentFsSystem();
    if (!bound)
        return result.outcome;
    FsSystem& fs = *bound.As<FsSystem>();
    const String journalPath = WithSuffix(folder, kJournalName);
    Journal journal;
    const JournalRead read = ReadJournal(fs, journalPath, waits, journal);
    if (read == JournalRead::kNone)
        return result.outcome;
    if (read == JournalRead::kHeld) {
        // Which save counts is written there alone.
        LogUnfinished(folder, String(kJournalName), " cannot be opened (another program may hold it); the files "
                                                    "are left as they are");
        result.held = journalPath;
        return result.outcome = GameSaveRecovery::kHeld;
    }
    if (read == JournalRead::kBroken) {
        // Cut short: the save it began never counted, and its old files were never touched.
        String line("Dropped the save that was cut short in ");
        line.Append(folder);
        LogMessage(kLogInfo, std::move(line));
        if (Discard(fs, journalPath))
            return result.outcome;
        String refused("Could not remove ");
        refused.Append(journalPath);
        refused.AppendCString(" (another program may hold it); a later save or start tries again");
        LogMessage(kLogError, std::move(refused));
        result.held = journalPath;
        return result.outcome = GameSaveRecovery::kWaiting;
    }
    // Every new file is whole somewhere, as its temporary or already in place; a file that cannot be
    // opened leaves the folder as it is, and so does a folder changed by hand.
    bool stale = false;
    for (uint32_t i = 0; i < journal.names.Count(); ++i) {
        String held;
        const Copy copy = LocateNewCopy(fs, WithSuffix(folder, journal.names[i].CStr()), journal.sizes[i],
                                        journal.crcs[i], waits, held);
        journal.copies.Append(copy);
        if (copy == Copy::kHeld && result.held.IsEmpty()) {
            LogUnfinished(folder, NameIn(folder, held), " cannot be opened (another program may hold it); the files "
                                                         "are left as they are");
            result.held = held;
        }
        stale = stale || copy == Copy::kNeither;
    }
    if (!result.held.IsEmpty())
        return result.outcome = GameSaveRecovery::kHeld;
    if (stale) {
        for (uint32_t i = 0; i < journal.names.Count(); ++i)
            if (journal.copies[i] == Copy::kNeither)
                LogUnfinished(folder, journal.names[i], " is neither the old nor the new one; the files are left as "
                                                        "they are");
        return result.outcome = GameSaveRecovery::kStale;
    }
    Array<String> paths;
    for (uint32_t i = 0; i < journal.names.Count(); ++i)
        if (journal.copies[i] == Copy::kBeside)
            paths.Append(WithSuffix(folder, journal.names[i].CStr()));
    Array<Renamed> outcome;
    RenameAll(fs, paths, waits, "recovered", outcome);
    bool done = true;
    for (uint32_t i = 0; i < paths.Count(); ++i) {
        if (outcome[i] == Renamed::kDone)
            continue;
        done = false;
        const String name = NameIn(folder, paths[i]);
        if (outcome[i] == Renamed::kUnconfirmed) {
            LogUnfinished(folder, name, " took its place, but the disk did not confirm that it keeps the change; the "
                                        "journal stays for a later save or start to check");
            continue;
        }
        LogUnfinished(folder, name, " could not be replaced (another program may hold it); its new copy waits "
                                    "beside it");
        result.waiting.Append(paths[i]);
        if (result.held.IsEmpty())
            result.held = paths[i];
    }
    if (!done)
        return result.outcome = GameSaveRecovery::kWaiting;   // the journal stays for the next try
    String line("Finished the save that was cut short in ");
    line.Append(folder);
    LogMessage(kLogInfo, std::move(line));
    for (const String& name : journal.names) {
        const String path = WithSuffix(folder, name.CStr());
        // A file the save left unchanged was in place already; its temporary is the same bytes again.
        Discard(fs, WithSuffix(path, ".tmp"));
        // Emptied rather than removed by an older build; one that holds anything is not ours.
        RemoveIfEmpty(fs, WithSuffix(path, ".old"));
    }
    if (!Discard(fs, journalPath)) {
        result.held = journalPath;
        return result.outcome = GameSaveRecovery::kWaiting;
    }
    Step("journal removed", journalPath);
    return result.outcome;
}

GameSaveFolder GameSaveSet::ReadyToRead(const String& folder, const char* const* names, uint32_t count) {
    GameSaveWaits waits;
    GameSaveFolder found;
    Recover(folder, waits, &found);
    SharedRef bound = GetCurrentFsSystem();
    if (!bound || found.outcome == GameSaveRecovery::kHeld)
        return found;
    FsSystem& fs = *bound.As<FsSystem>();
    for (uint32_t i = 0; i < count; ++i) {
        const String source = found.SourceOf(WithSuffix(folder, names[i]));
        bool held = false;
        if (OpenToRead(fs, source, waits, held) || !held)
            continue;
        String line("Could not read the save in ");
        line.Append(folder);
        line.AppendCString(": ");
        line.Append(NameIn(folder, source));
        line.AppendCString(" cannot be opened (another program may hold it)");
        LogMessage(kLogError, std::move(line));
        found.held = source;
        found.outcome = GameSaveRecovery::kHeld;
        break;
    }
    return found;
}
