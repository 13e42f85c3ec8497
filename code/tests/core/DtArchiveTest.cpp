// DtArchive: the end-record search, entry walking and lookup, opening stored and deflated entries,
// refusing malformed archives, and DOS time stamps.
#include "core/DtArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "ZipWriter.h"

namespace {

// An owned MemoryStream over a copy of the bytes.
SharedRef StreamOver(const std::vector<uint8_t>& bytes) {
    // malloc(0) may return null, so empty input still gets a block of one byte, while the stream
    // is told its size is 0.
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return SharedRef(new MemoryStream(block, static_cast<uint32_t>(bytes.size()), true));
}

// The returned pointer is owned by holder, so the caller must keep holder alive while using it. It
// is null when OpenZip refuses the bytes.
DtArchive* Open(SharedRef& holder, const std::vector<uint8_t>& bytes) {
    holder = DtArchive::OpenZip(StreamOver(bytes));
    return holder.As<DtArchive>();
}

// Takes the whole buffer whatever the read position. A refused entry gives "<null>", which keeps
// it apart from an entry that opened with no bytes.
std::string Contents(const SharedRef& stream) {
    MemoryStream* m = stream.As<MemoryStream>();
    return m ? std::string(reinterpret_cast<const char*>(m->Data()), m->Size()) : std::string("<null>");
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++)
        out += piece;
    return out;
}

// Mixes directories, a stored file, a deflated file (method 8) and an empty deflated one. Tests
// rely on the order: fonts/micr.png is entry 1, fonts/symbols.png is entry 2, and there are five
// in all.
std::vector<ZipTestEntry> SampleEntries() {
    return {
        ZipDirectory("fonts/"),
        ZipFile("fonts/micr.png", "stored bytes of the first font"),
        ZipFile("fonts/symbols.png", Repeat("deflated symbols ", 40), 8),
        ZipDirectory("shaders/"),
        ZipFile("shaders/ui-glsl140.ysh", "", 8),
    };
}

TEST(DtArchiveTest, DosDateTimeToMsReadsTheLocalTimeAsUtc) {
    struct Row { uint32_t value; uint64_t ms; const char* name; };
    const uint64_t invalid = ~uint64_t(0);
    // The upper half is the date: 7 bits of years since 1980, 4 of month, 5 of day. The lower half
    // is the time: 5 bits of hours, 6 of minutes, 5 of seconds halved. So 0x285D is year 20, month
    // 2, day 29, and 0x645C is 12, 34 and 28, which doubles to 56. In the last row, 31 days of
    // January and 30 more past February 1st make 61 days.
    const Row rows[] = {
        {0x00210000, 315532800000ull, "1980-01-01 00:00:00"},
        {0x285D645C, 951827696000ull, "2000-02-29 12:34:56, a leap day"},
        {0xF0610000, 4107542400000ull, "2100-03-01, after a century without a leap day"},
        {0xFF9FBF7D, 4354819198000ull, "2107-12-31 23:59:58, the last DOS moment"},
        {0x0021001E, invalid, "seconds 60"},
        {0x00210780, invalid, "minutes 60"},
        {0x0021C000, invalid, "hours 24"},
        {0x00200000, invalid, "day 0"},
        {0x00010000, invalid, "month 0"},
        {0x01A10000, invalid, "month 13"},
        {0x00000000, invalid, "all zero"},
        {0x005F0000, 315532800000ull + 61ull * 86400000ull,
         "1980-02-31 is not checked against the month: it counts as March 2nd"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DosDateTimeToMs(row.value), row.ms) << row.name;
}

TEST(DtArchiveTest, WalksTheCentralDirectoryAndOpensStoredAndDeflatedEntries) {
    std::vector<ZipTestEntry> entries = SampleEntries();
    // A valid stamp with a date and a time of its own, so that the write time is compared for more
    // than the default value.
    entries[1].dosDateTime = 0x285D645C;
    ZipTestArchive zip = BuildZip(entries);
    SharedRef holder;
    DtArchive* archive = Open(holder, zip.bytes);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->TypeName().Compare("DtArchive"), 0);
    EXPECT_EQ(archive->GetEntryIndex(), 0u);
    EXPECT_EQ(archive->GetEntryPosition(), zip.directoryOffset) << "opening stands on the first entry";

    uint32_t i = 0;
    bool more = archive->FirstEntry();
    while (more) {
        // Stops the test before entries[i] is read out of range, should the walk yield too many
        // entries.
        ASSERT_LT(i, entries.size());
        const ZipTestEntry& e = entries[i];
        EXPECT_EQ(std::string(archive->GetEntryName().Data(), archive->GetEntryName().Length()), e.name);
        EXPECT_EQ(archive->GetEntryIndex(), i);
        EXPECT_EQ(archive->GetEntryPosition(), zip.centralOffsets[i]) << e.name;
        FileInfo info = archive->GetEntryInfo();
        bool directory = e.name.back() == '/';
        EXPECT_EQ(info.kind, directory ? kFileKindDirectory : kFileKindFile) << e.name;
        EXPECT_EQ(info.size, e.data.size()) << e.name;
        EXPECT_EQ(info.writeTime, DosDateTimeToMs(e.dosDateTime)) << e.name;
        EXPECT_EQ(info.mode, 0u) << e.name;
        // The two times are combined with OR, so the result is zero only if both are.
        EXPECT_EQ(info.accessTime | info.creationTime, 0u) << e.name;
        // Opening the data in the middle of the walk reads another part of the same stream.
        // NextEntry must still find the next central header afterwards.
        SharedRef data = archive->OpenEntry();
        ASSERT_TRUE(data) << e.name;
        EXPECT_EQ(data->TypeName().Compare("MemoryStream"), 0) << e.name;
        EXPECT_EQ(Contents(data), std::string(e.data.begin(), e.data.end())) << e.name;
        more = archive->NextEntry();
        i++;
    }
    EXPECT_EQ(i, entries.size());
    uint32_t lastPosition = archive->GetEntryPosition();
    EXPECT_FALSE(archive->NextEntry()) << "past the last counted entry";
    EXPECT_EQ(archive->GetEntryPosition(), lastPosition) << "nothing changes at the end";
    EXPECT_EQ(archive->GetEntryIndex(), entries.size() - 1);
}

