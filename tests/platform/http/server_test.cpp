// The HTTP server on 127.0.0.1 with raw clients: the protocol's framing,
// the answers it makes itself, and its bounds of connections and bodies.
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/processors.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::http::CRequest;
using platform::http::CResponse;
using platform::http::CServer;
using platform::http::TServerLimits;

// A blocking client socket to 127.0.0.1:`port` from the loopback address
// `from`, whose reads give up after five seconds, with a receive buffer of
// `receiveBuffer` bytes (0: as the system grows it); -1 when not connected.
int Connect(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) {
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  timeval wait{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A literal with the NUL bytes inside it.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

bool SendAll(int s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

struct Answer {
  int status = 0;  // 0: none came (closed, reset or timed out)
  std::string head;
  std::string body;
};

// Reads one answer (its head and a body of its Content-Length); `pending`
// keeps what came after it.
Answer ReadAnswer(int s, std::string& pending) {
  Answer answer;
  char buffer[65536];
  size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return answer;
    pending.append(buffer, static_cast<size_t>(n));
  }
  answer.head = pending.substr(0, end + 2);
  pending.erase(0, end + 4);
  answer.status = std::atoi(answer.head.c_str() + 9);
  size_t length = 0;
  const size_t at = answer.head.find("Content-Length: ");
  if (at != std::string::npos) length = std::stoul(answer.head.substr(at + 16));
  while (pending.size() < length) {
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
  }
  answer.body = pending.substr(0, length);
  pending.erase(0, std::min(length, pending.size()));
  return answer;
}

Answer Ask(int port, const std::string& request, const char* from = "127.0.0.1") {
  const int s = Connect(port, from);
  if (s < 0) return Answer();
  std::string pending;
  Answer answer = SendAll(s, request) ? ReadAnswer(s, pending) : Answer();
  close(s);
  return answer;
}

// True while the server keeps the connection open (nothing to read, no end).
bool StillOpen(int s) {
  char byte;
  const ssize_t n = recv(s, &byte, 1, MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Waits (at most five seconds) until the server closed the connection.
bool ClosedByServer(int s) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;  // the wait ran out
  }
}

// Closes a client socket with a reset, as a client that goes away with
// bytes unread or a request unanswered does: the server hears of it at
// once, whatever the windows of the connection.
void Reset(int s) {
  linger reset{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(s);
}

class HttpServerTest : public ::testing::Test {
 protected:
  // A server with one event loop: "/echo/{name}" answers its name and the
  // form's field "v", "/fields" the fields it was given, "/later/{name}"
  // leaves its answer for later (kept in m_later), "/known" marks its
  // client as a known user, "/file" is a 100-byte streamed answer (ranges
  // apply), "/held" a 64 MB answer streamed as from a file it holds
  // (CResponse::HoldFile).
  void StartServer(TServerLimits limits = TServerLimits()) {
    limits.LoopThreads = 1;
    limits.RequestThreads = 2;
    m_server = std::make_unique<CServer>(limits);
    if (m_statusPage) m_server->OnStatusPage(m_statusPage);
    m_server->Post("/echo/{name}", [](const CRequest& req, CResponse& res) {
      res.SetContent(req.Match(1) + ":" + req.Param("v"), "text/plain");
    });
    m_server->GetAtOnce("/echo/{name}", [](const CRequest& req, CResponse& res) {
      res.SetContent(req.Match(1), "text/plain");
    });
    m_server->GetAtOnce("/fields", [](const CRequest& req, CResponse& res) {
      std::string text;
      for (const auto& [name, value] : req.Params()) text += name + "=" + value + ";";
      res.SetContent(text, "text/plain");
    });
    m_server->Post("/later/{name}", [this](const CRequest&, CResponse& res) {
      auto later = res.Later();
      std::lock_guard<std::mutex> lock(m_laterMutex);
      if (later) m_later.push_back(later);
    });
    m_server->GetAtOnce("/known", [](const CRequest&, CResponse& res) {
      res.MarkKnownClient();
      res.SetContent("known", "text/plain");
    });
    m_server->GetAtOnce("/file", [this](const CRequest&, CResponse& res) {
      res.SetContentProvider(
          m_file.size(), "application/octet-stream",
          [this](size_t offset, size_t length, const CResponse::PartWriter& write) {
            return write(m_file.data() + offset, std::min(length, m_file.size() - offset));
          });
    });
    m_server->GetAtOnce("/held", [](const CRequest&, CResponse& res) {
      if (!res.HoldFile()) return;
      res.SetContentProvider(64 << 20, "application/octet-stream",
                             [](size_t, size_t length, const CResponse::PartWriter& write) {
                               const std::string part(std::min<size_t>(length, 65536), 'x');
                               return write(part.data(), part.size());
                             });
    });
    int bound = 0;
    platform::http::BindFailure failure;
    std::string reason;
    const int port = quillary::testing::FreeServerPort();
    ASSERT_TRUE(m_server->Bind("127.0.0.1", port, bound, failure, reason)) << reason;
    ASSERT_TRUE(m_server->Start());
    m_port = bound;
  }
  void TearDown() override {
    for (int s : m_sockets) close(s);
    if (m_server) m_server->Stop();
  }
  // Waits (at most five seconds) until `n` answers are left for later.
  bool LaterWaiting(size_t n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(m_laterMutex);
        if (m_later.size() >= n) return m_later.size() == n;
      }
      usleep(10 * 1000);
    }
    return false;
  }
  int Open(const char* from = "127.0.0.1") {
    const int s = Connect(m_port, from);
    if (s >= 0) m_sockets.push_back(s);
    return s;
  }
  // Resets a connection Open made.
  void HangUp(int s) {
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), s), m_sockets.end());
    Reset(s);
  }

  std::unique_ptr<CServer> m_server;
  std::function<std::string(int status)> m_statusPage;  // set before StartServer
  std::mutex m_laterMutex;
  // Never finished unless a test finishes them.
  std::vector<std::shared_ptr<platform::http::CLaterAnswer>> m_later;
  int m_port = 0;
  std::vector<int> m_sockets;
  std::string m_file = std::string(50, 'a') + std::string(50, 'b');
};

