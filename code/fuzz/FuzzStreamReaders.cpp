// Fuzz target: the stream readers that take lengths from the data (counted strings, arrays,
// windows) over arbitrary bytes in a memory stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/WString.h"

// Runs the input as a small program over its own bytes: each round reads one op byte, op % 6 picks
// a reader, and that reader takes its lengths and data from the bytes that follow. The first byte
// serves twice, as byte order and as first op, so 1 means big-endian and a string read with a
// 32-bit length. A broken length or position rule aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The extra byte keeps the request above zero for an empty input.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size + 1));
    if (size)
        std::memcpy(copy, data, size);
    MemoryStream* stream = new MemoryStream(copy, uint32_t(size), true);
    SharedRef keep(stream);
    stream->dataByteOrder = size && (data[0] & 1) ? kByteOrder_Big : kByteOrder_Little;

    while (stream->Tell() < stream->Size()) {
        uint8_t op = 0;
        stream->Read(&op, 1, 1, true);
        uint32_t before = stream->Tell();
        switch (op % 6) {
        case 0: {
            String s;
            // Ops here are multiples of 6, so the argument runs from 0 to 4: op 18 gives 18 / 6 %
            // 5 = 3.
            uint32_t got = s.AppendCountedFromStream(*stream, op / 6 % 5);
            if (s.Length() != got)
                std::abort();
            break;
        }
        case 1: {
            uint32_t n = 0;
            stream->Read(&n, 4, 1, true);
            String s;
            uint32_t got = s.AppendFromStream(*stream, n);
            if (s.Length() != got || got > n)
                std::abort();
            break;
        }
        case 2: {
            Array<uint32_t> values;
            stream->ReadArray(values);
            break;
        }
        case 3: {
            uint32_t n = 0;
            stream->Read(&n, 2, 1, true);
            WString w;
            w.AppendFromStream(*stream, n);
            break;
        }
        case 4: {
            SharedRef window(ReadStreamWindow(keep, op));
            MemoryStream* m = window.As<MemoryStream>();
            if (!m || m->Size() > op || stream->Tell() != before)
                std::abort();
            // Taking the window must not move the stream, so this skips half of it; the next op
            // then comes from inside the window's bytes.
            stream->Seek(m->Size() / 2, kSeekCurrent);
            break;
        }
        default: {
            int32_t offset = 0;
            stream->Read(&offset, 4, 1, true);
            stream->Seek(offset, kSeekStart + op % 3);
            if (stream->Tell() > stream->Size())
                std::abort();
            // With before at 10, a seek to 4 or to 10 itself is replaced by one to 11.
            if (stream->Tell() <= before)  // keep moving forward so every input ends
                stream->Seek(int32_t(before + 1), kSeekStart);
            break;
        }
        }
    }
    return 0;
}
