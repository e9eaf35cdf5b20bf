// Messages between processes. Each process that receives listens on a
// SOCK_SEQPACKET Unix socket "<private folder>/sock/<pid>", so one packet is
// one frame (wire.h). A synchronous send opens its own connection and waits
// on it for the reply: when the receiver dies the kernel closes its end, and
// the sender notices at once instead of waiting out its time-out. Posted
// messages to one process share one cached connection, which keeps them in
// posting order; it is let go once that process has hung up. Both ends
// check the other's credentials: the listener accepts only this user's
// processes, and the sender insists that the socket belongs to the process
// that owns the window.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/wire.h"
#include "platform/text/cp932.h"
#include "platform/win/hwnd.h"

namespace platform::ipc {

using platform::win::SetLastErrorFromErrno;

namespace {

constexpr std::size_t kMaxConnections = 128;

// The receiving end of one connection. Replies may be written from any
// thread, while the listener thread may close the connection at any moment.
class CPeerConnection {
 public:
  CPeerConnection(int fd, pid_t pid) : m_fd(fd), m_pid(pid) {}
  ~CPeerConnection() { Close(); }

  int Fd() const { return m_fd; }
  pid_t Pid() const { return m_pid; }

  bool Send(const std::string& bytes) {
    std::lock_guard guard(m_lock);
    if (m_closed) return false;
    return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(bytes.size());
  }

  void Close() {
    std::lock_guard guard(m_lock);
    if (m_closed) return;
    m_closed = true;
    close(m_fd);
  }

  bool Closed() {
    std::lock_guard guard(m_lock);
    return m_closed;
  }

 private:
  std::mutex m_lock;
  int m_fd;
  pid_t m_pid;
  bool m_closed = false;
};

}  // namespace

namespace detail {

class CReplySlot {
 public:
  CReplySlot(std::weak_ptr<CPeerConnection> connection, std::uint32_t requestId, bool needsReply)
      : m_connection(std::move(connection)), m_requestId(requestId), m_pending(needsReply) {}

  ~CReplySlot() {
    // Nobody answered (the window framework dropped the message): the
    // sender must not take that for success.
    Complete(ERROR_INVALID_WINDOW_HANDLE, 0);
  }

  void Complete(std::uint32_t status, std::int64_t result) {
    if (!m_pending.exchange(false)) return;
    auto connection = m_connection.lock();
    if (!connection) return;
    wire::Frame reply;
    reply.kind = wire::Kind::kReply;
    reply.requestId = m_requestId;
    reply.status = status;
    reply.result = result;
    connection->Send(wire::Encode(reply));
  }

