// Registry values: the key path, round trips and keys that must open nothing on every host; in the
// user's config folder, foreign lines and types and the rewrite that keeps other values; in the
// Windows registry, foreign value types and sizes.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ScratchFolder.h"
#include "platform/SysRegistry.h"
#include "platform/SysTestSupport.h"

namespace {

std::string Text(const String& s) { return std::string(s.CStr(), s.Length()); }

#ifdef _WIN32
// The registry's own value types.
const uint32_t kRegBinary = 3, kRegDword = 4, kRegQword = 11;

// A scratch key under the current user's Software key, removed before and after each test.
class SysRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { SysTestRemoveRegistryKey(identifier); }
    void TearDown() override { SysTestRemoveRegistryKey(identifier); }
    // Stores a value as another program might: any type, any size.
    void PutValue(const char* name, uint32_t type, const void* bytes, uint32_t size) const {
        EXPECT_TRUE(SysTestPutRegistryValue(identifier, name, type, bytes, size)) << name;
    }
    bool KeyExists() const {
        SysRegistryHandle* handle = SysOpenRegistryKey(identifier, false);
        SysCloseRegistryKey(handle);
        return handle != nullptr;
    }

    const char* identifier = "org.aquasimtest.registry";
    SysRegistryKey key{identifier};
};
#else
// A scratch config folder in XDG_CONFIG_HOME for one test; the old value comes back after it.
class SysRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }
    std::string FilePath() const { return root + "/Aquasim/Aquasim/registry"; }
    std::string FileText() const {
        std::ifstream file(FilePath(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void PutFile(const std::string& text) const {
        std::filesystem::create_directories(root + "/Aquasim/Aquasim");
        std::ofstream(FilePath(), std::ios::binary) << text;
    }

    ScratchFolder scratch{"registry"};
    std::string root = scratch.Path();
    ScopedEnvironment config{"XDG_CONFIG_HOME", root};
    const char* identifier = "org.aquasim.aquasim";
    SysRegistryKey key{identifier};
};

#endif

}  // namespace

TEST(SysRegistryKeyPath, ComponentsAndLimit) {
    EXPECT_EQ(Text(SysRegistryKeyPath("org.aquasim.aquasim")), "Software\\Aquasim\\Aquasim");
    EXPECT_EQ(Text(SysRegistryKeyPath("a.b")), "Software\\B\\");
    EXPECT_EQ(Text(SysRegistryKeyPath("a.b.c.d")), "Software\\B\\C");
    EXPECT_EQ(Text(SysRegistryKeyPath("org.3d.-x")), "Software\\3d\\-x");
    EXPECT_EQ(Text(SysRegistryKeyPath("single")), "Software\\\\");
    EXPECT_EQ(Text(SysRegistryKeyPath(nullptr)), "");
    // "Software\" (9) + 122 + "\" + 123 = 255 characters fit; one more does not.
    std::string fits = "x." + std::string(122, 'm') + "." + std::string(123, 'p');
    EXPECT_EQ(SysRegistryKeyPath(fits.c_str()).Length(), 255u);
    std::string tooLong = "x." + std::string(122, 'm') + "." + std::string(124, 'p');
    EXPECT_EQ(Text(SysRegistryKeyPath(tooLong.c_str())), "");
    EXPECT_EQ(SysOpenRegistryKey(tooLong.c_str(), true), nullptr);
}

TEST_F(SysRegistryTest, ValuesRoundTripAndMissingOnesReadTheDefault) {
    EXPECT_EQ(SysOpenRegistryKey(identifier, false), nullptr);   // missing key, reading
    EXPECT_EQ(key.Read("g_game.ty_windowsizex", 77), 77u);
    uint64_t found = 5;
    EXPECT_FALSE(key.Find("g_game.ty_windowsizex", found));
    EXPECT_EQ(found, 5u);
    key.Write("g_game.ty_windowsizex", 1280);
    EXPECT_EQ(key.Read("g_game.ty_windowsizex", 77), 1280u);
    EXPECT_EQ(key.Read("G_GAME.TY_WINDOWSIZEX", 77), 1280u);   // names compare without case
    EXPECT_EQ(key.Read("g_game.ty_windowsizey", 720), 720u);   // the key exists, the value does not
    key.Write("big", 0x8877665544332211ull);
    EXPECT_EQ(key.Read("big", 0), 0x8877665544332211ull);
    key.Write("G_Game.Ty_WindowSizeX", 1024);
    EXPECT_EQ(key.Read("g_game.ty_windowsizex", 77), 1024u);
    EXPECT_TRUE(key.Find("BIG", found));
    EXPECT_EQ(found, 0x8877665544332211ull);
    SysRegistryHandle* opened = SysOpenRegistryKey(identifier, false);
    EXPECT_NE(opened, nullptr);
    SysCloseRegistryKey(opened);
    SysCloseRegistryKey(nullptr);
    EXPECT_EQ(SysRegistryKey{StringView()}.Read("big", 3), 3u);   // no identifier
}

TEST_F(SysRegistryTest, KeysOfAnEmptyDotOrSeparatedComponentOpenNothing) {
    for (const char* bad : {"a.b", "single", "org..x", "org.x.", "org.x..", "org...", "org.x.a/b", "org.a/..",
                            "org./etc", "org.x.a\\b"}) {
        EXPECT_EQ(SysOpenRegistryKey(bad, true), nullptr) << bad;
        SysRegistryKey badKey{bad};
        badKey.Write("v", 5);
        EXPECT_EQ(badKey.Read("v", 6), 6u) << bad;
    }
    EXPECT_EQ(SysOpenRegistryKey(nullptr, false), nullptr);
    EXPECT_EQ(SysOpenRegistryKey(nullptr, true), nullptr);
}

#ifdef _WIN32
TEST_F(SysRegistryTest, ForeignTypesAndSizesReadTheDefault) {
    const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint32_t dword = 1;
    const uint64_t qword = 640;
    struct Case {
        const char* name;
        uint32_t type;
        const void* bytes;
        uint32_t size;
        uint64_t expected;   // read with the fallback 77
    };
    const std::vector<Case> cases = {
        {"dword", kRegDword, &dword, 4, 77},
        {"qword", kRegQword, &qword, 8, 77},
        {"binary4", kRegBinary, nine, 4, 77},
        {"g_game.ty_windowsizey", kRegBinary, nine, 9, 77},
        {"binary8", kRegBinary, nine, 8, 0x0807060504030201ull},
    };
    for (const Case& c : cases)
        PutValue(c.name, c.type, c.bytes, c.size);
    for (const Case& c : cases)
        EXPECT_EQ(key.Read(c.name, 77), c.expected) << c.name;
    // A write replaces a foreign value with an 8-byte binary one.
    key.Write("g_game.ty_windowsizey", 600);
    EXPECT_EQ(key.Read("g_game.ty_windowsizey", 720), 600u);
}

TEST_F(SysRegistryTest, NamesThatWouldAliasAnotherValueWriteNothing) {
    key.Write("", 1);   // the key's default value
    key.Write(StringView(String("v\0w", 3)), 2);
    EXPECT_FALSE(KeyExists());
    key.Write("v", 3);
    EXPECT_EQ(key.Read(StringView(String("v\0w", 3)), 9), 9u);
    EXPECT_EQ(key.Read("", 9), 9u);
    EXPECT_EQ(key.Read("v", 9), 3u);
}
#else
// The tests below read and write the config folder's registry file, which only POSIX hosts use.
TEST_F(SysRegistryTest, RoundTripsAndTheFileLayout) {
    EXPECT_EQ(key.Read("g_game.ty_windowsizex", 77), 77u);   // no key yet
    key.Write("g_game.ty_windowsizex", 1280);
    EXPECT_EQ(key.Read("g_game.ty_windowsizex", 77), 1280u);
    EXPECT_EQ(key.Read("G_GAME.TY_WINDOWSIZEX", 77), 1280u);   // names compare without case
    EXPECT_EQ(FileText(), "g_game.ty_windowsizex=hex:0005000000000000\n");
    key.Write("big", 0x8877665544332211ull);
    EXPECT_EQ(key.Read("big", 0), 0x8877665544332211ull);
    key.Write("G_Game.Ty_WindowSizeX", 1024);   // replaces the line of the same name
    EXPECT_EQ(FileText(), "G_Game.Ty_WindowSizeX=hex:0004000000000000\nbig=hex:1122334455667788\n");
    struct stat info;
    ASSERT_EQ(stat((root + "/Aquasim/Aquasim").c_str(), &info), 0);
    // Only the registry file remains: the temporary file was renamed over it.
    size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(root + "/Aquasim/Aquasim"))
        entries += entry.path().filename() == "registry" ? 1 : 100;
    EXPECT_EQ(entries, 1u);
}

