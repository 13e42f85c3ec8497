// Memory streams: element reads and writes, byte orders, clamped seeks, and the stream helpers
// (size, windows, counted strings, arrays).
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/WString.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A memory stream over a copy of the bytes, kept alive by the test.
struct Bytes {
    // Members are initialised in the order of their declaration, so data must stay declared before
    // stream: the constructor takes data.data() and data.size() after the move. The stream works
    // directly on these bytes, and the write tests read their results from data, so the vector
    // must not be resized afterwards.
    explicit Bytes(std::vector<uint8_t> v) : data(std::move(v)), stream(data.data(), uint32_t(data.size()), false) {
        stream.SetRefCount(0x40000000);  // on the stack: never freed by counting
    }
    std::vector<uint8_t> data;
    MemoryStream stream;
};

// Each byte holds its own offset (modulo 256), so a value that was read tells where in the block
// it came from.
std::vector<uint8_t> Sequence(uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint8_t(i);
    return v;
}

TEST(MemoryStream, ShortReadReturnsWholeElementsAndSetsEndFlag) {
    Bytes b(Sequence(20));
    b.stream.Seek(10, kSeekStart);
    uint32_t out[3] = {0, 0, 0};
    // From position 10 ten bytes are left, which is two whole elements and two bytes over. The
    // position moves by 2 × 4 to 18, not to the end, and out[2] is not part of the result.
    EXPECT_EQ(b.stream.Read(out, 4, 3, true), 2u);
    EXPECT_EQ(b.stream.Tell(), 18u);
    EXPECT_TRUE(b.stream.endFlag);
    EXPECT_EQ(out[0], 0x0D0C0B0Au);
    // The flag is only informational: what is left can still be read.
    uint8_t rest[4] = {0, 0, 0, 0};
    EXPECT_EQ(b.stream.Read(rest, 1, 4, true), 2u);
    EXPECT_EQ(rest[0], 18);
    EXPECT_EQ(rest[1], 19);
}

TEST(MemoryStream, PeekKeepsThePosition) {
    Bytes b(Sequence(8));
    uint8_t out[4];
    // With advance false the bytes are delivered but the position stays. The request was met in
    // full, so the end flag is not raised either.
    EXPECT_EQ(b.stream.Read(out, 1, 4, false), 4u);
    EXPECT_EQ(b.stream.Tell(), 0u);
    EXPECT_FALSE(b.stream.endFlag);
}

TEST(MemoryStream, ElementCountTimesSizeDoesNotWrap) {
    // 4 × 0x40000001 passes 4 GiB; 32-bit arithmetic would have seen 4 bytes (one element).
    Bytes b(Sequence(10));
    uint32_t out[3];
    // The destination has room for just three elements, so the test relies on the count being cut
    // to 10 / 4 = 2 before anything is copied.
    EXPECT_EQ(b.stream.Read(out, 4, 0x40000001u, true), 2u);
    EXPECT_EQ(b.stream.Tell(), 8u);
}

TEST(MemoryStream, EmptyOrDegenerateReadsGiveNothing) {
    // A null block counts as empty whatever size is passed with it: Size() gives 0, not 10, and a
    // read sets the end flag without touching the destination.
    MemoryStream none(nullptr, 10, false);
    none.SetRefCount(0x40000000);
    uint8_t out[4];
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.Read(out, 1, 4, true), 0u);
    EXPECT_TRUE(none.endFlag);
    Bytes b(Sequence(8));
    EXPECT_EQ(b.stream.Read(out, 0, 4, true), 0u) << "element size 0";
    EXPECT_EQ(b.stream.Read(out, 1, 0, true), 0u) << "count 0";
    EXPECT_EQ(b.stream.Write(out, 1, 0, true), 0u);
}

TEST(MemoryStream, WritesStopAtTheEndOfTheBlock) {
    Bytes b(std::vector<uint8_t>(10, 0xEE));
    uint32_t values[2] = {0x11223344u, 0x55667788u};
    b.stream.Seek(3, kSeekStart);  // 7 bytes left: one element fits
    // Elements are written whole or not at all. The first takes bytes 3 to 6; the second would
    // need bytes 7 to 10 of a block that ends at 9, so byte 7 keeps its 0xEE.
    EXPECT_EQ(b.stream.Write(values, 4, 2, true), 1u);
    EXPECT_EQ(b.stream.Tell(), 7u);
    EXPECT_FALSE(b.stream.endFlag) << "a write never sets the end flag";
    EXPECT_EQ(b.data[3], 0x44);
    EXPECT_EQ(b.data[7], 0xEE);
    // 3 bytes left: nothing fits.
    EXPECT_EQ(b.stream.Write(values, 4, 2, true), 0u);
    EXPECT_EQ(b.stream.Tell(), 7u);
    // Without advance the position stays.
    b.stream.Seek(0, kSeekStart);
    EXPECT_EQ(b.stream.Write(values, 4, 1, false), 1u);
    EXPECT_EQ(b.stream.Tell(), 0u);
}

