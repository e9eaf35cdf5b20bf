// Opening documents and links goes through xdg-utils. Whether a document has
// an application is asked first (xdg-mime: its type, then the default
// application of the type), so "no association" is a clear answer. xdg-open
// then either hands the file to the desktop and returns, or (without a known
// desktop) runs the application itself until it ends; it is given a moment
// to fail, and one still running after that has started the application.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/internal.h"
#include "platform/process/paths.h"
#include "platform/process/process.h"
#include "platform/process/spawn.h"
#include "platform/text/cp932.h"

namespace platform::process {
namespace {

// An xdg-open that ends within the grace time is judged by its exit status; one still running then
// counts as started. The query timeout bounds the whole answer of a helper, not each single read.
constexpr std::uint64_t kOpenerGraceMs = 500;
constexpr std::uint64_t kQueryTimeoutMs = 10000;
// Callers of ShellExecute take a value above 32 as success, so this only has to lie above that
// bound.
constexpr INT kStarted = 42;

// Turns a shell code into the return value and sets the last error to match. A failure code
// without a case here, such as SE_ERR_OOM, leaves the last error as the failing call set it.
HINSTANCE Result(INT value) {
  switch (value) {
    case SE_ERR_FNF:
      SetLastError(ERROR_FILE_NOT_FOUND);
      break;
    case SE_ERR_PNF:
      SetLastError(ERROR_PATH_NOT_FOUND);
      break;
    case SE_ERR_ACCESSDENIED:
      SetLastError(ERROR_ACCESS_DENIED);
      break;
    case SE_ERR_NOASSOC:
      SetLastError(ERROR_NO_ASSOCIATION);
      break;
    default:
      if (value > 32) SetLastError(ERROR_SUCCESS);
  }
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(value));
}

bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// "http:", "mailto:" ... but not a drive letter.
bool IsLink(const char* file) {
  std::size_t i = 0;
  if (!std::isalpha(static_cast<unsigned char>(file[0]))) return false;
  while (std::isalnum(static_cast<unsigned char>(file[i])) || file[i] == '+' || file[i] == '-' ||
         file[i] == '.')
    ++i;
  return i >= 2 && file[i] == ':';
}

std::string FileNameOf(const std::string& posix) {
  std::size_t slash = posix.find_last_of('/');
  return slash == std::string::npos ? posix : posix.substr(slash + 1);
}

bool HasProgramExtension(const std::string& posix) {
  std::string name = FileNameOf(posix);
  // The dot is looked for in the file name alone, so a dot in a folder name cannot supply the
  // extension.
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const char* ext = name.c_str() + dot + 1;
  return SameText(ext, "exe") || SameText(ext, "com") || SameText(ext, "bat");
}

// Errors without a case here, such as ERROR_BAD_EXE_FORMAT, become SE_ERR_NOASSOC, and Result then
// replaces the last error to match.
INT ErrorToShellResult(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
      return SE_ERR_OOM;
    default:
      return SE_ERR_NOASSOC;
  }
}

INT RunProgram(LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCommand) {
  // The file is quoted so that blanks in it do not split it; the parameters are already command
  // line text and are appended as they are.
  std::string line = QuoteArgument(file);
  if (parameters && *parameters) {
    line += ' ';
    line += parameters;
  }
  STARTUPINFO startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showCommand);
  PROCESS_INFORMATION info;
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                     &info))
    return ErrorToShellResult(GetLastError());
  // Closing the handles does not end the program; nobody here waits for it.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return kStarted;
}

