// Interim file access through the C library until the platform's Win32 file
// API is available; only this file changes when it is.
#include "output/output_file.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/text/cp932.h"
#include "platform/win/winerror.h"

namespace output {
namespace {

// "Z:\dir\file" names "/dir/file".
std::optional<std::string> LocalPath(const char* path) {
  auto utf8 = platform::text::ToUtf8(path ? path : "");
  if (!utf8 || utf8->empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  std::string p = *utf8;
  if (p.size() >= 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') p.erase(0, 2);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

std::FILE* AsFile(HANDLE h) { return static_cast<std::FILE*>(h); }

}  // namespace

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Create(const char* path) {
  Close();
  const auto local = LocalPath(path);
  if (!local) return false;
  std::FILE* f = std::fopen(local->c_str(), "wb");
  if (!f) {
    platform::win::SetLastErrorFromErrno(errno);
    return false;
  }
  m_handle = f;
  return true;
}

bool COutputFile::Write(const void* data, std::size_t size) {
  if (m_handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (size && std::fwrite(data, 1, size, AsFile(m_handle)) != size) {
    platform::win::SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool COutputFile::Close() {
  if (m_handle == INVALID_HANDLE_VALUE) return true;
  const bool ok = std::fclose(AsFile(m_handle)) == 0;
  if (!ok) platform::win::SetLastErrorFromErrno(errno);
  m_handle = INVALID_HANDLE_VALUE;
  return ok;
}

CInputFile::~CInputFile() {
  if (m_handle != INVALID_HANDLE_VALUE) std::fclose(AsFile(m_handle));
}

bool CInputFile::Open(const char* path) {
  const auto local = LocalPath(path);
  if (!local) return false;
  std::FILE* f = std::fopen(local->c_str(), "rb");
  if (!f) {
    platform::win::SetLastErrorFromErrno(errno);
    return false;
  }
  m_handle = f;
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f);
  if (size < 0) return false;
  m_size = static_cast<std::uint64_t>(size);
  return true;
}

bool CInputFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (m_handle == INVALID_HANDLE_VALUE || offset > m_size || size > m_size - offset) return false;
  if (std::fseek(AsFile(m_handle), static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, size, AsFile(m_handle)) == size;
}

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes) {
  CInputFile file;
  if (!file.Open(path)) return false;
  bytes.resize(file.Size());
  return file.ReadAt(0, bytes.data(), bytes.size());
}

}  // namespace output
