// A small HTTP/1.1 server for the program's pages.
//
// Connections are read and written by a few event-loop threads: a connection
// holds no thread while its request arrives, while it waits between requests
// or while its answer goes out, so clients that send slowly, stay idle or
// read slowly never keep others waiting. A request reaches a handler only
// once it has arrived whole (head and body); the handlers run on a pool of
// request threads, or, where they never wait (answers from memory, small
// files), on the event loop itself. An event loop never waits for a request
// thread (those may run lower and, on a busy machine, get a processor
// seldom): it hands requests over and takes answers back without a lock,
// and what both count (the files, the streams and the answers left for
// later of each client) is counted without one. A request whose client
// hangs up before a request thread took it never reaches its handler. A
// handler may also answer later (CResponse::Later) and hold no thread
// meanwhile; such an answer has its time, and its connection is never closed
// to make room for others: instead each client address, each network and all
// clients together may have a bounded number of them. The fields of a form
// are read off the event loops, for the routes that take one (POST) only,
// and up to a bound.
//
// The files the connections hold are bounded by the process's limit of open
// files, with room kept for the files the handlers open, and per client
// address: each connection counts its socket, and an answer that streams a file
// (CResponse::HoldFile) counts that file as well, until it is done. A newcomer
// beyond the first bound takes the place of the connection that has done least
// (one that sent nothing yet, waits idle for its next request or sends its
// request slowly, of the address that holds most such connections on its event
// loop, no known user's), or, when every connection has its request under way
// (a request whose answer is made no longer is), that of the request still
// waiting for a request thread that came last from the address with most such
// requests on its event loop (a flood's, whose requests come faster than the
// threads serve them; its client is told to try again); when there is none, and
// beyond the second bound, it is answered 503 at once and closed. Such a place
// may be on another event loop, which makes it when it next runs: the newcomer
// is let in meanwhile, past the bound by a few at most, and once those few wait
// for their room, a newcomer that finds none on its own loop waits for that
// room too (its loop taking no other meanwhile: they wait in the listening
// socket's queue for the other loops) rather than being refused. A loop asked
// for room it no longer has asks another. Answers that stream a file, which a
// client that reads slowly holds as long as it likes, are bounded besides by
// client address, by network and in all, so that they never take more than part
// of the table: a newcomer's page is answered while slow downloads hold theirs.
// The bodies of requests are held in memory within one bound for the whole
// server: a body beyond it takes the place of a stalled body (of the address
// that holds most connections that may be closed, the one that waited
// longest), or is refused with 503. A request's head (with the wait for it) and
// its body have their own time, and an answer's client may take none of its
// bytes for a time at most (a client that reads slowly, whatever the size of
// the answer, keeps it); a connection that overruns one ends.
//
// Times are milliseconds; this header does without <chrono> so that it can
// be included by files compiled with CP932 literals. Texts of requests and
// answers are UTF-8 as they travel; the failure reasons are CP932, as the
// program reads them.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/processors.h"

namespace platform::http {

struct TRequestData;
struct TResponseData;

// The request a handler serves; valid during the handler only.
class CRequest {
 public:
  explicit CRequest(const TRequestData& data) : m_data(data) {}
  // "GET", "HEAD" (served by the GET handler) or "POST".
  const std::string& Method() const;
  // The path, percent-decoded, without the query.
  const std::string& Path() const;
  const std::string& RemoteAddress() const;
  // The `index`th group of the path pattern that matched (0: the whole path).
  std::string Match(std::size_t index) const;
  bool HasParam(const char* name) const;
  // The first value of a query or form field; empty when missing.
  std::string Param(const char* name) const;
  // Every query and form field (UTF-8 as sent).
  const std::multimap<std::string, std::string>& Params() const;
  // A header's value (the first of that name, letter case ignored); empty
  // when missing.
  std::string Header(const char* name) const;

