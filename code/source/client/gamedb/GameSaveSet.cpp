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
const uint32_t kRenameWaits[] = {10, 30, 60, 100};
const uint32_t* gRenameWaits = kRenameWaits;
uint32_t gRenameWaitCount = uint32_t(sizeof kRenameWaits / sizeof kRenameWaits[0]);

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

// Renames the one file over the other, trying again a few times over a short while: a virus scanner
// or a file synchroniser that holds a file it has just seen change lets it go again soon.
bool RenameRetrying(FsSystem& fs, const String& from, const String& to) {
    if (fs.Rename(from, to))
        return true;
    for (uint32_t i = 0; i < gRenameWaitCount; ++i) {
        if (gRenameWaits[i])
            SleepMs(gRenameWaits[i]);
        if (fs.Rename(from, to))
            return true;
    }
    return false;
}

// True when the file holds exactly n bytes whose checksum is crc.
bool Holds(FsSystem& fs, const String& path, uint32_t n, uint32_t crc) {
    SharedRef file = fs.Open(path, kOpenModeRead);
    if (!file)
        return false;
    Stream* stream = file.As<Stream>();
    if (stream->GetSize() != n)
        return false;
    uint8_t chunk[65536];
    uint32_t seen = 0;
    uint32_t sum = 0;
    while (seen < n) {
        const uint32_t want = n - seen < sizeof chunk ? n - seen : uint32_t(sizeof chunk);
        const uint32_t got = stream->Read(chunk, 1, want, true);
        if (got != want)
            return false;
        sum = Crc32(chunk, got, sum);
        seen += got;
    }
    stream->Close();
    return sum == crc;
}

// Reads a whole small file; false when it is missing or longer than max bytes.
bool ReadSmall(FsSystem& fs, const String& path, uint32_t max, Array<uint8_t>& out) {
    out.Resize(0);
    SharedRef file = fs.Open(path, kOpenModeRead);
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

void SetGameSaveRenameWaits(const uint32_t* waits, uint32_t count) {
    gRenameWaits = waits ? waits : kRenameWaits;
    gRenameWaitCount = waits ? count : uint32_t(sizeof kRenameWaits / sizeof kRenameWaits[0]);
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
    // A stale journal is replaced by this save's own; one that waits holds the only whole copy of a
    // file in its temporary, which this save would overwrite.
    if (Recover(folder) == GameSaveRecovery::kWaiting) {
        for (const File& file : files)
            WriteFailed(file.path, ": an earlier save in the folder waits for a file another program holds; the "
                                   "files as last saved are kept, and a later save tries again");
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
            const uint32_t slash = file.path.FindLast('/');
            names.Append(slash < file.path.Length() ? file.path.Substring(slash + 1, file.path.Length() - slash - 1)
                                                    : file.path);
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
        }
    }
    if (!whole) {
        for (const File& file : files)
            Discard(fs, WithSuffix(file.path, ".tmp"));
        return false;
    }
    if (!InstallAll())
        return false;
    for (const File& file : files)
        if (DbResource* own = file.own.As<DbResource>())
            own->WatchSource(own->Name());   // our own write is no change to reload
    return true;
}

bool GameSaveSet::InstallAll() {
    FsSystem& fs = *GetCurrentFsSystem().As<FsSystem>();
    const String journal = WithSuffix(folder, kJournalName);
    const uint32_t n = files.Count();
    // Every file gets its try, so that as few as possible are left waiting.
    bool installed = true;
    for (const File& file : files) {
        if (RenameRetrying(fs, WithSuffix(file.path, ".tmp"), file.path)) {
            Step("renamed", file.path);
            continue;
        }
        installed = false;
        if (n == 1) {
            WriteFailed(file.path, ": it could not replace the file as last saved (another program may hold it), "
                                   "which is kept");
            Discard(fs, WithSuffix(file.path, ".tmp"));
        } else {
            WriteFailed(file.path, ": it could not replace the file as last saved (another program may hold it); "
                                   "the new one waits beside it and the next save or start puts it in place");
        }
    }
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

// A save journal as read from its folder.
struct Journal {
    Array<String> names;
    Array<uint32_t> sizes;
    Array<uint32_t> crcs;
    Array<bool> fromTemporary;   // the new copy is the temporary, not yet in place
};

// Where each file of a whole journal stands; false when one is neither in place nor beside it (each
// such name is added to stale when it is given).
bool LocateNewCopies(FsSystem& fs, const String& folder, Journal& journal, Array<String>* stale) {
    bool whole = true;
    journal.fromTemporary.Resize(0);
    for (uint32_t i = 0; i < journal.names.Count(); ++i) {
        const String path = WithSuffix(folder, journal.names[i].CStr());
        const bool inPlace = Holds(fs, path, journal.sizes[i], journal.crcs[i]);
        const bool beside = !inPlace && Holds(fs, WithSuffix(path, ".tmp"), journal.sizes[i], journal.crcs[i]);
        journal.fromTemporary.Append(beside);
        if (!inPlace && !beside) {
            whole = false;
            if (stale)
                stale->Append(journal.names[i]);
        }
    }
    return whole;
}

// What a folder's journal holds.
enum class JournalRead {
    kNone,     // missing or empty: no save is under way
    kBroken,   // cut short or not a journal
    kRead,
};

JournalRead ReadJournal(FsSystem& fs, const String& journalPath, Journal& journal) {
    Array<uint8_t> text;
    const bool fits = ReadSmall(fs, journalPath, kJournalMaxBytes, text);
    if (text.Count() == 0)
        return JournalRead::kNone;
    if (!fits || !GameSaveJournalParse(text.Data(), text.Count(), journal.names, journal.sizes, journal.crcs))
        return JournalRead::kBroken;
    return JournalRead::kRead;
}

}  // namespace

