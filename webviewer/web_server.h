// The web viewer's HTTP server: a pool of 32 request threads in front of
// the server controller, its sessions and pages, the static "Files"
// folder, the sessions' thumbnail files and the converted documents.
#pragma once

#include <memory>
#include <string>

#include "platform/win/wintypes.h"

class TIWServerController;

struct TWebServerOptions {
  std::string Address = "0.0.0.0";  // every interface: browsers on the network
  int Port = 80;
  std::string FilesFolder;  // the program's "Files" folder, Windows path with "\"
  std::string CacheFolder;  // private cache folder, Windows path with "\"
  DWORD SessionTimeoutMs = 10 * 60 * 1000;
  int Threads = 32;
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
  void Stop();
  bool BindFailed() const { return m_bindFailed; }
  // The port in use (the bound one when 0 was asked for).
  int Port() const { return m_port; }
  TIWServerController& Controller();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  TWebServerOptions m_options;
  bool m_bindFailed = false;
  int m_port = 0;
};

// The page text of an error inside a request (CP932).
std::string RequestErrorText();