// Targets from 0 to the size, both included, are taken as they are. Everything else goes to the
// end, and that includes targets before the start: 50 − 60 = −10 lands at 100, not at 0.
TEST(MemoryStream, SeeksOutsideTheBlockLandAtTheEnd) {
    struct Case {
        const char* name;
        int32_t offset;
        uint32_t origin;
        uint32_t expected;
    } cases[] = {
        {"-60 from position 50", -60, kSeekCurrent, 100},
        {"-100 from the end", -100, kSeekEnd, 0},
        {"-101 from the end", -101, kSeekEnd, 100},
        {"150 from the start", 150, kSeekStart, 100},
        {"-1 from the start", -1, kSeekStart, 100},
        {"50 from position 50", 50, kSeekCurrent, 100},
        {"51 from position 50", 51, kSeekCurrent, 100},
        {"-50 from position 50", -50, kSeekCurrent, 0},
        {"0 from the end", 0, kSeekEnd, 100},
        {"1 from the end", 1, kSeekEnd, 100},
        {"unknown origin keeps the position", 7, 768, 50},
    };
    for (const Case& c : cases) {
        MemoryStream s(100);
        s.SetRefCount(0x40000000);
        s.Seek(50, kSeekStart);
        // A clamped seek and one with an unknown origin report success as well, so the return
        // value does not tell a caller that the target was missed. Tell() has to be compared for
        // that.
        EXPECT_EQ(s.Seek(c.offset, c.origin), kSeekSuccess) << c.name;
        EXPECT_EQ(s.Tell(), c.expected) << c.name;
    }
}

TEST(MemoryStream, ByteOrderConversion) {
    Bytes b({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04});
    // Conversion works on elements, so the element size a caller passes decides which bytes are
    // swapped. The reads below do not advance, so each one starts again at byte 0.
    b.stream.dataByteOrder = kByteOrder_Big;

    uint32_t word = 0;
    EXPECT_EQ(b.stream.Read(&word, 4, 1, false), 1u);
    EXPECT_EQ(word, 0x12345678u) << "4-byte element";

    uint16_t halves[2];
    // Each element is reversed by itself and their order stays: 12 34 56 78 gives 0x1234, 0x5678.
    // Read as one 4-byte element, the same bytes gave 0x12345678.
    EXPECT_EQ(b.stream.Read(halves, 2, 2, false), 2u);
    EXPECT_EQ(halves[0], 0x1234u) << "2-byte elements";
    EXPECT_EQ(halves[1], 0x5678u);

    uint64_t wide = 0;
    EXPECT_EQ(b.stream.Read(&wide, 8, 1, false), 1u);
    EXPECT_EQ(wide, 0x123456789ABCDEF0ull) << "8-byte element";

    uint8_t triples[6];
    EXPECT_EQ(b.stream.Read(triples, 3, 2, false), 2u);
    const uint8_t reversed[6] = {0x56, 0x34, 0x12, 0xBC, 0x9A, 0x78};
    EXPECT_EQ(std::memcmp(triples, reversed, 6), 0) << "3-byte elements are reversed";

    uint8_t single[4];
    EXPECT_EQ(b.stream.Read(single, 1, 4, false), 4u);
    EXPECT_EQ(std::memcmp(single, b.data.data(), 4), 0) << "element size 1 is never changed";

    // Writes convert a copy: the caller's source stays as it was.
    uint32_t source = 0xAABBCCDDu;
    // In a little-endian host's memory the source is DD CC BB AA, and the stream receives AA BB CC
    // DD. The source must be left alone because the caller may go on using it.
    EXPECT_EQ(b.stream.Write(&source, 4, 1, true), 1u);
    EXPECT_EQ(source, 0xAABBCCDDu);
    EXPECT_EQ(b.data[0], 0xAA);
    EXPECT_EQ(b.data[3], 0xDD);
}

