// Portable host helpers for tests: scratch folders, environment variables, host files and trees,
// file times. Paths are UTF-8 with '/' as the engine writes them, on every host.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

// Pi for the tests' angles: M_PI is not part of standard C++ (Windows' headers leave it out).
constexpr double kTestPi = 3.14159265358979323846;

// The host path of a UTF-8 path (std::filesystem would read a plain string in the code page).
inline std::filesystem::path ScratchPath(const std::string& path) { return std::filesystem::u8path(path); }

// A host path as UTF-8 with '/' between its names.
inline std::string ScratchPathText(const std::filesystem::path& path) { return path.generic_u8string(); }

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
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
                path = ScratchPathText(candidate);
                return;
            }
        }
    }
    ~ScratchFolder() {
        if (!path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(ScratchPath(path), error);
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

// Sets an environment variable of this process (UTF-8 value); false when the host refuses.
inline bool SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    // The wide form, so that a value beyond the code page (a user's folder) arrives whole.
    return _wputenv_s(ScratchPath(name).wstring().c_str(), ScratchPath(value).wstring().c_str()) == 0;
#else
    return setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

// Removes an environment variable of this process; true when it is gone.
inline bool UnsetEnvironment(const std::string& name) {
#ifdef _WIN32
    // An empty value removes the variable on Windows (which has no empty variables).
    return _wputenv_s(ScratchPath(name).wstring().c_str(), L"") == 0;
#else
    return unsetenv(name.c_str()) == 0;
#endif
}

// An environment variable's value (UTF-8); none when it is not set.
inline std::optional<std::string> EnvironmentValue(const std::string& name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(ScratchPath(name).wstring().c_str());
    if (!value)
        return std::nullopt;
    return std::filesystem::path(value).u8string();
#else
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
#endif
}

// Sets an environment variable (or removes it, given no value) for its own lifetime, then puts
// back what was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value)
        : name(name), previous(EnvironmentValue(name)) {
        Put(value);
    }
    ~ScopedEnvironment() { Put(previous); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Put(const std::optional<std::string>& value) {
        if (value)
            SetEnvironment(name, *value);
        else
            UnsetEnvironment(name);
    }
    std::string name;
    std::optional<std::string> previous;
};

// Windows of the SDL backend go to its offscreen driver, which needs no display; the Win32
// backend's are the system's own (under wine, on the X display the run is given). Returns true,
// so that a test file can call it once as a static's initialiser.
inline bool UseOffscreenVideo() {
#ifndef _WIN32
    SetEnvironment("SDL_VIDEODRIVER", "offscreen");
#endif
    return true;
}

// Makes a folder and every missing folder above it; true when it exists afterwards.
inline bool MakeTestFolders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(ScratchPath(path), error);
    return std::filesystem::is_directory(ScratchPath(path), error);
}

// Writes bytes to a host file as they are (no line-end translation), making missing folders
// above it; false when it cannot be written.
inline bool WriteTestFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path file = ScratchPath(path);
    std::error_code error;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The bytes of a host file as they are; none when it cannot be read.
inline std::optional<std::string> ReadTestFile(const std::string& path) {
    std::ifstream in(ScratchPath(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files below a folder, as paths relative to it with '/' between names, in sorted order;
// folders appear only through the files in them.
inline std::vector<std::string> TestTreeFiles(const std::string& root) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(ScratchPath(root), error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error))
            files.push_back(ScratchPathText(it->path().lexically_relative(ScratchPath(root))));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Removes a file or a folder with everything in it; true when nothing is left at the path.
inline bool RemoveTestTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(ScratchPath(path), error);
    return !std::filesystem::exists(std::filesystem::symlink_status(ScratchPath(path), error));
}

// Copies a file, or a folder with everything in it, over whatever is at the target; true on
// success.
inline bool CopyTestTree(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy(ScratchPath(from), ScratchPath(to),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    return !error;
}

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
    std::filesystem::last_write_time(ScratchPath(path), time, error);
    return !error;
}

// A host file's write time in whole seconds since 1970-01-01 00:00 UTC; -1 when it cannot be read.
inline int64_t HostWriteTime(const std::string& path) {
    using namespace std::chrono;
    std::error_code error;
    auto time = std::filesystem::last_write_time(ScratchPath(path), error);
    if (error)
        return -1;
    return duration_cast<seconds>(time.time_since_epoch() - FileClockOffset()).count();
}

// Sets a host file's write time to now plus a number of seconds (a later change, as a reloading
// test needs it without waiting); false when the host refuses.
inline bool SetHostWriteTimeFromNow(const std::string& path, int64_t seconds) {
    using namespace std::chrono;
    return SetHostWriteTime(path, duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count() +
                                      seconds);
}
