// SysUserFolder: the paths of the user's standard folders (home, data, desktop, downloads,
// pictures, saved games).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/String.h"

// The folder kinds.
enum SysUserFolderKind : int32_t {
    kSysFolder_UserProfile = 1,
    kSysFolder_ApplicationData = 2,
    kSysFolder_Desktop = 3,
    kSysFolder_Downloads = 4,
    kSysFolder_Pictures = 5,
    kSysFolder_SavedGames = 6,
};

// The folder of that kind for the current user or for all users: UTF-8, "/" separators, no
// trailing "/". Empty when the kind is unknown, has no folder for that audience, or the system
// cannot tell; callers treat an empty path as no folder. Nothing is cached between calls.
String SysUserFolder(int32_t kind, bool allUsers);

// The folder a user-dirs file names for the key (such as "XDG_DESKTOP_DIR"): a quoted "$HOME/..."
// or absolute value, backslash escapes undone, "$HOME" replaced by the home folder, no trailing "/".
// The last valid line of the key holds; empty when there is none.
String SysUserDirsFind(const char* text, size_t size, const char* key, StringView home);
