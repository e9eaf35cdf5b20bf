#include "tests/platform/ipc/roles.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/ipc/mapping.h"
#include "platform/ipc/sync.h"
#include "platform/ipc/wire.h"
#include "platform/text/cp932.h"
#include "platform/win/hwnd.h"
#include "tests/platform/ipc/test_child.h"

namespace quillary::testing {
namespace {

bool ParentGone() { return getppid() == 1; }

HWND OwnWindow(std::uint32_t number) {
  return platform::win::MakeWindowHandle(static_cast<std::uint32_t>(getpid()), number);
}

// Hands the text to the tagged window as a later start does: first free
// block "ZM3SHAREDFILE%d", synchronous send, close.
int HandOver() {
  // Registering other names first gives this process other numbers than
  // the receiver's: the message must travel by name.
  RegisterWindowMessage("QTestPaddingA");
  RegisterWindowMessage("QTestPaddingB");
  UINT message = RegisterWindowMessage("QLRYCOMMANDLINEIMPORTMESSAGE");
  HWND target = FindWindowWithProperty("VLTQuillfile4Tag");
  if (!target) return 10;
  using namespace platform::ipc;
  if (!RequestBringToFront(target,
                           kFrontRestoreIfMinimized | kFrontForeground | kFrontLastActivePopup))
    return 11;
  std::string text = MakeJapaneseText(100 * 1024);
  HANDLE block = nullptr;
  int number = 0;
  for (; number < 10000; ++number) {
    std::string name = "ZM3SHAREDFILE" + std::to_string(number);
    block = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                              static_cast<DWORD>(text.size() + 1), name.c_str());
    if (block && GetLastError() != ERROR_ALREADY_EXISTS) break;
    if (block) CloseHandle(block);
    block = nullptr;
  }
  if (!block) return 12;
  void* view = MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view) return 13;
  std::memcpy(view, text.c_str(), text.size() + 1);
  UnmapViewOfFile(view);
  LRESULT result = 0;
  if (!SendRemoteMessage(target, message, static_cast<WPARAM>(number), 0, 20000, &result))
    return 14;
  CloseHandle(block);
  return result == 1 ? 0 : 15;
}

// A published window that doubles wParam ("pump") or never answers
// ("silent"), until the parent is gone.
int Serve(const std::string& mode) {
  HWND window = OwnWindow(5);
  UINT doubleMessage = RegisterWindowMessage(kDoubleMessage);
  SetProp(window, "QTestServerTag", reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(77)));
  if (!platform::ipc::PublishWindow(window, kServerClass, "server")) return 20;
  while (!ParentGone()) {
    if (mode == "pump") {
      platform::ipc::PumpIncoming(200, [&](const platform::ipc::CIncomingMessage& m) {
        return m.Message() == doubleMessage ? static_cast<LRESULT>(m.WParam() * 2) : 0;
      });
    } else {
      usleep(200000);
    }
  }
  return 0;
}

// Posts a numbered sequence, a message known by number, a name the receiver
// does not know, and finally a synchronous "done".
int Post(int count) {
  HWND target = FindWindow("QTestPostTarget", nullptr);
  if (!target) return 30;
  UINT ordered = RegisterWindowMessage("QTestOrdered");
  UINT unknown = RegisterWindowMessage("QTestNobodyKnowsThis");
  UINT done = RegisterWindowMessage("QTestDone");
  for (int i = 0; i < count; ++i)
    if (!platform::ipc::PostRemoteMessage(target, ordered, static_cast<WPARAM>(i), -i)) return 31;
  if (!platform::ipc::PostRemoteMessage(target, 0x0400 + 60, 777, 0)) return 32;
  LRESULT result = -1;
  if (!platform::ipc::SendRemoteMessage(target, unknown, 1, 0, 10000, &result) || result != 0)
    return 33;
  if (!platform::ipc::SendRemoteMessage(target, done, 0, 0, 10000, &result) || result != 4242)
    return 34;
  return 0;
}

