// The file layer's reading of a regular file, for fuzz targets that link
// readers without the whole layer (drive map, shares, code page tables): a
// plain opening that refuses what is not a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs/file_handle.h"

namespace platform::fs {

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

CRegularFileName::CRegularFileName(const std::string& posixPath)
    : m_fd(OpenRegularForReading(posixPath)) {
  if (m_fd >= 0) m_name = posixPath;
}

CRegularFileName::~CRegularFileName() {
  if (m_fd >= 0) close(m_fd);
}

}  // namespace platform::fs
