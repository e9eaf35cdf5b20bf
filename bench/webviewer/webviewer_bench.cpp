// quillweb, the real program, against nginx on 127.0.0.1, measured by wrk
// with 64 connections: pages that really render (a folder change, a page
// change of a 45-document folder, a search), the sessions' thumbnails and a
// static file, each beside nginx serving the same bytes as static files,
// the two sides taking turns. Then the same again while 128 clients dribble
// request heads a byte at a time, 64 clients guess the password, each
// from an address of its own, and 600 clients stall in the middle of a
// 1 MB form body, at the side being measured, with the program's memory.
// Then users log in beside 500 guessers on as many addresses. Then, one
// attack at a time, each on a program just started, a user's first login and a newcomer's password
// page (p50 and p99) with the program's memory: 1 MB passwords posted from 64 addresses, posts left
// waiting for their check from 8 and from 200 addresses, forms of half a million fields, the
// first posts of 500 guessers (the user arriving 3 s after them), 1,200 addresses holding one
// connection each and then two, connecting again as soon as one is closed, a client burning
// login keys (the user's key held 20 s while it burns), and the posts left waiting from 8
// addresses again with the program and every client on one processor that 16 busy processes
// use as well (as on a small machine that builds beside it). Then the first logins of ten
// users beside 300 guessers that each guess from a network never seen before. Then the
// program's memory while new visitors keep coming (every request a new session) for some
// minutes. Last, with a busy thread beside for each of the machine's processors, the time the
// program takes to end by "/terminate" and by each signal that ends it while 1,000 clients
// from as many addresses flood it, each opening a session whose first page writes its
// thumbnails, and by "/terminate" idle.
//
// Goals: rendered pages at least 0.2x nginx with p99 under 50 ms;
// thumbnails and static files at least 0.5x nginx; with the attackers, p99
// under 100 ms and memory under 300 MB; a login beside the guessers within
// 2 s; under each attack a user's first login within 2 s, a newcomer's
// page p99 under 100 ms and memory under 300 MB; memory flat once the
// session bound is reached; the end within 2 s under the flood.
//
// The program runs with the usual limit of 1024 open files, on an X server
// of the benchmark's own, in a network of the benchmark's own (only a
// loopback) where the system allows one, so that its pages, which have a
// password here, are seen by nobody else.
//
// Run: build/bin/bench_webviewer [seconds a measure, 5] [minutes of visitors, 5]
//      build/bin/bench_webviewer end [busy threads, one per processor]    the end only
//      build/bin/bench_webviewer attacks    the attacks one at a time only
//      build/bin/bench_webviewer guessers   the logins beside never-seen networks only
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "bench/bench_support.h"
#include "platform/registry/registry.h"
#include "tests/support/free_port.h"
#include "tests/webviewer/web_testing.h"

// Last: it includes the HTTP library, whose resolver headers define macros
// the platform headers use as names.
#include "bench/webviewer/web_bench_support.h"

namespace fs = std::filesystem;

