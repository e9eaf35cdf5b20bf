// A connected socket of a server whose every read and write has to finish
// before the deadline of the step it belongs to (the head of a request,
// its body, the answer). Timeouts of single reads do not stop a client that
// sends one byte just before each runs out; a deadline for the whole step
// does. Reads are buffered, as a server reads the head a byte at a time.
#pragma once

#include <chrono>
#include <string>

namespace platform::sys {

class CTimedSocket {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CTimedSocket(int socket) : m_socket(socket) {}
  CTimedSocket(const CTimedSocket&) = delete;
  CTimedSocket& operator=(const CTimedSocket&) = delete;

  // The current step ends at now + `allowed`; zero: no deadline.
  void SetDeadline(std::chrono::milliseconds allowed);
  bool Overran() const { return m_overran; }

  // Waits until data can be read (or the peer closed): false at the
  // deadline, or after `idle` without data.
  bool WaitReadable(std::chrono::milliseconds idle);
  bool Writable() const;
  // As recv and send; -1 once the deadline passed or on an error.
  long Read(char* buffer, size_t size);
  long Write(const char* data, size_t size);
  // The peer's and the local address ("127.0.0.1", "::1") and port.
  void RemoteAddress(std::string& address, int& port) const;
  void LocalAddress(std::string& address, int& port) const;
  int Socket() const { return m_socket; }
  // Shuts both directions down and closes the socket.
  void Close();

 private:
  // Milliseconds to wait for now: the time left to the deadline, at most
  // `cap`; -1 when the deadline passed.
  int WaitTime(std::chrono::milliseconds cap) const;
  int m_socket;
  bool m_limited = false;
  bool m_overran = false;
  Clock::time_point m_deadline;
  char m_buffer[4096];
  size_t m_begin = 0, m_end = 0;
};

}  // namespace platform::sys
