/*
 * Gives tests real storage and a real file server by running the test program again in isolated
 * surroundings and driving system tools through the shell. PrepareProcess detaches the process's
 * mounts when the flag asks for it; RerunInMountNamespace starts such a child through RunSelf and
 * sorts the result into passed, failed or skipped. CShareServer keeps its files below one root
 * folder, and its Start takes the network namespace first, then configuration, password, server
 * and bus, since later steps rely on earlier ones. Environment then carries that session to a
 * child started with RunSelf.
 */
#include "tests/store/media_testing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/fs/path_map.h"

extern char** environ;

namespace fstest {

std::string SelfPath() {
  char buffer[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Compacts argv in place while looking for the flag: three entries with the flag second become
// two, and gtest arguments keep their order.
bool PrepareProcess(int& argc, char** argv) {
  bool wanted = false;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mount-namespace") == 0) {
      wanted = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  argv[argc] = nullptr;
  if (!wanted) return true;
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Makes every mount private before anything is mounted, so that the tmpfs and later media do not
  // propagate back to the machine's own mounts.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("qxmedia", "/media", "tmpfs", 0, "mode=0755") != 0) return false;
  // Set only after both mounts succeeded. Children inherit it, so InMountNamespace answers true in
  // them as well.
  setenv("QX_MOUNT_NAMESPACE", "1", 1);
  return true;
}

bool InMountNamespace() { return std::getenv("QX_MOUNT_NAMESPACE") != nullptr; }

int RunSelf(const std::vector<std::string>& args, const std::vector<std::string>& env,
            std::string* output) {
  const std::string self = SelfPath();
  std::vector<std::string> all{self};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The extra variables replace the inherited ones of the same name.
  std::vector<std::string> environment = env;
  for (char** e = environ; *e; ++e) {
    const std::string inherited = *e;
    // The name keeps its '=', so an inherited "PATH=/bin" gives "PATH=" and is replaced by an
    // extra "PATH=/x" but not by "PATHS=1".
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : env) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(inherited);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the loop, or read would wait forever for an end of file.
  // After a failed spawn no writer is left and the loop ends at once.
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(pipeFds[0]);
  if (spawned != 0) return -1;
  // Waiting comes after the pipe is drained: a child that prints more than the pipe holds would
  // otherwise block and never exit.
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  // A child ended by a signal gives -1 too, the same answer as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RerunInMountNamespace(bool& passed, std::string& why) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::string output;
  const int code = RunSelf({"--mount-namespace", "--gtest_filter=" + name}, {}, &output);
  if (code == kCannotIsolate) {
    why = "no mount namespace of its own can be made here (that needs root)";
    return false;
  }
  // Checked before the exit code, because gtest exits with 0 when a test was skipped and that
  // would count as passed.
  if (output.find("[  SKIPPED ]") != std::string::npos) {
    // The child's own reason: the line after its skip location.
    why = "no loop device here";
    const size_t at = output.find(": Skipped\n");
    if (at != std::string::npos) {
      // ": Skipped\n" is 10 characters long, so start is the first character of the next line.
      // Without a further newline, substr stops at the end of the output.
      const size_t start = at + 10;
      const size_t end = output.find('\n', start);
      const std::string reason = output.substr(start, end - start);
      if (!reason.empty()) why = reason;
    }
    return false;
  }
  passed = code == 0;
  if (!passed) why = output;
  return true;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeMediumImage(const std::string& image, const std::string& label) {
  // -F lets mkfs.ext4 format a plain file, which is not a block device, without asking.
  return Shell("truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -L " + label + " '" + image +
               "' >/dev/null 2>&1") == 0;
}

bool MountMedium(const std::string& image, const std::string& point, bool readOnly) {
  std::filesystem::create_directories(point);
  return Shell(std::string("mount -o loop") + (readOnly ? ",ro" : "") + " '" + image + "' '" +
               point + "' >/dev/null 2>&1") == 0;
}

bool UnmountMedium(const std::string& point) {
  return Shell("umount '" + point + "' >/dev/null 2>&1") == 0;
}

// Keeps the drive letter and colon of the mapped path: "E:\disk\a" gives "E:\". An unmapped path
// gives an empty string.
std::string DriveRootOf(const std::string& posix) {
  std::string windows;
  if (!platform::fs::ToWindowsPath(posix, windows) || windows.size() < 2) return std::string();
  return windows.substr(0, 2) + "\\";
}

namespace {

// Tests the port by binding it briefly. SO_REUSEADDR lets leftovers of closed connections pass,
// while a listening socket still makes bind fail.
bool PortFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return free;
}

// Moves this process (and what it starts from now on) into a network of its
// own holding only a loopback, which is brought up. Empty when done; else why
// not.
std::string OwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    return std::string("no network of its own could be made for the server (") +
           std::strerror(errno) + ")";
  }
  // The socket serves only as a handle for the interface requests. The flags are read first so
  // that IFF_UP is added to them instead of replacing them; a new network namespace starts with
  // its loopback down.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool up = false;
  if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) close(fd);
  return up ? std::string() : "the loopback of the server's own network did not come up";
}

// Tries a real connection; on the loopback a port without a listener refuses at once, so Start can
// poll with this.
bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard error copies descriptor 1, so this has to follow the action that opens the log there.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // A process group of its own: the server signals its whole group when it
  // ends.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered after the child's own pid, which keeps the test program out
  // of the signals sent to it.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

void Stop(pid_t pid) {
  // A failed Spawn leaves -1 here, and kill would take 0 or -1 as a whole group or every process
  // it may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

CShareServer::~CShareServer() {
  // The bus daemon forked itself away and is no child of this process, so it is signalled but not
  // waited for; smbd is a child and Stop reaps it. Both pids stay -1 when Start returned early.
  if (m_busPid > 0) kill(m_busPid, SIGTERM);
  Stop(m_smbd);
  // gvfs's FUSE folder goes with the session.
  Shell("umount -l '" + m_root + "/rt/gvfs' >/dev/null 2>&1");
}

std::string CShareServer::Start() {
  // Root first: smbd lives in the system's program folder, which a normal
  // user's search path leaves out, so its absence there says nothing.
  if (geteuid() != 0) {
    return "a normal user cannot run smbd, which serves the test's share as root: run the "
           "tests as root to include this one";
  }
  // The longer search path holds for this one shell command only.
  if (Shell("PATH=\"$PATH:/usr/sbin:/sbin\"; command -v smbd >/dev/null && "
            "command -v dbus-daemon >/dev/null && test -x /usr/libexec/gvfsd-fuse") != 0) {
    return "Samba, the session bus or gvfs's FUSE folder is not installed "
           "(tools/install-deps test)";
  }
  // A network of this test's own: the server's port is not the machine's
  // port 445, which a Samba server of the machine or another test run may
  // hold, and nothing outside this test can connect to it.
  if (std::string why = OwnNetwork(); !why.empty()) return why;
  if (!PortFree(445)) return "port 445 of the test's own network is taken";
  for (const char* sub : {"run", "lock", "state", "cache", "private", "share/desk", "open", "rt"}) {
    std::filesystem::create_directories(m_root + "/" + sub);
  }
  // Mode 0700: this folder becomes XDG_RUNTIME_DIR, which must belong to its user alone.
  std::filesystem::permissions(m_root + "/rt", std::filesystem::perms::owner_all);
  // The temporary stream closes at the end of this statement, so smbpasswd and smbd find the file
  // complete. With "Bad User" an unknown name becomes a guest, but a known user with a wrong
  // password is refused; "docs" does not admit guests, "open" does.
  std::ofstream(m_root + "/smb.conf")
      << "[global]\n  server role = standalone server\n  interfaces = 127.0.0.1\n"
         "  bind interfaces only = yes\n  smb ports = 445\n  disable netbios = yes\n"
         "  pid directory = "
      << m_root << "/run\n  lock directory = " << m_root << "/lock\n  state directory = " << m_root
      << "/state\n  cache directory = " << m_root << "/cache\n  private dir = " << m_root
      << "/private\n  ncalrpc dir = " << m_root << "/run/ncalrpc\n  log file = " << m_root
      << "/log.%m\n  map to guest = Bad User\n"
      << "  passdb backend = tdbsam:" << m_root << "/private/passdb.tdb\n"
      << "[docs]\n  path = " << m_root << "/share\n  read only = no\n  force user = root\n"
      << "[open]\n  path = " << m_root << "/open\n  guest ok = yes\n  force user = root\n";
  // With -s smbpasswd reads the new password and its repetition from standard input, hence the two
  // echoes.
  if (Shell("(echo secret; echo secret) | smbpasswd -c '" + m_root +
            "/smb.conf' -a -s root >/dev/null 2>&1") != 0) {
    return "smbpasswd refused the test user";
  }
  // -F keeps smbd in the foreground, so the spawned pid remains the server's and Stop can end and
  // reap it.
  m_smbd = Spawn(
      {"smbd", "-s", m_root + "/smb.conf", "-F", "--no-process-group", "--debug-stdout", "-d0"},
      m_root + "/smbd.log");
  // Waits up to 100 times 50 ms, about 5 seconds, and the line below decides with one last
  // attempt.
  for (int i = 0; i < 100 && !Listening(445); ++i) usleep(50000);
  if (!Listening(445)) return "smbd did not start";
  const std::string bus = m_root + "/bus";
  // The shell opens descriptors 3 and 4 on two files, where the daemon writes its address and pid.
  // With --fork the command returns while the daemon runs on.
  if (Shell("XDG_RUNTIME_DIR='" + m_root +
            "/rt' dbus-daemon --session --fork "
            "--print-address=3 --print-pid=4 3>'" +
            bus + "' 4>'" + bus + ".pid'") != 0) {
    return "no session bus";
  }
  std::ifstream(bus) >> m_busAddress;
  pid_t busPid = -1;
  // A missing file or a text that is no number fails here, so m_busPid receives only a positive
  // pid that the destructor can signal.
  if (!(std::ifstream(bus + ".pid") >> busPid) || busPid <= 0 || m_busAddress.empty()) {
    return "the session bus did not report itself";
  }
  m_busPid = busPid;
  return {};
}

// Meaningful only after Start succeeded, since the bus address is filled there. RunSelf lets these
// entries replace inherited ones of the same name.
std::vector<std::string> CShareServer::Environment() const {
  return {"QX_NET_SESSION=1", "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress,
          "XDG_RUNTIME_DIR=" + m_root + "/rt", "QX_KEEP_RUNTIME_DIR=1",
          "QX_SHARE=" + m_root + "/share"};
}

}  // namespace fstest
