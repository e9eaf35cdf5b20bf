/*
 * Carries out the Windows process calls with POSIX child processes. CreateProcess and
 * StartProgramWithFiles resolve the program, fill a spawn request, start it and wrap the pid in a
 * CProcessState that the registered handle objects share. Waiting, reading the exit code and
 * killing go through that state, whose Poll collects the exit status under the lock and stores it.
 * When the last object holding the state goes away before the status was collected, a detached
 * thread takes over that duty.
 */
#include "platform/process/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ipc/internal.h"
#include "platform/process/cmdline.h"
#include "platform/process/paths.h"
#include "platform/process/spawn.h"
#include "platform/text/cp932.h"

namespace platform::process {
namespace {

using platform::ipc::detail::NowMs;

// Gives -1 when the system call is unknown at build time and also when the kernel refuses it;
// CProcessState::Wait then sleeps in short steps instead.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Blocks in a thread of its own, so that closing a handle never waits for the child. Without it an
// ended child would stay a zombie for as long as this process runs.
void CollectLater(pid_t pid) {
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// One started process, shared by its process and thread handles.
struct CProcessState {
  pid_t pid = 0;
  int pidfd = -1;  // readable once the process has ended
  // Guards the fields below and the waitpid call, so that two threads cannot both try to collect
  // the status.
  std::mutex lock;
  bool ended = false;
  // Meaningful only once `ended` is set.
  DWORD exitCode = 0;
  // Set before the kill, so that Poll can report the caller's code: the wait status itself only
  // tells that SIGKILL ended the process.
  bool terminated = false;
  DWORD terminateCode = 0;

  ~CProcessState() {
    if (pidfd >= 0) close(pidfd);
    // Windows lets a program run on when its handles are closed; here
    // somebody must still collect its exit status.
    if (!ended) CollectLater(pid);
  }

  // Collects the exit status when the process has ended; `lock` held.
  bool Poll() {
    // After collection the system may give the pid to another process, so waitpid must not be
    // called with it again.
    if (ended) return true;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG, 0 means that the child exists but has not ended.
    if (r == 0) return false;
    ended = true;
    if (r < 0) {
      // Someone else collected it (SIGCHLD ignored): the code is lost, and
      // reporting success for an unknown outcome would hide a failure.
      exitCode = 0xFFFFFFFF;
    } else if (WIFEXITED(status)) {
      exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      // After TerminateProcess with code 7 a SIGKILL reports 7, while a crash by SIGSEGV (11)
      // reports 139. A process that ended in some other way before the kill took effect keeps its
      // own result.
      exitCode = terminated && WTERMSIG(status) == SIGKILL
                     ? terminateCode
                     : 128 + static_cast<DWORD>(WTERMSIG(status));
    }
    return true;
  }

  // The lock is held for Poll but not while sleeping, so other threads can read the exit code or
  // terminate the process during a long wait.
  DWORD Wait(DWORD timeoutMs) {
    std::uint64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      {
        std::lock_guard guard(lock);
        // Polled before the deadline is looked at, so a timeout of 0 is a pure test that never
        // sleeps, and a process that ended in the last step still counts as ended.
        if (Poll()) return WAIT_OBJECT_0;
      }
      int step = 1000;
      if (timeoutMs != INFINITE) {
        std::uint64_t now = NowMs();
        if (now >= deadline) return WAIT_TIMEOUT;
        // With 2500 ms left the steps are at most 1000, 1000 and 500 ms.
        step = static_cast<int>(std::min<std::uint64_t>(deadline - now, 1000));
      }
      if (pidfd >= 0) {
        pollfd p = {pidfd, POLLIN, 0};
        // The result is not needed: whether poll saw the end, timed out or was interrupted, the
        // next round asks Poll.
        poll(&p, 1, step);
      } else {
        // Nothing wakes this sleep when the child ends, so steps of at most 5 ms keep the delay
        // small.
        usleep(static_cast<useconds_t>(std::min(step, 5)) * 1000);
      }
    }
  }
};

class CProcessObject : public platform::ipc::CWaitableObject {
 public:
  explicit CProcessObject(std::shared_ptr<CProcessState> state) : m_state(std::move(state)) {}
  DWORD Wait(DWORD timeoutMs) override { return m_state->Wait(timeoutMs); }
  const std::shared_ptr<CProcessState>& State() const { return m_state; }

