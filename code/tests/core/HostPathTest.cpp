// Host paths as users' folders make them: names beyond ASCII, paths longer than Windows' plain form.
// Files, folders, listings, stat records, renames, the module path and the form shown to the user,
// all in UTF-8 on every host.
#include "core/FileStream.h"
#include "core/FsHostTree.h"
#include "core/HostDirectoryListing.h"
#include "core/HostFile.h"
#include "core/HostServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "../support/ScratchFolder.h"

#ifdef _WIN32
#include "core/host/win32/WidePath.h"
#endif

namespace {

namespace fs = std::filesystem;

// The folder names a user's download or profile folder may have: Latin and Cyrillic letters, and a
// letter that UTF-16 writes as two units.
const std::string kGerman = u8"Spiele-Über";
const std::string kCyrillic = u8"Игры";
const std::string kBeyondTheBasicPlane = u8"Aquarium-\U0001F420";

// The entries of a host folder by name, "." and ".." left out, with their kinds.
std::map<std::string, uint32_t> ListHost(const std::string& path) {
    std::map<std::string, uint32_t> entries;
    HostDirectoryListing* listing = OpenHostDirectoryListing(path.c_str());
    if (!listing)
        return entries;
    while (listing->Next()) {
        std::string name = listing->GetName();
        if (name != "." && name != "..")
            entries[name] = listing->GetKind();
    }
    listing->Close();
    return entries;
}

bool WriteHost(const std::string& path, const std::string& content) {
    HostFileHandle* f = OpenHostFile(path.c_str(), kOpenModeReplace);
    if (!f)
        return false;
    bool ok = WriteHostFile(f, content.data(), uint32_t(content.size())) == int32_t(content.size());
    CloseHostFile(f);
    return ok;
}

std::string ReadHost(const std::string& path) {
    HostFileHandle* f = OpenHostFile(path.c_str(), kOpenModeRead);
    if (!f)
        return "<missing>";
    std::string out;
    char buffer[64];
    int32_t n;
    while ((n = ReadHostFile(f, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    CloseHostFile(f);
    return out;
}

// Runs a program with arguments (UTF-8) and waits for it; its exit status, or -1 when it could not
// be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
    // The wide form, so that the host gets the names as they are rather than in its code page.
    std::vector<std::wstring> wide;
    wide.push_back(L"\"" + ScratchPath(program).wstring() + L"\"");
    for (const std::string& argument : arguments)
        wide.push_back(ScratchPath(argument).wstring());
    std::vector<const wchar_t*> argv;
    for (const std::wstring& w : wide)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    return int(_wspawnv(_P_WAIT, ScratchPath(program).wstring().c_str(), argv.data()));
#else
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
#endif
}

TEST(HostPath, FilesFoldersListingsAndRenames) {
    ScratchFolder scratch("hostpath-");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string base = scratch / kGerman;
    const std::string games = base + "/" + kCyrillic;
    const std::string far = base + "/" + kBeyondTheBasicPlane;
    ASSERT_TRUE(CreateHostDirectory(base.c_str()));
    ASSERT_TRUE(CreateHostDirectory(games.c_str()));
    ASSERT_TRUE(CreateHostDirectory(far.c_str()));
    // The host holds the names as written, not as bytes read in some code page.
    EXPECT_TRUE(fs::is_directory(ScratchPath(base)));
    EXPECT_TRUE(fs::is_directory(ScratchPath(games)));
    EXPECT_TRUE(fs::is_directory(ScratchPath(far)));

    const std::string file = games + u8"/Grüße-Данные.txt";
    ASSERT_TRUE(WriteHost(file, "Wasser"));
    EXPECT_TRUE(fs::is_regular_file(ScratchPath(file)));
    EXPECT_TRUE(HostFileExists(file.c_str()));
    EXPECT_EQ(ReadHost(file), "Wasser");
    ASSERT_TRUE(SetHostWriteTime(file, 86400));
    FileInfo info = GetHostFileInfo(file.c_str());
    EXPECT_EQ(info.kind, kFileKindFile);
    EXPECT_EQ(info.size, 6u);
    EXPECT_EQ(info.writeTime, 86400000u);
    EXPECT_EQ(GetHostFileInfo(games.c_str()).kind, kFileKindDirectory);
    ASSERT_TRUE(WriteHost(far + u8"/Fisch-\U0001F41F.json", "{}"));

    const std::map<std::string, uint32_t> top = {
        {kCyrillic, kFileKindDirectory}, {kBeyondTheBasicPlane, kFileKindDirectory}};
    EXPECT_EQ(ListHost(base), top) << "names come back in UTF-8";
    EXPECT_EQ(ListHost(base + "/"), top);
    EXPECT_EQ(ListHost(games), (std::map<std::string, uint32_t>{{u8"Grüße-Данные.txt", kFileKindFile}}));
    EXPECT_EQ(ListHost(far), (std::map<std::string, uint32_t>{{u8"Fisch-\U0001F41F.json", kFileKindFile}}));

    // The engine's own view of such a folder: a host tree rooted in it.
    FsHostTree tree{String(base.c_str())};
    EXPECT_TRUE(tree.Exists(String((kCyrillic + u8"/Grüße-Данные.txt").c_str())));
    SharedRef stream = tree.Open(String(("/" + kCyrillic + u8"/Grüße-Данные.txt").c_str()), kOpenModeRead);
    ASSERT_TRUE(stream);
    char text[8] = {};
    EXPECT_EQ(stream.As<Stream>()->Read(text, 1, 6, true), 6u);
    EXPECT_STREQ(text, "Wasser");
    stream.Reset();
    SharedRef directory = tree.OpenDirectory(String(kCyrillic.c_str()));
    ASSERT_TRUE(directory);
    std::vector<std::string> names;
    for (FsDirectory* d = directory.As<FsDirectory>(); d->IsValid(); d->Next())
        names.push_back(d->Name().CStr());
    EXPECT_NE(std::find(names.begin(), names.end(), u8"Grüße-Данные.txt"), names.end());
    directory.Reset();

    const std::string renamed = games + u8"/Ärger-Файл.json";
    ASSERT_TRUE(RenameHostFile(file.c_str(), renamed.c_str()));
    EXPECT_FALSE(HostFileExists(file.c_str()));
    EXPECT_EQ(ReadHost(renamed), "Wasser");
    EXPECT_TRUE(fs::is_regular_file(ScratchPath(renamed)));
    EXPECT_EQ(ListHost(games), (std::map<std::string, uint32_t>{{u8"Ärger-Файл.json", kFileKindFile}}));

    ASSERT_TRUE(RemoveHostFile(renamed.c_str()));
    EXPECT_FALSE(RemoveHostFile(renamed.c_str())) << "already gone";
    EXPECT_FALSE(RemoveHostFile(games.c_str())) << "a folder";
    EXPECT_FALSE(HostFileExists(renamed.c_str()));
    EXPECT_EQ(GetHostFileInfo(renamed.c_str()).kind, kFileKindNone);
    EXPECT_TRUE(ListHost(games).empty());
}

// The program copies itself into such a folder and runs the copy, which reports its own path into a
// file named by the environment: the path names the copy, in UTF-8.
TEST(HostPath, ModulePathOfAProgramInSuchAFolder) {
    const std::string kReport = "AQUASIM_MODULE_PATH_REPORT";
    if (std::optional<std::string> report = EnvironmentValue(kReport)) {
        // The copy: it writes its path and ends at once, leaving no test summary behind.
        bool written = WriteHost(*report, GetCallerModulePath().CStr());
        std::fflush(nullptr);
        std::_Exit(written ? 0 : 3);
    }
    ScratchFolder scratch("modulepath-");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string program = GetCallerModulePath().CStr();
    ASSERT_FALSE(program.empty());
    const std::string name = program.substr(program.rfind('/') + 1);
    const std::string folder = scratch / (kGerman + "/" + u8"Программы");
    const std::string copy = folder + "/" + name;
    ASSERT_TRUE(MakeTestFolders(folder));
    ASSERT_TRUE(CopyTestTree(program, copy));

    const std::string report = scratch / "report.txt";
    int status;
    {
        ScopedEnvironment reportTo(kReport, report);
        status = RunProgram(copy, {"--gtest_filter=HostPath.ModulePathOfAProgramInSuchAFolder"});
    }
    ASSERT_EQ(status, 0) << "the copy ran and wrote its report";
    const std::string reported = ReadHost(report);
    const std::string tail = "/" + kGerman + u8"/Программы/" + name;
    ASSERT_GE(reported.size(), tail.size()) << reported;
    EXPECT_EQ(reported.substr(reported.size() - tail.size()), tail);
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(ScratchPath(reported), ScratchPath(copy), error)) << reported;
}

// Deeper than Windows' plain paths reach (260 units for a file, 248 for a folder), as an install or
// profile folder with long names may make them; the host services hand such paths over in the
// extended form, resolving '/', '.' and '..' themselves.
TEST(HostPath, PathsLongerThanThePlainFormReach) {
    ScratchFolder scratch("longpath-");
    ASSERT_FALSE(scratch.Path().empty());
    std::string deep = scratch.Path();
    std::string last;
    for (char level = 'a'; deep.size() < 400; ++level) {
        last = std::string(1, level) + u8"-Ordner-Über-Папка-" + std::string(24, level);
        deep += "/" + last;
        ASSERT_TRUE(CreateHostDirectory(deep.c_str())) << deep.size() << " bytes";
        ASSERT_EQ(GetHostFileInfo(deep.c_str()).kind, kFileKindDirectory) << deep.size() << " bytes";
    }
    const std::string file = deep + "/data.json";
    ASSERT_TRUE(WriteHost(file, "[1,2,3]"));
    EXPECT_TRUE(HostFileExists(file.c_str()));
    EXPECT_EQ(GetHostFileInfo(file.c_str()).size, 7u);
    EXPECT_EQ(ReadHost(file), "[1,2,3]");
    EXPECT_EQ(ReadHost(deep + "/./../" + last + "/data.json"), "[1,2,3]") << "'.' and '..' resolved";
    EXPECT_EQ(ListHost(deep), (std::map<std::string, uint32_t>{{"data.json", kFileKindFile}}));
    EXPECT_EQ(ListHost(deep + "/.."), (std::map<std::string, uint32_t>{{last, kFileKindDirectory}}));

    ASSERT_TRUE(RenameHostFile(file.c_str(), (deep + "/moved.json").c_str()));
    EXPECT_FALSE(HostFileExists(file.c_str()));
    FsHostTree tree{String(deep.c_str())};
    SharedRef stream = tree.Open(String("/moved.json"), kOpenModeRead);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream.As<Stream>()->GetSize(), 7u);
    stream.Reset();
    EXPECT_FALSE(CreateHostDirectory((deep + "/missing/below").c_str())) << "still one level only";

#ifdef _WIN32
    // What the host is handed: the full path, '\\' only, nothing left to resolve; a short path as it is.
    WidePath wide{StringView((deep + "/./../" + last + "/moved.json").c_str())};
    ASSERT_NE(wide.Get(), nullptr);
    const std::wstring host = wide.Get();
    EXPECT_EQ(host.compare(0, 4, L"\\\\?\\"), 0);
    EXPECT_EQ(host.find(L'/'), std::wstring::npos);
    EXPECT_EQ(host.find(L"\\.."), std::wstring::npos);
    EXPECT_EQ(host.find(L"\\.\\"), std::wstring::npos);
    EXPECT_EQ(std::wstring(WidePath(StringView("C:/short/../path")).Get()), L"C:/short/../path");
#endif
}

// The current folder of the process for a test's time, the former one restored after it.
class CurrentFolderFor {
public:
    explicit CurrentFolderFor(const std::string& folder) : previous(fs::current_path(error)) {
        if (!error)
            fs::current_path(ScratchPath(folder), error);
    }
    ~CurrentFolderFor() {
        std::error_code ignored;
        fs::current_path(previous, ignored);
    }
    // True when the folder became the current one.
    bool Entered() const { return !error; }

private:
    std::error_code error;
    fs::path previous;
};

// A path in the tests' '/' form as the system writes it for its user.
std::string InTheSystemsSeparators(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// What the player is shown of a folder that may not exist (the game's data tree it did not find):
// the whole path as the system writes it, resolved without asking the disk.
TEST(HostPath, ForTheUserAbsoluteResolvedAndInTheSystemsSeparators) {
    ScratchFolder scratch("userpath-");
    ASSERT_FALSE(scratch.Path().empty());
    ASSERT_TRUE(MakeTestFolders(scratch / kCyrillic));
    CurrentFolderFor current(scratch / kCyrillic);
    ASSERT_TRUE(current.Entered());
    // Relative paths start at the current folder, as the system names it.
    const std::string here = ScratchPathText(fs::current_path());
    ASSERT_EQ(here.substr(here.size() - kCyrillic.size() - 1), "/" + kCyrillic);
    const std::string parent = here.substr(0, here.rfind('/'));
    std::string deep;     // beyond Windows' plain paths, every name missing
    std::string shallower;
    for (int level = 0; deep.size() < 600; ++level) {
        shallower = deep;
        deep += (level ? "/" : "") + std::string(u8"Ordner-Über-Папка-") + std::to_string(level);
    }

    struct Case {
        const char* name;
        std::string path;
        std::string shown;   // in the tests' '/' form
    };
    const std::vector<Case> cases = {
        {"relative", "saves", here + "/saves"},
        {"a relative folder", "saves/", here + "/saves/"},
        {"the current folder", ".", here},
        {"the current folder as a folder", "./", here + "/"},
        {"up", "../repo/", parent + "/repo/"},
        {"up from the program's folder", "bin/../repo/", here + "/repo/"},
        {"steps of '.'", "./a/./b/.", here + "/a/b"},
        {"doubled separators", "a//b///c", here + "/a/b/c"},
        {"a doubled trailing separator", "a/b//", here + "/a/b/"},
        {"names beyond ASCII", u8"Рабочий стол/../" + kGerman + "/" + kBeyondTheBasicPlane + "/",
         here + "/" + kGerman + "/" + kBeyondTheBasicPlane + "/"},
        {"longer than Windows' plain paths", deep + "/../repo/", here + "/" + shallower + "/repo/"},
#ifdef _WIN32
        {"absolute", "C:/Game/bin/../repo/", "C:/Game/repo/"},
        {"absolute in backslashes", "C:\\Game\\.\\bin\\\\aquasim.exe", "C:/Game/bin/aquasim.exe"},
        // (In backslashes: wine reads a path that starts with '/' as one of the Unix side.)
        {"from the current drive's root", "\\Game\\bin\\..\\repo", here.substr(0, 2) + "/Game/repo"},
        {"above the root", "C:/../../Game", "C:/Game"},
        {"the root", "C:/", "C:/"},
        {"absolute, names beyond ASCII", u8"C:/Пользователи/Юрий/Рабочий стол/../repo/", u8"C:/Пользователи/Юрий/repo/"},
#else
        {"absolute", "/opt/game/bin/../repo/", "/opt/game/repo/"},
        {"a doubled root and separators", "//opt//game//", "/opt/game/"},
        {"above the root", "/../../game", "/game"},
        {"the root", "/", "/"},
        {"absolute, names beyond ASCII", u8"/home/юрий/Рабочий стол/../repo/", u8"/home/юрий/repo/"},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(HostPathForUser(c.path.c_str()).CStr(), InTheSystemsSeparators(c.shown).c_str()) << c.name;
        EXPECT_STREQ(HostPathForUser(String(c.path.c_str())).CStr(), InTheSystemsSeparators(c.shown).c_str())
            << c.name << ", viewed as a String";
    }
    EXPECT_TRUE(HostPathForUser("").IsEmpty()) << "no path, nothing to show";
    EXPECT_TRUE(HostPathForUser(HostStandardStreamPath(kHostStdOutput)).IsEmpty()) << "a reserved path";
}

} // namespace
