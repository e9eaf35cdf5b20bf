#include "webviewer/web_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/file_transfer.h"
#include "common/sjis_scan.h"
#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/held_folder.h"
#include "platform/fs/path_map.h"
#include "platform/sys/crypto.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "store/db_password.h"
#include "store/desktop_files.h"
#include "webviewer/pages.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  platform::sys::RandomBytes(raw.data(), raw.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

long long RandomSid() {
  unsigned long long value = 0;
  platform::sys::RandomBytes(&value, sizeof value);
  // A positive decimal number of up to 62 bits, never 0 or -1.
  return static_cast<long long>((value >> 2) | 1);
}

// ---- CDesktopPool ----

CDesktopPool& CDesktopPool::Instance() {
  // Never destroyed: at the program's end the database layer's own tables
  // may be gone before it. The server closes the idle connections when it
  // stops.
  static CDesktopPool* pool = new CDesktopPool;
  return *pool;
}

namespace {

// The number of the file `path` names now; 0 when it cannot be read.
std::uint64_t FileNumber(const std::string& path) {
  platform::fs::FileIdentity identity;
  if (!platform::fs::ReadFileIdentity(path, identity) || identity.folder) return 0;
  return identity.inode;
}

}  // namespace

std::unique_ptr<CAdoConnection> CDesktopPool::Acquire(const std::string& path, std::string& error) {
  if (m_ending) {
    error = "the server is ending";
    return nullptr;
  }
  // Read before the file is opened: a file put in its place meanwhile
  // only has the next request open it again.
  const std::uint64_t file = FileNumber(path);
  std::unique_ptr<CAdoConnection> connection;
  std::vector<std::unique_ptr<CAdoConnection>> stale;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_idle.find(path);
    while (it != m_idle.end() && !it->second.empty() && !connection) {
      Idle idle = std::move(it->second.back());
      it->second.pop_back();
      --m_idleCount;
      // A connection to a file no longer under the path would show the
      // rows of that file for good.
      if (file != 0 && idle.File == file) {
        connection = std::move(idle.Connection);
        m_lent[connection.get()] = file;
      } else {
        stale.push_back(std::move(idle.Connection));
      }
    }
  }
  for (auto& old : stale) old->Close();
  if (connection) return connection;
  connection = std::make_unique<CAdoConnection>();
  // A desktop a writer holds locked keeps a page waiting only briefly; it
  // is then shown as one that cannot be opened now.
  connection->SetBusyTimeout(kLockedWaitMs);
  const std::string password = GetDesktopDbPassword();
  if (!connection->Open(path.c_str(), adModeRead, password.c_str())) {
    const auto& errors = connection->GetErrors();
    error = errors.empty() ? std::string("unknown reason") : errors.front().Description;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lent[connection.get()] = file;
  return connection;
}

void CDesktopPool::Release(const std::string& path, std::unique_ptr<CAdoConnection> connection) {
  if (!connection) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint64_t file = 0;
    if (auto lent = m_lent.find(connection.get()); lent != m_lent.end()) {
      file = lent->second;
      m_lent.erase(lent);
    }
    auto& idle = m_idle[path];
    if (file != 0 && idle.size() < kIdlePerDesktop && m_idleCount < kIdleTotal &&
        connection->IsOpen()) {
      idle.push_back(Idle{std::move(connection), file});
      ++m_idleCount;
      return;
    }
  }
  if (connection->IsOpen()) connection->Close();
}

void CDesktopPool::SetEnding(bool ending) { m_ending = ending; }

void CDesktopPool::Clear() {
  std::map<std::string, std::vector<Idle>> idle;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    idle.swap(m_idle);
    m_idleCount = 0;
  }
  for (auto& [path, list] : idle) {
    for (auto& entry : list) entry.Connection->Close();
  }
}

size_t CDesktopPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t count = 0;
  for (const auto& [path, list] : m_idle) count += list.size();
  return count;
}

// ---- TIWUserSession ----

TIWUserSession::TIWUserSession() = default;
TIWUserSession::~TIWUserSession() { ReleaseConnection(); }