namespace {

using webbench::Answers;
using webbench::BlockingFrom;
using webbench::CPeakMemory;
using webbench::Exchange;
using webbench::OwnNetwork;
using webbench::ReadAnswer;
using webbench::RssKb;
using webbench::Spawn;
using webbench::StartXServer;

constexpr char kPassword[] = "bench-Pass-1";

// Runs a shell command and gives its output. The command gets none of the
// benchmark's other files (wrk's event loops take only as many as they
// need for their connections: the attackers' sockets would push its own
// out of their reach).
std::string Run(const std::string& command) {
  int out[2];
  if (pipe(out) != 0) return std::string();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close_range(3, ~0U, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct WrkResult {
  double rps = 0;
  double p99ms = 0;
  long failed = 0;     // answers other than 2xx and 3xx, and socket errors
  std::string errors;  // wrk's line of the socket errors
  std::string raw;
};

double ToMs(const std::string& number, const std::string& unit) {
  const double v = std::stod(number);
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  return v;
}

WrkResult Wrk(const std::string& url, const std::string& script, int seconds) {
  WrkResult r;
  std::string command = "wrk -t4 -c64 -d" + std::to_string(seconds) + "s --latency";
  if (!script.empty()) command += " -s " + script;
  r.raw = Run(command + " " + url + " 2>&1");
  std::smatch m;
  if (std::regex_search(r.raw, m, std::regex("Requests/sec:\\s+([0-9.]+)")))
    r.rps = std::stod(m[1]);
  if (std::regex_search(r.raw, m, std::regex("99%\\s+([0-9.]+)(us|ms|s)")))
    r.p99ms = ToMs(m[1], m[2]);
  if (std::regex_search(r.raw, m, std::regex("Non-2xx or 3xx responses: ([0-9]+)")))
    r.failed += std::stol(m[1]);
  if (std::regex_search(r.raw, m,
                        std::regex("Socket errors: connect ([0-9]+), read ([0-9]+), write "
                                   "([0-9]+), timeout ([0-9]+)"))) {
    for (int i = 1; i <= 4; ++i) r.failed += std::stol(m[i]);
    r.errors = m[0];
  }
  return r;
}

std::string LuaList(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const auto& item : items) out += "\"" + item + "\",";
  return out + "}";
}

// A wrk script that posts `bodies` in turn (each thread starting at another
// place), or gets `paths` in turn.
void WriteScript(const fs::path& file, const std::vector<std::string>& bodies,
                 const std::vector<std::string>& paths) {
  std::ofstream lua(file);
  lua << "local bodies = " << LuaList(bodies) << "\nlocal paths = " << LuaList(paths)
      << "\nlocal threads = 0\nsetup = function(thread)\n  thread:set(\"n\", threads * 16)\n"
         "  threads = threads + 1\nend\nrequest = function()\n  n = n + 1\n"
         "  if #bodies > 0 then\n"
         "    return wrk.format(\"POST\", \"/\", {[\"Content-Type\"] = "
         "\"application/x-www-form-urlencoded\"}, bodies[(n % #bodies) + 1])\n"
         "  end\n  return wrk.format(\"GET\", paths[(n % #paths) + 1])\nend\n";
}

std::string Key(const std::string& page) {
  std::smatch m;
  return std::regex_search(page, m, std::regex("name=\"qs\" value=\"([0-9a-f]+)\"")) ? m[1].str()
                                                                                     : "";
}

// Whether a page is past the password page (a page of a session, without
// the password field), and what a password page says when it is not.
bool PastPassword(const std::string& page) {
  return !Key(page).empty() && page.find("name=\"password\"") == std::string::npos;
}
std::string PasswordPageSays(const std::string& page) {
  std::smatch m;
  if (std::regex_search(page, m, std::regex("id=\"error\"[^>]*>([^<]*)<")) && m[1].length() > 0)
    return m[1];
  return page.substr(0, page.find('\n'));
}

// Clients that dribble request heads a byte a half second and come back
// when they are cut, clients that guess the password ten times a second
// each (a password page and a wrong entry), each from an address of its own,
// and clients that send the head and a part of a 1 MB form body and stall
// (from 100 addresses), at the port they are told.
class CAttackers {
 public:
  // The guessers' addresses start at 127.0.<guessNet>.1, 250 a network.
  CAttackers(int dribblers, int guessers, int stalledBodies = 0, int guessNet = 2)
      : m_guessNet(guessNet) {
    if (dribblers > 0) m_threads.emplace_back([this, dribblers] { Dribble(dribblers); });
    for (int i = 0; i < guessers; ++i) m_threads.emplace_back([this, i] { Guess(i); });
    if (stalledBodies > 0) m_threads.emplace_back([this, stalledBodies] { Stall(stalledBodies); });
  }
  ~CAttackers() { Stop(); }
  void Target(int port) { m_port = port; }
  void Stop() {
    m_stop = true;
    for (auto& t : m_threads) {
      if (t.joinable()) t.join();
    }
  }
  long Guesses() const { return m_guesses; }
  long Reconnects() const { return m_reconnects; }

 private:
  void Dribble(int count) {
    struct Slow {
      int fd = -1;
      int port = 0;
      size_t sent = 0;
    };
    std::vector<Slow> slow(static_cast<size_t>(count));
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\nUser-Agent: " + std::string(4000, 'a');
    while (!m_stop) {
      for (size_t i = 0; i < slow.size(); ++i) {
        Slow& s = slow[i];
        const int port = m_port;
        if (s.fd >= 0 && s.port != port) {
          close(s.fd);
          s.fd = -1;
        }
        if (s.fd < 0) {
          s.fd = webtest::ConnectToLoopback(port, "127.0.1." + std::to_string(i + 1), false);
          s.port = port;
          s.sent = 0;
          ++m_reconnects;
          continue;
        }
        char ignored[4096];
        const ssize_t got = recv(s.fd, ignored, sizeof ignored, MSG_DONTWAIT);
        const bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        if (ended ||
            send(s.fd, head.data() + s.sent % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          close(s.fd);
          s.fd = -1;
          continue;
        }
        ++s.sent;
      }
      for (int i = 0; i < 5 && !m_stop; ++i) usleep(100 * 1000);
    }
    for (auto& s : slow) {
      if (s.fd >= 0) close(s.fd);
    }
  }

  void Stall(int count) {
    struct Body {
      int fd = -1;
      int port = 0;
      size_t sent = 0;
    };
    std::vector<Body> bodies(static_cast<size_t>(count));
    const std::string head =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 1048576\r\n\r\nqs=";
    const std::string request = head + std::string(64 * 1024, 'b');
    while (!m_stop) {
      for (size_t i = 0; i < bodies.size() && !m_stop; ++i) {
        Body& b = bodies[i];
        const int port = m_port;
        if (b.fd >= 0 && b.port != port) {
          close(b.fd);
          b.fd = -1;
        }
        if (b.fd < 0) {
          b.fd = webtest::ConnectToLoopback(port, "127.0.4." + std::to_string(i % 100 + 1), false);
          b.port = port;
          b.sent = 0;
          continue;
        }
        char ignored[4096];
        const ssize_t got = recv(b.fd, ignored, sizeof ignored, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          close(b.fd);
          b.fd = -1;
          continue;
        }
        if (b.sent < request.size()) {
          const ssize_t n = send(b.fd, request.data() + b.sent, request.size() - b.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) b.sent += static_cast<size_t>(n);
        }
      }
      for (int i = 0; i < 5 && !m_stop; ++i) usleep(100 * 1000);
    }
    for (auto& b : bodies) {
      if (b.fd >= 0) close(b.fd);
    }
  }

  void Guess(int index) {
    const std::string from =
        "127.0." + std::to_string(m_guessNet + index / 250) + "." + std::to_string(index % 250 + 1);
    int s = -1, port = 0;
    long n = 0;
    while (!m_stop) {
      if (s < 0 || port != m_port) {
        if (s >= 0) close(s);
        port = m_port;
        s = webtest::ConnectToLoopback(port, from, true);
        if (s < 0) {
          usleep(100 * 1000);
          continue;
        }
        timeval wait{2, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      }
      const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
      const bool sent = send(s, get.data(), get.size(), MSG_NOSIGNAL) > 0;
      const std::string page = sent ? ReadAnswer(s) : std::string();
      const std::string body = "qs=" + Key(page) + "&ev=submit&password=guess" +
                               std::to_string(index) + "-" + std::to_string(++n);
      const std::string post =
          "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
          "application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      if (page.empty() || send(s, post.data(), post.size(), MSG_NOSIGNAL) <= 0 ||
          ReadAnswer(s).empty()) {
        close(s);
        s = -1;
        continue;
      }
      ++m_guesses;
      usleep(100 * 1000);
    }
    if (s >= 0) close(s);
  }

  const int m_guessNet;
  std::atomic<int> m_port{0};
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_guesses{0}, m_reconnects{0};
  std::vector<std::thread> m_threads;
};

// What one raw client does again and again, from its own address: a
// request (a GET or a POST, with the form `body` when there is one), or,
// with `login`, a password page and then the POST of `body` with that
// page's key in front; after each answer
// (or the end of its connection) it waits `pauseMs` and starts again on a
// new connection.
struct TClientPlan {
  std::string from;
  std::string path = "/";
  bool post = false;
  bool login = false;
  std::string body;
  int pauseMs = 0;
};

// Many raw clients on non-blocking connections, one thread polling them.
class CRawClients {
 public:
  CRawClients(int port, std::vector<TClientPlan> plans) : m_port(port), m_plans(std::move(plans)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~CRawClients() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Answers() const { return m_answers; }

 private:
  enum class TStep { Idle, Page, Form };
  struct Client {
    int fd = -1;
    TStep step = TStep::Idle;
    std::string out;
    size_t sent = 0;
    std::string in;
    double resume = 0;  // when an idle client starts again
  };
  static std::string Request(const TClientPlan& plan, bool page, const std::string& key) {
    if (page) return "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string head = (plan.post ? "POST " : "GET ") + plan.path +
                             " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (plan.body.empty()) return head + "\r\n";
    const std::string body = plan.login ? "qs=" + key + "&" + plan.body : plan.body;
    return head + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Whether `in` holds a whole answer (by its length).
  static bool Whole(const std::string& in) {
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::smatch m;
    const std::string head = in.substr(0, end);
    if (!std::regex_search(head, m, std::regex("Content-Length: ([0-9]+)", std::regex::icase)))
      return false;
    return in.size() >= end + 4 + std::stoul(m[1]);
  }
  void Start(Client& c, const TClientPlan& plan) {
    c = Client();
    c.fd = webtest::ConnectToLoopback(m_port, plan.from, false);
    if (c.fd < 0) {
      c.resume = NowSeconds() + 0.1;
      return;
    }
    c.step = plan.login ? TStep::Page : TStep::Form;
    c.out = Request(plan, plan.login, std::string());
  }
  void End(Client& c, const TClientPlan& plan) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.step = TStep::Idle;
    c.resume = NowSeconds() + plan.pauseMs / 1000.0;
  }
  void Run() {
    std::vector<Client> clients(m_plans.size());
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    while (!m_stop) {
      const double now = NowSeconds();
      polls.clear();
      which.clear();
      for (size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        if (c.step == TStep::Idle && now >= c.resume) Start(c, m_plans[i]);
        if (c.fd < 0) continue;
        polls.push_back({c.fd, static_cast<short>(c.sent < c.out.size() ? POLLOUT : POLLIN), 0});
        which.push_back(i);
      }
      if (poll(polls.data(), polls.size(), 50) <= 0) continue;
      for (size_t k = 0; k < polls.size(); ++k) {
        Client& c = clients[which[k]];
        const TClientPlan& plan = m_plans[which[k]];
        const short events = polls[k].revents;
        if (events == 0) continue;
        if (c.sent < c.out.size()) {
          const ssize_t n =
              send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            c.sent += static_cast<size_t>(n);
          } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            End(c, plan);
          }
          continue;
        }
        char buffer[65536];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) c.in.append(buffer, static_cast<size_t>(n));
        const bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        if (!closed && !Whole(c.in)) continue;
        if (c.step == TStep::Page && !closed) {
          const std::string key = Key(c.in);
          c.step = TStep::Form;
          c.out = Request(plan, false, key);
          c.sent = 0;
          c.in.clear();
          continue;
        }
        if (!c.in.empty()) ++m_answers;
        End(c, plan);
      }
    }
    for (auto& c : clients) {
      if (c.fd >= 0) close(c.fd);
    }
  }

  const int m_port;
  const std::vector<TClientPlan> m_plans;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_answers{0};
  std::thread m_thread;
};

// The plans of clients on `addresses` addresses from 127.0.<net>.1 on (250
// a network), `perAddress` clients on each.
std::vector<TClientPlan> Spread(int addresses, int perAddress, int net, const TClientPlan& plan) {
  std::vector<TClientPlan> plans;
  for (int a = 0; a < addresses; ++a) {
    for (int i = 0; i < perAddress; ++i) {
      TClientPlan p = plan;
      p.from = "127.0." + std::to_string(net + a / 250) + "." + std::to_string(a % 250 + 1);
      plans.push_back(p);
    }
  }
  return plans;
}

// Connections held from `addresses` addresses from 127.0.<net>.1 on (250 a
// network), `perAddress` each, that send nothing and are made again
// `pauseMs` after the server closed them, on one thread.
class CReconnectors {
 public:
  CReconnectors(int port, int addresses, int perAddress, int net, int pauseMs)
      : m_port(port), m_pause(pauseMs / 1000.0) {
    for (const TClientPlan& plan : Spread(addresses, perAddress, net, TClientPlan())) {
      m_from.push_back(plan.from);
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~CReconnectors() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Connects() const { return m_connects; }

 private:
  void Run() {
    std::vector<int> fds(m_from.size(), -1);
    std::vector<double> closed(fds.size(), 0);
    std::vector<pollfd> polled(fds.size());
    while (!m_stop) {
      const double now = NowSeconds();
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0 && now - closed[i] >= m_pause) {
          fds[i] = webtest::ConnectToLoopback(m_port, m_from[i], false);
          if (fds[i] >= 0) ++m_connects;
        }
        polled[i] = {fds[i], POLLIN | POLLRDHUP, 0};
      }
      if (poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
          continue;
        }
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          close(fds[i]);
          fds[i] = -1;
          closed[i] = NowSeconds();
        }
      }
    }
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }

  const int m_port;
  const double m_pause;
  std::vector<std::string> m_from;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_connects{0};
  std::thread m_thread;
};

