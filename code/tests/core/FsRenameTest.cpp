// Renaming through the file system: a host tree replaces the target in one step; the mount table
// renames only within one mount; nodes without files refuse.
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
