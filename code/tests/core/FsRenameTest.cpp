// Renaming and removing through the file system: a host tree replaces the target in one step and
// removes files; the mount table renames only within one mount; nodes without host files refuse.
#include <string>

#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"

TEST(FsRename, ReplacesWithinOneMountOnly) {
    fstest::TempFolder a;
    fstest::TempFolder b;
    SharedRef root(new FsMountTable);
    FsSystem& fs = *root.As<FsSystem>();
    fs.Mount("a", SharedRef(new FsHostTree(String(a.Path().c_str()))), "");
    fs.Mount("b", SharedRef(new FsHostTree(String(b.Path().c_str()))), "");
    fstest::WriteHostText(a / "new.json", "new");
    fstest::WriteHostText(a / "old.json", "old");

    EXPECT_TRUE(fs.Rename("/a/new.json", "/a/old.json"));
    EXPECT_EQ(fstest::ReadHostText(a / "old.json"), "new") << "the target is replaced";
    EXPECT_EQ(fstest::ReadHostText(a / "new.json"), "<missing>");

    EXPECT_FALSE(fs.Rename("/a/none.json", "/a/old.json")) << "a missing source";
    EXPECT_EQ(fstest::ReadHostText(a / "old.json"), "new") << "the target stays";

    EXPECT_FALSE(fs.Rename("/a/old.json", "/b/old.json")) << "across mounts";
    EXPECT_FALSE(fs.Rename("/a/old.json", "/c/old.json")) << "into an unknown mount";
    EXPECT_FALSE(fs.Rename("/a", "/a/x")) << "a bare mount name";
    EXPECT_EQ(fstest::ReadHostText(b / "old.json"), "<missing>");

    fstest::TextFs text;
    EXPECT_FALSE(text.Rename("x", "y")) << "a node without host files cannot rename";
}

// A host tree removes files and nothing else; a node without host files and an unknown mount refuse;
// a bare mount name still only unmounts.
TEST(FsRemove, RemovesHostFilesOnly) {
    fstest::TempFolder a;
    SharedRef root(new FsMountTable);
    FsSystem& fs = *root.As<FsSystem>();
    fs.Mount("a", SharedRef(new FsHostTree(String(a.Path().c_str()))), "");
    fstest::WriteHostText(a / "save.json", "saved");
    fstest::WriteHostText(a / "folder/inside.json", "inside");

    EXPECT_TRUE(fs.Remove("/a/save.json"));
    EXPECT_EQ(fstest::ReadHostText(a / "save.json"), "<missing>");
    EXPECT_FALSE(fs.Remove("/a/save.json")) << "already gone";
    EXPECT_FALSE(fs.Remove("/a/folder")) << "a directory";
    EXPECT_EQ(fstest::ReadHostText(a / "folder/inside.json"), "inside");
    EXPECT_FALSE(fs.Remove("/c/save.json")) << "an unknown mount";
    fstest::TextFs text;
    text.files.push_back({"x", "y"});
    EXPECT_FALSE(text.Remove("x"));
    EXPECT_TRUE(text.Open("x", kOpenModeRead));

    fs.Remove("/a");
    EXPECT_FALSE(fs.Exists("/a")) << "a bare mount name unmounts";
    EXPECT_EQ(fstest::ReadHostText(a / "folder/inside.json"), "inside") << "and removes nothing";
}
