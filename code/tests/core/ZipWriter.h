// Test helper: builds zip archives in memory, entry by entry, with every header field open to
// change so tests can state exactly the malformed archive they need.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

// One entry as it is to be written. The sizes and CRC-32 are computed from the data unless a test
// overrides them; the local header copies the central values unless overridden too.
struct ZipTestEntry {
    std::string name;
    std::vector<uint8_t> data;      // the entry's uncompressed bytes
    // Any other number is written to both headers while the data goes in uncoded, which gives an
    // entry with an unsupported method.
    uint16_t method = 0;            // 0 stored; 8 deflated with zlib
    uint32_t dosDateTime = 0x00210000; // 1980-01-01 00:00:00
    // Goes into the central header only; the local header takes localExtra and does not fall back
    // to this.
    std::string extra;
    std::string comment;
    // Overrides (-1: computed).
    int64_t crc32 = -1;
    int64_t compressedSize = -1;
    int64_t uncompressedSize = -1;
    int64_t localCompressedSize = -1;
    int64_t localUncompressedSize = -1;
    // Changes only the length stated in the local header; the whole name is still written after
    // it.
    int64_t localNameLength = -1;
    std::string localExtra;
    // The computed compressed size follows these bytes, while the CRC-32 and uncompressed size
    // still come from data.
    std::vector<uint8_t> rawData;   // written instead of the coded data when not empty
};

inline ZipTestEntry ZipFile(const std::string& name, const std::string& text, uint16_t method = 0) {
    ZipTestEntry e;
    e.name = name;
    e.data.assign(text.begin(), text.end());
    e.method = method;
    return e;
}

// Only an empty stored entry: no slash is added, so the caller's name must end in one to mark a
// directory.
inline ZipTestEntry ZipDirectory(const std::string& name) {
    ZipTestEntry e;
    e.name = name;
    return e;
}

