// Stream: the byte-stream interface with element-wise byte-order conversion, and its helpers.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/HostFile.h"
#include "core/SharedObj.h"

class StringIndexMap;

// Byte orders of Stream data.
const uint32_t kByteOrder_Little = 257;
const uint32_t kByteOrder_Big = 258;


// A byte stream that moves whole elements of a given size and converts their byte order on the
// way: with the data order differing from the host order, elements of 2, 4 and 8 bytes are
// swapped as numbers and elements of other sizes (except 1) have their bytes reversed.
// Positions and sizes are unsigned 32-bit; a stream holds at most 4 GiB - 1 bytes.
// A stream is used by one thread at a time.
class Stream : public SharedObj {
public:
    // "Stream".
    StringView TypeName() const override;

    // Copies up to count elements into destination, converted; returns the number of whole
    // elements copied. With advance false the position stays (a peek).
    virtual uint32_t Read(void* destination, uint32_t elementSize, uint32_t count, bool advance) = 0;
    // Stores up to count elements from source (never modified); returns the whole elements stored.
    virtual uint32_t Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) = 0;
    // The position.
    virtual uint32_t Tell() = 0;
    // Moves the position (origins kSeekStart, kSeekEnd, kSeekCurrent, shared with the
    // host file layer); returns kSeekSuccess, kSeekUnsupported or kSeekError.
    virtual uint32_t Seek(int32_t offset, uint32_t origin) = 0;
    // Puts what was written on the stream's storage for good (a file: on the disk) and lets the
    // storage go; later reads and writes transfer nothing. False when that failed, so a writer that
    // must know its data is kept asks here. The base keeps nothing elsewhere and answers true.
    virtual bool Close() { return true; }

    // Bytes from the position to the end (0 when the stream cannot seek from its end); the
    // position is left where it was.
    uint32_t GetSize();
    // Writes the characters of a view (a String's characters, or a text up to its NUL) as elements
    // of 1 byte; returns the number written.
    uint32_t WriteText(StringView text);

    // Reads a u32 count and then that many elements of sizeof(T) bytes into out; out holds the
    // elements actually read (memory grows only as data arrives). True when all of them came.
    template <typename T>
    bool ReadArray(Array<T>& out);
    // Writes the count as a u32 and then the elements; true when everything was stored.
    template <typename T>
    bool WriteArray(const Array<T>& values);
    // Clears the map, then reads a u32 entry count and per entry {u32 key string index, u32
    // value}, each inserted by the text of its key string (entries whose string is missing from
    // the map's pool are skipped). True when every entry came.
    bool ReadStringIndexMap(StringIndexMap& map);
    // The entry count, then every entry as {u32 key, u32 value} in the map's iteration order.
    bool WriteStringIndexMap(const StringIndexMap& map);

    // Data byte order: kByteOrder_Little (initially) or kByteOrder_Big; readers of big-endian
    // formats set it before reading.
    uint32_t dataByteOrder = kByteOrder_Little;
    // Host byte order: always kByteOrder_Little here.
    uint32_t hostByteOrder = kByteOrder_Little;
    // Set when a read copied fewer elements than asked (see the concrete streams for its effect).
    bool endFlag = false;

protected:
    // True when elements of this size must be converted between data and host order.
    bool NeedsConversion(uint32_t elementSize) const {
        return dataByteOrder != hostByteOrder && elementSize != 1;
    }
};

// Reverses n bytes in place.
void ReverseBytes(void* bytes, uint32_t n);
// Converts count elements of elementSize bytes in place: 2-, 4- and 8-byte elements are swapped
// as numbers, others reversed byte by byte; size 1 is left alone.
void SwapElements(void* elements, uint32_t elementSize, uint32_t count);

template <typename T>
bool Stream::ReadArray(Array<T>& out) {
    static_assert(std::is_trivially_copyable<T>::value, "streamed array elements are plain data");
    uint32_t count = 0;
    out.Resize(0);
    if (Read(&count, 4, 1, true) != 1)
        return false;
    // A count read from the data is not trusted with an allocation: the array grows by at most
    // one chunk ahead of what the stream has delivered.
    const uint32_t chunk = sizeof(T) >= 65536 ? 1u : uint32_t(65536 / sizeof(T));
    uint32_t done = 0;
    while (done < count) {
        uint32_t want = count - done < chunk ? count - done : chunk;
        out.Resize(done + want);
        uint32_t got = Read(out.Data() + done, sizeof(T), want, true);
        done += got;
        if (got < want) {
            out.Resize(done);
            return false;
        }
    }
    return true;
}

template <typename T>
bool Stream::WriteArray(const Array<T>& values) {
    static_assert(std::is_trivially_copyable<T>::value, "streamed array elements are plain data");
    uint32_t count = values.Count();
    if (Write(&count, 4, 1, true) != 1)
        return false;
    return count == 0 || Write(values.Data(), sizeof(T), count, true) == count;
}

class MemoryStream;

// A new MemoryStream holding up to maximum bytes copied from the stream's position on, sized by
// the bytes actually read; the source is left at its position. Null when the source cannot seek
// from its end. The reference passed in is consumed.
MemoryStream* ReadStreamWindow(SharedRef stream, uint32_t maximum);
// The same stream when it is a "MemoryStream", else ReadStreamWindow(stream, maximum). The
// reference passed in is consumed either way.
SharedRef ToMemoryStream(SharedRef stream, uint32_t maximum);