bool TIWUserSession::OpenDesktop(const std::string& path) {
  ReleaseConnection();
  m_path.clear();
  DesktopFolder.clear();
  std::string error;
  auto connection = CDesktopPool::Instance().Acquire(path, error);
  if (!connection) {
    if (!CDesktopPool::Instance().Ending()) {
      WebLog("quillweb: the desktop \"%s\" cannot be opened (%s)",
             platform::fs::PathForUser(path).c_str(), error.c_str());
    }
    // A desktop that is there but cannot be opened now (no file handles
    // left, a locked file) is a request that cannot be served, not a
    // desktop without folders.
    if (FileExists(path)) {
      m_unavailable = true;
      throw std::runtime_error(
          platform::text::ToUtf8Lossy("the desktop cannot be opened: " + error));
    }
    return false;
  }
  m_path = path;
  m_connection = std::move(connection);
  DesktopFolder = FolderOfPathWithSlash(path);
  return true;
}

CAdoConnection* TIWUserSession::Connection() {
  if (m_connection) return m_connection.get();
  if (m_path.empty()) return nullptr;
  if (m_unavailable) throw std::runtime_error("the desktop cannot be opened");
  std::string error;
  m_connection = CDesktopPool::Instance().Acquire(m_path, error);
  if (!m_connection) {
    if (!CDesktopPool::Instance().Ending()) {
      WebLog("quillweb: the desktop \"%s\" cannot be opened (%s)",
             platform::fs::PathForUser(m_path).c_str(), error.c_str());
    }
    m_unavailable = true;
    throw std::runtime_error(platform::text::ToUtf8Lossy("the desktop cannot be opened: " + error));
  }
  return m_connection.get();
}

CAdoConnection* TIWUserSession::ThumbConnection() {
  if (m_thumbConnection) return m_thumbConnection.get();
  if (m_path.empty() || m_thumbUnavailable) return nullptr;
  std::string error;
  const std::string path = GetThumbnailDbPath(m_path);
  m_thumbConnection = CDesktopPool::Instance().Acquire(path, error);
  if (!m_thumbConnection) {
    // Tried once a request: the documents show no picture.
    m_thumbUnavailable = true;
    if (!CDesktopPool::Instance().Ending()) {
      WebLog("quillweb: the thumbnail file \"%s\" cannot be opened (%s)",
             platform::fs::PathForUser(path).c_str(), error.c_str());
    }
  }
  return m_thumbConnection.get();
}

void TIWUserSession::ReleaseConnection() {
  if (m_connection) CDesktopPool::Instance().Release(m_path, std::move(m_connection));
  m_connection.reset();
  m_unavailable = false;
  if (m_thumbConnection) {
    CDesktopPool::Instance().Release(GetThumbnailDbPath(m_path), std::move(m_thumbConnection));
  }
  m_thumbConnection.reset();
  m_thumbUnavailable = false;
}

void TIWUserSession::SetSearchText(const std::string& text) { SearchText = text; }

// ---- TWebSession ----

TWebSession::TWebSession() = default;

TWebSession::~TWebSession() {
  if (FolderMade && !FolderGoesWithCache && CacheFolder.size() > CacheId.size() + 1) {
    // Removed through descriptors, below the server's cache folder: no
    // link in it is followed.
    const std::string base = CacheFolder.substr(0, CacheFolder.size() - CacheId.size() - 1);
    platform::fs::DeleteFolderTreeBelow(base.c_str(), CacheId.c_str());
  }
}

bool TWebSession::WriteInFolder(const std::function<bool()>& write) {
  auto made = [this, &write] {
    // A document window's conversion may make its top session's folder
    // while a request of that session runs: making it twice does no harm.
    if (!FolderMade) {
      if (Ended || CacheFolder.empty()) return false;
      if (!MakeSureDirectoryPathExists(CacheFolder.c_str())) return false;
      FolderMade = true;
    }
    return write();
  };
  return Writes ? Writes->Run(made) : made();
}

// ---- CCacheWrites ----

bool CCacheWrites::Run(const std::function<bool()>& write) {
  // Counted before the end is looked at, as the end marks itself before it
  // waits for the count: either the end waits for this write, or the write
  // sees the end.
  ++m_running;
  struct CDone {
    std::atomic<int>& running;
    ~CDone() {
      if (--running == 0) running.notify_all();
    }
  } done{m_running};
  if (m_ending) return false;
  return write();
}

void CCacheWrites::Stop() { m_ending = true; }

void CCacheWrites::Wait() {
  for (int running = m_running; running != 0; running = m_running) m_running.wait(running);
}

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

