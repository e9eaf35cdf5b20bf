// The web viewer's HTTP server: a pool of 32 request threads in front of
// the server controller, its sessions and pages, the static "Files"
// folder, the sessions' thumbnail files and the converted documents.
//
// Under load and attack: connections are read and written by event loops,
// so a request takes one of the request threads only once it has arrived
// whole, and slow, idle or guessing clients hold none; the connections are
// bounded by the file limit (with room for the desktops' files) and per
// client address, a newcomer taking the place of the connection that did
// least (never that of a user past the password page); form bodies are held
// within one bound for the server; the head and the body of a request and
// each answer have their own time limits; password checks pass a gate (a
// few at a time, a few waiting per address, turns between networks and
// addresses, rising waits for a failing address) without holding a thread,
// a password longer than any setting is answered unchecked, each password
// page's key is good for one entry and one address is given them at a
// user's pace, and a visitor has no session before its password is
// accepted, so none can be pushed out meanwhile; a desktop a
// writer holds locked is waited for only briefly; documents are streamed
// from their files, only from inside their desktop's folder, a few at once
// to an address or a network and up to a share of the connections in all;
// overlapping or excessive byte ranges are refused.
#pragma once

#include <memory>
#include <string>

#include "platform/win/wintypes.h"
#include "webviewer/login_keys.h"

class TIWServerController;

struct TWebServerOptions {
  std::string Address = "127.0.0.1";  // "0.0.0.0": every interface, browsers on the network
  int Port = 80;
  std::string FilesFolder;  // the program's "Files" folder, Windows path with "\"
  std::string CacheFolder;  // private cache folder, Windows path with "\"
  DWORD SessionTimeoutMs = 10 * 60 * 1000;
  int Threads = 32;
  size_t MaxSessions = 2048;  // live sessions at most (the controller's default)
  // Used login keys remembered at most (by address, network and in all).
  size_t MostUsedLoginKeys = 1 << 16;
  // The pace of the password pages given to one address beyond the first
  // few (CKeyPace); 0: none.
  DWORD LoginPageIntervalMs = CKeyPace::kIntervalMs;
  // The time a connection has for a request's head (from its connection or
  // its previous answer) and for its body, and the time the client of an
  // answer may take none of its bytes.
  DWORD HeaderTimeoutMs = 10 * 1000;
  DWORD BodyTimeoutMs = 30 * 1000;
  DWORD WriteTimeoutMs = 30 * 1000;
  size_t MaxBodyBytes = 1 << 20;  // a form's body at most
  // Connections at most, and from one client address (0: as the file limit
  // allows, and a quarter of that).
  size_t MaxConnections = 0;
  size_t MaxConnectionsPerAddress = 0;
};

class TWebServer {
 public:
  explicit TWebServer(TWebServerOptions options);
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Binds the port and serves on a thread of its own. False when the port
  // cannot be bound (BindFailed) or the server cannot start; the reason is
  // logged.
  bool Start();
  // Stops at once: every connection closes, the cache folder goes. Handlers
  // still running after a moment are left to end on their own (the objects
  // they use are kept).
  void Stop();
  // Stops as the program ends: as Stop, but the sessions and the desktops'
  // connections are left to the end of the process, and the end waits for
  // the cache folder to go however long a busy machine takes (a minute at
  // most: only a file system that stops answering leaves a rest, which the
  // next start removes). The server object must not be used afterwards but
  // may be destroyed.
  void EndWithProgram();
  bool BindFailed() const { return m_bindFailed; }
  // Why the port could not be bound.
  enum class BindFailure { None, InUse, Denied, Other };
  BindFailure BindFailureKind() const { return m_bindFailure; }
  // The port in use (the bound one when 0 was asked for).
  int Port() const { return m_port; }
  TIWServerController& Controller();
  // Connections ended for overrunning a time limit so far, and password
  // checks made (entries refused at the gate without a check not counted).
  unsigned long long SlowConnectionsCut() const;
  unsigned long long PasswordChecksRun() const;
  // Password entries waiting for their check now.
  size_t PasswordEntriesWaiting() const;
  // Connections refused at the door (too many), closed to make room for
  // others, open now, and the bounds.
  unsigned long long ConnectionsRefused() const;
  unsigned long long ConnectionsEvicted() const;
  size_t OpenConnections() const;
  // The files the connections hold: their sockets and the files their
  // answers stream.
  size_t OpenFiles() const;
  size_t MaxConnections() const;
  // Password posts of one network waiting for their check at most (their
  // answers wait), downloads streaming from one address and in all, and
  // the processors and event loops the server was sized by.
  size_t MaxLaterPerNetwork() const;
  size_t MaxDownloadsPerAddress() const;
  size_t MaxDownloads() const;
  unsigned Processors() const;
  int LoopThreads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  TWebServerOptions m_options;
  bool m_bindFailed = false;
  bool m_stopped = false;
  BindFailure m_bindFailure = BindFailure::None;
  int m_port = 0;
};

// The page text of an error inside a request (CP932).
std::string RequestErrorText();
