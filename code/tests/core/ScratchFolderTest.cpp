// The tests' own host helpers: environment variables and file trees behave alike on both hosts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ScratchFolder.h"

namespace {

// A value beyond ASCII and the Windows code page (a user's folder name), set and put back.
TEST(ScratchFolderTest, EnvironmentValuesRoundTripAndScopesPutBackWhatWasThere) {
    const std::string name = "AQUASIM_SCRATCH_TEST_VARIABLE";
    const std::string value = "C:/Users/J\xC3\xBCrgen/\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";
    ASSERT_TRUE(UnsetEnvironment(name));
    EXPECT_FALSE(EnvironmentValue(name).has_value());
    {
        ScopedEnvironment scoped(name, value);
        EXPECT_EQ(EnvironmentValue(name).value_or("(unset)"), value);
        {
            ScopedEnvironment removed(name, std::nullopt);
            EXPECT_FALSE(EnvironmentValue(name).has_value());
        }
        EXPECT_EQ(EnvironmentValue(name).value_or("(unset)"), value);
    }
    EXPECT_FALSE(EnvironmentValue(name).has_value());
}

// Bytes go to disk as they are (no line-end translation), folders are made on the way, the tree
// lists relative paths in order, a copy holds the same, and removal leaves nothing.
TEST(ScratchFolderTest, FileTreesAreWrittenListedCopiedAndRemovedByteForByte) {
    ScratchFolder scratch("scratchtest-");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string bytes("line\r\nnext\n\x1A\0end", 15);
    ASSERT_TRUE(WriteTestFile(scratch / "tree/b/\xC3\xBC.txt", bytes));
    ASSERT_TRUE(WriteTestFile(scratch / "tree/a.bin", ""));
    ASSERT_TRUE(MakeTestFolders(scratch / "tree/empty/inner"));
    EXPECT_EQ(ReadTestFile(scratch / "tree/b/\xC3\xBC.txt").value_or("(unreadable)"), bytes);
    EXPECT_EQ(ReadTestFile(scratch / "tree/a.bin").value_or("(unreadable)"), "");
    EXPECT_FALSE(ReadTestFile(scratch / "tree/missing").has_value());
    const std::vector<std::string> files{"a.bin", "b/\xC3\xBC.txt"};
    EXPECT_EQ(TestTreeFiles(scratch / "tree"), files);

    ASSERT_TRUE(CopyTestTree(scratch / "tree", scratch / "copy"));
    EXPECT_EQ(TestTreeFiles(scratch / "copy"), files);
    EXPECT_EQ(ReadTestFile(scratch / "copy/b/\xC3\xBC.txt").value_or("(unreadable)"), bytes);

    EXPECT_TRUE(RemoveTestTree(scratch / "tree"));
    EXPECT_FALSE(ReadTestFile(scratch / "tree/a.bin").has_value());
    EXPECT_TRUE(TestTreeFiles(scratch / "tree").empty());
    EXPECT_TRUE(RemoveTestTree(scratch / "tree"));  // nothing there is no failure
}

// A write time set from now lies that far ahead of one set plainly to now.
TEST(ScratchFolderTest, WriteTimesSetFromNowLieAheadOfNow) {
    ScratchFolder scratch("scratchtest-");
    ASSERT_TRUE(WriteTestFile(scratch / "now", "a"));
    ASSERT_TRUE(WriteTestFile(scratch / "later", "b"));
    ASSERT_TRUE(SetHostWriteTimeFromNow(scratch / "now", 0));
    ASSERT_TRUE(SetHostWriteTimeFromNow(scratch / "later", 60));
    const int64_t difference = HostWriteTime(scratch / "later") - HostWriteTime(scratch / "now");
    EXPECT_GE(difference, 59);
    EXPECT_LE(difference, 61);
}

}  // namespace