namespace {
constexpr char kLockName[] = "in-use.lock";

// Holds the lock file of a cache folder open without sharing: while it is
// open, no other server takes the folder for a stale one.
HANDLE HoldLockFile(const std::string& folder) {
  HANDLE h = CreateFile((folder + kLockName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
}  // namespace

void RemoveStaleCacheFolders(const std::string& tempFolder, const std::string& prefix) {
  std::string temp = tempFolder;
  if (!temp.empty() && !common::EndsWithCharSjis(temp, '\\')) temp += '\\';
  std::vector<std::string> stale;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile((temp + prefix + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    const std::string folder = temp + data.cFileName + "\\";
    // A running server holds its lock file open without sharing; a folder
    // whose lock file opens (or that has none) belongs to no server.
    HANDLE lock = CreateFile((folder + kLockName).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock != INVALID_HANDLE_VALUE) {
      CloseHandle(lock);
      stale.push_back(folder);
    } else if (GetLastError() != ERROR_SHARING_VIOLATION) {
      stale.push_back(folder);
    }
  } while (FindNextFile(find, &data));
  FindClose(find);
  for (const auto& folder : stale) {
    WebLog("quillweb: removing the cache folder \"%s\" of a server that ended",
           platform::fs::PathForUser(folder).c_str());
    ClearFolderTree(folder);
    RemoveDirectory(folder.c_str());
  }
}

TIWServerController::TIWServerController(std::string cacheFolder, DWORD sessionTimeoutMs,
                                         size_t maxSessions, size_t mostUsedLoginKeys)
    : m_cacheFolder(std::move(cacheFolder)),
      m_timeoutMs(sessionTimeoutMs),
      m_usedKeys(sessionTimeoutMs, mostUsedLoginKeys),
      m_maxSessions(maxSessions < 1 ? 1 : maxSessions) {
  if (!m_cacheFolder.empty() && !common::EndsWithCharSjis(m_cacheFolder, '\\'))
    m_cacheFolder += '\\';
  MakeSureDirectoryPathExists(m_cacheFolder.c_str());
  m_lockFile = HoldLockFile(m_cacheFolder);
  m_secret.resize(32);
  platform::sys::RandomBytes(m_secret.data(), m_secret.size());
}

TIWServerController::~TIWServerController() { Close(); }

namespace {
// The threads that remove the sessions' folders at the end: a full table
// leaves tens of thousands of thumbnails, and a machine busy with other
// work (or a flood of clients) gives each thread only a part of a
// processor.
constexpr size_t kRemovalThreads = 4;

// Removes a server's cache folder (a Windows path with its "\\") through
// descriptors, the sessions' folders on a few threads at once: thousands
// of thumbnails after a busy day go in a moment, and no link in it is
// followed.
void RemoveFolderTree(const std::string& cacheFolder) {
  std::vector<std::string> sessions;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile((cacheFolder + "*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name != "." && name != ".." && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        sessions.push_back(name);
      }
    } while (FindNextFile(find, &data));
    FindClose(find);
  }
  std::atomic<size_t> next{0};
  auto remove = [&] {
    for (size_t i; (i = next++) < sessions.size();) {
      platform::fs::DeleteFolderTreeBelow(cacheFolder.c_str(), sessions[i].c_str());
    }
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < kRemovalThreads && t * 64 < sessions.size(); ++t)
    helpers.emplace_back(remove);
  remove();
  for (auto& helper : helpers) helper.join();
  // What is left (the lock file, a folder made meanwhile) with the folder.
  const std::string folder = cacheFolder.substr(0, cacheFolder.size() - 1);
  const std::string parent = common::FolderOfPath(folder);
  const std::string name = common::FileNameOfPath(folder);
  if (parent.empty() || name.empty() ||
      !platform::fs::DeleteFolderTreeBelow((parent + "\\").c_str(), name.c_str())) {
    ClearFolderTree(cacheFolder);
    RemoveDirectory(cacheFolder.c_str());
  }
}

// Removes the cache folder at the server's end: no write into it begins
// any more, it goes while those under way end, and what they left goes
// once they did.
void RemoveCacheFolder(const std::string& cacheFolder, CCacheWrites& writes) {
  writes.Stop();
  RemoveFolderTree(cacheFolder);
  writes.Wait();
  if (GetFileAttributes(cacheFolder.c_str()) != INVALID_FILE_ATTRIBUTES) {
    RemoveFolderTree(cacheFolder);
  }
}
}  // namespace

bool TIWServerController::EndSessionsLocked() {
  // In one step under the lock: a session in the table is ended here, one
  // made from now on is ended as it is made, and no write into the folder
  // begins any more, so none of them makes its folder again.
  const bool first = !m_closed.exchange(true);
  m_writes->Stop();
  for (auto& [key, session] : m_sessions) {
    session->Ended = true;
    session->FolderGoesWithCache = true;
  }
  return first;
}

void TIWServerController::Close() {
  Graveyard dead;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    first = EndSessionsLocked();
    for (auto& [key, session] : m_sessions) dead.push_back(session);
    m_sessions.clear();
    m_byCache.clear();
    m_live.clear();
  }
  dead.clear();
  if (m_lockFile) CloseHandle(m_lockFile);
  m_lockFile = nullptr;
  // The whole folder goes: the sessions' thumbnails and the converted
  // documents are of no use to a later server.
  if (!m_cacheFolder.empty() && first) RemoveCacheFolder(m_cacheFolder, *m_writes);
}

void TIWServerController::BeginEnd() {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    first = EndSessionsLocked();
  }
  if (m_lockFile) CloseHandle(m_lockFile);
  m_lockFile = nullptr;
  if (m_cacheFolder.empty() || !first) return;
  // The folder goes on a thread of its own, which the end waits for a
  // while only: with its lock file closed, what is left of it is a stale
  // folder that the next start removes.
  auto removed = std::make_shared<std::promise<void>>();
  m_removed = removed->get_future().share();
  std::thread([folder = m_cacheFolder, writes = m_writes, removed] {
    RemoveCacheFolder(folder, *writes);
    removed->set_value();
  }).detach();
}

bool TIWServerController::FinishEnd(DWORD mostMs) {
  if (!m_removed.valid() ||
      m_removed.wait_for(std::chrono::milliseconds(mostMs)) == std::future_status::ready) {
    return true;
  }
  WebLog("quillweb: the rest of the cache folder \"%s\" is removed at the next start",
         platform::fs::PathForUser(m_cacheFolder).c_str());
  return false;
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

std::shared_ptr<TWebSession> TIWServerController::MakeSession(
    const std::string& clientAddress) const {
  auto session = std::make_shared<TWebSession>();
  session->Key = RandomHex(16);
  session->CacheId = RandomHex(8);
  session->CacheKey = RandomHex(16);
  session->CacheFolder = m_cacheFolder + session->CacheId + "\\";
  session->Writes = m_writes;
  session->ClientAddress = clientAddress;
  session->Started = session->LastRequest = session->LastUse = GetTickCount();
  session->Serial = ++m_serials;
  return session;
}

std::shared_ptr<TWebSession> TIWServerController::NewSession(const TSessionParams& params,
                                                             const std::string& clientAddress,
                                                             bool addressFailed, bool opening) {
  Graveyard dead;
  {
    // Sessions whose time ran out go first: their links open nothing.
    std::lock_guard<std::mutex> lock(m_mutex);
    SweepLocked(dead);
  }
  auto session = MakeSession(clientAddress);
  session->AddressFailed = addressFailed;
  session->User.Sid = params.Sid;
  session->User.Did = params.Did;
  session->User.Iid = params.Iid;
  session->User.We = params.We;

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
          session->Top = top;
          // A document opened from a page is its user's doing there.
          top->Used = true;
          top->LastUse = top->LastRequest = session->Started;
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
    // Its user opened it with a click and waits for its document, which
    // its page asks for at once: it is in use from its start, so that at
    // the bound its address gives up a session idle longer first.
    session->Used = true;
  } else {
    StartTopSession(*session);
  }
  {
    // The bound holds under the same lock as the insertion: visitors that
    // arrive together never pass it.
    std::lock_guard<std::mutex> lock(m_mutex);
    // When no session may go for it, a visitor gets its page but no
    // session (its form leads back to the start), and a document window is
    // refused.
    if (!MakeRoomLocked(dead, *session)) {
      session->Ended = true;
      return session;
    }
    session->Opening = opening;
    // After the end a session makes nothing in the folder that went.
    if (m_closed) session->Ended = true;
    if (session->Sid != -1) m_live.push_back(session->Sid);
    m_sessions[session->Key] = session;
    m_byCache[session->CacheId] = session;
  }
  // The sessions that went are destroyed here, outside the lock.
  return session;
}

bool TIWServerController::MakeRoomLocked(Graveyard& dead, const TWebSession& newcomer) {
  // Sessions whose password is being checked are not counted: they are
  // bounded by the entries the gate keeps.
  auto counted = [this] {
    size_t n = 0;
    for (const auto& [key, s] : m_sessions) n += s->ChecksPending > 0 ? 0 : 1;
    return n;
  };
  while (counted() >= m_maxSessions) {
    const size_t before = m_sessions.size();
    if (!EvictOneLocked(dead, newcomer)) return false;
    if (m_sessions.size() == before) break;
  }
  return true;
}

bool TIWServerController::MayOpenDocument(long long sid, const std::string& clientAddress) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (std::find(m_live.begin(), m_live.end(), sid) == m_live.end()) return false;
  for (const auto& [key, top] : m_sessions) {
    if (top->Sid == sid && !top->Ended && top->Authenticated &&
        top->ClientAddress == clientAddress) {
      return true;
    }
  }
  return false;
}

