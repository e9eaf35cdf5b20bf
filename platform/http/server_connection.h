// A connection as its event loop reads its requests and writes its answers
// (the loop's members for that are in server_connection.cpp). Private to
// the server (platform/http): callers include server.h.
//
// Reading:
//
//   - A request's head has TServerLimits::HeaderMs, counted from the
//     connection's start or its previous answer (the wait between requests
//     included); its body then has BodyMs. A connection that overruns one
//     is closed.
//   - Blank lines before a request are passed over. A head that cannot end
//     as the protocol says (a line break other than CR LF) is answered 400
//     as soon as that is seen, a malformed one 400 (request_reader.h), a
//     head beyond MaxHeadBytes 414 when its request line alone is, else
//     431, a body announced beyond MaxBodyBytes 413, and a body for which
//     the loop's share of held bodies has no room 503 (server_room.h). A
//     body that expects "100-continue" is asked for once its room is held
//     and before it began to come.
//   - A request reaches its handler once it came whole, head and body.
//     Requests sent one after another without waiting (pipelined) are
//     answered in their order: what came after a request waits in the
//     connection until its answer went out.
//   - A loop reads at most 64 KB of a connection at a time, so that one
//     client never holds its loop long.
//   - A client that sent its last byte still gets the answer to a whole
//     request in what came, and the connection ends after it; while its
//     request is under way an answer left for later sees that it ended. A
//     client that hung up while its request is under way closes the
//     connection at once (its answer is dropped).
//
// Writing:
//
//   - The answer's head (with a body from memory) goes first, then each
//     part of a provided body as its provider gives it, 256 KB at most at a
//     time, as the socket takes them; a provider that fails or gives nothing
//     ends the connection short.
//   - An answer's client may take none of its bytes for AnswerMs at most,
//     counted from the last bytes it took: the time runs anew whenever the
//     socket takes bytes, and whenever the system holds fewer bytes for the
//     client than at the last look (every sixteenth of AnswerMs, 0.1 to
//     2 s) while the answer waits for room in the socket.
//   - After the answer the connection ends (the request or the answer asked
//     for that, the client ended, the connection had its KeepAliveRequests,
//     the server stops), or, after an answer the server made itself to a
//     request it refused, its writing side is shut and what the client
//     still sends is read and dropped for two seconds (so that the client
//     reads the answer rather than a reset), or it waits for its next
//     request.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/http/request_reader.h"
#include "platform/http/server_answer.h"
#include "platform/http/server_handoff.h"
#include "platform/http/server_room.h"

namespace platform::http::detail {

enum class TState { ReadHead, ReadBody, Busy, Write, Linger };

struct TConnection {
  int fd = -1;
  unsigned long long id = 0;
  std::string address;
  std::shared_ptr<TTally> tally;  // what its client holds
  TState state = TState::ReadHead;
  long long deadline = 0;
  bool timed = true;                // the deadline applies
  bool known = false;               // a user the handlers know (CResponse::MarkKnownClient)
  bool evictable = false;           // may be closed to make room (CLoop::CloseLeast)
  bool later = false;               // busy: its answer was left for later
  long long since = 0;              // when it began to wait for the request it reads
  std::size_t held = 0;             // body bytes it holds room for (CLoop::HoldBody)
  bool ended = false;               // the client sent its last byte
  std::size_t requests = 0;         // answered so far
  unsigned long long sequence = 0;  // requests handed to a handler
  // Busy: where the client of the request being handled is (TDelivery),
  // and, while its request goes to a request thread, whether one took it
  // yet.
  std::shared_ptr<std::atomic<int>> client;
  std::shared_ptr<CJob> job;
  // Reading.
  std::string in;
  std::size_t scanFrom = 0;  // where the search for the head's end goes on
  std::size_t headEnd = 0;   // the body starts here
  std::size_t bodyLength = 0;
  std::unique_ptr<TRequestData> request;
  TShape shape;
  // Writing.
  std::unique_ptr<TAnswer> answer;
  std::string out;
  std::size_t outPos = 0;
  std::size_t part = 0;        // the next part of the answer
  std::size_t partOffset = 0;  // of a provided part: the next byte
  std::size_t partLeft = 0;    // ... and the bytes still to come
  bool inPart = false;
  // The bytes the system held for the client (sent or not, not yet
  // acknowledged) when the loop last looked, and when it looks next: the
  // answer's time runs from the last time the client took bytes.
  std::size_t queued = 0;
  long long lookAt = 0;
  unsigned events = 0;  // the events the loop watches
};

}  // namespace platform::http::detail
