// Host files: open modes, seek codes, the FileInfo stat record, standard streams, host paths.
#pragma once
#include <cstdint>

#include "core/String.h"

// Open modes: kOpenModeBase plus flags. Every flag test includes the base bit.
const uint32_t kOpenModeBase = 0x200;
const uint32_t kOpenFlagRead = 1;
const uint32_t kOpenFlagWrite = 2;
const uint32_t kOpenFlagAppend = 4;
const uint32_t kOpenFlagCreate = 8;
const uint32_t kOpenFlagTruncate = 16;
const uint32_t kOpenModeRead = 513;          // read an existing file
const uint32_t kOpenModeWriteExisting = 514; // write an existing file
const uint32_t kOpenModeReplace = 538;       // write, create, truncate: replace or create a file

// Seek origins and results.
const uint32_t kSeekStart = 769;
const uint32_t kSeekEnd = 770;
const uint32_t kSeekCurrent = 771;
const uint32_t kSeekSuccess = 772;
const uint32_t kSeekUnsupported = 773; // the device cannot seek
const uint32_t kSeekError = 774;

// FileInfo kinds and modes.
const uint32_t kFileKindNone = 0;
const uint32_t kFileKindDirectory = 3;
const uint32_t kFileKindDevice = 4;
const uint32_t kFileKindFile = 5;
const uint32_t kFileKindVirtual = 8;
const uint32_t kFileModeReadOnly = 513;
const uint32_t kFileModeReadWrite = 515;

// Stat record; all zero means the path does not exist. Times are milliseconds since
// 1970-01-01 00:00 UTC, 0 when not known.
struct FileInfo {
    uint32_t kind;          // kFileKind*
    uint64_t size;          // bytes
    uint32_t mode;          // kFileModeReadOnly, kFileModeReadWrite, or 0 when the source does not say
    uint64_t accessTime;
    uint64_t writeTime;
    uint64_t creationTime;
};

// Identifiers of the standard streams (the host's standard-handle numbers -10, -11, -12).
const uint32_t kHostStdInput = 0xFFFFFFF6u;
const uint32_t kHostStdOutput = 0xFFFFFFF5u;
const uint32_t kHostStdError = 0xFFFFFFF4u;

// An open host file; null means absent.
struct HostFileHandle;

// Why a host file call failed, as far as the program can act on it.
enum class HostFileFault : uint32_t {
    kNone,
    kMissing,     // no file of that name
    kHeld,        // another program holds it (a sharing or lock violation)
    kDenied,      // the user may not open it so
    kFolderDenied,// the user may not search the folder it lies in, so nothing in it can be opened
    kFolder,      // a folder stands where the file should be
    kReadError,   // the disk failed to read it
    kOther,
};

// The last failure of a host file call on the calling thread: why, and the system's own words for it.
struct HostFileError {
    HostFileFault fault;
    char text[200];   // NUL-terminated, UTF-8; empty when the system gave none
};

// The calling thread's last failure of OpenHostFile or ReadHostFile (kNone until one fails, or after
// ClearHostFileError); a success leaves it as it was, so a caller clears it before the calls it asks.
HostFileError LastHostFileError();
// Forgets the calling thread's last failure.
void ClearHostFileError();
// Records a failure as the calling thread's last, for file layers that fail on their own (an archive,
// a test's file system); the text is cut to fit.
void SetHostFileError(HostFileFault fault, const char* text);
// Appends the error's system words in parentheses (" (Permission denied)"), or nothing when it has none.
void AppendHostFileWords(String& text, const HostFileError& error);

