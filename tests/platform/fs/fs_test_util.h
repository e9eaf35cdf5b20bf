// Temporary folders for the file-system tests and small helpers around them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/fileapi.h"

namespace quillary::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  const std::string& Posix() const { return m_posix; }
  // The folder as the program sees it (CP932, no trailing backslash).
  const std::string& Windows() const { return m_windows; }
  // Windows path of a name (CP932) inside the folder.
  std::string Win(const std::string& cp932Name) const { return m_windows + "\\" + cp932Name; }
  // POSIX path of a name (UTF-8) inside the folder.
  std::string Px(const std::string& utf8Name) const { return m_posix + "/" + utf8Name; }

 private:
  std::string m_posix;
  std::string m_windows;
};

// Writes a file through POSIX calls (UTF-8 path).
void WritePosixFile(const std::string& posix, const std::string& content);
// Reads a whole file through POSIX calls; empty when it cannot be read.
std::string ReadPosixFile(const std::string& posix);
bool PosixExists(const std::string& posix);

// UTF-8 literal as std::string.
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

}  // namespace quillary::testing