TEST_F(SysRegistryTest, ForeignValuesReadTheDefaultAndOtherLinesSurviveAWrite) {
    PutFile("# kept comment\r\n"
            "g_game.ty_windowsizey=hex:d002000000\n"            // 5 bytes
            "g_game.ty_isfullscreen=dword:00000001\n"           // another type
            "g_game.ty_activeprofileslot=hex:02000000\n"        // 4 bytes
            "g_game.ty_fullscreenmodeindex=hex:0x00000000000000\n"
            "no equals sign\n"
            "a=b=hex:0300000000000000\n"
            "other=hex:0900000000000000");                      // no final line break
    EXPECT_EQ(key.Read("g_game.ty_windowsizey", 720), 720u);
    EXPECT_EQ(key.Read("g_game.ty_isfullscreen", 0), 0u);
    EXPECT_EQ(key.Read("g_game.ty_activeprofileslot", 1), 1u);
    EXPECT_EQ(key.Read("g_game.ty_fullscreenmodeindex", 5), 5u);
    EXPECT_EQ(key.Read("a=b", 0), 3u);
    EXPECT_EQ(key.Read("other", 0), 9u);
    key.Write("g_game.ty_isfullscreen", 1);
    EXPECT_EQ(FileText(), "# kept comment\r\n"
                          "g_game.ty_windowsizey=hex:d002000000\n"
                          "g_game.ty_isfullscreen=hex:0100000000000000\n"
                          "g_game.ty_activeprofileslot=hex:02000000\n"
                          "g_game.ty_fullscreenmodeindex=hex:0x00000000000000\n"
                          "no equals sign\n"
                          "a=b=hex:0300000000000000\n"
                          "other=hex:0900000000000000\n");
    EXPECT_EQ(key.Read("g_game.ty_isfullscreen", 0), 1u);
    EXPECT_EQ(key.Read("other", 0), 9u);
}

