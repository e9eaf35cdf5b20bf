// A connection as its event loop reads its requests and writes its answers
// (server_connection.h). Compiled with UTF-8 literals (the protocol's
// texts).
#include "platform/http/server_connection.h"

#include <linux/sockios.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/http/server_clock.h"
#include "platform/http/server_core.h"
#include "platform/http/server_loop.h"

namespace platform::http::detail {

void CLoop::StartHead(TConnection& c, long long now) {
  c.state = TState::ReadHead;
  c.timed = true;
  c.deadline = now + m_core.limits.HeaderMs;
  c.headEnd = 0;
  c.scanFrom = 0;
  c.request.reset();
  c.since = now;
  SetEvictable(c, !c.known);
  if (c.evictable && now < m_leastSince) m_leastSince = now;
  Watch(c, EPOLLIN | EPOLLRDHUP);
  // A request that came with the previous one is served now.
  if (!c.in.empty()) Parse(c);
}

void CLoop::Serve(TConnection& c, unsigned events) {
  if (c.state == TState::Busy) {
    // The client hung up while its handler runs: the answer is dropped
    // and the connection's place is free at once.
    if (events & (EPOLLHUP | EPOLLERR)) {
      Close(c);
      return;
    }
    // The client sent its last byte (it may still read the answer): the
    // connection may make room for others while its handler runs.
    if (events & EPOLLRDHUP) {
      c.ended = true;
      TellClient(c, kClientEnded);
      Watch(c, 0);
      SetEvictable(c, !c.known);
      PublishLeast();
    }
    return;
  }
  if (c.state == TState::Write) {
    if (events & (EPOLLHUP | EPOLLERR)) {
      Close(c);
      return;
    }
    Write(c);
    return;
  }
  // Reading: the head, the body, or what a client sends after its answer.
  // A client whose connection was reset (it may have sent a whole request
  // first, and the reset come before this loop took the connection from
  // the listening queue) can be given no answer: its request never goes
  // to a handler.
  if (events & (EPOLLHUP | EPOLLERR)) {
    Close(c);
    return;
  }
  char buffer[16384];
  for (int reads = 0; reads < 4; ++reads) {
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (c.state == TState::Linger) continue;  // dropped
      c.in.append(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buffer) break;
      if (c.in.size() > m_core.limits.MaxHeadBytes + m_core.limits.MaxBodyBytes + 65536) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n < 0 || c.state == TState::Linger || c.in.empty()) {
      Close(c);
      return;
    }
    // The client sent its last byte: a whole request in what arrived is
    // still answered, and the connection ends after it.
    c.ended = true;
    break;
  }
  if (c.state == TState::Linger) return;
  // Parsing may answer and close the connection (the object goes).
  const unsigned long long id = c.id;
  const bool ended = c.ended;
  Parse(c);
  if (!ended) return;
  auto it = m_connections.find(id);
  if (it == m_connections.end()) return;
  TConnection& left = *it->second;
  if (left.state == TState::ReadHead || left.state == TState::ReadBody) Close(left);
}

// An answer the server makes itself; the connection ends after it.
// What the client still sends is read and dropped a while, so that it
// reads the answer rather than a reset connection.
void CLoop::Fail(TConnection& c, int status) {
  TShape shape;
  shape.keepAlive = false;
  TResponseData data;
  data.status = status;
  data.body = status == 416 ? std::string() : m_core.StatusPage(status);
  if (!data.body.empty()) data.type = "text/html; charset=utf-8";
  if (status == 503) m_core.FillTryAgain(data);
  auto answer = MakeAnswer(shape, data);
  answer->linger = true;
  c.in.clear();
  StartWrite(c, std::move(answer));
}

// 414 when the request line alone passes the bound of the head, else 431.
int CLoop::TooLargeStatus(const TConnection& c) const {
  const size_t line = c.in.find("\r\n");
  return line == std::string::npos || line > m_core.limits.MaxHeadBytes ? 414 : 431;
}