TEST_F(HttpServerTest, EveryAnswerCarriesADate) {
  StartServer();
  const std::string requests[] = {
      "GET /echo/a HTTP/1.1\r\nHost: x\r\n\r\n",                      // 200
      "GET /none HTTP/1.1\r\nHost: x\r\n\r\n",                        // 404
      "GET /echo/a HTTP/1.1\r\n\r\n",                                 // 400: no Host
      "PUT /echo/a HTTP/1.1\r\nHost: x\r\n\r\n",                      // 405
      "GET /file HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\n\r\n",  // 206
      "GET /file HTTP/1.1\r\nHost: x\r\nRange: bytes=500-\r\n\r\n",   // 416
  };
  const int statuses[] = {200, 404, 400, 405, 206, 416};
  for (size_t i = 0; i < std::size(requests); ++i) {
    const Answer answer = Ask(m_port, requests[i]);
    EXPECT_EQ(answer.status, statuses[i]) << requests[i];
    const size_t date = answer.head.find("\r\nDate: ");
    ASSERT_NE(date, std::string::npos) << answer.head;
    // "Date: Sun, 06 Nov 1994 08:49:37 GMT"
    EXPECT_EQ(answer.head.substr(date + 2).find(" GMT\r\n"), 31u) << answer.head;
  }
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInTheirOrder) {
  StartServer();
  const int s = Open();
  ASSERT_GE(s, 0);
  std::string batch;
  for (int i = 0; i < 20; ++i) {
    if (i % 2 == 0) {
      batch += "GET /echo/n" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    } else {
      const std::string body = "v=" + std::to_string(i);
      batch += "POST /echo/n" + std::to_string(i) +
               " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
  }
  ASSERT_TRUE(SendAll(s, batch));
  std::string pending;
  for (int i = 0; i < 20; ++i) {
    const Answer answer = ReadAnswer(s, pending);
    ASSERT_EQ(answer.status, 200) << i;
    const std::string name = "n" + std::to_string(i);
    EXPECT_EQ(answer.body, i % 2 == 0 ? name : name + ":" + std::to_string(i));
  }
}

TEST_F(HttpServerTest, ABodyThatExpectsContinueIsAskedFor) {
  StartServer();
  const int s = Open();
  ASSERT_GE(s, 0);
  ASSERT_TRUE(
      SendAll(s,
              "POST /echo/c HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\n"));
  std::string pending;
  char buffer[256];
  while (pending.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    pending.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(pending, "HTTP/1.1 100 Continue\r\n\r\n");
  pending.clear();
  ASSERT_TRUE(SendAll(s, "v=7"));
  const Answer answer = ReadAnswer(s, pending);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "c:7");
  // A body beyond the bound gets its refusal instead of the go-ahead.
  const Answer refused = Ask(m_port,
                             "POST /echo/c HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                             "Content-Length: 99999999\r\n\r\n");
  EXPECT_EQ(refused.status, 413);
}

TEST_F(HttpServerTest, MalformedHeadsAreAnswered400) {
  // A head that cannot end as the protocol says is answered at once, not
  // when its time runs out.
  TServerLimits limits;
  limits.HeaderMs = 600 * 1000;
  StartServer(limits);
  const std::string heads[] = {
      "GET /echo/a HTTP/1.1\nHost: x\n\n",
      "GET /echo/a HTTP/1.1\r\nHost: x\n\n",
      "GET /echo/a HTTP/1.1\rHost: x\r\r",
      "GET /echo/a HTTP/1.1\r\nAccept: */*\r\n\r\n",
      Bytes("GE\0T /echo/a HTTP/1.1\r\nHost: x\r\n\r\n"),
      Bytes("GET /echo/a HTTP/1.1\r\nHost: x\r\nX\0Y: 1\r\n\r\n"),
      "GET /echo/a HTTP/1.1\r\nHost: x\r\nX: y\nTransfer-Encoding: chunked\r\n\r\n",
      "GET /echo/a HTTP/1.1\r\nHost: x\r\nX: y\rZ: 1\r\n\r\n",
  };
  for (const std::string& head : heads) {
    EXPECT_EQ(Ask(m_port, head).status, 400) << head;
  }
}

TEST_F(HttpServerTest, OversizedRequestsGetTheirStatusBeforeTheConnectionCloses) {
  StartServer();
  std::string manyHeaders = "GET /echo/a HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 10000; ++i) manyHeaders += "X" + std::to_string(i) + ": 1\r\n";
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET /echo/a?q=" + std::string(100 * 1024, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"GET /echo/a HTTP/1.1\r\nHost: x\r\nX: " + std::string(1 << 20, 'h') + "\r\n\r\n", 431},
      {manyHeaders + "\r\n", 431},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(m_port, c.request).status, c.status) << c.request.substr(0, 40);
  }
}