std::shared_ptr<TWebSession> TIWServerController::NewLoggedInSession(
    const std::string& clientAddress, bool opening) {
  Graveyard dead;
  auto session = MakeSession(clientAddress);
  StartTopSession(*session);
  session->Authenticated = true;
  session->Presented = true;
  session->Page = TPageKind::Main;
  std::lock_guard<std::mutex> lock(m_mutex);
  SweepLocked(dead);
  // A session that passed the password page is never refused: when no
  // session may go for it, it is kept beyond the bound (the gate bounds
  // the logins).
  MakeRoomLocked(dead, *session);
  session->Opening = opening;
  if (m_closed) session->Ended = true;
  m_live.push_back(session->Sid);
  m_sessions[session->Key] = session;
  m_byCache[session->CacheId] = session;
  return session;
}

std::string TIWServerController::LoginKeyTag(const std::string& made, const std::string& id,
                                             const std::string& clientAddress) const {
  const std::string tag =
      platform::sys::MessageTag(m_secret, "login\n" + made + "\n" + id + "\n" + clientAddress);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 16; ++i) {
    const unsigned char c = static_cast<unsigned char>(tag[i]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string TIWServerController::LoginKey(const std::string& clientAddress) const {
  char made[9];
  std::snprintf(made, sizeof made, "%08lx", static_cast<unsigned long>(GetTickCount()));
  const std::string id = RandomHex(8);
  return made + id + LoginKeyTag(made, id, clientAddress);
}

bool TIWServerController::ReadLoginKey(const std::string& key, const std::string& clientAddress,
                                       DWORD& made, std::string& id) const {
  if (key.size() != kLoginKeyLength) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string madeText = key.substr(0, 8);
  const std::string idText = key.substr(8, 16);
  if (!platform::sys::EqualInConstantTime(key.substr(24),
                                          LoginKeyTag(madeText, idText, clientAddress))) {
    return false;
  }
  const DWORD when = static_cast<DWORD>(std::strtoul(madeText.c_str(), nullptr, 16));
  if (GetTickCount() - when > m_timeoutMs) return false;
  made = when;
  id = idText;
  return true;
}

bool TIWServerController::TakeLoginKey(const std::string& key, const std::string& clientAddress,
                                       DWORD& made, std::string& id) {
  if (!ReadLoginKey(key, clientAddress, made, id)) return false;
  const unsigned long long number = std::strtoull(id.c_str(), nullptr, 16);
  return m_usedKeys.Take(clientAddress, number, made, GetTickCount());
}

std::shared_ptr<TWebSession> TIWServerController::FindSession(const std::string& key,
                                                              const std::string& clientAddress,
                                                              TSessionUse use) {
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
  if (use == TSessionUse::Act) {
    session->Used = true;
    session->LastUse = now;
  }
  return session;
}

std::shared_ptr<TWebSession> TIWServerController::FindSessionByCache(
    const std::string& cacheId, const std::string& clientAddress) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_byCache.find(cacheId);
  if (it == m_byCache.end()) return nullptr;
  auto session = it->second;
  if (session->Ended || session->ClientAddress != clientAddress ||
      GetTickCount() - session->LastRequest > m_timeoutMs) {
    return nullptr;
  }
  return session;
}

void TIWServerController::RemoveLocked(const std::string& key, Graveyard& dead) {
  auto it = m_sessions.find(key);
  if (it == m_sessions.end()) return;
  auto session = it->second;
  session->Ended = true;
  if (session->Sid != -1) {
    auto live = std::find(m_live.begin(), m_live.end(), session->Sid);
    if (live != m_live.end()) m_live.erase(live);
  }
  m_sessions.erase(it);
  m_byCache.erase(session->CacheId);
  // Its folder goes with the session object, after the request that may
  // still run for it.
  dead.push_back(std::move(session));
}

void TIWServerController::RenewKey(const std::shared_ptr<TWebSession>& session) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(session->Key);
  if (it == m_sessions.end() || it->second != session) return;
  m_sessions.erase(it);
  session->Key = RandomHex(16);
  m_sessions[session->Key] = session;
}

