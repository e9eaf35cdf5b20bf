// The object behind a file handle, for the services that need the POSIX
// descriptor of a file the program opened with CreateFile (mapping views,
// handing a file to a library).
#pragma once

#include <string>

#include "platform/win/handles.h"
#include "platform/win/wintypes.h"

namespace platform::fs {

class CFileObject : public win::CKernelObject {
 public:
  ~CFileObject() override;

  int m_fd = -1;
  int m_lockFd = -1;  // carries the share-mode locks; may be m_fd
  std::string m_posix;
  DWORD m_access = 0;
  bool m_isDirectory = false;
  bool m_deleteOnClose = false;
};

// The file object of a handle, or null when the handle is not a file.
CFileObject* LookupFileHandle(HANDLE handle);

// For the platform's services that read a user's file by its POSIX path
// (pictures, their tags): the descriptor of the existing regular file,
// opened for reading and close-on-exec, or -1 with errno (EACCES for a
// pipe, a socket, a device or a folder, which is never opened, so the call
// never waits).
int OpenRegularForReading(const std::string& posixPath);

// A user's file held open for a library that opens files by name itself:
// Name() is a name of the regular file that was opened (the descriptor's
// own, "/proc/self/fd/N"), whatever the path names meanwhile, and empty when
// the path names no regular file that can be read (errno as above).
class CRegularFileName {
 public:
  explicit CRegularFileName(const std::string& posixPath);
  ~CRegularFileName();
  CRegularFileName(const CRegularFileName&) = delete;
  CRegularFileName& operator=(const CRegularFileName&) = delete;
  const std::string& Name() const { return m_name; }

 private:
  int m_fd = -1;
  std::string m_name;
};

}  // namespace platform::fs
