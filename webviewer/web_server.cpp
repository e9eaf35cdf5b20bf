// This file is compiled with UTF-8 narrow literals (the password gate's
// header needs <chrono>, which cannot be compiled for CP932); it holds no
// Japanese text of its own. Texts from the other files are CP932 and
// converted here; what the log gets from requests (UTF-8) is converted to
// CP932 before it goes there.
#include "webviewer/web_server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/http/server.h"
#include "platform/sys/crypto.h"
#include "platform/sys/file_limit.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "webviewer/office_convert.h"
#include "webviewer/pages.h"
#include "webviewer/password_gate.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

namespace {

// What the server holds of the requests' bodies and of the passwords
// waiting for their check, together.
constexpr size_t kHeldBytes = 64 << 20;

std::string ToCp932Text(const std::string& utf8) { return platform::text::ToCp932Lossy(utf8); }
std::string ToUtf8Text(const std::string& cp932) { return PageToUtf8(cp932); }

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

// The sessions' thumbnail files last sent, kept in memory up to a bound,
// the one used longest ago going first, by their path and the version of
// their address: a thumbnail file is written again under its name only
// when its picture changed, and the page then names it with a new version
// ("?v=2"). Its name holds its session's random folder name.
class CThumbnailBytes {
 public:
  std::shared_ptr<const std::string> Get(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    m_order.splice(m_order.begin(), m_order, it->second.second);
    return it->second.first;
  }
  void Put(const std::string& key, std::shared_ptr<const std::string> bytes) {
    if (bytes->size() > kMostBytes / 16) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.count(key)) return;
    m_order.push_front(key);
    m_bytes += bytes->size();
    m_entries.emplace(key, std::make_pair(std::move(bytes), m_order.begin()));
    while (m_bytes > kMostBytes && !m_order.empty()) {
      auto last = m_entries.find(m_order.back());
      m_bytes -= last->second.first->size();
      m_entries.erase(last);
      m_order.pop_back();
    }
  }

 private:
  static constexpr size_t kMostBytes = 32 << 20;
  std::mutex m_mutex;
  std::list<std::string> m_order;
  std::unordered_map<
      std::string, std::pair<std::shared_ptr<const std::string>, std::list<std::string>::iterator>>
      m_entries;
  size_t m_bytes = 0;
};

// A small file that lies inside `folder`, read whole; false when it cannot
// be read, lies outside or is larger than `most`.
bool ReadFileInside(const std::string& folder, const std::string& path, size_t most,
                    std::string& bytes) {
  HANDLE h = platform::fs::OpenFileInsideFolder(folder.c_str(), path.c_str());
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
            static_cast<unsigned long long>(size.QuadPart) <= most;
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = bytes.empty() ||
         (ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
          read == bytes.size());
  }
  CloseHandle(h);
  return ok;
}

// The request's path as the log takes it (CP932). The random parts of the
// addresses of a session's files (its thumbnails and conversions) are
// secrets that open them: the log shows the file's name only.
std::string LoggedPath(const platform::http::CRequest& req) {
  const std::string& path = req.Path();
  for (const char* secret : {"/sc/", "/cache/"}) {
    if (path.rfind(secret, 0) == 0) {
      return ToCp932Text(std::string(secret) + ".../" + path.substr(path.rfind('/') + 1));
    }
  }
  return ToCp932Text(path);
}

}  // namespace

namespace {

// Work that waits for its moment (an answer given at its client's pace),
// done in turn on a thread of its own. What waits is bounded by the
// answers the server lets wait.
class CTimedWork {
 public:
  ~CTimedWork() { Stop(); }
  // Runs `work` after `delayMs`, unless stopped before.
  void Add(DWORD delayMs, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_work.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(work));
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_changed.notify_all();
  }
  // Drops what waits; returns once the thread ended.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
      m_work.clear();
      m_changed.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
      if (m_work.empty()) {
        m_changed.wait(lock);
        continue;
      }
      auto first = m_work.begin();
      // The wait reads its time point on waking, when Stop may have freed
      // the work it came from: it waits on a copy.
      const Clock::time_point due = first->first;
      if (Clock::now() < due) {
        m_changed.wait_until(lock, due);
        continue;
      }
      std::function<void()> work = std::move(first->second);
      m_work.erase(first);
      lock.unlock();
      work();
      lock.lock();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;
  std::multimap<Clock::time_point, std::function<void()>> m_work;
  std::thread m_thread;
};