// Opens a host file with an open mode (513 read existing, 514 write existing, 538 replace or
// create); null when the host refuses or the path is a directory, LastHostFileError then telling why. A reserved standard-stream path
// (HostStandardStreamPath) gives that stream's handle; its pointer is never read as text.
HostFileHandle* OpenHostFile(StringView path, uint32_t mode);
// The handle of a standard stream (kHostStdInput, kHostStdOutput, kHostStdError); null for any
// other value or when the process has no such stream.
HostFileHandle* OpenHostStandardStream(uint32_t which);
// The reserved path view that OpenHostFile answers with a standard stream's handle: no String,
// the text pointer holding the identifier. Every other host function treats it as missing.
StringView HostStandardStreamPath(uint32_t which);
// 0, 1 and 2 for kHostStdInput, kHostStdOutput and kHostStdError; -1 for any other value.
int HostStandardStreamIndex(uint32_t which);
// True for the three reserved standard-stream path views.
bool IsHostStandardStreamPath(StringView path);
// Closes the handle unless it is null or a standard stream; false when the host reports that the
// close failed (on some file systems the last written data is refused only then).
bool CloseHostFile(HostFileHandle* file);
// Puts what was written to the file on the disk before it returns (fsync, FlushFileBuffers), so
// that a power cut after it cannot leave the file shorter; true for a standard stream, false for a
// null handle or when the host reports a failure.
bool FlushHostFile(HostFileHandle* file);
// Bytes read (at most n), 0 at the end of the file; -1 for a null handle or a failed read, which
// LastHostFileError then tells (kHeld for a range another program locked).
int32_t ReadHostFile(HostFileHandle* file, void* buffer, uint32_t n);
// Bytes written; -1 for a null handle or a failed write.
int32_t WriteHostFile(HostFileHandle* file, const void* buffer, uint32_t n);
// Moves the position from kSeekStart, kSeekEnd or kSeekCurrent; kSeekSuccess (also for a null
// handle), kSeekUnsupported when the file cannot seek, kSeekError otherwise or for another origin.
uint32_t SeekHostFile(HostFileHandle* file, int32_t offset, uint32_t origin);
// The file position (low 32 bits); 0 for a null handle or a file without a position.
uint32_t TellHostFile(HostFileHandle* file);
// True when the host knows the path; false for reserved and unconvertible paths.
bool HostFileExists(StringView path);
// The path's stat record; all zero when it is missing, reserved or unconvertible.
FileInfo GetHostFileInfo(StringView path);
// Creates one directory level (the parent must exist); false when it fails or already exists.
bool CreateHostDirectory(StringView path);
// Moves a host file to a new path in one step, replacing a file already there. True when the move
// is on the disk too (the folder's entries are flushed), so a power cut after it cannot bring the
// former file back. False when the host refuses (the target is then left as it was) or when the move
// could not be put on the disk (it may then stand, or be lost by a power cut).
bool RenameHostFile(StringView from, StringView to);
// Removes a host file; false when the host refuses, the path is missing or is a directory.
bool RemoveHostFile(StringView path);

// An exclusive hold on a host file, taken to keep a second process off what the holder owns; null
// means none. It ends when released or when its process ends, however it ends, so a hold left by a
// killed process never blocks a later one.
struct HostFileLock;

// Opens the host file, creating it when missing, and takes the hold without waiting. Null when the
// file cannot be opened or the hold is taken already, by this process or another; heldElsewhere
// tells the second case from the first.
HostFileLock* LockHostFile(StringView path, bool& heldElsewhere);
// Ends the hold and closes the file, which is left in place; null does nothing.
void UnlockHostFile(HostFileLock* lock);

// The host path as the system writes it for its user: absolute, without "." and ".." steps, in the
// system's own separators (backslashes on Windows); a path ending in a separator keeps one.
String HostPathForUser(StringView path);

// An engine path made ready for the host: a NUL-terminated copy of the viewed text, or null when
// the path is empty, reserved, or not valid UTF-8. A String view ends at its first NUL.
class HostPath {
public:
    explicit HostPath(StringView path);
    ~HostPath();
    HostPath(const HostPath&) = delete;
    HostPath& operator=(const HostPath&) = delete;
    // The host path, or null when the path cannot be handed to the host.
    const char* CStr() const { return text; }

private:
    char local[256];
    char* heap;
    const char* text;
};
