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

// True for the path of a file's new copy ("<path>.tmp").
bool IsTemporary(const String& path) {
    return path.Length() >= 4 && path.StartsWith(".tmp", path.Length() - 4);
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

// Replaces the file with the bytes and puts them on the disk; kNone when that worked. A refused file
// leaves the host's reason as the thread's last host file error.
GameSaveFault WriteWhole(FsSystem& fs, const String& path, const uint8_t* bytes, uint32_t n) {
    ClearHostFileError();
    SharedRef file = fs.Open(path, kOpenModeReplace);
    if (!file)
        return GameSaveFault::kRefused;
    Stream* stream = file.As<Stream>();
    const uint32_t written = n ? stream->Write(bytes, 1, n, true) : 0;
    const bool closed = stream->Close();
    if (written != n)
        return GameSaveFault::kDiskFull;
    if (!closed)
        return GameSaveFault::kNotKept;
    return GameSaveFault::kNone;
}

// Why WriteWhole's fault kept the file as last saved, as the log says it: for a file the folder
// refused, the host's cause, as the player is told it.
String WriteFaultText(GameSaveFault fault, const HostFileError& cause) {
    switch (fault) {
    case GameSaveFault::kDiskFull: return String(": the disk took only part of it; the file as last saved is kept");
    case GameSaveFault::kNotKept: return String(": the disk did not keep all of it; the file as last saved is kept");
    default: break;
    }
    String text;
    switch (cause.fault) {
    case HostFileFault::kFolder: text.AppendCString(": a folder stands in its place"); break;
    case HostFileFault::kDenied: text.AppendCString(": the user may not write in its folder"); break;
    case HostFileFault::kFolderDenied: text.AppendCString(": the user may not open its folder"); break;
    case HostFileFault::kHeld: text.AppendCString(": another program holds it"); break;
    case HostFileFault::kMissing: text.AppendCString(": its folder is gone"); break;
    default:
        text.AppendCString(": the folder refuses a new file");
        AppendHostFileWords(text, cause);
        break;
    }
    text.AppendCString("; the file as last saved is kept");
    return text;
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

// The largest file a save reads: far above any the game writes, low enough to stay off the memory
// a damaged or foreign file could claim.
const uint32_t kMaxSaveFileBytes = 256u << 20;

// Reads the rest of the stream, which says it holds size bytes, into bytes; false, with cause, when
// it gives fewer (a read error) or more (it changed while it was read).
bool ReadAll(Stream& stream, uint32_t size, Array<uint8_t>& bytes, HostFileError& cause) {
    bytes.Resize(size);
    const uint32_t got = size ? stream.Read(bytes.Data(), 1, size, true) : 0;
    uint8_t more = 0;
    if (got == size && stream.Read(&more, 1, 1, true) == 0 && LastHostFileError().fault == HostFileFault::kNone)
        return true;
    cause = LastHostFileError();
    if (cause.fault == HostFileFault::kNone)
        SetHostFileError(HostFileFault::kReadError, got < size ? "it gave fewer bytes than it holds"
                                                               : "it changed while it was read");
    cause = LastHostFileError();
    bytes.Resize(0);
    return false;
}

// How a whole read of a file went.
enum class Got { kRead, kMissing, kTooLong, kUnreadable };

// Reads the whole file at path (at most max bytes, else kTooLong, unread). A file that exists but cannot
// be opened or read whole (held by another program, not the user's to read, a folder, a failing disk)
// is tried again while the waits last, then answers kUnreadable with cause telling why: never missing,
// never empty or short.
Got ReadWhole(FsSystem& fs, const String& path, uint32_t max, GameSaveWaits& waits, GameSaveFile& out,
              HostFileError& cause) {
    out.path = path;
    for (;;) {
        out.bytes.Resize(0);
        ClearHostFileError();
        const FileInfo info = fs.GetInfo(path);
        SharedRef file = fs.Open(path, kOpenModeRead);
        if (file) {
            Stream& stream = *file.As<Stream>();
            const uint32_t size = stream.GetSize();
            if (size > max)
                return Got::kTooLong;
            if (ReadAll(stream, size, out.bytes, cause)) {
                // The write time is the bytes' own only while the file stood still from before its
                // opening until after its read: another file may have taken the name in between.
                const FileInfo after = fs.GetInfo(path);
                if (info.kind == kFileKindNone || (after.writeTime == info.writeTime && after.size == size)) {
                    out.writeTime = info.writeTime;
                    return Got::kRead;
                }
                SetHostFileError(HostFileFault::kReadError, "it changed while it was read");
                cause = LastHostFileError();
                out.bytes.Resize(0);
            }
        } else {
            cause = LastHostFileError();
            // Missing only when the host says so: a file of a folder the user may not search is
            // refused, and its folder's stat fails the same way.
            if (cause.fault == HostFileFault::kMissing || (cause.fault == HostFileFault::kNone && !fs.Exists(path)))
                return Got::kMissing;
            if (cause.fault == HostFileFault::kNone)
                cause = HostFileError{HostFileFault::kOther, {0}};   // a file layer that said nothing
        }
        if (!waits.Next())
            return Got::kUnreadable;
    }
}

// Reads the file's text whole into its document; false when it does not read so.
bool ParseSaved(GameSaveFile& file) {
    // Borrowed: the parse ends before the bytes can go.
    SharedRef text(new MemoryStream(const_cast<uint8_t*>(file.bytes.Data()), file.bytes.Count(), false));
    file.parsed = file.document.ParseWhole(std::move(text));
    if (!file.parsed)
        file.document.Clear();
    return file.parsed;
}

// How a file whose text does not read whole is damaged, in the player's words.
const char* DamageOf(const GameSaveFile& file) {
    uint32_t length = file.bytes.Count();
    while (length > 0 && (file.bytes[length - 1] == ' ' || file.bytes[length - 1] == '\t' ||
                          file.bytes[length - 1] == '\r' || file.bytes[length - 1] == '\n'))
        --length;
    if (length == 0)
        return "it is empty";
    // What the lenient reading takes whole, once the end closes what is open, was cut after an item
    // (a cut line keeps its line end).
    JsonValue lenient;
    SharedRef text(new MemoryStream(const_cast<uint8_t*>(file.bytes.Data()), length, false));
    return lenient.Parse(std::move(text)) ? "it is cut short" : "its text is broken";
}

// What a file holds against what a journal says it holds.
enum class Match { kSame, kOther, kMissing, kUnreadable };

// Compares the file with a journal's size and checksum; the file read is kept in the pass's reads
// whatever it holds, so that nothing reads it a second time.
Match Compare(FsSystem& fs, const String& path, uint32_t n, uint32_t crc, GameSaveWaits& waits, GameSaveFolder& pass,
              HostFileError& cause) {
    GameSaveFile file;
    switch (ReadWhole(fs, path, n, waits, file, cause)) {
    case Got::kMissing: return Match::kMissing;
    case Got::kUnreadable: return Match::kUnreadable;
    case Got::kTooLong: return Match::kOther;
    case Got::kRead: break;
    }
    const bool same = file.bytes.Count() == n && Crc32(file.bytes.Data(), n) == crc;
    pass.read.Append(std::move(file));
    return same ? Match::kSame : Match::kOther;
}

// The pass's read of from now stands at to (a rename took it there); what it held of to is gone.
void ReadMoved(GameSaveFolder& pass, const String& from, const String& to) {
    for (uint32_t i = pass.read.Count(); i-- > 0;)
        if (pass.read[i].path.Equals(to))
            pass.read.Erase(i, 1);
    for (GameSaveFile& file : pass.read)
        if (file.path.Equals(from))
            file.path = to;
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

bool GameSaveFolder::Loadable() const {
    return outcome != GameSaveRecovery::kUnreadable && outcome != GameSaveRecovery::kDamaged &&
           outcome != GameSaveRecovery::kMissing;
}

String GameSaveFolder::SourceOf(const String& path) const {
    for (const String& copy : waiting)
        if (copy.Equals(path))
            return WithSuffix(path, ".tmp");
    return path;
}

const GameSaveFile* GameSaveFolder::Read(const String& path) const {
    for (const GameSaveFile& file : read)
        if (file.path.Equals(path))
            return &file;
    return nullptr;
}

GameSaveFile* GameSaveFolder::Read(const String& path) {
    return const_cast<GameSaveFile*>(static_cast<const GameSaveFolder*>(this)->Read(path));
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

void GameSaveSet::Failed(const String& path, GameSaveFault fault, const char* why, const HostFileError& cause) {
    WriteFailed(path, why);
    if (failure.fault != GameSaveFault::kNone)
        return;
    failure.fault = fault;
    failure.path = path;
    failure.cause = cause;
}

bool GameSaveSet::Commit() {
    GameSaveWaits waits;
    return Commit(waits);
}

bool GameSaveSet::Commit(GameSaveWaits& waits) {
    counts = false;
    failure = GameSaveFailure();
    if (files.Count() == 0)
        return true;
    SharedRef held = GetCurrentFsSystem();
    if (!held || mixedFolders) {
        for (const File& file : files)
            Failed(file.path, GameSaveFault::kNoFileSystem,
                   held ? ": the save's files lie in more than one folder" : ": no file system");
        return false;
    }
    FsSystem& fs = *held.As<FsSystem>();
    const String journal = WithSuffix(folder, kJournalName);
    // A stale journal is replaced by this save's own. One that waits holds the only whole copy of a
    // file in its temporary, which this save would overwrite; so may one that cannot be read.
    GameSaveFolder before;
    const GameSaveRecovery recovery = Recover(folder, waits, &before);
    if (recovery == GameSaveRecovery::kWaiting || recovery == GameSaveRecovery::kUnreadable) {
        const bool waiting = recovery == GameSaveRecovery::kWaiting;
        String why(": an earlier save in the folder waits for ");
        why.Append(before.held.IsEmpty() ? String("a file another program holds") : before.held);
        why.AppendCString(waiting ? ", which another program holds" : ", which cannot be read");
        why.AppendCString("; the files as last saved are kept, and a later save tries again");
        for (const File& file : files)
            Failed(file.path, waiting ? GameSaveFault::kEarlierWaits : GameSaveFault::kUnreadable, why.CStr(),
                   before.cause);
        if (!before.held.IsEmpty())
            failure.path = before.held;
        return false;
    }

    bool whole = true;
    for (const File& file : files) {
        const String temporary = WithSuffix(file.path, ".tmp");
        const GameSaveFault fault = WriteWhole(fs, temporary, file.bytes.Data(), file.bytes.Count());
        if (fault != GameSaveFault::kNone) {
            // The temporary is the file in the way: a folder of its name is not the save's file.
            const HostFileError cause = LastHostFileError();
            Failed(temporary, fault, WriteFaultText(fault, cause).CStr(), cause);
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
        const GameSaveFault fault = WriteWhole(fs, journal, reinterpret_cast<const uint8_t*>(text.CStr()), text.Length());
        if (fault != GameSaveFault::kNone) {
            const HostFileError cause = LastHostFileError();
            Failed(journal, fault, WriteFaultText(fault, cause).CStr(), cause);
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

GameSaveFolder GameSaveSet::AsRead() const {
    GameSaveFolder saved;
    for (const File& file : files) {
        GameSaveFile copy;
        copy.path = file.path;
        copy.bytes = file.bytes;
        if (!ParseSaved(copy) && saved.Loadable()) {
            saved.outcome = GameSaveRecovery::kDamaged;   // the writer's own text: never seen
            saved.held = file.path;
        }
        saved.read.Append(std::move(copy));
    }
    if (!saved.Loadable())
        saved.read.Resize(0);
    return saved;
}

Array<GameSaveFile> GameSaveSet::Files() const {
    Array<GameSaveFile> copies;
    for (const File& file : files) {
        GameSaveFile copy;
        copy.path = file.path;
        copy.bytes = file.bytes;
        copies.Append(std::move(copy));
    }
    return copies;
}

bool GameSaveSet::Writes(const Array<GameSaveFile>& saved) const {
    if (saved.Count() != files.Count())
        return false;
    for (uint32_t i = 0; i < files.Count(); ++i) {
        const Array<uint8_t>& bytes = files[i].bytes;
        const Array<uint8_t>& before = saved[i].bytes;
        if (StringView(files[i].path).Differs(saved[i].path) || bytes.Count() != before.Count() ||
            (bytes.Count() > 0 && std::memcmp(bytes.Data(), before.Data(), bytes.Count()) != 0))
            return false;
    }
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
            Failed(path, GameSaveFault::kNotKept,
                   n == 1 ? ": it took the place of the file as last saved, but the disk did not confirm that it "
                            "keeps the change"
                          : ": it took the place of the file as last saved, but the disk did not confirm that it "
                            "keeps the change; the journal stays for the next save or start to check");
        } else if (n == 1) {
            Failed(path, GameSaveFault::kHeld, ": it could not replace the file as last saved (another program may "
                                               "hold it), which is kept");
            Discard(fs, WithSuffix(path, ".tmp"));
        } else {
            Failed(path, GameSaveFault::kHeld, ": it could not replace the file as last saved (another program may "
                                               "hold it); the new one waits beside it and the next save or start "
                                               "puts it in place");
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
    kInPlace,     // the file holds it
    kBeside,      // its temporary holds it
    kUnreadable,  // a file that may hold it cannot be read
    kNeither,     // neither holds it: the folder was changed by hand
};

// A save journal as read from its folder.
struct Journal {
    Array<String> names;
    Array<uint32_t> sizes;
    Array<uint32_t> crcs;
    Array<Copy> copies;
};

// Where the new copy of the journal's i-th file stands. One that cannot be read is never taken for
// missing nor for a file changed by hand: it may be the only copy of the save that counts.
Copy LocateNewCopy(FsSystem& fs, const String& path, uint32_t n, uint32_t crc, GameSaveWaits& waits,
                   GameSaveFolder& pass, String& unreadable, HostFileError& cause) {
    HostFileError inPlaceCause = {HostFileFault::kNone, {0}};
    const Match inPlace = Compare(fs, path, n, crc, waits, pass, inPlaceCause);
    if (inPlace == Match::kSame)
        return Copy::kInPlace;
    const String temporary = WithSuffix(path, ".tmp");
    HostFileError besideCause = {HostFileFault::kNone, {0}};
    const Match beside = Compare(fs, temporary, n, crc, waits, pass, besideCause);
    if (beside == Match::kSame)
        return Copy::kBeside;
    if (beside == Match::kUnreadable || inPlace == Match::kUnreadable) {
        unreadable = beside == Match::kUnreadable ? temporary : path;
        cause = beside == Match::kUnreadable ? besideCause : inPlaceCause;
        return Copy::kUnreadable;
    }
    // Without its new copy beside it the file was moved into place, or is being replaced right now.
    if (beside == Match::kMissing)
        pass.uncertain = true;
    return Copy::kNeither;
}

// What a folder's journal holds.
enum class JournalRead {
    kNone,        // missing or empty: no save is under way
    kBroken,      // cut short or not a journal
    kRead,
    kUnreadable,  // it cannot be opened or read whole
};

JournalRead ReadJournal(FsSystem& fs, const String& journalPath, GameSaveWaits& waits, Journal& journal,
                        HostFileError& cause) {
    GameSaveFile text;
    switch (ReadWhole(fs, journalPath, kJournalMaxBytes, waits, text, cause)) {
    case Got::kMissing: return JournalRead::kNone;
    case Got::kUnreadable: return JournalRead::kUnreadable;
    case Got::kTooLong: return JournalRead::kBroken;
    case Got::kRead: break;
    }
    if (text.bytes.Count() == 0)
        return JournalRead::kNone;
    if (!GameSaveJournalParse(text.bytes.Data(), text.bytes.Count(), journal.names, journal.sizes, journal.crcs))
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

// " cannot be read (the system's words); " and then, for the log, what becomes of the folder.
String UnreadableText(const HostFileError& cause, const char* then) {
    String text(" cannot be read");
    AppendHostFileWords(text, cause);
    text.AppendCString(then);
    return text;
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
    HostFileError cause = {HostFileFault::kNone, {0}};
    const JournalRead read = ReadJournal(fs, journalPath, waits, journal, cause);
    if (read == JournalRead::kNone)
        return result.outcome;
    result.journal = true;
    if (read == JournalRead::kUnreadable) {
        // Which save counts is written there alone.
        LogUnfinished(folder, String(kJournalName), UnreadableText(cause, "; the files are left as they are").CStr());
        result.held = journalPath;
        result.cause = cause;
        return result.outcome = GameSaveRecovery::kUnreadable;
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
    // read leaves the folder as it is, and so does a folder changed by hand.
    bool stale = false;
    for (uint32_t i = 0; i < journal.names.Count(); ++i) {
        String unreadable;
        const Copy copy = LocateNewCopy(fs, WithSuffix(folder, journal.names[i].CStr()), journal.sizes[i],
                                        journal.crcs[i], waits, result, unreadable, cause);
        journal.copies.Append(copy);
        if (copy == Copy::kUnreadable && result.held.IsEmpty()) {
            LogUnfinished(folder, NameIn(folder, unreadable),
                          UnreadableText(cause, "; the files are left as they are").CStr());
            result.held = unreadable;
            result.cause = cause;
        }
        stale = stale || copy == Copy::kNeither;
    }
    if (!result.held.IsEmpty()) {
        result.read.Resize(0);
        return result.outcome = GameSaveRecovery::kUnreadable;
    }
    if (stale) {
        for (uint32_t i = 0; i < journal.names.Count(); ++i)
            if (journal.copies[i] == Copy::kNeither)
                LogUnfinished(folder, journal.names[i], " is neither the old nor the new one; the files are left as "
                                                        "they are");
        // The start reads the files in place, whatever the journal says: the temporaries' reads go.
        for (uint32_t i = result.read.Count(); i-- > 0;)
            if (IsTemporary(result.read[i].path))
                result.read.Erase(i, 1);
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
        if (outcome[i] != Renamed::kRefused)
            ReadMoved(result, WithSuffix(paths[i], ".tmp"), paths[i]);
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

GameSaveFolder GameSaveSet::ReadyToRead(const String& folder, const char* const* names, uint32_t count,
                                        GameSaveMayLack mayLack) {
    GameSaveWaits waits;
    return ReadyToRead(folder, names, count, waits, mayLack);
}

namespace {

void LogNotRead(const String& folder, const String& path, const String& why) {
    String line("Could not read the save in ");
    line.Append(folder);
    line.AppendCString(": ");
    line.Append(NameIn(folder, path));
    line.Append(why);
    LogMessage(kLogError, std::move(line));
}

// Reads each file of the names that Recover did not read already; false, with found kUnreadable, when
// one cannot be read whole.
bool ReadNames(FsSystem& fs, const String& folder, const char* const* names, uint32_t count, GameSaveWaits& waits,
               GameSaveFolder& found) {
    for (uint32_t i = 0; i < count; ++i) {
        const String source = found.SourceOf(WithSuffix(folder, names[i]));
        if (found.Read(source))
            continue;   // Recover read it whole already
        GameSaveFile file;
        HostFileError cause = {HostFileFault::kNone, {0}};
        const Got got = ReadWhole(fs, source, kMaxSaveFileBytes, waits, file, cause);
        if (got == Got::kRead)
            found.read.Append(std::move(file));
        if (got == Got::kRead || got == Got::kMissing)
            continue;
        if (got == Got::kTooLong) {
            SetHostFileError(HostFileFault::kOther, "it is larger than any file of a save");
            cause = LastHostFileError();
        }
        LogNotRead(folder, source, UnreadableText(cause, ""));
        found.held = source;
        found.cause = cause;
        found.outcome = GameSaveRecovery::kUnreadable;
        found.read.Resize(0);
        return false;
    }
    return true;
}

}  // namespace

GameSaveFolder GameSaveSet::ReadyToRead(const String& folder, const char* const* names, uint32_t count,
                                        GameSaveWaits& waits, GameSaveMayLack mayLack) {
    for (;;) {
        GameSaveFolder found;
        Recover(folder, waits, &found);
        SharedRef bound = GetCurrentFsSystem();
        if (!bound || found.outcome == GameSaveRecovery::kUnreadable)
            return found;
        FsSystem& fs = *bound.As<FsSystem>();
        if (!ReadNames(fs, folder, names, count, waits, found))
            return found;

        // The first file whose text does not read whole, and the first missing while another stands.
        const GameSaveFile* damaged = nullptr;
        String missing;
        uint32_t present = 0;
        for (uint32_t i = 0; i < count; ++i) {
            GameSaveFile* file = found.Read(found.SourceOf(WithSuffix(folder, names[i])));
            if (!file) {
                if (missing.IsEmpty())
                    missing = WithSuffix(folder, names[i]);
                continue;
            }
            ++present;
            if (!ParseSaved(*file) && !damaged)
                damaged = file;
        }
        if (!missing.IsEmpty() && (present == 0 || (!damaged && mayLack && mayLack(found, missing))))
            missing = String();
        // A new copy beside its file without a journal: a save cut short before it counted, or one
        // whose journal another program took away a moment (it may stand again by now).
        bool beside = false;
        if (found.outcome == GameSaveRecovery::kWhole && !found.journal)
            for (uint32_t i = 0; i < count && !beside; ++i)
                beside = fs.Exists(WithSuffix(WithSuffix(folder, names[i]), ".tmp"));
        const bool settled = !damaged && missing.IsEmpty() && !beside && !found.uncertain;
        if (settled || !waits.Next()) {
            if (damaged) {
                const String why(DamageOf(*damaged));
                String said(" is damaged (");
                said.Append(why);
                said.AppendChar(')');
                LogNotRead(folder, damaged->path, said);
                found.held = damaged->path;
                found.cause = HostFileError{HostFileFault::kOther, {0}};
                std::memcpy(found.cause.text, why.CStr(), why.Length() + 1);
                found.outcome = GameSaveRecovery::kDamaged;
            } else if (!missing.IsEmpty()) {
                LogNotRead(folder, missing, String(" is missing while other files of the save stand"));
                found.held = missing;
                found.cause = HostFileError{HostFileFault::kMissing, {0}};
                found.outcome = GameSaveRecovery::kMissing;
            }
            if (!found.Loadable())
                found.read.Resize(0);
            return found;
        }
    }
}
