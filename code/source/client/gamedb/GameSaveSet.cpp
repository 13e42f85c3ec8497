// GameSaveSet: temporaries flushed first, a journal as the moment the save counts, then the renames.
#include "gamedb/GameSaveSet.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "core/Crc32.h"
#include "core/DbResource.h"
#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "core/Stream.h"

const char* const GameSaveSet::kJournalName = "save.journal";

namespace {

std::atomic<GameSaveStepHook> gStepHook{nullptr};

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

// Cuts the file to nothing, giving back what it took of the disk; a file that is missing stays so.
// True when the file is empty or missing afterwards.
bool Empty(FsSystem& fs, const String& path) {
    if (!fs.Exists(path))
        return true;
    SharedRef file = fs.Open(path, kOpenModeReplace);
    return file && file.As<Stream>()->Close();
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
    if (!Recover(folder)) {
        for (const File& file : files)
            WriteFailed(file.path, ": an earlier save in the folder could not be finished; the files as last saved are kept");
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
            Empty(fs, journal);
            whole = false;
        } else {
            Step("journal", journal);
        }
    }
    if (!whole) {
        for (const File& file : files)
            Empty(fs, WithSuffix(file.path, ".tmp"));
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
    Array<bool> setAside;
    setAside.Resize(n);
    for (uint32_t i = 0; i < n; ++i)
        setAside[i] = false;
    uint32_t failed = n;
    // Each old file goes aside just before its new one takes its place, so that a refused rename can
    // still bring every old file back, and a reader of the folder misses a file only between the two.
    uint32_t installed = 0;
    while (installed < n) {
        const String& path = files[installed].path;
        if (fs.Exists(path)) {
            if (!fs.Rename(path, WithSuffix(path, ".old"))) {
                failed = installed;
                break;
            }
            setAside[installed] = true;
            Step("set aside", path);
        }
        if (!fs.Rename(WithSuffix(path, ".tmp"), path)) {
            failed = installed;
            break;
        }
        Step("renamed", path);
        ++installed;
    }
    if (failed == n) {
        // Once the journal is empty nothing needs the set aside files any more.
        if (n == 1 || Empty(fs, journal))
            for (uint32_t i = 0; i < n; ++i)
                if (setAside[i])
                    Empty(fs, WithSuffix(files[i].path, ".old"));
        return true;
    }
    WriteFailed(files[failed].path, ": it could not replace the file as last saved, which is kept");
    for (uint32_t i = installed; i-- > 0;)
        fs.Rename(files[i].path, WithSuffix(files[i].path, ".tmp"));
    for (uint32_t i = 0; i < n; ++i)
        if (setAside[i])
            fs.Rename(WithSuffix(files[i].path, ".old"), files[i].path);
    // The temporaries are dropped only with the journal: should a rename back have failed, the
    // journal still names new files that are all whole, and the next Recover finishes this save.
    if (n == 1 || Empty(fs, journal))
        for (const File& file : files)
            Empty(fs, WithSuffix(file.path, ".tmp"));
    return false;
}

bool GameSaveSet::Recover(const String& folder) {
    SharedRef held = GetCurrentFsSystem();
    if (!held)
        return false;
    FsSystem& fs = *held.As<FsSystem>();
    const String journal = WithSuffix(folder, kJournalName);
    Array<uint8_t> text;
    const bool fits = ReadSmall(fs, journal, kJournalMaxBytes, text);
    if (text.Count() == 0)
        return true;   // missing or empty: no save is under way
    Array<String> names;
    Array<uint32_t> sizes;
    Array<uint32_t> crcs;
    if (!fits || !GameSaveJournalParse(text.Data(), text.Count(), names, sizes, crcs)) {
        // Cut short: the save it began never counted, and its old files were never touched.
        String line("Dropped the save that was cut short in ");
        line.Append(folder);
        LogMessage(kLogInfo, std::move(line));
        return Empty(fs, journal);
    }
    // Every new file is whole somewhere, as its temporary or already in place; anything else is a
    // folder changed by hand, which is left as it is.
    Array<bool> fromTemporary;
    bool finishable = true;
    for (uint32_t i = 0; i < names.Count(); ++i) {
        const String path = WithSuffix(folder, names[i].CStr());
        const bool inPlace = Holds(fs, path, sizes[i], crcs[i]);
        fromTemporary.Append(!inPlace && Holds(fs, WithSuffix(path, ".tmp"), sizes[i], crcs[i]));
        if (!inPlace && !fromTemporary[i]) {
            finishable = false;
            String line("Could not finish the save in ");
            line.Append(folder);
            line.AppendCString(": ");
            line.Append(names[i]);
            line.AppendCString(" is neither the old nor the new one; the files are left as they are");
            LogMessage(kLogError, std::move(line));
        }
    }
    bool done = true;
    if (finishable) {
        for (uint32_t i = 0; i < names.Count(); ++i) {
            const String path = WithSuffix(folder, names[i].CStr());
            if (fromTemporary[i] && !fs.Rename(WithSuffix(path, ".tmp"), path))
                done = false;
        }
        if (!done)
            return false;   // the journal stays for the next try
        String line("Finished the save that was cut short in ");
        line.Append(folder);
        LogMessage(kLogInfo, std::move(line));
        for (uint32_t i = 0; i < names.Count(); ++i)
            Empty(fs, WithSuffix(WithSuffix(folder, names[i].CStr()), ".old"));
    }
    return Empty(fs, journal);
}
