// The user's folders: the kinds without a folder on every host; on POSIX hosts from the home folder
// and the XDG variables, on Windows from the shell's folders.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ScratchFolder.h"
#include "platform/SysUserFolder.h"
#include <filesystem>
#include <fstream>

namespace {

// The string is copied by its length, so the tests can compare it and print it on failure.
std::string PathOf(int32_t kind, bool allUsers) {
    String path = SysUserFolder(kind, allUsers);
    return std::string(path.CStr(), path.Length());
}

}  // namespace

TEST(SysUserFolderKinds, UnknownKindsAndMissingAudiencesGiveNoFolder) {
    // The valid kinds run from 1 to 6, so 0 and 7 are the nearest values outside on either side.
    for (int32_t kind : {0, 7, -1, 1000})
        for (bool allUsers : {false, true})
            EXPECT_EQ(PathOf(kind, allUsers), "") << kind;
    // These three belong to a single user, so asking for all users must give an empty path.
    for (int32_t kind : {kSysFolder_UserProfile, kSysFolder_Downloads, kSysFolder_SavedGames})
        EXPECT_EQ(PathOf(kind, true), "") << kind;
    // The loop relies on the kinds being consecutive numbers. Every one of them must have a folder
    // for the current user.
    for (int32_t kind = kSysFolder_UserProfile; kind <= kSysFolder_SavedGames; ++kind) {
        const std::string path = PathOf(kind, false);
        EXPECT_FALSE(path.empty()) << kind;
        EXPECT_EQ(path.find('\\'), std::string::npos) << path;
        // A path has no trailing slash, except that the root folder "/" keeps its only character.
        EXPECT_TRUE(path.size() <= 1 || path.back() != '/') << path;
    }
}

#ifdef _WIN32
namespace {

// The profile folder as the environment names it, in UTF-8 with "/" separators; read in the wide
// form, as a user's name may not fit the ANSI code page.
std::string ProfileFromEnvironment() {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    std::string path = profile ? std::filesystem::path(profile).u8string() : "";
    // Replacing single bytes cannot damage a name in UTF-8, where no byte of a longer sequence
    // equals a backslash.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

}  // namespace

TEST(SysUserFolderWin32, ShellFoldersWithTheirSuffixes) {
    const std::string profile = ProfileFromEnvironment();
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(PathOf(kSysFolder_UserProfile, false), profile);
    EXPECT_EQ(PathOf(kSysFolder_Downloads, false), profile + "/Downloads");
    EXPECT_EQ(PathOf(kSysFolder_SavedGames, false), profile + "/Saved Games");
    // The folders below the profile and the shared ones exist in every user's setup.
    EXPECT_EQ(PathOf(kSysFolder_ApplicationData, false).rfind(profile + "/", 0), 0u);
    // Calling rfind with position 0 looks only at the start of the path, so a result of 0 means
    // that it begins with the profile folder.
    EXPECT_EQ(PathOf(kSysFolder_Desktop, false).rfind(profile + "/", 0), 0u);
    EXPECT_EQ(PathOf(kSysFolder_Pictures, false).rfind(profile + "/", 0), 0u);
    for (int32_t kind : {kSysFolder_ApplicationData, kSysFolder_Desktop, kSysFolder_Pictures}) {
        const std::string shared = PathOf(kind, true);
        EXPECT_FALSE(shared.empty()) << kind;
        // The shared folder must be a different one, not the user's own handed back for both
        // audiences.
        EXPECT_NE(shared, PathOf(kind, false)) << kind;
    }
}
#else
// The tests below set the POSIX environment and read the XDG files, which Windows does not use.
namespace {

// Sets (or, with null, removes) environment variables for one test and puts them back after it.
class ScopedEnv {
public:
    // The old value is copied before the change, because the pointer from getenv may no longer
    // hold once the variable is set.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            SetEnvironment(name, value);
        else
            UnsetEnvironment(name);
    }
    ~ScopedEnv() {
        // Going backwards matters when a name was set twice. If HOME goes from its old value to
        // "/home/ann" and then to a scratch folder, the records hold the old value and
        // "/home/ann", and the old value must be put back last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->present)
                SetEnvironment(it->name, it->value);
            else
                UnsetEnvironment(it->name);
        }
    }

private:
    struct Saved {
        std::string name, value;
        // Tells a variable that was set but empty from one that was not set, as both are stored
        // with an empty value.
        bool present;
    };
    std::vector<Saved> saved;
};

}  // namespace