GameSaveRecovery GameSaveSet::Recover(const String& folder) {
    SharedRef held = GetCurrentFsSystem();
    if (!held)
        return GameSaveRecovery::kWhole;
    FsSystem& fs = *held.As<FsSystem>();
    const String journalPath = WithSuffix(folder, kJournalName);
    Journal journal;
    const JournalRead read = ReadJournal(fs, journalPath, journal);
    if (read == JournalRead::kNone)
        return GameSaveRecovery::kWhole;
    if (read == JournalRead::kBroken) {
        // Cut short: the save it began never counted, and its old files were never touched.
        String line("Dropped the save that was cut short in ");
        line.Append(folder);
        LogMessage(kLogInfo, std::move(line));
        if (Discard(fs, journalPath))
            return GameSaveRecovery::kWhole;
        String refused("Could not remove ");
        refused.Append(journalPath);
        refused.AppendCString(" (another program may hold it); a later save or start tries again");
        LogMessage(kLogError, std::move(refused));
        return GameSaveRecovery::kWaiting;
    }
    // Every new file is whole somewhere, as its temporary or already in place; anything else is a
    // folder changed by hand, which is left as it is.
    Array<String> stale;
    if (!LocateNewCopies(fs, folder, journal, &stale)) {
        for (const String& name : stale) {
            String line("Could not finish the save in ");
            line.Append(folder);
            line.AppendCString(": ");
            line.Append(name);
            line.AppendCString(" is neither the old nor the new one; the files are left as they are");
            LogMessage(kLogError, std::move(line));
        }
        return GameSaveRecovery::kStale;
    }
    bool done = true;
    for (uint32_t i = 0; i < journal.names.Count(); ++i) {
        if (!journal.fromTemporary[i])
            continue;
        const String path = WithSuffix(folder, journal.names[i].CStr());
        if (RenameRetrying(fs, WithSuffix(path, ".tmp"), path)) {
            Step("recovered", path);
            continue;
        }
        done = false;
        String line("Could not finish the save in ");
        line.Append(folder);
        line.AppendCString(": ");
        line.Append(journal.names[i]);
        line.AppendCString(" could not be replaced (another program may hold it); its new copy waits beside it");
        LogMessage(kLogError, std::move(line));
    }
    if (!done)
        return GameSaveRecovery::kWaiting;   // the journal stays for the next try
    String line("Finished the save that was cut short in ");
    line.Append(folder);
    LogMessage(kLogInfo, std::move(line));
    // Set aside by an older build, which moved each old file away before it put the new one in.
    for (const String& name : journal.names)
        Discard(fs, WithSuffix(WithSuffix(folder, name.CStr()), ".old"));
    if (!Discard(fs, journalPath))
        return GameSaveRecovery::kWaiting;
    Step("journal removed", journalPath);
    return GameSaveRecovery::kWhole;
}

String GameSaveSet::NewestCopy(const String& path) {
    SharedRef held = GetCurrentFsSystem();
    if (!held)
        return path;
    FsSystem& fs = *held.As<FsSystem>();
    const String folder = FolderOf(path);
    Journal journal;
    if (ReadJournal(fs, WithSuffix(folder, kJournalName), journal) != JournalRead::kRead)
        return path;
    // Only a save that is whole across its files is read from its temporaries: a folder changed by
    // hand is read as it stands.
    if (!LocateNewCopies(fs, folder, journal, nullptr))
        return path;
    const char* name = path.CStr() + folder.Length();
    for (uint32_t i = 0; i < journal.names.Count(); ++i)
        if (journal.names[i].EqualsCString(name) && journal.fromTemporary[i])
            return WithSuffix(path, ".tmp");
    return path;
}
