// This file is compiled with UTF-8 narrow literals (the HTTP library needs
// a header that cannot be compiled for CP932); it holds no Japanese text of
// its own. Texts from the other files are CP932 and converted here.
#include "webviewer/web_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "webviewer/pages.h"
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
  // Take and Give run on the connection's thread around one request; a
  // request refused before routing gives back nothing it did not take.
  void Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_free > 0; });
    --m_free;
    t_held = true;
  }
  void Give() {
    if (!t_held) return;
    t_held = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_free;
    }
    m_changed.notify_one();
  }

 private:
  static thread_local bool t_held;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_free;
};
thread_local bool CRequestSlots::t_held = false;

}  // namespace

struct TWebServer::Impl {
  httplib::Server server;
  std::unique_ptr<TIWServerController> controller;
  std::thread thread;
  std::mutex filesMutex;
  std::map<std::string, std::string> files;  // lower-cased name -> bytes
  std::unique_ptr<CRequestSlots> slots;
};

TWebServer::TWebServer(TWebServerOptions options)
    : m_impl(std::make_unique<Impl>()), m_options(std::move(options)) {
  m_impl->controller =
      std::make_unique<TIWServerController>(m_options.CacheFolder, m_options.SessionTimeoutMs);
  SetWebFilesFolder(m_options.FilesFolder);
  SetServerCache(m_impl->controller->ServerCacheFolder(), "/cache/");
}

TWebServer::~TWebServer() { Stop(); }

TIWServerController& TWebServer::Controller() { return *m_impl->controller; }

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

void SendFile(httplib::Response& res, const TWebResponse& answer) {
  std::string type =
      answer.ContentType.empty() ? std::string("application/octet-stream") : answer.ContentType;
  const std::string utf8Name = ToUtf8Text(answer.FileName);
  std::string ascii;
  for (unsigned char c : utf8Name)
    ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '_';
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"" + ascii +
                                            "\"; filename*=UTF-8''" + PercentEncode(utf8Name));
  res.set_header("Cache-Control", "no-store");
  res.set_content(answer.Body, type.c_str());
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

}  // namespace

bool TWebServer::Start() {
  auto& server = m_impl->server;
  TIWServerController& controller = *m_impl->controller;
  // The requests run on a pool of request threads (m_options.Threads at a
  // time). A kept-alive connection holds a thread of the HTTP library
  // while it waits for its next request, so the library gets more of them
  // than there are request threads: idle connections never keep a request
  // waiting.
  const int threads = m_options.Threads;
  m_impl->slots = std::make_unique<CRequestSlots>(threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads * 4); };
  CRequestSlots* slots = m_impl->slots.get();
  server.set_pre_routing_handler([slots](const httplib::Request&, httplib::Response&) {
    slots->Take();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_post_routing_handler(
      [slots](const httplib::Request&, httplib::Response&) { slots->Give(); });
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

  // A new session, or the document window of a live top session.
  server.Get("/", [&controller](const httplib::Request& req, httplib::Response& res) {
    const TSessionParams params = ReadSessionParams([&req](const char* name, std::string& value) {
      if (!req.has_param(name)) return false;
      value = req.get_param_value(name);
      return true;
    });
    auto session = controller.NewSession(params, req.remote_addr);
    std::lock_guard<std::mutex> lock(session->Lock);
    int status = 200;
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
    SendSessionPage(res, *session, RenderSession(*session), status);
    if (session->Page == TPageKind::Sub && session->SubFrm->EndAfterRender()) {
      controller.CloseSession(session);
    }
  });

  // The events of a page's form.
  server.Post("/", [&controller](const httplib::Request& req, httplib::Response& res) {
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
    if (session->Ended) {
      res.status = 302;
      res.set_header("Location", "/");
      return;
    }
    TWebResponse answer;
    switch (session->Page) {
      case TPageKind::Password:
        if (request.Event == "submit" || request.Event == "ok") {
          if (session->PasswordFrm->Check(request.Field("password"))) {
            session->Authenticated = true;
            ShowMainPage(*session);
          }
        }
        break;
      case TPageKind::Main:
        session->MainFrm->HandleEvent(request, answer);
        break;
      case TPageKind::Sub:
        session->SubFrm->HandleEvent(request, answer);
        break;
    }
    switch (answer.What) {
      case TWebResponse::kFile:
        SendFile(res, answer);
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
  // regard to letter case, as the pages write them.
  Impl* impl = m_impl.get();
  const std::string filesFolder = m_options.FilesFolder;
  server.Get(R"(/Files/([^/]+))",
             [impl, filesFolder](const httplib::Request& req, httplib::Response& res) {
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
  server.Get(R"(/sc/([0-9a-f]+)/([^/]+))", [&controller](const httplib::Request& req,
                                                         httplib::Response& res) {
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
             [&controller](const httplib::Request& req, httplib::Response& res) {
               const std::string folder = req.matches[1];
               const std::string name = req.matches[2];
               std::string bytes;
               if (!IsPlainName(name) ||
                   !ReadFileBytes(controller.ServerCacheFolder() + folder + "\\" + name, bytes)) {
                 res.status = 404;
                 return;
               }
               res.set_content(bytes, ContentTypeForName(name).c_str());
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
  }
}
