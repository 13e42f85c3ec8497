// PosixSettingsFile: reading the small settings files of the user's config folder.
#pragma once
#include <string>

// The whole file in text; false when it cannot be opened, is not a regular file, or is larger than
// kSysSettingsFileLimit.
bool PosixReadSettingsFile(const std::string& path, std::string& text);
// $HOME, else the password database's entry of the user; empty when neither tells.
std::string PosixHomeFolder();
// $XDG_CONFIG_HOME, else home + "/.config"; empty without either.
std::string PosixConfigFolder();
