// PoKeyCollector: the key scan, the tree walk, the catalogue text, and the worker's export.
#include "game/PoKeyCollector.h"

#include <utility>

#include "core/DbResource.h"
#include "core/FsSystem.h"
#include "core/HostServices.h"
#include "core/JsonValue.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/Resource.h"
#include "core/Sort.h"
#include "game/Worker.h"

namespace {

// The game log's own source, through the data tree's mount: the checkout holds it beside repo/.
const char* const kGameLogSourcePath = "/repo/../code/source/client/game_log/GameLog.cpp";
const char* const kScannedTrees[] = {"/repo/db", "/repo/quests", "/repo/ui"};

// Bytes of the stream read at once.
const uint32_t kScanBlockBytes = 0x10000;

// Byte classes of the scan: 0 nothing to do, 1 line feed, 2 carriage return, 3 a quote.
struct ScanClasses {
    uint8_t of[256] = {};
    ScanClasses() {
        of[uint8_t('\n')] = 1;
        of[uint8_t('\r')] = 2;
        of[uint8_t('"')] = 3;
        of[uint8_t('\'')] = 3;
    }
};
const ScanClasses kClasses;

// A block of the stream around the scan position; the block moves (seek and read) when a byte
// outside it is asked for, so a try that runs far ahead and gives up costs a second read only.
class ScanWindow {
public:
    explicit ScanWindow(Stream& stream) : in(stream) { block.Resize(kScanBlockBytes); }

    // The byte at the stream offset, or -1 past the end.
    int ByteAt(uint32_t offset) {
        if (offset - start < length)
            return block[offset - start];
        return Load(offset) ? block[0] : -1;
    }
    // The bytes [offset, offset + n) when the block holds them all, else null.
    const char* Span(uint32_t offset, uint32_t n) const {
        if (offset - start <= length && n <= length - (offset - start))
            return reinterpret_cast<const char*>(block.Data()) + (offset - start);
        return nullptr;
    }
    // Reads n bytes at the offset into text (straight from the stream); false when short.
    bool Copy(uint32_t offset, uint32_t n, String& text) {
        if (in.Seek(int32_t(offset), kSeekStart) != kSeekSuccess)
            return false;
        text.Clear();
        const bool whole = text.AppendFromStream(in, n) == n;
        start = length = 0;   // the stream moved: the block is read again when next asked
        return whole;
    }

private:
    bool Load(uint32_t offset) {
        start = offset;
        length = 0;
        if (in.Seek(int32_t(offset), kSeekStart) != kSeekSuccess)
            return false;
        length = in.Read(block.Data(), 1, kScanBlockBytes, true);
        return length != 0;
    }

    Stream& in;
    Array<uint8_t> block;
    uint32_t start = 0;    // stream offset of block[0]
    uint32_t length = 0;   // valid bytes in the block
};

// The try at the offset after an opening quote. A key closed by its quote is recorded and the
// scan goes on after that quote; a key that runs to the end of the input is recorded and the scan
// goes on after the opening quote; anything else leaves the scan after the opening quote.
uint32_t TryKey(PoKeyCollector& collector, ScanWindow& window, uint32_t at, int quote) {
    if (window.ByteAt(at) != '@')
        return at;
    uint32_t end = at + 1;
    for (;;) {
        const int c = window.ByteAt(end);
        if (c == quote || c < 0) {
            const uint32_t n = end - at;
            if (const char* key = window.Span(at, n)) {
                collector.AddKey(key, n);
            } else {
                String copy;
                if (window.Copy(at, n, copy))
                    collector.AddKey(copy.Data(), copy.Length());
            }
            return c < 0 ? at : end + 1;
        }
        if (c < 31 || c > 126)
            return at;
        ++end;
    }
}

void AppendQuoted(String& out, const char* keyword, StringView text) {
    out.AppendCString(keyword);
    out.AppendChar('"');
    out.Append(PoEscape(text));
    out.AppendCString("\"\n");
}

bool EntryLess(const PoEntry* a, const PoEntry* b) { return a->key.Less(b->key); }

}  // namespace

