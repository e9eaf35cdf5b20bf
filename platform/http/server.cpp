// The HTTP library's header needs UTF-8 literals (it includes <chrono>);
// this file holds no text of the program's own.
#include "platform/http/server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/sys/timed_socket.h"

// Last: the resolver headers it pulls in define macros (DELETE) that the
// platform headers above use as names.
#include <httplib.h>

namespace platform::http {
namespace {

// The connection this thread serves, while it serves one.
thread_local platform::sys::CTimedSocket* t_socket = nullptr;
// The request's byte ranges were refused (set with its head).
thread_local bool t_rangesRefused = false;

// The time the current step of this thread's connection has.
void StepTime(std::chrono::milliseconds allowed) {
  if (t_socket) t_socket->SetDeadline(allowed);
}

// A connection as the library reads and writes it, through a socket with a
// deadline for each step.
class CTimedStream : public httplib::Stream {
 public:
  explicit CTimedStream(platform::sys::CTimedSocket& socket) : m_socket(socket) {}
  bool is_readable() const override {
    return m_socket.WaitReadable(std::chrono::milliseconds(5000));
  }
  bool is_writable() const override { return m_socket.Writable(); }
  ssize_t read(char* ptr, size_t size) override { return m_socket.Read(ptr, size); }
  ssize_t write(const char* ptr, size_t size) override { return m_socket.Write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    m_socket.RemoteAddress(ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    m_socket.LocalAddress(ip, port);
  }
  socket_t socket() const override { return m_socket.Socket(); }

 private:
  platform::sys::CTimedSocket& m_socket;
};

bool RangesAcceptable(const httplib::Ranges& ranges, size_t maxRanges) {
  if (ranges.size() <= 1) return true;
  if (ranges.size() > maxRanges) return false;
  std::vector<std::pair<long long, long long>> spans;  // [first, last]
  for (const auto& [first, last] : ranges) {
    // A suffix range ("-500") lies somewhere at the end: beside others it
    // cannot be told apart from an overlap without the length.
    if (first < 0) return false;
    spans.emplace_back(first, last < 0 ? LLONG_MAX : last);
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first <= spans[i - 1].second) return false;
  }
  return true;
}

// The library's server with its connections read and written through
// timed sockets. The library's own loop has only timeouts for single reads.
class CTimedServer : public httplib::Server {
 public:
  explicit CTimedServer(const TServerLimits& limits) : m_limits(limits) {}
  unsigned long long Cut() const { return m_cut; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    platform::sys::CTimedSocket socket(sock);
    CTimedStream stream(socket);
    t_socket = &socket;
    const auto head = std::chrono::milliseconds(m_limits.HeaderMs);
    const auto body = std::chrono::milliseconds(m_limits.BodyMs);
    const size_t maxRanges = m_limits.MaxRanges;
    bool result = false;
    for (size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
      // The next request's head, with the wait for it, has its time.
      socket.SetDeadline(head);
      if (!socket.WaitReadable(head)) break;
      bool closed = false;
      t_rangesRefused = false;
      result =
          process_request(stream, count == 1, closed, [body, maxRanges](httplib::Request& req) {
            // The head has arrived; the body (if any) has its own time.
            StepTime(body);
            if (!RangesAcceptable(req.ranges, maxRanges)) {
              t_rangesRefused = true;
              req.ranges.clear();  // the library would still cut the answer
            }
          });
      if (!result || closed) break;
    }
    if (socket.Overran()) ++m_cut;
    t_socket = nullptr;
    socket.Close();
    return result;
  }

  const TServerLimits m_limits;
  std::atomic<unsigned long long> m_cut{0};
};

// A handler's own work has no time limit (a conversion may take long);
// the body has arrived when it runs.
httplib::Server::Handler Untimed(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    StepTime(std::chrono::milliseconds(0));
    CRequest request(req);
    CResponse response(res);
    handler(request, response);
  };
}

}  // namespace

const std::string& CRequest::Method() const { return m_native.method; }
const std::string& CRequest::Path() const { return m_native.path; }
const std::string& CRequest::RemoteAddress() const { return m_native.remote_addr; }
std::string CRequest::Match(std::size_t index) const { return m_native.matches[index]; }
bool CRequest::HasParam(const char* name) const { return m_native.has_param(name); }
std::string CRequest::Param(const char* name) const { return m_native.get_param_value(name); }
const std::multimap<std::string, std::string>& CRequest::Params() const { return m_native.params; }

