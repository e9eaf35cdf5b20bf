// This file is compiled with UTF-8 narrow literals (the HTTP library needs
// a header that cannot be compiled for CP932); it holds no Japanese text of
// its own. Texts from the other files are CP932 and converted here.
#include "webviewer/web_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/sys/timed_socket.h"
#include "platform/text/cp932.h"
#include "webviewer/pages.h"
#include "webviewer/password_gate.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

// Last: the resolver headers it pulls in define macros (DELETE) that the
// platform headers above use as names.
#include <httplib.h>

namespace {

std::string ToCp932Text(const std::string& utf8) { return platform::text::ToCp932Lossy(utf8); }
std::string ToUtf8Text(const std::string& cp932) { return platform::text::ToUtf8Lossy(cp932); }

// A file name of a URL: letters, digits, "_", "-" and "." only, not
// starting with a dot.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() > 200) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string ContentTypeForName(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot + 1));
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "gif") return "image/gif";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "txt") return "text/plain";
  if (ext == "css") return "text/css";
  return "application/octet-stream";
}

std::string PercentEncode(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// At most `count` requests run at a time; further ones wait their turn.
class CRequestSlots {
 public:
  explicit CRequestSlots(int count) : m_free(count) {}
  void Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_free > 0; });
    --m_free;
  }
  void Give() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_free;
    }
    m_changed.notify_one();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_free;
};

// A request slot held for part of a handler.
class CSlotHold {
 public:
  explicit CSlotHold(CRequestSlots& slots) : m_slots(slots) {}
  ~CSlotHold() {
    if (m_held) m_slots.Give();
  }
  void Take() {
    if (m_held) return;
    m_slots.Take();
    m_held = true;
  }

 private:
  CRequestSlots& m_slots;
  bool m_held = false;
};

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

// Byte ranges a client may ask for in one request; more than this, or
// ranges that overlap, are refused: each part costs a copy of its bytes.
constexpr size_t kMaxRanges = 16;
bool RangesAcceptable(const httplib::Ranges& ranges);

