// The server controller of the web viewer and its sessions: the list of
// live top sessions, the session objects, the shared read-only desktop
// connections they borrow for one request, and the choice of a new
// session's first page.
//
// Sessions are tracked by a hidden form field holding a random key. With a
// password set, a visitor has no session until its password is accepted:
// its password page carries a login key signed with the controller's
// secret instead, bound to its address and good for the session time, so
// no visitor or guesser can push a login in progress out. A session answers
// only to the client address that opened it and ends after ten minutes
// without a request; each document window is a session of its own.
//
// What the user of a session did is told apart from what its page's timer
// sends: a keep-alive keeps the session but is no use of it; a post of
// anything else is, and so is a document window opened from a main page (for
// that page, and for the window itself from its start: its user clicked for
// it and waits for its document). The number of live sessions is bounded,
// high enough that an office's load does not meet it; at the bound, whoever
// holds the most places gives one up. A session still on the password page
// goes first (one of an address whose password failed lately, then one on
// which nothing was done); else a session of the address that holds the most
// sessions, the newcomer counted with its own address and its own taken on a
// tie: of those, one on which nothing was ever done, else the one idle
// longest since its user last did something. A session whose first page is
// being made stays, and so does one whose password is being checked, which
// is not counted either (the gate bounds those), and a new window's own main
// page; when nothing may go, the newcomer gets no session. So a user whose
// address holds fewer sessions than another address loses nothing, whatever
// the others do. The sid of the page URLs is a random positive number, and a
// document URL is honoured only for a live top session that passed the
// password page, from that session's own address. A session's folder for its
// thumbnails is made when it first needs it and goes with the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/ado.h"
#include "platform/win/wintypes.h"
#include "webviewer/login_keys.h"

class TIWMainFrm;
class TIWPasswordFrm;
class TIWSubFrm;

// Read-only connections to the desktops' database files, shared by all
// sessions: a request borrows one and gives it back when it ends, so a
// session holds no database file between its requests. A few idle
// connections per file are kept for the next request, each only while its
// path still names the file it opened: a file put in its place by a rename
// (a compaction, a desktop converted again) is opened anew.
class CDesktopPool {
 public:
  static CDesktopPool& Instance();
  // An open read-only connection to the database file `path` (a desktop's
  // main file or its thumbnail file); null (with the reason in `error`)
  // when it cannot be opened.
  std::unique_ptr<CAdoConnection> Acquire(const std::string& path, std::string& error);
  void Release(const std::string& path, std::unique_ptr<CAdoConnection> connection);
  // Closes every idle connection.
  void Clear();
  // While ending, no connection is handed out: handlers that still run at
  // the program's end stop at their next query instead of working on for
  // answers nobody gets.
  void SetEnding(bool ending);
  bool Ending() const { return m_ending; }
  size_t IdleCount() const;
  // Idle connections kept: as many as requests may run at once for one
  // desktop, and a bound for all desktops together (each holds files).
  static constexpr size_t kIdlePerDesktop = 32;
  static constexpr size_t kIdleTotal = 48;
  // How long a request waits for a desktop a writer holds locked.
  static constexpr DWORD kLockedWaitMs = 1000;

 private:
  // An idle connection and the number of the file its path named when it
  // was opened.
  struct Idle {
    std::unique_ptr<CAdoConnection> Connection;
    std::uint64_t File = 0;
  };

  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<Idle>> m_idle;
  // The connections lent out, with the numbers of their files.
  std::unordered_map<const CAdoConnection*, std::uint64_t> m_lent;
  size_t m_idleCount = 0;
  std::atomic<bool> m_ending{false};
};

