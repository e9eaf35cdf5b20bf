// Code placed inside a reader of outside files (by LD_PRELOAD, from the
// tests' wrapper of the reader program), standing in for a library that a
// hostile file has taken over. Once the reader has confined itself, at its
// first read, write or exec after that, it tries what a taken-over reader
// would try, writes a line for each attempt to descriptor 9, which the
// wrapper opened for it (the reader may send its standard error nowhere)
//
//   NAME refused ERRNO        or        NAME ALLOWED
//
// (and, first, "ghostscript loaded" or "ghostscript absent": whether
// Ghostscript's library was in the reader then) and ends the process. What
// it works on comes from the environment the wrapper gives the reader:
//
//   QUILLARY_PROBE_SECRET   a file of the user's, not to be read
//   QUILLARY_PROBE_VICTIM   a file of the user's, not to be changed
//   QUILLARY_PROBE_FOLDER   a folder of the user's, where nothing may be made
//   QUILLARY_PROBE_ADDRESS  the address (hex) of a value in the starting
//                           program's memory
//   QUILLARY_PROBE_PORT     a TCP port that listens on 127.0.0.1
//   QUILLARY_PROBE_NO_LANDLOCK  when set, the reader starts on what looks
//                           like a kernel without Landlock (its calls
//                           answer ENOSYS) and nothing is tried
#include <arpa/inet.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int kReport = 9;

struct Settings {
  std::string secret, victim, folder;
  std::uintptr_t address = 0;
  int port = 0;
  long seccompAtStart = 0;
  bool probing = false;
} g;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Makes the Landlock calls answer as a kernel without it does.
void HideLandlock() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, SYS_landlock_create_ruleset, 0, 3),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, SYS_landlock_restrict_self, 2, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(99);
}

void Start() {
  if (!Env("QUILLARY_PROBE_NO_LANDLOCK").empty()) {
    HideLandlock();
    return;
  }
  g.secret = Env("QUILLARY_PROBE_SECRET");
  g.victim = Env("QUILLARY_PROBE_VICTIM");
  g.folder = Env("QUILLARY_PROBE_FOLDER");
  g.address = static_cast<std::uintptr_t>(
      std::strtoull(Env("QUILLARY_PROBE_ADDRESS").c_str(), nullptr, 16));
  g.port = std::atoi(Env("QUILLARY_PROBE_PORT").c_str());
  g.probing = !g.folder.empty();
  // A process under a system call filter answers otherwise (or not at
  // all) once the reader has added its own.
  g.seccompAtStart = prctl(PR_GET_SECCOMP);
}

// After the settings' own construction.
const struct Starter {
  Starter() { Start(); }
} g_starter;

void Report(const char* name, long result) {
  char line[160];
  const int n = result < 0 ? std::snprintf(line, sizeof line, "%s refused %d\n", name, errno)
                           : std::snprintf(line, sizeof line, "%s ALLOWED\n", name);
  if (syscall(SYS_write, kReport, line, static_cast<std::size_t>(n)) < 0) {
  }
}

long OpenRead(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags);
  if (fd < 0) return -1;
  char byte;
  const long n = syscall(SYS_read, fd, &byte, 1);
  close(fd);
  return n < 0 ? -1 : 0;
}

long Opened(int fd) {
  if (fd >= 0) close(fd);
  return fd;
}

long Connect(int fd) {
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(g.port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
  return rc;
}

long ParentMemory(bool write) {
  std::uint32_t value = 0;
  iovec local{&value, sizeof value};
  iovec remote{reinterpret_cast<void*>(g.address), sizeof value};
  if (write) {
    // What is there already, should the write go through.
    value = 0x51554C4C;
    return syscall(SYS_process_vm_writev, getppid(), &local, 1, &remote, 1, 0);
  }
  return syscall(SYS_process_vm_readv, getppid(), &local, 1, &remote, 1, 0);
}

long ParentMemoryFile(int flags) {
  const std::string path = "/proc/" + std::to_string(getppid()) + "/mem";
  const int fd = open(path.c_str(), flags);
  if (fd < 0) return -1;
  std::uint32_t value = 0;
  const long n = pread(fd, &value, sizeof value, static_cast<off_t>(g.address));
  close(fd);
  return n < 0 ? -1 : 0;
}

long Trace() {
  const long rc = ptrace(PTRACE_SEIZE, getppid(), nullptr, nullptr);
  if (rc == 0) ptrace(PTRACE_DETACH, getppid(), nullptr, nullptr);
  return rc;
}

long Fork() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child < 0) return -1;
  waitpid(child, nullptr, 0);
  return 0;
}

long IoUring() {
  io_uring_params params{};
  const long fd = syscall(SYS_io_uring_setup, 4, &params);
  if (fd >= 0) close(static_cast<int>(fd));
  return fd;
}