TEST(DtArchiveTest, TheEndRecordIsFoundBehindCommentsUpToTheSearchReach) {
    // The record is 22 bytes; with a comment of c bytes it starts c + 22 bytes before the end.
    struct Row { size_t comment; bool opens; const char* name; };
    // The search reads windows of 1028 bytes. A comment of 1003 puts the record 1025 bytes before
    // the end, inside the first window. With 1008 it starts at 1030, so its four signature bytes
    // cross the window's edge and are found only if windows overlap. 65514 + 22 is exactly 65536,
    // and one byte more is out of reach.
    const Row rows[] = {
        {0, true, "at the very end, first window"},
        {1003, true, "record wholly inside the first window"},
        {1008, true, "signature straddling the first and second windows"},
        {2000, true, "second window"},
        {65514, true, "record at the first byte of the last window"},
        {65515, false, "record one byte beyond the last 64 KiB"},
    };
    for (const Row& row : rows) {
        ZipTestLayout layout;
        // A run of one letter cannot contain the record's signature, so the search has no false
        // match on its way.
        layout.archiveComment = std::string(row.comment, 'c');
        ZipTestArchive zip = BuildZip(SampleEntries(), layout);
        SharedRef holder;
        DtArchive* archive = Open(holder, zip.bytes);
        EXPECT_EQ(archive != nullptr, row.opens) << row.name;
        if (archive) {
            EXPECT_TRUE(archive->GetEntryName().EqualsCString("fonts/")) << row.name;
        }
    }
}

TEST(DtArchiveTest, ArchivesSmallerThanOneSearchWindowOpen) {
    for (size_t comment : {0u, 10u}) {
        ZipTestLayout layout;
        layout.archiveComment = std::string(comment, 'x');
        ZipTestArchive zip = BuildZip({ZipFile("a", "tiny")}, layout);
        // Makes sure the case is the intended one: the stream is shorter than a window, so the
        // search cannot step back a full 1028 bytes from the end.
        ASSERT_LT(zip.bytes.size(), 1028u);
        SharedRef holder;
        DtArchive* archive = Open(holder, zip.bytes);
        ASSERT_NE(archive, nullptr) << zip.bytes.size() << " bytes";
        EXPECT_EQ(Contents(archive->OpenEntry()), "tiny");
    }
}