// What the routes serve from: the sessions, the password gate, the static
// files and the thumbnails sent a moment ago.
struct TServing {
  // The gate first: its threads end after the server's, whose handlers
  // submit to it. It is left in memory, not destroyed, when a check still
  // runs at the end.
  std::unique_ptr<CPasswordGate> gate = std::make_unique<CPasswordGate>();
  TIWServerController* controller = nullptr;
  std::string filesFolder;
  std::mutex filesMutex;
  std::map<std::string, std::string> files;  // lower-cased name -> bytes
  CThumbnailBytes thumbnails;
  // The visitors' password pages, each address's at its pace; shared with
  // the gate's answers, which may come after the server's end.
  struct TPacedPages {
    explicit TPacedPages(DWORD intervalMs) : pace(intervalMs) {}
    CKeyPace pace;
    CTimedWork work;
  };
  std::shared_ptr<TPacedPages> pacedPages;
};

}  // namespace

struct TWebServer::Impl {
  explicit Impl(const platform::http::TServerLimits& limits) : server(limits) {}
  TServing serving;
  platform::http::CServer server;
  std::unique_ptr<TIWServerController> controller;
};

TWebServer::TWebServer(TWebServerOptions options) : m_options(std::move(options)) {
  // The connections are read and written by the server's event loops; the
  // requests that arrived whole run on m_options.Threads request threads.
  // The files those may open at once (desktop connections in use and kept
  // idle, documents, thumbnails, the program's own) are kept free of
  // connections.
  platform::http::TServerLimits limits;
  limits.HeaderMs = m_options.HeaderTimeoutMs;
  limits.BodyMs = m_options.BodyTimeoutMs;
  limits.AnswerMs = m_options.WriteTimeoutMs;
  limits.RequestThreads = m_options.Threads;
  // Under a flood on a busy machine, the program's own end, its window and
  // a later start that hands its command line over come before the pages.
  limits.ThreadNice = 10;
  limits.KeepAliveRequests = 100;
  limits.MaxBodyBytes = m_options.MaxBodyBytes;
  // The bodies arriving and the passwords waiting at the gate share one
  // bound.
  limits.MaxHeldBodyBytes = kHeldBytes - CPasswordGate::kDefaultMostBytes;
  limits.MaxRanges = 16;
  limits.ReservedFiles =
      static_cast<size_t>(m_options.Threads) * 4 + CDesktopPool::kIdleTotal * 3 + 64;
  limits.MaxConnections = m_options.MaxConnections;
  limits.MaxConnectionsPerAddress = m_options.MaxConnectionsPerAddress;
  m_impl = std::make_unique<Impl>(limits);
  m_impl->controller =
      std::make_unique<TIWServerController>(m_options.CacheFolder, m_options.SessionTimeoutMs,
                                            m_options.MaxSessions, m_options.MostUsedLoginKeys);
  m_impl->serving.controller = m_impl->controller.get();
  m_impl->serving.pacedPages =
      std::make_shared<TServing::TPacedPages>(m_options.LoginPageIntervalMs);
  m_impl->serving.filesFolder = m_options.FilesFolder;
  SetWebFilesFolder(m_options.FilesFolder);
  SetConversionAddress("/cache/");
}

TWebServer::~TWebServer() { Stop(); }

TIWServerController& TWebServer::Controller() { return *m_impl->controller; }

unsigned long long TWebServer::SlowConnectionsCut() const { return m_impl->server.Cut(); }

unsigned long long TWebServer::PasswordChecksRun() const {
  return m_impl->serving.gate->ChecksRun();
}

size_t TWebServer::PasswordEntriesWaiting() const { return m_impl->serving.gate->Waiting(); }

unsigned long long TWebServer::ConnectionsRefused() const { return m_impl->server.Refused(); }

unsigned long long TWebServer::ConnectionsEvicted() const { return m_impl->server.Evicted(); }

size_t TWebServer::OpenConnections() const { return m_impl->server.OpenConnections(); }

size_t TWebServer::OpenFiles() const { return m_impl->server.OpenFiles(); }

size_t TWebServer::MaxConnections() const { return m_impl->server.MaxConnections(); }

size_t TWebServer::MaxLaterPerNetwork() const { return m_impl->server.MaxLaterPerNetwork(); }

size_t TWebServer::MaxDownloadsPerAddress() const { return m_impl->server.MaxStreamsPerAddress(); }

size_t TWebServer::MaxDownloads() const { return m_impl->server.MaxStreams(); }

unsigned TWebServer::Processors() const { return m_impl->server.Processors().Usable; }

int TWebServer::LoopThreads() const { return m_impl->server.LoopThreads(); }

