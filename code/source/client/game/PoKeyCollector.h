// PoKeyCollector: the translation keys found in source and data files, and the PO catalogue written
// from them.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/JsonValue.h"
#include "core/SharedObj.h"
#include "core/Stream.h"
#include "core/String.h"

class FsSystem;

// One catalogue entry: the key ("@" included), where it was last seen ("path:line ", written out
// when the entries are taken; until then the path and line), and the escaped translation (empty
// for none).
struct PoEntry {
    String key;
    String reference;
    String translation;
    String path;
    int32_t line = 0;
};

// Keys probed straight from the scanned bytes (JsonKey), hashed as String keys are.
typedef HashMap<String, PoEntry, JsonKeyTraits> PoKeyMap;

// Deepest folder the tree walk enters below its start: a folder link that leads back up ends there.
const uint32_t kPoMaxTreeDepth = 32;

// The keys of one export. A key is a quoted literal (double or single quotes) whose text begins
// with "@" and holds only bytes 31-126 up to its closing quote of the same kind, or up to the end
// of the file. A key seen again takes the reference of its later occurrence.
class PoKeyCollector {
public:
    // Scans one file of the calling thread's file system; false when it cannot be opened (nothing
    // counted), else true once the whole file was read.
    bool ScanFile(StringView filePath);
    // Scans the bytes of a stream as the file at filePath; true once the whole stream was read.
    bool ScanStream(Stream& in, StringView filePath);
    // Scans every ".json", ".proc" and ".ui" file below the folder of files (consumed), skipping
    // names that begin with "."; folders deeper than kPoMaxTreeDepth are not entered.
    void ScanTree(StringView folder, SharedRef files);
    // Records the key (length bytes from the "@" on) with the current path and line as its
    // reference, replacing the reference of an earlier occurrence.
    void AddKey(const char* key, uint32_t length);

    int32_t line = 1;               // line of the file being scanned
    String path;                    // the file being scanned
    PoKeyMap keys;
    uint32_t filesConsidered = 0;   // files opened and scanned
    uint32_t filesWithKeys = 0;     // files that added a key not seen before

private:
    void ScanFolder(const String& folder, FsSystem& files, uint32_t depth);
};

// The PO escape of a translation: tab, line feed, vertical tab, form feed, carriage return,
// double quote and backslash as backslash sequences; every other byte unchanged.
String PoEscape(StringView text);
// The catalogue text: the header (the template's when language is empty) and one block per entry,
// in the entries' order; keys are escaped as translations are.
String PoCatalogueText(StringView language, const Array<PoEntry>& entries);
// Moves the collector's entries into an array sorted by key (String::Less), each with its reference
// text; the map is left empty.
void PoTakeSortedEntries(PoKeyCollector& collector, Array<PoEntry>& entries);
