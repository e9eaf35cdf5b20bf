// A small HTTP server for the program's pages: requests and answers as
// plain values, handlers by method and path pattern, and connections read
// and written through timed sockets, so a request's head (with the wait
// for it), its body and each part of its answer have their own time and a
// connection whose step overruns it ends.
//
// Times are milliseconds; this header does without <chrono> so that it can
// be included by files compiled with CP932 literals.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace platform::http {

// The request a handler serves; valid during the handler only.
class CRequest {
 public:
  explicit CRequest(const httplib::Request& native) : m_native(native) {}
  const std::string& Method() const;
  const std::string& Path() const;
  const std::string& RemoteAddress() const;
  // The `index`th group of the path pattern that matched.
  std::string Match(std::size_t index) const;
  bool HasParam(const char* name) const;
  // The first value of a query or form field; empty when missing.
  std::string Param(const char* name) const;
  // Every query and form field (UTF-8 as sent).
  const std::multimap<std::string, std::string>& Params() const;

 private:
  const httplib::Request& m_native;
};

// The answer a handler makes.
class CResponse {
 public:
  explicit CResponse(httplib::Response& native) : m_native(native) {}
  void SetStatus(int status);
  void SetHeader(const std::string& name, const std::string& value);
  void SetContent(const std::string& body, const std::string& type);
  // Writes a part of the answer; false when the connection is gone.
  using PartWriter = std::function<bool(const char* data, std::size_t size)>;
  // Writes the bytes of the answer from `offset`, at most `length` of them,
  // through `write`; false ends the connection short.
  using Provider =
      std::function<bool(std::size_t offset, std::size_t length, const PartWriter& write)>;
  // An answer of `length` bytes produced a part at a time (byte ranges of
  // the request are served from it).
  void SetContentProvider(std::size_t length, const std::string& type, Provider provider);

 private:
  httplib::Response& m_native;
};

using Handler = std::function<void(const CRequest&, CResponse&)>;

struct TServerLimits {
  // The time of a request's head (from its connection or the previous
  // answer), of its body and of its answer.
  unsigned HeaderMs = 10 * 1000;
  unsigned BodyMs = 30 * 1000;
  unsigned AnswerMs = 30 * 1000;
  int ConnectionThreads = 32;           // connections served at a time
  std::size_t KeepAliveRequests = 100;  // requests of one connection
  std::size_t MaxBodyBytes = 1 << 20;
  // Byte ranges one request may ask for; more than this, or ranges that
  // overlap, are refused with 416: each part costs a copy of its bytes.
  std::size_t MaxRanges = 16;
};

// Why a port cannot be bound.
enum class BindFailure { None, InUse, Denied, Other };

class CServer {
 public:
  explicit CServer(const TServerLimits& limits);
  ~CServer();
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  // Handlers by method and path pattern (a regular expression over the
  // whole path; its groups are the request's matches). A handler's own work
  // has no time limit; its request has arrived whole when it runs.
  void Get(const std::string& pattern, Handler handler);
  void Post(const std::string& pattern, Handler handler);
  // Told of each request whose byte ranges were refused.
  void OnRangesRefused(std::function<void(const CRequest&)> told);
  // Answers a request whose handler threw; `what` names the error.
  void OnError(std::function<void(const CRequest&, CResponse&, const std::string& what)> handler);

  // Binds the address and port (0: any free port) with a deep backlog and
  // address reuse for a restart while old connections linger (never a
  // second server on a port in use). True with the bound port; false with
  // the failure and a readable reason.
  bool Bind(const std::string& address, int port, int& bound, BindFailure& failure,
            std::string& reason);
  // Serves the bound port until Stop (call on a thread of its own).
  void Listen();
  void Stop();

  // Connections ended for overrunning a time limit so far.
  unsigned long long Cut() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

// The step of the connection this thread serves (a part of an answer going
// out) gets `ms` from now; 0: no limit.
void AllowStepTime(unsigned ms);

}  // namespace platform::http
