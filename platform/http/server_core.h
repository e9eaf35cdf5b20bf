// The shared state of a server: its routes, its event loops, its request
// threads and its counts. Private to the server (platform/http): callers
// include server.h.
//
// The core lives as long as the server and every request thread (each
// holds it); the loops stay until it goes, also after Stop, so that an
// answer made late still finds its loop (which drops it). What the loops
// and the request threads share is reached without waiting for one
// another: the hand-off (server_handoff.h), the counts (server_room.h), and
// atomics.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/request_reader.h"
#include "platform/http/server.h"
#include "platform/http/server_answer.h"
#include "platform/http/server_handoff.h"
#include "platform/http/server_room.h"
#include "platform/sys/processors.h"

namespace platform::http {

namespace detail {

class CLoop;

struct TRoute {
  std::string method;
  std::string pattern;
  Handler handler;
  bool atOnce = false;
};

}  // namespace detail

struct CServer::TCore : std::enable_shared_from_this<CServer::TCore> {
  explicit TCore(const TServerLimits& l) : limits(l) {}

  const TServerLimits limits;
  std::vector<detail::TRoute> routes;
  std::function<void(const CRequest&)> rangesRefused;
  std::function<void(const CRequest&, CResponse&, const std::string&)> onError;
  std::function<std::string(int)> statusPage;

  int listenSocket = -1;
  std::atomic<bool> stopping{false};
  bool started = false;
  std::vector<std::unique_ptr<detail::CLoop>> loops;
  std::vector<std::thread> loopThreads;

  // The request threads and their work. The event loops never wait for a
  // request thread (server_handoff.h).
  detail::CRequestThreads threads{stopping};
  std::vector<std::thread> workers;

  // The connections (those waiting for room included), and what they hold.
  std::atomic<std::size_t> connections{0};
  detail::CCounts counts;
  // What the server sized itself by at Start.
  platform::sys::TProcessors processors;
  int loopCount = 0;
  std::atomic<unsigned long long> cut{0};
  std::atomic<unsigned long long> refused{0};
  std::atomic<unsigned long long> evicted{0};
  // Connections loops were asked to close for newcomers let in past the
  // bound, not closed yet (CLoop::TakeEviction), and loops whose newcomer
  // waits for that room (CLoop::Hold).
  std::atomic<int> owed{0};
  std::atomic<int> waitingLoops{0};

  std::string StatusPage(int status) const {
    if (!statusPage) return std::string();
    try {
      return statusPage(status);
    } catch (...) {
      return std::string();
    }
  }

  // A file of a connection or of an answer of the client was given back.
  void Leave(detail::TTally& client) {
    counts.Leave(client);
    RoomChanged();
  }
  // Tells the loops whose newcomer waits for room that a file was given
  // back or a loop is done with the room it was asked for.
  void RoomChanged();
  // A file an answer of the client streams may open: counted (as a stream
  // of its address and network, and as a file) when taken, room made from
  // a connection that did least when all files are taken. OwnFull: its
  // address or network streams as many as it may; AllFull: all clients do,
  // or no file is free. Never waits (request threads call it).
  detail::TTaken TakeFile(detail::TTally& client);

  // An answer that asks the client to try again a moment later.
  void FillTryAgain(TResponseData& data) const;
  // An answer that tells the client it asks for more at once than it may
  // (its address or network streams as many files as it may): to try again
  // once one of those is done.
  void FillTooMany(TResponseData& data) const;

  void Deliver(const detail::TDelivery& delivery, std::unique_ptr<detail::TAnswer> answer);
  // Asks the loop other than `except` whose connection that did least has
  // waited longest, since before `before` (LLONG_MAX: any), for a place
  // (CLoop::TakeEviction); false when none has one to give.
  bool EvictElsewhere(int except, long long before, detail::TPlaceAsked asked = {});
  // Reads the request's fields (a form's for a POST route only) and runs
  // the handler: its answer, or null when it answers later.
  std::unique_ptr<detail::TAnswer> Serve(const detail::TRoute& route, TRequestData& request,
                                         const detail::TDelivery& delivery);
  std::unique_ptr<detail::TAnswer> RunHandler(const detail::TRoute& route, TRequestData& request,
                                              const detail::TDelivery& delivery);
};

}  // namespace platform::http
