// An event loop: the thread that ties the rest together. Private to the
// server (platform/http): callers include server.h.
//
//   - Each loop owns its connections: only its own thread reads, writes,
//     closes or looks into them. Other threads reach a loop only through
//     what it publishes (atomics) and what they put into its inboxes (the
//     answers made on request threads, the rooms other loops ask of it),
//     each followed by a wake-up (an eventfd) it reads in its next round.
//   - The loops share the listening socket (each takes newcomers from it
//     in turn) and the counts (server_room.h); a loop never waits for
//     another, nor for a request thread.
//   - A round: the events of up to 128 of its files, in the order the
//     system gives them: its wake-up (the rooms asked of it, then the
//     answers made meanwhile, then its newcomer on hold), the listening
//     socket (up to 64 newcomers at the door), and its connections
//     (server_connection.h). At least every 100 ms it ends the connections
//     whose time ran out (Expire), tells the others since when its
//     connection that did least has waited, trims the memory bodies left,
//     and looks at its newcomer on hold again. At the round's end it wakes
//     the request threads once for the requests it handed them.
//   - At the door (Enter) a newcomer is let in while the counts allow it, or,
//     once the loop took back the answers made meanwhile, in the place of a
//     connection that did least or of a request waiting for a thread, on this
//     loop or another (server_room.h); else it is refused with 503 and
//     closed, or, while rooms asked of other loops are owed, held: the loop
//     takes no other newcomer meanwhile (they wait in the listening socket's
//     queue for the other loops) and lets it in once its room was made, or
//     refuses it once no room is owed any more or its head's time ran out.
//   - A whole request (Dispatch) goes to its route: 404 without one, 405
//     for a method other than GET, HEAD and POST, 416 for ranges refused,
//     else to its handler, on the loop itself for a route that never waits,
//     else handed to the request threads (server_handoff.h). First the loop
//     looks whether its client is gone (its connection reset, or shut both
//     ways): the system hands over the bytes that came before a reset, so a
//     whole request may be read from a client that went, by the loop's own
//     events, by a room-making that reads a connection with bytes unread
//     (server_room.h) or from what came with the request before. Such a
//     connection is closed, and its request reaches no handler.
//   - An answer left for later waits TServerLimits::LaterMs at most; then
//     its client is told to try again and the answer, should it come, is
//     dropped.
//   - When the server stops, the loop ends its round and closes all its
//     connections and its newcomer on hold; answers still to come are
//     dropped.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/http/server.h"
#include "platform/http/server_answer.h"
#include "platform/http/server_connection.h"
#include "platform/http/server_handoff.h"
#include "platform/http/server_room.h"

namespace platform::http::detail {

class CLoop {
 public:
  CLoop(CServer::TCore& core, int index, int count);
  ~CLoop();
  CLoop(const CLoop&) = delete;
  CLoop& operator=(const CLoop&) = delete;

  // The loop's thread; returns once the server stops.
  void Run();
  // Wakes the loop for what was put into its inboxes.
  void Wake();
  // Hands the answer to a connection's request back to the loop (from any
  // thread); null: the answer was left for later.
  void Post(unsigned long long connection, unsigned long long request,
            std::unique_ptr<TAnswer> answer);

  // Takes another loop's request for a place, when this loop has one to
  // give (server_room.cpp).
  bool TakeEviction(TPlaceAsked asked);
  // Wakes the loop when a newcomer of its waits for room (Hold).
  void WakeIfWaiting() {
    if (m_hasWaiting.load()) Wake();
  }
  // Since when this loop's connection that did least has waited (as of its
  // last look; LLONG_MAX: none).
  long long LeastSince() const { return m_leastSince; }

 private:
  static constexpr unsigned long long kWakeId = 1;
  static constexpr unsigned long long kListenId = 2;

  // ---- the loop (server_loop.cpp) ----