TEST(DtArchiveTest, OffsetsCountFromWhereTheArchiveBeginsInTheStream) {
    ZipTestArchive zip = BuildZip(SampleEntries());
    std::vector<uint8_t> bytes(300, 0xEE);
    bytes.insert(bytes.end(), zip.bytes.begin(), zip.bytes.end());
    SharedRef stream = StreamOver(bytes);
    // The position of the stream at the time of the call is taken as the start of the archive.
    // Offsets stored inside count from there, so a stored offset of 0 means byte 300.
    stream.As<MemoryStream>()->Seek(300, kSeekStart);
    SharedRef holder = DtArchive::OpenZip(stream);
    DtArchive* archive = holder.As<DtArchive>();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->GetArchiveStart(), 300u);
    // Finding needs the shifted directory offset and opening needs the shifted local header
    // offset, so both are covered.
    ASSERT_TRUE(archive->FindEntry("fonts/symbols.png"));
    EXPECT_EQ(Contents(archive->OpenEntry()), Repeat("deflated symbols ", 40));
}

TEST(DtArchiveTest, OpenZipRefusesWhatIsNoArchive) {
    EXPECT_FALSE(DtArchive::OpenZip(SharedRef())) << "null stream";
    ZipTestArchive zip = BuildZip(SampleEntries());
    struct Row { const char* name; std::vector<uint8_t> bytes; };
    std::vector<Row> rows;
    rows.push_back({"empty stream", {}});
    rows.push_back({"three bytes of a signature", {0x50, 0x4B, 0x03}});
    // Keeps the directory and a whole end record, but the first bytes now belong to a central
    // header instead of a local one.
    std::vector<uint8_t> central(zip.bytes.begin() + zip.directoryOffset, zip.bytes.end());
    rows.push_back({"no local header first", central});
    std::vector<uint8_t> noEnd(zip.bytes.begin(), zip.bytes.begin() + zip.endRecordOffset);
    rows.push_back({"no end record", noEnd});
    // Leaves 21 of the record's 22 bytes: the signature can still be found, but the record does
    // not fit before the end.
    std::vector<uint8_t> cut(zip.bytes.begin(), zip.bytes.end() - 1);
    rows.push_back({"end record cut short", cut});
    rows.push_back({"archive without entries", BuildZip({}).bytes});
    for (const Row& row : rows) {
        SharedRef holder;
        EXPECT_EQ(Open(holder, row.bytes), nullptr) << row.name;
    }
}

TEST(DtArchiveTest, ReadRefusesInconsistentEndRecords) {
    struct Row { const char* name; ZipTestLayout layout; };
    std::vector<Row> rows(6);
    rows[0].name = "two disks: this disk 1";
    rows[0].layout.thisDisk = 1;
    rows[1].name = "directory on disk 1";
    rows[1].layout.directoryDisk = 1;
    rows[2].name = "entries on this disk differ from the total";
    // The sample has five entries, so a count of 4 for this disk disagrees with the total.
    rows[2].layout.entriesOnDisk = 4;
    rows[3].name = "directory size and offset reach past the end record";
    rows[3].layout.directorySize = 0x7FFFFFFF;
    rows[4].name = "directory offset that wraps with the size";
    // Added to the directory size in 32 bits, this wraps round to a small number, so comparing
    // only the sum with the end record's position would let it pass.
    rows[4].layout.directoryOffset = 0xFFFFFFF0u;
    rows[5].name = "directory offset not at a central header";
    rows[5].layout.directoryOffset = 3;
    // With size 0 the range check passes, so the refusal has to come from byte 3, inside the first
    // local header, where no central header begins.
    rows[5].layout.directorySize = 0;
    for (const Row& row : rows) {
        ZipTestArchive zip = BuildZip(SampleEntries(), row.layout);
        SharedRef holder;
        EXPECT_EQ(Open(holder, zip.bytes), nullptr) << row.name;
    }
}

