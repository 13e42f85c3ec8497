// DtArchive: read-only zip archives, walked through a cursor over the central directory.
#pragma once
#include <cstdint>

#include "core/DataObj.h"
#include "core/HostFile.h"
#include "core/String.h"

// The fields of one central directory header, in file order.
struct DtArchiveEntry {
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;              // kept, not interpreted
    uint16_t method = 0;             // 0 stored, 8 deflate; others cannot be opened
    uint32_t dosDateTime = 0;        // DOS time in the low half, date in the high half
    uint32_t crc32 = 0;              // checked against every entry opened
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;   // the entry's size
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;  // from the archive start
    String name;                     // '/'-separated path; a directory's ends in '/'
    String extra;
    String comment;
};

// A zip archive over a source stream that it keeps. It never writes. The cursor (a central
// directory position relative to the archive start, an entry index and the entry read there) is
// its only mutable state, so users that share an archive between threads serialise their calls
// (FsArchiveTree does). Nothing is logged: every failure answers false or null.
class DtArchive : public DataObj {
public:
    // An archive without a source.
    DtArchive();
    ~DtArchive() override;

    // "DtArchive".
    StringView TypeName() const override;
    // Finds the end record in the last 64 KiB of the stream (from its position on), checks it and
    // stands on the first entry; keeps the stream on success. The reference is consumed.
    bool Read(SharedRef stream) override;

    // The current entry's stat record: kind 3 for a name ending in '/', else 5; its uncompressed
    // size; its DOS time as the write time; everything else 0.
    virtual FileInfo GetEntryInfo() const;
    // The current entry's name.
    virtual String GetEntryName() const;
    // The cursor position: the current header's offset from the archive start.
    virtual uint32_t GetEntryPosition() const;
    // Stands on the first central header (index 0); false when it cannot be read.
    virtual bool FirstEntry();
    // Moves to the header after the current one; false, with nothing changed, when the index is the
    // last of a counted directory; otherwise false when that header cannot be read.
    virtual bool NextEntry();
    // Stands on the entry of exactly that name (bytes compared, case-sensitive); when there is
    // none, the cursor is put back as it was and the answer is false.
    virtual bool FindEntry(StringView name);
    // The current entry's data, read whole into a new MemoryStream: stored entries copied, deflated
    // ones inflated. Null when the local header is missing or disagrees with the central one, the
    // method is not 0 or 8, the data is short or does not inflate to exactly the stated size, or
    // its CRC-32 differs from the central one.
    virtual SharedRef OpenEntry();
    // Stands on the header at that position; the index is not changed.
    virtual bool SeekEntry(uint32_t position);

    // The index of the current entry in the central directory.
    uint32_t GetEntryIndex() const { return cursorIndex; }
    // Stands on the header at that position and takes the index with it (as a directory walk that
    // remembered both needs, when other lookups moved the cursor in between).
    bool SeekEntry(uint32_t position, uint32_t index);
    // The current entry's fields.
    const DtArchiveEntry& CurrentEntry() const { return entry; }
    // Stream position from which the archive's offsets count.
    uint32_t GetArchiveStart() const { return archiveStart; }
    // Total entries as the end record states them (0xFFFF: not counted).
    uint32_t GetTotalEntries() const { return totalEntries; }

    // An archive over a stream that begins (at its position) with a local file header; null when
    // the stream is null, does not begin so, or DtArchive::Read fails. The reference is consumed.
    static SharedRef OpenZip(SharedRef stream);

private:
    // Reads the header at archive start + cursor position into the current entry; a failed read
    // leaves the previous entry's fields in place.
    bool ReadCentralEntry();

    SharedRef source;
    uint32_t endRecordPosition;
    uint32_t archiveStart;
    uint16_t thisDisk;
    uint16_t directoryDisk;
    uint16_t entriesOnDisk;
    uint16_t totalEntries;
    uint32_t directorySize;
    uint32_t directoryOffset;
    uint16_t commentLength;
    uint32_t cursorPosition;
    uint32_t cursorIndex;
    DtArchiveEntry entry;
};

// Milliseconds since 1970-01-01 00:00 of a DOS time (low 16 bits) and date (high 16 bits), the
// local time read as UTC; all 64 bits set for an invalid value (seconds, minutes or hours out of
// range, day 0, month 0 or above 12; the day is not checked against the month).
uint64_t DosDateTimeToMs(uint32_t dosDateTime);