// The per-session data: the session's desktop and its state. The desktop's
// connection is borrowed from the pool for one request at a time.
class TIWUserSession {
 public:
  TIWUserSession();
  ~TIWUserSession();
  // Chooses the desktop whose main database file is `path` (read-only);
  // false (no desktop folder) when it does not exist or is no desktop.
  // Throws std::runtime_error when an existing desktop cannot be opened
  // now (the request cannot be served).
  bool OpenDesktop(const std::string& path);
  void SetSearchText(const std::string& text);
  bool IsOpen() const { return !m_path.empty(); }
  // The chosen desktop's connection for this request (borrowed on first
  // use); null without a desktop. Throws std::runtime_error when the
  // desktop cannot be opened now.
  CAdoConnection* Connection();
  // A connection to the chosen desktop's thumbnail file for this request
  // (borrowed on first use), where its thumbnail rows are read: the file
  // beside the main file, which the main program links at every open. The
  // link a main file holds may name another file until then (a desktop
  // copied, or converted through files of other names), and a read-only
  // connection cannot set it. Null without a desktop, or when the file
  // cannot be opened now (its documents then show no picture).
  CAdoConnection* ThumbConnection();
  // Gives the borrowed connections back and forgets a failure; the server
  // calls it when a request of the session ends.
  void ReleaseConnection();
  bool HoldsConnection() const { return m_connection != nullptr; }
  // The chosen desktop could not be opened during this request (the pages
  // may have caught the exception): the server answers an error page.
  bool Unavailable() const { return m_unavailable; }

  std::string SearchText;
  std::string DesktopFolder;  // with its trailing backslash
  LONG CurrentFolder = -1;
  LONG FilterFolder = -1;
  long long Sid = -1;
  LONG Did = -1;
  LONG Iid = -1;
  LONG We = -1;

 private:
  std::string m_path;  // the chosen desktop's main database file
  std::unique_ptr<CAdoConnection> m_connection;
  bool m_unavailable = false;
  std::unique_ptr<CAdoConnection> m_thumbConnection;
  bool m_thumbUnavailable = false;  // during this request
};

enum class TPageKind { Password, Main, Sub };

// What the request threads write into the server's cache folder (the
// sessions' folders, their thumbnails, the folders of conversions and the
// copies they convert) is written through this object. Once the server's
// end began, nothing is, and the end waits for the writes under way before
// it removes the folder for the last time: nothing comes back after it.
class CCacheWrites {
 public:
  // Runs `write` unless the end began; false then, without running it.
  bool Run(const std::function<bool()>& write);
  // No write begins from now on.
  void Stop();
  // Returns once the writes under way ended.
  void Wait();

 private:
  std::atomic<int> m_running{0};
  std::atomic<bool> m_ending{false};
};

// One session of the HTTP server.
struct TWebSession {
  TWebSession();
  // Removes the session's folder (when it made one): no request of the
  // session runs any more.
  ~TWebSession();
  // Writes into the session's folder through `write`, the folder made
  // first when it is needed: the folder for its thumbnails and the
  // conversions of its document windows. False without running it when
  // the server's end began, or when the folder cannot be made (or the
  // session ended before it was).
  bool WriteInFolder(const std::function<bool()>& write);