void CLoop::Parse(TConnection& c) {
  const TServerLimits& limits = m_core.limits;
  if (c.state == TState::ReadHead) {
    // Blank lines before a request are allowed.
    size_t skip = 0;
    while (skip + 1 < c.in.size() && c.in[skip] == '\r' && c.in[skip + 1] == '\n') skip += 2;
    if (skip) {
      c.in.erase(0, skip);
      c.scanFrom = 0;
    }
    // A head whose end lies beyond the bound is refused all the same: no
    // need to look further.
    const size_t end =
        FindHeadEnd(std::string_view(c.in).substr(0, limits.MaxHeadBytes + 4), c.scanFrom);
    if (end == kHeadBroken) {
      Fail(c, 400);
      return;
    }
    if (end == kHeadNotWhole) {
      if (c.in.size() > limits.MaxHeadBytes) Fail(c, TooLargeStatus(c));
      return;
    }
    if (end + 4 > limits.MaxHeadBytes) {
      Fail(c, TooLargeStatus(c));
      return;
    }
    c.headEnd = end + 4;
    const int status = ParseHead(c, std::string_view(c.in).substr(0, end));
    if (status != 0) {
      Fail(c, status);
      return;
    }
    c.state = TState::ReadBody;
    c.deadline = NowMs() + limits.BodyMs;
    if (c.bodyLength > 0 && !HoldBody(c)) {
      Fail(c, 503);  // the server holds as many bodies as it takes
      return;
    }
    if (c.bodyLength > 0) {
      const std::string* expect = c.request->Find("Expect");
      if (expect && strcasecmp(expect->c_str(), "100-continue") == 0 && c.in.size() == c.headEnd) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t n =
            send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
  }
  if (c.state != TState::ReadBody) return;
  if (c.in.size() - c.headEnd < c.bodyLength) return;
  // The request has arrived whole. Only a POST's body is read (as a
  // form); another's is dropped.
  TRequestData& request = *c.request;
  if (request.method == "POST") request.body.assign(c.in, c.headEnd, c.bodyLength);
  c.in.erase(0, c.headEnd + c.bodyLength);
  ReleaseBody(c);
  c.headEnd = 0;
  c.scanFrom = 0;
  Dispatch(c);
}

// Reads the head into the connection's request; 0, or the status of the
// answer that refuses it.
int CLoop::ParseHead(TConnection& c, std::string_view head) {
  auto request = std::make_unique<TRequestData>();
  request->remote = c.address;
  THeadFacts facts;
  if (const int status = ReadHead(head, *request, facts)) return status;
  c.request = std::move(request);
  c.bodyLength = static_cast<size_t>(facts.contentLength);
  c.shape = TShape();
  c.shape.http10 = c.request->minor == 0;
  c.shape.keepAlive = (c.request->minor == 1 ? !facts.close : facts.keepAlive) && !c.ended &&
                      c.requests + 1 < m_core.limits.KeepAliveRequests;
  if (facts.contentLength > m_core.limits.MaxBodyBytes) return 413;
  return 0;
}

void CLoop::StartWrite(TConnection& c, std::unique_ptr<TAnswer> answer) {
  ReleaseJob(c);
  c.state = TState::Write;
  c.later = false;
  c.client.reset();
  SetEvictable(c, false);
  if (answer->known) c.known = true;
  c.answer = std::move(answer);
  c.out = std::move(c.answer->head);
  c.outPos = 0;
  c.part = 0;
  c.inPart = false;
  c.timed = true;
  c.deadline = NowMs() + m_core.limits.AnswerMs;
  Write(c);
}

// Fills the output with the next part of the answer; false when the
// provider failed.
bool CLoop::NextPart(TConnection& c) {
  TAnswer& answer = *c.answer;
  constexpr size_t kPart = 256 * 1024;
  for (;;) {
    if (c.inPart && c.partLeft > 0) {
      c.out.clear();
      c.outPos = 0;
      const size_t want = std::min(c.partLeft, kPart);
      std::string& out = c.out;
      CResponse::PartWriter write = [&out, want](const char* data, size_t size) {
        const size_t room = want - std::min(want, out.size());
        out.append(data, std::min(size, room));
        return true;
      };
      bool ok = false;
      try {
        ok = answer.provider && (*answer.provider)(c.partOffset, want, write);
      } catch (...) {
        ok = false;
      }
      if (!ok || out.empty()) return false;
      c.partOffset += out.size();
      c.partLeft -= out.size();
      return true;
    }
    c.inPart = false;
    if (c.part >= answer.parts.size()) return true;  // nothing left: out stays empty
    TSegment& segment = answer.parts[c.part++];
    if (segment.provided) {
      c.inPart = true;
      c.partOffset = segment.offset;
      c.partLeft = segment.length;
      continue;
    }
    c.out = std::move(segment.text);
    c.outPos = 0;
    if (!c.out.empty()) return true;
  }
}

// The bytes of the connection's answers the system holds, sent or not,
// that the client has not acknowledged yet; false when it cannot tell.
bool CLoop::QueuedBytes(const TConnection& c, std::size_t& queued) {
  int bytes = 0;
  if (ioctl(c.fd, SIOCOUTQ, &bytes) != 0 || bytes < 0) return false;
  queued = static_cast<std::size_t>(bytes);
  return true;
}

// How often the loop looks whether the client of an answer that waits
// for room in its socket took bytes meanwhile.
long long CLoop::LookEvery() const {
  return std::clamp<long long>(m_core.limits.AnswerMs / 16, 100, 2000);
}

// The client of an answer that waits for room in its socket has taken
// bytes since the last look when the system holds fewer of them for it
// (a client that reads slowly takes them a little at a time, and the
// socket, whose buffer has grown to megabytes, says it has room again
// only once much of it drained): its answer's time runs anew.
void CLoop::SeeTaken(TConnection& c, long long now) {
  c.lookAt = now + LookEvery();
  std::size_t queued = 0;
  if (!QueuedBytes(c, queued)) return;
  if (queued < c.queued) c.deadline = now + m_core.limits.AnswerMs;
  c.queued = queued;
}

void CLoop::Write(TConnection& c) {
  for (;;) {
    while (c.outPos < c.out.size()) {
      const ssize_t n = send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
      if (n > 0) {
        c.outPos += static_cast<size_t>(n);
        // The socket took bytes: its client took those before them.
        c.deadline = NowMs() + m_core.limits.AnswerMs;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!QueuedBytes(c, c.queued)) c.queued = 0;
        c.lookAt = NowMs() + LookEvery();
        Watch(c, EPOLLOUT);
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      Close(c);
      return;
    }
    c.out.clear();
    c.outPos = 0;
    if (!NextPart(c)) {
      Close(c);  // the answer ends short
      return;
    }
    if (c.out.empty()) break;
  }
  // The answer went out whole.
  const bool close = c.answer->close || m_core.stopping;
  const bool linger = c.answer->linger;
  c.answer.reset();
  c.out.shrink_to_fit();
  ++c.requests;
  if (linger) {
    // What the client still sends is read and dropped for a while, so
    // that it reads the answer instead of a reset connection.
    shutdown(c.fd, SHUT_WR);
    c.state = TState::Linger;
    c.timed = true;
    c.deadline = NowMs() + 2000;
    Watch(c, EPOLLIN | EPOLLRDHUP);
    return;
  }
  if (close) {
    Close(c);
    return;
  }
  StartHead(c, NowMs());
}

}  // namespace platform::http::detail