 private:
  std::weak_ptr<CPeerConnection> m_connection;
  std::uint32_t m_requestId;
  std::atomic<bool> m_pending;
};

}  // namespace detail

CIncomingMessage::CIncomingMessage(IncomingKind kind, HWND hwnd, UINT message, WPARAM wParam,
                                   LPARAM lParam, DWORD frontFlags, DWORD senderProcessId,
                                   std::shared_ptr<detail::CReplySlot> reply)
    : m_kind(kind),
      m_hwnd(hwnd),
      m_message(message),
      m_wParam(wParam),
      m_lParam(lParam),
      m_frontFlags(frontFlags),
      m_senderProcessId(senderProcessId),
      m_reply(std::move(reply)) {}

void CIncomingMessage::Reply(LRESULT result) const {
  if (m_reply) m_reply->Complete(0, result);
}

void CIncomingMessage::Fail(DWORD error) const {
  if (m_reply) m_reply->Complete(error ? error : ERROR_INVALID_FUNCTION, 0);
}

namespace {

struct CListener {
  std::mutex lock;
  std::condition_variable queued;
  bool running = false;
  pid_t ownerPid = 0;
  int wakeFds[2] = {-1, -1};
  std::string socketPath;
  std::thread thread;
  IncomingMessageSink sink;
  std::deque<CIncomingMessage> queue;
};

CListener& Listener() {
  static CListener* listener = new CListener;  // outlives every exit handler
  return *listener;
}

void Deliver(CIncomingMessage message) {
  CListener& listener = Listener();
  IncomingMessageSink sink;
  {
    std::lock_guard guard(listener.lock);
    if (!listener.sink) {
      listener.queue.push_back(std::move(message));
      listener.queued.notify_all();
      return;
    }
    sink = listener.sink;
  }
  sink(std::move(message));
}

// Windows keeps at most 10000 posted messages for a thread.
constexpr std::size_t kMaxQueued = 10000;

bool HasRoom() {
  CListener& listener = Listener();
  std::lock_guard guard(listener.lock);
  return listener.sink || listener.queue.size() < kMaxQueued;
}

void HandleFrame(const wire::Frame& frame, const std::shared_ptr<CPeerConnection>& connection) {
  bool sent = frame.kind == wire::Kind::kSend;
  auto slot = std::make_shared<detail::CReplySlot>(connection, frame.requestId, sent);
  HWND hwnd = platform::win::MakeWindowHandle(static_cast<std::uint32_t>(getpid()), frame.window);
  DWORD sender = static_cast<DWORD>(connection->Pid());
  if (frame.window == 0) {
    slot->Complete(ERROR_INVALID_WINDOW_HANDLE, 0);
    return;
  }
  if (frame.kind == wire::Kind::kBringToFront) {
    Deliver(
        CIncomingMessage(IncomingKind::kBringToFront, hwnd, 0, 0, 0, frame.flags, sender, slot));
    return;
  }
  UINT number = frame.number;
  if (!frame.name.empty()) {
    number = FindRegisteredMessage(frame.name);
    if (number == 0) {
      // No window here can handle it; as DefWindowProc would, answer 0.
      detail::Log("dropped message \"%s\" from process %d: not registered here",
                  platform::text::ToUtf8Lossy(frame.name).c_str(), static_cast<int>(sender));
      slot->Complete(0, 0);
      return;
    }
  }
  Deliver(CIncomingMessage(sent ? IncomingKind::kSent : IncomingKind::kPosted, hwnd, number,
                           static_cast<WPARAM>(frame.wParam), static_cast<LPARAM>(frame.lParam), 0,
                           sender, slot));
}

void AcceptConnections(int listenFd, std::vector<std::shared_ptr<CPeerConnection>>& connections) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    struct ucred cred = {};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      detail::Log("refused a connection from uid %u pid %d: not this user",
                  static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
      close(fd);
      continue;
    }
    if (connections.size() >= kMaxConnections) {
      detail::Log("refused a connection from pid %d: too many connections",
                  static_cast<int>(cred.pid));
      close(fd);
      continue;
    }
    connections.push_back(std::make_shared<CPeerConnection>(fd, cred.pid));
  }
}