// Raw DEFLATE (no zlib wrapper) of the bytes at the best compression.
inline std::vector<uint8_t> ZipDeflate(const std::vector<uint8_t>& in) {
    z_stream z{};
    // Negative window bits make zlib leave out its header and checksum, as zip's method 8
    // requires; 15 is the 32 KiB window.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the init because it depends on those settings. With that much
    // room, a single Z_FINISH call can complete the stream.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The archive-level fields; -1 means computed.
struct ZipTestLayout {
    std::string archiveComment;
    int64_t thisDisk = -1;
    int64_t directoryDisk = -1;
    int64_t entriesOnDisk = -1;
    int64_t totalEntries = -1;
    int64_t directorySize = -1;
    // Like the other fields here, this changes only the number written in the end record. The
    // directory stays where it is, and ZipTestArchive still reports its real offset.
    int64_t directoryOffset = -1;
};

// The built archive and where its parts landed.
struct ZipTestArchive {
    std::vector<uint8_t> bytes;
    // Both offset lists run parallel to the entries given to BuildZip and point at each header's
    // signature, so a test can patch a field in bytes at a known distance from there.
    std::vector<uint32_t> localOffsets;
    std::vector<uint32_t> centralOffsets;
    uint32_t directoryOffset = 0;
    uint32_t endRecordOffset = 0;
};

// Low byte first, as zip stores numbers. Higher bits are dropped: 0x12345 is written as 45 23.
inline void ZipPut16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void ZipPut32(std::vector<uint8_t>& out, uint32_t v) {
    ZipPut16(out, v & 0xFFFF);
    ZipPut16(out, v >> 16);
}

inline void ZipPutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Zero counts as an override. The 64-bit parameter leaves room for every 32-bit value, 0xFFFFFFFF
// included, beside the negative "computed" mark.
inline uint32_t ZipPick(int64_t value, uint32_t computed) {
    return value < 0 ? computed : static_cast<uint32_t>(value);
}

// Local headers and data go straight into the archive while the central headers gather in a
// separate buffer, which is appended once all entries are written; the end record closes the
// archive.
inline ZipTestArchive BuildZip(const std::vector<ZipTestEntry>& entries, const ZipTestLayout& layout = {}) {
    ZipTestArchive a;
    std::vector<uint8_t> central;
    for (const ZipTestEntry& e : entries) {
        std::vector<uint8_t> coded = e.method == 8 ? ZipDeflate(e.data) : e.data;
        if (!e.rawData.empty())
            coded = e.rawData;
        // There is one CRC override for both headers, so they always agree on it.
        uint32_t crc = ZipPick(e.crc32, static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size()))));
        uint32_t csize = ZipPick(e.compressedSize, static_cast<uint32_t>(coded.size()));
        uint32_t usize = ZipPick(e.uncompressedSize, static_cast<uint32_t>(e.data.size()));
        uint32_t offset = static_cast<uint32_t>(a.bytes.size());
        a.localOffsets.push_back(offset);

        std::vector<uint8_t>& l = a.bytes;
        // The fixed part of a local header is 30 bytes; the name, extra field and coded data
        // follow it.
        ZipPut32(l, 0x04034B50);
        ZipPut16(l, 20);
        // With no flags set, a reader takes the sizes and CRC-32 from this header and expects no
        // data descriptor after the data.
        ZipPut16(l, 0);
        ZipPut16(l, e.method);
        // One 32-bit write covers two fields, time in the low half and date in the high half.
        ZipPut32(l, e.dosDateTime);
        ZipPut32(l, crc);
        ZipPut32(l, ZipPick(e.localCompressedSize, csize));
        ZipPut32(l, ZipPick(e.localUncompressedSize, usize));
        ZipPut16(l, ZipPick(e.localNameLength, static_cast<uint32_t>(e.name.size())));
        ZipPut16(l, static_cast<uint32_t>(e.localExtra.size()));
        ZipPutText(l, e.name);
        ZipPutText(l, e.localExtra);
        l.insert(l.end(), coded.begin(), coded.end());

        // Relative to the central buffer for now, because the directory's place is unknown until
        // the last entry is written.
        a.centralOffsets.push_back(static_cast<uint32_t>(central.size()));
        ZipPut32(central, 0x02014B50);
        ZipPut16(central, 20);
        ZipPut16(central, 20);
        ZipPut16(central, 0);
        ZipPut16(central, e.method);
        ZipPut32(central, e.dosDateTime);
        ZipPut32(central, crc);
        ZipPut32(central, csize);
        ZipPut32(central, usize);
        ZipPut16(central, static_cast<uint32_t>(e.name.size()));
        ZipPut16(central, static_cast<uint32_t>(e.extra.size()));
        ZipPut16(central, static_cast<uint32_t>(e.comment.size()));
        ZipPut16(central, 0);
        ZipPut16(central, 0);
        ZipPut32(central, 0);
        // Always the real position of the local header; no override reaches it.
        ZipPut32(central, offset);
        ZipPutText(central, e.name);
        ZipPutText(central, e.extra);
        ZipPutText(central, e.comment);
    }
    a.directoryOffset = static_cast<uint32_t>(a.bytes.size());
    // One stored entry "a" with 3 bytes of data takes 30 + 1 + 3 = 34 bytes, so its central offset
    // goes from 0 to 34. Its central header takes 46 + 1 bytes, which puts the end record at 81.
    for (uint32_t& c : a.centralOffsets)
        c += a.directoryOffset;
    a.bytes.insert(a.bytes.end(), central.begin(), central.end());
    a.endRecordOffset = static_cast<uint32_t>(a.bytes.size());
    uint32_t count = static_cast<uint32_t>(entries.size());
    ZipPut32(a.bytes, 0x06054B50);
    ZipPut16(a.bytes, ZipPick(layout.thisDisk, 0));
    ZipPut16(a.bytes, ZipPick(layout.directoryDisk, 0));
    // Both counts are 16-bit fields, so 65536 entries would be written as 0.
    ZipPut16(a.bytes, ZipPick(layout.entriesOnDisk, count));
    ZipPut16(a.bytes, ZipPick(layout.totalEntries, count));
    ZipPut32(a.bytes, ZipPick(layout.directorySize, static_cast<uint32_t>(central.size())));
    ZipPut32(a.bytes, ZipPick(layout.directoryOffset, a.directoryOffset));
    ZipPut16(a.bytes, static_cast<uint32_t>(layout.archiveComment.size()));
    ZipPutText(a.bytes, layout.archiveComment);
    return a;
}
