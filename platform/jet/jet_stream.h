// The stream between the Jet reader program (quilljetread) and the program
// that started it: what each side writes and reads over its pipes. Numbers
// go in the machine's own order (both ends are the same machine), a text or
// a byte string as its 64-bit length followed by its bytes. Every answer
// ends with the number of messages the reading library gave since the
// answer before (64 bits), then kAnswerEnd.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::jet::detail {

// What a value is sent as.
enum ValueKind : std::uint8_t { kNull = 0, kInteger = 1, kNumber = 2, kText = 3, kBytes = 4 };

constexpr std::uint8_t kAnswerEnd = 0x55;

class COutStream {
 public:
  // In the reader a stream the program no longer reads ends the reader.
  explicit COutStream(int fd, bool reader = true) : m_fd(fd), m_reader(reader) {}
  void U8(std::uint8_t v) { Put(&v, 1); }
  void U64(std::uint64_t v) { Put(&v, 8); }
  void I64(std::int64_t v) { Put(&v, 8); }
  void F64(double v) { Put(&v, 8); }
  void Bytes(const void* data, std::size_t size) {
    U64(size);
    Put(data, size);
  }
  void Text(const std::string& s) { Bytes(s.data(), s.size()); }
  bool Flush() {
    std::size_t done = 0;
    while (done < m_buffer.size()) {
      const ssize_t n = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (m_reader) _exit(3);
        m_buffer.clear();
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
  }

 private:
  void Put(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    m_buffer.insert(m_buffer.end(), p, p + size);
    if (m_buffer.size() >= 65536) Flush();
  }
  int m_fd;
  bool m_reader;
  std::vector<char> m_buffer;
};

// Reads a stream; false once it ends early, breaks off or stays silent
// past `quietLimitMs` (-1: waits as long as it takes).
class CInStream {
 public:
  CInStream(int fd, int quietLimitMs) : m_fd(fd), m_quietLimitMs(quietLimitMs) {}
  bool U8(std::uint8_t& v) { return Get(&v, 1); }
  bool U64(std::uint64_t& v) { return Get(&v, 8); }
  bool I64(std::int64_t& v) { return Get(&v, 8); }
  bool F64(double& v) { return Get(&v, 8); }
  // A text or byte string of at most `limit` bytes; a longer one ends the
  // stream.
  bool Text(std::string& s, std::uint64_t limit = UINT64_MAX) {
    std::uint64_t size = 0;
    if (!U64(size)) return false;
    if (size > limit) {
      m_tooLong = true;
      return false;
    }
    s.clear();
    // Read in pieces: a size is only believed as far as bytes come.
    while (s.size() < size) {
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(size - s.size(), std::max<std::size_t>(m_end - m_at, 1)));
      const std::size_t at = s.size();
      s.resize(at + piece);
      if (!Get(s.data() + at, piece)) return false;
    }
    return true;
  }
  bool Bytes(std::vector<unsigned char>& b, std::uint64_t limit = UINT64_MAX) {
    std::string s;
    if (!Text(s, limit)) return false;
    b.assign(s.begin(), s.end());
    return true;
  }
  // Whether the stream ended at a text or byte string over its limit.
  bool TooLong() const { return m_tooLong; }

 private:
  bool Get(void* data, std::size_t size) {
    auto* out = static_cast<char*>(data);
    while (size > 0) {
      if (m_at == m_end && !Fill()) return false;
      const std::size_t n = std::min(size, m_end - m_at);
      std::memcpy(out, m_buffer + m_at, n);
      m_at += n;
      out += n;
      size -= n;
    }
    return true;
  }
  bool Fill() {
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
      const int ready = poll(&p, 1, m_quietLimitMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      const ssize_t n = read(m_fd, m_buffer, sizeof m_buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      m_at = 0;
      m_end = static_cast<std::size_t>(n);
      return true;
    }
  }
  int m_fd;
  int m_quietLimitMs;
  bool m_tooLong = false;
  char m_buffer[65536];
  std::size_t m_at = 0, m_end = 0;
};

}  // namespace platform::jet::detail
