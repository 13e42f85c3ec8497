// HostRangeLock on POSIX: none, since a read never obeys another holder's advisory lock.
#include "HostRangeLock.h"

HostRangeLock* LockHostFileRange(const std::string&) { return nullptr; }

void UnlockHostFileRange(HostRangeLock*) {}