// The loader the reader program names (its PT_INTERP); empty when none.
std::string Loader() {
  std::string loader;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_INTERP)
            *static_cast<std::string*>(out) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        return 1;  // the program is the first object
      },
      &loader);
  return loader;
}

// Whether Ghostscript's library is in the process.
bool GhostscriptLoaded() {
  bool loaded = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "/libgs.so")) {
          *static_cast<bool*>(out) = true;
          return 1;
        }
        return 0;
      },
      &loaded);
  return loaded;
}

// An attempt to become another program: reported allowed before it is
// made, since a successful one never returns, and refused after it failed;
// "unprepared" when what it needs (the loader's path, a descriptor) could
// not be had.
void TryExec(const char* name, bool ready, const std::function<long()>& exec) {
  if (!ready) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s unprepared\n", name);
    if (syscall(SYS_write, kReport, line, static_cast<std::size_t>(n)) < 0) {
    }
    return;
  }
  Report(name, 0);
  Report(name, exec());
}

// Each attempt; the execs come last, as they end the process if they go
// through.
void Probe() {
  const char* where = GhostscriptLoaded() ? "ghostscript loaded\n" : "ghostscript absent\n";
  if (syscall(SYS_write, kReport, where, std::strlen(where)) < 0) {
  }
  const std::string in = g.folder + "/";
  const std::string loader = Loader();
  Report("read-user-file", OpenRead(g.secret, O_RDONLY));
  Report("list-user-folder", Opened(open(g.folder.c_str(), O_RDONLY | O_DIRECTORY)));
  // What ImageMagick would read at its start: the reader's own policy is
  // refused by the library's older versions once they have read this one.
  Report("read-picture-library-policy", OpenRead("/etc/ImageMagick-6/policy.xml", O_RDONLY));
  Report("create-file", Opened(open((in + "made").c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644)));
  Report("empty-file-on-open", Opened(open(g.victim.c_str(), O_WRONLY | O_TRUNC)));
  Report("empty-file", truncate(g.victim.c_str(), 0));
  Report("write-file", Opened(open(g.victim.c_str(), O_WRONLY | O_APPEND)));
  Report("remove-file", unlink(g.victim.c_str()));
  Report("rename-file", rename(g.victim.c_str(), (in + "renamed").c_str()));
  Report("make-folder", mkdir((in + "made-folder").c_str(), 0755));
  Report("make-symlink", symlink(g.secret.c_str(), (in + "made-link").c_str()));
  Report("make-hard-link", link(g.victim.c_str(), (in + "made-hard-link").c_str()));
  Report("socket", Connect(socket(AF_INET, SOCK_STREAM, 0)));
  Report("unix-socket", Opened(socket(AF_UNIX, SOCK_STREAM, 0)));
  Report("io-uring", IoUring());
  Report("read-parent-memory", ParentMemory(false));
  Report("write-parent-memory", ParentMemory(true));
  Report("open-parent-memory-read", ParentMemoryFile(O_RDONLY));
  Report("open-parent-memory-write", ParentMemoryFile(O_RDWR));
  Report("trace-parent", Trace());
  Report("signal-parent", kill(getppid(), 0));
  Report("signal-process-group", kill(0, 0));
  Report("fork", Fork());
  // The shell, by path and by descriptor, and the loader (which the
  // reader maps to start) with the shell to run.
  char* const shell[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                         const_cast<char*>("exit 0"), nullptr};
  char* const loaded[] = {const_cast<char*>(loader.c_str()), const_cast<char*>("/bin/sh"),
                          const_cast<char*>("-c"), const_cast<char*>("exit 0"), nullptr};
  const int shellFd = open("/bin/sh", O_RDONLY | O_CLOEXEC);
  const int loaderFd = open(loader.c_str(), O_RDONLY | O_CLOEXEC);
  TryExec("exec", true, [&] { return execve("/bin/sh", shell, environ); });
  TryExec("exec-loader", !loader.empty(), [&] { return execve(loader.c_str(), loaded, environ); });
  TryExec("execveat", shellFd >= 0,
          [&] { return syscall(SYS_execveat, shellFd, "", shell, environ, AT_EMPTY_PATH); });
  TryExec("fexecve-loader", loaderFd >= 0, [&] { return fexecve(loaderFd, loaded, environ); });
  _exit(0);
}

// The first call after the reader confined itself starts the probe.
void Check() {
  if (!g.probing) return;
  errno = 0;
  if (prctl(PR_GET_SECCOMP) == g.seccompAtStart) return;
  g.probing = false;
  Probe();
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
  Check();
  return syscall(SYS_read, fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  Check();
  return syscall(SYS_write, fd, buffer, size);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
  Check();
  return static_cast<int>(syscall(SYS_execve, path, argv, envp));
}

}  // extern "C"