TEST(MemoryStream, SwapHelpers) {
    uint8_t five[5] = {1, 2, 3, 4, 5};
    // With an odd length the middle byte is its own partner and stays in place.
    ReverseBytes(five, 5);
    EXPECT_EQ(five[0], 5);
    EXPECT_EQ(five[2], 3);
    EXPECT_EQ(five[4], 1);
    uint8_t big[2 * 16];
    for (int i = 0; i < 32; ++i)
        big[i] = uint8_t(i);
    // The arguments are the element size and then the count. Each 16-byte element is reversed
    // within itself, so the first starts with 15 and the second with 31; exchanging the two
    // numbers would swap neighbouring bytes instead.
    SwapElements(big, 16, 2);
    EXPECT_EQ(big[0], 15);
    EXPECT_EQ(big[16], 31);
}

TEST(GrowableMemoryStream, GrowsWithWritesAndReadsBack) {
    GrowableMemoryStream s;
    s.SetRefCount(0x40000000);
    EXPECT_EQ(s.Size(), 0u);
    std::vector<uint8_t> text(100, 'x');
    EXPECT_EQ(s.Write(text.data(), 1, 40, true), 40u);
    EXPECT_EQ(s.Bytes().Capacity(), 64u);
    // 40 + 30 = 70 bytes no longer fit into 64, which forces one growth step. The rule gives 102,
    // more than the 70 needed, so the capacity seen here comes from the rule and not from the
    // request.
    EXPECT_EQ(s.Write(text.data(), 1, 30, true), 30u);
    EXPECT_EQ(s.Bytes().Capacity(), 102u) << "the Array growth rule: 64 × 8 / 5";
    EXPECT_EQ(s.Size(), 70u);

    // Overwriting inside keeps the size; a write across the end extends it.
    s.Seek(60, kSeekStart);
    uint32_t words[3] = {0x64636261u, 0x64636261u, 0x64636261u};  // "abcd" three times
    // Twelve bytes from position 60 reach 72: ten replace old content and two extend the stream,
    // so the size grows by 2 and not by 12.
    EXPECT_EQ(s.Write(words, 4, 3, true), 3u);
    EXPECT_EQ(s.Size(), 72u);
    EXPECT_EQ(s.Tell(), 72u);
    // Seeks clamp to the size, never to 0.
    EXPECT_EQ(s.Seek(5, kSeekCurrent), kSeekSuccess);
    EXPECT_EQ(s.Tell(), 72u);
    // 72 − 12 = 60, exactly where the three words were written.
    s.Seek(-12, kSeekEnd);
    char back[12];
    EXPECT_EQ(s.Read(back, 1, 12, true), 12u);
    EXPECT_EQ(std::string(back, 12), "abcdabcdabcd");
    EXPECT_EQ(s.Read(back, 1, 1, true), 0u);
    EXPECT_TRUE(s.endFlag);

    // A peek-write leaves the position.
    s.Seek(0, kSeekStart);
    EXPECT_EQ(s.Write(words, 4, 1, false), 1u);
    EXPECT_EQ(s.Tell(), 0u);
}

TEST(GrowableMemoryStream, SizeArithmeticIsSixtyFourBit) {
    // 0x10000 × 0x10001 bytes pass 4 GiB; in 32 bits the new size would wrap to 0x10000 while the
    // copy ran far beyond it. The write is refused whole.
    GrowableMemoryStream s;
    s.SetRefCount(0x40000000);
    uint8_t small[16] = {};
    s.Write(small, 1, 16, true);
    // A fixed block would take the elements that fit. The growable stream has no such limit to cut
    // to, so it writes nothing and keeps its size and position at 16.
    EXPECT_EQ(s.Write(small, 0x10000u, 0x10001u, true), 0u);
    EXPECT_EQ(s.Size(), 16u);
    EXPECT_EQ(s.Tell(), 16u);
    EXPECT_EQ(s.Write(small, 0, 5, true), 0u) << "element size 0";
}

TEST(StreamHelpers, GetSizeCountsFromThePosition) {
    MemoryStream s(100);
    s.SetRefCount(0x40000000);
    s.Seek(30, kSeekStart);
    // Unlike Size(), GetSize() gives what is left after the position: 100 − 30 = 70. The position
    // must be the same afterwards, since callers go on reading from it.
    EXPECT_EQ(s.GetSize(), 70u);
    EXPECT_EQ(s.Tell(), 30u);
}

