// RingStream: Stream calls passed straight to the ring, without byte-order conversion.
#include "core/RingStream.h"

uint32_t RingStream::Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) {
    if (!advance)  // a ring cannot be peeked through the stream
        return 0;
    ring.Read(destination, elementSize * count);
    return count;
}

uint32_t RingStream::Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) {
    if (!advance)
        return 0;
    ring.Write(source, elementSize * count);
    return count;
}

uint32_t RingStream::Seek(int32_t offset, uint32_t origin) {
    return offset == 0 && origin == kSeekCurrent ? kSeekSuccess : kSeekUnsupported;
}