bool PoKeyCollector::ScanFile(StringView filePath) {
    SharedRef files = GetCurrentFsSystem();
    if (!files)
        return false;
    SharedRef stream = files.As<FsSystem>()->Open(filePath.ToString(), 513);
    if (!stream)
        return false;
    return ScanStream(*stream.As<Stream>(), filePath);
}

bool PoKeyCollector::ScanStream(Stream& in, StringView filePath) {
    path = filePath.ToString();
    line = 1;
    const uint32_t keysBefore = keys.Count();
    ScanWindow window(in);
    // Line ends are "\n", "\r\n" and a lone "\r"; blanks and the NUL bytes after a line end need
    // no attention, so only line ends and quotes stop the walk.
    uint32_t offset = 0;
    for (int c; (c = window.ByteAt(offset)) >= 0;) {
        ++offset;
        switch (kClasses.of[c]) {
        case 1:
            ++line;
            break;
        case 2:
            ++line;
            if (window.ByteAt(offset) == '\n')
                ++offset;
            break;
        case 3:
            offset = TryKey(*this, window, offset, c);
            break;
        default:
            break;
        }
    }
    ++filesConsidered;
    if (keys.Count() > keysBefore)
        ++filesWithKeys;
    return true;
}

void PoKeyCollector::AddKey(const char* key, uint32_t length) {
    PoKeyMap::Node* node = keys.FindOrInsert(JsonKey{key, length});
    if (node->value.key.IsEmpty())
        node->value.key = node->key;
    node->value.path = path;   // shares the text
    node->value.line = line;
    node->value.translation.Clear();
}

void PoKeyCollector::ScanTree(StringView folder, SharedRef files) {
    if (!folder.HasText() || folder.Length() == 0 || !files)
        return;
    ScanFolder(folder.ToString(), *files.As<FsSystem>(), 0);
}

void PoKeyCollector::ScanFolder(const String& folder, FsSystem& files, uint32_t depth) {
    SharedRef listing = files.OpenDirectory(folder);
    if (!listing)
        return;
    for (FsDirectory* entry = listing.As<FsDirectory>(); entry->IsValid(); entry->Next()) {
        const String name = entry->Name();
        if (name.IsEmpty() || name[0] == '.')
            continue;
        const uint32_t kind = entry->Kind();
        if (kind == 3) {
            if (depth < kPoMaxTreeDepth) {
                String below(folder);
                below.AppendChar('/');
                below.Append(name);
                ScanFolder(below, files, depth + 1);
            }
        } else if (kind == 5) {
            const uint32_t dot = name.FindLast('.');
            const String extension = dot < name.Length() ? name.Substring(dot, name.Length() - dot) : String();
            if (extension.EqualsCString(".json") || extension.EqualsCString(".proc") ||
                extension.EqualsCString(".ui")) {
                String file(folder);
                file.AppendChar('/');
                file.Append(name);
                ScanFile(file);
            }
        }
        SleepMs(0);
    }
}

String PoEscape(StringView text) {
    String out;
    const uint32_t n = text.HasText() ? text.Length() : 0;
    const char* bytes = text.Chars();
    for (uint32_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        switch (c) {
        case '\t': out.AppendCString("\\t"); break;
        case '\n': out.AppendCString("\\n"); break;
        case '\v': out.AppendCString("\\v"); break;
        case '\f': out.AppendCString("\\f"); break;
        case '\r': out.AppendCString("\\r"); break;
        case '"': out.AppendCString("\\\""); break;
        case '\\': out.AppendCString("\\\\"); break;
        default: out.AppendChar(c); break;
        }
    }
    return out;
}

