/*
 * Finds the icon of a program, or the program file behind a bare name or a desktop entry, from
 * PATH and the desktop's application folders. Windows paths are converted on the way in and out;
 * in between the code works on POSIX paths. The three public functions share ProgramOfEntry, which
 * reads the program from an entry's Exec line and looks up bare names in PATH. Nothing is cached,
 * so each call sees the current environment and files.
 */
#include "platform/process/program_lookup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <optional>
#include <vector>

#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"

namespace platform::process {

namespace {

// Null gives an empty list, and empty parts are dropped: "/a::/b" gives "/a" and "/b".
std::vector<std::string> SplitColons(const char* value) {
  std::vector<std::string> parts;
  if (!value) return parts;
  std::string text = value, part;
  size_t start = 0;
  // When no colon is left, `start` becomes size + 1, which ends the loop after the last part.
  while (start <= text.size()) {
    size_t colon = text.find(':', start);
    if (colon == std::string::npos) colon = text.size();
    part = text.substr(start, colon - start);
    if (!part.empty()) parts.push_back(part);
    start = colon + 1;
  }
  return parts;
}

// The file type matters because folders usually carry the execute bit too.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name with a slash is a path rather than a bare name and is refused. The first match in PATH
// order wins; `found` stays as it was when there is none.
bool SearchPathFolders(const std::string& name, std::string& found) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  for (const std::string& folder : SplitColons(getenv("PATH"))) {
    const std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  const char* home = getenv("XDG_DATA_HOME");
  // An empty XDG_DATA_HOME counts as unset. With HOME=/home/u the folder is then
  // /home/u/.local/share/applications.
  if (home && *home) {
    folders.push_back(std::string(home) + "/applications");
  } else if (const char* h = getenv("HOME")) {
    folders.push_back(std::string(h) + "/.local/share/applications");
  }
  const char* dirs = getenv("XDG_DATA_DIRS");
  std::vector<std::string> data = SplitColons(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (const std::string& dir : data) folders.push_back(dir + "/applications");
  return folders;
}

// The program of an entry's Exec line: its first word, unquoted.
bool ProgramOfEntry(const std::string& entryPath, std::string& found) {
  std::ifstream in(entryPath);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    // Other groups, such as desktop actions, can have Exec lines of their own, which must not be
    // taken for the main one.
    if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
    // Only a match at position 0 counts, so "TryExec=" is passed over.
    if (!inEntry || line.rfind("Exec=", 0) != 0) continue;
    std::string exec = line.substr(5), program;
    if (!exec.empty() && exec[0] == '"') {
      const size_t close = exec.find('"', 1);
      // A line like "/opt/my app/run" %F, with the quotes, gives /opt/my app/run; the text starts
      // at index 1, hence the length close - 1. Without a closing quote the rest of the line is
      // taken.
      program = exec.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
      program = exec.substr(0, exec.find(' '));
    }
    if (program.empty()) return false;
    if (program[0] == '/') {
      // The first Exec line decides: if its program cannot be run, no later line is tried.
      if (!IsExecutableFile(program)) return false;
      found = program;
      return true;
    }
    return SearchPathFolders(program, found);
  }
  return false;
}

// The Icon value of an entry's "[Desktop Entry]" group; empty when none.
std::string IconOfEntry(const std::string& entryPath) {
  std::ifstream in(entryPath);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    // Without this a line ending in CR LF would not equal the group header, and the icon name
    // would end in a stray CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
    if (inEntry && line.rfind("Icon=", 0) == 0) return line.substr(5);
  }
  return {};
}

// Resolves symbolic links so that two names of one file compare equal. A path that cannot be
// resolved comes back unchanged; realpath allocates its result, which must be released with free.
std::string CanonicalPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  free(real);
  return out;
}

bool EndsWith(const std::string& text, const char* tail) {
  const std::string t = tail;
  return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

bool FindProgramIcon(std::string_view programWindowsPath, std::string& icon) {
  std::string posix;
  if (!fs::ToPosixPath(programWindowsPath, posix)) return false;
  // A desktop entry names its icon itself, so no search is needed.
  if (EndsWith(posix, ".desktop")) {
    icon = IconOfEntry(posix);
    return !icon.empty();
  }
  const std::string wanted = CanonicalPath(posix);
  // The user's own entries first, as the desktop lists them.
  for (const std::string& folder : ApplicationFolders()) {
    DIR* dir = opendir(folder.c_str());
    // A listed folder need not exist; it is skipped.
    if (!dir) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (EndsWith(name, ".desktop")) names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
      const std::string entry = folder + "/" + name;
      std::string program;
      // With Exec=foo, where /usr/bin/foo links to /opt/foo/foo, the entry matches a wanted path
      // of either name.
      if (!ProgramOfEntry(entry, program) || CanonicalPath(program) != wanted) continue;
      std::string found = IconOfEntry(entry);
      // Another entry for the same program may still have an icon, so the search goes on.
      if (found.empty()) continue;
      icon = found;
      return true;
    }
  }
  return false;
}

bool FindProgramByName(std::string_view name, std::string& windowsPath) {
  const std::optional<std::string> converted = text::ToUtf8(name);
  if (!converted || converted->empty() || converted->find('/') != std::string::npos) return false;
  const std::string utf8 = *converted;
  std::string stem = utf8;
  // The size test keeps a name that is just ".exe" from becoming an empty stem.
  if (stem.size() > 4 && (stem.compare(stem.size() - 4, 4, ".exe") == 0 ||
                          stem.compare(stem.size() - 4, 4, ".EXE") == 0)) {
    stem.resize(stem.size() - 4);
  }
  std::string found;
  // "tool.exe" is looked for under its full name first and then as "tool".
  bool ok = SearchPathFolders(utf8, found) || (stem != utf8 && SearchPathFolders(stem, found));
  if (!ok) {
    for (const std::string& folder : ApplicationFolders()) {
      // Last resort: an entry named after the stem, such as tool.desktop, can point to a program
      // outside PATH.
      if (ProgramOfEntry(folder + "/" + stem + ".desktop", found)) {
        ok = true;
        break;
      }
    }
  }
  if (!ok) return false;
  return fs::ToWindowsPath(found, windowsPath);
}

bool FindProgramOfEntry(std::string_view entryWindowsPath, std::string& windowsPath) {
  std::string entry, found;
  // An entry that cannot be opened yields no lines and so ends here as not found.
  if (!fs::ToPosixPath(entryWindowsPath, entry) || !ProgramOfEntry(entry, found)) return false;
  return fs::ToWindowsPath(found, windowsPath);
}

}  // namespace platform::process
