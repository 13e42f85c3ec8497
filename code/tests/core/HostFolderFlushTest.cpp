// A rename on POSIX counts only once the folder's entries are on the disk: a folder flush that the
// disk refuses fails the rename, one that the file system cannot do at all does not.
#ifndef _WIN32
#include <cerrno>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "core/HostFile.h"

namespace {
int gFolderFlushError = 0;   // the errno every fsync of a folder fails with; 0: the real fsync
}

// Stands in for the C library's fsync in this test program: a folder fails as told, everything else
// goes to the real one.
extern "C" int fsync(int fd) {
    struct stat info;
    if (gFolderFlushError != 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = gFolderFlushError;
        return -1;
    }
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

TEST(HostFolderFlush, OnlyAFolderThatCannotBeFlushedHereLetsTheRenameCount) {
    struct Case {
        int error;
        bool renamed;
        const char* name;
    };
    const Case cases[] = {
        {0, true, "flushed"},
        {EINVAL, true, "folders cannot be flushed here"},
        {EOPNOTSUPP, true, "not supported"},
        {EROFS, true, "a file system without flushes"},
        {EIO, false, "the disk failed"},
        {ENOSPC, false, "no room"},
        {EDQUOT, false, "over quota"},
    };
    for (const Case& c : cases) {
        fstest::TempFolder folder;
        fstest::WriteHostText(folder / "new.json", "new");
        fstest::WriteHostText(folder / "old.json", "old");
        gFolderFlushError = c.error;
        const bool renamed = RenameHostFile((folder / "new.json").c_str(), (folder / "old.json").c_str());
        gFolderFlushError = 0;
        EXPECT_EQ(renamed, c.renamed) << c.name;
        // The move itself happened either way; only whether it is known to be on the disk differs.
        EXPECT_EQ(fstest::ReadHostText(folder / "old.json"), "new") << c.name;
    }
}
#endif