void CollectLater(pid_t pid) {
  // A child that is never waited for stays a zombie, so a detached thread waits without holding up
  // the caller. No other code may wait for this pid.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The first line a helper program prints, without what follows a ';'; empty
// when it cannot run, prints nothing or takes too long.
std::string QueryFirstLine(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile. The helper
  // gets its end through outputFd.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  CSpawnRequest request;
  request.program = arguments[0];
  request.searchPath = true;
  request.arguments = arguments;
  request.quiet = true;
  request.outputFd = pipeFds[1];
  ChildEnvironment(nullptr, request.environment);
  pid_t pid = 0;
  bool started = Spawn(request, pid);
  // This copy of the write end must be closed before reading. While it is open, the pipe never
  // reports its end and each query would run into the timeout.
  close(pipeFds[1]);
  std::string output;
  std::uint64_t deadline = platform::ipc::detail::NowMs() + kQueryTimeoutMs;
  while (started) {
    std::uint64_t now = platform::ipc::detail::NowMs();
    pollfd p = {pipeFds[0], POLLIN, 0};
    // A timeout or a failed poll kills the helper and drops what it printed so far, so that a
    // partial answer is not taken for a whole one.
    if (now >= deadline || poll(&p, 1, static_cast<int>(deadline - now)) <= 0) {
      kill(pid, SIGKILL);
      output.clear();
      break;
    }
    char buffer[512];
    ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (started) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // "text/plain; charset=x" gives "text/plain". Without a ';' or a line end the position is npos,
  // and substr keeps the whole text.
  std::size_t end = output.find_first_of(";\n");
  output = output.substr(0, end);
  while (!output.empty() && (output.back() == ' ' || output.back() == '\r')) output.pop_back();
  return output;
}

// `type` is the MIME type to look up; empty for a link, which xdg-open may
// still hand to a browser without a registered handler.
INT OpenWithDesktop(const std::string& target, const std::string& type,
                    const std::string& directory) {
  // Asking first matters because xdg-open may still be running when the grace time ends, and that
  // would be reported as started.
  if (!type.empty() && QueryFirstLine({"xdg-mime", "query", "default", type}).empty())
    return SE_ERR_NOASSOC;
  CSpawnRequest request;
  request.program = "xdg-open";
  request.searchPath = true;
  request.arguments = {"xdg-open", target};
  request.directory = directory;
  request.quiet = true;
  ChildEnvironment(nullptr, request.environment);
  pid_t pid = 0;
  if (!Spawn(request, pid)) return SE_ERR_NOASSOC;  // no opener installed
  std::uint64_t deadline = platform::ipc::detail::NowMs() + kOpenerGraceMs;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // An opener ended by a signal has no exit status to read and counts as a failure.
      if (!WIFEXITED(status)) return SE_ERR_NOASSOC;
      switch (WEXITSTATUS(status)) {
        case 0:
          return kStarted;
        // xdg-open exits with 2 when the file does not exist.
        case 2:
          return SE_ERR_FNF;
        default:
          return SE_ERR_NOASSOC;
      }
    }
    // The child can no longer be waited for, for example because SIGCHLD is ignored. Its status is
    // lost, and as the spawn itself succeeded, it counts as started.
    if (r < 0 && errno != EINTR) return kStarted;
    if (platform::ipc::detail::NowMs() >= deadline) break;
    usleep(10000);
  }
  // The application runs inside xdg-open; collect it when it ends.
  CollectLater(pid);
  return kStarted;
}

}  // namespace
}  // namespace platform::process

using namespace platform::process;

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                       INT showCommand) {
  if (!file || !*file) return Result(SE_ERR_FNF);
  // No verb means "open". Links and programs accept only that; documents and folders also accept
  // "edit" and "explore", which are handled the same way.
  bool open = !verb || !*verb || SameText(verb, "open");
  bool view = open || SameText(verb, "edit") || SameText(verb, "explore");
  std::string posixDirectory;
  // The folder is checked before anything is started, so a bad one gives SE_ERR_PNF whatever the
  // file is.
  if (directory && *directory) {
    struct stat st;
    if (!MapPath(directory, posixDirectory) || stat(posixDirectory.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      return Result(SE_ERR_PNF);
  }
  // Links are sorted out before MapPath, since they are not file paths.
  if (IsLink(file)) {
    if (!open) return Result(SE_ERR_NOASSOC);
    std::string utf8;
    if (platform::text::Cp932ToUtf8(file, utf8) != platform::text::ConvResult::Ok)
      return Result(SE_ERR_FNF);
    return Result(OpenWithDesktop(utf8, {}, posixDirectory));
  }
  std::string posix;
  if (!MapPath(file, posix)) return Result(ErrorToShellResult(GetLastError()));
  struct stat st;
  bool exists = stat(posix.c_str(), &st) == 0;
  bool isProgram = false;
  std::string program;
  if (exists && S_ISREG(st.st_mode)) {
    // A name without any dot needs execute permission to count as a program: "tool" with it is
    // run, "readme" without it is opened as a document, and so is an executable "tool.sh".
    isProgram = HasProgramExtension(posix) || (FileNameOf(posix).find('.') == std::string::npos &&
                                               access(posix.c_str(), X_OK) == 0);
  } else if (!exists && ResolveProgram(file, false, false, program)) {
    isProgram = exists = true;  // "X.exe" that runs "X"
  }
  if (!exists) {
    std::size_t slash = posix.find_last_of('/');
    // For "/a/b" the parent is "/a". For "/b" the slash is at 0, and the length 1 keeps "/"
    // instead of an empty path.
    std::string parent = slash == std::string::npos ? "." : posix.substr(0, slash ? slash : 1);
    struct stat parentStat;
    bool parentExists = stat(parent.c_str(), &parentStat) == 0 && S_ISDIR(parentStat.st_mode);
    return Result(parentExists ? SE_ERR_FNF : SE_ERR_PNF);
  }
  if (isProgram) {
    if (!open) return Result(SE_ERR_NOASSOC);
    // The Windows names go on unchanged, because CreateProcess takes them in that form, not as the
    // mapped POSIX paths.
    return Result(RunProgram(file, parameters, directory, showCommand));
  }
  if (!view) return Result(SE_ERR_NOASSOC);
  // Folders come this way too, as only a regular file passes the program test above.
  std::string type = QueryFirstLine({"xdg-mime", "query", "filetype", posix});
  // An empty type must stop here: OpenWithDesktop would take it for a link and skip the question
  // for a default application.
  if (type.empty()) return Result(SE_ERR_NOASSOC);
  return Result(OpenWithDesktop(posix, type, posixDirectory));
}
