/*
 * Derives folder paths from the environment on each call and keeps no state. The user's config
 * folder is the base of the Windows folder and the fallback for machine-wide hives. Only
 * MakeFolders creates anything, so a returned path may not exist yet.
 */
#include "platform/registry/locations.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::registry {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string MachineFolder() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  // "/a:/b" gives "/a". An empty or relative first entry selects the default; later entries are
  // not tried.
  std::string first = dirs && *dirs ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "";
  if (first.empty() || first.front() != '/') first = "/etc/xdg";
  return first + "/Veltrasoft/registry";
}

}  // namespace

std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return config;
  return HomeFolder() + "/.config";
}

std::string HiveFolder(HiveId id) {
  if (id != HiveId::CurrentUser) {
    std::string machine = MachineFolder();
    struct stat st;
    // Checked on each call, so the answer changes when the machine folder appears or its
    // permissions change.
    if (stat(machine.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        access(machine.c_str(), W_OK) == 0) {
      return machine;
    }
  }
  return UserConfigFolder() + "/Veltrasoft/registry";
}

const char* HiveName(HiveId id) {
  switch (id) {
    case HiveId::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case HiveId::CurrentUser:
      return "HKEY_CURRENT_USER";
    case HiveId::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  return "";
}

std::string WindowsFolder() { return UserConfigFolder() + "/Veltrasoft/windows"; }

int MakeFolders(const std::string& path, unsigned mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  size_t slash = path.find_last_of('/');
  // Parents come first: "/a/b" makes "/a", then itself. The recursion stops below the root.
  if (slash != std::string::npos && slash > 0) {
    if (int e = MakeFolders(path.substr(0, slash), mode)) return e;
  }
  // EEXIST counts as success because another process may create the folder after the stat.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace platform::registry