TEST(SysUserFolder, KindsFromHomeAndXdg) {
    // A null pointer removes the variable for that row, and an empty expected path means no
    // folder. The kinds are written as plain numbers, which pins their values as well.
    struct Case {
        const char* name;
        const char* home;
        const char* dataHome;
        const char* dataDirs;
        int32_t kind;
        bool allUsers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"home", "/home/ann", nullptr, nullptr, 1, false, "/home/ann"},
        {"home, trailing slash dropped", "/home/ann/", nullptr, nullptr, 1, false, "/home/ann"},
        {"home has no all-users folder", "/home/ann", nullptr, nullptr, 1, true, ""},
        {"data: the XDG default", "/home/ann", nullptr, nullptr, 2, false, "/home/ann/.local/share"},
        {"data: XDG_DATA_HOME", "/home/ann", "/data/ann", nullptr, 2, false, "/data/ann"},
        {"data: a relative XDG_DATA_HOME is ignored", "/home/ann", "data", nullptr, 2, false,
         "/home/ann/.local/share"},
        {"data for all users: the first absolute XDG_DATA_DIRS", "/home/ann", nullptr, "rel:/opt/share:/usr/share",
         2, true, "/opt/share"},
        {"data for all users: the XDG default", "/home/ann", nullptr, nullptr, 2, true, "/usr/local/share"},
        {"desktop", "/home/ann", nullptr, nullptr, 3, false, "/home/ann/Desktop"},
        {"downloads", "/home/ann", nullptr, nullptr, 4, false, "/home/ann/Downloads"},
        {"pictures", "/home/ann", nullptr, nullptr, 5, false, "/home/ann/Pictures"},
        {"pictures for all users: none", "/home/ann", nullptr, nullptr, 5, true, ""},
        {"saved games: the data folder", "/home/ann", nullptr, nullptr, 6, false, "/home/ann/.local/share"},
        {"saved games: XDG_DATA_HOME", "/home/ann", "/data/ann/", nullptr, 6, false, "/data/ann"},
        {"saved games for all users: none", "/home/ann", "/data/ann", nullptr, 6, true, ""},
        {"kind 0", "/home/ann", nullptr, nullptr, 0, false, ""},
        {"kind 7", "/home/ann", nullptr, nullptr, 7, false, ""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so each row's variables are put back before the next row sets
        // its own.
        ScopedEnv env;
        env.Set("HOME", c.home);
        env.Set("XDG_DATA_HOME", c.dataHome);
        env.Set("XDG_DATA_DIRS", c.dataDirs);
        // Points at a folder that is not there, so the user-dirs.dirs of whoever runs the test
        // cannot change the desktop, download and picture rows.
        env.Set("XDG_CONFIG_HOME", "/nonexistent-config");
        EXPECT_EQ(PathOf(c.kind, c.allUsers), c.expected) << c.name;
    }
}

TEST(SysUserFolder, WithoutHomeThePasswordDatabaseAnswers) {
    ScopedEnv env;
    env.Set("HOME", nullptr);
    // Removed as well, since a value here would replace the data folder below home that the last
    // check expects.
    env.Set("XDG_DATA_HOME", nullptr);
    const std::string home = PathOf(1, false);
    // The test runs as some user whose entry names an absolute folder (root's is "/root").
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(home[0], '/');
    // A home of "/" must not give a double slash: the result is "/.local/share", not
    // "//.local/share".
    EXPECT_EQ(PathOf(6, false), home == "/" ? "/.local/share" : home + "/.local/share");
}

