#include "webviewer/web_session.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "common/file_transfer.h"
#include "common/sjis_scan.h"
#include "platform/fs/fileapi.h"
#include "platform/sys/sysapi.h"
#include "store/db_password.h"
#include "webviewer/pages.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

std::string RandomHex(size_t bytes) {
  if (sodium_init() < 0) std::abort();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

long long RandomSid() {
  if (sodium_init() < 0) std::abort();
  unsigned long long value = 0;
  randombytes_buf(&value, sizeof value);
  // A positive decimal number of up to 62 bits, never 0 or -1.
  return static_cast<long long>((value >> 2) | 1);
}

// ---- TIWUserSession ----

TIWUserSession::TIWUserSession() = default;
TIWUserSession::~TIWUserSession() = default;

bool TIWUserSession::OpenDesktop(const std::string& path) {
  if (m_connection && m_connection->IsOpen()) m_connection->Close();
  m_connection = std::make_unique<CAdoConnection>();
  const std::string password = GetDesktopDbPassword();
  if (!m_connection->Open(path.c_str(), adModeRead, password.c_str())) {
    const auto& errors = m_connection->GetErrors();
    WebLog("quillweb: the desktop \"%s\" cannot be opened (%s)", path.c_str(),
           errors.empty() ? "" : errors.front().Description.c_str());
    m_connection.reset();
    DesktopFolder.clear();
    return false;
  }
  DesktopFolder = FolderOfPathWithSlash(path);
  return true;
}

void TIWUserSession::SetSearchText(const std::string& text) {
  SearchText = text;
  HitsComputed = false;
  HitList.clear();
}

// ---- TWebSession ----

TWebSession::TWebSession() = default;
TWebSession::~TWebSession() = default;

TSessionParams ReadSessionParams(const std::function<bool(const char*, std::string&)>& get) {
  TSessionParams params;
  const char* names[] = {"sid", "did", "iid", "we"};
  long long values[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    std::string text;
    if (!get(names[i], text) || text.empty()) break;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') break;
    // did, iid and we are 32-bit numbers; sid is the session number.
    if (i > 0 && (v < INT32_MIN || v > INT32_MAX)) break;
    values[i] = v;
  }
  params.Sid = values[0];
  params.Did = static_cast<LONG>(values[1]);
  params.Iid = static_cast<LONG>(values[2]);
  params.We = static_cast<LONG>(values[3]);
  return params;
}

// ---- TIWServerController ----

TIWServerController::TIWServerController(std::string cacheFolder, DWORD sessionTimeoutMs)
    : m_cacheFolder(std::move(cacheFolder)), m_timeoutMs(sessionTimeoutMs) {
  if (!m_cacheFolder.empty() && !common::EndsWithCharSjis(m_cacheFolder, '\\'))
    m_cacheFolder += '\\';
  MakeSureDirectoryPathExists(ServerCacheFolder().c_str());
}

TIWServerController::~TIWServerController() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& [key, session] : m_sessions) {
    session->Ended = true;
    ClearFolderTree(session->CacheFolder);
    RemoveDirectory(session->CacheFolder.c_str());
  }
  m_sessions.clear();
  m_live.clear();
}

void TIWServerController::StartTopSession(TWebSession& session) {
  session.Sid = RandomSid();
  session.User.Sid = session.Sid;
  // The password counts from the start of the session: without one the
  // session is open at once.
  session.Authenticated = !TWebSettings::Instance().HasPassword();
  if (session.Authenticated) {
    session.Page = TPageKind::Main;
  } else {
    session.Page = TPageKind::Password;
  }
}

std::shared_ptr<TWebSession> TIWServerController::NewSession(const TSessionParams& params,
                                                             const std::string& clientAddress) {
  Sweep();
  auto session = std::make_shared<TWebSession>();
  session->Key = RandomHex(16);
  session->CacheId = RandomHex(8);
  session->CacheFolder = m_cacheFolder + session->CacheId + "\\";
  session->ClientAddress = clientAddress;
  session->LastRequest = GetTickCount();
  session->User.Sid = params.Sid;
  session->User.Did = params.Did;
  session->User.Iid = params.Iid;
  session->User.We = params.We;
  MakeSureDirectoryPathExists(session->CacheFolder.c_str());

  bool documentWindow = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (params.Did != -1 && params.Sid != -1 &&
        std::find(m_live.begin(), m_live.end(), params.Sid) != m_live.end()) {
      // The top session that rendered the link must have passed the
      // password page and must be this client's own.
      for (const auto& [key, top] : m_sessions) {
        if (top->Sid == params.Sid && !top->Ended && top->Authenticated &&
            top->ClientAddress == clientAddress) {
          documentWindow = true;
          break;
        }
      }
      if (!documentWindow) {
        WebLog("quillweb: a document request for session %lld from %s was refused", params.Sid,
               clientAddress.c_str());
      }
    }
  }
  if (documentWindow) {
    session->Sid = -1;
    session->User.Sid = -1;
    session->Authenticated = true;
    session->Page = TPageKind::Sub;
  } else {
    StartTopSession(*session);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (session->Sid != -1) m_live.push_back(session->Sid);
    m_sessions[session->Key] = session;
  }
  return session;
}

std::shared_ptr<TWebSession> TIWServerController::FindSession(const std::string& key,
                                                              const std::string& clientAddress) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(key);
  if (it == m_sessions.end()) return nullptr;
  auto session = it->second;
  if (session->Ended) return nullptr;
  if (session->ClientAddress != clientAddress) {
    WebLog("quillweb: a request for a session of %s came from %s and was refused",
           session->ClientAddress.c_str(), clientAddress.c_str());
    return nullptr;
  }
  const DWORD now = GetTickCount();
  if (now - session->LastRequest > m_timeoutMs) return nullptr;
  session->LastRequest = now;
  return session;
}

std::shared_ptr<TWebSession> TIWServerController::FindSessionByCache(
    const std::string& cacheId, const std::string& clientAddress) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const DWORD now = GetTickCount();
  for (const auto& [key, session] : m_sessions) {
    if (session->CacheId == cacheId) {
      if (session->Ended || session->ClientAddress != clientAddress ||
          now - session->LastRequest > m_timeoutMs) {
        return nullptr;
      }
      return session;
    }
  }
  return nullptr;
}

void TIWServerController::RemoveLocked(const std::string& key) {
  auto it = m_sessions.find(key);
  if (it == m_sessions.end()) return;
  auto session = it->second;
  session->Ended = true;
  if (session->Sid != -1) {
    auto live = std::find(m_live.begin(), m_live.end(), session->Sid);
    if (live != m_live.end()) m_live.erase(live);
  }
  m_sessions.erase(it);
  ClearFolderTree(session->CacheFolder);
  RemoveDirectory(session->CacheFolder.c_str());
}

void TIWServerController::CloseSession(const std::shared_ptr<TWebSession>& session) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RemoveLocked(session->Key);
}

void TIWServerController::Sweep() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const DWORD now = GetTickCount();
  std::vector<std::string> expired;
  for (const auto& [key, session] : m_sessions) {
    if (now - session->LastRequest > m_timeoutMs) expired.push_back(key);
  }
  for (const auto& key : expired) RemoveLocked(key);
}

bool TIWServerController::IsLive(long long sid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::find(m_live.begin(), m_live.end(), sid) != m_live.end();
}

std::vector<long long> TIWServerController::LiveList() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_live;
}

size_t TIWServerController::SessionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sessions.size();
}
