// DtArchive: end-record search, central and local headers, stored and deflated entries.
#include "core/DtArchive.h"

#include <cstring>

#include "core/Crc32.h"
#include "core/Inflate.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "core/TextCursor.h"

namespace {

// Reads a zip archive through a stream: Read finds the end record, works out archiveStart and
// loads the first central header. The shared state is the cursor (cursorPosition, cursorIndex) and
// entry: FirstEntry, NextEntry and SeekEntry move the cursor, ReadCentralEntry fills entry, and
// OpenEntry decodes whichever entry is current. Directory and local header offsets count from
// archiveStart, so Read accepts bytes in front of the archive. Header reads seek first, so listing
// and opening entries may alternate on the one stream.
const uint32_t kLocalHeaderSignature = 0x04034B50;
const uint32_t kCentralHeaderSignature = 0x02014B50;
const uint32_t kEndRecordSignature = 0x06054B50;
const uint32_t kCentralHeaderSize = 46;
const uint32_t kLocalHeaderSize = 30;
const uint32_t kEndRecordSize = 22;
const uint32_t kSearchWindow = 1028;    // 1024 bytes plus the 4 that overlap the next window
const uint32_t kSearchReach = 65536;    // the end record lies in the last 64 KiB
// DEFLATE codes a 258-byte match in at least 2 bits, so no input byte yields more output.
const uint64_t kDeflateMaxRatio = 1032;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    // Built byte by byte, so host byte order and alignment do not matter; the casts keep the shift
    // by 24 out of signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadExactly(Stream* stream, void* destination, uint32_t n) {
    return stream->Read(destination, 1, n, true) == n;
}

// Replaces text with exactly n bytes read from the stream.
bool ReadText(Stream* stream, String& text, uint32_t n) {
    text.Clear();
    return n == 0 || text.AppendFromStream(*stream, n) == n;
}

bool SameBytes(const String& a, StringView b) {
    uint32_t n = a.Length();
    // A view without text matches nothing, not even an empty name.
    return b.HasText() && b.Length() == n && (n == 0 || std::memcmp(a.Data(), b.Chars(), n) == 0);
}

} // namespace

DtArchive::DtArchive()
    : endRecordPosition(0), archiveStart(0), thisDisk(0), directoryDisk(0), entriesOnDisk(0), totalEntries(0),
      directorySize(0), directoryOffset(0), commentLength(0), cursorPosition(0), cursorIndex(0) {}

DtArchive::~DtArchive() = default;

StringView DtArchive::TypeName() const {
    return "DtArchive";
}

SharedRef DtArchive::OpenZip(SharedRef stream) {
    Stream* s = stream.As<Stream>();
    if (!s)
        return SharedRef();
    uint8_t head[16];
    uint32_t got = s->Read(head, 1, sizeof head, false);
    // Stricter than Read: the stream must begin with a local header, so an archive with leading
    // data or without entries is refused here.
    if (got < 4 || Le32(head) != kLocalHeaderSignature)
        return SharedRef();
    SharedRef archive(new DtArchive);
    if (!archive.As<DtArchive>()->Read(static_cast<SharedRef&&>(stream)))
        return SharedRef();
    return archive;
}