// The text follows a length byte, then padding that brings the bytes taken, length byte included,
// to a multiple of the alignment: with length 4 and alignment 2, 1 + 4 = 5 is followed by 1
// skipped byte. An alignment of 0 means no padding.
TEST(StreamHelpers, AppendCountedFromStream) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t alignment;
        const char* text;
        uint32_t position;  // after the call
    } cases[] = {
        {"alignment 2, length 4: 5 read, 1 skipped", {4, 'a', 'b', 'c', 'd', 0, 'z'}, 2, "abcd", 6},
        {"alignment 2, length 5: 6 read, none skipped", {5, 'a', 'b', 'c', 'd', 'e', 'z'}, 2, "abcde", 6},
        {"alignment 4, length 0: 1 read, 3 skipped", {0, 1, 2, 3, 'z'}, 4, "", 4},
        {"alignment 4, length 3: 4 read, none skipped", {3, 'x', 'y', 'z', 'w'}, 4, "xyz", 4},
        {"alignment 0: no skip", {2, 'h', 'i', 0, 0}, 0, "hi", 3},
        {"short text is sized by the bytes read", {10, 'a', 'b', 'c'}, 0, "abc", 4},
        {"no length byte at all", {}, 4, "", 0},
    };
    for (const Case& c : cases) {
        Bytes b(c.bytes);
        // The earlier content shows that text is appended and not assigned. In the case without a
        // length byte it must come through unchanged.
        String s("pre:");
        s.AppendCountedFromStream(b.stream, c.alignment);
        EXPECT_TRUE(s.EqualsCString((std::string("pre:") + c.text).c_str())) << c.name << ": got '" << s.CStr() << "'";
        EXPECT_EQ(b.stream.Tell(), c.position) << c.name;
    }
}

TEST(StreamHelpers, AppendFromStreamSizesByBytesRead) {
    Bytes b({'o', 'n', 'e'});
    String s("x");
    EXPECT_EQ(s.AppendFromStream(b.stream, 10), 3u);
    EXPECT_EQ(s.Length(), 4u) << "only the bytes the stream delivered become text";
    EXPECT_TRUE(s.EqualsCString("xone"));

    // A length from the data does not demand its allocation: 2 GiB asked, 5 bytes there.
    Bytes tail({'1', '2', '3', '4', '5'});
    String t;
    EXPECT_EQ(t.AppendFromStream(tail.stream, 0x7FFFFFFFu), 5u);
    EXPECT_TRUE(t.EqualsCString("12345"));
    EXPECT_LE(t.Capacity(), 256u * 1024u) << "growth stays within one read chunk of the data";

    // Long reads span the inner chunks.
    std::vector<uint8_t> big(200000);
    // The pattern repeats every 26 bytes, which does not divide a power of two, so a chunk of such
    // a size that was repeated or stored at the wrong place would break the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t('a' + i % 26);
    Bytes large(big);
    String u;
    EXPECT_EQ(u.AppendFromStream(large.stream, 200000), 200000u);
    EXPECT_EQ(std::memcmp(u.Data(), big.data(), big.size()), 0);
}

TEST(StreamHelpers, WStringAppendFromStreamReadsConvertedUnits) {
    Bytes b({0x00, 0x41, 0x00, 0x42, 0x00});
    b.stream.dataByteOrder = kByteOrder_Big;
    WString w;
    // The argument and the result count 16-bit units, not bytes. Each pair is converted from the
    // stream's order, so 00 41 becomes 0x0041, the letter A.
    EXPECT_EQ(w.AppendFromStream(b.stream, 4), 2u) << "two whole units, the odd byte is not one";
    ASSERT_EQ(w.Length(), 2u);
    EXPECT_EQ(w[0], u'A');
    EXPECT_EQ(w[1], u'B');
}

// A stream that claims more bytes than it delivers, like a file that shrank while being read.
class ShortStream : public MemoryStream {
public:
    // The full size goes to the base class, so Size() goes on claiming it, while limit is the
    // position at which Read stops delivering.
    ShortStream(void* block, uint32_t size, uint32_t deliver) : MemoryStream(block, size, false), limit(deliver) {}
    StringView TypeName() const override { return "ShortStream"; }
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override {
        uint32_t left = limit > Tell() ? limit - Tell() : 0;
        // The count is cut to whole elements below the limit: at position 20 with limit 30, a
        // request for 50 single bytes becomes 10. An element size of 0 skips the division and is
        // left to the base class.
        if (elementSize && count > left / elementSize)
            count = left / elementSize;
        return MemoryStream::Read(destination, elementSize, count, advance);
    }
    uint32_t limit;
};

