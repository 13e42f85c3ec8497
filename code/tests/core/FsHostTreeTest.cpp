// Host directory trees and the module-resource file system with the embedded archive.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsModuleResources.h"
#ifndef _WIN32
#include "core/ModuleResourceTable.h"
#endif
#include "core/MemoryStream.h"

using fstest::Std;

namespace {

// Checks two file-system nodes against real data: a tree over a host folder, and a node that
// serves a module's resources as memory streams. The tree tests put files in a temporary folder
// through the host, act through the node, and compare the outcome with what the host then holds.
// The resource tests ask for names in several spellings and compare the bytes, first from the
// embedded archive and then from a small table of their own. ReadAll drains a stream for both, and
// its by-value reference keeps the stream alive until the loop ends.
std::string ReadAll(SharedRef streamRef) {
    Stream* stream = streamRef.As<Stream>();
    std::string text;
    char chunk[256];
    uint32_t n;
    // A short read does not end the loop, only a count of 0 does. The count also sets how much is
    // appended, so zero bytes in an archive are kept.
    while ((n = stream->Read(chunk, 1, sizeof chunk, true)) > 0)
        text.append(chunk, n);
    return text;
}

}  // namespace

TEST(FsHostTree, PathsJoinTheBase) {
    fstest::TempFolder tmp;
    fstest::WriteHostText(tmp / "data/x.txt", "hello");
    // The reference owns the tree and the plain `tree` below only borrows it, so treeRef has to
    // stay in scope for the whole test.
    SharedRef treeRef(new FsHostTree(String((tmp / "data").c_str())));
    FsHostTree& tree = *treeRef.As<FsHostTree>();
    EXPECT_EQ(Std(tree.BasePath()), tmp / "data/") << "the base gains its slash";
    EXPECT_EQ(Std(FsHostTree(String((tmp / "data/").c_str())).BasePath()), tmp / "data/") << "only one slash";

    // Leading slashes carry no meaning here: all three spellings must come out as the base plus
    // "x.txt", without a doubled slash.
    for (const char* path : {"/x.txt", "x.txt", "//x.txt"}) {
        EXPECT_TRUE(tree.Exists(path)) << path;
        EXPECT_EQ(Std(tree.GetNativePath(path)), tmp / "data/x.txt") << path;
        SharedRef stream = tree.Open(path, kOpenModeRead);
        ASSERT_TRUE(stream) << path;
        EXPECT_EQ(ReadAll(stream), "hello") << path;
        FileInfo info = tree.GetInfo(path);
        EXPECT_EQ(info.kind, kFileKindFile) << path;
        EXPECT_EQ(info.size, 5u) << path;
    }
    EXPECT_FALSE(tree.Exists("missing.txt"));
    EXPECT_FALSE(tree.Open("missing.txt", kOpenModeRead));
    EXPECT_EQ(tree.GetInfo("missing.txt").kind, kFileKindNone);
    EXPECT_EQ(tree.GetInfo("").kind, kFileKindDirectory) << "the empty path is the base folder";

    // Writing replaces or creates.
    SharedRef out = tree.Open("/new.txt", kOpenModeReplace);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.As<Stream>()->Write("abc", 1, 3, true), 3u);
    // Gives up the stream before the host reads the file back, so the check does not rest on data
    // still held by an open stream.
    out = SharedRef();
    EXPECT_EQ(fstest::ReadHostText(tmp / "data/new.txt"), "abc");

    // Removing removes the file under the base.
    EXPECT_TRUE(tree.Remove("/x.txt"));
    EXPECT_FALSE(tree.Exists("x.txt"));
    EXPECT_EQ(fstest::ReadHostText(tmp / "data/x.txt"), "<missing>");
}

TEST(FsHostTree, EmptyBasePassesPathsThrough) {
    fstest::TempFolder tmp;
    fstest::WriteHostText(tmp / "f.txt", "1");
    FsHostTree tree{String()};
    EXPECT_TRUE(tree.BasePath().IsEmpty());
    std::string absolute = tmp / "f.txt";
    EXPECT_EQ(Std(tree.GetNativePath(absolute.c_str())), absolute);
    EXPECT_TRUE(tree.Exists(absolute.c_str()));
    // With the base of the host file system's root ("/", or a drive such as "C:/" on Windows), a
    // path below it without its leading slash reaches the same file.
    std::string top = absolute.substr(0, absolute.find('/') + 1);
    FsHostTree root{String(top.c_str())};
    // For "/t/f.txt" the top is "/" and the cut starts at 0, keeping the whole path. For
    // "C:/t/f.txt" the top is "C:/" and the cut starts at 2, leaving "/t/f.txt".
    std::string below = absolute.substr(top.size() - 1); // from the root's '/' on
    EXPECT_TRUE(root.Exists(below.c_str() + 1));
    EXPECT_EQ(Std(root.GetNativePath(below.c_str())), absolute);
}

