/*
 * Loops over Win32 reads and writes so that a transfer does not end at the first partial one. The
 * readers and the writer hold their handle in a CHandle and keep a failure flag that the next Open
 * or Create resets. CLineReader cuts lines out of 64 KB blocks drawn through CFileReader, while
 * CFileWriter gathers small writes in a block of that size. A write may therefore fail later than
 * the call that supplied the data, so the final result comes from Close.
 */
#include "docfiles/doc_io.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace docfiles::detail {
namespace {

constexpr std::size_t kIoBlock = 64 * 1024;
constexpr DWORD kMaxIo = 0x40000000;  // keeps each call well inside a DWORD

}  // namespace

// Reaching the end of the file early is no error: the result is true and `got` is less than
// `length`.
bool ReadFully(HANDLE h, void* buffer, std::size_t length, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < length) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - got, kMaxIo));
    DWORD n = 0;
    if (!ReadFile(h, p + got, want, &n, nullptr)) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

bool WriteFully(HANDLE h, const void* buffer, std::size_t length) {
  const auto* p = static_cast<const char*>(buffer);
  while (length > 0) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(length, kMaxIo));
    DWORD n = 0;
    // A successful call that wrote nothing counts as a failure; otherwise the loop would never
    // end.
    if (!WriteFile(h, p, want, &n, nullptr) || n == 0) return false;
    p += n;
    length -= n;
  }
  return true;
}

bool FileLength(HANDLE h, std::uint64_t& length) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) return false;
  length = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool CFileReader::Open(const char* path, DWORD shareMode) {
  m_failed = false;
  m_file.Reset(CreateFile(path, GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return m_file.Valid();
}

// Bytes read before an error are still returned; later calls then give 0 until the file is opened
// again.
std::size_t CFileReader::Read(void* buffer, std::size_t length) {
  if (!m_file.Valid() || m_failed) return 0;
  std::size_t got = 0;
  if (!ReadFully(m_file.Get(), buffer, length, got)) m_failed = true;
  return got;
}

bool CLineReader::Open(const char* path) {
  m_buffer.resize(kIoBlock);
  m_pos = m_end = 0;
  m_eof = false;
  return m_reader.Open(path);
}

bool CLineReader::ReadLine(std::string& line, std::size_t maxBytes) {
  line.clear();
  for (;;) {
    if (m_pos == m_end) {
      // A last line without "\n" is returned once; the next call finds nothing and answers false.
      if (m_eof) return !line.empty();
      m_pos = 0;
      m_end = m_reader.Read(m_buffer.data(), m_buffer.size());
      if (m_end == 0) {
        m_eof = true;
        return !line.empty();
      }
    }
    // The subtraction cannot wrap, as the loop returns once the line reaches maxBytes. With
    // maxBytes 10 and 6 bytes taken at a block's end, the next block gives at most 4.
    std::size_t room =
        maxBytes == 0 ? m_end - m_pos : std::min(m_end - m_pos, maxBytes - line.size());
    const char* start = m_buffer.data() + m_pos;
    const void* nl = std::memchr(start, '\n', room);
    std::size_t take =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : room;
    line.append(start, take);
    m_pos += take;
    if (nl || (maxBytes != 0 && line.size() >= maxBytes)) return true;
  }
}

CFileWriter::~CFileWriter() { Close(); }

bool CFileWriter::Create(const char* path, bool failIfExists) {
  m_failed = false;
  m_buffer.clear();
  m_buffer.reserve(kIoBlock);
  m_file.Reset(CreateFile(path, GENERIC_WRITE, 0, nullptr,
                          failIfExists ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (!m_file.Valid()) m_failed = true;
  return !m_failed;
}

void CFileWriter::Write(const void* data, std::size_t length) {
  if (m_failed) return;
  const auto* p = static_cast<const char*>(data);
  // Flushing first keeps the bytes in order: with 60000 buffered, 10000 more would pass 65536, so
  // the 60000 go out and the 10000 are buffered.
  if (m_buffer.size() + length > kIoBlock) Flush();
  if (length >= kIoBlock) {
    if (!m_failed && !WriteFully(m_file.Get(), p, length)) m_failed = true;
    return;
  }
  m_buffer.insert(m_buffer.end(), p, p + length);
}

void CFileWriter::Flush() {
  if (!m_failed && !m_buffer.empty() &&
      !WriteFully(m_file.Get(), m_buffer.data(), m_buffer.size())) {
    m_failed = true;
  }
  m_buffer.clear();
}

bool CFileWriter::Close() {
  // A repeated Close, such as the destructor's, only reports the remembered result.
  if (!m_file.Valid()) return !m_failed;
  Flush();
  if (!m_file.Close()) m_failed = true;
  return !m_failed;
}

bool ReadWholeFile(const char* path, std::string& content, DWORD shareMode) {
  content.clear();
  CHandle file(CreateFile(path, GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  std::uint64_t length = 0;
  if (!FileLength(file.Get(), length)) return false;
  try {
    content.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t got = 0;
  if (!ReadFully(file.Get(), content.data(), content.size(), got)) return false;
  // Drops the unused tail if fewer bytes arrived than the length promised.
  content.resize(got);
  return true;
}

bool IsExistingFile(const char* path) {
  DWORD attrs = GetFileAttributes(path);
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFileForced(const char* path) {
  DWORD attrs = GetFileAttributes(path);
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // DeleteFile refuses a read-only file.
  if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributes(path, attrs & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFile(path) != FALSE;
}

}  // namespace docfiles::detail