String PoCatalogueText(StringView language, const Array<PoEntry>& entries) {
    const bool isTemplate = !language.HasText() || language.Length() == 0;
    String out("# Fintide Main Language File\n# \n\n");
    if (isTemplate)
        out.AppendCString("#, fuzzy\n");
    out.AppendCString("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Fintide\\n\"\n");
    if (!isTemplate) {
        out.AppendCString("\"Language: ");
        out.Append(PoEscape(language));
        out.AppendCString("\\n\"\n");
    }
    out.AppendCString("\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                      "\"Content-Transfer-Encoding: 8bit\\n\"\n\n");
    for (const PoEntry& entry : entries) {
        out.AppendCString("#: ");
        out.Append(entry.reference);
        out.AppendChar('\n');
        // A key closed by one kind of quote may hold the other kind or a backslash: escaped like a
        // translation, so the catalogue stays well formed.
        AppendQuoted(out, "msgid ", entry.key);
        out.AppendCString("msgstr \"");
        out.Append(entry.translation);   // already escaped
        out.AppendCString("\"\n\n");
    }
    return out;
}

void PoTakeSortedEntries(PoKeyCollector& collector, Array<PoEntry>& entries) {
    Array<PoEntry> taken;
    for (PoKeyMap::Node& node : collector.keys) {
        PoEntry& entry = node.value;
        entry.reference = entry.path;
        entry.reference.AppendChar(':');
        entry.reference.AppendCString(FormatInt(entry.line));
        entry.reference.AppendChar(' ');
        taken.Append(std::move(entry));
    }
    collector.keys.Clear();
    Array<PoEntry*> order;
    for (PoEntry& entry : taken)
        order.Append(&entry);
    if (order.Count() > 1)
        SortRange(order.Data(), order.Data() + order.Count(), EntryLess);
    entries.Clear();
    for (PoEntry* entry : order)
        entries.Append(std::move(*entry));
}

void Worker::ExportPO(StringView language) {
    if (!IsExportLanguage(language))
        return;   // the language names the output file
    const bool isTemplate = !language.HasText() || language.Length() == 0;
    PoKeyCollector collector;
    collector.ScanFile(kGameLogSourcePath);
    for (const char* tree : kScannedTrees)
        collector.ScanTree(tree, GetCurrentFsSystem());

    LogMessage(kLogInfo, String(isTemplate ? "Export PO Template" : "Export PO"));
    LogMessage(kLogInfo, String(isTemplate ? "------------------" : "---------"));
    String line("Number of files considered: ");
    line.AppendCString(FormatUInt(collector.filesConsidered));
    LogMessage(kLogInfo, std::move(line));
    line = "Number of files containing keys: ";
    line.AppendCString(FormatUInt(collector.filesWithKeys));
    LogMessage(kLogInfo, std::move(line));
    line = "Number of keys: ";
    line.AppendCString(FormatUInt(collector.keys.Count()));
    LogMessage(kLogInfo, std::move(line));

    if (!isTemplate) {
        String dictionaryPath("/repo/lang/");
        dictionaryPath.Append(language.ToString());
        dictionaryPath.AppendCString(".json");
        SharedRef dictionary = DbResource::FindOrCreate(std::move(dictionaryPath), kResource_Create | kResource_Find);
        if (dictionary) {
            DbResource* resource = dictionary.As<DbResource>();
            resource->Load();
            const JsonValue& document = resource->Document();
            if (resource->State() == kState_LoadSuccess && document.ElementCount() > 0) {
                uint32_t translated = 0;
                for (PoKeyMap::Node& node : collector.keys) {
                    String text;
                    if (JsonValue::ToString(document.Find(node.value.key), text)) {
                        node.value.translation = PoEscape(text);
                        ++translated;
                    }
                }
                line = "Number of keys with existing translation: ";
                line.AppendCString(FormatUInt(translated));
                LogMessage(kLogInfo, std::move(line));
            }
        }
    }

    Array<PoEntry> entries;
    PoTakeSortedEntries(collector, entries);
    String target(isTemplate ? "/repo/lang/fintide.pot" : "/repo/lang/fintide-");
    if (!isTemplate) {
        target.Append(language.ToString());
        target.AppendCString(".po");
    }
    SharedRef files = GetCurrentFsSystem();
    SharedRef out = files ? files.As<FsSystem>()->Open(std::move(target), 538) : SharedRef();
    if (!out)
        return;
    const String text = PoCatalogueText(language, entries);
    out.As<Stream>()->Write(text.Data(), 1, text.Length(), true);
}