TEST(FsHostTree, Listing) {
    fstest::TempFolder tmp;
    fstest::WriteHostText(tmp / "dir/a.txt", "12345");
    fstest::WriteHostText(tmp / "dir/sub/b.txt", "1");
    FsHostTree tree{String(tmp.Path().c_str())};
    SharedRef dirRef = tree.OpenDirectory("dir");
    ASSERT_TRUE(dirRef);
    // A sorted map makes the comparison independent of the order in which the host lists the
    // folder.
    std::map<std::string, uint32_t> kinds;
    uint64_t sizeOfA = 0;
    for (FsDirectory* dir = dirRef.As<FsDirectory>(); dir->IsValid(); dir->Next()) {
        kinds[Std(dir->Name())] = dir->Kind();
        if (Std(dir->Name()) == "a.txt")
            sizeOfA = dir->Info().size;
        String text;
        dir->ToString(text);
        EXPECT_EQ(Std(text), Std(dir->Name()));
    }
    // The two dot entries are listed with the same kind as the real subfolder. The file inside
    // "sub" does not appear, so a listing covers one level.
    EXPECT_EQ(kinds, (std::map<std::string, uint32_t>{{".", 3}, {"..", 3}, {"a.txt", 5}, {"sub", 3}}));
    EXPECT_EQ(sizeOfA, 5u);

    SharedRef missing = tree.OpenDirectory("nosuch");
    ASSERT_TRUE(missing) << "a folder that cannot be listed still gives an iterator";
    EXPECT_FALSE(missing.As<FsDirectory>()->IsValid());
    EXPECT_TRUE(missing.As<FsDirectory>()->Name().IsEmpty());
    // A null reference here, unlike the missing folder above, which gives an iterator already at
    // its end.
    EXPECT_FALSE(FsHostTree(String()).OpenDirectory("")) << "the empty host path cannot be listed";
}

TEST(FsHostTree, MakeDirectoryMakesParentsAndReportsFailure) {
    fstest::TempFolder tmp;
    // Neither part of this base exists yet, so making "1/" has to create three levels.
    FsHostTree saves{String((tmp / "Saved Games/aquasim").c_str())};
    saves.MakeDirectory("1/");
    EXPECT_EQ(saves.GetInfo("1").kind, kFileKindDirectory) << "every missing parent was made";
    saves.MakeDirectory("");
    saves.MakeDirectory("1");  // already there: no message

    fstest::WriteHostText(tmp / "file", "x");
    // A regular file stands where the base folder should be, so nothing can be created below it
    // and the call must log its failure.
    FsHostTree blocked{String((tmp / "file").c_str())};
    fstest::LogCapture capture;
    blocked.MakeDirectory("sub/");
    std::string expected = "FsHostTree: Could not create the directory " + (tmp / "file/sub/") + ".";
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{expected});

    // A fresh capture, so the failure logged above cannot count against a call on a folder that
    // already exists.
    fstest::LogCapture quiet;
    saves.MakeDirectory("1/");
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST(FsModuleResources, OpensTheEmbeddedArchiveByName) {
    SharedRef fsRef = CreateModuleResourceFs();
    FsSystem& fs = *fsRef.As<FsSystem>();
    std::string first;
    for (const char* name : {"libkrtres.zip", "/libkrtres.zip", "LibKrtRes.ZIP"}) {
        SharedRef stream = fs.Open(name, 0x201);
        ASSERT_TRUE(stream) << name;
        EXPECT_EQ(Std(String(stream->TypeName().Chars())), "MemoryStream") << name;
        std::string bytes = ReadAll(stream);
        // The length is given explicitly so that exactly the four bytes of a zip local file
        // header's signature are compared.
        EXPECT_EQ(bytes.substr(0, 4), std::string("PK\3\4", 4)) << name;
        if (first.empty())
            first = bytes;
        // Equal bytes for each spelling also show that every open starts reading at the beginning,
        // not where the previous stream stopped.
        EXPECT_EQ(bytes, first) << name;
    }
    // In turn: no type, an empty type, a name that itself ends in ".zip", a folder in front, and
    // nothing at all.
    for (const char* name : {"libkrtres", "libkrtres.", "libkrtres.zip.zip", "x/libkrtres.zip", ""})
        EXPECT_FALSE(fs.Open(name, kOpenModeRead)) << name;
    EXPECT_FALSE(fs.Open("libkrtres.zip", kOpenModeReplace)) << "the resource bytes are read-only";
    EXPECT_FALSE(fs.Exists("libkrtres.zip")) << "the node is opened by name, never listed";
    EXPECT_EQ(fs.GetInfo("libkrtres.zip").kind, kFileKindNone);
    EXPECT_FALSE(fs.OpenDirectory(""));
    EXPECT_TRUE(fs.GetNativePath("libkrtres.zip").IsEmpty());
}

#ifndef _WIN32 // a module of our own making is a resource table, which only other hosts have
TEST(FsModuleResources, NameAndTypeSplitAtTheLastDot) {
    static const uint8_t kBytes[] = {1, 2, 3};
    // Names and types are stored in capitals while the lookups below use small letters. Both
    // entries share one array, so the sizes 3 and 2 tell them apart.
    static const ModuleResourceEntry kEntries[] = {{"ZIP", "A.B", kBytes, 3}, {"TXT", "NOTE", kBytes, 2}};
    static const ModuleResourceSection kSection = {kEntries, 2};
    FsModuleResources fs(&kSection);
    // The last dot gives name "a.b" and type "zip". Splitting at the first would give "a" and
    // "b.zip", which no entry has.
    SharedRef a = fs.Open("a.b.zip", kOpenModeRead);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.As<MemoryStream>()->Size(), 3u);
    EXPECT_EQ(a.As<MemoryStream>()->Data(), kBytes) << "borrowed, not copied";
    SharedRef note = fs.Open("//note.txt", kOpenModeRead);
    ASSERT_TRUE(note);
    EXPECT_EQ(note.As<MemoryStream>()->Size(), 2u);
    EXPECT_FALSE(fs.Open("a.zip", kOpenModeRead));
    EXPECT_FALSE(fs.Open("note", kOpenModeRead));
}
#endif
