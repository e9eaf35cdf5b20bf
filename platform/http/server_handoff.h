// The hand-off between the event loops and the request threads. Private to
// the server (platform/http): callers include server.h.
//
// The request threads may run lower than the event loops (ThreadNice) and,
// on a busy machine, wait long for a processor at any point, a lock held or
// not. So:
//
//   - An event loop never waits for a request thread: it takes no lock a
//     request thread holds while it hands a request over or takes an answer
//     back. Both pass through inboxes (CInbox) a thread puts into and the
//     loop takes from, without a lock; neither side ever waits for the
//     other there.
//   - A loop queues the requests of a round and wakes the threads once for
//     them at the round's end, by a count (CRequestThreads::Wake) that wakes
//     as many threads as there are new jobs at once, whatever the threads
//     woken before them do.
//   - A request handed over has a job state (CJob), shared by its
//     connection and its job: it waits until a request thread takes it or
//     its loop drops it, whichever comes first, and only that one: a job
//     taken always runs its handler, a dropped one never does. The loop
//     drops the job of every connection that closes while its request
//     waits (its client hung up, it was closed to make room, the server
//     stops): no handler begins for a client that went before a thread
//     took its request. Nor is a request handed over at all whose client
//     was seen gone when it was read whole (CLoop::Dispatch).
//   - A request thread hands its answer back to the loop of the request's
//     connection (TDelivery) and wakes that loop; the loop sends it only to
//     the request it was made for (a connection closed or gone on to
//     another request meanwhile drops it). A handler that answers later
//     hands back nothing and the loop is told so.
//   - The client of a request under way (TClientState) is kept up to date
//     by the loop until its answer goes out; an answer left for later reads
//     it from any thread.
//   - Once the server stops, the jobs not taken yet are dropped, every
//     request thread is woken to end, and a thread still running a handler
//     ends once the handler returns (the answer is dropped).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/server.h"
#include "platform/http/server_answer.h"
#include "platform/http/server_room.h"

namespace platform::http::detail {

// Things handed from any thread to a taker without a lock: neither waits
// for the other.
template <typename T>
class CInbox {
 public:
  CInbox() = default;
  CInbox(const CInbox&) = delete;
  CInbox& operator=(const CInbox&) = delete;
  ~CInbox() { TakeAll(); }
  void Put(T item) {
    TNode* node = new TNode{std::move(item), m_head.load(std::memory_order_relaxed)};
    while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
  }
  // What was put so far, in the order it came.
  std::vector<T> TakeAll() {
    TNode* node = m_head.exchange(nullptr, std::memory_order_acquire);
    std::vector<T> items;
    while (node) {
      items.push_back(std::move(node->item));
      TNode* next = node->next;
      delete node;
      node = next;
    }
    std::reverse(items.begin(), items.end());
    return items;
  }

 private:
  struct TNode {
    T item;
    TNode* next;
  };
  std::atomic<TNode*> m_head{nullptr};
};

// What became of the job of a request that waits for a request thread.
enum TJobState : int {
  kJobWaiting = 0,
  kJobTaken = 1,    // a request thread runs it
  kJobDropped = 2,  // its connection closed (or was closed to make room): it never runs
};

// The state of the job of a request handed to the request threads, shared
// by its connection and the job: waiting until a request thread takes it or
// its loop drops it, whichever comes first (the other then finds it gone).
// While it waits it counts among its loop's jobs waiting (`waiting`, when
// given).
class CJob {
 public:
  explicit CJob(std::atomic<int>* waiting) : m_waiting(waiting) {
    if (m_waiting) ++*m_waiting;
  }
  CJob(const CJob&) = delete;
  CJob& operator=(const CJob&) = delete;
  // By a request thread: true when it is to run.
  bool Take() { return Leave(kJobTaken); }
  // By its loop: true when it will never run.
  bool Drop() { return Leave(kJobDropped); }
  bool Waiting() const { return m_state.load() == kJobWaiting; }
  // Whether it counts among its loop's jobs waiting.
  bool Counted() const { return m_waiting != nullptr; }

 private:
  bool Leave(int state) {
    int waiting = kJobWaiting;
    if (!m_state.compare_exchange_strong(waiting, state)) return false;
    if (m_waiting) --*m_waiting;
    return true;
  }

  std::atomic<int> m_state{kJobWaiting};
  std::atomic<int>* const m_waiting;
};

// Where the client of a request is, as its event loop last saw it.
enum TClientState : int {
  kClientHere = 0,
  kClientEnded = 1,   // it sent its last byte (a browser never does while it waits)
  kClientClosed = 2,  // its connection closed, or its answer can no longer go out
};

// Where an answer goes: a connection of an event loop.
struct TDelivery {
  std::weak_ptr<CServer::TCore> core;
  int loop = 0;
  unsigned long long connection = 0;
  unsigned long long request = 0;  // the connection's request it answers
  std::string address;             // the client's
  std::shared_ptr<TTally> tally;   // ... and what it holds
  TShape shape;
  // The client of this request (TClientState), kept up to date by the loop
  // until its answer goes out.
  std::shared_ptr<std::atomic<int>> client;
};

// The request threads' work: jobs come through an inbox without a lock,
// and the threads wait on a count that wakes as many as there are new jobs
// at once (a condition variable's signal may wait for the threads
// signalled before it to run).
class CRequestThreads {
 public:
  // `stopping`: the server's; once it is set no job is queued any more.
  explicit CRequestThreads(const std::atomic<bool>& stopping) : m_stopping(stopping) {}

  // Queues a job; `wake`: wakes one thread for it (an event loop wakes them
  // once for the jobs of a round).
  void Queue(std::function<void()> job, bool wake = true);
  // Wakes `count` threads for new jobs (INT_MAX: all); never waits.
  void Wake(int count);
  // The work of one request thread, lowered by `nice` first; returns once
  // the server stops.
  void Run(int nice);
  // Drops the jobs no thread took yet (the server stops).
  void DropWaiting();
  // Waits at most `waitMs` until no job runs; true when none does.
  bool WaitIdle(unsigned waitMs);

 private:
  const std::atomic<bool>& m_stopping;
  CInbox<std::function<void()>> m_inbox;
  std::mutex m_mutex;                        // the threads' own
  std::deque<std::function<void()>> m_jobs;  // taken from the inbox, under m_mutex
  std::atomic<std::uint32_t> m_posted{0};
  int m_busy = 0;  // under m_mutex
  std::condition_variable m_idle;
};

}  // namespace platform::http::detail
