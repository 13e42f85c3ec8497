// FuzzMemoryFs: a file system of files held in memory, for the targets that save and load often.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "core/MemoryStream.h"

// The files of "/saves" in memory: the slot is written and read many thousand times, and only the
// databases' own work is under test, not the disk.
class MemoryFs : public FsSystem {
public:
    bool Exists(String path) override { return files.count(std::string(path.Data(), path.Length())) != 0; }
    // A file being written: its bytes become the file when the stream is released.
    class WriteStream final : public GrowableMemoryStream {
    public:
        WriteStream(MemoryFs& fs, std::string key) : fs(fs), key(std::move(key)) {}
        ~WriteStream() override {
            fs.files[key].assign(reinterpret_cast<const char*>(Bytes().Data()), Bytes().Count());
        }

    private:
        MemoryFs& fs;
        std::string key;
    };

    SharedRef Open(String path, uint32_t mode) override {
        std::string key(path.Data(), path.Length());
        if (mode == kOpenModeReplace)
            return SharedRef(new WriteStream(*this, key));
        auto file = files.find(key);
        if (mode != kOpenModeRead || file == files.end())
            return SharedRef();
        MemoryStream* stream = new MemoryStream(uint32_t(file->second.size()));
        if (!file->second.empty())
            std::memcpy(stream->Data(), file->second.data(), file->second.size());
        return SharedRef(stream);
    }
    bool Rename(String from, String to) override {
        auto file = files.find(std::string(from.Data(), from.Length()));
        if (file == files.end())
            return false;
        std::string bytes = std::move(file->second);
        files.erase(file);
        files[std::string(to.Data(), to.Length())] = std::move(bytes);
        return true;
    }
    bool Remove(String path) override { return files.erase(std::string(path.Data(), path.Length())) != 0; }

    std::map<std::string, std::string> files;
};