bool DtArchive::Read(SharedRef streamRef) {
    Stream* stream = streamRef.As<Stream>();
    if (!stream)
        return false;
    uint32_t p = stream->Tell();
    uint32_t r = stream->GetSize();

    // Backward search in windows that overlap by 4 bytes, so a signature across two is found.
    // A stream shorter than a window is searched whole (the window shrinks to fit it).
    uint8_t window[kSearchWindow];
    bool found = false;
    uint32_t d = 0;
    uint32_t index = 0;
    for (uint32_t k = 1; !found; k++) {
        // Pass 1 starts 1028 bytes before the end; pass 2 starts at 2052 and reaches to 1024
        // before it, sharing 4 bytes with pass 1. Pass 64 would start at 65540 and is capped at
        // 65536.
        d = 4 + 1024 * k;
        bool last = d >= kSearchReach;
        if (last)
            d = kSearchReach;
        if (d >= r) {
            d = r;
            last = true;
        }
        uint32_t length = d < kSearchWindow ? d : kSearchWindow;
        // Fewer than 4 bytes cannot hold a signature and would make length - 4 wrap below.
        if (length < 4 || stream->Seek(-static_cast<int32_t>(d), kSeekEnd) != kSeekSuccess ||
            !ReadExactly(stream, window, length))
            return false;
        // Runs from length - 4 down to 0, so the match nearest the end of the stream wins.
        for (uint32_t i = length - 4 + 1; i-- > 0;) {
            if (Le32(window + i) == kEndRecordSignature) {
                found = true;
                index = i;
                break;
            }
        }
        if (last)
            break;
    }
    if (!found)
        return false;

    // GetSize is taken as the bytes left after Tell, making p + r the stream's end. With p = 0, r
    // = 5000, d = 1028 and index 1006 the record is at 4978, 22 bytes before the end.
    uint32_t position = p + r - d + index;
    uint8_t record[kEndRecordSize];
    if (stream->Seek(static_cast<int32_t>(position), kSeekStart) != kSeekSuccess ||
        !ReadExactly(stream, record, kEndRecordSize))
        return false;
    endRecordPosition = position;
    thisDisk = Le16(record + 4);
    directoryDisk = Le16(record + 6);
    entriesOnDisk = Le16(record + 8);
    totalEntries = Le16(record + 10);
    directorySize = Le32(record + 12);
    directoryOffset = Le32(record + 16);
    commentLength = Le16(record + 20);
    if (thisDisk != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
        return false;
    // Summed in 64 bits so that two large fields cannot wrap; the subtraction below then stays at
    // or above zero.
    if (uint64_t(endRecordPosition) < uint64_t(directorySize) + directoryOffset)
        return false;
    // The directory ends where the end record begins. A record at 1100 with size 200 and offset
    // 800 gives 100 bytes of leading data.
    archiveStart = endRecordPosition - directorySize - directoryOffset;
    source = static_cast<SharedRef&&>(streamRef);
    // FirstEntry reads through source, so source is set before it. An archive without entries
    // fails here, having no central header to read.
    if (FirstEntry())
        return true;
    source.Reset();
    return false;
}

bool DtArchive::ReadCentralEntry() {
    Stream* stream = source.As<Stream>();
    if (!stream)
        return false;
    uint8_t header[kCentralHeaderSize];
    uint32_t at = archiveStart + cursorPosition;
    if (stream->Seek(static_cast<int32_t>(at), kSeekStart) != kSeekSuccess ||
        !ReadExactly(stream, header, kCentralHeaderSize) || Le32(header) != kCentralHeaderSignature)
        return false;
    // Filled aside and moved in last, so a failed read keeps the former entry, although the
    // callers have already moved the cursor.
    DtArchiveEntry next;
    next.versionMadeBy = Le16(header + 4);
    next.versionNeeded = Le16(header + 6);
    next.flags = Le16(header + 8);
    next.method = Le16(header + 10);
    next.dosDateTime = Le32(header + 12);
    next.crc32 = Le32(header + 16);
    next.compressedSize = Le32(header + 20);
    next.uncompressedSize = Le32(header + 24);
    next.diskNumberStart = Le16(header + 34);
    next.internalAttributes = Le16(header + 36);
    next.externalAttributes = Le32(header + 38);
    next.localHeaderOffset = Le32(header + 42);
    // Name, extra field and comment follow the fixed header in this order, so the reads must keep
    // it.
    if (!ReadText(stream, next.name, Le16(header + 28)) || !ReadText(stream, next.extra, Le16(header + 30)) ||
        !ReadText(stream, next.comment, Le16(header + 32)))
        return false;
    entry = static_cast<DtArchiveEntry&&>(next);
    return true;
}

FileInfo DtArchive::GetEntryInfo() const {
    FileInfo info{};
    uint32_t n = entry.name.Length();
    // Directories are told by a trailing slash alone; the length test guards the index.
    info.kind = n > 0 && entry.name[n - 1] == '/' ? kFileKindDirectory : kFileKindFile;
    info.size = entry.uncompressedSize;
    info.writeTime = DosDateTimeToMs(entry.dosDateTime);
    return info;
}

String DtArchive::GetEntryName() const {
    return entry.name;
}

uint32_t DtArchive::GetEntryPosition() const {
    return cursorPosition;
}

bool DtArchive::FirstEntry() {
    cursorPosition = directoryOffset;
    cursorIndex = 0;
    return ReadCentralEntry();
}

bool DtArchive::NextEntry() {
    // A count of 0xFFFF is not used as a limit: the walk then ends when no central header can be
    // read at the next position.
    if (totalEntries != 0xFFFF && cursorIndex + 1 == totalEntries)
        return false;
    cursorIndex++;
    // Needs entry to be the one at cursorPosition: a 9-byte name with no extra field or comment
    // advances 46 + 9 = 55 bytes.
    cursorPosition += kCentralHeaderSize + entry.name.Length() + entry.extra.Length() + entry.comment.Length();
    return ReadCentralEntry();
}

// Takes a position from GetEntryPosition. cursorIndex stays as it was, so use the two-argument
// form before walking on with NextEntry, which finds the last entry by index.
bool DtArchive::SeekEntry(uint32_t position) {
    cursorPosition = position;
    return ReadCentralEntry();
}

bool DtArchive::SeekEntry(uint32_t position, uint32_t index) {
    cursorIndex = index;
    return SeekEntry(position);
}

// Scans from the first entry and compares exact bytes, so case matters and the first of duplicate
// names wins. A match stays current, ready for OpenEntry; a miss restores cursor, index and entry.
bool DtArchive::FindEntry(StringView name) {
    uint32_t savedPosition = cursorPosition;
    uint32_t savedIndex = cursorIndex;
    DtArchiveEntry saved = entry;
    if (FirstEntry()) {
        do {
            if (SameBytes(entry.name, name))
                return true;
        } while (NextEntry());
    }
    cursorPosition = savedPosition;
    cursorIndex = savedIndex;
    entry = static_cast<DtArchiveEntry&&>(saved);
    return false;
}

SharedRef DtArchive::OpenEntry() {
    Stream* stream = source.As<Stream>();
    if (!stream)
        return SharedRef();
    uint8_t header[kLocalHeaderSize];
    if (stream->Seek(static_cast<int32_t>(archiveStart + entry.localHeaderOffset), kSeekStart) != kSeekSuccess ||
        !ReadExactly(stream, header, kLocalHeaderSize) || Le32(header) != kLocalHeaderSignature)
        return SharedRef();
    // Sizes deferred to a data descriptor leave zeros here, so such entries cannot be opened.
    if (Le32(header + 18) != entry.compressedSize || Le32(header + 22) != entry.uncompressedSize ||
        Le16(header + 26) != entry.name.Length())
        return SharedRef();
    // The extra field's length comes from the local header because it may differ from the central
    // one.
    uint32_t skip = uint32_t(Le16(header + 26)) + Le16(header + 28);
    if (stream->Seek(static_cast<int32_t>(skip), kSeekCurrent) != kSeekSuccess)
        return SharedRef();

    const uint32_t size = entry.uncompressedSize;
    SharedRef data;
    if (entry.method == 0) {
        data = ReadStreamWindow(source, size);
        MemoryStream* stored = data.As<MemoryStream>();
        if (!stored || stored->Size() != size)  // a stored entry cut short is not an entry
            return SharedRef();
    } else if (entry.method == 8) {
        // Bound the block by what the input can produce before trusting a stated size with it.
        uint32_t available = stream->GetSize();
        if (available > entry.compressedSize)
            available = entry.compressedSize;
        // For example, 100 available bytes admit a stated size of at most 103200.
        if (uint64_t(size) > kDeflateMaxRatio * available)
            return SharedRef();
        MemoryStream* inflated = new MemoryStream(size);
        data = inflated;
        // Checked before inflating, because size is also the limit given for writing into this
        // block.
        if (inflated->Size() != size)
            return SharedRef();
        TextCursor cursor;
        cursor.Open(stream);
        int32_t written = InflateFromCursor(inflated->Data(), size, cursor, entry.compressedSize);
        // The sign is tested before the cast, and output shorter than stated is refused too.
        if (written < 0 || static_cast<uint32_t>(written) != size)
            return SharedRef();
    } else {
        return SharedRef();
    }
    MemoryStream* result = data.As<MemoryStream>();
    // Checks both methods against the central directory's value; an empty entry must state 0, the
    // CRC of no bytes.
    if (Crc32(result->Data(), size) != entry.crc32)
        return SharedRef();
    return data;
}

uint64_t DosDateTimeToMs(uint32_t v) {
    static const int64_t kDaysBefore[2][12] = {
        {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
        {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
    };
    // Seconds are stored in units of two, so 29 means 58; 30 and 31 give 60 and 62 and are refused
    // below.
    int64_t seconds = 2 * (v & 0x1F);
    int64_t minutes = (v >> 5) & 0x3F;
    int64_t hours = (v >> 11) & 0x1F;
    int64_t day = (v >> 16) & 0x1F;
    int64_t month = (v >> 21) & 0xF;
    int64_t year = (v >> 25) + 1980;
    // This must precede the table lookup, where month 0 or 13 would index outside the row.
    if (seconds > 59 || minutes > 59 || hours > 23 || day == 0 || month == 0 || month > 12)
        return ~uint64_t(0);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Whole years, the day of the year and the leap days of earlier years, less the same sum for 1
    // January 1970. For 1 January 1980: 722700 + 1 + 0 + 494 - 19 + 4 - 719528 = 3652 days.
    int64_t days = 365 * year + day + kDaysBefore[leap ? 1 : 0][month - 1] + (year - 1) / 4 - (year - 1) / 100 +
                   (year - 1) / 400 - 719528;
    return static_cast<uint64_t>((((days * 24 + hours) * 60 + minutes) * 60 + seconds) * 1000);
}
