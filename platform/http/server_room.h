// What the clients hold and who makes room for whom. Private to the server
// (platform/http): callers include server.h.
//
// What is counted (CCounts, by TTally):
//
//   - The files of the connections, in all and by client address: each
//     connection's socket, from the moment it is let in until it closes,
//     and each file an answer streams (CResponse::HoldFile), until the
//     answer is done or dropped. A file is let in while its address holds
//     fewer than the bound of an address and all hold fewer than the bound
//     of all; a newcomer for which a connection is being closed on another
//     loop may pass the bound of all by CServer::kOverBound. A newcomer
//     that waits for its room (a loop's newcomer on hold, server_loop.h) is
//     not among the files until it is let in: it is counted among the open
//     connections only (CServer::OpenConnections), one per loop at most,
//     which the file limit keeps room for beyond the bound.
//   - Answers left for later and answers that stream a file, by client
//     address, by network (NetworkOfAddress) and in all: one is taken while
//     its address and its network hold fewer than their bounds (else "own
//     full": the client asks for too many) and all hold fewer than theirs
//     ("all full").
//   - No bound is ever passed but the one above: a count is raised only
//     while it is below its bound (a compare-and-swap), and a take that
//     finds a later count of its own at its bound gives back what it raised
//     (meanwhile another take may find that count at its bound a moment
//     too early, never a bound passed).
//
// Who waits for whom: the request threads may run far lower than the event
// loops, and one may wait long for a processor at any point. A request
// thread's takes and gives (a stream, an answer left for later, the end of
// a streamed file's count) change atomic counts only, through the tally of
// the request's client that its delivery carries: they take no lock. A
// request thread whose answer is to stream a file and finds no room for
// the file asks a loop for a place (CServer::TCore::TakeFile, through
// TakeEviction below), as a loop does for a newcomer, and never waits for
// it: the file is let in past the bound meanwhile. The tallies are found by
// address through a table only the event loops look into, under a lock only
// they take (when a newcomer comes); a tally lives while anything counted by
// it does, and the table forgets it after.
//
// Who is closed for whom (the room-making of an event loop, in
// server_room.cpp):
//
//   - A connection may be closed to make room ("evictable") while it waits
//     for a request (it sent nothing yet, waits idle after an answer, or its
//     head or its body has not come whole), or while its request is under
//     way (with a handler, or its answer left for later) once its client
//     sent its last byte. Never a known user's (CResponse::MarkKnownClient),
//     never one whose answer goes out. A connection closed so while its
//     request is under way is told to try again (503 with Retry-After), and
//     its request, when no request thread took it yet, is dropped.
//   - The first to go (Least) is of the address that holds most evictable
//     connections on its loop, and of those the one that waited longest.
//     One whose client sent bytes the loop has not read yet is read
//     instead (it may end, or go on to its handler), and the next is
//     taken; after 64 such reads the one that did least goes all the same.
//   - A request still waiting for a request thread may make room when no
//     connection may be closed (DropWaitingRequest): the one that came last
//     from the address with most such requests on its loop, when that
//     address has more of them than the newcomer's address would hold with
//     the newcomer; no known user's. The request is dropped before a thread
//     takes it (never after: its handler then runs and its answer goes
//     out), and its client is told to try again (503 with Retry-After).
//   - A newcomer at the door finds its place in this order (CLoop::Enter):
//     a free place; one freed by the answers the request threads made
//     meanwhile, which its loop takes first (a connection whose answer came
//     is no longer under way: it may end, or wait idle); the connection
//     that did least of another loop, when it waited longer than this
//     loop's; this loop's connection that did least; that of any other
//     loop; a request waiting for a thread on this loop; one on another
//     loop. When none is free, it is answered 503 at once and closed,
//     unless rooms other loops were asked for are still owed: it then waits
//     for them (the loop's newcomer on hold, server_loop.h).
//   - Another loop is asked for a place without waiting for it
//     (TakeEviction), by a loop for a newcomer or by a request thread for a
//     file its answer streams (TakeFile): only while it has connections to
//     spare (or, for a newcomer, requests waiting for a thread) beyond the
//     places asked of it already; it makes the place when it next reads its
//     wake-up, and the newcomer or the file is let in meanwhile, past the
//     bound. A loop so asked that has no place to give any more asks another
//     while the bound is passed.
//     Each loop tells the others since when its connection that did least
//     has waited (LeastSince), and how many requests of it wait for a
//     thread.
//   - The bodies of requests are held in memory within each loop's share of
//     the bound of held bodies; a body beyond it takes the place of a
//     stalled body (CloseLeast with bodies only), chosen as the connection
//     that did least is: of the address that holds most connections that
//     may be closed on the loop (a flood's, rather than a lone client's
//     upload), the body that waited longest; or it is refused with 503.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/http/server.h"