// Reads one frame; false when the connection is finished (closed by the
// peer, or refused for a bad frame).
bool ReadFrame(const std::shared_ptr<CPeerConnection>& connection) {
  char buffer[wire::kMaxFrameSize + 1];
  ssize_t n = recv(connection->Fd(), buffer, sizeof(buffer), MSG_TRUNC | MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  std::optional<wire::Frame> frame;
  if (static_cast<std::size_t>(n) <= wire::kMaxFrameSize)
    frame = wire::Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (!frame || frame->kind == wire::Kind::kReply) {
    detail::Log("refused a malformed frame of %zd bytes from pid %d", n,
                static_cast<int>(connection->Pid()));
    return false;
  }
  HandleFrame(*frame, connection);
  return true;
}

void ListenLoop(int listenFd, int wakeFd) {
  std::vector<std::shared_ptr<CPeerConnection>> connections;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wakeFd, POLLIN, 0});
    fds.push_back({listenFd, POLLIN, 0});
    // While the internal queue is full, frames wait in the sockets and their
    // senders learn that the queue is full. The connections are not watched
    // then: poll reports a hang-up even when asked for nothing, and a sender
    // that ended with frames still unread would wake this loop at once, again
    // and again. Checking for room every 50 ms is enough.
    bool reading = HasRoom();
    if (reading)
      for (auto& connection : connections) fds.push_back({connection->Fd(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), reading ? -1 : 50) < 0) {
      if (errno == EINTR) continue;
      detail::Log("listener stopped (errno %d)", errno);
      break;
    }
    if (fds[0].revents) break;  // asked to stop
    std::size_t known = reading ? connections.size() : 0;
    for (std::size_t i = 0; i < known; ++i) {
      short revents = fds[i + 2].revents;
      if (!revents) continue;
      // A burst of posted messages is taken in one go, so that the sender's
      // socket buffer empties quickly.
      bool keep = false;
      if (revents & POLLIN) {
        int frames = 0;
        while ((keep = ReadFrame(connections[i])) && ++frames < 64 && HasRoom()) {
          pollfd more = {connections[i]->Fd(), POLLIN, 0};
          if (poll(&more, 1, 0) <= 0) break;
        }
      }
      if (!keep) connections[i]->Close();
    }
    if (fds[1].revents & POLLIN) AcceptConnections(listenFd, connections);
    std::erase_if(connections, [](const auto& c) { return c->Closed(); });
  }
  for (auto& connection : connections) connection->Close();
}

void StopListenerAtExit() {
  CListener& listener = Listener();
  std::unique_lock guard(listener.lock);
  if (!listener.running || listener.ownerPid != getpid()) return;  // a forked child
  listener.running = false;
  char byte = 1;
  if (write(listener.wakeFds[1], &byte, 1) < 0) {
    // The thread ends with the process either way.
  }
  std::thread thread = std::move(listener.thread);
  guard.unlock();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }
  unlink(listener.socketPath.c_str());
}

bool SocketAddress(pid_t pid, sockaddr_un& address, socklen_t& length) {
  std::string dir;
  if (!detail::UserRuntimeSubdir("sock", dir)) return false;
  std::string path = dir + "/" + std::to_string(pid);
  if (path.size() >= sizeof(address.sun_path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

constexpr std::uint64_t kNoDeadline = UINT64_MAX;

int RemainingMs(std::uint64_t deadline) {
  if (deadline == kNoDeadline) return -1;
  std::uint64_t now = detail::NowMs();
  return now >= deadline ? 0 : static_cast<int>(std::min<std::uint64_t>(deadline - now, 1 << 30));
}

// Connects to the listener of `pid`; -1 with the last error set.
int ConnectTo(pid_t pid, std::uint64_t deadline) {
  sockaddr_un address;
  socklen_t length;
  if (!SocketAddress(pid, address, length)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return -1;
  }
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN && RemainingMs(deadline) != 0) {  // the listener's backlog is full
      usleep(1000);
      continue;
    }
    close(fd);
    if (err == ENOENT || err == ECONNREFUSED)
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    else if (err == EAGAIN)
      SetLastError(ERROR_TIMEOUT);
    else
      SetLastErrorFromErrno(err);
    return -1;
  }
  struct ucred cred = {};
  socklen_t credLength = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) != 0 || cred.uid != geteuid() ||
      cred.pid != pid) {
    detail::Log("refused the socket of process %d: it belongs to uid %u pid %d",
                static_cast<int>(pid), static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}

// Writes one frame on a non-blocking socket, waiting for room until the
// deadline.
bool SendFrame(int fd, const std::string& bytes, std::uint64_t deadline) {
  for (;;) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p = {fd, POLLOUT, 0};
      int wait = RemainingMs(deadline);
      if (wait == 0 || poll(&p, 1, wait) == 0) {
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
      continue;
    }
    SetLastError(n < 0 && (errno == EPIPE || errno == ECONNRESET) ? ERROR_INVALID_WINDOW_HANDLE
                                                                  : ERROR_BROKEN_PIPE);
    return false;
  }
}