TEST(DtArchiveTest, FindEntryMatchesWholeNamesAndRestoresTheCursorOnAMiss) {
    ZipTestArchive zip = BuildZip(SampleEntries());
    SharedRef holder;
    DtArchive* archive = Open(holder, zip.bytes);
    ASSERT_NE(archive, nullptr);
    // Moves to entry 2, neither first nor last, so that a restored cursor differs from one that
    // was reset to the start or left at the end.
    ASSERT_TRUE(archive->NextEntry());
    ASSERT_TRUE(archive->NextEntry());  // on fonts/symbols.png
    struct Row { const char* name; bool found; };
    const Row rows[] = {
        {"fonts/", true},             // the first entry is compared too
        {"shaders/ui-glsl140.ysh", true},
        {"fonts", false},             // directories carry their '/'
        {"FONTS/", false},            // case-sensitive
        {"fonts/micr.pn", false},     // whole names only
        {"/fonts/micr.png", false},   // the archive itself strips nothing
        {"", false},
    };
    for (const Row& row : rows) {
        bool found = archive->FindEntry(row.name);
        EXPECT_EQ(found, row.found) << row.name;
        if (found) {
            EXPECT_TRUE(archive->GetEntryName().EqualsCString(row.name)) << row.name;
            // A hit moves the cursor, so it is put back on entry 2 for the next row.
            ASSERT_TRUE(archive->FindEntry("fonts/symbols.png"));
        } else {
            EXPECT_TRUE(archive->GetEntryName().EqualsCString("fonts/symbols.png")) << row.name;
            EXPECT_EQ(archive->GetEntryIndex(), 2u) << row.name;
            EXPECT_EQ(archive->GetEntryPosition(), zip.centralOffsets[2]) << row.name;
        }
    }
}

TEST(DtArchiveTest, AnUncountedDirectoryEndsAtTheFirstHeaderThatCannotBeRead) {
    ZipTestLayout layout;
    // Both counts are set alike because a difference between them is refused on opening. With
    // 0xFFFF the walk goes on until a header fails to read, instead of stopping at a count.
    layout.entriesOnDisk = 0xFFFF;
    layout.totalEntries = 0xFFFF;
    ZipTestArchive zip = BuildZip(SampleEntries(), layout);
    SharedRef holder;
    DtArchive* archive = Open(holder, zip.bytes);
    ASSERT_NE(archive, nullptr);
    // Starts at 1 because opening already stands on the first entry; four steps succeed and the
    // fifth meets the end record.
    uint32_t count = 1;
    while (archive->NextEntry())
        count++;
    EXPECT_EQ(count, 5u) << "the end record after the last header stops the walk";
    EXPECT_TRUE(archive->FindEntry("shaders/ui-glsl140.ysh"));
    EXPECT_TRUE(archive->SeekEntry(zip.centralOffsets[1]));
    EXPECT_TRUE(archive->GetEntryName().EqualsCString("fonts/micr.png"));
    // One byte further on the signature no longer matches. The new header must be checked before
    // the current entry is replaced.
    EXPECT_FALSE(archive->SeekEntry(zip.centralOffsets[1] + 1)) << "no header there";
    EXPECT_TRUE(archive->GetEntryName().EqualsCString("fonts/micr.png")) << "a failed read keeps the entry";
}

TEST(DtArchiveTest, OpenEntryRefusesEntriesThatDoNotReadBackExactly) {
    const std::string text = Repeat("0123456789abcdef", 20);
    struct Row { const char* name; ZipTestEntry entry; };
    std::vector<Row> rows;
    // The entry is taken by value, so e can be reused for the next row.
    auto add = [&](const char* name, ZipTestEntry e) { rows.push_back({name, e}); };
    ZipTestEntry e = ZipFile("f", text, 8);
    // Only the local header is changed, so it disagrees with the central one, which keeps the true
    // size.
    e.localCompressedSize = 1;
    add("local compressed size differs", e);
    e = ZipFile("f", text, 8);
    e.localUncompressedSize = 0;
    add("sizes deferred to a data descriptor", e);
    e = ZipFile("f", text, 0);
    e.localNameLength = 2;
    add("local name length differs", e);
    e = ZipFile("f", text, 12);
    add("unsupported method", e);
    e = ZipFile("f", text, 8);
    // Both headers state 321 bytes while the text has 320. They agree with each other, so the
    // mismatch appears only when the data is inflated.
    e.uncompressedSize = text.size() + 1;
    e.localUncompressedSize = text.size() + 1;
    add("deflated data one byte short of the stated size", e);
    e = ZipFile("f", text, 8);
    // The opposite case: 319 bytes are stated, and the data still has one to give when the output
    // is full.
    e.uncompressedSize = text.size() - 1;
    e.localUncompressedSize = text.size() - 1;
    add("deflated data one byte longer than the stated size", e);
    e = ZipFile("f", text, 8);
    // Deflate expands at most about 1032 to 1, so the few bytes this text packs into can never
    // yield 4 GiB.
    e.uncompressedSize = 0xFFFFFFFFu;
    e.localUncompressedSize = 0xFFFFFFFFu;
    add("a size no input of this length can inflate to", e);
    e = ZipFile("f", text, 0);
    // Sizes, method and data all fit here, so only the checksum can reveal the difference.
    e.crc32 = 0x12345678;
    add("stored entry with a wrong CRC-32", e);
    e = ZipFile("f", text, 8);
    e.crc32 = 0x12345678;
    add("deflated entry with a wrong CRC-32", e);
    e = ZipFile("f", text, 0);
    // All four sizes agree, as a stored entry requires, so the end of the stream is what makes the
    // read fail.
    e.compressedSize = e.uncompressedSize = 100000;
    e.localCompressedSize = e.localUncompressedSize = 100000;
    add("stored data running past the end of the stream", e);
    for (const Row& row : rows) {
        ZipTestArchive zip = BuildZip({row.entry, ZipFile("after", "x")});
        SharedRef holder;
        DtArchive* archive = Open(holder, zip.bytes);
        // The archive itself has to open, since these faults lie in the entry's local header or
        // data and come to light only in OpenEntry.
        ASSERT_NE(archive, nullptr) << row.name;
        EXPECT_FALSE(archive->OpenEntry()) << row.name;
    }
}

