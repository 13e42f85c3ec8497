// RingBuffer: sizes, wrapping, peeking, chunk shrinking, and a two-thread transfer of 10 MB.
#include "core/RingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "core/HostServices.h"
#include "core/Thread.h"

namespace {

// Moves bytes through a RingBuffer, first on one thread and then between two, and checks counts,
// positions and content. Write and Read wait until the whole request has passed, while Peek never
// waits and answers false when too little is buffered. Reads and writes in the single-thread tests
// therefore stay within what is buffered or free, unless the ring has no storage. FunctionThread
// runs a lambda as the other side, and Join returns the lambda's result. PatternByte lets both
// sides work out the same byte from the stream offset alone.
class FunctionThread : public Thread {
public:
    explicit FunctionThread(std::function<uint32_t()> body) : body(std::move(body)) {}
    uint32_t Run() override { return body(); }

private:
    std::function<uint32_t()> body;
};

// The byte at stream offset i of the test pattern: not periodic in any power of two.
uint8_t PatternByte(uint32_t i) {
    // The product wraps at 32 bits, which is well defined for unsigned values. For i = 1, x >> 13
    // is 324027 with the low byte 187, and i / 251 is 0, so the pattern byte is 187.
    uint32_t x = i * 2654435761u;
    return static_cast<uint8_t>((x >> 13) ^ (i / 251));
}

TEST(RingBufferTest, InitAllocatesOnlyAllowedSizes) {
    struct Row { uint32_t size; uint32_t capacity; };
    // 0x3FFFF is the largest size accepted; from 0x40000 on the ring is left with capacity 0.
    const Row rows[] = {{0, 0}, {1, 1}, {16, 16}, {0x3FFFF, 0x3FFFF}, {0x40000, 0}, {0xFFFFFFFFu, 0}};
    RingBuffer ring;
    for (const Row& row : rows) {
        // Starts from a working ring, so that a refused size is seen to give up the earlier
        // storage as well.
        ring.Init(16);
        ring.Init(row.size);
        EXPECT_EQ(ring.Capacity(), row.capacity) << "Init(" << row.size << ")";
        EXPECT_EQ(ring.FreeCount(), row.capacity) << "Init(" << row.size << ")";
        EXPECT_EQ(ring.BufferedCount(), 0u) << "Init(" << row.size << ")";
    }
}

TEST(RingBufferTest, ARingWithoutStoragePassesNothingAndNeverWaits) {
    RingBuffer ring;
    ring.Init(0x40000);
    uint8_t bytes[4] = {1, 2, 3, 4};
    ring.Write(bytes, 4);
    ring.Read(bytes, 4);
    // Peek answers true here although it copies nothing, so on a ring of capacity 0 the result
    // does not mean that bytes arrived.
    EXPECT_TRUE(ring.Peek(bytes, 4));
    EXPECT_EQ(bytes[0], 1) << "nothing is delivered";
    EXPECT_EQ(ring.Capacity(), 0u);
}

TEST(RingBufferTest, WritePastTheEndWrapsToTheStart) {
    RingBuffer ring;
    ring.Init(16);
    uint8_t in[12], out[12];
    for (uint32_t i = 0; i < 12; i++)
        in[i] = PatternByte(i);
    // Brings both positions to 10 once it is read back, which leaves the next write only 6 bytes
    // before the end.
    ring.Write(in, 10);
    ring.Read(out, 10);
    EXPECT_EQ(std::memcmp(in, out, 10), 0);
    EXPECT_EQ(ring.ReadPosition(), 10u);
    ring.Write(in, 12); // positions 10..15 then 0..5
    // (10 + 12) mod 16 = 6. The write position is now below the read position, yet the count below
    // must still be 12.
    EXPECT_EQ(ring.WritePosition(), 6u);
    EXPECT_EQ(ring.BufferedCount(), 12u);
    std::memset(out, 0, sizeof out);
    ring.Read(out, 12);
    EXPECT_EQ(std::memcmp(in, out, 12), 0) << "wrapped bytes come back in order";
    EXPECT_EQ(ring.ReadPosition(), 6u);
    EXPECT_EQ(ring.FreeCount(), 16u);
}

TEST(RingBufferTest, PeekCopiesWithoutConsumingAndNeverWaits) {
    RingBuffer ring;
    ring.Init(16);
    const uint8_t in[4] = {'a', 'b', 'c', 'd'};
    uint8_t out[4] = {0, 0, 0, 0};
    ring.Write(in, 3);
    EXPECT_FALSE(ring.Peek(out, 4)) << "three buffered, four asked";
    EXPECT_EQ(out[0], 0) << "a failed peek copies nothing";
    EXPECT_EQ(ring.BufferedCount(), 3u);
    ring.Write(in + 3, 1);
    EXPECT_TRUE(ring.Peek(out, 4));
    EXPECT_EQ(std::memcmp(out, in, 4), 0);
    EXPECT_EQ(ring.BufferedCount(), 4u) << "peeked bytes stay for Read";
    EXPECT_TRUE(ring.Peek(out, 0));
    std::memset(out, 0, sizeof out);
    ring.Read(out, 4);
    EXPECT_EQ(std::memcmp(out, in, 4), 0);
}

TEST(RingBufferTest, ResetDiscardsTheContent) {
    RingBuffer ring;
    ring.Init(16);
    const uint8_t in[5] = {1, 2, 3, 4, 5};
    ring.Write(in, 5);
    ring.Reset();
    EXPECT_EQ(ring.BufferedCount(), 0u);
    EXPECT_EQ(ring.ReadPosition(), 0u);
    EXPECT_EQ(ring.WritePosition(), 0u);
    // The bytes 3, 4, 5 differ from the discarded 1, 2, 3, so old content at the start of the ring
    // would show.
    ring.Write(in + 2, 3);
    uint8_t out[3];
    ring.Read(out, 3);
    EXPECT_EQ(std::memcmp(out, in + 2, 3), 0);
}

TEST(RingBufferTest, AReaderTakesWhatHasArrivedThenWaitsForTheRest) {
    RingBuffer ring;
    ring.Init(16);
    uint8_t in[8], out[8] = {};
    for (uint32_t i = 0; i < 8; i++)
        in[i] = static_cast<uint8_t>(0xA0 + i);
    ring.Write(in, 3);
    FunctionThread reader([&] {
        ring.Read(out, 8);
        return 0u;
    });
    ASSERT_NE(reader.Start(), 0u);
    // The reader's chunk of 8 shrinks to 2 and then 1: it drains the three bytes before the rest exist.
    while (ring.BufferedCount() != 0)
        SleepMs(1);
    // Written only once the ring is empty: had the reader waited for all 8 bytes before taking
    // any, the loop above would never end.
    ring.Write(in + 3, 5);
    reader.Join();
    EXPECT_EQ(std::memcmp(in, out, 8), 0);
    EXPECT_EQ(ring.FreeCount(), 16u);
}

TEST(RingBufferTest, TenMegabytesPassASixteenKiBRingIntact) {
    const uint32_t total = 10u << 20;
    RingBuffer ring;
    ring.Init(16 * 1024);
    // Odd piece sizes on both sides so transfers straddle the wrap at every offset.
    FunctionThread producer([&] {
        std::vector<uint8_t> piece(7001);
        uint32_t sent = 0;
        uint32_t size = 1;
        while (sent < total) {
            // Cuts the last piece so that exactly total bytes are sent. The reader counts to the
            // same total and would wait forever for a missing byte.
            uint32_t n = size < total - sent ? size : total - sent;
            for (uint32_t i = 0; i < n; i++)
                piece[i] = PatternByte(sent + i);
            ring.Write(piece.data(), n);
            sent += n;
            // Stays between 1 and 7001, the size of piece: 1, 8, 57, 400, 2801, 5606 and so on.
            size = size * 7 % 7001 + 1;
        }
        return 0u;
    });
    ASSERT_NE(producer.Start(), 0u);
    std::vector<uint8_t> piece(40000);
    uint32_t received = 0;
    uint32_t size = 3;
    // Wrong bytes are counted and reported once at the end, since one lost byte would shift the
    // rest of the stream and fail almost everywhere after it.
    uint32_t wrong = 0;
    uint32_t firstWrong = 0xFFFFFFFFu;
    while (received < total) {
        uint32_t n = size < total - received ? size : total - received;
        // n can be as large as 39989, more than the 16384 bytes of the ring, so a single Read may
        // need the producer to refill it several times.
        ring.Read(piece.data(), n);
        for (uint32_t i = 0; i < n; i++) {
            if (piece[i] != PatternByte(received + i)) {
                if (wrong++ == 0)
                    firstWrong = received + i;
            }
        }
        received += n;
        // Runs 3, 40, 521, 6774, 8085 and so on, and never exceeds 39989, so it fits the 40000
        // bytes of piece.
        size = size * 13 % 39989 + 1;
    }
    EXPECT_EQ(producer.Join(), 0u);
    EXPECT_EQ(wrong, 0u) << "first wrong byte at offset " << firstWrong;
    EXPECT_EQ(ring.BufferedCount(), 0u);
}

} // namespace
