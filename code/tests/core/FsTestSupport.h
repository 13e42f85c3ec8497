// Test support for file-system and resource tests: temporary host folders, files, log capture.
#pragma once
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/MemoryStream.h"
#include "core/String.h"

#include "../support/LogCapture.h"

namespace fstest {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/aquasim-fs-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data()))
            path = buffer.data();
    }
    ~TempFolder() {
        if (!path.empty())
            nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's absolute path, without a trailing '/'.
    const std::string& Path() const { return path; }
    // The absolute path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

private:
    static int RemoveEntry(const char* entry, const struct stat*, int, struct FTW*) {
        std::remove(entry);
        return 0;
    }
    std::string path;
};

// Writes text to a host file, making its parent folders.
inline void WriteHostText(const std::string& path, const std::string& text) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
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
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    struct timeval times[2] = {{info.st_mtime + seconds, 0}, {info.st_mtime + seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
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
