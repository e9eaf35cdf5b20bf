/*
 * Turns Windows names in CP932 into POSIX files to start, and builds the environment a child
 * receives. ResolveProgram splits a name into folder and file part, then maps one path or walks a
 * list of folders; both ways end in ProbeFile, which applies the .exe rule. ChildEnvironment works
 * apart from that: it leaves out the two start-up variables, so that a child does not inherit
 * values meant for this process.
 */
#include "platform/process/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "platform/win/winerror.h"

extern char** environ;

namespace platform::process {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// OR with 0x20 folds ASCII capitals to small letters, so ".EXE" and ".Exe" match as well.
bool EndsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' &&
         (tail[3] | 0x20) == 'e';
}

// The file for one candidate path, with the "X.exe" -> "X" rule.
bool ProbeFile(const std::string& posix, std::string& found) {
  // The exact name wins and is not tested for execute permission here, whereas the bare name must
  // be executable.
  if (IsRegularFile(posix)) {
    found = posix;
    return true;
  }
  if (EndsWithExe(posix)) {
    std::string bare = posix.substr(0, posix.size() - 4);
    if (IsExecutableFile(bare)) {
      found = bare;
      return true;
    }
  }
  return false;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".".
std::string ParentOf(const std::string& posix) {
  std::size_t slash = posix.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : posix.substr(0, slash);
}

}  // namespace

bool MapPath(std::string_view windowsCp932, std::string& posixUtf8) {
  return platform::fs::ToPosixPath(windowsCp932, posixUtf8);
}

std::string ProgramFolder() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  return ParentOf(std::string(buffer, static_cast<std::size_t>(n)));
}

bool ResolveProgram(std::string_view windowsName, bool search, bool addExe,
                    std::string& posixPath) {
  if (windowsName.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string name(windowsName);
  // The last separator at a character start: "\" is also the trail byte
  // of double-byte characters such as "表".
  std::size_t lastSeparator = std::string::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (platform::text::IsLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      ++i;
    } else if (name[i] == '\\' || name[i] == '/' || name[i] == ':') {
      lastSeparator = i;
    }
  }
  std::string fileName = lastSeparator == std::string::npos ? name : name.substr(lastSeparator + 1);
  // Only the file part is checked for a dot: "C:\v1.2\tool" still becomes "C:\v1.2\tool.exe". A
  // plain search is enough because "." cannot be a trail byte in CP932.
  if (addExe && fileName.find('.') == std::string::npos) name += ".exe";
  bool hasFolder = lastSeparator != std::string::npos;

  if (hasFolder || !search) {
    std::string posix;
    if (!MapPath(name, posix)) return false;
    if (ProbeFile(posix, posixPath)) return true;
    SetLastError(IsDirectory(ParentOf(posix)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string utf8;
  if (platform::text::Cp932ToUtf8(name, utf8) != platform::text::ConvResult::Ok) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // The order decides between equal names: a program beside this binary wins over one in PATH.
  std::vector<std::string> folders{ProgramFolder(), "."};
  if (const char* path = std::getenv("PATH")) {
    std::string list(path);
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      // Empty parts are dropped: "/a::/b" adds "/a" and "/b".
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& folder : folders) {
    if (ProbeFile(folder + "/" + utf8, posixPath)) return true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

bool ChildEnvironment(const char* block, std::vector<std::string>& environment) {
  environment.clear();
  auto keep = [](std::string_view entry) {
    for (const char* name : {kCommandLineVariable, kShowWindowVariable}) {
      std::size_t len = std::strlen(name);
      // The "=" must follow the name directly, so a longer variable name that merely begins the
      // same way is kept. The size test comes first because it guards entry[len].
      if (entry.size() > len && entry.substr(0, len) == name && entry[len] == '=') return false;
    }
    return true;
  };
  // This process's own entries are copied byte for byte; only a caller's block is converted from
  // CP932.
  if (!block) {
    for (char** e = environ; e && *e; ++e)
      if (keep(*e)) environment.emplace_back(*e);
    return true;
  }
  // An empty string ends the block. In "A=1\0B=2\0\0" the pointer advances by 4 twice and then
  // stands on the final zero.
  for (const char* p = block; *p; p += std::strlen(p) + 1) {
    std::string utf8;
    if (platform::text::Cp932ToUtf8(p, utf8) != platform::text::ConvResult::Ok) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (keep(utf8)) environment.push_back(std::move(utf8));
  }
  return true;
}

}  // namespace platform::process