TEST_F(HttpServerTest, ALongPathIsMatchedWithoutExhaustingTheStack) {
  TServerLimits limits;
  limits.MaxHeadBytes = 1 << 20;
  StartServer(limits);
  const std::string name(600 * 1024, 'p');
  const Answer answer = Ask(m_port, "GET /echo/" + name + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, name);
  EXPECT_EQ(Ask(m_port, "GET /echo/" + name + "/ HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
}

TEST_F(HttpServerTest, ARangeHeaderThatDoesNotReadWholeGetsTheWholeAnswer) {
  StartServer();
  std::string flood = "bytes=";
  for (int i = 0; i < 4000; ++i) flood += "0-,";
  struct Case {
    std::string range;
    int status;
    size_t bodySize;
  } cases[] = {
      {"bytes=0-4,x", 200, 100}, {"bytes=0-,0-,x", 200, 100}, {flood + "x", 416, 0},
      {flood + "0-", 416, 0},    {"bytes=10-19", 206, 10},
  };
  for (const auto& c : cases) {
    const Answer answer =
        Ask(m_port, "GET /file HTTP/1.1\r\nHost: x\r\nRange: " + c.range + "\r\n\r\n");
    EXPECT_EQ(answer.status, c.status) << c.range.substr(0, 30);
    EXPECT_EQ(answer.body.size(), c.bodySize) << c.range.substr(0, 30);
  }
}

TEST_F(HttpServerTest, AFullTableMakesRoomByClosingTheConnectionThatDidLeast) {
  TServerLimits limits;
  limits.MaxConnections = 8;
  limits.MaxConnectionsPerAddress = 8;
  StartServer(limits);
  // A known user's connection, idle after its answer: it waited longest.
  const int user = Open("127.0.0.2");
  ASSERT_GE(user, 0);
  std::string pending;
  ASSERT_TRUE(SendAll(user, "GET /known HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(ReadAnswer(user, pending).status, 200);
  // Clients from other addresses that send a part of a head and stall.
  std::vector<int> dribblers;
  for (int i = 0; i < 7; ++i) {
    const std::string from = "127.0.1." + std::to_string(i + 1);
    const int s = Open(from.c_str());
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET /echo/d HTTP/1.1\r\nHo"));
    dribblers.push_back(s);
  }
  while (m_server->OpenConnections() < 8) usleep(10 * 1000);
  // Newcomers (each from an address of its own, staying connected) are
  // served, each in the place of the stalled one that waited longest; the
  // known user stays.
  for (int i = 0; i < 3; ++i) {
    const std::string from = "127.0.2." + std::to_string(i + 1);
    const int s = Open(from.c_str());
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET /echo/new HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string rest;
    EXPECT_EQ(ReadAnswer(s, rest).status, 200) << i;
  }
  EXPECT_EQ(m_server->Refused(), 0u);
  EXPECT_GE(m_server->Evicted(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ClosedByServer(dribblers[i])) << i;
  EXPECT_TRUE(StillOpen(dribblers[6]));
  ASSERT_TRUE(StillOpen(user));
  ASSERT_TRUE(SendAll(user, "GET /echo/again HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(ReadAnswer(user, pending).status, 200);
}

TEST_F(HttpServerTest, ATableOfKnownUsersRefusesNewcomers) {
  TServerLimits limits;
  limits.MaxConnections = 2;
  limits.MaxConnectionsPerAddress = 2;
  StartServer(limits);
  std::string pending;
  for (int i = 0; i < 2; ++i) {
    const int s = Open("127.0.0.3");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET /known HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(ReadAnswer(s, pending).status, 200);
  }
  EXPECT_EQ(Ask(m_port, "GET /echo/a HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.4").status, 503);
}

TEST_F(HttpServerTest, HeldBodiesStayWithinTheServersBound) {
  TServerLimits limits;
  limits.MaxBodyBytes = 1 << 20;
  limits.MaxHeldBodyBytes = 2 << 20;
  StartServer(limits);
  // Two clients announce a body of the largest size and stall after a part
  // of it: the bound is taken. The second comes once the server holds room
  // for the first (it asks for the body then).
  const std::string head =
      "POST /echo/b HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(1 << 20) + "\r\n\r\n";
  int stalled[2];
  for (int& s : stalled) {
    s = Open("127.0.3.1");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, head.substr(0, head.size() - 2) + "Expect: 100-continue\r\n\r\n"));
    std::string pending;
    ASSERT_EQ(ReadAnswer(s, pending).status, 100);
    ASSERT_TRUE(SendAll(s, std::string(4096, 'x')));
  }
  // A third body takes the place of the one that stalled longest.
  const std::string body = "v=" + std::string((1 << 20) - 2, 'y');
  const Answer answer = Ask(m_port, head + body, "127.0.3.2");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.size(), body.size());
  EXPECT_TRUE(ClosedByServer(stalled[0]));
  EXPECT_TRUE(StillOpen(stalled[1]));
}

TEST_F(HttpServerTest, ClientsThatLeftWhileTheirAnswerWaitsMakeRoom) {
  TServerLimits limits;
  limits.MaxConnections = 4;
  limits.MaxConnectionsPerAddress = 4;
  limits.MaxLater = 4;
  StartServer(limits);
  // Four clients whose answers wait (as at a gate) give up and leave.
  for (int i = 0; i < 4; ++i) {
    const int s = Connect(m_port, "127.0.4.1");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "POST /later/x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
    close(s);
  }
  ASSERT_TRUE(LaterWaiting(4));
  // Newcomers are served in their places.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Ask(m_port, "GET /echo/n HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.4.2").status, 200) << i;
  }
  EXPECT_EQ(m_server->Refused(), 0u);
}

const char kLaterPost[] = "POST /later/x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";

TEST_F(HttpServerTest, AnAnswerLeftForLaterHasItsTimeThenTheClientIsToldToTryAgain) {
  TServerLimits limits;
  limits.LaterMs = 200;
  StartServer(limits);
  const Answer answer = Ask(m_port, kLaterPost);
  EXPECT_EQ(answer.status, 503);
  EXPECT_NE(answer.head.find("\r\nRetry-After: 1\r\n"), std::string::npos) << answer.head;
  EXPECT_NE(answer.head.find("\r\nConnection: close\r\n"), std::string::npos) << answer.head;
  // Finished after its time, the answer is dropped; the server goes on.
  {
    std::lock_guard<std::mutex> lock(m_laterMutex);
    ASSERT_EQ(m_later.size(), 1u);
    m_later[0]->Finish([](CResponse& res) { res.SetContent("late", "text/plain"); });
  }
  EXPECT_EQ(Ask(m_port, "GET /echo/n HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

// An answer left for later sees its client go, whether it hung up or only
// sent its last byte; a client that stays is still there and gets it.
TEST_F(HttpServerTest, AnAnswerLeftForLaterSeesWhetherItsClientIsGone) {
  StartServer();
  const int stays = Open("127.0.6.1");
  ASSERT_GE(stays, 0);
  ASSERT_TRUE(SendAll(stays, kLaterPost));
  ASSERT_TRUE(LaterWaiting(1));
  const int hangsUp = Connect(m_port, "127.0.6.2");
  ASSERT_GE(hangsUp, 0);
  ASSERT_TRUE(SendAll(hangsUp, kLaterPost));
  ASSERT_TRUE(LaterWaiting(2));
  close(hangsUp);
  const int ends = Open("127.0.6.3");
  ASSERT_GE(ends, 0);
  ASSERT_TRUE(SendAll(ends, kLaterPost));
  ASSERT_TRUE(LaterWaiting(3));
  shutdown(ends, SHUT_WR);
  std::vector<std::shared_ptr<platform::http::CLaterAnswer>> later;
  {
    std::lock_guard<std::mutex> lock(m_laterMutex);
    later = m_later;
  }
  for (int i = 0; i < 500 && !(later[1]->ClientGone() && later[2]->ClientGone()); ++i) {
    usleep(10 * 1000);
  }
  EXPECT_TRUE(later[1]->ClientGone());
  EXPECT_TRUE(later[2]->ClientGone());
  EXPECT_FALSE(later[0]->ClientGone());
  later[0]->Finish([](CResponse& res) { res.SetContent("late", "text/plain"); });
  std::string pending;
  const Answer answer = ReadAnswer(stays, pending);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "late");
}

// The server's own refusals (a full table, an answer that waited too long)
// carry the page the program gives for 503.
TEST_F(HttpServerTest, TheServersOwnRefusalsCarryThePageForBusy) {
  m_statusPage = [](int status) { return status == 503 ? std::string("<p>busy</p>") : ""; };
  TServerLimits limits;
  limits.MaxConnections = 2;
  limits.MaxConnectionsPerAddress = 2;
  limits.LaterMs = 200;
  StartServer(limits);
  const Answer waited = Ask(m_port, kLaterPost);
  EXPECT_EQ(waited.status, 503);
  EXPECT_EQ(waited.body, "<p>busy</p>");
  std::string pending;
  for (int i = 0; i < 2; ++i) {
    const int s = Open("127.0.6.4");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET /known HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(ReadAnswer(s, pending).status, 200);
  }
  const Answer refused = Ask(m_port, "GET /echo/a HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.6.5");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "<p>busy</p>");
  EXPECT_NE(refused.head.find("Content-Type: text/html"), std::string::npos) << refused.head;
}

TEST_F(HttpServerTest, AnAddressHasAFewAnswersLeftForLaterAtOnce) {
  TServerLimits limits;
  limits.MaxLaterPerAddress = 2;
  StartServer(limits);
  // Two posts of one address wait; two more are told at once to try again.
  std::vector<int> waiting;
  for (int i = 0; i < 2; ++i) {
    waiting.push_back(Open("127.0.5.1"));
    ASSERT_TRUE(SendAll(waiting.back(), kLaterPost));
    ASSERT_TRUE(LaterWaiting(waiting.size()));
  }
  for (int i = 0; i < 2; ++i) {
    const Answer refused = Ask(m_port, kLaterPost, "127.0.5.1");
    EXPECT_EQ(refused.status, 503) << i;
    EXPECT_NE(refused.head.find("\r\nRetry-After: 1\r\n"), std::string::npos) << refused.head;
  }
  // Another address has its own.
  const int other = Open("127.0.5.2");
  ASSERT_TRUE(SendAll(other, kLaterPost));
  ASSERT_TRUE(LaterWaiting(3));
  std::vector<std::shared_ptr<platform::http::CLaterAnswer>> later;
  {
    std::lock_guard<std::mutex> lock(m_laterMutex);
    later.swap(m_later);
  }
  for (const int s : waiting) EXPECT_TRUE(StillOpen(s));
  // One finished, one dropped by its handler: the address has room again.
  later[0]->Finish([](CResponse& res) { res.SetContent("done", "text/plain"); });
  std::string pending;
  const Answer done = ReadAnswer(waiting[0], pending);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "done");
  later[1].reset();
  for (int i = 0; i < 2; ++i) {
    const int s = Open("127.0.5.1");
    ASSERT_TRUE(SendAll(s, kLaterPost));
  }
  EXPECT_TRUE(LaterWaiting(2));
}

// Posts whose answers wait (as at a gate) keep their connections, their
// clients waiting for them: a newcomer takes the place of a connection that
// sent nothing, and when there is none it is refused. Such answers are
// bounded in all instead (three quarters of the table): a post beyond that
// is told at once to try again.
TEST_F(HttpServerTest, ConnectionsWaitingForAnswersLeftForLaterAreNotClosedForRoom) {
  TServerLimits limits;
  limits.MaxConnections = 4;
  limits.MaxConnectionsPerAddress = 4;
  StartServer(limits);
  std::vector<int> waiting;
  for (int i = 0; i < 3; ++i) {
    const std::string from = "127.0.6." + std::to_string(i + 1);
    waiting.push_back(Open(from.c_str()));
    ASSERT_TRUE(SendAll(waiting.back(), kLaterPost));
    ASSERT_TRUE(LaterWaiting(waiting.size()));
  }
  const Answer beyond = Ask(m_port, kLaterPost, "127.0.6.4");
  EXPECT_EQ(beyond.status, 503);
  EXPECT_NE(beyond.head.find("\r\nRetry-After: 1\r\n"), std::string::npos) << beyond.head;
  // A connection that sent nothing fills the table; a newcomer is served
  // in its place.
  const int idle = Open("127.0.6.5");
  for (int i = 0; i < 500 && m_server->OpenConnections() < 4; ++i) usleep(10 * 1000);
  ASSERT_EQ(m_server->OpenConnections(), 4u);
  EXPECT_EQ(Ask(m_port, "GET /echo/n HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.6.9").status, 200);
  EXPECT_TRUE(ClosedByServer(idle));
  // A known user fills it again: a newcomer finds no room and is refused.
  const int known = Open("127.0.6.6");
  std::string pending;
  ASSERT_TRUE(SendAll(known, "GET /known HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(ReadAnswer(known, pending).status, 200);
  EXPECT_EQ(Ask(m_port, "GET /echo/n HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.6.9").status, 503);
  EXPECT_EQ(m_server->Refused(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(StillOpen(waiting[i])) << i;
  std::lock_guard<std::mutex> lock(m_laterMutex);
  EXPECT_EQ(m_later.size(), 3u);
}

// Room is made from the address that holds most connections: a lone
// client's post that waits longest stays while one address floods the table.
TEST_F(HttpServerTest, AFloodingAddressMakesRoomBeforeALoneClient) {
  TServerLimits limits;
  limits.MaxConnections = 8;
  limits.MaxConnectionsPerAddress = 8;
  StartServer(limits);
  const int user = Open("127.0.7.9");
  ASSERT_TRUE(SendAll(user, kLaterPost));
  ASSERT_TRUE(LaterWaiting(1));
  std::vector<int> flood;
  for (int i = 0; i < 7; ++i) {
    flood.push_back(Open("127.0.7.1"));
    ASSERT_TRUE(SendAll(flood.back(), "GET /echo/d HTTP/1.1\r\nHo"));
  }
  while (m_server->OpenConnections() < 8) usleep(10 * 1000);
  // Newcomers from addresses of their own, staying connected.
  for (int i = 0; i < 3; ++i) {
    const std::string from = "127.0.7." + std::to_string(i + 2);
    const int s = Open(from.c_str());
    ASSERT_TRUE(SendAll(s, "GET /echo/n HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string rest;
    EXPECT_EQ(ReadAnswer(s, rest).status, 200) << i;
  }
  EXPECT_EQ(m_server->Refused(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ClosedByServer(flood[i])) << i;
  ASSERT_TRUE(StillOpen(user));
  std::shared_ptr<platform::http::CLaterAnswer> later;
  {
    std::lock_guard<std::mutex> lock(m_laterMutex);
    later = m_later.front();
  }
  later->Finish([](CResponse& res) { res.SetContent("in", "text/plain"); });
  std::string pending;
  const Answer answer = ReadAnswer(user, pending);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "in");
}

// Room is made from the address that holds most connections that may be
// closed: a user's connection that never is (a known user's) does not make
// the next one the browser opens, whose request has not come yet, the
// first to go while clients from many addresses, one connection each, fill
// the table.
TEST_F(HttpServerTest, ConnectionsNeverClosedForRoomDoNotPutTheirAddressFirst) {
  TServerLimits limits;
  limits.MaxConnections = 4;
  limits.MaxConnectionsPerAddress = 4;
  StartServer(limits);
  std::string pending;
  const int user = Open("127.0.7.9");
  ASSERT_TRUE(SendAll(user, "GET /known HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(ReadAnswer(user, pending).status, 200);
  std::vector<int> spread;
  for (int i = 1; i <= 2; ++i) {
    spread.push_back(Open(("127.0.8." + std::to_string(i)).c_str()));
    ASSERT_GE(spread.back(), 0);
  }
  const int second = Open("127.0.7.9");
  ASSERT_GE(second, 0);
  for (int i = 0; i < 500 && m_server->OpenConnections() < 4; ++i) usleep(10 * 1000);
  ASSERT_EQ(m_server->OpenConnections(), 4u);
  // A newcomer takes the place of one of the spread clients.
  EXPECT_EQ(Ask(m_port, "GET /echo/n HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.8.3").status, 200);
  ASSERT_TRUE(SendAll(second, "GET /echo/page HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string rest;
  const Answer page = ReadAnswer(second, rest);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "page");
  EXPECT_TRUE(ClosedByServer(spread[0]));
  EXPECT_EQ(m_server->Refused(), 0u);
}

TEST_F(HttpServerTest, FormsAreReadForPostRoutesOnlyAndUpToTheBoundOfFields) {
  TServerLimits limits;
  limits.MaxFields = 8;
  StartServer(limits);
  auto post = [](const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  auto get = [](const std::string& path, const std::string& body) {
    return "GET " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  std::string eight, nine;
  for (int i = 0; i < 8; ++i) eight += "f" + std::to_string(i) + "=1&";
  nine = eight + "v=9";
  // A body of the largest size, all fields.
  std::string flood;
  for (int i = 0; i < 524280; ++i) flood += "f&";
  struct Case {
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {post("/echo/a", "v=1&" + eight.substr(5)), 200, "a:1"},
      {post("/echo/a", nine), 413, ""},
      {post("/echo/a?" + eight, "v=9"), 413, ""},
      // A GET's body is no form, whatever it says it is.
      {get("/fields?q=1", "v=2"), 200, "q=1;"},
      {get("/fields?" + nine, ""), 413, ""},
      {post("/echo/a", flood), 413, ""},
      {get("/fields", flood), 200, ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Ask(m_port, c.request);
    EXPECT_EQ(answer.status, c.status) << c.request.substr(0, 60);
    if (c.status == 200) {
      EXPECT_EQ(answer.body, c.body) << c.request.substr(0, 60);
    }
  }
}

// Answers that stream a file are bounded by client address, by network and
// in all: beyond an address's or a network's bound the client is told it
// asks for too many (429), beyond the bound of all to try again (503),
// each with Retry-After; a download that ends (its client went) gives its
// place back.
TEST_F(HttpServerTest, StreamedFilesAreBoundedByAddressNetworkAndInAll) {
  TServerLimits limits;
  limits.MaxStreamsPerAddress = 2;
  limits.MaxStreamsPerNetwork = 3;
  limits.MaxStreams = 4;
  StartServer(limits);
  // A download held unread once its head came; its status.
  auto download = [this](const char* from, int* socket = nullptr) {
    const int s = Open(from);
    if (s < 0) return 0;
    if (socket) *socket = s;
    if (!SendAll(s, "GET /held HTTP/1.1\r\nHost: x\r\n\r\n")) return 0;
    std::string head;
    char byte;
    while (head.find("\r\n\r\n") == std::string::npos && recv(s, &byte, 1, 0) == 1) head += byte;
    const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    if (status != 200) {
      EXPECT_NE(head.find("Retry-After: "), std::string::npos) << head;
    }
    return status;
  };
  int first = -1;
  EXPECT_EQ(download("127.0.7.1", &first), 200);
  EXPECT_EQ(download("127.0.7.1"), 200);
  EXPECT_EQ(download("127.0.7.1"), 429);  // the address's bound
  EXPECT_EQ(download("127.0.7.2"), 200);
  EXPECT_EQ(download("127.0.7.2"), 429);  // the network's
  EXPECT_EQ(download("127.0.8.1"), 200);
  EXPECT_EQ(download("127.0.8.1"), 503);  // all
  // Other answers are not bounded by them.
  EXPECT_EQ(Ask(m_port, "GET /file HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.7.1").status, 200);
  // A download whose client went (with the download's bytes unread: a
  // reset) gives its place back.
  ASSERT_GE(first, 0);
  HangUp(first);
  int status = 0;
  for (int i = 0; i < 100 && (status = download("127.0.7.1")) != 200; ++i) usleep(50 * 1000);
  EXPECT_EQ(status, 200);
}

// An answer's time runs from the last bytes its client took, not from the
// last part the server handed to the system (whose buffers for a socket
// grow to megabytes, and which says it has room again only once much of
// them drained): a download far larger than the buffers, read slowly but
// steadily for several times that time, comes whole, while one whose
// client takes nothing is ended once the time ran out.
TEST_F(HttpServerTest, ASlowReadersDownloadGoesOnAndAStalledOneIsEnded) {
  TServerLimits limits;
  limits.AnswerMs = 3000;
  StartServer(limits);
  const std::string request = "GET /held HTTP/1.1\r\nHost: x\r\n\r\n";
  // The slow reader's socket takes 64 KB at most, so that what it reads
  // frees room the server sees soon.
  const int slow = Connect(m_port, "127.0.9.1", 64 * 1024);
  ASSERT_GE(slow, 0);
  m_sockets.push_back(slow);
  const int stalled = Open("127.0.9.2");
  ASSERT_GE(stalled, 0);
  ASSERT_TRUE(SendAll(slow, request));
  ASSERT_TRUE(SendAll(stalled, request));
  // Some 100 KB a second for four times the answer's time: a few hundred
  // kilobytes in each of those times, far less than the system holds.
  std::string pending;
  std::size_t read = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4 * 3000)) {
    char buffer[8192];
    const ssize_t n = recv(slow, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "the download ended after " << read << " bytes";
    read += static_cast<std::size_t>(n);
    if (pending.size() < 4096) pending.append(buffer, static_cast<std::size_t>(n));
    usleep(80 * 1000);
  }
  // The stalled download was ended meanwhile.
  for (int i = 0; i < 500 && m_server->Cut() == 0; ++i) usleep(10 * 1000);
  EXPECT_EQ(m_server->Cut(), 1u);
  // The slow reader reads on at its own pace and gets the whole answer.
  const std::size_t end = pending.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(pending.rfind("HTTP/1.1 200", 0), 0u) << pending.substr(0, end);
  const std::size_t whole = end + 4 + (64u << 20);
  std::vector<char> buffer(1 << 20);
  while (read < whole) {
    const ssize_t n = recv(slow, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    read += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(read, whole);
  // The stalled one gets what the system held for it, then the end.
  std::size_t got = 0;
  for (ssize_t n; (n = recv(stalled, buffer.data(), buffer.size(), 0)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  EXPECT_LT(got, whole);
  EXPECT_EQ(m_server->Cut(), 1u);
}

// A gate handlers pass in the order they come to it, each once the test
// lets as many through.
class CGate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int me = ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_let >= me; });
  }
  // Waits (at most ten seconds) until `n` handlers came.
  bool Entered(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered >= n; });
  }
  void Let(int n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_let = std::max(m_let, n);
    m_changed.notify_all();
  }
  // The handlers that came so far.
  int Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entered;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  int m_let = 0;
};

// A server with `loops` event loops, `requestThreads` request threads and a
// table of `maxConnections`, whose handlers the test holds. Its "/stall"
// holds the loop it runs on until the test lets it go, as a loop the
// machine gives no processor for a while ("/stall/known" marks its client
// a known user as well, whose connection is never closed for room);
// "/hold" and "/hold/{name}" hold a request thread (their connections
// busy, never closed for room), the latter answering its name once it
// goes on; "/echo/{name}" answers at once. Stall() leaves one of two loops
// stalled with eight connections that sent nothing, and the other free
// with none, the table full.
class CGatedServer {
 public:
  explicit CGatedServer(std::size_t maxConnections, int loops = 2, int requestThreads = 24) {
    TServerLimits limits;
    limits.LoopThreads = loops;
    limits.RequestThreads = requestThreads;
    limits.MaxConnections = maxConnections;
    limits.MaxConnectionsPerAddress = maxConnections;
    limits.HeaderMs = 600 * 1000;  // no connection ends by its time here
    server = std::make_unique<CServer>(limits);
    for (const char* path : {"/stall", "/stall/known"}) {
      const bool known = path[6] != '\0';
      server->GetAtOnce(path, [this, known](const CRequest&, CResponse& res) {
        stalls.Pass();
        if (known) res.MarkKnownClient();
        res.SetContent("stalled", "text/plain");
      });
    }
    server->Get("/hold", [this](const CRequest&, CResponse& res) {
      holds.Pass();
      res.SetContent("held", "text/plain");
      ++answered;
    });
    server->Get("/hold/{name}", [this](const CRequest& req, CResponse& res) {
      holds.Pass();
      res.SetContent(req.Match(1), "text/plain");
      ++answered;
    });
    server->GetAtOnce("/echo/{name}", [](const CRequest& req, CResponse& res) {
      res.SetContent(req.Match(1), "text/plain");
    });
    int bound = 0;
    platform::http::BindFailure failure;
    std::string reason;
    if (server->Bind("127.0.0.1", quillary::testing::FreeServerPort(), bound, failure, reason) &&
        server->Start()) {
      port = bound;
    }
  }
  ~CGatedServer() {
    stalls.Let(INT_MAX);
    holds.Let(INT_MAX);
    server->Stop();
    for (int s : sockets) close(s);
  }
  int Open(const std::string& from) {
    const int s = Connect(port, from.c_str());
    if (s >= 0) sockets.push_back(s);
    return s;
  }
  // A connection from `from` that asks for `path` and ends after the
  // answer.
  int Ask(const std::string& from, const std::string& path) {
    const int s = Open(from);
    if (s >= 0) SendAll(s, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return s;
  }
  // Waits (at most ten seconds) until `test` holds.
  static bool Until(const std::function<bool()>& test) {
    for (int i = 0; i < 1000 && !test(); ++i) usleep(10 * 1000);
    return test();
  }
  void Stall() {
    // The first loop stalls: newcomers go to the other, which then stalls
    // as well.
    const int first = Ask("127.0.9.1", "/stall");
    ASSERT_TRUE(stalls.Entered(1));
    for (int i = 1; i <= 8; ++i) {
      idle.push_back(Open("127.0.10." + std::to_string(i)));
      ASSERT_GE(idle.back(), 0);
    }
    ASSERT_TRUE(Until([this] { return server->OpenConnections() == 9; }));
    Ask("127.0.9.2", "/stall");
    ASSERT_TRUE(stalls.Entered(2));
    ASSERT_EQ(server->OpenFiles(), server->MaxConnections());
    // The first goes on; its connection closes after its answer.
    stalls.Let(1);
    std::string pending;
    ASSERT_EQ(ReadAnswer(first, pending).status, 200);
    ASSERT_TRUE(ClosedByServer(first));
    ASSERT_TRUE(Until([this] { return server->OpenConnections() == 9; }));
  }

  CGate stalls;
  CGate holds;
  std::atomic<int> answered{0};  // handlers that held a request thread and went on
  std::unique_ptr<CServer> server;
  int port = 0;
  std::vector<int> sockets;
  std::vector<int> idle;  // the stalled loop's connections that sent nothing
};

// A newcomer let in past the bound has its room made by another loop, which
// on a busy machine may wait a while for a processor. When the newcomers
// waiting so took all the bound allows and the loop a user comes to has no
// connection of its own to close, the user waits for that room instead of
// being refused while the table holds connections that sent nothing.
TEST(HttpServerLoops, ANewcomerWaitsForRoomALoopWasAskedToMake) {
  CGatedServer two(10);
  ASSERT_GT(two.port, 0);
  two.Stall();
  // Newcomers whose answers take long fill the free loop: one in the last
  // place, the others past the bound, the stalled loop asked to close a
  // connection for each.
  for (int i = 1; i <= 1 + static_cast<int>(CServer::kOverBound); ++i) {
    const int s = two.Open("127.0.11." + std::to_string(i));
    ASSERT_TRUE(SendAll(s, "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(two.holds.Entered(i));
  }
  ASSERT_EQ(two.server->OpenFiles(), two.server->MaxConnections() + CServer::kOverBound);
  // A user comes to the free loop: its connection is taken (to wait), or
  // refused.
  const std::size_t before = two.server->OpenConnections();
  const int user = two.Open("127.0.12.1");
  ASSERT_TRUE(SendAll(user, "GET /echo/user HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(CGatedServer::Until(
      [&] { return two.server->Refused() > 0 || two.server->OpenConnections() > before; }));
  two.stalls.Let(2);
  std::string pending;
  const Answer answer = ReadAnswer(user, pending);
  EXPECT_EQ(answer.status, 200) << answer.head;
  EXPECT_EQ(answer.body, "user");
  EXPECT_EQ(two.server->Refused(), 0u);
}

// A loop asked to close a connection for a newcomer that finds it has none
// to spare any more (each has sent a request meanwhile) passes the request
// on: another loop closes one of its idle connections, and the files come
// back within their bound.
TEST(HttpServerLoops, RoomALoopCannotMakeIsMadeByAnother) {
  CGatedServer two(10);
  ASSERT_GT(two.port, 0);
  two.Stall();
  // Newcomers to the free loop: one in the last place, the others past the
  // bound, the stalled loop asked to close a connection for each. Their
  // answers come once they all came; they stay, idle.
  std::vector<int> newcomers;
  for (int i = 1; i <= 1 + static_cast<int>(CServer::kOverBound); ++i) {
    newcomers.push_back(two.Open("127.0.11." + std::to_string(i)));
    ASSERT_TRUE(SendAll(newcomers.back(), "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(two.holds.Entered(i));
  }
  ASSERT_EQ(two.server->OpenFiles(), two.server->MaxConnections() + CServer::kOverBound);
  two.holds.Let(static_cast<int>(newcomers.size()));
  for (int s : newcomers) {
    std::string pending;
    ASSERT_EQ(ReadAnswer(s, pending).status, 200);
  }
  // The stalled loop's connections send requests whose answers take long;
  // it reads them once it goes on, and has none to close then.
  for (int s : two.idle) ASSERT_TRUE(SendAll(s, "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  two.stalls.Let(2);
  ASSERT_TRUE(two.holds.Entered(static_cast<int>(newcomers.size() + two.idle.size())));
  EXPECT_TRUE(CGatedServer::Until([&] {
    return two.server->OpenFiles() <= two.server->MaxConnections();
  })) << two.server->OpenFiles();
  EXPECT_EQ(two.server->Refused(), 0u);
}

// When every connection has its request under way, those of a flood
// waiting for a request thread (on a busy machine the threads, which run
// lower, serve them slower than they come), a newcomer is not refused: the
// request that came last from the address with most of them is dropped
// before a thread takes it, its client told to try again. A lone client's
// request waiting beside them stays.
TEST(HttpServerLoops, ANewcomerTakesThePlaceOfAFloodsRequestWaitingForAThread) {
  CGatedServer one(6, 1, 1);
  ASSERT_GT(one.port, 0);
  // The flood's first request holds the only request thread; three more
  // wait for it, and a request of each of two lone clients.
  std::vector<int> flood;
  flood.push_back(one.Ask("127.0.13.1", "/hold/f0"));
  ASSERT_TRUE(one.holds.Entered(1));
  for (int i = 1; i <= 3; ++i)
    flood.push_back(one.Ask("127.0.13.1", "/hold/f" + std::to_string(i)));
  const int lone[] = {one.Ask("127.0.14.1", "/hold/b"), one.Ask("127.0.15.1", "/hold/c")};
  ASSERT_TRUE(
      CGatedServer::Until([&] { return one.server->OpenFiles() == one.server->MaxConnections(); }));
  const int newcomer = one.Ask("127.0.16.1", "/echo/d");
  ASSERT_GE(newcomer, 0);
  std::string pending;
  Answer answer = ReadAnswer(newcomer, pending);
  EXPECT_EQ(answer.status, 200) << answer.head;
  EXPECT_EQ(answer.body, "d");
  EXPECT_EQ(one.server->Refused(), 0u);
  // The flood's last request was told to try again; the others, the lone
  // clients' among them, are answered once the thread goes on.
  pending.clear();
  answer = ReadAnswer(flood.back(), pending);
  EXPECT_EQ(answer.status, 503) << answer.head;
  EXPECT_NE(answer.head.find("Retry-After: "), std::string::npos) << answer.head;
  one.holds.Let(INT_MAX);
  for (int s : {flood[0], flood[1], flood[2], lone[0], lone[1]}) {
    pending.clear();
    EXPECT_EQ(ReadAnswer(s, pending).status, 200);
  }
  // The dropped request never reached its handler.
  EXPECT_EQ(one.holds.Count(), 5);
}

// A newcomer that comes while the loop is held elsewhere, beside a table
// whose every request was answered meanwhile by the request threads (the
// loop has not taken those answers back yet): the loop takes them before
// it decides the newcomer's place, and the newcomer is served.
TEST(HttpServerLoops, ANewcomerBesideRequestsAnsweredMeanwhileIsServed) {
  CGatedServer one(5, 1, 4);
  ASSERT_GT(one.port, 0);
  std::vector<int> held;
  for (int i = 1; i <= 4; ++i) held.push_back(one.Ask("127.0.20." + std::to_string(i), "/hold"));
  ASSERT_TRUE(one.holds.Entered(4));
  // A known user's request holds the loop; the table is full.
  const int user = one.Open("127.0.21.1");
  ASSERT_TRUE(SendAll(user, "GET /stall/known HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(one.stalls.Entered(1));
  ASSERT_EQ(one.server->OpenFiles(), one.server->MaxConnections());
  // The newcomer comes, then every request is answered.
  const int newcomer = one.Ask("127.0.22.1", "/echo/new");
  ASSERT_GE(newcomer, 0);
  one.holds.Let(4);
  ASSERT_TRUE(CGatedServer::Until([&] { return one.answered == 4; }));
  usleep(200 * 1000);  // the answers are handed back to the loop
  one.stalls.Let(1);
  std::string pending;
  ASSERT_EQ(ReadAnswer(user, pending).status, 200);
  pending.clear();
  const Answer answer = ReadAnswer(newcomer, pending);
  EXPECT_EQ(answer.status, 200) << answer.head;
  EXPECT_EQ(answer.body, "new");
  EXPECT_EQ(one.server->Refused(), 0u);
  for (int s : held) {
    pending.clear();
    EXPECT_EQ(ReadAnswer(s, pending).status, 200);
  }
}

// Clients that hang up while their requests wait for a request thread:
// their connections close at once, and their requests never reach their
// handler (a handler may do costly work, or make a session, for a client
// that is gone). A later client's request still does.
TEST(HttpServerLoops, ARequestWhoseClientHungUpWhileItWaitedNeverRuns) {
  CGatedServer one(64, 1, 1);
  ASSERT_GT(one.port, 0);
  const int first = one.Ask("127.0.17.1", "/hold/first");
  ASSERT_TRUE(one.holds.Entered(1));
  for (int i = 0; i < 20; ++i) {
    const int s = Connect(one.port, "127.0.18.1");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET /hold/gone HTTP/1.1\r\nHost: x\r\n\r\n"));
    Reset(s);
  }
  ASSERT_TRUE(CGatedServer::Until([&] { return one.server->OpenConnections() == 1; }));
  const int later = one.Ask("127.0.19.1", "/hold/later");
  one.holds.Let(INT_MAX);
  std::string pending;
  EXPECT_EQ(ReadAnswer(first, pending).body, "first");
  pending.clear();
  EXPECT_EQ(ReadAnswer(later, pending).body, "later");
  EXPECT_EQ(one.holds.Count(), 2);
}

// Clients that sent a whole request and reset their connections while the
// loop was held, beside a full table: the system hands their requests over
// before their resets. The newcomer that comes after them finds the table
// full, and the loop, making room, reads those clients first; a client
// that went is closed there, its request never reaching its handler, and
// the newcomer takes its place.
TEST(HttpServerLoops, ARequestOfAClientThatResetBeforeItWasReadNeverRuns) {
  const struct {
    int resets;
    std::size_t table;  // the held user's connection and the resets fill it
  } cases[] = {{1, 2}, {3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resets);
    CGatedServer one(c.table, 1, 1);
    ASSERT_GT(one.port, 0);
    const int user = one.Open("127.0.26.1");
    ASSERT_TRUE(SendAll(user, "GET /stall/known HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(one.stalls.Entered(1));
    for (int i = 0; i < c.resets; ++i) {
      const int s = Connect(one.port, "127.0.27.1");
      ASSERT_GE(s, 0);
      ASSERT_TRUE(SendAll(s, "GET /hold/gone HTTP/1.1\r\nHost: x\r\n\r\n"));
      Reset(s);
    }
    const int newcomer = one.Ask("127.0.28.1", "/echo/new");
    ASSERT_GE(newcomer, 0);
    one.stalls.Let(1);
    std::string pending;
    ASSERT_EQ(ReadAnswer(user, pending).status, 200);
    pending.clear();
    const Answer answer = ReadAnswer(newcomer, pending);
    EXPECT_EQ(answer.status, 200) << answer.head;
    EXPECT_EQ(answer.body, "new");
    // A request after them goes to the only request thread after any of
    // theirs that was handed over: once it is answered, none ran.
    const int later = one.Ask("127.0.29.1", "/hold/later");
    one.holds.Let(INT_MAX);
    pending.clear();
    EXPECT_EQ(ReadAnswer(later, pending).body, "later");
    EXPECT_EQ(one.answered, 1);
  }
}

// A newcomer that finds no room on its loop, while another loop's
// connections all have requests of a flood waiting for a request thread,
// takes the place of one of those: the other loop, asked without waiting
// for it, drops the flood's last request when it next runs (its client is
// told to try again), and the newcomer is let in meanwhile.
TEST(HttpServerLoops, ANewcomerTakesThePlaceOfAFloodsRequestOnAnotherLoop) {
  CGatedServer two(6, 2, 1);
  ASSERT_GT(two.port, 0);
  // A known user's request holds one loop: the flood goes to the other.
  const int user = two.Open("127.0.23.1");
  ASSERT_TRUE(SendAll(user, "GET /stall/known HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(two.stalls.Entered(1));
  std::vector<int> flood;
  flood.push_back(two.Ask("127.0.24.1", "/hold/f0"));
  ASSERT_TRUE(two.holds.Entered(1));
  for (int i = 1; i <= 3; ++i)
    flood.push_back(two.Ask("127.0.24.1", "/hold/f" + std::to_string(i)));
  ASSERT_TRUE(CGatedServer::Until([&] { return two.server->OpenFiles() == 5; }));
  // A request of another known user holds the flood's loop in turn; the
  // first loop goes on, and the table is full.
  const int other = two.Open("127.0.23.2");
  ASSERT_TRUE(SendAll(other, "GET /stall/known HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(two.stalls.Entered(2));
  two.stalls.Let(1);
  std::string pending;
  ASSERT_EQ(ReadAnswer(user, pending).status, 200);
  ASSERT_EQ(two.server->OpenFiles(), two.server->MaxConnections());
  // The newcomer comes to the first loop (the other is held).
  const int newcomer = two.Ask("127.0.25.1", "/echo/new");
  pending.clear();
  const Answer answer = ReadAnswer(newcomer, pending);
  EXPECT_EQ(answer.status, 200) << answer.head;
  EXPECT_EQ(answer.body, "new");
  EXPECT_EQ(two.server->Refused(), 0u);
  // The flood's loop goes on: its last request is told to try again, and
  // the files come back within their bound.
  two.stalls.Let(2);
  pending.clear();
  EXPECT_EQ(ReadAnswer(flood.back(), pending).status, 503);
  EXPECT_TRUE(
      CGatedServer::Until([&] { return two.server->OpenFiles() <= two.server->MaxConnections(); }));
  two.holds.Let(INT_MAX);
  for (int i = 0; i < 3; ++i) {
    pending.clear();
    EXPECT_EQ(ReadAnswer(flood[i], pending).status, 200) << i;
  }
  EXPECT_EQ(two.holds.Count(), 3);
}

// A request thread runs lower than the event loops and, on a busy machine,
// may wait long for a processor at any point: whatever it was doing then
// (here asking again and again for a stream its address may not have), the
// event loops go on. The request threads are parked a third of a second at
// a time, all at once and wherever they are, and a newcomer's page is
// answered at once meanwhile.
void ParkThisThread(int) {
  timespec park{0, 300 * 1000 * 1000};
  while (nanosleep(&park, &park) != 0 && errno == EINTR) {
  }
}

TEST(HttpServerLoops, RequestThreadsParkedAnywhereNeverHoldUpAnEventLoop) {
  constexpr int kThreads = 8;
  TServerLimits limits;
  limits.LoopThreads = 1;
  limits.RequestThreads = kThreads;
  limits.MaxStreamsPerAddress = 1;
  CServer server(limits);
  std::mutex mutex;
  std::vector<pid_t> threads;
  std::atomic<bool> done{false};
  server.Get("/streams", [&](const CRequest&, CResponse& res) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.push_back(static_cast<pid_t>(gettid()));
    }
    while (!done) res.HoldFile();
  });
  server.GetAtOnce("/held", [](const CRequest&, CResponse& res) {
    if (!res.HoldFile()) return;
    res.SetContentProvider(64 << 20, "application/octet-stream",
                           [](size_t, size_t length, const CResponse::PartWriter& write) {
                             const std::string part(std::min<size_t>(length, 65536), 'x');
                             return write(part.data(), part.size());
                           });
  });
  server.GetAtOnce("/echo/{name}", [](const CRequest& req, CResponse& res) {
    res.SetContent(req.Match(1), "text/plain");
  });
  int port = 0;
  platform::http::BindFailure failure;
  std::string reason;
  ASSERT_TRUE(server.Bind("127.0.0.1", 0, port, failure, reason)) << reason;
  ASSERT_TRUE(server.Start());
  struct sigaction park {
  }, before{};
  park.sa_handler = ParkThisThread;
  sigemptyset(&park.sa_mask);
  park.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGUSR1, &park, &before), 0);
  // The address streams all it may (a download held unread); every request
  // thread asks for more from the same address.
  std::vector<int> sockets;
  sockets.push_back(Connect(port, "127.0.30.1"));
  ASSERT_TRUE(SendAll(sockets.back(), "GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
  for (int i = 0; i < kThreads; ++i) {
    sockets.push_back(Connect(port, "127.0.30.1"));
    ASSERT_TRUE(SendAll(sockets.back(), "GET /streams HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  ASSERT_TRUE(CGatedServer::Until([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return threads.size() == kThreads;
  }));
  // Pages asked for every hundredth of a second while the threads are
  // parked again and again (each park lets them run a moment after it).
  std::atomic<long long> slowest{0};
  std::thread pages([&] {
    while (!done) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(Ask(port, "GET /echo/p HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.31.1").body, "p");
      const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
      if (took > slowest) slowest = took;
      usleep(10 * 1000);
    }
  });
  for (int parks = 0; parks < 16 && slowest < 250; ++parks) {
    for (pid_t thread : threads) syscall(SYS_tgkill, getpid(), thread, SIGUSR1);
    usleep(350 * 1000);
  }
  done = true;
  pages.join();
  EXPECT_LT(slowest, 250) << "a page waited for a parked request thread";
  server.Stop();
  sigaction(SIGUSR1, &before, nullptr);
  for (int s : sockets) close(s);
}

// The server sizes its event loops by the processors it may run on (its
// affinity, which threads it makes inherit), not by those of the machine:
// half of them, one to four. Started on a thread allowed one processor, it
// makes one loop, however many the machine has.
TEST(HttpServerSizing, TheLoopsFollowTheProcessorsTheServerMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  for (size_t count : {size_t(1), size_t(3), cpus.size()}) {
    if (count > cpus.size()) continue;
    SCOPED_TRACE(count);
    platform::sys::TProcessors found;
    int loops = 0;
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      CServer server{TServerLimits()};
      int bound = 0;
      platform::http::BindFailure failure;
      std::string reason;
      ASSERT_TRUE(server.Bind("127.0.0.1", 0, bound, failure, reason)) << reason;
      ASSERT_TRUE(server.Start());
      found = server.Processors();
      loops = server.LoopThreads();
      server.Stop();
    }).join();
    EXPECT_EQ(found.Allowed, count);
    EXPECT_LE(found.Usable, count);
    EXPECT_GE(found.Usable, 1u);
    EXPECT_EQ(loops, static_cast<int>(std::clamp(found.Usable / 2, 1u, 4u)));
    if (count == 1) {
      EXPECT_EQ(loops, 1);
    }
  }
}

// The quota of a control group (its "cpu.max": a quota and a period of
// processor time, or "max" for none) in processors, the group of the
// process in "/proc/self/cgroup", and the smallest quota of a group and of
// the groups above it.
TEST(HttpServerSizing, QuotasAndGroupsAreReadAsTheKernelWritesThem) {
  const struct {
    const char* text;
    unsigned processors;
  } quotas[] = {
      {"max 100000\n", 0},
      {"150000 100000\n", 2},
      {"100000 100000", 1},
      {"50000 100000\n", 1},
      {"300000 100000\n", 3},
      {"800000 50000\n", 16},
      {"", 0},
      {"max", 0},
      {"100000\n", 0},
      {"-1 100000\n", 0},
      {"100000 0\n", 0},
      {"0 100000\n", 0},
      {"1e5 100000\n", 0},
      {"100000 100000 7\n", 0},
      {"99999999999999999999 1\n", 0},
  };
  for (const auto& q : quotas) {
    EXPECT_EQ(platform::sys::ProcessorsOfQuota(q.text), q.processors) << q.text;
  }
  const struct {
    const char* text;
    const char* group;
  } groups[] = {
      {"0::/\n", "/"},
      {"12:cpu,cpuacct:/x\n0::/user.slice/app.scope\n", "/user.slice/app.scope"},
      {"1:name=systemd:/\n4:memory:/a\n", ""},
      {"0::/../..\n", ""},
      {"0::/a/../b\n", ""},
      {"0::relative\n", ""},
      {"", ""},
  };
  for (const auto& g : groups) {
    EXPECT_EQ(platform::sys::UnifiedGroupOf(g.text), g.group) << g.text;
  }
  // The smallest bound of the group and of those above it, read from a
  // hierarchy laid out in a folder as the kernel lays it out; a link in
  // place of a "cpu.max" is not followed.
  quillary::testing::CTempFolder hierarchy("qcgroup");
  std::filesystem::create_directories(hierarchy.Posix("a/b/c"));
  std::filesystem::create_directories(hierarchy.Posix("d"));
  auto write = [&](const std::string& relative, const std::string& text) {
    std::ofstream(hierarchy.Posix(relative)) << text;
  };
  write("a/cpu.max", "250000 100000\n");
  write("a/b/cpu.max", "max 100000\n");
  write("a/b/c/cpu.max", "400000 100000\n");
  write("elsewhere", "100000 100000\n");
  std::filesystem::create_symlink(hierarchy.Posix("elsewhere"), hierarchy.Posix("d/cpu.max"));
  const std::string root = hierarchy.Posix();
  EXPECT_EQ(platform::sys::QuotaOfGroup(root, "/a/b/c"), 3u);
  EXPECT_EQ(platform::sys::QuotaOfGroup(root, "/a/b"), 3u);
  EXPECT_EQ(platform::sys::QuotaOfGroup(root, "/"), 0u);
  EXPECT_EQ(platform::sys::QuotaOfGroup(root, "/d"), 0u);
  EXPECT_EQ(platform::sys::QuotaOfGroup(root, "/missing/group"), 0u);
  EXPECT_EQ(platform::sys::QuotaOfGroup(root, ""), 0u);
}

}  // namespace