  std::string Key;      // the hidden-field key (random, 128 bits in hex)
  std::string CacheId;  // the session's cache folder and address part
  // The secret of the session's cookie (random, 128 bits in hex): a
  // document converted for the session is served only to a request that
  // carries it.
  std::string CacheKey;
  std::string CacheFolder;     // Windows path of that folder, with "\"
  std::string ClientAddress;   // the address that opened it
  long long Sid = -1;          // top sessions: their number in the live list
  bool Authenticated = false;  // passed the password page (or none was set)
  // Its user did something on it: posted anything but its page's
  // keep-alive, or opened a document window from it (a document window
  // itself is in use from its start); LastUse is the tick count of the
  // last such request (of its first page until then).
  bool Used = false;
  DWORD LastUse = 0;
  std::atomic<bool> Presented{false};  // sent a password to be checked
  std::atomic<int> ChecksPending{0};   // of its passwords, those not yet checked
  bool AddressFailed = false;          // opened from an address whose password failed lately
  DWORD Started = 0;                   // tick count of its first page
  unsigned long long Serial = 0;       // the order in which the sessions were made
  DWORD LastRequest = 0;               // tick count of the last request
  // Its first page is being made (guarded by the controller's lock): it
  // is not pushed out meanwhile.
  bool Opening = false;
  int PasswordFailures = 0;  // wrong entries of this session
  std::atomic<bool> Ended{false};
  std::atomic<bool> FolderMade{false};  // the session's folder exists
  // The server's writes into its cache folder (none for a page that is no
  // session).
  std::shared_ptr<CCacheWrites> Writes;
  // A document window's top session (the one whose link opened it): its
  // conversions go into that session's folder and are served to it alone,
  // and the folder stays while the window needs it.
  std::shared_ptr<TWebSession> Top;
  // The server's whole cache folder goes at its end, this session's folder
  // with it: the session need not remove its own.
  std::atomic<bool> FolderGoesWithCache{false};
  std::mutex Lock;       // one request of a session at a time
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

// What a request of a session tells of its user.
enum class TSessionUse {
  KeepAlive,  // its page's timer (or a look-up): keeps the session, no use of it
  Act,        // its user did something: a click, a form, a window taking its document
};

class TIWServerController {
 public:
  // `cacheFolder`: a Windows path with "\", private to the server.
  // The folder is made at once, with a lock file that marks it as in use
  // until the controller ends; the controller removes it at its end.
  explicit TIWServerController(std::string cacheFolder, DWORD sessionTimeoutMs = 10 * 60 * 1000,
                               size_t maxSessions = kDefaultMaxSessions,
                               size_t mostUsedLoginKeys = kMostUsedLoginKeys);
  ~TIWServerController();

  static constexpr size_t kDefaultMaxSessions = 2048;

  // A new session for a request without a live session key.
  // `addressFailed`: a password from the client's address failed lately
  // (the session goes first when sessions are pushed out, until its own
  // password is being checked or was accepted).
  // `opening`: its first page is being made; it is not pushed out until
  // Opened.
  std::shared_ptr<TWebSession> NewSession(const TSessionParams& params,
                                          const std::string& clientAddress,
                                          bool addressFailed = false, bool opening = false);
  // Whether a document window may open for the top session `sid`: it is
  // live, passed the password page and is `clientAddress`'s own.
  bool MayOpenDocument(long long sid, const std::string& clientAddress) const;
  // A top session that passed the password page, made once a password
  // from `clientAddress` was accepted (a visitor on the password page has
  // no session).
  std::shared_ptr<TWebSession> NewLoggedInSession(const std::string& clientAddress,
                                                  bool opening = false);
  // The first page of a session made `opening` was made (or failed): the
  // session may be pushed out from now on.
  void Opened(TWebSession& session);

  // The key of a password page: no session stands behind it. It holds the
  // time it was made, a random part and a tag over both and the client's
  // address under the controller's secret, so a password sent with it
  // needs nothing kept for the visitor. Hex digits, longer than a
  // session's key.
  std::string LoginKey(const std::string& clientAddress) const;
  // Whether `key` is a login key this controller made for `clientAddress`
  // within the session time; `made` gets the tick count it was made and
  // `id` its random part.
  bool ReadLoginKey(const std::string& key, const std::string& clientAddress, DWORD& made,
                    std::string& id) const;
  static constexpr size_t kLoginKeyLength = 8 + 16 + 32;
  // ReadLoginKey, and the key is used up: it is refused from then on. The
  // keys used within the session time are remembered by the address they
  // were made for, within bounds of an address, a network and all
  // (CUsedLoginKeys): what one client uses never voids another's keys.
  bool TakeLoginKey(const std::string& key, const std::string& clientAddress, DWORD& made,
                    std::string& id);
  static constexpr size_t kMostUsedLoginKeys = 1 << 16;

