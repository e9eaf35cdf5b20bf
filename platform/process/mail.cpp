#include "platform/process/mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/ipc/internal.h"
#include "platform/process/paths.h"
#include "platform/process/spawn.h"

namespace platform::process {
namespace {

// How long a mail program that keeps running is waited for before the
// message counts as handed over (it then runs on on its own).
constexpr std::uint64_t kHandOverMs = 5000;

// xdg-email's exit codes.
constexpr int kXdgToolMissing = 3;
constexpr int kXdgFileMissing = 2;

void ReapLater(pid_t pid) {
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The first line a helper prints; empty when it cannot run or prints nothing.
std::string FirstLineOf(const std::vector<std::string>& arguments) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  CSpawnRequest request;
  request.program = arguments[0];
  request.searchPath = true;
  request.arguments = arguments;
  request.quiet = true;
  request.outputFd = fds[1];
  ChildEnvironment(nullptr, request.environment);
  pid_t pid = 0;
  const bool started = Spawn(request, pid);
  close(fds[1]);
  std::string output;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (started) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  output = output.substr(0, output.find('\n'));
  while (!output.empty() && (output.back() == ' ' || output.back() == '\r')) output.pop_back();
  return output;
}

}  // namespace

bool MailProgramAvailable() {
  return !FirstLineOf({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}).empty();
}

MailResult ComposeMailWithAttachments(const std::vector<std::string>& windowsPaths) {
  if (!MailProgramAvailable()) return MailResult::NoMailProgram;
  CSpawnRequest request;
  request.program = "xdg-email";
  request.searchPath = true;
  // The paths are UTF-8 already; without --utf8 xdg-email would pass them
  // through iconv from the locale's character set, which breaks non-ASCII
  // names under a C locale.
  request.arguments = {"xdg-email", "--utf8"};
  for (const std::string& path : windowsPaths) {
    std::string posix;
    struct stat st;
    if (!MapPath(path, posix) || stat(posix.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return MailResult::BadPath;
    request.arguments.push_back("--attach");
    request.arguments.push_back(posix);
  }
  request.quiet = true;
  ChildEnvironment(nullptr, request.environment);
  pid_t pid = 0;
  if (!Spawn(request, pid)) return MailResult::NoMailProgram;
  const std::uint64_t deadline = platform::ipc::detail::NowMs() + kHandOverMs;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (!WIFEXITED(status)) return MailResult::Failed;
      switch (WEXITSTATUS(status)) {
        case 0:
          return MailResult::HandedOver;
        case kXdgToolMissing:
          return MailResult::NoMailProgram;
        case kXdgFileMissing:
          return MailResult::BadPath;
        default:
          return MailResult::Failed;
      }
    }
    if (r < 0 && errno != EINTR) return MailResult::HandedOver;
    if (platform::ipc::detail::NowMs() >= deadline) break;
    usleep(10000);
  }
  ReapLater(pid);
  return MailResult::HandedOver;
}

}  // namespace platform::process
