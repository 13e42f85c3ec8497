// Host files and directory listings: open modes, seeking, stat records, standard streams.
#include "core/HostDirectoryListing.h"
#include "core/HostFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "../support/HostRangeLock.h"
#include "../support/OtherUser.h"
#include "../support/ScratchFolder.h"

namespace {

// A fresh folder per test, removed with its contents afterwards.
class HostFileTest : public ::testing::Test {
protected:
    // gtest skips the test body after a fatal failure here, so a test that runs can rely on dir
    // naming a real folder.
    void SetUp() override {
        folder.reset(new ScratchFolder("hostfile-"));
        ASSERT_FALSE(folder->Path().empty());
        dir = folder->Path();
    }
    // TearDown runs even when a fatal assertion ended the test early. Resetting the pointer
    // destroys the ScratchFolder, so tests close their handles and restore permissions before they
    // end.
    void TearDown() override { folder.reset(); }
    std::string PathOf(const std::string& name) const { return dir + "/" + name; }
    // Opens in replace mode, so a second call with the same name drops the old content. A name may
    // hold a subfolder, as in "listed/save.json", but that folder must exist already. A failed
    // ASSERT leaves only this helper: the calling test goes on, and the failure is still counted.
    void MakeFile(const std::string& name, const std::string& content) {
        HostFileHandle* f = OpenHostFile(PathOf(name).c_str(), kOpenModeReplace);
        ASSERT_NE(f, nullptr) << name;
        ASSERT_EQ(WriteHostFile(f, content.data(), static_cast<uint32_t>(content.size())),
                  static_cast<int32_t>(content.size()));
        CloseHostFile(f);
    }
    // Returns "<missing>" when the file cannot be opened, which keeps that case apart from an
    // empty file, whose result is "".
    std::string ReadAll(const std::string& name) {
        HostFileHandle* f = OpenHostFile(PathOf(name).c_str(), kOpenModeRead);
        if (!f)
            return "<missing>";
        std::string out;
        // Smaller than some of the contents on purpose, so that the loop needs several reads: the
        // 11 bytes of "hello world" arrive as 7, then 4, then a 0 that ends it.
        char buffer[7];
        int32_t n;
        // Both 0 at the end of the file and -1 on a failure stop the loop, so a read that fails
        // midway returns the text gathered so far.
        while ((n = ReadHostFile(f, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        CloseHostFile(f);
        return out;
    }
    // Held by pointer because the folder is made in SetUp and removed in TearDown, not in the
    // fixture's constructor and destructor.
    std::unique_ptr<ScratchFolder> folder;
    std::string dir;
};

TEST_F(HostFileTest, OpenModesCreateReplaceAndRefuse) {
    std::string path = PathOf("a.txt");
    // These two checks must come before MakeFile. They show that neither mode creates the file it
    // does not find.
    EXPECT_EQ(OpenHostFile(path.c_str(), kOpenModeRead), nullptr) << "513 on a missing file";
    EXPECT_EQ(OpenHostFile(path.c_str(), kOpenModeWriteExisting), nullptr) << "514 on a missing file";
    MakeFile("a.txt", "hello world");
    EXPECT_EQ(ReadAll("a.txt"), "hello world") << "538 created the file";

    // The single byte lands at position 0, so a handle in this mode starts at the front of the
    // file and leaves the other ten bytes alone.
    HostFileHandle* f = OpenHostFile(path.c_str(), kOpenModeWriteExisting);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteHostFile(f, "J", 1), 1);
    char c;
    EXPECT_EQ(ReadHostFile(f, &c, 1), -1) << "a write handle does not read";
    CloseHostFile(f);
    EXPECT_EQ(ReadAll("a.txt"), "Jello world") << "514 writes in place without truncating";

    MakeFile("a.txt", "new");
    EXPECT_EQ(ReadAll("a.txt"), "new") << "538 truncates an existing file";

    f = OpenHostFile(path.c_str(), kOpenModeRead);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteHostFile(f, "x", 1), -1) << "a read handle does not write";
    CloseHostFile(f);

    // The append flag is passed without a separate write flag. The write must succeed all the same
    // and land behind the three bytes of "new".
    f = OpenHostFile(path.c_str(), kOpenModeBase | kOpenFlagAppend);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteHostFile(f, "!", 1), 1);
    CloseHostFile(f);
    EXPECT_EQ(ReadAll("a.txt"), "new!") << "append access alone writes at the end";

