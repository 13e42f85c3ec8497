// FaultStream: a file's bytes as a stream that says it holds another size, or whose reads fail part way.
#pragma once
#include <cstring>
#include <string>
#include <utility>

#include "core/HostFile.h"
#include "core/Stream.h"

// Reads give the bytes up to failAfter, then fail with a read error as the thread's last host file
// error; the stream says it holds `claimed` bytes (its end, for a seek from the end), so a claim above
// the bytes makes a read that gives fewer bytes without an error, and one below them a file that grew.
class FaultStream final : public Stream {
public:
    FaultStream(std::string bytes, uint32_t claimed, uint32_t failAfter = ~0u)
        : bytes(std::move(bytes)), claimed(claimed), failAfter(failAfter) {}
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override {
        if (elementSize != 1)
            return 0;
        const uint32_t end = uint32_t(bytes.size()) < failAfter ? uint32_t(bytes.size()) : failAfter;
        uint32_t n = position < end ? end - position : 0;
        if (n > count)
            n = count;
        if (n)
            std::memcpy(destination, bytes.data() + position, n);
        if (n < count && position + n == failAfter)
            SetHostFileError(HostFileFault::kReadError, "Input/output error");
        if (advance)
            position += n;
        return n;
    }
    uint32_t Write(const void*, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t Tell() override { return position; }
    uint32_t Seek(int32_t offset, uint32_t origin) override {
        const int64_t base = origin == kSeekStart ? 0 : origin == kSeekEnd ? int64_t(claimed) : int64_t(position);
        const int64_t to = base + offset;
        if (to < 0)
            return kSeekError;
        position = uint32_t(to);
        return kSeekSuccess;
    }

private:
    std::string bytes;
    uint32_t claimed;
    uint32_t failAfter;
    uint32_t position = 0;
};
