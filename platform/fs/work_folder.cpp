// Work folders and files of other programs, by their POSIX paths.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/fs/path_map.h"

namespace platform::fs {

namespace stdfs = std::filesystem;

CTempWorkFolder::CTempWorkFolder(const char* prefix) : m_path(MakeTempWorkFolder(prefix)) {}

CTempWorkFolder::~CTempWorkFolder() {
  // An empty path means there is no folder to remove.
  if (!m_path.empty()) RemovePosixTree(m_path);
}

bool MakePrivateFolder(std::string_view windowsCp932) {
  std::string posix;
  if (!ToPosixPath(windowsCp932, posix)) return false;
  std::error_code ec;
  // The error is not read, because lstat below decides: a folder that was already there is as good
  // as a new one.
  stdfs::create_directories(posix, ec);
  struct stat st;
  // lstat does not follow a link, so a symbolic link of this name is refused even when it leads to
  // a folder, as is another user's folder.
  if (lstat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 0777) == 0700 || chmod(posix.c_str(), 0700) == 0;
}

void RemovePosixTree(const std::string& posix) {
  std::error_code ec;
  // Removal is best effort: the error is dropped, so the destructor does not throw over a file
  // that will not go.
  stdfs::remove_all(posix, ec);
}

bool IsPosixRegularFile(const std::string& posix) {
  std::error_code ec;
  return stdfs::is_regular_file(posix, ec);
}

std::vector<std::string> PosixFolderNames(const std::string& posix) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, just like an empty one.
  for (const auto& entry : stdfs::directory_iterator(posix, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

bool CopyPosixFileOver(const std::string& from, const std::string& to) {
  std::error_code ec;
  stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace platform::fs
