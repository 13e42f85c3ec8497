// FileStream over real files: buffered and direct reads against the file's bytes, the sticky end
// flag, seeks from the end, converted writes.
#include "core/FileStream.h"
#include "core/MemoryStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "../support/ScratchFolder.h"

namespace {

// Whether a file that a stream reads takes writers besides: POSIX files have no share modes, while
// on Windows a file open for reading refuses writers, so it never changes behind the stream's back.
#ifdef _WIN32
const bool kReadersAdmitWriters = false;
#else
const bool kReadersAdmitWriters = true;
#endif

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.reset(new ScratchFolder("aquasim-filestream-"));
        ASSERT_FALSE(folder->Path().empty());
        dir = folder->Path();
    }
    void TearDown() override { folder.reset(); }
    std::string MakeFile(const char* name, const std::vector<uint8_t>& bytes) {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::vector<uint8_t> ReadFile(const std::string& path) {
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
        return bytes;
    }
    // Overwrites bytes of the file behind the stream's back; false when the file refuses writers.
    bool Patch(const std::string& path, long at, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "r+b");
        if (!f)
            return false;
        std::fseek(f, at, SEEK_SET);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return true;
    }
    SharedRef Open(const std::string& path, uint32_t mode = kOpenModeRead) {
        return SharedRef(OpenFileStream(path.c_str(), mode, 4096));
    }

    std::unique_ptr<ScratchFolder> folder;
    std::string dir;
};

std::vector<uint8_t> Pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

TEST_F(FileStreamTest, MixedReadsAndSeeksMatchEveryByteOfTheFile) {
    const uint32_t size = 20 * 1024;
    std::vector<uint8_t> file = Pattern(size, 7);
    SharedRef ref = Open(MakeFile("twenty.bin", file));
    FileStream* s = ref.As<FileStream>();
    ASSERT_NE(s, nullptr);

    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    uint32_t model = 0;  // where the stream should be
    std::vector<uint8_t> out;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(model));
        switch (next(8)) {
        case 0: {  // seek from the start
            model = next(size + 10);
            ASSERT_EQ(s->Seek(int32_t(model), kSeekStart), kSeekSuccess);
            break;
        }
        case 1: {  // seek from the end
            int32_t back = -int32_t(next(size));
            ASSERT_EQ(s->Seek(back, kSeekEnd), kSeekSuccess);
            model = uint32_t(int32_t(size) + back);
            break;
        }
        case 2: {  // seek from the current position
            int32_t delta = int32_t(next(4000)) - 2000;
            if (int64_t(model) + delta < 0)
                delta = -int32_t(model);
            ASSERT_EQ(s->Seek(delta, kSeekCurrent), kSeekSuccess);
            model = uint32_t(int32_t(model) + delta);
            break;
        }
        default: {  // reads: small, medium, larger than twice the buffer; some peeks
            uint32_t lengths[] = {1 + next(16), 1 + next(600), 4000 + next(5000), 8193 + next(6000)};
            uint32_t n = lengths[next(4)];
            bool advance = next(5) != 0;
            uint32_t elementSize = next(3) == 0 ? 4 : 1;
            uint32_t count = n / elementSize;
            out.assign(size_t(count) * elementSize + 8, 0xCD);
            uint32_t got = s->Read(out.data(), elementSize, count, advance);
            uint32_t available = model < size ? size - model : 0;
            uint32_t fetched = std::min<uint32_t>(available, count * elementSize);
            ASSERT_EQ(got, fetched / elementSize);
            ASSERT_EQ(std::memcmp(out.data(), file.data() + model, fetched), 0);
            ASSERT_EQ(s->Tell(), advance ? model + fetched : model);
            if (advance)
                model += fetched;
            if (got < count) {
                // The end flag is sticky until the next seek.
                ASSERT_TRUE(s->endFlag);
                ASSERT_EQ(s->Read(out.data(), 1, 1, true), 0u);
                ASSERT_EQ(s->Seek(0, kSeekCurrent), kSeekSuccess);
                ASSERT_FALSE(s->endFlag);
            }
            break;
        }
        }
    }
}

TEST_F(FileStreamTest, SeekFromTheEndOnAFreshStream) {
    std::vector<uint8_t> file = Pattern(5000, 3);
    SharedRef ref = Open(MakeFile("tail.bin", file));
    FileStream* s = ref.As<FileStream>();
    ASSERT_EQ(s->Seek(-4, kSeekEnd), kSeekSuccess);
    EXPECT_EQ(s->Tell(), 4996u);
    uint8_t last[4];
    EXPECT_EQ(s->Read(last, 1, 4, true), 4u);
    EXPECT_EQ(std::memcmp(last, file.data() + 4996, 4), 0);
    EXPECT_EQ(s->GetSize(), 0u);
    s->Seek(100, kSeekStart);
    EXPECT_EQ(s->GetSize(), 4900u);
    EXPECT_EQ(s->Tell(), 100u);
}

