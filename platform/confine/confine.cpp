#include "platform/confine/confine.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sys/fd.h"

namespace platform::confine {
namespace {

// ---- Landlock, spelled here: the C library's headers may be older than
// the kernel ----

constexpr unsigned kRulesetVersion = 1U << 0;  // LANDLOCK_CREATE_RULESET_VERSION
constexpr int kRulePathBeneath = 1;            // LANDLOCK_RULE_PATH_BENEATH

// The file rights, LANDLOCK_ACCESS_FS_*; EXECUTE (bit 0) is handled and
// granted to no file.
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
// Every right of version 1 (bits 0 to 12), then REFER (2), TRUNCATE (3) and
// IOCTL_DEV (5).
constexpr std::uint64_t kRightsOfVersion1 = (1ULL << 13) - 1;
constexpr std::uint64_t kRefer = 1ULL << 13;
constexpr std::uint64_t kTruncate = 1ULL << 14;
constexpr std::uint64_t kIoctlDev = 1ULL << 15;
// The network rights (version 4): binding and connecting TCP ports.
constexpr std::uint64_t kTcpBindConnect = (1ULL << 0) | (1ULL << 1);
// The scopes (version 6): abstract UNIX sockets and signals.
constexpr std::uint64_t kScopes = (1ULL << 0) | (1ULL << 1);

struct RulesetAttr {
  std::uint64_t handledFs;
  std::uint64_t handledNet;
  std::uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed;
  std::int32_t parentFd;
};

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

using platform::sys::Fd;

// Adds a rule giving `rights` (those a file can have when it is no folder)
// to the file or folder at `path`; a path that does not exist is passed
// over. False when the rule cannot be added.
bool Allow(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled) {
  const Fd target(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (target.fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat st;
  if (fstat(target.fd, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) rights &= ~kReadDir;
  PathBeneathAttr rule{rights & handled, target.fd};
  return syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
}

// Holds the process's files, network and scopes to the rules.
bool RestrictPaths(const ReaderRules& rules, std::string& why) {
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, kRulesetVersion);
  if (version < 1) {
    why = "the kernel offers no Landlock (";
    why += std::strerror(errno);
    why += ")";
    return false;
  }
  RulesetAttr attr{kRightsOfVersion1, 0, 0};
  if (version >= 2) attr.handledFs |= kRefer;
  if (version >= 3) attr.handledFs |= kTruncate;
  if (version >= 4) attr.handledNet = kTcpBindConnect;
  if (version >= 5) attr.handledFs |= kIoctlDev;
  if (version >= 6) attr.scoped = kScopes;
  const Fd ruleset(static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0)));
  if (ruleset.fd < 0) {
    why = std::string("no Landlock rule set: ") + std::strerror(errno);
    return false;
  }
  const std::uint64_t read = kReadFile | kReadDir;
  for (const std::vector<std::string>* list : {&SystemReadable(), &rules.readable})
    for (const std::string& path : *list)
      if (!Allow(ruleset.fd, path, read, attr.handledFs)) {
        why = "cannot let " + path + " be read: " + std::strerror(errno);
        return false;
      }
  if (syscall(SYS_landlock_restrict_self, ruleset.fd, 0) != 0) {
    why = std::string("Landlock refused the rules: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// ---- the system call filter ----

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArchitecture = 0;
#endif

constexpr std::uint32_t kArgument0 = offsetof(struct seccomp_data, args);
// The low half of argument `i` (the arguments checked are 32-bit values).
constexpr std::uint32_t Argument(int i) { return kArgument0 + 8 * static_cast<std::uint32_t>(i); }

class CFilter {
 public:
  CFilter() {
    Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    Number();
#if defined(__x86_64__)
    // The x32 table of the same architecture.
    Add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
  }
  void Allow(long number) {
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  void Refuse(long number, int error) {
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)));
  }
  // Allowed when argument `arg` has none of the bits of `forbidden`.
  void AllowWithout(long number, int arg, std::uint32_t forbidden) {
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 4));
    Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Argument(arg)));
    Add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, forbidden, 1, 0));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
  }
  // Allowed when argument `arg` has all the bits of `required`.
  void AllowWith(long number, int arg, std::uint32_t required) {
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 5));
    Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Argument(arg)));
    Add(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, required));
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, required, 0, 1));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  // Allowed when argument `arg` is one of `values`.
  void AllowOneOf(long number, int arg, std::initializer_list<std::uint32_t> values) {
    const auto n = static_cast<std::uint8_t>(values.size());
    Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0,
                 static_cast<std::uint8_t>(n + 3)));
    Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Argument(arg)));
    std::uint8_t left = n;
    for (std::uint32_t value : values) Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, left--, 0));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  bool Install() {
    Add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    if (m_program.size() > BPF_MAXINSNS) return false;
    sock_fprog program{static_cast<unsigned short>(m_program.size()), m_program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
  }

 private:
  void Add(sock_filter instruction) { m_program.push_back(instruction); }
  void Number() { Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr))); }
  std::vector<sock_filter> m_program;
};

// Opening flags that write, create or empty.
constexpr std::uint32_t kWritingFlags =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