// A client on one address that uses up the login keys of the password
// pages as fast as it can: each entry longer than any password is answered
// at once with the next key.
class CKeyBurner {
 public:
  CKeyBurner(int port, const std::string& from) : m_port(port), m_from(from) {
    m_thread = std::thread([this] { Run(); });
  }
  ~CKeyBurner() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Keys() const { return m_keys; }

 private:
  void Run() {
    const std::string entry = "&ev=submit&password=" + std::string(1025, 'p');
    int s = -1;
    std::string key;
    while (!m_stop) {
      if (s < 0) s = BlockingFrom(m_port, m_from);
      if (s < 0) {
        usleep(10 * 1000);
        continue;
      }
      std::string answer;
      if (key.empty()) {
        answer = Exchange(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
      } else {
        const std::string body = "qs=" + key + entry;
        answer = Exchange(s,
                          "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
        if (!answer.empty()) ++m_keys;
      }
      key = Key(answer);
      if (answer.empty() || answer.find("Connection: close") != std::string::npos) {
        close(s);
        s = -1;
      }
    }
    if (s >= 0) close(s);
  }

  const int m_port;
  const std::string m_from;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_keys{0};
  std::thread m_thread;
};

// Password guessers, each guess from a network never seen before: a
// password page and a wrong password from 127.<a>.<b>.1, the next network
// for every guess (from 127.100.0 on), `count` of them at a time.
class CFreshNetworkGuessers {
 public:
  CFreshNetworkGuessers(int port, int count) : m_port(port) {
    for (int i = 0; i < count; ++i) m_threads.emplace_back([this] { Guess(); });
  }
  ~CFreshNetworkGuessers() { Stop(); }
  void Stop() {
    m_stop = true;
    for (auto& t : m_threads) {
      if (t.joinable()) t.join();
    }
  }
  long Guesses() const { return m_guesses; }

 private:
  void Guess() {
    while (!m_stop) {
      const long n = m_next++;
      const std::string from =
          "127." + std::to_string(100 + (n / 256) % 150) + "." + std::to_string(n % 256) + ".1";
      const int s = BlockingFrom(m_port, from);
      if (s < 0) {
        usleep(10 * 1000);
        continue;
      }
      const std::string key = Key(Exchange(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
      if (!key.empty()) {
        const std::string body = "qs=" + key + "&ev=submit&password=guess" + std::to_string(n);
        if (!Exchange(s,
                      "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
                      "application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body)
                 .empty()) {
          ++m_guesses;
        }
      }
      close(s);
    }
  }

  const int m_port;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_next{0};
  std::atomic<long> m_guesses{0};
  std::vector<std::thread> m_threads;
};

// A user's first login from an address of its own: the password page and
// the right password, posted on a connection of its own (as a browser does
// once its idle one was closed), until the main page; the seconds it took,
// or -1 when it did not get in (`why` then says what came). With
// `holdSeconds`, the user takes that long to type and the time is the
// post's alone. The answer is waited for `waitSeconds` at most.
double LoginFrom(int port, const std::string& from, std::string& why, int holdSeconds = 0,
                 int waitSeconds = 30) {
  double start = NowSeconds();
  int s = BlockingFrom(port, from);
  if (s < 0) {
    why = "no connection";
    return -1;
  }
  const std::string page = Exchange(s, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  close(s);
  const std::string first = Key(page);
  std::string answer;
  if (!first.empty()) {
    if (holdSeconds > 0) {
      sleep(static_cast<unsigned>(holdSeconds));
      start = NowSeconds();
    }
    s = BlockingFrom(port, from, waitSeconds);
    const std::string body = "qs=" + first + "&ev=submit&password=" + kPassword;
    if (s >= 0) {
      answer = Exchange(s,
                        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
                        "application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
      close(s);
    }
  }
  if (!PastPassword(answer)) {
    why = answer.empty() ? "no answer" : PasswordPageSays(answer);
    return -1;
  }
  return NowSeconds() - start;
}

// A newcomer's password page, each on a new connection from a new address:
// the times in milliseconds, sorted (30 s for one that got no page), and in
// `why` what the first newcomer without a page got.
std::vector<double> NewcomerPages(int port, int count, int& failed, std::string& why) {
  std::vector<double> times;
  failed = 0;
  why.clear();
  for (int i = 0; i < count; ++i) {
    const double start = NowSeconds();
    const int s = BlockingFrom(port, "127.0.201." + std::to_string(i % 250 + 1));
    const std::string answer =
        s < 0 ? std::string()
              : Exchange(s, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    if (s >= 0) close(s);
    const bool page = answer.rfind("HTTP/1.1 200", 0) == 0 && !Key(answer).empty();
    if (!page && failed++ == 0) {
      why = s < 0            ? "no connection"
            : answer.empty() ? "closed without an answer"
                             : answer.substr(0, answer.find('\r'));
    }
    times.push_back(page ? (NowSeconds() - start) * 1000 : 30000);
    usleep(20 * 1000);
  }
  std::sort(times.begin(), times.end());
  return times;
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
  return sorted[i];
}

struct Measure {
  std::string name;
  fs::path ourScript;
  fs::path theirScript;
  double goal = 0;         // least ratio to nginx
  double p99GoalMs = 0;    // 0: none
  WrkResult ours, theirs;  // the sums of both turns
};

void PrintTable(const char* title, const std::vector<Measure>& measures, double attackedP99,
                bool& failed) {
  std::printf("\n%s\n%-28s %12s %9s %12s %9s %7s  %s\n", title, "", "quillweb/s", "p99 ms",
              "nginx/s", "p99 ms", "ratio", "goal");
  for (const auto& m : measures) {
    const double ratio = m.theirs.rps > 0 ? m.ours.rps / m.theirs.rps : 0;
    // Under attack the goal is the latency of the normal clients alone.
    const bool attacked = attackedP99 > 0;
    const double p99Goal = attacked ? attackedP99 : m.p99GoalMs;
    const bool met = (attacked || ratio >= m.goal) && (p99Goal == 0 || m.ours.p99ms < p99Goal);
    char goal[64];
    if (attacked) {
      std::snprintf(goal, sizeof goal, "p99 < %.0f ms", p99Goal);
    } else if (p99Goal > 0) {
      std::snprintf(goal, sizeof goal, ">= %.1fx, p99 < %.0f ms", m.goal, p99Goal);
    } else {
      std::snprintf(goal, sizeof goal, ">= %.1fx", m.goal);
    }
    std::printf("%-28s %12.0f %9.2f %12.0f %9.2f %7.2f  %s: %s\n", m.name.c_str(), m.ours.rps,
                m.ours.p99ms, m.theirs.rps, m.theirs.p99ms, ratio, goal, met ? "met" : "NOT met");
    if (m.ours.failed || m.theirs.failed) {
      std::printf("%-28s %12ld %9s %12ld   answers that failed (%s / %s)\n", "", m.ours.failed, "",
                  m.theirs.failed, m.ours.errors.c_str(), m.theirs.errors.c_str());
    }
    if (m.ours.rps == 0 || m.theirs.rps == 0) {
      std::cout << m.ours.raw << "\n" << m.theirs.raw << "\n";
      failed = true;
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // "end": only the end under a flood, with that many busy threads beside.
  const bool endOnly = argc > 1 && std::string(argv[1]) == "end";
  // "guessers": only the first logins beside guessers from networks never seen.
  const bool guessersOnly = argc > 1 && std::string(argv[1]) == "guessers";
  // "attacks": only a user's first login and newcomers' pages under each attack.
  const bool attacksOnly = argc > 1 && std::string(argv[1]) == "attacks";
  const bool oneOnly = endOnly || guessersOnly || attacksOnly;
  const int seconds = argc > 1 && !oneOnly ? std::atoi(argv[1]) : 5;
  const int minutes = argc > 2 && !oneOnly ? std::atoi(argv[2]) : 5;
  // The end is measured with the machine's processors kept busy.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int hogs = endOnly && argc > 2 ? std::atoi(argv[2]) : processors;
  const std::string network = OwnNetwork();
  if (!network.empty()) {
    std::printf("note: %s; the server listens on every interface while it runs\n", network.c_str());
  }
  signal(SIGPIPE, SIG_IGN);
  bench::PrintLoad("before");
  // The attackers' connections: thousands at once.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  webtest::UsePrivateHome();
  webtest::TestDesktop desk("bench");
  std::vector<long> folders;
  for (const char* name : {"folder45", "folder20"}) folders.push_back(desk.AddFolder(name));
  for (int i = 1; i <= 45; ++i) {
    webtest::DocSpec d;
    d.Title = "document " + std::to_string(i);
    d.Ext = "pdf";
    d.Comment = i % 3 == 0 ? "receipt" : "invoice";
    d.Thumb = webtest::MakeJpeg(100 + i, 140);
    d.WriteFile = false;
    desk.AddDoc(folders[0], d, "folder45");
    if (i <= 20) desk.AddDoc(folders[1], d, "folder20");
  }
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  webtest::SetWebPassword(kPassword);
  const int port = quillary::testing::FreeServerPort();
  webtest::SetWebPort(port);

  const fs::path work = fs::path(webtest::PrivateHomeRoot()) / "bench";
  fs::create_directories(work / "www");
  fs::create_directories(work / "tmp");
  pid_t xserver = -1;
  const std::string display = StartXServer(xserver, (work / "xserver.log").string());
  if (display.empty()) {
    std::cerr << "no X server for the program\n";
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);
  const char* programDir = getenv("QUILLARY_PROGRAM_DIR");
  const std::string program =
      (programDir ? std::string(programDir) : fs::path(argv[0]).parent_path().string()) +
      "/quillweb";
  // The program as its users run it, with the usual limit of open files.
  pid_t server = Spawn({program}, (work / "quillweb.log").string(), 1024);
  const bool up = webbench::WaitForAnswers(port, 200);
  // Starts the program anew (each start with a log of its own,
  // "quillweb-<n>.log"): ends the running one (by SIGTERM, as a service
  // manager does), starts another and waits for its pages; false when it
  // does not answer.
  int starts = 0;
  auto restart = [&] {
    if (server > 0) {
      kill(server, SIGTERM);
      webbench::WaitOrKill(server, 300);
    }
    const std::string log = "quillweb-" + std::to_string(++starts) + ".log";
    server = Spawn({program}, (work / log).string(), 1024);
    return webbench::WaitForAnswers(port, 200);
  };
  auto finish = [&](int code) {
    bench::PrintLoad("after");
    if (server > 0) {
      const pid_t terminate = Spawn({program, "/terminate"}, (work / "terminate.log").string());
      waitpid(terminate, nullptr, 0);
      webbench::WaitOrKill(server, 100);
    }
    kill(xserver, SIGTERM);
    waitpid(xserver, nullptr, 0);
    return code;
  };
  if (!up) {
    std::cerr << "the program did not start:\n" << Run("cat " + (work / "quillweb.log").string());
    return finish(1);
  }
  // The end of the program while 1,000 clients from as many addresses flood
  // it, by "/terminate" and by each signal that ends it: from the request
  // to the end of the process (and, for "/terminate", to the end of the
  // start that hands it over). The flood opens sessions, as visitors do
  // where no password is set: each one's first page writes its thumbnails
  // into the cache folder, which goes at the end. With `hogs`, as many
  // threads of the benchmark keep its processors busy meanwhile. True when
  // every end came within 2 s.
  auto endUnderFlood = [&](int hogs) {
    webtest::TestDesktop floodDesk("flood");
    for (int f = 0; f < 4; ++f) {
      const std::string folder = "flood" + std::to_string(f);
      const long no = f == 0 ? floodDesk.RootFolder() : floodDesk.AddFolder(folder);
      for (int i = 0; i < 50; ++i) {
        webtest::DocSpec d;
        d.Title = "flood " + std::to_string(f * 50 + i);
        d.Ext = "pdf";
        d.Thumb = webtest::MakeJpeg(40 + i % 7, 56);
        d.WriteFile = false;
        floodDesk.AddDoc(no, d, f == 0 ? "" : folder);
      }
    }
    floodDesk.Close();
    webtest::RegisterDesktops({floodDesk.MainWin()});
    webtest::SetWebPassword("");
    std::atomic<bool> busy{true};
    std::vector<std::thread> hogThreads;
    for (int i = 0; i < hogs; ++i) {
      hogThreads.emplace_back([&busy] {
        volatile unsigned long spin = 0;
        while (busy) spin = spin + 1;
      });
    }
    std::printf("\nthe end under a flood of 1000 clients with sessions%s (goal: within 2 s):\n",
                hogs ? (", " + std::to_string(hogs) + " busy threads beside").c_str() : "");
    bool allMet = true;
    TClientPlan page;
    // Last, "/terminate" with no flood (an idle end).
    const char* ways[] = {"/terminate", "SIGTERM", "SIGINT", "SIGHUP", "/terminate, idle"};
    const int signals[] = {0, SIGTERM, SIGINT, SIGHUP, 0};
    for (int w = 0; w < 5; ++w) {
      const bool flood = w < 4;
      if (server > 0) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        server = -1;
      }
      if (!restart()) {
        std::printf("  %-18s the program did not start again\n", ways[w]);
        allMet = false;
        break;
      }
      CRawClients clients(port, flood ? Spread(1000, 1, 50, page) : std::vector<TClientPlan>());
      sleep(3);
      const long answered = clients.Answers();
      const double start = NowSeconds();
      pid_t terminate = -1;
      if (signals[w] == 0) {
        terminate = Spawn({program, "/terminate"}, (work / "terminate.log").string());
      } else {
        kill(server, signals[w]);
      }
      bool ended = false, handedOver = terminate <= 0;
      double handOver = 0;
      while (!ended && NowSeconds() - start < 60) {
        ended = waitpid(server, nullptr, WNOHANG) == server;
        if (!handedOver && waitpid(terminate, nullptr, WNOHANG) == terminate) {
          handedOver = true;
          handOver = NowSeconds() - start;
        }
        if (!ended) usleep(10 * 1000);
      }
      const double took = NowSeconds() - start;
      if (!handedOver) {
        waitpid(terminate, nullptr, 0);
        handOver = NowSeconds() - start;
      }
      clients.Stop();
      if (!ended) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
      }
      server = -1;
      const bool met = ended && took <= 2;
      allMet = allMet && met;
      char handed[64] = "";
      if (terminate > 0) std::snprintf(handed, sizeof handed, ", handed over in %.2f s", handOver);
      std::printf("  %-18s %s in %.2f s%s (%ld answers in the 3 s before): %s\n", ways[w],
                  ended ? "ended" : "still running after 60 s, killed,", took, handed, answered,
                  met ? "met" : "NOT met");
      std::fflush(stdout);
    }
    busy = false;
    for (auto& t : hogThreads) t.join();
    return allMet;
  };
  // Users' first logins beside 300 guessers that each guess from a network
  // never seen before, the users each from a new network too: the gate
  // cannot tell them apart and draws which is checked next. The users wait
  // as long as the server keeps a post waiting (a minute).
  auto freshNetworkLogins = [&] {
    if (!restart()) return;
    constexpr int kUsers = 10;
    CFreshNetworkGuessers guessers(port, 300);
    const double began = NowSeconds();
    sleep(3);
    std::vector<double> times(kUsers, -1);
    std::vector<std::string> whys(kUsers);
    std::vector<std::thread> users;
    for (int u = 0; u < kUsers; ++u) {
      users.emplace_back([&, u] {
        times[u] = LoginFrom(port, "127.0." + std::to_string(210 + u) + ".1", whys[u], 0, 70);
      });
    }
    for (auto& t : users) t.join();
    guessers.Stop();
    const double seconds = NowSeconds() - began;
    std::vector<double> in;
    std::string why;
    for (int u = 0; u < kUsers; ++u) {
      if (times[u] >= 0) {
        in.push_back(times[u]);
      } else {
        why = whys[u];
      }
    }
    std::sort(in.begin(), in.end());
    std::string list;
    for (double t : in) {
      char one[16];
      std::snprintf(one, sizeof one, "%s%.1f", list.empty() ? "" : " ", t);
      list += one;
    }
    std::printf(
        "\nfirst logins of %d users beside 300 guessers from networks never seen "
        "(%.0f guesses/s): %zu in (s: %s), median %.1f s, slowest %.1f s%s%s\n",
        kUsers, guessers.Guesses() / seconds, in.size(), list.c_str(), Percentile(in, 0.5),
        in.empty() ? 0.0 : in.back(),
        why.empty() ? "" : "; one that did not get in got: ", why.c_str());
    std::fflush(stdout);
  };
  // The attacks one at a time, each from addresses of its own: a user's
  // first login (from an address that never logged in) and a newcomer's
  // password page while it goes on, with the program's memory.
  auto attackTable = [&] {
    std::printf(
        "\nattacks (goals: a user's first login within 2 s, a newcomer's page p99 under 100 ms, "
        "memory under 300 MB; each on a program just started, its memory before the attack "
        "and the peak):\n"
        "%-50s %8s %8s %8s %7s %8s %8s  %s\n",
        "", "login s", "p50 ms", "p99 ms", "failed", "MB", "peak MB", "goals");
    TClientPlan flood;  // a 1 MB password
    flood.post = flood.login = true;
    flood.body = "ev=submit&password=" + std::string(1000 * 1000, 'p');
    TClientPlan waiting;  // a wrong password, sent again 100 ms after its answer
    waiting.post = waiting.login = true;
    waiting.body = "ev=submit&password=wrong";
    waiting.pauseMs = 100;
    TClientPlan fields;  // 524,280 empty fields in 1 MB, as a form and beside a GET
    fields.post = true;
    for (int i = 0; i < 524280; ++i) fields.body += "a&";
    TClientPlan fieldsGet = fields;
    fieldsGet.post = false;
    fieldsGet.path = "/Files/Noimage.jpg";
    // What stops an attack and says how fast it went over `seconds`.
    using Stopper = std::function<std::string(double seconds)>;
    struct Attack {
      const char* name;
      std::function<Stopper()> start;  // starts it; gives what stops it
      int hold = 0;                    // the seconds the user takes to type
      int busy = -1;                   // >= 0: all on one processor beside so many busy processes
    };
    auto raw = [port](std::vector<TClientPlan> plans) {
      return [port, plans] {
        auto clients = std::make_shared<CRawClients>(port, plans);
        return Stopper([clients](double) {
          clients->Stop();
          return std::string();
        });
      };
    };
    auto rate = [](long count, double seconds, const char* what) {
      char text[64];
      std::snprintf(text, sizeof text, "; %.0f %s/s", count / seconds, what);
      return std::string(text);
    };
    auto reconnectors = [port, rate](int addresses, int perAddress) {
      return [port, rate, addresses, perAddress] {
        // Each address connects again a moment after it was closed: some
        // 1,400 connects a second in all, a fast client machine's rate.
        auto clients = std::make_shared<CReconnectors>(port, addresses, perAddress, 60, 800);
        return Stopper([clients, rate](double seconds) {
          clients->Stop();
          return rate(clients->Connects(), seconds, "connects");
        });
      };
    };
    std::vector<TClientPlan> fieldPlans = Spread(4, 1, 44, fields);
    for (const auto& p : Spread(4, 1, 45, fieldsGet)) fieldPlans.push_back(p);
    const Attack attacks[] = {
        {"password flood: 64 addresses x 16 posts of 1 MB", raw(Spread(64, 16, 40, flood))},
        {"waiting posts: 8 addresses x 161", raw(Spread(8, 161, 42, waiting))},
        {"waiting posts: 200 addresses x 6", raw(Spread(200, 6, 43, waiting))},
        {"many-field forms: 8 clients x 524,280 fields", raw(fieldPlans)},
        {"500 guessers' first posts (a burst)",
         [port] {
           auto guessers = std::make_shared<CAttackers>(0, 500, 0, 20);
           guessers->Target(port);
           return Stopper([guessers](double) {
             guessers->Stop();
             return std::string();
           });
         }},
        {"1,200 addresses x 1 connection, reconnecting", reconnectors(1200, 1)},
        {"1,200 addresses x 2 connections, reconnecting", reconnectors(1200, 2)},
        {"a key burner; the user's key held 20 s",
         [port, rate] {
           auto burner = std::make_shared<CKeyBurner>(port, "127.0.59.1");
           return Stopper([burner, rate](double seconds) {
             burner->Stop();
             return rate(burner->Keys(), seconds, "keys");
           });
         },
         20},
        {"waiting posts: 8 x 161, one processor, 16 busy", raw(Spread(8, 161, 42, waiting)), 0, 16},
    };
    int n = 0;
    for (const Attack& attack : attacks) {
      // Each on a program just started: what one attack leaves does not
      // weigh on the next. On one processor, the program starts there (and
      // sizes its loops by it).
      std::unique_ptr<webtest::COneBusyProcessor> processor;
      if (attack.busy >= 0) {
        processor = std::make_unique<webtest::COneBusyProcessor>(attack.busy);
        if (!processor->Ready()) {
          std::printf("%-50s the benchmark could not be kept to one processor\n", attack.name);
          continue;
        }
      }
      if (!restart()) {
        std::printf("%-50s the program did not start again\n", attack.name);
        break;
      }
      const long beforeKb = RssKb(server);
      CPeakMemory memory(server);
      const double began = NowSeconds();
      auto stop = attack.start();
      sleep(3);  // they connect and begin; the user arrives 3 s after them
      std::string why;
      const double login = LoginFrom(port, "127.0.202." + std::to_string(++n), why, attack.hold);
      int failed = 0;
      std::string newcomer;
      const std::vector<double> pages = NewcomerPages(port, 100, failed, newcomer);
      const std::string went = stop(NowSeconds() - began);
      const long peakKb = memory.Stop();
      const double p99 = Percentile(pages, 0.99);
      const bool met = login >= 0 && login <= 2 && p99 < 100 && peakKb < 300 * 1024;
      std::printf("%-50s %8.2f %8.2f %8.2f %7d %8.1f %8.1f  %s%s%s%s%s%s\n", attack.name, login,
                  Percentile(pages, 0.5), p99, failed, beforeKb / 1024.0, peakKb / 1024.0,
                  met ? "met" : "NOT met", why.empty() ? "" : "; the login got: ", why.c_str(),
                  went.c_str(), newcomer.empty() ? "" : "; a newcomer got: ", newcomer.c_str());
      std::fflush(stdout);
      processor.reset();
    }
  };
  if (guessersOnly) {
    freshNetworkLogins();
    return finish(0);
  }
  if (endOnly) return finish(endUnderFlood(hogs) ? 0 : 1);
  if (attacksOnly) {
    attackTable();
    return finish(0);
  }

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  const auto form = "application/x-www-form-urlencoded";

  // 64 sessions, one per connection of wrk, past the password page (their
  // keys are renewed there); the tree's nodes are 0 (the desktop), 1 and 2
  // (the folders, in natural order).
  std::vector<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    auto res = client.Get("/");
    const std::string first = res ? Key(res->body) : "";
    res = client.Post("/", "qs=" + first + "&ev=submit&password=" + kPassword, form);
    const std::string key = res ? Key(res->body) : "";
    if (key.empty() || key == first) {
      std::cerr << "no session\n";
      return finish(1);
    }
    keys.push_back(key);
  }
  // The bytes of each kind of page, for nginx; and the event bodies.
  std::vector<std::string> folderBodies, pageBodies, searchBodies;
  for (const auto& k : keys) {
    folderBodies.push_back("qs=" + k + "&ev=node&arg=1");
    folderBodies.push_back("qs=" + k + "&ev=node&arg=2");
  }
  const std::string folderPage = client.Post("/", folderBodies[0], form)->body;
  for (const auto& k : keys) client.Post("/", "qs=" + k + "&ev=node&arg=1", form);
  for (const auto& k : keys) {
    for (int p = 0; p < 3; ++p)
      pageBodies.push_back("qs=" + k + "&ev=page&page=" + std::to_string(p));
  }
  const std::string pagePage = client.Post("/", pageBodies[1], form)->body;
  for (const auto& k : keys) {
    searchBodies.push_back("qs=" + k + "&ev=search&search=receipt");
    searchBodies.push_back("qs=" + k + "&ev=search&search=document+4");
  }
  const std::string searchPage = client.Post("/", searchBodies[0], form)->body;
  // The thumbnails the first page of the first session shows.
  client.Post("/", "qs=" + keys[0] + "&ev=node&arg=1", form);
  const std::string thumbPage = client.Post("/", "qs=" + keys[0] + "&ev=page&page=0", form)->body;
  std::vector<std::string> thumbs, thumbFiles;
  std::regex thumbRe("/sc/[0-9a-f]+/([0-9_]+\\.jpg)");
  for (auto it = std::sregex_iterator(thumbPage.begin(), thumbPage.end(), thumbRe);
       it != std::sregex_iterator(); ++it) {
    thumbs.push_back((*it)[0]);
    const auto res = client.Get((*it)[0].str().c_str());
    if (!res || res->status != 200) continue;
    std::ofstream(work / "www" / (*it)[1].str(), std::ios::binary) << res->body;
    thumbFiles.push_back("/" + (*it)[1].str());
  }
  std::ofstream(work / "www" / "folder.html", std::ios::binary) << folderPage;
  std::ofstream(work / "www" / "page.html", std::ios::binary) << pagePage;
  std::ofstream(work / "www" / "search.html", std::ios::binary) << searchPage;
  const auto logo = client.Get("/Files/Noimage.jpg");
  std::ofstream(work / "www" / "Noimage.jpg", std::ios::binary) << (logo ? logo->body : "");
  std::printf("pages: folder %zu bytes, page change %zu bytes, search %zu bytes; %zu thumbnails\n",
              folderPage.size(), pagePage.size(), searchPage.size(), thumbs.size());
  if (thumbs.empty()) {
    std::cerr << "no thumbnails on the page\n";
    return finish(1);
  }

  auto measure = [&work](const char* name, const char* script, double goal, double p99) {
    Measure m;
    m.name = name;
    m.ourScript = work / (std::string(script) + ".lua");
    m.theirScript = work / (std::string(script) + "-n.lua");
    m.goal = goal;
    m.p99GoalMs = p99;
    return m;
  };
  // The page changes first: every session still shows the 45 documents.
  std::vector<Measure> measures{
      measure("page change (45 documents)", "page", 0.2, 50),
      measure("folder change", "folder", 0.1, 50), measure("search", "search", 0.1, 50),
      measure("thumbnails", "thumb", 0.5, 0), measure("static file", "static", 0.5, 0)};
  WriteScript(measures[0].ourScript, pageBodies, {});
  WriteScript(measures[0].theirScript, {}, {"/page.html"});
  WriteScript(measures[1].ourScript, folderBodies, {});
  WriteScript(measures[1].theirScript, {}, {"/folder.html"});
  WriteScript(measures[2].ourScript, searchBodies, {});
  WriteScript(measures[2].theirScript, {}, {"/search.html"});
  WriteScript(measures[3].ourScript, {}, thumbs);
  WriteScript(measures[3].theirScript, {}, thumbFiles);
  WriteScript(measures[4].ourScript, {}, {"/Files/Noimage.jpg"});
  WriteScript(measures[4].theirScript, {}, {"/Noimage.jpg"});

  // nginx on another port with the same bytes.
  const int nginxPort = quillary::testing::FreeServerPort();
  const fs::path conf = work / "nginx.conf";
  {
    std::ofstream c(conf);
    if (geteuid() == 0) c << "user root root;\n";
    c << "worker_processes auto;\nerror_log " << (work / "nginx-error.log").string() << ";\npid "
      << (work / "nginx.pid").string()
      << ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
         "  client_body_temp_path "
      << (work / "tmp").string() << ";\n  server {\n    listen 127.0.0.1:" << nginxPort
      << ";\n    root " << (work / "www").string()
      << ";\n    location / { default_type text/html; }\n  }\n}\n";
  }
  const pid_t nginx =
      Spawn({"/usr/sbin/nginx", "-p", work.string(), "-c", conf.string(), "-g", "daemon off;"},
            (work / "nginx.log").string());
  usleep(500 * 1000);

  const std::string ourBase = "http://127.0.0.1:" + std::to_string(port);
  const std::string theirBase = "http://127.0.0.1:" + std::to_string(nginxPort);
  auto add = [](WrkResult& sum, const WrkResult& one) {
    sum.rps += one.rps / 2;
    sum.p99ms = std::max(sum.p99ms, one.p99ms);
    sum.failed += one.failed;
    if (!one.errors.empty()) sum.errors = one.errors;
    if (one.rps == 0) sum.raw += one.raw;
  };
  // Each measure twice, the sides in turn: ours, nginx, nginx, ours; the
  // attackers (when there are any) at the side being measured.
  auto runAll = [&](std::vector<Measure>& list, CAttackers* attackers) {
    for (auto& m : list) {
      for (int turn = 0; turn < 4; ++turn) {
        const bool ours = turn == 0 || turn == 3;
        if (attackers) {
          attackers->Target(ours ? port : nginxPort);
          sleep(1);  // they connect and begin
        }
        add(ours ? m.ours : m.theirs, Wrk(ours ? ourBase : theirBase,
                                          (ours ? m.ourScript : m.theirScript).string(), seconds));
      }
    }
  };
  std::vector<Measure> quiet = measures;
  runAll(quiet, nullptr);
  std::vector<Measure> attacked = measures;
  long guesses = 0, reconnects = 0;
  std::atomic<long> attackedPeakKb{0};
  {
    CAttackers attackers(128, 64, 600);
    // The program's memory while they attack (sampled beside the measures).
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
      while (sampling) {
        attackedPeakKb = std::max(attackedPeakKb.load(), RssKb(server));
        usleep(200 * 1000);
      }
    });
    runAll(attacked, &attackers);
    sampling = false;
    sampler.join();
    attackers.Stop();
    guesses = attackers.Guesses();
    reconnects = attackers.Reconnects();
  }
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);

  bool failed = false;
  PrintTable("without attackers:", quiet, 0, failed);
  char title[160];
  std::snprintf(title, sizeof title,
                "with 128 dribblers, 64 password guessers and 600 stalled bodies (%ld guesses "
                "answered, %ld dribbler connections):",
                guesses, reconnects);
  PrintTable(title, attacked, 100, failed);
  std::printf("memory under attack: peak %.1f MB (goal < 300 MB): %s\n", attackedPeakKb / 1024.0,
              attackedPeakKb < 300 * 1024 ? "met" : "NOT met");

  // Users logging in beside 500 guessers, each from an address of its own.
  {
    CAttackers guessers(0, 500);
    guessers.Target(port);
    sleep(3);  // they connect and begin
    double slowest = 0;
    int passed = 0;
    std::string times;  // each login's answer time
    std::string why;    // of the last login that failed
    for (int i = 0; i < 5; ++i) {
      const double start = NowSeconds();
      httplib::Client user("127.0.0.1", port);
      user.set_read_timeout(60, 0);
      auto res = user.Get("/");
      const std::string first = res ? Key(res->body) : "";
      res = user.Post("/", "qs=" + first + "&ev=submit&password=" + kPassword, form);
      const double took = NowSeconds() - start;
      slowest = std::max(slowest, took);
      char one[32];
      std::snprintf(one, sizeof one, "%s%.2f s", times.empty() ? "" : ", ", took);
      times += one;
      if (res && PastPassword(res->body)) {
        ++passed;
      } else {
        why = res ? "answer " + std::to_string(res->status) + " " + PasswordPageSays(res->body)
                  : "no answer";
      }
      sleep(1);
    }
    guessers.Stop();
    std::printf(
        "logins beside 500 spread guessers (%ld guesses answered): %d of 5 passed%s%s, "
        "answered in %s, slowest %.2f s (goal <= 2 s): %s\n",
        guessers.Guesses(), passed, why.empty() ? "" : "; a failed one got ", why.c_str(),
        times.c_str(), slowest, passed == 5 && slowest <= 2 ? "met" : "NOT met");
  }

  attackTable();
  freshNetworkLogins();

  // New visitors for some minutes: every request opens a session. The
  // memory must stop growing once the session bound is reached.
  if (minutes > 0 && restart()) {
    std::printf("\nnew visitors for %d minutes (session bound 2,048):\n", minutes);
    const fs::path visitors = work / "visit.lua";
    WriteScript(visitors, {}, {"/"});
    const std::string duration = "-d" + std::to_string(minutes * 60) + "s";
    const pid_t wrk =
        Spawn({"wrk", "-t4", "-c64", duration, "-s", visitors.string(), ourBase + "/"},
              (work / "visitors.log").string());
    std::vector<long> curve;
    const int samples = minutes * 6;
    for (int i = 0; i <= samples; ++i) {
      curve.push_back(RssKb(server));
      std::printf("  %4d s  %8.1f MB\n", i * 10, curve.back() / 1024.0);
      std::fflush(stdout);
      if (i < samples) sleep(10);
    }
    kill(wrk, SIGTERM);
    waitpid(wrk, nullptr, 0);
    // Flat: the last sample within a tenth (and 16 MB) of the one after the
    // first minute.
    const long early = curve[std::min<size_t>(6, curve.size() - 1)];
    const long last = curve.back();
    const bool flat = last <= early + std::max(early / 10, 16L * 1024);
    std::printf("memory after 1 min %.1f MB, at the end %.1f MB: flat %s\n", early / 1024.0,
                last / 1024.0, flat ? "met" : "NOT met");
  }

  if (!endUnderFlood(hogs)) failed = true;
  return finish(failed ? 1 : 0);
}
