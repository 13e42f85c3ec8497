// Test support for file-system and resource tests: temporary host folders, files, log capture.
#pragma once
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/MemoryStream.h"
#include "core/String.h"

#include "../support/LogCapture.h"
#include "../support/ScratchFolder.h"

namespace fstest {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder : public ScratchFolder {
public:
    TempFolder() : ScratchFolder("aquasim-fs-") {}
};

// Writes text to a host file, making its parent folders.
inline void WriteHostText(const std::string& path, const std::string& text) {
    std::error_code error;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        std::filesystem::create_directories(std::filesystem::u8path(path.substr(0, slash)), error);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The whole content of a host file ("<missing>" when it cannot be read).
inline std::string ReadHostText(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

// Moves a host file's write time on by the given seconds, so an edit is seen as newer however
// quickly it follows the previous one.
inline void AgeWriteTime(const std::string& path, long seconds) {
    int64_t now = HostWriteTime(path);
    ASSERT_GE(now, 0) << path;
    ASSERT_TRUE(SetHostWriteTime(path, now + seconds)) << path;
}

inline std::string Std(const String& s) { return std::string(s.Data(), s.Length()); }

using ::LogCapture;  // the shared capture, under the name these tests use

// A node serving fixed texts from memory; it has no host files, so nothing it serves is watched.
class TextFs : public FsSystem {
public:
    SharedRef Open(String path, uint32_t) override {
        path.TrimFront(StringView(path).SpanOf("/"));
        for (const auto& file : files) {
            if (Std(path) == file.first) {
                MemoryStream* stream = new MemoryStream(uint32_t(file.second.size()));
                std::memcpy(stream->Data(), file.second.data(), file.second.size());
                return SharedRef(stream);
            }
        }
        return SharedRef();
    }
    std::vector<std::pair<std::string, std::string>> files;
};

// Binds a mount table with a host tree "repo" over a temporary folder to the calling thread for
// the life of the fixture.
struct BoundRepo {
    fstest::TempFolder folder;
    SharedRef root{new FsMountTable};
    BoundRepo() {
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    ~BoundRepo() { SetCurrentFsSystem(nullptr); }
    std::string Host(const std::string& name) const { return folder / name; }
};

}  // namespace fstest