// Posts a numbered sequence to a window whose process does not take its
// messages, until the receiver's queue is full; writes how many were
// accepted to `reportFile` and ends, leaving the rest in its connection.
int Flood(const std::string& reportFile) {
  HWND target = FindWindow("QTestFloodTarget", nullptr);
  if (!target) return 70;
  UINT flood = RegisterWindowMessage("QTestFlood");
  int accepted = 0;
  for (; accepted < 20000; ++accepted) {
    if (!platform::ipc::PostRemoteMessage(target, flood, static_cast<WPARAM>(accepted), 0)) break;
  }
  if (accepted == 20000) return 71;
  if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) return 72;
  std::ofstream(reportFile) << accepted;
  return 0;
}

// Sends to a window that answers 2 with 4 and never answers 1.
int SendCheck(const std::string& className) {
  HWND target = FindWindow(className.c_str(), nullptr);
  if (!target) return 60;
  UINT message = RegisterWindowMessage(kDoubleMessage);
  LRESULT result = 0;
  if (!platform::ipc::SendRemoteMessage(target, message, 2, 0, 10000, &result) || result != 4)
    return 61;
  if (platform::ipc::SendRemoteMessage(target, message, 1, 0, 10000, &result)) return 62;
  return GetLastError() == ERROR_INVALID_WINDOW_HANDLE ? 0 : 63;
}

// Holds a mutex and a block until killed.
int Hold(const std::string& mutexName, const std::string& blockName) {
  if (!CreateMutex(nullptr, FALSE, mutexName.c_str())) return 40;
  if (!CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, blockName.c_str()))
    return 41;
  while (!ParentGone()) usleep(100000);
  return 0;
}

// Takes the first free block "<prefix>%d", reports its number in
// `reportFile` and holds it until `releaseFile` exists.
int FirstFree(const std::string& prefix, const std::string& reportFile,
              const std::string& releaseFile) {
  for (int n = 0; n < 100; ++n) {
    std::string name = prefix + std::to_string(n);
    HANDLE h =
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str());
    if (h && GetLastError() != ERROR_ALREADY_EXISTS) {
      std::string temp = reportFile + ".tmp";
      std::ofstream(temp) << n;
      rename(temp.c_str(), reportFile.c_str());
      WaitUntil(20000, [&] { return access(releaseFile.c_str(), F_OK) == 0; });
      CloseHandle(h);
      return 0;
    }
    if (h) CloseHandle(h);
  }
  return 50;
}

// Connects to the parent's socket as another user and sends it a valid
// frame. 0 when the parent shut the connection without answering, 1 when
// it answered, 77 when this process cannot become another user that can
// still reach the socket.
int ForeignUser(const std::string& socketPath, unsigned window) {
  if (geteuid() != 0) return 77;
  if (prctl(PR_SET_KEEPCAPS, 1) != 0) return 77;
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
      setresuid(65534, 65534, 65534) != 0)
    return 77;
  // Keep the right to pass the private folder's permissions, so that only
  // the peer check can stop this process.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  data[0].effective = data[0].permitted = bits;
  if (syscall(SYS_capset, &header, data) != 0) return 77;

  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 77;
  platform::ipc::wire::Frame frame;
  frame.kind = platform::ipc::wire::Kind::kSend;
  frame.requestId = 1;
  frame.window = window;
  frame.name = kDoubleMessage;
  frame.wParam = 21;
  std::string bytes = platform::ipc::wire::Encode(frame);
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  timeval timeout = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  char reply[64];
  return recv(fd, reply, sizeof(reply), 0) > 0 ? 1 : 0;
}