  // The live session of a key from `clientAddress`; null when unknown,
  // timed out, ended or from another address. The request keeps the
  // session alive, and `use` tells whether its user did something.
  std::shared_ptr<TWebSession> FindSession(const std::string& key, const std::string& clientAddress,
                                           TSessionUse use = TSessionUse::KeepAlive);
  // The session that owns a cache folder, under the same rules.
  std::shared_ptr<TWebSession> FindSessionByCache(const std::string& cacheId,
                                                  const std::string& clientAddress);
  void CloseSession(const std::shared_ptr<TWebSession>& session);
  // Gives the session a new key once its password was accepted: the key it
  // had before (which others may have seen) no longer finds it.
  void RenewKey(const std::shared_ptr<TWebSession>& session);
  // Ends the sessions whose time ran out.
  void Sweep();
  // Ends every session and removes the cache folder (the destructor does
  // it too); nothing is made in the folder afterwards.
  void Close();
  // At the end of the program: ends every session as Close does but
  // leaves their objects to the end of the process (nothing of theirs is
  // written anywhere), and begins to remove the cache folder on a thread of
  // its own, while the rest of the end goes on.
  void BeginEnd();
  // Waits for the cache folder to go, `mostMs` at most; what is left then
  // goes at the next start. True when the folder went in that time.
  bool FinishEnd(DWORD mostMs);

  bool IsLive(long long sid) const;
  std::vector<long long> LiveList() const;
  size_t SessionCount() const;
  const std::string& CacheFolder() const { return m_cacheFolder; }

 private:
  using Graveyard = std::vector<std::shared_ptr<TWebSession>>;
  // A new session object of `clientAddress` with its random keys, in no
  // table yet.
  std::shared_ptr<TWebSession> MakeSession(const std::string& clientAddress) const;
  void StartTopSession(TWebSession& session);
  // Takes the session out of the tables; the session itself (and its
  // folder) goes once `dead` is released, outside the lock.
  void RemoveLocked(const std::string& key, Graveyard& dead);
  // Marks every session ended, its folder going with the cache folder,
  // and the controller closed; true the first time.
  bool EndSessionsLocked();
  // Pushes out one session to make room for `newcomer`; false when none
  // may go.
  bool EvictOneLocked(Graveyard& dead, const TWebSession& newcomer);
  // Makes room for `newcomer` while the counted sessions fill the table;
  // false when nothing may go for it.
  bool MakeRoomLocked(Graveyard& dead, const TWebSession& newcomer);
  void SweepLocked(Graveyard& dead);
  std::string LoginKeyTag(const std::string& made, const std::string& id,
                          const std::string& clientAddress) const;
  std::string m_cacheFolder;
  std::string m_secret;  // random, the tag key of the login keys
  DWORD m_timeoutMs;
  CUsedLoginKeys m_usedKeys;
  size_t m_maxSessions;
  unsigned long long m_evictions = 0;
  mutable std::atomic<unsigned long long> m_serials{0};
  HANDLE m_lockFile = nullptr;
  std::atomic<bool> m_closed{false};
  const std::shared_ptr<CCacheWrites> m_writes = std::make_shared<CCacheWrites>();
  std::shared_future<void> m_removed;  // the cache folder went (BeginEnd)
  mutable std::mutex m_mutex;          // the live list and the session table
  std::vector<long long> m_live;
  std::map<std::string, std::shared_ptr<TWebSession>> m_sessions;
  std::map<std::string, std::shared_ptr<TWebSession>> m_byCache;  // by CacheId
};

// Removes the cache folders "<temp><prefix>*" that no running server holds
// (left by a server that was killed).
void RemoveStaleCacheFolders(const std::string& tempFolder, const std::string& prefix);

// Random bytes from the system as hex, and a random positive sid.
std::string RandomHex(size_t bytes);
long long RandomSid();
