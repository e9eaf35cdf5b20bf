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

}  // namespace platform::fs
