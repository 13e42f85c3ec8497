// DataObj: the default operations, and loading a file through a file-system node.
#include "core/DataObj.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// A file system of one file, "/data/a.txt".
class OneFileSystem : public FsSystem {
public:
    // The mode is recorded before the path is checked, so it is known even for a path that gives a
    // null reference.
    SharedRef Open(String path, uint32_t mode) override {
        lastMode = mode;
        if (!path.EqualsCString("/data/a.txt"))
            return SharedRef();
        MemoryStream* s = new MemoryStream(5);
        std::memcpy(s->Data(), "hello", 5);
        return SharedRef(s);
    }
    uint32_t lastMode = 0;
};

// Overrides only Read: loading from files comes from the default LoadFile.
class TextObj : public DataObj {
public:
    // Reads one byte at a time until the stream yields no more. On a null stream it returns before
    // clearing, so text from an earlier load stays.
    bool Read(SharedRef stream) override {
        // Set ahead of the early return, so a test can tell that Read was called although it
        // failed.
        sawNull = !stream;
        Stream* s = stream.As<Stream>();
        if (!s)
            return false;
        text.clear();
        char c;
        while (s->Read(&c, 1, 1, true) == 1)
            text += c;
        return true;
    }
    std::string text;
    bool sawNull = false;
};

TEST(DataObj, DefaultsFailAndReleaseTheirArguments) {
    DataObj* obj = new DataObj;
    SharedRef keep(obj);
    MemoryStream* stream = new MemoryStream(4);
    SharedRef streamRef(stream);
    EXPECT_FALSE(obj->Read(streamRef));
    // Read takes its reference by value, so the count is 2 during the call. Back at 1, streamRef
    // is the only holder left.
    EXPECT_EQ(stream->RefCount(), 1) << "Read released its reference";
    obj->Write(streamRef);
    EXPECT_EQ(stream->RefCount(), 1) << "Write released its reference";
    EXPECT_FALSE(obj->Read(SharedRef()));
    EXPECT_FALSE(obj->Validate());
    obj->Clear();
}

TEST(DataObj, LoadFileOpensForReadingAndHandsTheStreamToRead) {
    OneFileSystem* fs = new OneFileSystem;
    SharedRef fsRef(fs);
    TextObj* obj = new TextObj;
    SharedRef keep(obj);

    EXPECT_TRUE(obj->LoadFile(fsRef, String("/data/a.txt")));
    EXPECT_EQ(obj->text, "hello");
    EXPECT_EQ(fs->lastMode, 513u);
    // Only fsRef remains; a reference kept by the object after loading would show here as 2.
    EXPECT_EQ(fs->RefCount(), 1) << "the file-system reference was consumed";

    EXPECT_FALSE(obj->LoadFile(fsRef, String("/data/missing.txt")));
    EXPECT_TRUE(obj->sawNull) << "a path that cannot be opened reaches Read as a null stream";
}

TEST(DataObj, LoadFileWithoutAFileSystemReadsNothing) {
    TextObj* obj = new TextObj;
    SharedRef keep(obj);
    // LoadFile still calls Read when there is nothing to open it with, which is how sawNull gets
    // set and why the result is that of Read.
    EXPECT_FALSE(obj->LoadFile(SharedRef(), String("/data/a.txt")));
    EXPECT_TRUE(obj->sawNull);
    DataObj* plain = new DataObj;
    SharedRef plainRef(plain);
    EXPECT_FALSE(plain->LoadFile(SharedRef(), String("/data/a.txt"))) << "the default Read answers false";
}

}  // namespace
