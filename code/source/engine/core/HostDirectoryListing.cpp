// HostDirectoryListing: the walk over a host search's entries, the same on every host.
#include "core/HostDirectoryListing.h"

bool HostDirectoryListing::Next() {
    if (!search)
        return false;
    if (firstPending) {
        firstPending = false;
        valid = true;
    } else {
        valid = ReadEntry();
    }
    return valid && CopyEntryName();
}