TEST_F(FileStreamTest, EndOfFileIsStickyUntilASeek) {
    std::string path = MakeFile("grow.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    SharedRef ref = Open(path);
    FileStream* s = ref.As<FileStream>();
    uint32_t words[3];
    EXPECT_EQ(s->Read(words, 4, 3, true), 2u);
    EXPECT_EQ(s->Tell(), 10u) << "the trailing partial element's bytes count in the position";
    EXPECT_TRUE(s->endFlag);

    // The file grows (where it takes writers); the stream does not look until it is sought.
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_EQ(f != nullptr, kReadersAdmitWriters);
    if (f) {
        std::fputs("ABCD", f);
        std::fclose(f);
    }
    uint8_t byte = 0;
    EXPECT_EQ(s->Read(&byte, 1, 1, true), 0u);
    EXPECT_EQ(s->Tell(), 10u);
    EXPECT_EQ(s->Seek(0, kSeekCurrent), kSeekSuccess);
    EXPECT_FALSE(s->endFlag);
    EXPECT_EQ(s->Read(&byte, 1, 1, true), kReadersAdmitWriters ? 1u : 0u);
    if (kReadersAdmitWriters) {
        EXPECT_EQ(byte, 'A');
    }
}

TEST_F(FileStreamTest, LargeReadIsDirectAndTheBufferHoldsWhatFollows) {
    std::vector<uint8_t> file = Pattern(16384, 11);
    std::string path = MakeFile("direct.bin", file);
    SharedRef ref = Open(path);
    FileStream* s = ref.As<FileStream>();
    std::vector<uint8_t> out(10000);
    EXPECT_EQ(s->Read(out.data(), 1, 10000, true), 10000u);
    EXPECT_EQ(std::memcmp(out.data(), file.data(), 10000), 0);

    // The refill after the direct read buffered bytes 10000 on: changing them in the file now
    // does not reach the next small read.
    EXPECT_EQ(Patch(path, 10000, {0, 0, 0, 0}), kReadersAdmitWriters);
    uint8_t next[4];
    EXPECT_EQ(s->Read(next, 1, 4, true), 4u);
    EXPECT_EQ(std::memcmp(next, file.data() + 10000, 4), 0);
}

TEST_F(FileStreamTest, BigEndianReadsConvertElements) {
    SharedRef ref = Open(MakeFile("be.bin", {0x12, 0x34, 0x56, 0x78, 0xAA, 0xBB, 0xCC}));
    FileStream* s = ref.As<FileStream>();
    s->dataByteOrder = kByteOrder_Big;
    uint32_t word = 0;
    EXPECT_EQ(s->Read(&word, 4, 1, true), 1u);
    EXPECT_EQ(word, 0x12345678u);
    uint8_t triple[3];
    EXPECT_EQ(s->Read(triple, 3, 1, true), 1u);
    EXPECT_EQ(triple[0], 0xCC);
    EXPECT_EQ(triple[2], 0xAA);
}

TEST_F(FileStreamTest, WritesConvertThroughTheStagingBufferAndAlwaysAdvance) {
    std::string path = dir + "/written.bin";
    SharedRef ref = Open(path, kOpenModeReplace);
    FileStream* s = ref.As<FileStream>();
    ASSERT_NE(s, nullptr);
    s->dataByteOrder = kByteOrder_Big;

    // 3000 words: more than one 4096-byte staging chunk.
    std::vector<uint32_t> words(3000);
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = 0x01000000u + i;
    std::vector<uint32_t> original = words;
    EXPECT_EQ(s->Write(words.data(), 4, 3000, false), 3000u);
    EXPECT_EQ(s->Tell(), 12000u) << "a file write moves the position even without advance";
    EXPECT_EQ(words, original) << "the source is never modified";

    // Elements larger than the staging buffer are reversed whole.
    std::vector<uint8_t> wide(2 * 5000);
    for (uint32_t i = 0; i < wide.size(); ++i)
        wide[i] = uint8_t(i % 251);
    EXPECT_EQ(s->Write(wide.data(), 5000, 2, true), 2u);
    // Single bytes are written as they are.
    EXPECT_EQ(s->Write("xyz", 1, 3, true), 3u);
    // Writing behind the end of what is written repositions the host first.
    s->Seek(0, kSeekStart);
    uint16_t head = 0xBEEF;
    EXPECT_EQ(s->Write(&head, 2, 1, true), 1u);
    ref.Reset();

    std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 12000u + 10000u + 3u);
    EXPECT_EQ(bytes[0], 0xBE);
    EXPECT_EQ(bytes[1], 0xEF);
    EXPECT_EQ(bytes[4], 0x01);
    EXPECT_EQ(bytes[7], 0x01) << "word 1 stored big-endian";
    EXPECT_EQ(bytes[11996], 0x01);
    EXPECT_EQ(bytes[11999], uint8_t(2999 & 0xFF));
    EXPECT_EQ(bytes[12000], wide[4999]);
    EXPECT_EQ(bytes[12000 + 4999], wide[0]);
    EXPECT_EQ(bytes[17000], wide[9999]);
    EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "xyz");
}