namespace {

void SendPage(platform::http::CResponse& res, const std::string& cp932, int status = 200) {
  res.SetStatus(status);
  res.SetHeader("Cache-Control", "no-store");
  res.SetContent(ToUtf8Text(cp932), "text/html; charset=utf-8");
}

// The cookie that opens the documents converted for a top session: its
// secret, sent back by the browser only for the session's own addresses
// under /cache/, to pages of this server, and never shown to scripts.
constexpr char kCacheCookie[] = "qc";
std::string CacheCookie(const TWebSession& session) {
  return std::string(kCacheCookie) + "=" + session.CacheKey + "; Path=/cache/" + session.CacheId +
         "/; HttpOnly; SameSite=Strict";
}

// Whether the request carries the cookie of `session`.
bool CarriesCacheCookie(const platform::http::CRequest& req, const TWebSession& session) {
  const std::string cookies = req.Header("Cookie");
  bool found = false;
  size_t from = 0;
  while (from < cookies.size()) {
    size_t end = cookies.find(';', from);
    if (end == std::string::npos) end = cookies.size();
    std::string pair = cookies.substr(from, end - from);
    from = end + 1;
    const size_t start = pair.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    pair.erase(0, start);
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || pair.compare(0, equals, kCacheCookie) != 0) continue;
    found = platform::sys::EqualInConstantTime(pair.substr(equals + 1), session.CacheKey) || found;
  }
  return found;
}

// A session's page, converted for each answer: between its requests a
// session keeps only its page's own rendering, not what it sent. A top
// session past the password page gets the cookie of its conversions.
void SendSessionPage(platform::http::CResponse& res, TWebSession& session, const std::string& cp932,
                     int status) {
  res.SetStatus(status);
  res.SetHeader("Cache-Control", "no-store");
  if (session.Authenticated && session.Sid != -1) res.SetHeader("Set-Cookie", CacheCookie(session));
  res.SetContent(ToUtf8Text(cp932), "text/html; charset=utf-8");
}

// What became of a file to be streamed.
enum class TStream {
  Sent,    // its answer is set
  NoFile,  // it cannot be read or lies outside its folder: nothing set
  NoRoom,  // no file may be opened now: the answer asks to try again
};

// Streams a file that lies inside `folder` (every link resolved) as the
// answer, a part at a time: a document of any size costs the server one
// buffer, not its whole length, and one open file, counted against the
// server's bound of open files while it is sent.
TStream StreamFile(platform::http::CResponse& res, const std::string& folder,
                   const std::string& path, const std::string& type) {
  if (!res.HoldFile()) return TStream::NoRoom;
  HANDLE h = platform::fs::OpenFileInsideFolder(folder.c_str(), path.c_str());
  if (h == INVALID_HANDLE_VALUE) return TStream::NoFile;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    CloseHandle(h);
    return TStream::NoFile;
  }
  std::shared_ptr<void> file(h, [](void* handle) { CloseHandle(static_cast<HANDLE>(handle)); });
  res.SetContentProvider(
      static_cast<size_t>(size.QuadPart), type,
      [file](size_t offset, size_t length, const platform::http::CResponse::PartWriter& write) {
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
        return write(buffer.data(), read);
      });
  return TStream::Sent;
}

// The file's name for a browser that reads only the plain form of the
// name: each character outside printable ASCII, and those the quoted form
// or a browser's decoding would take apart ('"', '\\', '%'), as "_".
std::string PlainFileName(const std::string& utf8) {
  std::string plain;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte of the character before
    plain +=
        (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%') ? static_cast<char>(c) : '_';
  }
  return plain;
}

// A document is always sent as a download under its own name (RFC 6266:
// the plain form, and the UTF-8 form that browsers prefer), with the
// content type of its extension.
void SendFile(platform::http::CResponse& res, const TWebResponse& answer) {
  std::string type =
      answer.ContentType.empty() ? std::string("application/octet-stream") : answer.ContentType;
  const std::string utf8Name = ToUtf8Text(answer.FileName);
  if (!answer.FilePath.empty()) {
    const TStream streamed = answer.RootFolder.empty()
                                 ? TStream::NoFile
                                 : StreamFile(res, answer.RootFolder, answer.FilePath, type);
    if (streamed == TStream::NoRoom) return;
    if (streamed == TStream::NoFile) {
      WebLog("quillweb: the document file \"%s\" cannot be read",
             platform::fs::PathForUser(answer.FilePath).c_str());
      SendPage(res, RequestErrorText(), 404);
      return;
    }
  } else {
    res.SetContent(answer.Body, type.c_str());
  }
  res.SetStatus(200);
  res.SetHeader("Content-Disposition", "attachment; filename=\"" + PlainFileName(utf8Name) +
                                           "\"; filename*=UTF-8''" + PercentEncode(utf8Name));
  res.SetHeader("Cache-Control", "no-store");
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
  bool Failed(platform::http::CResponse& res, const std::string& path,
              const std::string& address) const {
    if (!m_session.User.Unavailable()) return false;
    // At the program's end nobody gets the answer: nothing to tell.
    if (!CDesktopPool::Instance().Ending()) {
      WebLog("quillweb: a request for %s from %s could not be served: the desktop cannot be opened",
             path.c_str(), address.c_str());
    }
    SendPage(res, RequestErrorText(), 503);
    return true;
  }

 private:
  TWebSession& m_session;
};

