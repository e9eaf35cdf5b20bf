// File access of the PDF writer and the page model: the output file written
// in one pass, and input files read at given offsets. Paths are Windows paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/wintypes.h"

namespace output {

class COutputFile {
 public:
  COutputFile() = default;
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Creates or truncates the file for writing, not shared. False with the
  // last error set.
  bool Create(const char* path);
  // Writes all bytes. False with the last error set.
  bool Write(const void* data, std::size_t size);
  bool Close();

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

class CInputFile {
 public:
  CInputFile() = default;
  ~CInputFile();
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  bool Open(const char* path);
  std::uint64_t Size() const { return m_size; }
  // Reads exactly `size` bytes at `offset`; false on a short read or an error.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size);

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  std::uint64_t m_size = 0;
};

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes);

}  // namespace output
