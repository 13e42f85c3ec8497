// HostRangeLock: another holder's lock on the bytes of a file, as a second program takes it (Windows).
#pragma once
#include <string>

struct HostRangeLock;

// Opens the file sharing it for reading and writing and locks all of its bytes against every other
// handle, as a program that locks a range of a file it keeps open does; null where the system has no
// such locks that a read obeys (POSIX's are advisory) or the file cannot be opened.
HostRangeLock* LockHostFileRange(const std::string& path);
// Ends the lock and closes the file; null does nothing.
void UnlockHostFileRange(HostRangeLock* lock);