TEST(StreamHelpers, ReadStreamWindowCopiesFromThePosition) {
    std::vector<uint8_t> data = Sequence(20);
    MemoryStream* source = new MemoryStream(data.data(), 20, false);
    // keep owns the stream from here on, and source is a plain pointer that is valid only as long
    // as a reference is held.
    SharedRef keep(source);
    source->Seek(5, kSeekStart);
    SharedRef window(ReadStreamWindow(keep, 10));
    MemoryStream* w = window.As<MemoryStream>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size(), 10u);
    EXPECT_EQ(w->Data()[0], 5);
    EXPECT_EQ(w->Data()[9], 14);
    // The window is a copy of bytes 5 to 14, and the source is put back to where it stood, so
    // making a window does not disturb a reader of the source.
    EXPECT_EQ(source->Tell(), 5u);
    EXPECT_EQ(source->RefCount(), 1) << "the reference passed in was consumed";

    // Past the maximum only the rest is copied.
    source->Seek(15, kSeekStart);
    SharedRef rest(ReadStreamWindow(keep, 100));
    EXPECT_EQ(rest.As<MemoryStream>()->Size(), 5u);
}

TEST(StreamHelpers, ReadStreamWindowIsSizedByBytesRead) {
    std::vector<uint8_t> data = Sequence(100);
    SharedRef source(new ShortStream(data.data(), 100, 30));
    // Three sizes compete here: 1000 asked for, 100 claimed and 30 delivered. Only the last may
    // decide the size of the window.
    SharedRef window(ReadStreamWindow(source, 1000));
    MemoryStream* w = window.As<MemoryStream>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size(), 30u) << "a short read never turns uninitialised memory into content";
    EXPECT_EQ(w->Data()[29], 29);

    SharedRef nothing(new ShortStream(data.data(), 100, 0));
    SharedRef empty(ReadStreamWindow(nothing, 1000));
    // A source that delivers nothing still gives a stream, an empty one, and not a null reference.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.As<MemoryStream>()->Size(), 0u);
}

TEST(StreamHelpers, ToMemoryStreamKeepsMemoryStreams) {
    MemoryStream* m = new MemoryStream(8);
    SharedRef ref(m);
    SharedRef same = ToMemoryStream(ref, 4);
    EXPECT_EQ(same.Get(), m);
    // ref and same each hold one reference to the one stream. The maximum of 4 does not cut a
    // stream that is passed through.
    EXPECT_EQ(m->RefCount(), 2);

    std::vector<uint8_t> data = Sequence(20);
    // ShortStream derives from MemoryStream, yet it is copied like any foreign stream, and then
    // the maximum applies: 4 of its 20 bytes.
    ShortStream* other = new ShortStream(data.data(), 20, 20);
    SharedRef otherRef(other);
    SharedRef copy = ToMemoryStream(otherRef, 4);
    ASSERT_NE(copy.Get(), other);
    EXPECT_EQ(copy.As<MemoryStream>()->Size(), 4u);
}

TEST(StreamHelpers, ArraysRoundTripAndTruncatedCountsStayBounded) {
    GrowableMemoryStream s;
    s.SetRefCount(0x40000000);
    s.dataByteOrder = kByteOrder_Big;
    Array<uint32_t> values;
    for (uint32_t i = 0; i < 5; ++i)
        values.Append(0x01020304u * (i + 1));
    EXPECT_TRUE(s.WriteArray(values));
    // A 4-byte count and five 4-byte elements make 24. In big-endian order the count is 00 00 00
    // 05, so its 5 is at byte 3 and the first element starts at byte 4 with 0x01.
    EXPECT_EQ(s.Size(), 24u);
    EXPECT_EQ(s.Bytes()[3], 5) << "the count is written in the stream's byte order";
    EXPECT_EQ(s.Bytes()[4], 0x01);

    // Writing left the position at 24, behind the data, so the stream has to be rewound before the
    // count can be read.
    s.Seek(0, kSeekStart);
    Array<uint32_t> back;
    EXPECT_TRUE(s.ReadArray(back));
    ASSERT_EQ(back.Count(), 5u);
    EXPECT_EQ(back[4], 0x01020304u * 5);

    // A count of 0x7FFFFFFF in front of three elements: false, three elements, no 8 GiB buffer.
    Bytes lying({0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4});
    Array<uint32_t> partial;
    // This stream keeps its default order, in which FF FF FF 7F is 0x7FFFFFFF. Behind the count
    // are three whole elements and one stray byte, which is dropped. False tells the caller that
    // the array is shorter than announced.
    EXPECT_FALSE(lying.stream.ReadArray(partial));
    ASSERT_EQ(partial.Count(), 3u);
    EXPECT_EQ(partial[2], 3u);
    EXPECT_LE(partial.Capacity(), 65536u);

    Bytes empty({});
    // partial still holds three elements from the call before. ReadArray replaces the content even
    // when it cannot read a count, so no old elements are left behind.
    EXPECT_FALSE(empty.stream.ReadArray(partial));
    EXPECT_EQ(partial.Count(), 0u);
}

}  // namespace