// The library's server with its connections read and written through
// timed sockets: the head of a request (with the wait for it), its body and
// the answer each have their time, and a connection whose step overruns it
// ends. The library's own loop has only timeouts for single reads.
class CTimedServer : public httplib::Server {
 public:
  CTimedServer(const DWORD& headerMs, const DWORD& bodyMs)
      : m_headerMs(headerMs), m_bodyMs(bodyMs) {}
  unsigned long long Cut() const { return m_cut; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    platform::sys::CTimedSocket socket(sock);
    CTimedStream stream(socket);
    t_socket = &socket;
    const auto head = std::chrono::milliseconds(m_headerMs);
    const auto body = std::chrono::milliseconds(m_bodyMs);
    bool result = false;
    for (size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
      // The next request's head, with the wait for it, has its time.
      socket.SetDeadline(head);
      if (!socket.WaitReadable(head)) break;
      bool closed = false;
      t_rangesRefused = false;
      result = process_request(stream, count == 1, closed, [body](httplib::Request& req) {
        // The head has arrived; the body (if any) has its own time.
        StepTime(body);
        if (!RangesAcceptable(req.ranges)) {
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

  const DWORD& m_headerMs;
  const DWORD& m_bodyMs;
  std::atomic<unsigned long long> m_cut{0};
};

bool RangesAcceptable(const httplib::Ranges& ranges) {
  if (ranges.size() <= 1) return true;
  if (ranges.size() > kMaxRanges) return false;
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

}  // namespace

struct TWebServer::Impl {
  Impl(const DWORD& headerMs, const DWORD& bodyMs) : server(headerMs, bodyMs) {}
  CTimedServer server;
  std::unique_ptr<TIWServerController> controller;
  std::thread thread;
  std::mutex filesMutex;
  std::map<std::string, std::string> files;  // lower-cased name -> bytes
  std::unique_ptr<CRequestSlots> slots;
  CPasswordGate gate;
};

TWebServer::TWebServer(TWebServerOptions options) : m_options(std::move(options)) {
  m_impl = std::make_unique<Impl>(m_options.HeaderTimeoutMs, m_options.BodyTimeoutMs);
  m_impl->controller = std::make_unique<TIWServerController>(
      m_options.CacheFolder, m_options.SessionTimeoutMs, m_options.MaxSessions);
  SetWebFilesFolder(m_options.FilesFolder);
  SetServerCache(m_impl->controller->ServerCacheFolder(), "/cache/");
}

TWebServer::~TWebServer() { Stop(); }

TIWServerController& TWebServer::Controller() { return *m_impl->controller; }

unsigned long long TWebServer::SlowConnectionsCut() const { return m_impl->server.Cut(); }

unsigned long long TWebServer::PasswordChecksRun() const { return m_impl->gate.ChecksRun(); }

namespace {

void SendPage(httplib::Response& res, const std::string& cp932, int status = 200) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(ToUtf8Text(cp932), "text/html; charset=utf-8");
}

// A session's page, converted once for as long as it does not change.
void SendSessionPage(httplib::Response& res, TWebSession& session, const std::string& cp932,
                     int status) {
  if (cp932 != session.LastPage) {
    session.LastPage = cp932;
    session.LastPageUtf8 = ToUtf8Text(cp932);
  }
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(session.LastPageUtf8, "text/html; charset=utf-8");
}

// Streams a file as the answer, a part at a time: a document of any size
// costs the server one buffer, not its whole length. False (nothing set)
// when the file cannot be opened.
bool StreamFile(httplib::Response& res, const std::string& path, const std::string& type,
                DWORD writeMs) {
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    CloseHandle(h);
    return false;
  }
  std::shared_ptr<void> file(h, [](void* handle) { CloseHandle(static_cast<HANDLE>(handle)); });
  res.set_content_provider(
      static_cast<size_t>(size.QuadPart), type.c_str(),
      [file, writeMs](size_t offset, size_t length, httplib::DataSink& sink) {
        constexpr size_t kPart = 256 * 1024;
        std::vector<char> buffer(std::min(length, kPart));
        LARGE_INTEGER position{};
        position.QuadPart = static_cast<LONGLONG>(offset);
        HANDLE handle = static_cast<HANDLE>(file.get());
        if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return false;
        DWORD read = 0;
        if (!ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) ||
            read == 0) {
          return false;  // the file shrank: the connection ends short
        }
        // Each part that goes out earns the answer more time.
        StepTime(std::chrono::milliseconds(writeMs));
        return sink.write(buffer.data(), read);
      });
  return true;
}

void SendFile(httplib::Response& res, const TWebResponse& answer, DWORD writeMs) {
  std::string type =
      answer.ContentType.empty() ? std::string("application/octet-stream") : answer.ContentType;
  const std::string utf8Name = ToUtf8Text(answer.FileName);
  std::string ascii;
  for (unsigned char c : utf8Name)
    ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '_';
  if (!answer.FilePath.empty()) {
    if (!StreamFile(res, answer.FilePath, type, writeMs)) {
      WebLog("quillweb: the document file \"%s\" cannot be read", answer.FilePath.c_str());
      SendPage(res, RequestErrorText(), 404);
      return;
    }
  } else {
    res.set_content(answer.Body, type.c_str());
  }
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"" + ascii +
                                            "\"; filename*=UTF-8''" + PercentEncode(utf8Name));
  res.set_header("Cache-Control", "no-store");
}

std::string RenderSession(TWebSession& session) {
  switch (session.Page) {
    case TPageKind::Password:
      return session.PasswordFrm->Render();
    case TPageKind::Main:
      return session.MainFrm->Render();
    case TPageKind::Sub:
      return session.SubFrm->Render();
  }
  return std::string();
}

void ShowMainPage(TWebSession& session) {
  session.PasswordFrm.reset();
  session.MainFrm = std::make_unique<TIWMainFrm>(session);
  session.Page = TPageKind::Main;
  session.MainFrm->IWAppFormCreate();
}

// Ends a request of a session: the borrowed desktop connection goes back
// to the pool (the session's lock is still held).
class CSessionRequest {
 public:
  explicit CSessionRequest(TWebSession& session) : m_session(session) {}
  ~CSessionRequest() { m_session.User.ReleaseConnection(); }
  // A desktop that could not be opened answers the error page.
  bool Failed(httplib::Response& res, const httplib::Request& req) const {
    if (!m_session.User.Unavailable()) return false;
    WebLog("quillweb: a request for %s from %s could not be served: the desktop cannot be opened",
           req.path.c_str(), req.remote_addr.c_str());
    SendPage(res, RequestErrorText(), 503);
    return true;
  }

 private:
  TWebSession& m_session;
};

}  // namespace

bool TWebServer::Start() {
  auto& server = m_impl->server;
  TIWServerController& controller = *m_impl->controller;
  Impl* impl = m_impl.get();
  const auto answerTime = std::chrono::milliseconds(m_options.WriteTimeoutMs);
  const DWORD writeMs = m_options.WriteTimeoutMs;
  // The requests run on a pool of request threads (m_options.Threads at a
  // time). A connection holds a thread of the HTTP library while its
  // request arrives and while it waits for its next one, so the library
  // gets more of them than there are request threads, and a request takes
  // a request thread only once it has arrived whole: slow or idle clients
  // never keep a request waiting. A connection ends when its request head,
  // body or answer overruns its time.
  const int threads = m_options.Threads;
  m_impl->slots = std::make_unique<CRequestSlots>(threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads * 4); };
  CRequestSlots* slots = m_impl->slots.get();
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (t_rangesRefused) {
      WebLog("quillweb: overlapping or too many byte ranges for %s from %s were refused",
             req.path.c_str(), req.remote_addr.c_str());
      res.status = 416;
      res.set_header("Cache-Control", "no-store");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_post_routing_handler([answerTime](const httplib::Request&, httplib::Response&) {
    // The answer goes out next, in its own time.
    StepTime(answerTime);
  });
  // Without it, the header and body writes of an answer wait for the
  // client's delayed acknowledgement (tens of milliseconds).
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100);
  server.set_payload_max_length(1 << 20);

  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        WebLog("quillweb: error in a request for %s: %s", req.path.c_str(), what.c_str());
        SendPage(res, RequestErrorText(), 500);
      });

  // A handler's own work has no time limit (a conversion may take long);
  // the body has arrived when it runs.
  auto working = [] { StepTime(std::chrono::milliseconds(0)); };

  // A new session, or the document window of a live top session. A HEAD
  // request (a link checker, a monitor) makes no session.
  server.Get("/", [&controller, slots, working](const httplib::Request& req,
                                                httplib::Response& res) {
    working();
    if (req.method == "HEAD") {
      res.set_header("Cache-Control", "no-store");
      res.set_content(std::string(), "text/html; charset=utf-8");
      return;
    }
    CSlotHold slot(*slots);
    slot.Take();
    const TSessionParams params = ReadSessionParams([&req](const char* name, std::string& value) {
      if (!req.has_param(name)) return false;
      value = req.get_param_value(name);
      return true;
    });
    auto session = controller.NewSession(params, req.remote_addr);
    std::lock_guard<std::mutex> lock(session->Lock);
    CSessionRequest request(*session);
    int status = 200;
    try {
      switch (session->Page) {
        case TPageKind::Password:
          session->PasswordFrm = std::make_unique<TIWPasswordFrm>(*session);
          break;
        case TPageKind::Main:
          ShowMainPage(*session);
          break;
        case TPageKind::Sub:
          session->SubFrm = std::make_unique<TIWSubFrm>(*session);
          session->SubFrm->IWAppFormRender();
          if (session->SubFrm->Refused()) status = 403;
          break;
      }
    } catch (...) {
      if (!session->User.Unavailable()) throw;
    }
    if (request.Failed(res, req)) {
      controller.CloseSession(session);
      return;
    }
    SendSessionPage(res, *session, RenderSession(*session), status);
    if (session->Page == TPageKind::Sub && session->SubFrm->EndAfterRender()) {
      controller.CloseSession(session);
    }
  });

  // The events of a page's form.
  server.Post("/", [&controller, impl, slots, working, writeMs](const httplib::Request& req,
                                                                httplib::Response& res) {
    working();
    auto session = controller.FindSession(req.get_param_value("qs"), req.remote_addr);
    if (!session) {
      res.status = 302;
      res.set_header("Location", "/");
      return;
    }
    TWebRequest request;
    for (const auto& [name, value] : req.params) request.Fields[name] = ToCp932Text(value);
    request.Event = request.Field("ev");
    request.Arg = request.Field("arg");
    if (request.Event == "keepalive") {
      res.status = 204;
      return;
    }
    std::lock_guard<std::mutex> lock(session->Lock);
    CSessionRequest sessionRequest(*session);
    if (session->Ended) {
      res.status = 302;
      res.set_header("Location", "/");
      return;
    }
    CSlotHold slot(*slots);
    TWebResponse answer;
    try {
      switch (session->Page) {
        case TPageKind::Password:
          if (request.Event == "submit" || request.Event == "ok") {
            // The check waits at the gate without a request slot: guessing
            // clients never keep the pages of others waiting.
            TIWPasswordFrm& frm = *session->PasswordFrm;
            const std::string entry = request.Field("password");
            const auto result =
                impl->gate.Check(req.remote_addr, [&frm, &entry] { return frm.Check(entry); });
            if (result == CPasswordGate::Result::Passed) {
              slot.Take();
              session->Authenticated = true;
              ShowMainPage(*session);
            } else if (result == CPasswordGate::Result::TooSoon) {
              frm.ShowFailure();
            }
          }
          break;
        case TPageKind::Main:
          slot.Take();
          session->MainFrm->HandleEvent(request, answer);
          break;
        case TPageKind::Sub:
          slot.Take();
          session->SubFrm->HandleEvent(request, answer);
          break;
      }
    } catch (...) {
      if (!session->User.Unavailable()) throw;
    }
    if (sessionRequest.Failed(res, req)) return;
    slot.Take();
    switch (answer.What) {
      case TWebResponse::kFile:
        SendFile(res, answer, writeMs);
        break;
      case TWebResponse::kRedirect:
        res.status = 302;
        res.set_header("Location", answer.Location);
        break;
      default:
        SendSessionPage(res, *session, RenderSession(*session), answer.Status);
        break;
    }
    const bool end =
        answer.EndSession || (session->Page == TPageKind::Sub && session->SubFrm->EndAfterRender());
    if (end) controller.CloseSession(session);
  });

  // The static pictures and texts of the pages; names match without
  // regard to letter case, as the pages write them. They need no request
  // slot: they are served from memory.
  const std::string filesFolder = m_options.FilesFolder;
  server.Get(R"(/Files/([^/]+))",
             [impl, filesFolder, working](const httplib::Request& req, httplib::Response& res) {
               working();
               const std::string name = req.matches[1];
               if (!IsPlainName(name)) {
                 res.status = 404;
                 return;
               }
               const std::string key = LowerAscii(name);
               std::lock_guard<std::mutex> lock(impl->filesMutex);
               auto it = impl->files.find(key);
               if (it == impl->files.end()) {
                 std::string bytes;
                 bool found = false;
                 WIN32_FIND_DATA data;
                 HANDLE find = FindFirstFile((filesFolder + "*").c_str(), &data);
                 if (find != INVALID_HANDLE_VALUE) {
                   do {
                     if (LowerAscii(data.cFileName) == key &&
                         !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                       found = ReadFileBytes(filesFolder + data.cFileName, bytes);
                       break;
                     }
                   } while (FindNextFile(find, &data));
                   FindClose(find);
                 }
                 if (!found) {
                   res.status = 404;
                   return;
                 }
                 it = impl->files.emplace(key, std::move(bytes)).first;
               }
               res.set_content(it->second, ContentTypeForName(key).c_str());
             });

  // A session's thumbnail files, for that session's own client only.
  server.Get(R"(/sc/([0-9a-f]+)/([^/]+))", [&controller, working](const httplib::Request& req,
                                                                  httplib::Response& res) {
    working();
    const std::string cacheId = req.matches[1];
    const std::string name = req.matches[2];
    auto session = controller.FindSessionByCache(cacheId, req.remote_addr);
    std::string bytes;
    if (!session || !IsPlainName(name) || !ReadFileBytes(session->CacheFolder + name, bytes)) {
      res.status = 404;
      return;
    }
    res.set_header("Cache-Control", "private");
    res.set_content(bytes, ContentTypeForName(name).c_str());
  });

  // Converted documents: an unguessable folder name each.
  server.Get(R"(/cache/([0-9a-f]+)/([^/]+))",
             [&controller, working, writeMs](const httplib::Request& req, httplib::Response& res) {
               working();
               const std::string folder = req.matches[1];
               const std::string name = req.matches[2];
               if (!IsPlainName(name) ||
                   !StreamFile(res, controller.ServerCacheFolder() + folder + "\\" + name,
                               ContentTypeForName(name), writeMs)) {
                 res.status = 404;
               }
             });

  // The listening socket: address reuse for a restart while old
  // connections linger, but never a second server on a port in use.
  int listenSocket = -1;
  server.set_socket_options([&listenSocket](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket = sock;
  });

  errno = 0;
  int port = m_options.Port;
  bool bound = false;
  if (port == 0) {
    port = server.bind_to_any_port(m_options.Address);
    bound = port > 0;
  } else {
    bound = server.bind_to_port(m_options.Address, port);
  }
  if (!bound) {
    const int error = errno;
    m_bindFailed = true;
    m_bindFailure = error == EADDRINUSE                   ? BindFailure::InUse
                    : (error == EACCES || error == EPERM) ? BindFailure::Denied
                                                          : BindFailure::Other;
    WebLog("quillweb: port %d cannot be bound (%s)", m_options.Port,
           error ? std::strerror(error) : "unknown reason");
    return false;
  }
  // The library listens with a backlog of a few connections; browsers that
  // open many at once (and clients reconnecting after their keep-alive
  // count) would see connections dropped and retried a second later.
  if (listenSocket >= 0) listen(listenSocket, SOMAXCONN);
  m_port = port;
  m_impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  return true;
}

void TWebServer::Stop() {
  if (m_impl && m_impl->thread.joinable()) {
    m_impl->server.stop();
    m_impl->thread.join();
    CDesktopPool::Instance().Clear();
  }
}