void CResponse::SetStatus(int status) { m_native.status = status; }
void CResponse::SetHeader(const std::string& name, const std::string& value) {
  m_native.set_header(name, value);
}
void CResponse::SetContent(const std::string& body, const std::string& type) {
  m_native.set_content(body, type.c_str());
}
void CResponse::SetContentProvider(std::size_t length, const std::string& type, Provider provider) {
  m_native.set_content_provider(
      length, type.c_str(),
      [provider = std::move(provider)](size_t offset, size_t size, httplib::DataSink& sink) {
        return provider(offset, size, sink.write);
      });
}

class CServer::Impl {
 public:
  explicit Impl(const TServerLimits& limits) : server(limits) {}
  CTimedServer server;
  std::function<void(const CRequest&)> rangesRefused;  // set before Listen
};

CServer::CServer(const TServerLimits& limits) : m_impl(std::make_unique<Impl>(limits)) {
  auto& server = m_impl->server;
  // A connection holds a thread of the library while its request arrives
  // and while it waits for its next one.
  const int threads = limits.ConnectionThreads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  Impl* impl = m_impl.get();
  server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    if (t_rangesRefused) {
      if (impl->rangesRefused) impl->rangesRefused(CRequest(req));
      res.status = 416;
      res.set_header("Cache-Control", "no-store");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto answerTime = std::chrono::milliseconds(limits.AnswerMs);
  server.set_post_routing_handler([answerTime](const httplib::Request&, httplib::Response&) {
    // The answer goes out next, in its own time.
    StepTime(answerTime);
  });
  // Without it, the header and body writes of an answer wait for the
  // client's delayed acknowledgement (tens of milliseconds).
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(limits.KeepAliveRequests);
  server.set_payload_max_length(limits.MaxBodyBytes);
}

CServer::~CServer() = default;

void CServer::Get(const std::string& pattern, Handler handler) {
  m_impl->server.Get(pattern, Untimed(std::move(handler)));
}

void CServer::Post(const std::string& pattern, Handler handler) {
  m_impl->server.Post(pattern, Untimed(std::move(handler)));
}

void CServer::OnRangesRefused(std::function<void(const CRequest&)> told) {
  m_impl->rangesRefused = std::move(told);
}

void CServer::OnError(
    std::function<void(const CRequest&, CResponse&, const std::string& what)> handler) {
  m_impl->server.set_exception_handler([handler = std::move(handler)](const httplib::Request& req,
                                                                      httplib::Response& res,
                                                                      std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    CRequest request(req);
    CResponse response(res);
    handler(request, response, what);
  });
}

bool CServer::Bind(const std::string& address, int port, int& bound, BindFailure& failure,
                   std::string& reason) {
  auto& server = m_impl->server;
  // The listening socket: address reuse for a restart while old
  // connections linger, but never a second server on a port in use.
  int listenSocket = -1;
  server.set_socket_options([&listenSocket](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket = sock;
  });
  errno = 0;
  bool ok = false;
  if (port == 0) {
    port = server.bind_to_any_port(address);
    ok = port > 0;
  } else {
    ok = server.bind_to_port(address, port);
  }
  if (!ok) {
    const int error = errno;
    failure = error == EADDRINUSE                   ? BindFailure::InUse
              : (error == EACCES || error == EPERM) ? BindFailure::Denied
                                                    : BindFailure::Other;
    reason = error ? std::strerror(error) : "unknown reason";
    return false;
  }
  // The library listens with a backlog of a few connections; browsers that
  // open many at once (and clients reconnecting after their keep-alive
  // count) would see connections dropped and retried a second later.
  if (listenSocket >= 0) listen(listenSocket, SOMAXCONN);
  failure = BindFailure::None;
  bound = port;
  return true;
}

void CServer::Listen() { m_impl->server.listen_after_bind(); }

void CServer::Stop() { m_impl->server.stop(); }

unsigned long long CServer::Cut() const { return m_impl->server.Cut(); }

void AllowStepTime(unsigned ms) { StepTime(std::chrono::milliseconds(ms)); }

}  // namespace platform::http
