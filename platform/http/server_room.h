// What the clients hold and who makes room for whom. Private to the server
// (platform/http): callers include server.h.
//
// What is counted (CCounts):
//
//   - The files of the connections, in all and by client address: each
//     connection's socket, from the moment it is let in until it closes
//     (a newcomer that waits for its room included), and each file an
//     answer streams (CResponse::HoldFile), until the answer is done or
//     dropped. A file is let in while its address holds fewer than the
//     bound of an address and all hold fewer than the bound of all; a
//     newcomer for which a connection is being closed on another loop may
//     pass the bound of all by CServer::kOverBound.
//   - Answers left for later and answers that stream a file, by client
//     address, by network (NetworkOfAddress) and in all (TShares): one is
//     taken while its address and its network hold fewer than their bounds
//     (else "own full": the client asks for too many) and all hold fewer
//     than theirs ("all full").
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
//   - When every connection of a loop has its request under way, a
//     newcomer takes the place of a request still waiting for a request
//     thread (DropWaitingRequest): the one that came last from the address
//     with most such requests, when that address has more of them than the
//     newcomer's address would hold with the newcomer; no known user's.
//     The request is dropped before a thread takes it (never after: its
//     handler then runs and its answer goes out), and its client is told
//     to try again (503 with Retry-After).
//   - A loop whose connection that did least waited longer than that of the
//     loop a newcomer came to closes it for that newcomer: it is asked
//     without waiting (TakeEviction, only while it has connections to spare
//     beyond those asked for already), and closes it when it next reads its
//     wake-up; the newcomer is let in meanwhile, past the bound. A loop so
//     asked that has none to spare any more asks another while the bound is
//     passed. Each loop tells the others since when its connection that did
//     least has waited (LeastSince).
//   - A newcomer that finds no room is answered 503 at once and closed,
//     unless rooms other loops were asked for are still owed: it then waits
//     for them (the loop's newcomer on hold, server_loop.h).
//   - The bodies of requests are held in memory within each loop's share of
//     the bound of held bodies; a body beyond it takes the place of the
//     stalled body that waited longest (CloseLeast with bodies only), or is
//     refused with 503.
//
// The counts are shared by the event loops and the request threads (a
// handler takes a stream or an answer left for later, a streamed file's
// count ends wherever its answer goes) under one lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/http/server.h"

namespace platform::http::detail {

// Things of one kind (answers left for later, files streamed) counted by
// client address, by network and in all, each within its bound; used
// under the lock of the counts.
struct TShares {
  enum class TTaken {
    Taken,
    OwnFull,  // its address or network holds as many as it may
    AllFull,
  };
  TTaken Take(const std::string& address, const std::string& network, std::size_t maxOfAddress,
              std::size_t maxOfNetwork, std::size_t maxOfAll);
  void GiveBack(const std::string& address, const std::string& network);

  std::unordered_map<std::string, std::size_t> perAddress;
  std::unordered_map<std::string, std::size_t> perNetwork;
  std::size_t all = 0;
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

  // A file of `address` (a connection's socket, or a file its answer
  // streams) may open: counted when true. `overBound`: the bound of all may
  // be passed by this one, by CServer::kOverBound at most, for which a
  // connection was closed (or another loop is closing one).
  bool Admit(const std::string& address, bool overBound = false);
  // Whether a newcomer may still be let in past the bound while another
  // loop makes its room.
  bool MayGoOver() const { return m_open < maxConnections + CServer::kOverBound; }
  void Leave(const std::string& address);
  bool AddressFull(const std::string& address);
  // The files `address` holds.
  std::size_t FilesOf(const std::string& address);
  // The files of all.
  std::size_t Open() const { return m_open; }
  // An answer of `address` may be left for later: counted when true.
  bool TakeLater(const std::string& address);
  void GiveLaterBack(const std::string& address);
  // A stream of `address` (not yet its file).
  TShares::TTaken TakeStream(const std::string& address);
  void GiveStreamBack(const std::string& address);

 private:
  std::atomic<std::size_t> m_open{0};
  std::mutex m_mutex;
  std::unordered_map<std::string, std::size_t> m_perAddress;  // files
  TShares m_later;
  TShares m_streams;
};

}  // namespace platform::http::detail
