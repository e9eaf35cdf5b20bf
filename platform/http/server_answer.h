// The making of an answer: from a handler's response (or one the server
// makes itself) and what the request asked for, the bytes that go out.
// Private to the server (platform/http): callers include server.h.
//
//   - An answer is a head and parts: the head holds the status line, a
//     Date line, the handler's headers (line breaks and NUL bytes in their
//     names and values become blanks, so a value never makes a second
//     header), Content-Type, Content-Length or Content-Range, and
//     "Connection: close" when the connection ends after it (or
//     "Connection: keep-alive" to an HTTP/1.0 client that keeps it). A body
//     held in memory goes out with the head; a provided body (a file
//     streamed by the handler's provider) goes in parts the connection asks
//     the provider for as it writes (server_connection.h).
//   - Byte ranges apply to a GET answer of status 200 only: one range is
//     answered 206 with its Content-Range, several with a multipart body
//     (never more parts than kMostParts, never more bytes than the whole:
//     else the whole goes), ranges that lie wholly beyond the end 416.
//   - A HEAD answer has the head a GET answer would have, and no body;
//     1xx, 204 and 304 answers have no body either.
//   - The provider's file count (CResponse::HoldFile) moves into the answer
//     when it has provided parts to send, and is given back when the answer
//     goes (else when the response goes).
//   - Making an answer never waits and never fails: it runs on the event
//     loops and on the request threads alike.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/server.h"

namespace platform::http {

namespace detail {
struct TDelivery;
}

// A handler's response (CResponse writes it).
struct TResponseData {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string type;
  std::string body;
  bool provided = false;
  std::size_t length = 0;
  std::shared_ptr<CResponse::Provider> provider;
  std::shared_ptr<CLaterAnswer> later;
  const detail::TDelivery* delivery = nullptr;  // set by the server before the handler
  bool known = false;                           // CResponse::MarkKnownClient
  std::shared_ptr<void> fileHold;               // CResponse::HoldFile: counted while it lives
};

namespace detail {

// What the answer to a request depends on besides the handler's response.
struct TShape {
  bool head = false;      // a HEAD request: no body goes out
  bool keepAlive = true;  // the connection stays open after the answer
  bool http10 = false;    // the client speaks HTTP/1.0
  bool get = false;       // byte ranges apply to GET answers only
  std::vector<std::pair<long long, long long>> ranges;  // [first, last]; first < 0: suffix
};

struct TSegment {
  std::string text;        // bytes of the answer, or
  std::size_t offset = 0;  // a span of the provider's bytes
  std::size_t length = 0;
  bool provided = false;
};

struct TAnswer {
  std::string head;  // and the body, when it comes from memory whole
  std::vector<TSegment> parts;
  std::shared_ptr<CResponse::Provider> provider;
  std::shared_ptr<void> fileHold;  // the count of the file the provider streams
  bool close = false;              // the connection ends after the answer
  bool linger = false;             // ... reading (and dropping) what the client still sends
  bool known = false;              // the client is a user the handlers know
};

// The answer to send for a handler's response (the provider's file count
// moves into the answer).
std::unique_ptr<TAnswer> MakeAnswer(const TShape& shape, TResponseData& res);

}  // namespace detail
}  // namespace platform::http
