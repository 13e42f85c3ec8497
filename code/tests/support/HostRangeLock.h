// HostRangeLock: another holder's lock on the bytes of a file, as a second program takes it (Windows).
#pragma once
#include <string>

struct HostRangeLock;

// Opens the file to read, sharing it with readers and writers, and locks all of its bytes against every other
// handle, as a program that locks a range of a file it keeps open does; null where the system has no
// such locks that a read obeys (POSIX's are advisory, and wine lets reads through them), or the file
// cannot be opened or holds nothing to read.
HostRangeLock* LockHostFileRange(const std::string& path);
// Ends the lock and closes the file; null does nothing.
void UnlockHostFileRange(HostRangeLock* lock);