namespace {

// Runs the line parser on text in memory, with the home folder given, so these cases need neither
// a file nor the environment.
std::string Named(const char* text, const char* key, const char* home) {
    String path = SysUserDirsFind(text, std::strlen(text), key, home);
    return std::string(path.CStr(), path.Length());
}

}  // namespace

TEST(SysUserFolder, UserDirsLines) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // The last usable line wins, and an unusable one does not undo an earlier one: "/first" then
    // "/second" gives "/second", but "/first" then "relative" keeps "/first". The key must match
    // whole, and $HOME must end the value or be followed by a slash, so $HOMEWORK gives nothing.
    const std::vector<Case> cases = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/ann/Schreibtisch"},
        {"  XDG_DESKTOP_DIR=\"/srv/desk/\"  # moved\r\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/ann"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"", "/home/ann/My \"Desk\""},
        {"XDG_DESKTOP_DIR=\"/first\"\nXDG_DESKTOP_DIR=\"/second\"\n", "/second"},
        {"XDG_DESKTOP_DIR=\"/first\"\nXDG_DESKTOP_DIR=\"relative\"\n", "/first"},
        {"# XDG_DESKTOP_DIR=\"/commented\"\n", ""},
        {"XDG_DESKTOP_DIR=/unquoted\n", ""},
        {"XDG_DESKTOP_DIR=\"/unterminated\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK\"\n", ""},
        {"XDG_DESKTOP_DIRS=\"/other\"\nXDG_DOWNLOAD_DIR=\"/dl\"\n", ""},
        {"XDG_DESKTOP_DIR=\"/trailing\" junk\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Named(c.text, "XDG_DESKTOP_DIR", "/home/ann"), c.expected) << c.text;
}

TEST(SysUserFolder, DesktopDownloadsAndPicturesFromTheUserDirsFile) {
    ScratchFolder scratch("userdirs");
    const std::string root = scratch.Path();
    // With an empty root the file below would be written to the top of the file system.
    ASSERT_FALSE(root.empty());
    {
        // The inner block closes the file, so its text is on disk before the first lookup reads
        // it.
        std::ofstream file(root + "/user-dirs.dirs");
        file << "# written by a test\nXDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n"
             << "XDG_DOWNLOAD_DIR=\"/media/dl\"\nXDG_PICTURES_DIR=\"pictures\"\n";
    }
    {
        ScopedEnv env;
        env.Set("HOME", "/home/ann");
        env.Set("XDG_CONFIG_HOME", root.c_str());
        // /home/ann need not exist: $HOME is replaced in the text of the path.
        EXPECT_EQ(PathOf(3, false), "/home/ann/Arbeitsfläche");
        EXPECT_EQ(PathOf(4, false), "/media/dl");
        EXPECT_EQ(PathOf(5, false), "/home/ann/Pictures");   // a relative value is ignored
        // The file holds one user's choices, so it gives no desktop for all users.
        EXPECT_EQ(PathOf(3, true), "");
        // Over 64 KiB the file is not read.
        {
            // The added 70000 characters take the file past 65536 bytes but leave its entries at
            // the front. A partial read would still find "/media/dl", so the default below shows
            // that the whole file is passed over.
            std::ofstream file(root + "/user-dirs.dirs", std::ios::app);
            file << std::string(70000, '#') << "\n";
        }
        EXPECT_EQ(PathOf(4, false), "/home/ann/Downloads");
        // HOME without a config variable: the config folder is home's ".config".
        env.Set("XDG_CONFIG_HOME", nullptr);
        env.Set("HOME", root.c_str());
        std::filesystem::create_directories(root + "/.config");
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the lookup. HOME is now the scratch folder, and $HOME/Bilder becomes a path inside it.
        std::ofstream(root + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
        EXPECT_EQ(PathOf(5, false), root + "/Bilder");
    }
}
#endif