TEST(DtArchiveTest, LocalExtraFieldsAndEmptyEntriesOpen) {
    ZipTestEntry withExtra = ZipFile("extra", "after the local extra field", 8);
    // The local extra field has 37 bytes and the central one 13, so the data must be located by
    // the local header's lengths. Using the central ones would start 24 bytes too early.
    withExtra.localExtra = std::string(37, 'e');
    withExtra.extra = "central extra";
    withExtra.comment = "entry comment";
    ZipTestArchive zip = BuildZip({withExtra, ZipFile("empty", "", 0), ZipFile("empty-deflated", "", 8)});
    SharedRef holder;
    DtArchive* archive = Open(holder, zip.bytes);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->CurrentEntry().comment.EqualsCString("entry comment"));
    EXPECT_EQ(Contents(archive->OpenEntry()), "after the local extra field");
    ASSERT_TRUE(archive->NextEntry());
    // An empty entry opens as a stream of size 0; a null one would give "<null>" here.
    EXPECT_EQ(Contents(archive->OpenEntry()), "");
    ASSERT_TRUE(archive->NextEntry());
    EXPECT_EQ(Contents(archive->OpenEntry()), "");
}

#ifndef _WIN32 // runs the zip tool through a POSIX shell
TEST(DtArchiveTest, ArchivesOfTheZipToolOpenThroughAFileStream) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the zip tool is not installed";
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/dtarchive-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string root(folder);
    // Long and repetitive, so that the tool chooses to deflate it, as the check for method 8 below
    // expects.
    std::string big = Repeat("a line of text that compresses well\n", 300);
    ASSERT_EQ(std::system(("mkdir -p " + root + "/in/sub && printf 'hello' > " + root + "/in/sub/small.txt").c_str()), 0);
    FILE* f = std::fopen((root + "/in/big.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
    // Zipping "." from inside the folder gives names such as "big.txt" with no leading folder,
    // which FindEntry needs because it compares whole names. With -r the folder "sub/" gets an
    // entry too.
    ASSERT_EQ(std::system(("cd " + root + "/in && zip -q -r ../out.zip .").c_str()), 0);

    SharedRef stream(OpenFileStream((root + "/out.zip").c_str(), kOpenModeRead, 4096));
    ASSERT_TRUE(stream);
    SharedRef holder = DtArchive::OpenZip(stream);
    DtArchive* archive = holder.As<DtArchive>();
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->FindEntry("big.txt"));
    EXPECT_EQ(archive->CurrentEntry().method, 8);
    EXPECT_EQ(Contents(archive->OpenEntry()), big);
    ASSERT_TRUE(archive->FindEntry("sub/small.txt"));
    EXPECT_EQ(Contents(archive->OpenEntry()), "hello");
    EXPECT_TRUE(archive->FindEntry("sub/"));
    EXPECT_EQ(archive->GetEntryInfo().kind, kFileKindDirectory);
    // Lets go of the archive before its files are deleted; stream may still hold the file open,
    // which POSIX allows.
    holder.Reset();
    std::system(("rm -rf " + root).c_str());
}
#endif

} // namespace
