/*
 * Sends and receives on a connected socket while holding a whole series of waits to one point in
 * time. Read and Write ask WaitTime how long they may still wait, sleep in poll through WaitFor,
 * and then call recv or send. Received bytes pass through m_buffer, where m_begin to m_end marks
 * what is not yet handed out. SetDeadline starts the next step.
 */
#include "platform/sys/timed_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::sys {

namespace {
// For a family other than IPv4 and IPv6 the address becomes empty and `port` is left alone, so the
// callers zero it first.
void AddressOf(const sockaddr_storage& storage, std::string& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(storage);
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(storage);
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  address = text;
}

// Waits for the events on the socket, retrying after signals.
bool WaitFor(int socket, short events, int ms) {
  pollfd p{socket, events, 0};
  for (;;) {
    const int n = poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}
}  // namespace

void CTimedSocket::SetDeadline(std::chrono::milliseconds allowed) {
  // Zero or less lifts the limit, and m_deadline is then not consulted. An overrun recorded
  // earlier stays set.
  m_limited = allowed.count() > 0;
  m_deadline = Clock::now() + allowed;
}

int CTimedSocket::WaitTime(std::chrono::milliseconds cap) const {
  if (!m_limited) return static_cast<int>(cap.count());
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
  // The cast drops fractions, so 0.6 ms left counts as passed. With 250 ms left, a cap of 5000
  // gives 250.
  if (left <= 0) return -1;
  return static_cast<int>(std::min<long long>(left, cap.count()));
}

bool CTimedSocket::WaitReadable(std::chrono::milliseconds idle) {
  // poll knows nothing of bytes already moved into m_buffer, so they are checked first.
  if (m_begin < m_end) return true;
  const int ms = WaitTime(idle);
  if (ms < 0) {
    m_overran = true;
    return false;
  }
  if (WaitFor(m_socket, POLLIN, ms)) return true;
  // The wait may have ended by `idle` or by the deadline; asking again tells which, and only the
  // deadline counts as an overrun.
  if (WaitTime(idle) < 0) m_overran = true;
  return false;
}

bool CTimedSocket::Writable() const {
  const int ms = WaitTime(std::chrono::milliseconds(5000));
  return ms >= 0 && WaitFor(m_socket, POLLOUT, ms);
}

long CTimedSocket::Read(char* buffer, size_t size) {
  if (m_begin == m_end) {
    // Up to the deadline; without one, a read waits at most a minute.
    for (;;) {
      const int ms = WaitTime(std::chrono::milliseconds(60000));
      if (ms < 0) {
        m_overran = true;
        return -1;
      }
      if (!WaitFor(m_socket, POLLIN, ms)) {
        if (WaitTime(std::chrono::milliseconds(60000)) < 0) m_overran = true;
        return -1;
      }
      const ssize_t n = recv(m_socket, m_buffer, sizeof m_buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return n;
      m_begin = 0;
      m_end = static_cast<size_t>(n);
      break;
    }
  }
  // Does not wait to fill `size`: after 4096 received bytes, a read of 1 leaves 4095 for later
  // calls.
  const size_t n = std::min(size, m_end - m_begin);
  std::memcpy(buffer, m_buffer + m_begin, n);
  m_begin += n;
  return static_cast<long>(n);
}

long CTimedSocket::Write(const char* data, size_t size) {
  for (;;) {
    const int ms = WaitTime(std::chrono::milliseconds(60000));
    if (ms < 0) {
      m_overran = true;
      return -1;
    }
    if (!WaitFor(m_socket, POLLOUT, ms)) {
      if (WaitTime(std::chrono::milliseconds(60000)) < 0) m_overran = true;
      return -1;
    }
    // One send may take fewer than `size` bytes; the caller goes on from the returned count.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = send(m_socket, data, size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

void CTimedSocket::RemoteAddress(std::string& address, int& port) const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  address.clear();
  port = 0;
  if (getpeername(m_socket, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    AddressOf(storage, address, port);
  }
}

void CTimedSocket::LocalAddress(std::string& address, int& port) const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  address.clear();
  port = 0;
  if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    AddressOf(storage, address, port);
  }
}

void CTimedSocket::Close() {
  if (m_socket < 0) return;
  shutdown(m_socket, SHUT_RDWR);
  close(m_socket);
  // The system may reuse the number right after close; -1 makes a second Close do nothing.
  m_socket = -1;
}

}  // namespace platform::sys