 private:
  const TRequestData& m_data;
};

class CLaterAnswer;

// The answer a handler makes.
class CResponse {
 public:
  explicit CResponse(TResponseData& data) : m_data(data) {}
  void SetStatus(int status);
  void SetHeader(const std::string& name, const std::string& value);
  void SetContent(std::string body, const std::string& type);
  // Writes a part of the answer; false when the connection is gone.
  using PartWriter = std::function<bool(const char* data, std::size_t size)>;
  // Writes the bytes of the answer from `offset`, at most `length` of them
  // (at least one), through `write`; false ends the connection short.
  using Provider =
      std::function<bool(std::size_t offset, std::size_t length, const PartWriter& write)>;
  // An answer of `length` bytes produced a part at a time (byte ranges of
  // the request are served from it). The provider is called on an event
  // loop: it reads what it has at hand (a file) and never waits otherwise.
  void SetContentProvider(std::size_t length, const std::string& type, Provider provider);
  // The answer comes later: the handler returns at once, its thread serves
  // others, and the connection waits until the returned object's Finish
  // makes the answer (whatever the handler set on this response is
  // dropped). It waits TServerLimits::LaterMs at most, then the client is
  // answered 503 with Retry-After (try again); meanwhile its connection is
  // not closed to make room for newcomers (unless its client sent its last
  // byte). The object counts against its client's address and network and
  // against all clients until it is finished or goes. Null when one of
  // them has as many as it may (TServerLimits::MaxLaterPerAddress,
  // MaxLaterPerNetwork, MaxLater): the response then stands as 503 with
  // Retry-After (the handler may set another), and nothing that would
  // answer later is to be begun.
  std::shared_ptr<CLaterAnswer> Later();
  // The answer is to stream a file the handler opens now: the file counts
  // against the bounds of open files (in all and of the client's address)
  // as a connection does, until the answer is done or dropped. Such
  // answers are bounded by client address, by network and in all
  // (TServerLimits::MaxStreamsPerAddress, MaxStreamsPerNetwork,
  // MaxStreams), so that slow downloads leave the rest of the table to
  // others. Called before the file is opened. False when the client's
  // address or network streams as many as it may (the response then stands
  // as 429 with Retry-After), or all clients do, or there is no room for
  // the file and none can be made by closing a connection that did least
  // (503 with Retry-After); the file is then not to be opened.
  bool HoldFile();
  // The client is a user the handler knows (its request carried a live
  // session): its connection is never the one closed to make room for
  // newcomers.
  void MarkKnownClient();

 private:
  TResponseData& m_data;
};

// An answer a handler left for later (CResponse::Later).
class CLaterAnswer {
 public:
  virtual ~CLaterAnswer() = default;
  // Makes the answer with `fill` on a request thread and sends it. Only the
  // first call counts; nothing happens once the server stopped.
  virtual void Finish(std::function<void(CResponse&)> fill) = 0;
  // The client is gone: its connection closed (it hung up, was closed to
  // make room, or the wait ran out) or it sent its last byte (a browser
  // never does while it waits). The answer is then read by nobody, or by
  // a client that no longer asks: costly work for it may be skipped.
  virtual bool ClientGone() const = 0;
};

using Handler = std::function<void(const CRequest&, CResponse&)>;

struct TServerLimits {
  // The time of a request's head (from its connection or the previous
  // answer, the wait included) and of its body, and the time an answer's
  // client may take none of its bytes (counted from the last bytes it
  // took: those the system holds for it grew fewer).
  unsigned HeaderMs = 10 * 1000;
  unsigned BodyMs = 30 * 1000;
  unsigned AnswerMs = 30 * 1000;
  // The wait for an answer left for later (CResponse::Later), and those
  // answers that one client address, one network (NetworkOfAddress) and
  // all clients together may have waiting at once (0: an eighth of those
  // of all, at least as many as of an address; and three quarters of the
  // bound of connections, so that room is left for the others).
  unsigned LaterMs = 60 * 1000;
  std::size_t MaxLaterPerAddress = 4;
  std::size_t MaxLaterPerNetwork = 0;
  std::size_t MaxLater = 0;
  int RequestThreads = 32;  // handlers running at a time
  // Event loops; 0: half the processors the server may run on, 1 to 4
  // (processors.h).
  int LoopThreads = 0;
  // How much lower than the process's other threads the request threads
  // run (a niceness added to theirs; 0: the same): when the processors are
  // busy, the program's own threads (its window, its end) and the event
  // loops come before the handlers.
  int ThreadNice = 0;
  std::size_t KeepAliveRequests = 100;  // requests of one connection
  std::size_t MaxHeadBytes = 16 * 1024;
  std::size_t MaxBodyBytes = 1 << 20;
  // Query and form fields of one request at most; more are refused with 413.
  std::size_t MaxFields = 256;
  // Body bytes held at once by all connections whose bodies are arriving
  // (at least MaxBodyBytes for each event loop).
  std::size_t MaxHeldBodyBytes = 64 << 20;
  // Byte ranges one request may ask for; more than this, or ranges that
  // overlap, are refused with 416: each part costs a copy of its bytes.
  std::size_t MaxRanges = 16;
  // Open files the handlers may need at once (databases, the files of the
  // program's own): the connections and the files their answers stream take
  // what the file limit leaves beyond them and beyond the files open at
  // start.
  std::size_t ReservedFiles = 256;
  // The files of connections (their sockets and the files their answers
  // stream) at most (0: as the file limit allows), and of one client
  // address (0: a quarter of that, at least 16). A newcomer let in while
  // another event loop makes its room may pass the first bound by a few
  // (CServer::kOverBound) for a moment, and one more per event loop may
  // wait for its room; the file limit keeps room for them.
  std::size_t MaxConnections = 0;
  std::size_t MaxConnectionsPerAddress = 0;
  // Answers that stream a file (CResponse::HoldFile) of one client address,
  // of one network and of all clients at once (0: 8, at most those of all;
  // an eighth of those of all, at least as many as of an address; and a
  // quarter of the bound of connections, so that their sockets and files
  // take half of it at most and the pages keep the rest).
  std::size_t MaxStreamsPerAddress = 0;
  std::size_t MaxStreamsPerNetwork = 0;
  std::size_t MaxStreams = 0;
};

// Why a port cannot be bound.
enum class BindFailure { None, InUse, Denied, Other };

class CServer {
 public:
  explicit CServer(const TServerLimits& limits);
  ~CServer();
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  // Handlers by method and path pattern (over the whole decoded path:
  // literal text with the placeholders "{hex}" and "{name}", see
  // MatchRoute in request_reader.h; the placeholders' texts are the
  // request's matches). A handler's
  // own work has no time limit; its request has arrived whole when it runs.
  // A GET handler serves HEAD as well (the body is not sent).
  void Get(const std::string& pattern, Handler handler);
  void Post(const std::string& pattern, Handler handler);
  // A GET handler that never waits (an answer from memory, a small local
  // file, a file streamed by a provider): run on the event loop.
  void GetAtOnce(const std::string& pattern, Handler handler);
  // Told of each request whose byte ranges were refused.
  void OnRangesRefused(std::function<void(const CRequest&)> told);
  // Answers a request whose handler threw; `what` names the error.
  void OnError(std::function<void(const CRequest&, CResponse&, const std::string& what)> handler);
  // The page (UTF-8 HTML, "" for none) of an answer the server makes
  // itself: 400, 404, 411, 413, 414, 416, 429 (too many at once), 431, 500,
  // 503 (try again).
  // Called on the event loops; it must not wait.
  void OnStatusPage(std::function<std::string(int status)> page);

