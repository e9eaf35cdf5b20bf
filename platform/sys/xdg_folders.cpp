/*
 * Builds the list of the program's existing folders from the environment, which is read afresh on
 * each call. The user's base folder comes first, then the system ones in their listed order. Each
 * base gets the program's name, is checked on disk and is converted to a Windows path; one that
 * fails a step is dropped without an error.
 */
#include "platform/sys/xdg_folders.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/fs/path_map.h"

namespace platform::sys {
namespace {

std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t colon = text.find(':', start);
    const std::string part = text.substr(start, colon == std::string::npos ? colon : colon - start);
    // Empty and relative entries are dropped: "a:/b::/c" gives "/b" and "/c".
    if (!part.empty() && part[0] == '/') parts.push_back(part);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::vector<std::string> ProgramXdgFolders(XdgKind kind) {
  const bool data = kind == XdgKind::Data;
  std::string home = Variable(data ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME");
  // A relative value counts as unset. With HOME=/home/u the data base is then
  // /home/u/.local/share; without HOME there is no user base.
  if (home.empty() || home[0] != '/') {
    const std::string user = Variable("HOME");
    home = user.empty() ? "" : user + (data ? "/.local/share" : "/.config");
  }
  std::string dirs = Variable(data ? "XDG_DATA_DIRS" : "XDG_CONFIG_DIRS");
  if (dirs.empty()) dirs = data ? "/usr/local/share:/usr/share" : "/etc/xdg";

  std::vector<std::string> bases;
  if (!home.empty()) bases.push_back(home);
  for (const std::string& dir : SplitColons(dirs)) bases.push_back(dir);

  std::vector<std::string> folders;
  for (const std::string& base : bases) {
    const std::string posix = base + "/quillary";
    struct stat st {};
    if (stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::string windows;
    if (!platform::fs::ToWindowsPath(posix, windows)) continue;
    folders.push_back(windows + "\\");
  }
  return folders;
}

}  // namespace platform::sys