bool FilterSystemCalls(std::string& why) {
  if (kArchitecture == 0) {
    why = "no system call filter for this architecture";
    return false;
  }
  const auto self = static_cast<std::uint32_t>(getpid());
  CFilter f;
  // Reads and writes on the descriptors held, and what they are.
  for (long n : {SYS_read,     SYS_write,     SYS_readv,      SYS_writev,     SYS_pread64,
                 SYS_pwrite64, SYS_preadv,    SYS_pwritev,    SYS_lseek,      SYS_close,
                 SYS_dup,      SYS_dup3,      SYS_fstat,      SYS_newfstatat, SYS_statx,
                 SYS_fstatfs,  SYS_faccessat, SYS_faccessat2, SYS_readlinkat, SYS_getdents64,
                 SYS_getcwd,   SYS_ppoll,     SYS_pselect6,   SYS_pipe2,      SYS_fadvise64})
    f.Allow(n);
#ifdef SYS_open
  for (long n :
       {SYS_stat, SYS_lstat, SYS_access, SYS_readlink, SYS_dup2, SYS_poll, SYS_select, SYS_pipe})
    f.Allow(n);
  f.AllowWithout(SYS_open, 1, kWritingFlags);
#endif
  // Files are opened to be read only; Landlock says which.
  f.AllowWithout(SYS_openat, 2, kWritingFlags);
  // The C library asks for this one first and takes ENOSYS as "use openat".
  f.Refuse(SYS_openat2, ENOSYS);
  f.AllowOneOf(
      SYS_fcntl, 1,
      {F_DUPFD, F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_GETLK, F_SETLK, F_SETLKW, F_DUPFD_CLOEXEC});
  // Whether a descriptor is a terminal, and its size: nothing typed into it.
  f.AllowOneOf(SYS_ioctl, 1, {TCGETS, TIOCGWINSZ});
  // Memory.
  for (long n : {SYS_brk, SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect, SYS_madvise, SYS_mincore,
                 SYS_membarrier, SYS_get_mempolicy, SYS_set_mempolicy, SYS_mbind})
    f.Allow(n);
  // Threads of its own, never a process: clone3 hides its flags, and the C
  // library takes ENOSYS as "use clone".
  f.AllowWith(SYS_clone, 0, CLONE_THREAD);
  f.Refuse(SYS_clone3, ENOSYS);
  for (long n : {SYS_futex, SYS_futex_waitv, SYS_set_robust_list, SYS_get_robust_list, SYS_rseq,
                 SYS_set_tid_address, SYS_sched_yield, SYS_sched_getaffinity, SYS_getcpu, SYS_exit,
                 SYS_exit_group, SYS_restart_syscall})
    f.Allow(n);
  // Time.
  for (long n : {SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_nanosleep,
                 SYS_clock_nanosleep, SYS_times, SYS_getrusage})
    f.Allow(n);
#ifdef SYS_time
  f.Allow(SYS_time);
#endif
  // Signals, to itself only.
  for (long n : {SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack,
                 SYS_rt_sigpending, SYS_rt_sigsuspend, SYS_rt_sigtimedwait})
    f.Allow(n);
  f.AllowOneOf(SYS_kill, 0, {self});
  f.AllowOneOf(SYS_tgkill, 0, {self});
  // Who and where it is.
  for (long n : {SYS_getpid, SYS_gettid, SYS_getppid, SYS_getuid, SYS_geteuid, SYS_getgid,
                 SYS_getegid, SYS_getresuid, SYS_getresgid, SYS_getgroups, SYS_uname, SYS_sysinfo,
                 SYS_getrandom, SYS_umask})
    f.Allow(n);
  // Its own limits only.
  f.AllowOneOf(SYS_prlimit64, 0, {0, self});
#ifdef SYS_getrlimit
  f.Allow(SYS_getrlimit);
#endif
  // What the libraries ask at their start: the bounding set of
  // capabilities and a thread's name.
  f.AllowOneOf(SYS_prctl, 0, {PR_CAPBSET_READ, PR_SET_NAME, PR_GET_NAME});
#ifdef SYS_arch_prctl
  f.Allow(SYS_arch_prctl);
#endif
  // Neither execve nor execveat is on the list: the process becomes no
  // other program, not even the loader with a program to map.
  if (!f.Install()) {
    why = std::string("the system call filter was refused: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Whether the process has one thread.
bool SingleThreaded() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  int count = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count == 1;
}

}  // namespace

const std::vector<std::string>& SystemReadable() {
  // The libraries and their data (/lib and /bin lead there too); the
  // loader's cache; the time zone; the folders of the fonts, of
  // Ghostscript's settings, fonts and paper. Not ImageMagick's settings
  // (/etc/ImageMagick-6): the Photoshop reader gives the library a policy
  // of its own, which the library's older versions refuse once they have
  // read the system's; without it they take the reader's, and need nothing
  // else from there.
  static const std::vector<std::string> paths = {
      "/usr",           "/etc/ld.so.cache", "/etc/localtime",       "/etc/fonts",
      "/etc/papersize", "/etc/ghostscript", "/var/lib/ghostscript", "/var/cache/fontconfig",
  };
  return paths;
}

bool ConfineReader(const ReaderRules& rules, std::string& why) {
  if (!SingleThreaded()) {
    why = "the process has more than one thread";
    return false;
  }
  // No folder of the user's stays its working folder; it writes no file
  // and leaves no core.
  const rlimit none{0, 0};
  if (chdir("/") != 0 || setrlimit(RLIMIT_FSIZE, &none) != 0 ||
      setrlimit(RLIMIT_CORE, &none) != 0) {
    why = std::string("cannot bound the process: ") + std::strerror(errno);
    return false;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    why = std::string("cannot give up new privileges: ") + std::strerror(errno);
    return false;
  }
  return RestrictPaths(rules, why) && FilterSystemCalls(why);
}

void ConfineOrEnd(const char* program, const ReaderRules& rules) {
  std::string why;
  if (ConfineReader(rules, why)) return;
  const std::string line = std::string(program) + ": " + why + "\n";
  if (write(2, line.data(), line.size()) < 0) {
  }
  _exit(kExitNotConfined);
}

}  // namespace platform::confine
