// Crc32: the CRC-32 of zip entries (reflected polynomial 0xEDB88320, initial and final inversion).
#pragma once
#include <cstdint>

// The CRC-32 of n bytes continued from crc, the value of the bytes before them (0 to start).
uint32_t Crc32(const void* data, uint32_t n, uint32_t crc = 0);
