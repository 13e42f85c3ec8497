// FileStream: buffered reads with direct reads for large requests, unbuffered converted writes.
#include "core/FileStream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps two positions apart: the stream's own, which Seek and the transfers move, and the host
// file's, which MoveHostTo brings into line just before a host read or write. ReadBytes serves
// reads from the buffer or directly, and Read then swaps the elements in place where conversion is
// needed. Writes drop the buffer and go out through WriteHost, by way of a staging copy when they
// need swapping. A transfer that comes up short sets endFlag, which blocks both directions until a
// Seek succeeds.
const uint32_t kEndUnknown = 0xFFFFFFFFu;
// Bytes handed to one host read or write call: the host answers counts as signed 32-bit numbers.
const uint32_t kHostChunk = 0x40000000u;
// Byte-order conversion on writes goes through a staging buffer of this many bytes.
const uint32_t kStagingSize = 4096;

}  // namespace

FileStream::FileStream(HostFileHandle* file, uint32_t bufferSize)
    : handle(file), bufferStart(0), bufferLength(0), position(0), cachedEnd(kEndUnknown), hostPosition(0) {
    buffer.Resize(bufferSize);
}

FileStream::~FileStream() { CloseHostFile(handle); }

bool FileStream::Close() {
    if (!handle)
        return true;
    // Flushing needs the open handle, so it comes first; its result is kept apart so that a failed
    // flush still closes the file.
    const bool flushed = !wrote || FlushHostFile(handle);
    const bool closed = CloseHostFile(handle);
    handle = nullptr;
    bufferLength = 0;
    return flushed && closed;
}

bool FileStream::MoveHostTo(uint64_t p) {
    if (hostPosition == p)
        return true;
    // Only a real seek is limited: sequential transfers past this point still work, because
    // hostPosition already equals p and the test above answers.
    if (p > 0x7FFFFFFFu)  // beyond what a host seek from the start can express
        return false;
    if (SeekHostFile(handle, int32_t(p), kSeekStart) != kSeekSuccess)
        return false;
    hostPosition = p;
    return true;
}

uint32_t FileStream::ReadBytes(uint8_t* destination, uint32_t n, bool advance) {
    const uint32_t bufferSize = buffer.Count();
    uint32_t copied = 0;
    for (;;) {
        // Sums are taken in 64 bits, so a request near the top of the 32-bit range cannot wrap
        // round and match the buffer by mistake.
        uint64_t at = uint64_t(position) + copied;
        uint64_t bufferEnd = uint64_t(bufferStart) + bufferLength;
        if (bufferLength && at >= bufferStart && at < bufferEnd) {
            uint64_t available = bufferEnd - at;
            uint32_t k = n - copied < available ? n - copied : uint32_t(available);
            std::memcpy(destination + copied, buffer.Data() + (at - bufferStart), k);
            copied += k;
        }
        if (copied == n)
            break;
        uint32_t missing = n - copied;
        // With a 4096-byte buffer, 8193 missing bytes are read directly, while 8192 go through the
        // buffer in passes of up to 4096.
        if (uint64_t(missing) > 2 * uint64_t(bufferSize)) {
            if (!MoveHostTo(uint64_t(position) + copied))
                break;
            int32_t got = ReadHostFile(handle, destination + copied, missing < kHostChunk ? missing : kHostChunk);
            if (got > 0) {  // an error counts as 0 bytes
                copied += uint32_t(got);
                hostPosition += uint32_t(got);
            }
        }
        // Refill behind what was copied, also after a direct read.
        uint64_t refillAt = uint64_t(position) + copied;
        // A refill follows even when the direct read delivered everything, so the next small read
        // finds its bytes buffered; a failure here only ends the loop and keeps what was copied.
        if (refillAt > 0xFFFFFFFFu || !MoveHostTo(refillAt))
            break;
        int32_t got = bufferSize ? ReadHostFile(handle, buffer.Data(), bufferSize) : 0;
        // The old contents may be overwritten by now, so start and length are replaced together; a
        // failed read leaves length 0, an empty buffer.
        bufferStart = uint32_t(refillAt);
        bufferLength = got > 0 ? uint32_t(got) : 0;
        hostPosition += bufferLength;
        if (bufferLength == 0)
            break;
    }
    // Without advance this is a peek: position stays, and a repeated read starts at the same byte.
    if (advance)
        position += copied;
    return copied;
}

