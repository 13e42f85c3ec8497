// The embedded resource table and the archive the build packs from the resources folder.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/HostServices.h"
#ifndef _WIN32
#include "core/ModuleResourceTable.h"
#endif

namespace {

// Put together from single bytes, so neither the alignment of p nor the host's byte order matters.
// The top byte is cast first because shifting a promoted int by 24 would reach its sign bit for
// values from 0x80 up.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The bitwise CRC-32 that zip archives use: start with all ones, shift right, complement at the
// end. For empty data the loop does not run and the result is 0, which is what a directory entry
// has to carry.
uint32_t Crc32(const uint8_t* data, uint32_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Opened in binary mode so that line ends stay as they are. A file that cannot be opened gives a
// marker text; an empty string would match an empty archive entry and hide the problem.
std::string ReadSourceFile(const std::string& name) {
    std::string text;
    FILE* f = std::fopen((std::string(AQUASIM_SOURCE_DIR) + "/" + name).c_str(), "rb");
    if (!f)
        return "<missing>";
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

}  // namespace

#ifndef _WIN32 // the table stands in for the resource section that Windows programs have
TEST(ModuleResourceTable, FindsByTypeAndNameIgnoringCase) {
    static const uint8_t kBytes[] = {1, 2, 3};
    static const ModuleResourceEntry kEntries[] = {{"ZIP", "A.B", kBytes, 3}, {"TXT", "NOTE", kBytes, 2}};
    static const ModuleResourceSection kSection = {kEntries, 2};
    // Results are compared by address: the function returns the entry inside the given table and
    // not a copy, so it is valid as long as the table. Names must match in full, so "notes" does
    // not find "NOTE".
    EXPECT_EQ(FindModuleResource(&kSection, "zip", "a.b"), &kEntries[0]);
    EXPECT_EQ(FindModuleResource(&kSection, "Txt", "Note"), &kEntries[1]);
    EXPECT_EQ(FindModuleResource(&kSection, "", "note"), nullptr);
    EXPECT_EQ(FindModuleResource(&kSection, "txt", "notes"), nullptr);
    EXPECT_EQ(FindModuleResource(nullptr, "txt", "note"), nullptr);
    EXPECT_NE(FindModuleResource(&kModuleResourceSection, "ZIP", "LIBKRTRES"), nullptr);
}
#endif

// The build packs resources/ into the archive: every file there is an entry with exactly its bytes,
// stored with its sizes and CRC in the local header (no data descriptors), each directory an entry
// of its own directly followed by its contents.
TEST(ModuleResourceTable, ArchiveHoldsTheResourcesFolder) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(FindModuleResourceBytes(CurrentModuleHandle(), "zip", "libkrtres", data, size));
    ASSERT_GE(size, 1028u) << "the zip reader's first backward window must fit";
    // The end record has 22 bytes and is the last thing in an archive without a comment, so it can
    // be addressed from the end without a search. It gives the entry count at +10 and the size and
    // offset of the central directory at +12 and +16.
    const uint8_t* end = data + size - 22;
    ASSERT_EQ(Le32(end), 0x06054B50u);
    uint16_t total = Le16(end + 10);
    uint32_t directory = Le32(end + 16);
    ASSERT_LE(directory + Le32(end + 12), size - 22);
    std::vector<std::string> names;
    const uint8_t* p = data + directory;
    for (uint16_t i = 0; i < total; ++i) {
        ASSERT_EQ(Le32(p), 0x02014B50u);
        uint16_t method = Le16(p + 10);
        uint32_t crc = Le32(p + 16), packed = Le32(p + 20), unpacked = Le32(p + 24);
        uint16_t nameLength = Le16(p + 28);
        std::string name(reinterpret_cast<const char*>(p + 46), nameLength);
        const uint8_t* local = data + Le32(p + 42);
        ASSERT_EQ(Le32(local), 0x04034B50u) << name;
        // Method 0 means stored: the content is the file itself and can be compared without
        // unpacking.
        EXPECT_EQ(method, 0) << name;
        EXPECT_EQ(Le16(local + 6) & 8, 0) << name << ": no data descriptor";
        EXPECT_EQ(Le32(local + 14), crc) << name;
        EXPECT_EQ(Le32(local + 18), packed) << name;
        EXPECT_EQ(Le32(local + 22), unpacked) << name;
        EXPECT_EQ(Le16(local + 26), nameLength) << name;
        // The length of the extra field comes from the local header, since it may differ from the
        // one in the central directory. Using the central value could shift the start of the
        // content.
        const uint8_t* content = local + 30 + nameLength + Le16(local + 28);
        EXPECT_EQ(Crc32(content, unpacked), crc) << name;
        if (name.back() != '/') {
            std::string onDisk = ReadSourceFile("resources/" + name);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(content), unpacked), onDisk) << name;
        } else {
            EXPECT_EQ(unpacked, 0u) << name;
        }
        names.push_back(name);
        // A central record is 46 bytes followed by the name, the extra field and a comment. All
        // three lengths are needed to land on the next signature.
        p += 46 + nameLength + Le16(p + 30) + Le16(p + 32);
    }
    // Each directory's entries follow it directly.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].back() != '/')
            continue;
        size_t j = i + 1;
        // j runs over the block of entries whose names start with the directory's name; the loop
        // after it makes sure that no later entry does. The slash at the end of the prefix keeps a
        // name like "shaders2/x" out of "shaders/".
        while (j < names.size() && names[j].compare(0, names[i].size(), names[i]) == 0)
            ++j;
        for (size_t k = j; k < names.size(); ++k)
            EXPECT_NE(names[k].compare(0, names[i].size(), names[i]), 0) << names[k] << " strays from " << names[i];
    }
    // The loops above check nothing if the archive has no entries, so a few names that must be
    // present are looked up directly.
    EXPECT_NE(std::find(names.begin(), names.end(), "shaders/"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "shaders/ui-glsl140.ysh"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "shaders/ui-glsl110.ysh"), names.end());
}
