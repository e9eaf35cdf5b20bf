// What the web viewer's benchmarks share to run quillweb, the real
// program, as a process of their own: a network of the benchmark's own, an
// X server of its own, child processes that go with the benchmark, the
// program's memory, and raw HTTP exchanges from a loopback address.
//
// Include it last: the HTTP library's resolver headers define macros the
// platform headers use as names.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/webviewer/web_testing.h"

// Last, as the file itself is included last.
#include <httplib.h>

namespace webbench {

// A network of this process's own holding only a loopback, brought up:
// root makes one directly, a user through a user namespace of its own
// (mapping the user to itself). Must run before any thread starts. Empty
// when done; else why not.
inline std::string OwnNetwork() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNET) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      return std::string("no network of its own (") + std::strerror(errno) + ")";
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool up = false;
  if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) close(fd);
  return up ? std::string() : "the loopback of the own network did not come up";
}

// A child process: its output in a file, its limit of open files.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& log,
                   rlim_t openFiles = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Gone with the benchmark, also when it is stopped.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    close_range(3, ~0U, 0);
    if (openFiles) {
      rlimit limit{openFiles, openFiles};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits for a child's end, `tenths` tenths of a second at most, and kills
// it when it has not ended by then.
inline void WaitOrKill(pid_t pid, int tenths) {
  int status = 0;
  for (int i = 0; i < tenths && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(100 * 1000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// An X server of the benchmark's own; its display name, or "" when it
// could not start.
inline std::string StartXServer(pid_t& pid, const std::string& log) {
  int ready[2];
  if (pipe(ready) != 0) return std::string();
  pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(ready[0]);
    const std::string displayFd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-nolisten", "tcp", "-noreset",
           "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  return number.empty() ? std::string() : ":" + number;
}

// Whether the program on `port` serves its static files.
inline bool Answers(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1, 0);
  auto res = client.Get("/Files/logo.jpg");
  return res && res->status == 200;
}

// Whether the program answers within `tenths` tenths of a second.
inline bool WaitForAnswers(int port, int tenths) {
  for (int i = 0; i < tenths; ++i) {
    if (Answers(port)) return true;
    usleep(100 * 1000);
  }
  return false;
}

inline long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A line "<name>: <n> kB" of the process's status (RssAnon: its own
// memory; RssFile: the pages of files it maps, the system's to reclaim).
inline long StatusKb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return 0;
}

// The program's peak memory while it runs, sampled on a thread.
class CPeakMemory {
 public:
  explicit CPeakMemory(pid_t pid) : m_pid(pid) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        m_peak = std::max(m_peak.load(), RssKb(m_pid));
        usleep(100 * 1000);
      }
    });
  }
  ~CPeakMemory() { Stop(); }
  long Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_peak;
  }

 private:
  const pid_t m_pid;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_peak{0};
  std::thread m_thread;
};

// One answer on a blocking connection: by its length; one without a length
// up to its head, or with `toEnd` up to the end of the connection.
inline std::string ReadAnswer(int s, bool toEnd = false) {
  std::string in;
  size_t want = std::string::npos;
  char buffer[16384];
  while (in.size() < want) {
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in.append(buffer, static_cast<size_t>(n));
    const size_t end = in.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      std::smatch m;
      const std::string head = in.substr(0, end);
      want = std::regex_search(head, m, std::regex("Content-Length: ([0-9]+)", std::regex::icase))
                 ? end + 4 + std::stoul(m[1])
                 : std::string::npos;
      if (want == std::string::npos && !toEnd) break;
    }
  }
  return in;
}

// One exchange on a blocking connection: the answer, or "" after its wait.
inline std::string Exchange(int s, const std::string& request, bool toEnd = false) {
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return std::string();
  return ReadAnswer(s, toEnd);
}

// A blocking connection from `from` whose reads wait `waitSeconds` at most.
inline int BlockingFrom(int port, const std::string& from, int waitSeconds = 30) {
  const int s = webtest::ConnectToLoopback(port, from, true);
  if (s < 0) return s;
  timeval wait{waitSeconds, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return s;
}

}  // namespace webbench
