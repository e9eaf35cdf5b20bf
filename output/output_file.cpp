// File access of the PDF writer through the Win32 file API.
#include "output/output_file.h"

#include "platform/fs/fileapi.h"

namespace output {
namespace {

// The largest piece one WriteFile or ReadFile call moves.
constexpr std::size_t kChunk = 1u << 30;

}  // namespace

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Create(const char* path) {
  // The object can be reused: an earlier file is closed first, or its handle would be lost.
  Close();
  m_handle =
      CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_handle != INVALID_HANDLE_VALUE;
}

// WriteFile counts in 32 bits, so a larger size goes out in pieces: 2.5 GiB as 1, 1 and 0.5 GiB. A
// size of 0 succeeds without a call.
bool COutputFile::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(size < kChunk ? size : kChunk);
    DWORD written = 0;
    if (!WriteFile(m_handle, bytes, piece, &written, nullptr)) return false;
    // A short write that reports success sets no error of its own, so one is set for the caller.
    if (written != piece) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes += piece;
    size -= piece;
  }
  return true;
}

bool COutputFile::Close() {
  if (m_handle == INVALID_HANDLE_VALUE) return true;
  const bool ok = CloseHandle(m_handle) != FALSE;
  // Forgotten even when closing failed, so that the destructor does not close it twice.
  m_handle = INVALID_HANDLE_VALUE;
  return ok;
}

CInputFile::~CInputFile() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
}

bool CInputFile::Open(const char* path) {
  m_handle = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_handle, &size) || size.QuadPart < 0) return false;
  m_size = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool CInputFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  // The offset is tested first so that the subtraction cannot wrap, as offset + size could. With
  // 100 bytes, 20 at offset 90 are refused (20 > 10), and 0 at offset 100 pass.
  if (m_handle == INVALID_HANDLE_VALUE || offset > m_size || size > m_size - offset) return false;
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(m_handle, position, nullptr, FILE_BEGIN)) return false;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(size < kChunk ? size : kChunk);
    DWORD read = 0;
    if (!ReadFile(m_handle, bytes, piece, &read, nullptr) || read != piece) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes) {
  CInputFile file;
  if (!file.Open(path)) return false;
  // An empty file gives an empty vector and true. After a failed read the vector keeps the file's
  // size, so its content counts only on true.
  bytes.resize(file.Size());
  return file.ReadAt(0, bytes.data(), bytes.size());
}

}  // namespace output
