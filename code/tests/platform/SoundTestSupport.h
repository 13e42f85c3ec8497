// Shared by the sound tests: RIFF WAVE files built byte by byte and host file helpers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "platform/DtSoundWav.h"
#include "../support/HostFileBytes.h"

namespace soundtest {

typedef std::vector<uint8_t> Bytes;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// One chunk: id, size (the body's length unless given), body, and the pad byte of an odd body.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t declared = -1) {
    Bytes b(id, id + 4);
    Put32(b, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
    return b;
}
// A "fmt " body of the given length (16 plus extension bytes, or shorter).
inline Bytes FmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t align,
                     uint32_t length = 16) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    b.resize(length, 0);
    return b;
}
inline Bytes Fact(uint32_t frames) {
    Bytes b;
    Put32(b, frames);
    return Chunk("fact", b);
}
// "RIFF", the size of what follows "RIFF" and the size (unless given), "WAVE" and the chunks.
inline Bytes Riff(const std::vector<Bytes>& chunks, int64_t declared = -1) {
    Bytes body{'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b{'R', 'I', 'F', 'F'};
    Put32(b, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A stream over a copy of the bytes.
inline SharedRef StreamOf(const Bytes& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return SharedRef(new MemoryStream(block, uint32_t(bytes.size()), true));
}

// Reads bytes as a WAVE file into wav; the result of Read.
inline bool ReadWave(const Bytes& bytes, DtSoundWav& wav) { return wav.Read(StreamOf(bytes)); }

inline void WriteHostFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace soundtest