uint32_t FileStream::Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) {
    uint32_t result = 0;
    if (handle && !endFlag && elementSize && count) {
        // Keeps elementSize * count within 32 bits: 8-byte elements are limited to 0x1FFFFFFF.
        if (count > 0xFFFFFFFFu / elementSize)
            count = 0xFFFFFFFFu / elementSize;
        uint32_t got = ReadBytes(static_cast<uint8_t*>(destination), elementSize * count, advance);
        // A trailing partial element is not counted or swapped, though its bytes were copied and
        // passed over: with 10 bytes left and 4-byte elements, the result is 2 and position moves
        // by 10.
        result = got / elementSize;
        if (NeedsConversion(elementSize))
            SwapElements(destination, elementSize, result);
    }
    if (result < count)
        endFlag = true;
    return result;
}

uint64_t FileStream::WriteHost(const uint8_t* bytes, uint64_t n) {
    uint64_t written = 0;
    while (written < n) {
        uint32_t piece = n - written < kHostChunk ? uint32_t(n - written) : kHostChunk;
        wrote = true;
        int32_t got = WriteHostFile(handle, bytes + written, piece);
        if (got <= 0)  // a failed write counts as 0 bytes
            break;
        written += uint32_t(got);
        hostPosition += uint32_t(got);
        if (uint32_t(got) < piece)
            break;
    }
    return written;
}

uint32_t FileStream::Write(const void* source, uint32_t elementSize, uint32_t count, bool) {
    uint64_t written = 0;
    if (handle && !endFlag && elementSize && count) {
        // A written range never lies behind the read buffer.
        bufferLength = 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(source);
        uint64_t total = uint64_t(elementSize) * count;
        // Cut to whole elements: with 15 bytes of room and 4-byte elements, 12 bytes are written.
        if (total > 0xFFFFFFFFu - uint64_t(position))  // positions are 32-bit
            total = (0xFFFFFFFFu - uint64_t(position)) / elementSize * elementSize;
        if (total && MoveHostTo(position)) {
            if (!NeedsConversion(elementSize)) {
                written = WriteHost(bytes, total);
            } else {
                // Whole elements per chunk; an element larger than the staging size gets a
                // chunk of its own size.
                uint32_t chunkElements = elementSize <= kStagingSize ? kStagingSize / elementSize : 1;
                // For 24-byte elements a chunk is 170 elements, 4080 bytes, and fits the local
                // array; a 5000-byte element is a chunk by itself and takes heap memory.
                uint64_t chunkBytes = uint64_t(chunkElements) * elementSize;
                uint8_t local[kStagingSize];
                uint8_t* staging = chunkBytes <= kStagingSize ? local : static_cast<uint8_t*>(std::malloc(chunkBytes));
                // A failed allocation skips the loop, so nothing is written and the short result
                // sets endFlag.
                while (staging && written < total) {
                    uint64_t piece = total - written < chunkBytes ? total - written : chunkBytes;
                    // The swap is done on a copy because the caller's source is const.
                    std::memcpy(staging, bytes + written, piece);
                    SwapElements(staging, elementSize, uint32_t(piece / elementSize));
                    uint64_t got = WriteHost(staging, piece);
                    written += got;
                    if (got < piece)
                        break;
                }
                if (staging != local)
                    std::free(staging);
            }
        }
    }
    position += uint32_t(written);
    uint32_t result = elementSize ? uint32_t(written / elementSize) : 0;
    if (result < count)
        endFlag = true;
    return result;
}

uint32_t FileStream::Seek(int32_t offset, uint32_t origin) {
    if (!handle) {
        endFlag = false;
        return kSeekSuccess;
    }
    switch (origin) {
    case kSeekStart:
        position = uint32_t(offset);
        break;
    case kSeekCurrent:
        // Unsigned addition wraps, so a negative offset moves back: position 10 with offset -4
        // gives 6.
        position += uint32_t(offset);
        break;
    case kSeekEnd:
        if (cachedEnd == kEndUnknown) {
            if (SeekHostFile(handle, 0, kSeekEnd) != kSeekSuccess)
                return kSeekError;
            uint64_t previous = hostPosition;
            cachedEnd = TellHostFile(handle);
            // Recorded before moving back, because MoveHostTo compares against it; if the move
            // back fails, the value is still true and the next transfer seeks again.
            hostPosition = cachedEnd;
            MoveHostTo(previous);
        }
        position = cachedEnd + uint32_t(offset);
        break;
    default:
        return kSeekError;
    }
    endFlag = false;
    return kSeekSuccess;
}

FileStream* OpenFileStream(StringView path, uint32_t mode, uint32_t bufferSize) {
    HostFileHandle* handle = OpenHostFile(path, mode);
    if (!handle)
        return nullptr;
    return new FileStream(handle, bufferSize);
}
