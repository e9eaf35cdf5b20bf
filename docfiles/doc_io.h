// Small file helpers of the document-file formats, over the Win32 file API
// (Windows paths in CP932). Internal to docfiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/win/handles.h"

namespace docfiles::detail {

// An open file handle closed on destruction.
class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(HANDLE h) : m_h(h) {}
  ~CHandle() { Close(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  bool Valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
  HANDLE Get() const { return m_h; }
  void Reset(HANDLE h) {
    Close();
    m_h = h;
  }
  bool Close() {
    bool ok = true;
    if (Valid()) ok = CloseHandle(m_h) != FALSE;
    m_h = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE m_h = INVALID_HANDLE_VALUE;
};

// Reads up to `length` bytes, looping over short reads; false on an error.
bool ReadFully(HANDLE h, void* buffer, std::size_t length, std::size_t& got);
// Writes all `length` bytes; false on an error or a short write.
bool WriteFully(HANDLE h, const void* buffer, std::size_t length);
// The file's 64-bit length; false when it can't be read.
bool FileLength(HANDLE h, std::uint64_t& length);

// Sequential reading.
class CFileReader {
 public:
  bool Open(const char* path, DWORD shareMode = FILE_SHARE_READ);
  // Bytes read; 0 at the end of the file or after an error (see Failed).
  std::size_t Read(void* buffer, std::size_t length);
  bool Failed() const { return m_failed; }
  void Close() { m_file.Close(); }

 private:
  CHandle m_file;
  bool m_failed = false;
};

// Lines of a file as the C library's fgets reads them in binary mode: up to
// and including "\n", or at most `maxBytes` bytes (0: no limit).
class CLineReader {
 public:
  bool Open(const char* path);
  // False at the end of the file when nothing is left.
  bool ReadLine(std::string& line, std::size_t maxBytes = 0);

 private:
  CFileReader m_reader;
  std::vector<char> m_buffer;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  bool m_eof = false;
};

// Buffered writing into a new or truncated file. Errors are remembered; a
// failed writer writes nothing more.
class CFileWriter {
 public:
  ~CFileWriter();
  // failIfExists: CREATE_NEW, else CREATE_ALWAYS.
  bool Create(const char* path, bool failIfExists);
  void Write(const void* data, std::size_t length);
  bool Failed() const { return m_failed; }
  // Flushes and closes; false when anything failed.
  bool Close();

 private:
  void Flush();

  CHandle m_file;
  std::vector<char> m_buffer;
  bool m_failed = false;
};

// The whole file, opened for reading with the share mode given.
bool ReadWholeFile(const char* path, std::string& content, DWORD shareMode = FILE_SHARE_READ);

// An existing file, not a folder.
bool IsExistingFile(const char* path);

// Deletes a file, clearing its read-only attribute first.
bool DeleteFileForced(const char* path);

}  // namespace docfiles::detail