  // Binds the address and port (0: any free port) with a deep backlog and
  // address reuse for a restart while old connections linger (never a
  // second server on a port in use). True with the bound port; false with
  // the failure and a readable reason (CP932).
  bool Bind(const std::string& address, int port, int& bound, BindFailure& failure,
            std::string& reason);
  // Starts serving the bound port on threads of its own.
  bool Start();
  // Stops at once: the listening socket and every connection close. Waits
  // at most `waitMs` for handlers still running; true when none is left
  // (else they end on their own, their answers dropped). The request
  // threads end on their own. `stopped` runs once no answer can go out any
  // more, before that wait.
  bool Stop(unsigned waitMs = 1500, const std::function<void()>& stopped = {});

  // Connections ended for overrunning a time limit so far, connections
  // refused at the door (too many), connections closed to make room for
  // others, open connections (those waiting for room included), the files
  // they hold (their sockets and the files their answers stream), and the
  // bounds in force since Start.
  unsigned long long Cut() const;
  unsigned long long Refused() const;
  unsigned long long Evicted() const;
  std::size_t OpenConnections() const;
  std::size_t OpenFiles() const;
  std::size_t MaxConnections() const;
  std::size_t MaxConnectionsPerAddress() const;
  // Answers left for later of one network at most, and answers streaming a
  // file of one address, of one network and in all.
  std::size_t MaxLaterPerNetwork() const;
  std::size_t MaxStreamsPerAddress() const;
  std::size_t MaxStreamsPerNetwork() const;
  std::size_t MaxStreams() const;
  // The processors the server sized itself by at Start (those its
  // affinity and its control group's quota allow; processors.h), and its
  // event loops.
  platform::sys::TProcessors Processors() const;
  int LoopThreads() const;
  // How far past MaxConnections the files may go for a moment while room
  // is made on another event loop.
  static constexpr std::size_t kOverBound = 8;

  struct TCore;

 private:
  std::shared_ptr<TCore> m_core;
};

}  // namespace platform::http