// The one rule of a full table: whoever holds the most places gives one
// up. A session still on the password page goes first (one of an address
// whose password failed lately, then one on which nothing was done); else
// a session of the address that holds the most sessions, the newcomer
// counted with its own address and its own taken on a tie: of those, one
// on which nothing was ever done, else the one idle longest since its user
// last did something. A session whose first page is being made or whose
// password is being checked stays, and so does a new window's own main
// page; when none of those addresses has one that may go, the newcomer
// gets none.
bool TIWServerController::EvictOneLocked(Graveyard& dead, const TWebSession& newcomer) {
  const DWORD now = GetTickCount();
  const std::string& from = newcomer.ClientAddress;
  std::unordered_map<std::string, size_t> held{{from, 1}};
  for (const auto& [key, session] : m_sessions) ++held[session->ClientAddress];
  size_t most = 0;
  for (const auto& [address, count] : held) most = std::max(most, count);
  // The order in which the sessions that may go are taken: the password
  // page's own two kinds, then the addresses that hold the most, the
  // newcomer's own first; within them nothing done before something done,
  // then the one idle longest (of those idle as long, the older).
  using TOrder = std::tuple<int, long long, bool, bool, long long, unsigned long long>;
  std::string victim;
  TOrder victimOrder{};
  for (const auto& [key, session] : m_sessions) {
    if (session->ChecksPending > 0 || session->Opening) continue;
    if (newcomer.Sid == -1 && session.get() == newcomer.Top.get()) continue;
    int step = 2;
    if (!session->Authenticated && session->AddressFailed) {
      step = 0;
    } else if (!session->Authenticated && !session->Used && !session->Presented) {
      step = 1;
    } else if (held[session->ClientAddress] != most) {
      continue;
    }
    const TOrder order{step,
                       -static_cast<long long>(held[session->ClientAddress]),
                       session->ClientAddress != from,
                       session->Used || session->Presented,
                       -static_cast<long long>(now - session->LastUse),
                       session->Serial};
    if (victim.empty() || order < victimOrder) {
      victim = key;
      victimOrder = order;
    }
  }
  if (victim.empty()) return false;
  // Once the bound is reached every new visitor ends an old session: the
  // log says so now and then, not for each one.
  if (m_evictions++ % 256 == 0) {
    WebLog("quillweb: %zu sessions are live; the session of %s idle for %lu s ends (%llu so far)",
           m_sessions.size(), m_sessions[victim]->ClientAddress.c_str(),
           static_cast<unsigned long>(-std::get<4>(victimOrder) / 1000), m_evictions);
  }
  RemoveLocked(victim, dead);
  return true;
}

void TIWServerController::Opened(TWebSession& session) {
  std::lock_guard<std::mutex> lock(m_mutex);
  session.Opening = false;
}

void TIWServerController::CloseSession(const std::shared_ptr<TWebSession>& session) {
  Graveyard dead;
  std::lock_guard<std::mutex> lock(m_mutex);
  RemoveLocked(session->Key, dead);
  // `dead` goes after the lock (declared before it).
}

void TIWServerController::SweepLocked(Graveyard& dead) {
  const DWORD now = GetTickCount();
  std::vector<std::string> expired;
  for (const auto& [key, session] : m_sessions) {
    if (now - session->LastRequest > m_timeoutMs) expired.push_back(key);
  }
  for (const auto& key : expired) RemoveLocked(key, dead);
}

void TIWServerController::Sweep() {
  Graveyard dead;
  std::lock_guard<std::mutex> lock(m_mutex);
  SweepLocked(dead);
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