    // The open itself succeeds here; the lack of rights shows only at the read, which returns -1.
    // A handle that is not null is therefore no proof that it can be read.
    f = OpenHostFile(path.c_str(), kOpenFlagRead); // without the 0x200 bit: no access rights
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadHostFile(f, &c, 1), -1);
    CloseHostFile(f);

    EXPECT_EQ(OpenHostFile(dir.c_str(), kOpenModeRead), nullptr) << "a directory is not a file";
    EXPECT_EQ(OpenHostFile("", kOpenModeRead), nullptr);
    EXPECT_EQ(OpenHostFile(StringView(), kOpenModeRead), nullptr);
    // The byte 0xFF occurs nowhere in valid UTF-8. Replace mode would create a missing file, so
    // null here means that the name was refused, not that nothing was found.
    EXPECT_EQ(OpenHostFile((dir + "/\xFF.txt").c_str(), kOpenModeReplace), nullptr) << "invalid UTF-8";
}

TEST_F(HostFileTest, ReadWriteAndNullHandles) {
    MakeFile("b.bin", "0123456789");
    HostFileHandle* f = OpenHostFile(PathOf("b.bin").c_str(), kOpenModeRead);
    ASSERT_NE(f, nullptr);
    char buffer[16];
    EXPECT_EQ(ReadHostFile(f, buffer, 4), 4);
    EXPECT_EQ(TellHostFile(f), 4u);
    // Asks for 16 bytes with 6 left: 4 of the 10 were read before. A short count is a normal
    // result, and only the next read, with nothing left, returns 0.
    EXPECT_EQ(ReadHostFile(f, buffer, 16), 6);
    EXPECT_EQ(ReadHostFile(f, buffer, 16), 0) << "end of file";
    CloseHostFile(f);

    // Read and write answer a null handle with -1, but the position is unsigned and comes back as
    // 0, the same as for a file at its start. Closing null does nothing, which lets tests close
    // the result of a failed open without a check.
    EXPECT_EQ(ReadHostFile(nullptr, buffer, 1), -1);
    EXPECT_EQ(WriteHostFile(nullptr, buffer, 1), -1);
    EXPECT_EQ(TellHostFile(nullptr), 0u);
    CloseHostFile(nullptr);
}

TEST_F(HostFileTest, SeekOriginsAndResults) {
    MakeFile("c.bin", "0123456789");
    HostFileHandle* f = OpenHostFile(PathOf("c.bin").c_str(), kOpenModeRead);
    ASSERT_NE(f, nullptr);
    // The rows share one handle and run in order, so each position builds on the row before: 3,
    // then 3 + 2 = 5, then 10 - 2 = 8. The three rows that fail must leave it at 8. Reordering or
    // inserting rows changes the expected positions.
    struct Row { const char* name; int32_t offset; uint32_t origin; uint32_t result; uint32_t position; };
    const Row rows[] = {
        {"from start", 3, kSeekStart, kSeekSuccess, 3},
        {"from current", 2, kSeekCurrent, kSeekSuccess, 5},
        {"from end", -2, kSeekEnd, kSeekSuccess, 8},
        {"origin 768", 0, 768, kSeekError, 8},
        {"origin 772", 0, 772, kSeekError, 8},
        {"before the start", -1, kSeekStart, kSeekError, 8},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SeekHostFile(f, r.offset, r.origin), r.result) << r.name;
        EXPECT_EQ(TellHostFile(f), r.position) << r.name;
    }
    char c;
    // Reading the byte proves that the seeks moved the place where reads happen, not only the
    // number that TellHostFile reports. In this file the byte at position 8 is the digit 8.
    EXPECT_EQ(ReadHostFile(f, &c, 1), 1);
    EXPECT_EQ(c, '8');
    CloseHostFile(f);

    // A null handle reports success whatever the origin, even 768, which is an error on an open
    // file. Callers cannot use the seek result to detect a missing handle.
    for (uint32_t origin : {768u, kSeekStart, kSeekEnd, 999u})
        EXPECT_EQ(SeekHostFile(nullptr, 5, origin), kSeekSuccess) << "null handle, origin " << origin;

