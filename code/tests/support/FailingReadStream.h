// FailingReadStream: a file whose reads give half of what is asked and then fail, as a failing disk does.
#pragma once
#include <utility>

#include "core/HostFile.h"
#include "core/SharedObj.h"
#include "core/Stream.h"

// Wraps an open file: each read delivers the first half of what it asks and records the failure as
// the thread's last host file error (a read error, or with kHeld a range another program locked).
class FailingReadStream : public Stream {
public:
    FailingReadStream(SharedRef inner, HostFileFault fault) : inner(std::move(inner)), fault(fault) {}
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override {
        const uint32_t half = count / 2;
        const uint32_t got = half ? inner.As<Stream>()->Read(destination, elementSize, half, advance) : 0;
        SetHostFileError(fault, fault == HostFileFault::kHeld ? "The process cannot access the file because another "
                                                                "process has locked a portion of the file"
                                                              : "Input/output error");
        return got;
    }
    uint32_t Write(const void*, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t Tell() override { return inner.As<Stream>()->Tell(); }
    uint32_t Seek(int32_t offset, uint32_t origin) override { return inner.As<Stream>()->Seek(offset, origin); }

private:
    SharedRef inner;
    HostFileFault fault;
};
