// Small PNG files made by the tests: chunks with (optionally wrong) CRCs around zlib-compressed rows.
#pragma once
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

struct PngFileBuilder {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Copied from a named array, not a braced list: of a braced list's backing array GCC 12 at -O1
    // says it "may be used uninitialized", which it never is.
    std::vector<uint8_t> bytes{std::begin(kSignature), std::end(kSignature)};
    bool wrongCrc = false;

    static void Put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back((uint8_t)(v >> s));
    }

    PngFileBuilder& Chunk(const char* type, const std::vector<uint8_t>& body) {
        Put32(bytes, (uint32_t)body.size());
        size_t typeAt = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), body.begin(), body.end());
        uint32_t crc = (uint32_t)crc32(0, &bytes[typeAt], (uInt)(4 + body.size()));
        Put32(bytes, wrongCrc ? crc ^ 0x5A5A5A5Au : crc);
        return *this;
    }

    PngFileBuilder& Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace = 0) {
        std::vector<uint8_t> body;
        Put32(body, w);
        Put32(body, h);
        body.insert(body.end(), {depth, colour, 0, 0, interlace});
        return Chunk("IHDR", body);
    }

    PngFileBuilder& Gama(uint32_t value) {
        std::vector<uint8_t> body;
        Put32(body, value);
        return Chunk("gAMA", body);
    }

    // Rows already carrying their filter bytes, compressed into one zlib stream.
    static std::vector<uint8_t> Compress(const std::vector<uint8_t>& rows, int level = 6) {
        uLongf size = compressBound((uLong)rows.size());
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, rows.data(), (uLong)rows.size(), level);
        out.resize(size);
        return out;
    }

    PngFileBuilder& Idat(const std::vector<uint8_t>& zlibData) { return Chunk("IDAT", zlibData); }
    PngFileBuilder& Iend() { return Chunk("IEND", {}); }
};