  void Watch(TConnection& c, unsigned events);
  static void TellClient(TConnection& c, int state);
  void CloseSocket(TConnection& c);
  void Close(TConnection& c);
  void SendTryAgain(int fd);
  void Refuse(int fd);
  void Accept();
  // What becomes of a newcomer at the door.
  enum class TDoor {
    In,       // counted: its connection is taken
    Refused,  // no room: answered 503
    Wait,     // room another loop was asked to make is on its way
  };
  TDoor Enter(TTally& client);
  void Take(int fd, const std::string& address, std::shared_ptr<TTally> client);
  void Hold(int fd, const std::string& address, std::shared_ptr<TTally> client);
  void RetryWaiting();
  void Expire(long long now);
  void WaitForLater(TConnection& c);
  void Dispatch(TConnection& c);
  void TakeAnswers();

  // ---- room (server_room.cpp) ----

  void TakeAskedPlaces();
  void SetEvictable(TConnection& c, bool evictable);
  void Evict(TConnection& c);
  bool CloseLeast(bool bodiesOnly);
  static bool WaitsForThread(const TConnection& c);
  bool DropWaitingRequest(std::size_t held);
  static bool HasUnread(const TConnection& c);
  TConnection* Least(bool bodiesOnly);
  void PublishLeast();
  void QueueJob(TConnection& c);
  void ReleaseJob(TConnection& c);
  void PublishQueued();
  bool HoldBody(TConnection& c);
  void ReleaseBody(TConnection& c);
  void TrimMemory(long long now);

  // ---- reading and writing (server_connection.cpp) ----

  void StartHead(TConnection& c, long long now);
  void Serve(TConnection& c, unsigned events);
  void Fail(TConnection& c, int status);
  int TooLargeStatus(const TConnection& c) const;
  void Parse(TConnection& c);
  int ParseHead(TConnection& c, std::string_view head);
  void StartWrite(TConnection& c, std::unique_ptr<TAnswer> answer);
  bool NextPart(TConnection& c);
  static bool QueuedBytes(const TConnection& c, std::size_t& queued);
  long long LookEvery() const;
  void SeeTaken(TConnection& c, long long now);
  void Write(TConnection& c);

  CServer::TCore& m_core;
  const int m_index;
  int m_epoll = -1;
  int m_wake = -1;
  int m_spare = -1;
  unsigned long long m_nextId = 16;
  std::unordered_map<unsigned long long, std::unique_ptr<TConnection>> m_connections;
  struct TReady {
    unsigned long long connection;
    unsigned long long request;
    std::unique_ptr<TAnswer> answer;
  };
  CInbox<TReady> m_ready;           // answers made by the request threads
  int m_jobsQueued = 0;             // jobs queued in this round, the threads not woken yet
  std::atomic<int> m_evictable{0};  // connections of this loop that may be closed for room
  std::unordered_map<std::string, std::size_t> m_evictableOf;  // ... by client address
  std::atomic<long long> m_leastSince{LLONG_MAX};
  // Places other loops asked of this one, not made yet, and their count.
  CInbox<TPlaceAsked> m_asked;
  std::atomic<int> m_evictions{0};
  // Requests handed to the request threads and not taken yet (no known
  // user's), and those not answered yet by address, with the most of one
  // address as of the loop's last look.
  std::atomic<int> m_waitingJobs{0};
  std::unordered_map<std::string, std::size_t> m_queuedOf;
  std::atomic<std::size_t> m_mostQueued{0};
  // A newcomer waiting for room (Hold), and whether there is one.
  int m_waitingFd = -1;
  std::string m_waitingAddress;
  std::shared_ptr<TTally> m_waitingTally;
  long long m_waitingSince = 0;
  std::atomic<bool> m_hasWaiting{false};
  std::size_t m_heldBound = 0;  // this loop's share of the bound of held bodies
  std::size_t m_held = 0;       // body bytes held now
  std::size_t m_released = 0;   // ... and given back since the memory was last trimmed
  long long m_lastTrim = 0;
};

}  // namespace platform::http::detail
