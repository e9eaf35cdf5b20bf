/*
 * Makes a real folder for a test, keeps both its POSIX and its Windows path, and removes it with
 * all its contents at the end; the free functions reach files by POSIX path without going through
 * the code under test.
 */
#include "fs_test_util.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/fs/path_map.h"

namespace quillary::testing {

CTempDir::CTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qfs-XXXXXX";
  char* made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  char resolved[PATH_MAX];
  // Links in the base path are resolved here, before the Windows path is derived from the result.
  m_posix = realpath(made, resolved) ? resolved : made;
  if (!platform::fs::ToWindowsPath(m_posix, m_windows)) {
    throw std::runtime_error("temporary folder has no Windows path");
  }
}

namespace {

int OpenUp(const char* path, const struct stat* st, int type, FTW*) {
  if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
  (void)st;
  return 0;
}

// Errors are ignored and 0 is returned, so the walk goes on past an entry that stays.
int RemoveOne(const char* path, const struct stat*, int type, FTW*) {
  if (type == FTW_DP || type == FTW_D || type == FTW_DNR) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;
}

}  // namespace

CTempDir::~CTempDir() {
  // Folders without write permission would stop the removal.
  nftw(m_posix.c_str(), OpenUp, 32, FTW_PHYS);
  // FTW_DEPTH brings a folder after its contents, when rmdir can succeed; FTW_PHYS keeps the walk
  // out of link targets.
  nftw(m_posix.c_str(), RemoveOne, 32, FTW_PHYS | FTW_DEPTH);
}

void WritePosixFile(const std::string& posix, const std::string& content) {
  std::ofstream out(posix, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadPosixFile(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PosixExists(const std::string& posix) {
  struct stat st {};
  // lstat looks at the name itself, so a dangling link counts as existing.
  return lstat(posix.c_str(), &st) == 0;
}

}  // namespace quillary::testing