// Becomes the user `uid` (group `uid` too) for good; false when this
// process may not.
bool BecomeUser(unsigned uid) {
  return geteuid() == 0 && setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

// As the user `uid`, creates what a hostile local user would create before
// another user's program starts: the folder `folder` and the shared-memory
// object `shmName` ("-" for none). 0 when done, 77 when this process cannot
// become that user.
int Squat(unsigned uid, const std::string& folder, const std::string& shmName) {
  if (!BecomeUser(uid)) return 77;
  if (folder != "-" && mkdir(folder.c_str(), 0700) != 0) return 1;
  if (shmName != "-") {
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 2;
    close(fd);
  }
  return 0;
}

// As the user `uid` with this home and IPC folder ("-": XDG_RUNTIME_DIR not
// set), creates a named mutex and a named mapping of `name` as a program
// does at its start. 0 when both are new and none of them is in the
// machine-wide shared-memory namespace; 1 and 2 when the mutex or the
// mapping failed, 3 when the mapping is a machine-wide object of this user, 77 when this
// process cannot become that user.
int OwnObjects(unsigned uid, const std::string& home, const std::string& runtimeDir,
               const std::string& name) {
  if (!BecomeUser(uid)) return 77;
  setenv("HOME", home.c_str(), 1);
  if (runtimeDir == "-")
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  HANDLE mutex = CreateMutex(nullptr, TRUE, name.c_str());
  if (!mutex || GetLastError() != ERROR_SUCCESS) {
    std::fprintf(stderr, "CreateMutex: error %u\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  HANDLE mapping =
      CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  if (!mapping || GetLastError() != ERROR_SUCCESS) {
    std::fprintf(stderr, "CreateFileMapping: error %u\n", static_cast<unsigned>(GetLastError()));
    return 2;
  }
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
    struct stat st;
    if (entry.path().filename().string().find(name) != std::string::npos &&
        lstat(entry.path().c_str(), &st) == 0 && st.st_uid == geteuid())
      return 3;
  }
  CloseHandle(mapping);
  CloseHandle(mutex);
  return 0;
}

// Publishing with an IPC folder that is not private must fail; the result
// is the last error.
int PublishWithRuntimeDir(const std::string& dir) {
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  if (platform::ipc::PublishWindow(OwnWindow(1), "QTestBadDir", "x")) return 0;
  return static_cast<int>(GetLastError());
}

}  // namespace

std::string MakeJapaneseText(std::size_t bytes) {
  auto unit = platform::text::ToCp932(
      reinterpret_cast<const char*>(u8"取り込み要求：表示ソ能十の書類を整理します。①㈱髙～ｱｲｳ "));
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += *unit;
    text += std::to_string(i);
  }
  return text;
}

HWND FindWindowWithProperty(const char* property) {
  struct Search {
    const char* property;
    HWND found;
  } search = {property, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lParam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lParam);
        if (!GetProp(hwnd, s->property)) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string ReadSharedBlock(const std::string& name) {
  HANDLE block = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  if (!block) return {};
  std::string text;
  if (void* view = MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0)) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof(info))) {
      const char* begin = static_cast<const char*>(view);
      text.assign(begin, strnlen(begin, info.RegionSize));
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(block);
  return text;
}

int RunChildRole(int argc, char** argv) {
  std::string role = argc > 0 ? argv[0] : "";
  auto arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };
  if (role == "handover") return HandOver();
  if (role == "serve") return Serve(arg(1));
  if (role == "post") return Post(std::atoi(arg(1).c_str()));
  if (role == "flood") return Flood(arg(1));
  if (role == "send-check") return SendCheck(arg(1));
  if (role == "hold") return Hold(arg(1), arg(2));
  if (role == "first-free") return FirstFree(arg(1), arg(2), arg(3));
  if (role == "foreign-user")
    return ForeignUser(arg(1), static_cast<unsigned>(std::atoi(arg(2).c_str())));
  if (role == "runtime-dir") return PublishWithRuntimeDir(arg(1));
  if (role == "squat")
    return Squat(static_cast<unsigned>(std::atoi(arg(1).c_str())), arg(2), arg(3));
  if (role == "own-objects")
    return OwnObjects(static_cast<unsigned>(std::atoi(arg(1).c_str())), arg(2), arg(3), arg(4));
  return 99;
}

}  // namespace quillary::testing