TEST_F(SysRegistryTest, AnOversizedFileIsNotReadAndAWriteReplacesIt) {
    PutFile("v=hex:0100000000000000\n" + std::string(70000, '#') + "\n");
    EXPECT_EQ(key.Read("v", 42), 42u);
    key.Write("w", 2);
    EXPECT_EQ(FileText(), "w=hex:0200000000000000\n");
}

TEST_F(SysRegistryTest, KeysThatWouldLeaveTheirFolderOpenNothing) {
    for (const char* identifier : {"a.b", "single", "org..x", "org.x.", "org.x..", "org...", "org.x.a/b",
                                   "org.a/..", "org./etc"}) {
        EXPECT_EQ(SysOpenRegistryKey(identifier, true), nullptr) << identifier;
        SysRegistryKey bad{identifier};
        bad.Write("v", 5);
        EXPECT_EQ(bad.Read("v", 6), 6u) << identifier;
    }
    // Nothing was written anywhere in the config folder.
    EXPECT_TRUE(std::filesystem::is_empty(root));
    EXPECT_EQ(SysOpenRegistryKey(nullptr, false), nullptr);
    EXPECT_EQ(SysOpenRegistryKey("org.aquasim.aquasim", false), nullptr);   // missing key, reading
    SysRegistryHandle* made = SysOpenRegistryKey("org.aquasim.aquasim", true);
    ASSERT_NE(made, nullptr);
    SysCloseRegistryKey(made);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/Aquasim/Aquasim"));
}

TEST_F(SysRegistryTest, UnstorableNamesWriteNothing) {
    key.Write("", 1);
    key.Write("two\nlines", 1);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(SysRegistryTest, AFailedWriteLeavesTheOldFile) {
    key.Write("v", 1);
    const std::string folder = root + "/Aquasim/Aquasim";
    chmod(folder.c_str(), 0500);   // the temporary file cannot be made
    key.Write("v", 2);
    chmod(folder.c_str(), 0700);
    if (geteuid() != 0) {   // root writes regardless of the mode
        EXPECT_EQ(FileText(), "v=hex:0100000000000000\n");
    }
    // A rename that fails (the file's place is taken by a folder) leaves no temporary file behind.
    std::filesystem::remove(FilePath());
    std::filesystem::create_directories(FilePath());
    key.Write("v", 3);
    EXPECT_EQ(key.Read("v", 9), 9u);
    size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        entries += entry.path().filename() == "registry" ? 1 : 100;
    EXPECT_EQ(entries, 1u);
}
#endif
