// FileStream: a host file read through a fixed read buffer and written without buffering.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/HostFile.h"
#include "core/Stream.h"

// A stream over a host file that is either read or written, never both. Reads go through the
// read buffer, and a request missing more than twice the buffer size is read straight into the
// destination; writes bypass the buffer. The host file is repositioned only when an operation
// needs another position than the one it is at, and the end of the file is asked once.
// The end flag is sticky: once a read (or write) came up short, every Read and Write transfers
// nothing until a Seek. Seeks from the start or the current position are not bounds-checked.
// Type name "Stream".
class FileStream : public Stream {
public:
    // Wraps the handle (null gives a stream without a file) with a read buffer of bufferSize
    // bytes: nothing buffered, position 0, end not yet known.
    FileStream(HostFileHandle* handle, uint32_t bufferSize);
    // Closes the handle (standard streams stay open) and frees the buffer; no write is pending.
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) override;
    // Always moves the position by the bytes written, whatever advance says.
    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) override;
    uint32_t Tell() override { return position; }
    // kSeekError for an unknown origin or when the host cannot find the end; success clears the
    // end flag. Without a handle nothing moves and the result is kSeekSuccess.
    uint32_t Seek(int32_t offset, uint32_t origin) override;

    // Flushes a file that was written to the disk and closes it; false when the flush or the close
    // failed. A stream without a file answers true.
    bool Close() override;
    // The size of the read buffer in bytes.
    uint32_t BufferSize() const { return buffer.Count(); }

private:
    // The buffered byte read: n bytes from the position on into destination; returns the bytes
    // fetched (fewer at the end of the file or on a host error).
    uint32_t ReadBytes(uint8_t* destination, uint32_t n, bool advance);
    // Moves the host file to p unless it is already there; false when that is not possible.
    bool MoveHostTo(uint64_t p);
    // Writes n bytes at the host's position; returns the bytes the host took.
    uint64_t WriteHost(const uint8_t* bytes, uint64_t n);

    HostFileHandle* handle;
    Array<uint8_t> buffer;   // count = buffer size, fixed at construction
    uint32_t bufferStart;    // file position of buffer[0]
    uint32_t bufferLength;   // valid bytes in the buffer; 0 = nothing buffered
    uint32_t position;
    uint32_t cachedEnd;      // file size, 0xFFFFFFFF while unknown
    uint64_t hostPosition;   // where the host file's own position is
    bool wrote = false;      // a write reached the host: Close flushes
};

// Opens the host path with the open mode (Part of the host file layer) and wraps the handle with
// a read buffer of bufferSize bytes; null when the host refuses. The host directory tree and the
// log use 4096.
FileStream* OpenFileStream(StringView path, uint32_t mode, uint32_t bufferSize);