namespace platform::http::detail {

// What one client address, or one network, holds (atomic counts); shared
// by whatever is counted by it: the address's connections, their requests'
// deliveries, its answers left for later and the files its answers stream.
struct TTally {
  std::atomic<std::size_t> files{0};  // an address's
  std::atomic<std::size_t> later{0};
  std::atomic<std::size_t> streams{0};
  std::shared_ptr<TTally> network;  // an address's network
};

// What became of a take of a share (an answer left for later, a stream).
enum class TTaken {
  Taken,
  OwnFull,  // its address or network holds as many as it may
  AllFull,
};

// A place one loop asks of another (CLoop::TakeEviction): that of its
// connection that did least, or, for a newcomer whose address holds `held`
// files, that of a request waiting for a request thread when there is no
// such connection (CLoop::DropWaitingRequest).
struct TPlaceAsked {
  bool newcomer = false;
  std::size_t held = 0;
};

// The files the connections hold, the answers left for later and the
// answers streaming a file, by address, by network and in all, within
// their bounds (set at Start, before any connection).
class CCounts {
 public:
  std::size_t maxConnections = 0;
  std::size_t maxPerAddress = 0;
  std::size_t maxLater = 0;
  std::size_t maxLaterPerAddress = 0;
  std::size_t maxLaterPerNetwork = 0;
  std::size_t maxStreams = 0;
  std::size_t maxStreamsPerAddress = 0;
  std::size_t maxStreamsPerNetwork = 0;

  // The tally of `address` (made when it has none). Event loops only.
  std::shared_ptr<TTally> Of(const std::string& address);

  // A file of the client (a connection's socket, or a file its answer
  // streams) may open: counted when true. `overBound`: the bound of all may
  // be passed by this one, by CServer::kOverBound at most, for which a
  // connection was closed (or another loop is closing one).
  bool Admit(TTally& client, bool overBound = false);
  // Whether a newcomer may still be let in past the bound while another
  // loop makes its room.
  bool MayGoOver() const { return m_open < maxConnections + CServer::kOverBound; }
  void Leave(TTally& client);
  bool AddressFull(const TTally& client) const { return client.files >= maxPerAddress; }
  // The files of all.
  std::size_t Open() const { return m_open; }
  // An answer of the client may be left for later: counted when true.
  bool TakeLater(TTally& client);
  void GiveLaterBack(TTally& client);
  // A stream of the client (not yet its file).
  TTaken TakeStream(TTally& client);
  void GiveStreamBack(TTally& client);

 private:
  std::atomic<std::size_t> m_open{0};
  std::atomic<std::size_t> m_later{0};
  std::atomic<std::size_t> m_streams{0};
  // The tallies by address and by network, under m_mutex (the loops' own).
  std::mutex m_mutex;
  std::unordered_map<std::string, std::weak_ptr<TTally>> m_addresses;
  std::unordered_map<std::string, std::weak_ptr<TTally>> m_networks;
  std::size_t m_sweepAt = 64;  // the tables' size at which the forgotten go
};

}  // namespace platform::http::detail
