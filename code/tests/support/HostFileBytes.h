// Whole host files read into memory, shared by the tests, the fuzz replays and the benchmarks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of a host file; empty when it cannot be opened.
inline std::vector<uint8_t> ReadHostFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// The text of a host file; empty when it cannot be opened.
inline std::string ReadHostFileText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadHostFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}