// A new session's first page is being made while the object lives: no
// newcomer pushes it out meanwhile.
class COpening {
 public:
  COpening(TIWServerController& controller, std::shared_ptr<TWebSession> session)
      : m_controller(controller), m_session(std::move(session)) {}
  ~COpening() { m_controller.Opened(*m_session); }
  COpening(const COpening&) = delete;
  COpening& operator=(const COpening&) = delete;

 private:
  TIWServerController& m_controller;
  std::shared_ptr<TWebSession> m_session;
};

// The answer of an event of the session's page.
void SendAnswer(platform::http::CResponse& res, TIWServerController& controller,
                const std::shared_ptr<TWebSession>& session, const TWebResponse& answer) {
  switch (answer.What) {
    case TWebResponse::kFile:
      SendFile(res, answer);
      break;
    case TWebResponse::kRedirect:
      res.SetStatus(302);
      res.SetHeader("Location", answer.Location);
      break;
    default:
      SendSessionPage(res, *session, RenderSession(*session), answer.Status);
      break;
  }
  const bool end =
      answer.EndSession || (session->Page == TPageKind::Sub && session->SubFrm->EndAfterRender());
  if (end) controller.CloseSession(session);
}

void SendToStart(platform::http::CResponse& res) {
  res.SetStatus(302);
  res.SetHeader("Location", "/");
}

}  // namespace

