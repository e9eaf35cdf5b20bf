// The server controller of the web viewer and its sessions: the list of
// live top sessions, the session objects with their read-only desktop
// connection, and the choice of a new session's first page.
//
// Sessions are tracked by a hidden form field holding a random key; a
// session answers only to the client address that opened it and ends after
// ten minutes without a request. The sid of the page URLs is a random
// positive number, and a document URL is honoured only for a live top
// session that passed the password page, from that session's own address.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "platform/win/wintypes.h"

class TIWMainFrm;
class TIWPasswordFrm;
class TIWSubFrm;

// The per-session data: one desktop's read-only connection and the
// session's state.
class TIWUserSession {
 public:
  TIWUserSession();
  ~TIWUserSession();
  // Opens the desktop whose main database file is `path` (read-only);
  // false (no desktop folder) on any failure.
  bool OpenDesktop(const std::string& path);
  void SetSearchText(const std::string& text);
  bool IsOpen() const { return m_connection && m_connection->IsOpen(); }
  CAdoConnection* Connection() { return m_connection.get(); }

  std::string SearchText;
  std::string DesktopFolder;  // with its trailing backslash
  LONG CurrentFolder = -1;
  std::vector<LONG> HitList;
  bool HitsComputed = false;
  LONG FilterFolder = -1;
  long long Sid = -1;
  LONG Did = -1;
  LONG Iid = -1;
  LONG We = -1;

 private:
  std::unique_ptr<CAdoConnection> m_connection;
};

enum class TPageKind { Password, Main, Sub };

// One session of the HTTP server.
struct TWebSession {
  TWebSession();
  ~TWebSession();
  std::string Key;             // the hidden-field key (random, 128 bits in hex)
  std::string CacheId;         // the session's cache folder and address part
  std::string CacheFolder;     // Windows path of that folder, with "\"
  std::string ClientAddress;   // the address that opened it
  long long Sid = -1;          // top sessions: their number in the live list
  bool Authenticated = false;  // passed the password page (or none was set)
  DWORD LastRequest = 0;       // tick count of the last request
  bool Ended = false;
  std::mutex Lock;       // one request of a session at a time
  std::string LastPage;  // the last page sent (CP932) and its UTF-8 form
  std::string LastPageUtf8;
  TIWUserSession User;
  TPageKind Page = TPageKind::Main;
  std::unique_ptr<TIWMainFrm> MainFrm;
  std::unique_ptr<TIWPasswordFrm> PasswordFrm;
  std::unique_ptr<TIWSubFrm> SubFrm;
};

// The URL parameters of a new session, each -1 when missing; reading stops
// at the first one that is missing or not an integer.
struct TSessionParams {
  long long Sid = -1;
  LONG Did = -1;
  LONG Iid = -1;
  LONG We = -1;
};
TSessionParams ReadSessionParams(const std::function<bool(const char*, std::string&)>& get);

class TIWServerController {
 public:
  // `cacheFolder`: a Windows path with "\", private to the server.
  explicit TIWServerController(std::string cacheFolder, DWORD sessionTimeoutMs = 10 * 60 * 1000);
  ~TIWServerController();

  // A new session for a request without a live session key.
  std::shared_ptr<TWebSession> NewSession(const TSessionParams& params,
                                          const std::string& clientAddress);
  // The live session of a key from `clientAddress`; null when unknown,
  // timed out, ended or from another address.
  std::shared_ptr<TWebSession> FindSession(const std::string& key,
                                           const std::string& clientAddress);
  // The session that owns a cache folder, under the same rules.
  std::shared_ptr<TWebSession> FindSessionByCache(const std::string& cacheId,
                                                  const std::string& clientAddress);
  void CloseSession(const std::shared_ptr<TWebSession>& session);
  // Ends the sessions whose time ran out.
  void Sweep();

  bool IsLive(long long sid) const;
  std::vector<long long> LiveList() const;
  size_t SessionCount() const;
  const std::string& CacheFolder() const { return m_cacheFolder; }
  // The server's cache folder for converted documents, with "\".
  std::string ServerCacheFolder() const { return m_cacheFolder + "server\\"; }

 private:
  void StartTopSession(TWebSession& session);
  void RemoveLocked(const std::string& key);
  std::string m_cacheFolder;
  DWORD m_timeoutMs;
  mutable std::mutex m_mutex;  // the live list and the session table
  std::vector<long long> m_live;
  std::map<std::string, std::shared_ptr<TWebSession>> m_sessions;
};

// Random bytes from the system as hex, and a random positive sid.
std::string RandomHex(size_t bytes);
long long RandomSid();