TEST_F(FileStreamTest, StreamWithoutAFile) {
    FileStream* s = new FileStream(nullptr, 4096);
    SharedRef ref(s);
    uint8_t b;
    EXPECT_EQ(s->Read(&b, 1, 1, true), 0u);
    EXPECT_TRUE(s->endFlag);
    EXPECT_EQ(s->Write(&b, 1, 1, true), 0u);
    EXPECT_EQ(s->Seek(10, kSeekStart), kSeekSuccess);
    EXPECT_FALSE(s->endFlag);
    EXPECT_EQ(s->Tell(), 0u) << "nothing moves without a file";
    EXPECT_EQ(s->TypeName().Compare("Stream"), 0);
}

TEST_F(FileStreamTest, OpenFailuresAndUnknownOrigins) {
    EXPECT_EQ(OpenFileStream((dir + "/missing.bin").c_str(), kOpenModeRead, 4096), nullptr);
    SharedRef ref = Open(MakeFile("one.bin", {1}));
    FileStream* s = ref.As<FileStream>();
    EXPECT_EQ(s->BufferSize(), 4096u);
    EXPECT_EQ(s->Seek(0, 768), kSeekError);
    // Seeks from the start are not bounds-checked on a file: reading there finds nothing.
    EXPECT_EQ(s->Seek(100, kSeekStart), kSeekSuccess);
    EXPECT_EQ(s->Tell(), 100u);
    uint8_t b;
    EXPECT_EQ(s->Read(&b, 1, 1, true), 0u);
}

TEST_F(FileStreamTest, WindowOfAFileStream) {
    std::vector<uint8_t> file = Pattern(20, 5);
    SharedRef ref = Open(MakeFile("window.bin", file));
    FileStream* s = ref.As<FileStream>();
    s->Seek(5, kSeekStart);
    SharedRef window = ToMemoryStream(ref, 10);
    MemoryStream* m = window.As<MemoryStream>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->TypeName().Compare("MemoryStream"), 0);
    ASSERT_EQ(m->Size(), 10u);
    EXPECT_EQ(std::memcmp(m->Data(), file.data() + 5, 10), 0);
    EXPECT_EQ(s->Tell(), 5u) << "the file stream stays where it was";

    // A file stream sought past its end gives an empty window, not a huge one.
    s->Seek(1000, kSeekStart);
    SharedRef none(ReadStreamWindow(ref, 0x1F400000));
    EXPECT_EQ(none.As<MemoryStream>()->Size(), 0u);
}

}  // namespace

// Close puts what was written on the disk and lets the file go: the file holds every byte, the
// stream transfers nothing afterwards, and a second Close, a stream that only read and one without
// a file all answer true. The host layer's flush refuses a null handle and passes a standard stream.
TEST_F(FileStreamTest, CloseFlushesWhatWasWrittenAndLetsTheFileGo) {
    const std::string path = dir + "/closed.bin";
    std::unique_ptr<FileStream> written(OpenFileStream(path.c_str(), kOpenModeReplace, 4096));
    ASSERT_NE(written, nullptr);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(written->Write(bytes, 1, 5, true), 5u);
    EXPECT_TRUE(written->Close());
    EXPECT_EQ(ReadFile(path), std::vector<uint8_t>(bytes, bytes + 5));
    EXPECT_EQ(written->Write(bytes, 1, 5, true), 0u);
    EXPECT_TRUE(written->Close());

    std::unique_ptr<FileStream> read(OpenFileStream(path.c_str(), kOpenModeRead, 4096));
    ASSERT_NE(read, nullptr);
    uint8_t back[5] = {};
    EXPECT_EQ(read->Read(back, 1, 5, true), 5u);
    EXPECT_TRUE(read->Close());
    EXPECT_EQ(read->Read(back, 1, 5, true), 0u);
    EXPECT_TRUE(FileStream(nullptr, 16).Close());

    EXPECT_FALSE(FlushHostFile(nullptr));
    HostFileHandle* out = OpenHostStandardStream(kHostStdOutput);
    if (out) {
        EXPECT_TRUE(FlushHostFile(out));
    }
    EXPECT_TRUE(CloseHostFile(nullptr));
}