namespace {

using platform::http::CLaterAnswer;
using platform::http::CRequest;
using platform::http::CResponse;

// What the password page says: nothing (a first visit), that the password
// was wrong, or that it was not checked and is to be sent again later.
enum class TLoginSays { Nothing, Wrong, Unchecked };

TLoginSays LoginSaysFor(CPasswordGate::Result result) {
  return result == CPasswordGate::Result::Failed ? TLoginSays::Wrong : TLoginSays::Unchecked;
}

// The password page of a visitor: no session stands behind it, its form
// carries a login key instead (after each entry, a new one: a key is good
// for one entry).
void SendLoginPage(TServing& serving, const std::string& address, TLoginSays says, CResponse& res) {
  TWebSession page;
  page.Key = serving.controller->LoginKey(address);
  page.Ended = true;
  page.Page = TPageKind::Password;
  TIWPasswordFrm frm(page);
  if (says == TLoginSays::Wrong) frm.ShowFailure();
  if (says == TLoginSays::Unchecked) frm.ShowUnchecked();
  SendPage(res, frm.Render());
}

// What makes a visitor's password page as the answer `later`.
std::function<void()> LoginPageLater(TServing* where, std::shared_ptr<CLaterAnswer> later,
                                     const std::string& address, TLoginSays says) {
  return [later = std::move(later), where, address, says] {
    later->Finish(
        [where, address, says](CResponse& res) { SendLoginPage(*where, address, says, res); });
  };
}

// A visitor's password page, at the pace of its address's keys: at once
// while it asks as a user does, else once its turn comes (the answer
// waits meanwhile, holding no thread). A client that has as many answers
// waiting as the server lets it gets the page that asks to try again in a
// moment, without a key; that page takes no turn, so the wait of the
// address's next page is that of the pages given or queued before it.
void AnswerLoginPage(TServing& serving, const std::string& address, TLoginSays says,
                     CResponse& res) {
  std::shared_ptr<CLaterAnswer> later;
  const DWORD wait = serving.pacedPages->pace.Take(address, GetTickCount(), [&] {
    later = res.Later();
    return later != nullptr;
  });
  if (wait == 0) {
    SendLoginPage(serving, address, says, res);
    return;
  }
  if (wait == CKeyPace::kRefused) {
    SendPage(res, ServerBusyText(), 503);
    return;
  }
  serving.pacedPages->work.Add(wait, LoginPageLater(&serving, std::move(later), address, says));
}

// The same as the answer left for later `later`, from the gate's thread,
// which may come after the server's end: `paced` stays while it is used,
// and `where` is used only by an answer still made.
void FinishLoginPage(TServing* where, const std::shared_ptr<TServing::TPacedPages>& paced,
                     std::shared_ptr<CLaterAnswer> later, const std::string& address,
                     TLoginSays says) {
  const DWORD wait = paced->pace.Take(address, GetTickCount());
  auto finish = LoginPageLater(where, std::move(later), address, says);
  if (wait == 0) {
    finish();
  } else {
    paced->work.Add(wait, std::move(finish));
  }
}

// A password longer than any the settings take cannot be right: it is
// answered unchecked, never held for the gate.
bool PasswordTooLong(const std::string& password) { return password.size() > kMostPasswordBytes; }

// GET "/": a new session, or the document window of a live top session. A
// HEAD request (a link checker, a monitor) makes no session, nor does a
// visitor that has not given the password yet.
void ServeNewSession(TServing& serving, const CRequest& req, CResponse& res) {
  if (req.Method() == "HEAD") {
    res.SetHeader("Cache-Control", "no-store");
    res.SetContent(std::string(), "text/html; charset=utf-8");
    return;
  }
  TIWServerController& controller = *serving.controller;
  const TSessionParams params = ReadSessionParams([&req](const char* name, std::string& value) {
    if (!req.HasParam(name)) return false;
    value = req.Param(name);
    return true;
  });
  // A document request that would be refused makes no session either: it
  // could push out another's.
  const bool documentWindow = params.Did != -1 && params.Sid != -1 &&
                              controller.MayOpenDocument(params.Sid, req.RemoteAddress());
  if (!documentWindow && TWebSettings::Instance().HasPassword()) {
    AnswerLoginPage(serving, req.RemoteAddress(), TLoginSays::Nothing, res);
    return;
  }
  auto session = controller.NewSession(params, req.RemoteAddress(),
                                       serving.gate->HasFailed(req.RemoteAddress()), true);
  // No newcomer pushes the session out while its first page is made: a
  // window would ask for its document with a key that opens nothing.
  COpening opening(controller, session);
  if (session->Page == TPageKind::Password) {
    // A document window that was refused: the password page, as for a
    // visitor.
    controller.CloseSession(session);
    AnswerLoginPage(serving, req.RemoteAddress(), TLoginSays::Nothing, res);
    return;
  }
  if (session->Page == TPageKind::Sub && session->Ended) {
    // No session may go for it (the addresses that hold the most have only
    // its own main page and sessions whose first page is being made): it
    // is asked to try again later.
    SendPage(res, ServerBusyText(), 503);
    return;
  }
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
  if (request.Failed(res, LoggedPath(req), req.RemoteAddress())) {
    controller.CloseSession(session);
    return;
  }
  SendSessionPage(res, *session, RenderSession(*session), status);
  if (session->Page == TPageKind::Sub && session->SubFrm->EndAfterRender()) {
    controller.CloseSession(session);
  }
}

// The answer to a password once the gate checked it (on a request thread).
void AnswerPassword(TIWServerController& controller, const std::shared_ptr<TWebSession>& session,
                    CPasswordGate::Result result, CResponse& res) {
  std::lock_guard<std::mutex> lock(session->Lock);
  CSessionRequest sessionRequest(*session);
  if (session->Ended || session->Page != TPageKind::Password) {
    SendToStart(res);
    return;
  }
  if (result == CPasswordGate::Result::Passed) {
    session->Authenticated = true;
    res.MarkKnownClient();
    // A key seen before the password was given opens nothing.
    controller.RenewKey(session);
    try {
      ShowMainPage(*session);
    } catch (...) {
      if (!session->User.Unavailable()) throw;
    }
    if (sessionRequest.Failed(res, "/", session->ClientAddress)) return;
  } else if (result == CPasswordGate::Result::Failed) {
    ++session->PasswordFailures;
    session->PasswordFrm->ShowResult(false);
  } else {
    session->PasswordFrm->ShowUnchecked();
  }
  SendSessionPage(res, *session, RenderSession(*session), 200);
}

// A password entered on the password page: the check waits at the gate
// without a thread of the server, and the answer is made when it ends.
// The session stays meanwhile, however many new visitors come.
void SubmitPassword(TServing& serving, const std::shared_ptr<TWebSession>& session,
                    const TWebRequest& request, const CRequest& req, CResponse& res) {
  if (PasswordTooLong(req.Param("password"))) {
    ++session->PasswordFailures;
    session->PasswordFrm->ShowResult(false);
    SendSessionPage(res, *session, RenderSession(*session), 200);
    return;
  }
  auto later = res.Later();
  if (!later) {
    // The address has as many answers waiting as the server lets it: the
    // page asks for the password again, as the gate's own refusal does.
    session->PasswordFrm->ShowUnchecked();
    SendSessionPage(res, *session, RenderSession(*session), 200);
    return;
  }
  CPasswordGate::TEntry entry;
  entry.Address = req.RemoteAddress();
  entry.SessionStart =
      CPasswordGate::Clock::now() - std::chrono::milliseconds(GetTickCount() - session->Started);
  entry.SessionFailures = session->PasswordFailures;
  entry.Bytes = request.Field("password").size();
  entry.Check = [password = request.Field("password")] {
    return TIWPasswordFrm::CheckEntry(password);
  };
  entry.Gone = [later] { return later->ClientGone(); };
  TIWServerController* controller = serving.controller;
  entry.Done = [later, session, controller](CPasswordGate::Result result) {
    --session->ChecksPending;
    later->Finish([session, controller, result](CResponse& res) {
      AnswerPassword(*controller, session, result, res);
    });
  };
  session->Presented = true;
  ++session->ChecksPending;
  serving.gate->Submit(std::move(entry));
}

// A password sent from a visitor's password page: the check waits at the
// gate without a thread of the server; a session is made only when it
// passed, so no visitor, however many come, can push the login out.
void SubmitLogin(TServing& serving, DWORD keyMade, const std::string& keyId, const CRequest& req,
                 CResponse& res) {
  const std::string password = req.Param("password");
  if (PasswordTooLong(password)) {
    AnswerLoginPage(serving, req.RemoteAddress(), TLoginSays::Wrong, res);
    return;
  }
  auto later = res.Later();
  if (!later) {
    // As many answers of this address wait as the server lets it: a new
    // password page that asks to try again.
    AnswerLoginPage(serving, req.RemoteAddress(), TLoginSays::Unchecked, res);
    return;
  }
  CPasswordGate::TEntry entry;
  entry.Address = req.RemoteAddress();
  entry.SessionStart =
      CPasswordGate::Clock::now() - std::chrono::milliseconds(GetTickCount() - keyMade);
  entry.KeyId = keyId;
  entry.Bytes = password.size();
  entry.Check = [password = ToCp932Text(password)] { return TIWPasswordFrm::CheckEntry(password); };
  entry.Gone = [later] { return later->ClientGone(); };
  TServing* where = &serving;
  entry.Done = [later, where, paced = serving.pacedPages,
                address = req.RemoteAddress()](CPasswordGate::Result result) {
    if (result != CPasswordGate::Result::Passed) {
      FinishLoginPage(where, paced, later, address, LoginSaysFor(result));
      return;
    }
    later->Finish([where, address](CResponse& res) {
      auto session = where->controller->NewLoggedInSession(address, true);
      COpening opening(*where->controller, session);
      std::lock_guard<std::mutex> lock(session->Lock);
      CSessionRequest sessionRequest(*session);
      res.MarkKnownClient();
      try {
        ShowMainPage(*session);
      } catch (...) {
        if (!session->User.Unavailable()) throw;
      }
      if (sessionRequest.Failed(res, "/", address)) return;
      SendSessionPage(res, *session, RenderSession(*session), 200);
    });
  };
  serving.gate->Submit(std::move(entry));
}

// POST "/": the events of a page's form.
void ServePageEvent(TServing& serving, const CRequest& req, CResponse& res) {
  TIWServerController& controller = *serving.controller;
  const std::string key = req.Param("qs");
  const std::string event = req.Param("ev");
  // The page's keep-alive keeps its session; anything else posted is its
  // user's doing.
  auto session = controller.FindSession(
      key, req.RemoteAddress(), event == "keepalive" ? TSessionUse::KeepAlive : TSessionUse::Act);
  if (!session) {
    DWORD made = 0;
    std::string id;
    if ((event == "submit" || event == "ok") &&
        controller.TakeLoginKey(key, req.RemoteAddress(), made, id)) {
      SubmitLogin(serving, made, id, req, res);
      return;
    }
    SendToStart(res);
    return;
  }
  if (session->Authenticated) res.MarkKnownClient();
  TWebRequest request;
  for (const auto& [name, value] : req.Params()) request.Fields[name] = ToCp932Text(value);
  request.Event = request.Field("ev");
  request.Arg = request.Field("arg");
  if (request.Event == "keepalive") {
    res.SetStatus(204);
    return;
  }
  std::lock_guard<std::mutex> lock(session->Lock);
  CSessionRequest sessionRequest(*session);
  if (session->Ended) {
    SendToStart(res);
    return;
  }
  if (session->Page == TPageKind::Password) {
    if (request.Event == "submit" || request.Event == "ok") {
      SubmitPassword(serving, session, request, req, res);
    } else {
      SendSessionPage(res, *session, RenderSession(*session), 200);
    }
    return;
  }
  TWebResponse answer;
  try {
    if (session->Page == TPageKind::Main) {
      session->MainFrm->HandleEvent(request, answer);
    } else {
      session->SubFrm->HandleEvent(request, answer);
    }
  } catch (...) {
    if (!session->User.Unavailable()) throw;
  }
  if (sessionRequest.Failed(res, LoggedPath(req), req.RemoteAddress())) return;
  SendAnswer(res, controller, session, answer);
}

// GET "/Files/<name>": the static pictures and texts of the pages; names
// match without regard to letter case, as the pages write them. Served
// from memory on the event loop.
void ServeStaticFile(TServing& serving, const CRequest& req, CResponse& res) {
  const std::string name = req.Match(1);
  if (!IsPlainName(name)) {
    res.SetStatus(404);
    return;
  }
  const std::string key = LowerAscii(name);
  std::lock_guard<std::mutex> lock(serving.filesMutex);
  auto it = serving.files.find(key);
  if (it == serving.files.end()) {
    std::string bytes;
    bool found = false;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((serving.filesFolder + "*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (LowerAscii(data.cFileName) == key &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          found = ReadFileBytes(serving.filesFolder + data.cFileName, bytes);
          break;
        }
      } while (FindNextFile(find, &data));
      FindClose(find);
    }
    if (!found) {
      res.SetStatus(404);
      return;
    }
    it = serving.files.emplace(key, std::move(bytes)).first;
  }
  res.SetContent(it->second, ContentTypeForName(key).c_str());
}