bool BuildMessageFrame(wire::Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                       wire::Frame& frame) {
  if (!hwnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (platform::win::WindowProcessId(hwnd) == static_cast<std::uint32_t>(getpid())) {
    SetLastError(ERROR_INVALID_PARAMETER);  // the window framework's own business
    return false;
  }
  frame.kind = kind;
  frame.window = platform::win::WindowLocalId(hwnd);
  frame.wParam = wParam;
  frame.lParam = lParam;
  if (message >= 0xC000) {
    frame.name = RegisteredMessageName(message);
    if (frame.name.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  } else {
    frame.number = message;
  }
  return true;
}

std::atomic<std::uint32_t> g_nextRequest{1};

constexpr std::uint64_t kPostRoomWaitMs = 1000;

// Posted frames share one connection per receiving process.
struct COutConnection {
  std::mutex lock;
  int fd = -1;
  ~COutConnection() {
    if (fd >= 0) close(fd);
  }
};
std::mutex g_outLock;
std::map<pid_t, std::shared_ptr<COutConnection>> g_outConnections;

// Forgets the cached connections whose receiver has hung up (it ended, or
// shut the connection) and those that never connected; g_outLock held. An
// entry that another thread is posting through stays: only the map holds a
// forgotten one, so no posting thread can go on with it while a later post
// opens a new connection and overtakes what it sent.
void DropFinishedConnections() {
  for (auto it = g_outConnections.begin(); it != g_outConnections.end();) {
    bool finished = false;
    if (it->second.use_count() == 1) {
      std::unique_lock guard(it->second->lock, std::try_to_lock);
      if (guard.owns_lock()) {
        // Asked for nothing, poll still reports a hang-up.
        pollfd p = {it->second->fd, 0, 0};
        finished = p.fd < 0 || poll(&p, 1, 0) > 0;
      }
    }
    if (finished)
      it = g_outConnections.erase(it);
    else
      ++it;
  }
}

BOOL PostFrame(pid_t pid, const wire::Frame& frame) {
  std::string bytes = wire::Encode(frame);
  std::shared_ptr<COutConnection> out;
  {
    std::lock_guard guard(g_outLock);
    auto it = g_outConnections.find(pid);
    if (it == g_outConnections.end()) {
      // Posting to a process for the first time is rare next to posting
      // again, so the connections of receivers that have ended since are
      // let go here: a long-running program whose companions come and go
      // keeps no descriptor for each one that has gone.
      DropFinishedConnections();
      it = g_outConnections.emplace(pid, std::make_shared<COutConnection>()).first;
    }
    out = it->second;
  }
  std::lock_guard guard(out->lock);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (out->fd < 0) {
      out->fd = ConnectTo(pid, detail::NowMs() + 50);
      if (out->fd < 0) return FALSE;
    }
    // The socket holds a few hundred frames; when a burst fills it, the
    // receiver's listener empties it within moments, unless the receiver's
    // queue is full or the process hangs.
    if (SendFrame(out->fd, bytes, detail::NowMs() + kPostRoomWaitMs)) {
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    if (GetLastError() == ERROR_TIMEOUT) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
    // The connection broke (the receiver refused it, or it is gone):
    // reconnect once.
    close(out->fd);
    out->fd = -1;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

}  // namespace

BOOL StartListening() {
  CListener& listener = Listener();
  std::lock_guard guard(listener.lock);
  if (listener.running && listener.ownerPid == getpid()) return TRUE;
  sockaddr_un address;
  socklen_t length;
  if (!SocketAddress(getpid(), address, length)) return FALSE;
  // A socket of this pid can only be left over from a dead process.
  unlink(address.sun_path);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    SetLastErrorFromErrno(errno);
    close(fd);
    return FALSE;
  }
  chmod(address.sun_path, 0600);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    SetLastErrorFromErrno(errno);
    close(fd);
    unlink(address.sun_path);
    return FALSE;
  }
  static bool exitHandlerSet = false;
  if (!exitHandlerSet) {
    exitHandlerSet = true;
    std::atexit(StopListenerAtExit);
  }
  listener.wakeFds[0] = wake[0];
  listener.wakeFds[1] = wake[1];
  listener.socketPath = address.sun_path;
  listener.ownerPid = getpid();
  listener.running = true;
  listener.thread = std::thread(ListenLoop, fd, wake[0]);
  return TRUE;
}

void SetIncomingMessageSink(IncomingMessageSink sink) {
  CListener& listener = Listener();
  std::deque<CIncomingMessage> waiting;
  {
    std::lock_guard guard(listener.lock);
    listener.sink = sink;
    if (sink) waiting.swap(listener.queue);
  }
  for (auto& message : waiting) sink(std::move(message));
}

std::size_t PumpIncoming(DWORD timeoutMs, const IncomingHandler& handler) {
  if (!StartListening()) return 0;
  CListener& listener = Listener();
  std::deque<CIncomingMessage> batch;
  {
    std::unique_lock guard(listener.lock);
    auto ready = [&] { return !listener.queue.empty(); };
    if (timeoutMs == INFINITE)
      listener.queued.wait(guard, ready);
    else
      listener.queued.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    batch.swap(listener.queue);
  }
  for (auto& message : batch) {
    LRESULT result = handler(message);
    if (message.NeedsReply()) message.Reply(result);
  }
  return batch.size();
}

BOOL SendRemoteMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                       LRESULT* result) {
  wire::Frame frame;
  if (!BuildMessageFrame(wire::Kind::kSend, hwnd, message, wParam, lParam, frame)) return FALSE;
  frame.requestId = g_nextRequest++;
  std::uint64_t deadline = timeoutMs == INFINITE ? kNoDeadline : detail::NowMs() + timeoutMs;
  pid_t pid = static_cast<pid_t>(platform::win::WindowProcessId(hwnd));
  int fd = ConnectTo(pid, deadline);
  if (fd < 0) return FALSE;
  auto fail = [fd](DWORD error) {
    close(fd);
    SetLastError(error);
    return FALSE;
  };
  if (!SendFrame(fd, wire::Encode(frame), deadline)) return fail(GetLastError());
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return fail(ERROR_TIMEOUT);
    if (ready < 0) return fail(platform::win::ErrorFromErrno(errno));
    char buffer[wire::kReplySize + 1];
    ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return fail(ERROR_INVALID_WINDOW_HANDLE);  // the receiver is gone
    std::optional<wire::Frame> reply;
    if (static_cast<std::size_t>(n) <= wire::kReplySize)
      reply = wire::Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (!reply || reply->kind != wire::Kind::kReply) return fail(ERROR_INVALID_DATA);
    if (reply->requestId != frame.requestId) continue;
    close(fd);
    if (reply->status != 0) {
      SetLastError(reply->status);
      return FALSE;
    }
    if (result) *result = static_cast<LRESULT>(reply->result);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
}

BOOL PostRemoteMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  wire::Frame frame;
  if (!BuildMessageFrame(wire::Kind::kPost, hwnd, message, wParam, lParam, frame)) return FALSE;
  return PostFrame(static_cast<pid_t>(platform::win::WindowProcessId(hwnd)), frame);
}

BOOL RequestBringToFront(HWND hwnd, DWORD what) {
  if (!hwnd || platform::win::WindowProcessId(hwnd) == static_cast<std::uint32_t>(getpid())) {
    SetLastError(hwnd ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  wire::Frame frame;
  frame.kind = wire::Kind::kBringToFront;
  frame.window = platform::win::WindowLocalId(hwnd);
  frame.flags = what;
  return PostFrame(static_cast<pid_t>(platform::win::WindowProcessId(hwnd)), frame);
}

}  // namespace platform::ipc
