// SysUserFolder on Windows: the shell's folders of the current user or of all users.
#include "platform/SysUserFolder.h"

#include <windows.h>
#include <shlobj.h>

namespace {

// A kind's shell folder identifiers (-1: no such folder for that audience) and the suffix appended.
struct FolderRow {
    int32_t kind;
    int allUsers;
    int currentUser;
    const char* suffix;
};

const FolderRow kRows[] = {
    {kSysFolder_UserProfile, -1, 0x28, ""},
    {kSysFolder_ApplicationData, 0x23, 0x1C, ""},
    {kSysFolder_Desktop, 0x19, 0x00, ""},
    {kSysFolder_Downloads, -1, 0x28, "/Downloads"},
    {kSysFolder_Pictures, 0x36, 0x27, ""},
    {kSysFolder_SavedGames, -1, 0x28, "/Saved Games"},
};

}  // namespace

String SysUserFolder(int32_t kind, bool allUsers) {
    String result;
    for (const FolderRow& row : kRows) {
        if (row.kind != kind)
            continue;
        const int folder = allUsers ? row.allUsers : row.currentUser;
        if (folder < 0)
            continue;
        wchar_t wide[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, wide) != S_OK)
            continue;
        char path[1560];
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, sizeof path, nullptr, nullptr);
        if (length <= 1)   // the count includes the terminator
            continue;
        for (int i = 0; i < length; ++i)
            if (path[i] == '\\')
                path[i] = '/';
        result = String(path, uint32_t(length - 1));
        result.AppendCString(row.suffix);
    }
    return result;
}