// GET "/sc/<cache id>/<name>": a session's thumbnail files, for that
// session's own client only; those sent a moment ago from memory.
void ServeThumbnail(TServing& serving, const CRequest& req, CResponse& res) {
  const std::string cacheId = req.Match(1);
  const std::string name = req.Match(2);
  auto session = serving.controller->FindSessionByCache(cacheId, req.RemoteAddress());
  if (!session || !IsPlainName(name)) {
    res.SetStatus(404);
    return;
  }
  if (session->Authenticated) res.MarkKnownClient();
  const std::string path = session->CacheFolder + name;
  const std::string key = path + "?v=" + req.Param("v");
  auto bytes = serving.thumbnails.Get(key);
  if (!bytes) {
    auto read = std::make_shared<std::string>();
    if (ReadFileInside(session->CacheFolder, path, 1 << 20, *read)) {
      bytes = read;
      serving.thumbnails.Put(key, bytes);
    } else {
      const TStream streamed =
          StreamFile(res, session->CacheFolder, path, ContentTypeForName(name));
      if (streamed == TStream::NoFile) res.SetStatus(404);
      if (streamed != TStream::Sent) return;
    }
  }
  if (bytes) res.SetContent(*bytes, ContentTypeForName(name));
  res.SetHeader("Cache-Control", "private");
}