#ifndef _WIN32 // a pipe opened by path exists only through Linux's /proc
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Opening the /proc entry gives a second descriptor for the same pipe. Closing p therefore
    // leaves fds[0] open, and it is closed on its own below. The write end stays open meanwhile,
    // since opening a pipe for reading would otherwise wait for a writer.
    std::string pipePath = "/proc/self/fd/" + std::to_string(fds[0]);
    HostFileHandle* p = OpenHostFile(pipePath.c_str(), kOpenModeRead);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SeekHostFile(p, 0, kSeekStart), kSeekUnsupported) << "a pipe cannot seek";
    CloseHostFile(p);
    close(fds[0]);
    close(fds[1]);
#endif
}

TEST_F(HostFileTest, FileInfoRecords) {
    MakeFile("d.txt", "twelve bytes");
    std::string path = PathOf("d.txt");
    // The time is set in seconds and read back in milliseconds: 86400 becomes 86400000.
    ASSERT_TRUE(SetHostWriteTime(path, 86400)); // 1970-01-02
    FileInfo info = GetHostFileInfo(path.c_str());
    EXPECT_EQ(info.kind, kFileKindFile);
    EXPECT_EQ(info.size, 12u);
    EXPECT_EQ(info.mode, kFileModeReadWrite);
    EXPECT_EQ(info.writeTime, 86400000u);
#ifndef _WIN32 // times finer than a second are set through POSIX only
    // The first entry is the access time, the second the write time. 172800 s and 500000000 ns
    // make 172800500 ms, so the record must keep the fraction of the second.
    timespec times[2] = {{172800, 500000000}, {86400, 0}}; // access 1970-01-03 00:00:00.5
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(GetHostFileInfo(path.c_str()).accessTime, 172800500u);
#endif

    // Without a perm_options argument this replaces all the permission bits, so no write bit is
    // left for anyone.
    std::filesystem::permissions(std::filesystem::u8path(path), std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    EXPECT_EQ(GetHostFileInfo(path.c_str()).mode, kFileModeReadOnly);
    // Windows removes no read-only file: writable again for the folder's removal.
    std::filesystem::permissions(std::filesystem::u8path(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);

    EXPECT_EQ(GetHostFileInfo(dir.c_str()).kind, kFileKindDirectory);
#ifndef _WIN32 // Windows has no device file to stat
    EXPECT_EQ(GetHostFileInfo("/dev/null").kind, kFileKindDevice);
#endif

    // The character behind the view is the '-' of "-and-more". Code that ignored the length and
    // read on to the NUL would look for "d.txt-and-more", which does not exist.
    String sub = String((path + "-and-more").c_str()).Substring(0, static_cast<uint32_t>(path.size()));
    EXPECT_EQ(GetHostFileInfo(sub).size, 12u) << "a String view without a NUL behind it";
    EXPECT_TRUE(HostFileExists(sub));

    const std::string none = PathOf("none");
    // Each of these must give a record of zeros, not an error of its own: a name that is not
    // there, an empty path, a default view, a reserved stream path and invalid UTF-8. The bytes C0
    // AF are an overlong form of '/', which UTF-8 forbids.
    const StringView missing[] = {StringView(none.c_str()), StringView(""), StringView(),
                                  HostStandardStreamPath(kHostStdOutput), StringView("\xC0\xAF")};
    for (const StringView& m : missing) {
        FileInfo z = GetHostFileInfo(m);
        EXPECT_TRUE(z.kind == 0 && z.size == 0 && z.mode == 0 && z.accessTime == 0 && z.writeTime == 0 &&
                    z.creationTime == 0);
        EXPECT_FALSE(HostFileExists(m));
    }
}

TEST_F(HostFileTest, StandardStreamsHaveTheirOwnEntryPoint) {
    HostFileHandle* out = OpenHostStandardStream(kHostStdOutput);
    ASSERT_NE(out, nullptr);
#ifndef _WIN32 // whether the process has a standard input is asked of POSIX here
    // F_GETFD fails on a closed descriptor, so the expected result follows the way the tests were
    // started. With standard input closed, null is the right answer.
    EXPECT_EQ(OpenHostStandardStream(kHostStdInput) != nullptr, fcntl(STDIN_FILENO, F_GETFD) != -1)
        << "null only when the process has no standard input";
#endif
    EXPECT_NE(OpenHostStandardStream(kHostStdError), nullptr);
    EXPECT_EQ(OpenHostStandardStream(0xFFFFFFF3u), nullptr);
    EXPECT_EQ(OpenHostStandardStream(1), nullptr);

    // The reserved path values open the same handle without being read as text.
    EXPECT_TRUE(IsHostStandardStreamPath(HostStandardStreamPath(kHostStdOutput)));
    EXPECT_FALSE(IsHostStandardStreamPath("out"));
    // Compares pointers: the reserved path must give the very handle of the stream, not a second
    // one for the same output.
    EXPECT_EQ(OpenHostFile(HostStandardStreamPath(kHostStdOutput), kOpenModeWriteExisting), out);
    // Reserved paths name streams only, so listing one or creating a folder from one is refused.
    EXPECT_EQ(OpenHostDirectoryListing(HostStandardStreamPath(kHostStdInput)), nullptr);
    EXPECT_FALSE(CreateHostDirectory(HostStandardStreamPath(kHostStdError)));

    CloseHostFile(out); // never closes a standard stream
    // The handle is the same after the close and still takes a write. Writing zero bytes checks
    // this without putting anything into the test output.
    EXPECT_EQ(OpenHostStandardStream(kHostStdOutput), out);
    EXPECT_EQ(WriteHostFile(out, "", 0), 0);
    EXPECT_EQ(WriteHostFile(OpenHostStandardStream(kHostStdError), "", 0), 0);
}

TEST_F(HostFileTest, CreateDirectoryMakesOneLevel) {
    std::string path = PathOf("one");
    EXPECT_TRUE(CreateHostDirectory(path.c_str()));
    // False covers both a folder that exists and one that could not be made. A caller that needs
    // to tell them apart has to look at the kind from GetHostFileInfo.
    EXPECT_FALSE(CreateHostDirectory(path.c_str())) << "already there";
    EXPECT_FALSE(CreateHostDirectory(PathOf("x/y").c_str())) << "the parent must exist";
    EXPECT_EQ(GetHostFileInfo(path.c_str()).kind, kFileKindDirectory);
    EXPECT_FALSE(CreateHostDirectory(""));
}

TEST_F(HostFileTest, DirectoryListingNamesEveryEntry) {
    MakeFile("f.txt", "x");
    ASSERT_TRUE(CreateHostDirectory(PathOf("sub").c_str()));
#ifndef _WIN32 // links need privileges on Windows
    // The target is relative, so it is resolved from the folder that holds the link, not from the
    // current folder of the process.
    ASSERT_EQ(symlink("sub", PathOf("link").c_str()), 0);
#endif

    HostDirectoryListing* listing = OpenHostDirectoryListing(dir.c_str());
    ASSERT_NE(listing, nullptr);
    // A listing starts in front of its first entry. Next must return true before GetName can be
    // used; building a std::string from the null it gives here or after the end would be
    // undefined.
    EXPECT_EQ(listing->GetName(), nullptr) << "before the first Next";
    EXPECT_EQ(listing->GetKind(), 0u);
    // A map, because the host gives the entries in no fixed order.
    std::map<std::string, uint32_t> seen;
    while (listing->Next())
        seen[listing->GetName()] = listing->GetKind();
    EXPECT_EQ(listing->GetName(), nullptr) << "after the end";
    listing->Close();
    std::map<std::string, uint32_t> expected = {
        {".", kFileKindDirectory}, {"..", kFileKindDirectory}, {"f.txt", kFileKindFile},
        {"sub", kFileKindDirectory}};
#ifndef _WIN32
    // The link is listed with the kind of the folder it points to, not with a kind of its own.
    expected["link"] = kFileKindDirectory;
#endif
    EXPECT_EQ(seen, expected);

    String withSlash((dir + "/").c_str());
    listing = OpenHostDirectoryListing(withSlash);
    ASSERT_NE(listing, nullptr);
    EXPECT_TRUE(listing->Next());
    listing->Close();

    listing = OpenHostDirectoryListing(PathOf("missing").c_str());
    // A missing folder and an empty path differ: the first gives a listing without entries, which
    // still has to be closed, the second gives null.
    ASSERT_NE(listing, nullptr) << "a listing even when the search found nothing";
    EXPECT_FALSE(listing->Next());
    EXPECT_EQ(listing->GetKind(), 0u);
    listing->Close();

    EXPECT_EQ(OpenHostDirectoryListing(""), nullptr);
    EXPECT_EQ(OpenHostDirectoryListing(StringView()), nullptr);
}

// On Windows a file open for reading refuses writers, and a file open for writing refuses everyone.
TEST_F(HostFileTest, OpenFilesShareAsTheHostAllows) {
    MakeFile("shared.txt", "text");
    std::string path = PathOf("shared.txt");
    HostFileHandle* reader = OpenHostFile(path.c_str(), kOpenModeRead);
    ASSERT_NE(reader, nullptr);
    HostFileHandle* second = OpenHostFile(path.c_str(), kOpenModeRead);
    EXPECT_NE(second, nullptr) << "readers share";
    // Closed before the writer is tried, so that a single reader is left and the refusal on
    // Windows can be put down to it alone.
    CloseHostFile(second);
    HostFileHandle* writer = OpenHostFile(path.c_str(), kOpenModeReplace);
#ifdef _WIN32
    EXPECT_EQ(writer, nullptr) << "a reader refuses writers";
#else
    EXPECT_NE(writer, nullptr) << "POSIX files take no share modes";
#endif
    // On Windows the writer is null at this point. CloseHostFile accepts that, so both systems
    // share the line.
    CloseHostFile(writer);
    CloseHostFile(reader);
    writer = OpenHostFile(path.c_str(), kOpenModeReplace);
    ASSERT_NE(writer, nullptr) << "free again once the reader closed it";
    HostFileHandle* reader2 = OpenHostFile(path.c_str(), kOpenModeRead);
#ifdef _WIN32
    EXPECT_EQ(reader2, nullptr) << "a writer shares with no one";
#endif
    CloseHostFile(reader2);
    CloseHostFile(writer);
}

// A hold keeps every other taker off until it is released; the file stays and can be held again.
// A folder that refuses the file is no hold taken elsewhere.
TEST_F(HostFileTest, AHeldFileRefusesEveryOtherHolderUntilReleased) {
    const std::string path = PathOf("game.lock");
    // Starts as true so that the check after the first hold proves that LockHostFile sets the flag
    // itself, on success too.
    bool elsewhere = true;
    HostFileLock* first = LockHostFile(path.c_str(), elsewhere);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(elsewhere);
    // Asked for by the same process that has the first hold. POSIX record locks taken with fcntl
    // belong to the whole process and would not by themselves refuse this.
    HostFileLock* second = LockHostFile(path.c_str(), elsewhere);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(elsewhere);
    UnlockHostFile(second);
    UnlockHostFile(first);
    EXPECT_TRUE(HostFileExists(path.c_str()));
    HostFileLock* again = LockHostFile(path.c_str(), elsewhere);
    EXPECT_NE(again, nullptr) << "free once released";
    EXPECT_FALSE(elsewhere);
    UnlockHostFile(again);

    // Set back to true because the call has to clear it: without the folder there is nobody else
    // holding the file, and a caller must not report one.
    elsewhere = true;
    EXPECT_EQ(LockHostFile(PathOf("no-such-folder/game.lock").c_str(), elsewhere), nullptr);
    EXPECT_FALSE(elsewhere);
    UnlockHostFile(nullptr);
}

#ifndef _WIN32
// A hold of a process killed outright ends with it: the next taker gets the file at once.
TEST_F(HostFileTest, AHoldEndsWithAKilledProcess) {
    const std::string path = PathOf("game.lock");
    // The child writes to this pipe only after it has tried for the lock, so the parent waits for
    // the attempt itself and needs no sleep.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must never return into gtest, or the remaining tests would run twice. It ends by
    // _exit, which runs no exit handlers and flushes no copied stdio buffers, or by the signal
    // below.
    if (child == 0) {
        bool elsewhere = false;
        const char answer = LockHostFile(path.c_str(), elsewhere) ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(1);
        // pause returns after a signal that was handled, hence the loop. The lock stays held until
        // the process is killed.
        for (;;)
            pause();
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 and fail the test. With it open, that read would wait forever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    bool elsewhere = false;
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(LockHostFile(path.c_str(), elsewhere), nullptr);
    EXPECT_TRUE(elsewhere) << "held by the other process";
    // SIGKILL cannot be caught, so no code in the child gets a chance to release the lock. Only
    // the system can end the hold.
    kill(child, SIGKILL);
    int status = 0;
    // kill returns before the child is necessarily gone. Once waitpid has reaped it, its
    // descriptors are closed, so the lock can be tried without a race.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    HostFileLock* after = LockHostFile(path.c_str(), elsewhere);
    EXPECT_NE(after, nullptr) << "a killed holder leaves no hold behind";
    UnlockHostFile(after);
}
#endif

// A failed open or read says why, in the system's words, so that the game can tell the player what to
// do: a missing file from one another program holds, one the user may not open so, a folder where the
// file should be; a read refused by a range that another program locked is a hold too (Windows).
TEST_F(HostFileTest, AFailedOpenOrReadSaysWhy) {
    MakeFile("plain.txt", "text");
    ASSERT_TRUE(CreateHostDirectory(PathOf("folder.json").c_str()));
    struct Case {
        const char* what;
        std::string path;
        uint32_t mode;
        HostFileFault fault;
    };
    std::vector<Case> cases = {
        {"a missing file", PathOf("missing.txt"), kOpenModeRead, HostFileFault::kMissing},
        {"a file of a missing folder", PathOf("missing/plain.txt"), kOpenModeRead, HostFileFault::kMissing},
        {"a folder opened as a file", PathOf("folder.json"), kOpenModeRead, HostFileFault::kFolder},
        {"a folder replaced as a file", PathOf("folder.json"), kOpenModeReplace, HostFileFault::kFolder},
    };
    MakeFile("readonly.txt", "text");
    // Only the write bits are removed, and the file stays readable. The owner's bit is added again
    // further down, for the folder's removal on Windows.
    std::filesystem::permissions(std::filesystem::u8path(PathOf("readonly.txt")),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
#ifndef _WIN32
    // Permissions do not bind the superuser, as which CI runs; the C library's permissions under
    // Windows are no access control list.
    if (geteuid() != 0)
        cases.push_back({"a read-only file replaced", PathOf("readonly.txt"), kOpenModeReplace, HostFileFault::kDenied});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that neither the fault nor the text can be left over from the
        // case before.
        ClearHostFileError();
        HostFileHandle* opened = OpenHostFile(c.path.c_str(), c.mode);
        EXPECT_EQ(opened, nullptr);
        CloseHostFile(opened);
        const HostFileError error = LastHostFileError();
        EXPECT_EQ(error.fault, c.fault);
        EXPECT_NE(error.text[0], 0) << "the system's own words";
    }
    ClearHostFileError();
    HostFileHandle* open = OpenHostFile(PathOf("plain.txt").c_str(), kOpenModeRead);
    ASSERT_NE(open, nullptr);
    char buffer[8];
    // Asks for 8 bytes and gets the 4 of "text". A short read at the end of the file must not
    // count as a failure, which the kNone check confirms.
    EXPECT_EQ(ReadHostFile(open, buffer, sizeof buffer), 4);
    EXPECT_EQ(LastHostFileError().fault, HostFileFault::kNone) << "nothing failed";
    CloseHostFile(open);
    std::filesystem::permissions(std::filesystem::u8path(PathOf("readonly.txt")), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
#ifdef _WIN32
    bool elsewhere = false;
    HostFileLock* held = LockHostFile(PathOf("plain.txt").c_str(), elsewhere);
    ASSERT_NE(held, nullptr);
    ClearHostFileError();
    EXPECT_EQ(OpenHostFile(PathOf("plain.txt").c_str(), kOpenModeRead), nullptr);
    EXPECT_EQ(LastHostFileError().fault, HostFileFault::kHeld) << "opened elsewhere without sharing";
    UnlockHostFile(held);

    HostRangeLock* locked = LockHostFileRange(PathOf("plain.txt"));
    if (!locked) {
        std::printf("(the reads of this system ignore another holder's range lock: that case is left out)\n");
        return;
    }
    open = OpenHostFile(PathOf("plain.txt").c_str(), kOpenModeRead);
    ASSERT_NE(open, nullptr) << "a range lock leaves the file to open";
    ClearHostFileError();
    EXPECT_EQ(ReadHostFile(open, buffer, sizeof buffer), -1);
    EXPECT_EQ(LastHostFileError().fault, HostFileFault::kHeld) << "its bytes locked elsewhere";
    CloseHostFile(open);
    UnlockHostFileRange(locked);
#endif
}

#ifndef _WIN32
// Permissions, as a user they bind: a file the user may not open so is denied, and so is each file of
// a folder the user may not search (mode 600: listed, but nothing in it reached; mode 000), as the
// folder's refusal, never as a missing file.
TEST_F(HostFileTest, PermissionsTellTheFileFromItsFolder) {
    namespace fs = std::filesystem;
    MakeFile("readonly.txt", "text");
    MakeFile("secret.txt", "text");
    ASSERT_TRUE(CreateHostDirectory(PathOf("listed").c_str()));
    ASSERT_TRUE(CreateHostDirectory(PathOf("closed").c_str()));
    // The files inside have to be made before the permissions change, since afterwards their own
    // maker could not reach them either unless it is the superuser.
    MakeFile("listed/save.json", "[]");
    MakeFile("closed/save.json", "[]");
    fs::permissions(fs::u8path(PathOf("readonly.txt")), fs::perms(0444));
    fs::permissions(fs::u8path(PathOf("secret.txt")), fs::perms(0));
    // On a folder the read bit allows listing and the execute bit allows reaching what is inside.
    // 0644 has the first without the second, and mode 0 has neither.
    fs::permissions(fs::u8path(PathOf("listed")), fs::perms(0644));
    fs::permissions(fs::u8path(PathOf("closed")), fs::perms(0));
    struct Case {
        const char* what;
        std::string path;
        uint32_t mode;
        HostFileFault fault;
    };
    const Case cases[] = {
        {"a read-only file replaced", PathOf("readonly.txt"), kOpenModeReplace, HostFileFault::kDenied},
        {"a file the user may not read", PathOf("secret.txt"), kOpenModeRead, HostFileFault::kDenied},
        {"a file of a folder listed but not searched", PathOf("listed/save.json"), kOpenModeRead,
         HostFileFault::kFolderDenied},
        {"a file made in that folder", PathOf("listed/new.json"), kOpenModeReplace, HostFileFault::kFolderDenied},
        {"a file of a folder of mode 000", PathOf("closed/save.json"), kOpenModeRead, HostFileFault::kFolderDenied},
    };
    for (const Case& c : cases) {
        // The error is cleared, caused and read inside the callback, because only an int comes
        // back from it. It is copied before the close, so that closing cannot affect what is
        // reported.
        const int answer = RunAsOtherUser([&] {
            ClearHostFileError();
            HostFileHandle* opened = OpenHostFile(c.path.c_str(), c.mode);
            const HostFileError error = LastHostFileError();
            CloseHostFile(opened);
            // Folds three outcomes into one number: 100 if the file opened, 101 if it failed
            // without any text, otherwise the fault itself. A failed comparison then shows which
            // of them happened.
            return opened ? 100 : error.text[0] == 0 ? 101 : int(error.fault);
        });
        EXPECT_EQ(answer, int(c.fault)) << c.what << " (100: it opened; 101: no system words; 125: no other user)";
    }
    // The search right is needed again to delete what the two folders contain. The files with
    // changed modes can stay as they are, since deleting a file on POSIX depends on its folder.
    fs::permissions(fs::u8path(PathOf("listed")), fs::perms(0755));
    fs::permissions(fs::u8path(PathOf("closed")), fs::perms(0755));
}
#endif

// The thread's record keeps the system's words whole or cut at a character, never inside one.
TEST(HostFileErrorRecord, KeepsItsTextWithinItsRoom) {
    std::string long_text;
    // Makes 200 characters of two bytes each, meant to be more than the record can hold, so that
    // the cut is exercised.
    while (long_text.size() < 400)
        long_text += "\xC3\xA9";   // two bytes each
    SetHostFileError(HostFileFault::kOther, long_text.c_str());
    const HostFileError error = LastHostFileError();
    const std::string kept = error.text;
    // Strictly less than the array, because the closing NUL needs a byte as well.
    EXPECT_LT(kept.size(), sizeof error.text);
    // All characters here take two bytes, so an odd length would mean one was split. With room for
    // 10 bytes, for example, 9 would fit before the NUL, but only 8 may be kept.
    EXPECT_EQ(kept.size() % 2, 0u) << "never half a character";
    // A null text is allowed and leaves an empty string. It must also wipe the long text stored
    // just before, or the old words would appear beside the new fault.
    SetHostFileError(HostFileFault::kDenied, nullptr);
    EXPECT_EQ(LastHostFileError().fault, HostFileFault::kDenied);
    EXPECT_EQ(LastHostFileError().text[0], 0);
    ClearHostFileError();
    EXPECT_EQ(LastHostFileError().fault, HostFileFault::kNone);
}

} // namespace
