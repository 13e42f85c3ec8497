// Crc32: table-driven, one byte at a time.
#include "core/Crc32.h"

namespace {

struct CrcTable {
    uint32_t entries[256] = {};
    constexpr CrcTable() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};

constexpr CrcTable kCrcTable; // built at compile time, so usable during static initialisation

} // namespace

uint32_t Crc32(const void* data, uint32_t n, uint32_t crc) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (uint32_t i = 0; i < n; i++)
        crc = kCrcTable.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