// GET "/cache/<cache id>/<folder>/<name>": a document converted for a
// document window, from the folder of the top session that opened it, for
// that session's own client only (its address and its cookie) and while
// the session lives.
void ServeConvertedFile(TServing& serving, const CRequest& req, CResponse& res) {
  const std::string cacheId = req.Match(1);
  const std::string folder = req.Match(2);
  const std::string name = req.Match(3);
  auto session = serving.controller->FindSessionByCache(cacheId, req.RemoteAddress());
  if (!session || session->Sid == -1 || !session->Authenticated || !IsPlainName(name) ||
      !CarriesCacheCookie(req, *session)) {
    res.SetStatus(404);
    return;
  }
  const TStream streamed =
      StreamFile(res, session->CacheFolder, session->CacheFolder + folder + "\\" + name,
                 ContentTypeForName(name));
  if (streamed == TStream::NoFile) res.SetStatus(404);
  if (streamed != TStream::Sent) return;
  res.MarkKnownClient();
  res.SetHeader("Cache-Control", "private");
}

// The routes: how each is taken (on a request thread; at once on the event
// loop, never waiting), its path and what serves it.
enum class TRouteKind { Get, Post, GetAtOnce };
struct TRouteEntry {
  TRouteKind Kind;
  const char* Pattern;
  void (*Serve)(TServing&, const CRequest&, CResponse&);
};
const TRouteEntry kRoutes[] = {
    {TRouteKind::Get, "/", ServeNewSession},
    {TRouteKind::Post, "/", ServePageEvent},
    {TRouteKind::GetAtOnce, "/Files/{name}", ServeStaticFile},
    {TRouteKind::GetAtOnce, "/sc/{hex}/{name}", ServeThumbnail},
    {TRouteKind::GetAtOnce, "/cache/{hex}/{hex}/{name}", ServeConvertedFile},
};

// The server's own answers: logs of refused ranges and of handlers'
// errors, and the pages of the answers it makes itself.
void SetServerAnswers(platform::http::CServer& server) {
  server.OnRangesRefused([](const CRequest& req) {
    WebLog("quillweb: overlapping or too many byte ranges for %s from %s were refused",
           LoggedPath(req).c_str(), req.RemoteAddress().c_str());
  });
  server.OnError([](const CRequest& req, CResponse& res, const std::string& what) {
    WebLog("quillweb: error in a request for %s: %s", LoggedPath(req).c_str(),
           ToCp932Text(what).c_str());
    SendPage(res, RequestErrorText(), 500);
  });
  const std::string tooLarge = ToUtf8Text(RequestTooLargeText());
  const std::string failed = ToUtf8Text(RequestErrorText());
  const std::string busy = ToUtf8Text(ServerBusyText());
  const std::string tooMany = ToUtf8Text(TooManyDownloadsText());
  server.OnStatusPage([tooLarge, failed, busy, tooMany](int status) {
    if (status == 413) return tooLarge;
    if (status == 429) return tooMany;
    if (status == 500) return failed;
    if (status == 503) return busy;
    return std::string();
  });
}

}  // namespace

