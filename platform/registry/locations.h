// Where the registry hives and the Windows folder's profile files live on
// this machine. POSIX paths, UTF-8.
#pragma once

#include <string>

namespace platform::registry {

enum class HiveId { ClassesRoot, CurrentUser, LocalMachine };

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::string UserConfigFolder();

// The folder that holds a hive's files. HKEY_CURRENT_USER lives in
// <user config>/Veltrasoft/registry. HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT
// live in <first of $XDG_CONFIG_DIRS, default /etc/xdg>/Veltrasoft/registry
// when that folder exists and this user may write it, else beside the user's.
std::string HiveFolder(HiveId id);

// "HKEY_CURRENT_USER" and so on: the stem of the hive's file names.
const char* HiveName(HiveId id);

// The folder the program knows as the Windows folder (where WIN.INI and
// profile files given without a folder live): <user config>/Veltrasoft/windows.
std::string WindowsFolder();

// Creates a folder and its missing parents. Returns 0 or an errno value.
int MakeFolders(const std::string& path, unsigned mode);

}  // namespace platform::registry