 private:
  std::shared_ptr<CProcessState> m_state;
};

// The main thread's handle: it ends with the process.
class CThreadObject : public platform::ipc::CWaitableObject {
 public:
  explicit CThreadObject(std::shared_ptr<CProcessState> state) : m_state(std::move(state)) {}
  DWORD Wait(DWORD timeoutMs) override { return m_state->Wait(timeoutMs); }

 private:
  std::shared_ptr<CProcessState> m_state;
};

// The pointer is borrowed from the handle's object, so the handle must stay open while it is used.
CProcessState* StateOf(HANDLE process) {
  auto* object = platform::win::LookupHandle<CProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object->State().get();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program and the start of its arguments as CreateProcess finds them:
// an unquoted program token that contains blanks is tried piece by piece
// ("C:\Program Files\x.exe" first as "C:\Program").
bool FindProgram(std::string_view line, std::string& posixPath, std::size_t& argumentsStart) {
  std::size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  std::string piece;
  if (start < line.size() && line[start] == '"') {
    // The quotes mark where the name ends, so a quoted program gets one try and is not extended at
    // blanks.
    argumentsStart = ProgramTokenEnd(line, start, piece);
    return ResolveProgram(piece, true, true, posixPath);
  }
  std::size_t end = start;
  DWORD firstError = 0;
  for (;;) {
    // Each round extends the candidate by one more token. For "C:\My Tools\x.exe a" it is first
    // "C:\My", then "C:\My Tools\x.exe", and the arguments start at " a".
    end = ProgramTokenEnd(line, end, piece);
    if (ResolveProgram(line.substr(start, end - start), true, true, posixPath)) {
      argumentsStart = end;
      return true;
    }
    // Later tries overwrite the last error; the one for the shortest candidate is kept for the
    // caller.
    if (!firstError) firstError = GetLastError();
    while (end < line.size() && IsBlank(line[end])) ++end;
    if (end >= line.size()) break;
  }
  SetLastError(firstError ? firstError : ERROR_FILE_NOT_FOUND);
  return false;
}

}  // namespace
}  // namespace platform::process

using namespace platform::process;

// Checks and conversions all come before Spawn, so a request refused by them starts nothing.
BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                   LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                   LPCSTR currentDirectory, LPSTARTUPINFO startupInfo,
                   LPPROCESS_INFORMATION processInformation) {
  bool haveApplication = applicationName && *applicationName;
  if (!processInformation || (!haveApplication && (!commandLine || !*commandLine))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The child runs as soon as it is spawned, so a caller that wants to prepare it first cannot be
  // served.
  if (creationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::string line;
  CSpawnRequest request;
  std::size_t argumentsStart = 0;
  if (haveApplication) {
    if (!ResolveProgram(applicationName, false, false, request.program)) return FALSE;
    // The first token is skipped as the program's own name even when applicationName chose the
    // file: "x one two" passes "one" and "two". Without a command line the quoted application name
    // supplies that token.
    line = commandLine ? commandLine : QuoteArgument(applicationName);
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    std::string ignored;
    argumentsStart = ProgramTokenEnd(line, start, ignored);
  } else {
    line = commandLine;
    if (!FindProgram(line, request.program, argumentsStart)) return FALSE;
  }

  // The program sees its resolved POSIX path as argument 0; the first token as the caller wrote it
  // travels only in the command line variable.
  request.arguments.push_back(request.program);
  for (const std::string& arg : SplitArguments(std::string_view(line).substr(argumentsStart))) {
    std::string utf8;
    if (platform::text::Cp932ToUtf8(arg, utf8) != platform::text::ConvResult::Ok) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    request.arguments.push_back(std::move(utf8));
  }
  // Must come before the additions below, because ChildEnvironment clears the list first.
  if (!ChildEnvironment(static_cast<const char*>(environment), request.environment)) return FALSE;
  std::string lineUtf8;
  if (platform::text::Cp932ToUtf8(line, lineUtf8) != platform::text::ConvResult::Ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  request.environment.push_back(std::string(kCommandLineVariable) + "=" + lineUtf8);
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESHOWWINDOW)) {
    request.environment.push_back(std::string(kShowWindowVariable) + "=" +
                                  std::to_string(startupInfo->wShowWindow));
  }
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
    if (startupInfo->hStdInput || startupInfo->hStdOutput || startupInfo->hStdError) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    request.quiet = true;
  }
  if (currentDirectory && *currentDirectory) {
    // Checked here so that a bad working folder is reported as ERROR_DIRECTORY, whatever error the
    // mapping set.
    struct stat st;
    if (!MapPath(currentDirectory, request.directory) ||
        stat(request.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }

  pid_t pid = 0;
  if (!Spawn(request, pid)) return FALSE;
  // Both handles share this state, so closing one leaves the other usable.
  auto state = std::make_shared<CProcessState>();
  state->pid = pid;
  state->pidfd = OpenPidFd(pid);
  processInformation->hProcess =
      platform::win::RegisterHandle(std::make_unique<CProcessObject>(state));
  processInformation->hThread =
      platform::win::RegisterHandle(std::make_unique<CThreadObject>(state));
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  // On Linux the main thread's id equals the process id.
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  // Clears errors left by candidates that FindProgram rejected on the way to a match.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  CProcessState* state = StateOf(process);
  if (!state) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A normal exit gives 0 to 255, so STILL_ACTIVE (259) can be a real exit code only if
  // TerminateProcess was given that value.
  std::lock_guard guard(state->lock);
  *exitCode = state->Poll() ? state->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  CProcessState* state = StateOf(process);
  if (!state) return FALSE;
  std::lock_guard guard(state->lock);
  if (state->Poll()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  state->terminated = true;
  state->terminateCode = exitCode;
  // Not yet collected, so the pid still names this process.
  kill(state->pid, SIGKILL);
  // The signal has only been sent: until a later Poll collects the status, GetExitCodeProcess can
  // still report STILL_ACTIVE.
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  CProcessState* state = StateOf(process);
  return state ? static_cast<DWORD>(state->pid) : 0;
}

DWORD WaitForInputIdle(HANDLE process, DWORD) { return StateOf(process) ? 0 : WAIT_FAILED; }

namespace platform::process {

HANDLE StartProgramWithFiles(std::string_view program, const std::vector<std::string>& files,
                             std::string_view directory) {
  CSpawnRequest request;
  // No search and no added ".exe": a bare name is mapped as a path, not looked up in PATH.
  if (!ResolveProgram(program, false, false, request.program)) return nullptr;
  request.arguments.push_back(request.program);
  for (const std::string& file : files) {
    std::string posix;
    if (!file.empty() && !MapPath(file, posix)) return nullptr;
    request.arguments.push_back(std::move(posix));
  }
  if (!ChildEnvironment(nullptr, request.environment)) return nullptr;
  if (!directory.empty()) {
    struct stat st;
    if (!MapPath(directory, request.directory) || stat(request.directory.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return nullptr;
    }
  }
  pid_t pid = 0;
  if (!Spawn(request, pid)) return nullptr;
  auto state = std::make_shared<CProcessState>();
  state->pid = pid;
  state->pidfd = OpenPidFd(pid);
  SetLastError(ERROR_SUCCESS);
  // The only handle to this process; when its object goes, the state goes with it.
  return platform::win::RegisterHandle(std::make_unique<CProcessObject>(state));
}

}  // namespace platform::process
