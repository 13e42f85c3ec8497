// Portable host helpers for tests: scratch folders under the system's temporary folder, file times.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// Paths use '/' as the engine does, on every host.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "aquasim-") {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        std::random_device seed;
        std::mt19937_64 names(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate = base / (prefix + std::to_string(names() % 1000000000000ull));
            if (std::filesystem::create_directory(candidate, error) && !error) {
                path = candidate.generic_string();
                return;
            }
        }
    }
    ~ScratchFolder() {
        if (!path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::u8path(path), error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's absolute path, without a trailing '/'; empty when it could not be made.
    const std::string& Path() const { return path; }
    // The absolute path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

// The file clock's distance from the system clock, a whole number of seconds in every library.
inline std::filesystem::file_time_type::duration FileClockOffset() {
    using namespace std::chrono;
    auto file = std::filesystem::file_time_type::clock::now().time_since_epoch();
    auto system = duration_cast<std::filesystem::file_time_type::duration>(system_clock::now().time_since_epoch());
    return duration_cast<std::filesystem::file_time_type::duration>(round<seconds>(file - system));
}

// Sets a host file's write time to whole seconds since 1970-01-01 00:00 UTC; false when the host
// refuses.
inline bool SetHostWriteTime(const std::string& path, int64_t secondsSince1970) {
    using namespace std::chrono;
    std::filesystem::file_time_type time(FileClockOffset() + duration_cast<std::filesystem::file_time_type::duration>(
                                                                 seconds(secondsSince1970)));
    std::error_code error;
    std::filesystem::last_write_time(std::filesystem::u8path(path), time, error);
    return !error;
}

// A host file's write time in whole seconds since 1970-01-01 00:00 UTC; -1 when it cannot be read.
inline int64_t HostWriteTime(const std::string& path) {
    using namespace std::chrono;
    std::error_code error;
    auto time = std::filesystem::last_write_time(std::filesystem::u8path(path), error);
    if (error)
        return -1;
    return duration_cast<seconds>(time.time_since_epoch() - FileClockOffset()).count();
}
