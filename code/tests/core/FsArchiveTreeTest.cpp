// FsArchiveTree: archive paths as a file system, directory walks, serialised use from two threads,
// and the embedded archive mounted as /libkrt.
#include "core/FsArchiveTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/FsModuleResources.h"
#include "core/FsMountTable.h"
#include "core/MemoryStream.h"
#include "ZipWriter.h"

namespace {

// An empty vector still allocates one byte, because malloc(0) may return null. The bytes are
// copied, so the stream does not depend on the caller's vector, which in TreeOver is a temporary.
SharedRef StreamOver(const std::vector<uint8_t>& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    // The data pointer of an empty vector may be null, and memcpy requires valid pointers even for
    // zero bytes.
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return SharedRef(new MemoryStream(block, static_cast<uint32_t>(bytes.size()), true));
}

// Builds the zip in memory and opens it as a tree. An archive that fails to open gives an empty
// reference, which callers must test before they use the tree.
SharedRef TreeOver(const std::vector<ZipTestEntry>& entries) {
    SharedRef archive = DtArchive::OpenZip(StreamOver(BuildZip(entries).bytes));
    return archive ? SharedRef(new FsArchiveTree(archive)) : SharedRef();
}

std::string Std(const String& s) {
    return std::string(s.Data(), s.Length());
}

// Takes the whole block of a memory stream, whatever its position. "<null>" marks a refused open,
// so it cannot be confused with an empty entry, which gives "".
std::string Contents(const SharedRef& stream) {
    MemoryStream* m = stream.As<MemoryStream>();
    return m ? std::string(reinterpret_cast<const char*>(m->Data()), m->Size()) : std::string("<null>");
}

// The names a directory walk yields, each with its kind ("/3" or "/5").
std::vector<std::string> Walk(FsSystem& fs, const char* path) {
    std::vector<std::string> names;
    SharedRef dir = fs.OpenDirectory(path);
    FsDirectory* d = dir.As<FsDirectory>();
    // A path that opens no directory yields the single name "<null>", while a directory with
    // nothing in it yields an empty list. The tests rely on the difference.
    if (!d)
        return {"<null>"};
    // The kind follows a slash of its own, so a directory entry, whose name already ends in one,
    // shows two: "fonts/sub/" of kind 3 becomes "fonts/sub//3".
    for (; d->IsValid(); d->Next())
        names.push_back(Std(d->Name()) + "/" + std::to_string(d->Kind()));
    return names;
}

// The order matters, since a walk lists the entries stored right after the directory. Here
// shaders/ ends the run of fonts/, and shaders/ui.ysh closes the archive, so walks are tested both
// against a following directory and against the end.
std::vector<ZipTestEntry> FontsAndShaders() {
    return {
        ZipDirectory("fonts/"),
        ZipFile("fonts/micr.png", "micr font image"),
        ZipDirectory("fonts/sub/"),
        ZipFile("fonts/sub/x.png", "nested", 8),
        ZipFile("fonts/symbols.png", "symbols font image, deflated symbols, deflated", 8),
        ZipDirectory("shaders/"),
        ZipFile("shaders/ui.ysh", "effect"),
    };
}

TEST(FsArchiveTreeTest, PathsNameEntriesAndDirectoriesKeepTheirSlash) {
    SharedRef treeRef = TreeOver(FontsAndShaders());
    ASSERT_TRUE(treeRef);
    FsSystem& tree = *treeRef.As<FsSystem>();
    struct Row { const char* path; bool exists; uint32_t kind; uint64_t size; };
    // Leading slashes are dropped, one or two alike, but case and a directory's trailing slash
    // count. Sizes are those of the unpacked text: "micr font image" has 15 characters. A path
    // that names nothing reports kind 0 and size 0.
    const Row rows[] = {
        {"fonts/", true, kFileKindDirectory, 0},
        {"/fonts/", true, kFileKindDirectory, 0},
        {"fonts", false, 0, 0},
        {"/fonts/micr.png", true, kFileKindFile, 15},
        {"//fonts/symbols.png", true, kFileKindFile, 46},
        {"Fonts/micr.png", false, 0, 0},
        {"", false, 0, 0},
        {"/", false, 0, 0},
        {"nosuch", false, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tree.Exists(row.path), row.exists) << row.path;
        FileInfo info = tree.GetInfo(row.path);
        EXPECT_EQ(info.kind, row.kind) << row.path;
        EXPECT_EQ(info.size, row.size) << row.path;
        if (row.exists) {
            EXPECT_EQ(info.writeTime, 315532800000ull) << row.path;
        }
    }
    EXPECT_EQ(Std(tree.GetNativePath("fonts/micr.png")), "") << "archive entries are never watched";
}

TEST(FsArchiveTreeTest, OpenReadsEntriesOnlyForReading) {
    SharedRef treeRef = TreeOver(FontsAndShaders());
    FsSystem& tree = *treeRef.As<FsSystem>();
    struct Row { const char* path; uint32_t mode; const char* contents; };
    // The first path comes back in three writing modes, so those refusals can only be due to the
    // mode. The last two rows read, so there the path is the cause.
    const Row rows[] = {
        {"/fonts/micr.png", kOpenModeRead, "micr font image"},
        {"fonts/sub/x.png", kOpenModeRead, "nested"},
        {"/fonts/micr.png", kOpenModeWriteExisting, "<null>"},
        {"/fonts/micr.png", kOpenModeReplace, "<null>"},
        {"/fonts/micr.png", 0x201 | kOpenFlagAppend, "<null>"},
        {"/fonts/none.png", kOpenModeRead, "<null>"},
        {"", kOpenModeRead, "<null>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Contents(tree.Open(row.path, row.mode)), row.contents) << row.path << " mode " << row.mode;
    // The call's effect is checked below through the spelling a directory entry would have,
    // "made/".
    tree.MakeDirectory("/made/");
    EXPECT_FALSE(tree.Remove("/fonts/micr.png")) << "an archive refuses";
    EXPECT_FALSE(tree.Exists("made/"));
    EXPECT_TRUE(tree.Exists("fonts/micr.png")) << "nothing is removed";
}

TEST(FsArchiveTreeTest, ADirectoryListsTheRunOfEntriesThatFollowIt) {
    SharedRef treeRef = TreeOver(FontsAndShaders());
    FsSystem& tree = *treeRef.As<FsSystem>();
    EXPECT_EQ(Walk(tree, "/fonts/"),
              (std::vector<std::string>{"fonts/micr.png/5", "fonts/sub//3", "fonts/sub/x.png/5", "fonts/symbols.png/5"}))
        << "subdirectories are listed too, and the walk stops before shaders/";
    EXPECT_EQ(Walk(tree, "shaders/"), (std::vector<std::string>{"shaders/ui.ysh/5"})) << "the last directory";
    EXPECT_EQ(Walk(tree, "fonts/sub/"), (std::vector<std::string>{"fonts/sub/x.png/5"}));
    // In turn: a directory without its slash, a file, the empty path and an unknown name.
    for (const char* path : {"fonts", "fonts/micr.png", "", "nosuch/"})
        EXPECT_EQ(Walk(tree, path), (std::vector<std::string>{"<null>"})) << path;

    SharedRef dir = tree.OpenDirectory("fonts/");
    FsDirectory* d = dir.As<FsDirectory>();
    ASSERT_TRUE(d->IsValid());
    EXPECT_EQ(d->Info().size, 15u);
    EXPECT_EQ(d->Info().kind, kFileKindFile);
    String text;
    d->ToString(text);
    EXPECT_EQ(Std(text), "fonts/micr.png");

    // a/2 belongs to a/ by name but is stored behind b/, so the walk of a/ ends at b/ after a/1.
    // The closing empty/ has no entry after it, yet it still opens, giving an empty list and not
    // "<null>".
    SharedRef scattered = TreeOver({ZipDirectory("a/"), ZipFile("a/1", "1"), ZipDirectory("b/"), ZipFile("a/2", "2"),
                                    ZipDirectory("empty/")});
    EXPECT_EQ(Walk(*scattered.As<FsSystem>(), "a/"), (std::vector<std::string>{"a/1/5"}))
        << "only the leading run of a directory that is not stored together";
    EXPECT_EQ(Walk(*scattered.As<FsSystem>(), "empty/"), (std::vector<std::string>{})) << "the last entry";
}

TEST(FsArchiveTreeTest, LookupsDuringAWalkDoNotCutItShort) {
    SharedRef treeRef = TreeOver(FontsAndShaders());
    FsSystem& tree = *treeRef.As<FsSystem>();
    std::vector<std::string> names;
    SharedRef dir = tree.OpenDirectory("fonts/");
    // The lookups run between reading an entry and Next. A walk that continued from wherever the
    // last lookup left the archive would end after fonts/micr.png, so the full list shows that it
    // keeps its own place.
    for (FsDirectory* d = dir.As<FsDirectory>(); d->IsValid(); d->Next()) {
        names.push_back(Std(d->Name()));
        EXPECT_TRUE(tree.Exists("shaders/ui.ysh"));  // leaves the cursor on the last entry
        if (d->Kind() == kFileKindFile) {
            EXPECT_NE(Contents(tree.Open(d->Name(), kOpenModeRead)), "<null>") << names.back();
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"fonts/micr.png", "fonts/sub/", "fonts/sub/x.png", "fonts/symbols.png"}));
}

TEST(FsArchiveTreeTest, TwoThreadsShareOneTree) {
    SharedRef treeRef = TreeOver(FontsAndShaders());
    FsSystem& tree = *treeRef.As<FsSystem>();
    // Each thread counts its failures in an element of its own, so the counters need no lock. They
    // are read only after the join.
    int wrong[2] = {0, 0};
    // Side 0 keeps unpacking one entry while side 1 walks a directory and opens another, so any
    // mixing of their positions in the shared archive shows up as wrong text or a wrong count.
    auto work = [&](int side) {
        for (int i = 0; i < 200; i++) {
            if (side == 0) {
                if (Contents(tree.Open("fonts/symbols.png", kOpenModeRead)) !=
                    "symbols font image, deflated symbols, deflated")
                    wrong[0]++;
            } else if (Walk(tree, "fonts/").size() != 4 || Contents(tree.Open("shaders/ui.ysh", kOpenModeRead)) != "effect") {
                wrong[1]++;
            }
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

// A file that cannot be opened gives an empty string, which is why the caller checks for that
// before comparing. Binary mode keeps line endings as they are on disk.
std::string HostFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FsArchiveTreeTest, TheEmbeddedArchiveMountsAsLibkrt) {
    SharedRef rootRef(new FsMountTable);
    FsSystem& root = *rootRef.As<FsSystem>();
    // The resource file system is a temporary whose reference ends with this statement; everything
    // below goes through the archive.
    SharedRef archive = DtArchive::OpenZip(CreateModuleResourceFs().As<FsSystem>()->Open("libkrtres.zip", kOpenModeRead));
    ASSERT_TRUE(archive);
    root.Mount("libkrt", SharedRef(new FsArchiveTree(archive)), "");

    EXPECT_TRUE(root.Exists("/libkrt/fonts/"));
    EXPECT_FALSE(root.Exists("/libkrt/fonts"));
    EXPECT_TRUE(root.Exists("/libkrt/fonts/README.txt"));
    // The names come back as the archive stores them, without the mount's "libkrt/" in front, so
    // they are not full paths from the root.
    EXPECT_EQ(Walk(root, "/libkrt/fonts/"), (std::vector<std::string>{"fonts/README.txt/5", "fonts/micr.png/5", "fonts/symbols.png/5"}))
        << "stops before shaders/";
    for (const char* name : {"shaders/ui-glsl110.ysh", "shaders/ui-glsl140.ysh", "fonts/README.txt"}) {
        // The embedded copy is compared with the source tree byte for byte, so editing a resource
        // without rebuilding the embedded archive fails here.
        std::string expected = HostFileText(std::string(AQUASIM_SOURCE_DIR) + "/resources/" + name);
        EXPECT_FALSE(expected.empty()) << name;
        EXPECT_EQ(Contents(root.Open(std::string("/libkrt/").append(name).c_str(), kOpenModeRead)), expected) << name;
    }
}

} // namespace
