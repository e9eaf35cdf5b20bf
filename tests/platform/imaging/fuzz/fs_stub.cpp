// The fuzzed loaders never save, but io.cpp's save path links against the
// file layer, which would pull in the whole platform (drive map, shares,
// code page tables). A plain rename stands in for it here, and a plain
// opening of a regular file for the layer's reading of one. Nor do they start
// the reader program of the rarer kinds (a process of its own, fuzzed on
// its own): its start fails here, as it does where the program folder has
// none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs/file_handle.h"
#include "platform/fs/replace.h"
#include "platform/process/spawn.h"
#include "platform/sys/sysapi.h"

namespace platform::fs {

int RenameOverKeepingAttributes(const std::string& replacementPosix,
                                const std::string& targetPosix) {
  return std::rename(replacementPosix.c_str(), targetPosix.c_str()) == 0 ? 0 : errno;
}

int OpenRegularForReading(const std::string& posixPath) {
  const int fd = open(posixPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace platform::fs

namespace platform::process {

bool Spawn(const CSpawnRequest&, pid_t&) { return false; }

}  // namespace platform::process

namespace platform::sys {

std::string ProgramFolderPosix() { return "/nonexistent"; }

}  // namespace platform::sys