bool TWebServer::Start() {
  auto& server = m_impl->server;
  SetServerAnswers(server);
  TServing* serving = &m_impl->serving;
  for (const TRouteEntry& route : kRoutes) {
    auto serve = [serving, fn = route.Serve](const CRequest& req, CResponse& res) {
      fn(*serving, req, res);
    };
    switch (route.Kind) {
      case TRouteKind::Get:
        server.Get(route.Pattern, serve);
        break;
      case TRouteKind::Post:
        server.Post(route.Pattern, serve);
        break;
      case TRouteKind::GetAtOnce:
        server.GetAtOnce(route.Pattern, serve);
        break;
    }
  }
  int port = 0;
  platform::http::BindFailure failure = platform::http::BindFailure::None;
  std::string reason;
  if (!server.Bind(m_options.Address, m_options.Port, port, failure, reason)) {
    m_bindFailed = true;
    m_bindFailure = failure == platform::http::BindFailure::InUse    ? BindFailure::InUse
                    : failure == platform::http::BindFailure::Denied ? BindFailure::Denied
                                                                     : BindFailure::Other;
    WebLog("quillweb: port %d cannot be bound (%s)", m_options.Port, reason.c_str());
    return false;
  }
  m_port = port;
  CancelConversions(false);
  CDesktopPool::Instance().SetEnding(false);
  if (!server.Start()) {
    WebLog("quillweb: the server cannot start");
    return false;
  }
  // The bounds the file limit left (more connections are refused at once),
  // and the processors the server may run on, by which it made its loops.
  const platform::sys::TProcessors processors = server.Processors();
  const std::string quota =
      processors.Quota ? "quota " + std::to_string(processors.Quota) : std::string("no quota");
  WebLog(
      "quillweb: up to %zu connections at once, %zu from one address, %zu downloads from one "
      "address (open-file limit %zu); %u of the machine's %u processors usable (affinity %u, %s), "
      "event loops: %d",
      server.MaxConnections(), server.MaxConnectionsPerAddress(), server.MaxStreamsPerAddress(),
      platform::sys::OpenFileLimit().Soft, processors.Usable, processors.Installed,
      processors.Allowed, quota.c_str(), server.LoopThreads());
  return true;
}

namespace {
// Handlers still running get this long at the end (they then end on their
// own, their answers dropped).
constexpr unsigned kHandlersEndMs = 500;
constexpr unsigned kProgramEndHandlersMs = 250;
// The program's end waits for its cache folder to go (it begins to go as
// the end begins): on a machine busy with other work a full table's
// folders take seconds, and the end takes them. Only a file system that
// stops answering holds it this long; what is left then goes at the next
// start.
constexpr DWORD kCacheRemovalMostMs = 60 * 1000;
}  // namespace

void TWebServer::EndWithProgram() {
  if (!m_impl || m_stopped) return;
  m_stopped = true;
  const DWORD began = GetTickCount();
  // The cache folder begins to go first (under a flood it holds tens of
  // thousands of thumbnails) and goes on while the rest ends; once no
  // answer goes out any more, handlers still running stop at their next
  // query.
  m_impl->controller->BeginEnd();
  CancelConversions(true);
  m_impl->serving.pacedPages->work.Stop();
  if (!m_impl->server.Stop(kProgramEndHandlersMs,
                           [] { CDesktopPool::Instance().SetEnding(true); })) {
    WebLog("quillweb: requests still running at the end are left to finish on their own");
  }
  const DWORD spent = GetTickCount() - began;
  m_impl->controller->FinishEnd(spent < kCacheRemovalMostMs ? kCacheRemovalMostMs - spent : 0);
  // The sessions, the desktops' idle connections (read-only) and the
  // password gate end with the process: taking them down one by one under
  // a flood's hundreds of sessions would only hold the end.
  m_impl.release();
}

void TWebServer::Stop() {
  if (!m_impl || m_stopped) return;
  m_stopped = true;
  CancelConversions(true);
  m_impl->serving.pacedPages->work.Stop();
  // Handlers still running get a moment: the whole end stays within two
  // seconds however busy the server was.
  if (!m_impl->server.Stop(kHandlersEndMs)) {
    // Handlers still run: what they use stays (the program ends anyway);
    // the sessions end and the cache folder goes now.
    WebLog("quillweb: requests still running at the end are left to finish on their own");
    m_impl->controller->Close();
    m_impl.release();
    return;
  }
  CDesktopPool::Instance().Clear();
  // A password check (a costly hash) still running does not hold the end:
  // the gate is left to its threads, which end once their check is done.
  if (m_impl->serving.gate->ChecksRunning() > 0) {
    m_impl->serving.gate->Abandon();
    m_impl->serving.gate.release();
  }
}
