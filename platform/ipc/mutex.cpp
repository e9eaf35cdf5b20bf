// Named mutexes are lock files with open-file-description locks (fcntl
// F_OFD_*), which the kernel drops when the last descriptor of a process
// closes, also when the process dies:
//   byte 0, shared:    "this process holds a handle" (the mutex exists while
//                      anyone holds it; the creator probes with an exclusive
//                      lock, which succeeds only when nobody holds one);
//   byte 1, exclusive: ownership (WaitForSingleObject / ReleaseMutex).
// Unlike flock, fcntl locks convert between exclusive and shared atomically,
// so "create, then hold shared" leaves no gap in which a second creator could
// also believe it was first. Lock files are never removed: removing one while
// another process is about to lock it would split the mutex in two.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/internal.h"
#include "platform/ipc/sync.h"

namespace platform::ipc {
namespace {

using platform::win::SetLastErrorFromErrno;

using detail::SetByteLock;

struct CMutexState {
  int fd = -1;  // -1 for an unnamed mutex
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;
  unsigned recursion = 0;

  ~CMutexState() {
    if (fd >= 0) close(fd);
  }

  // Takes ownership for the calling thread when it is free; `lock` held.
  bool TryTake() {
    if (owner != std::thread::id()) return false;
    if (fd >= 0 && !SetByteLock(fd, F_WRLCK, 1)) return false;
    owner = std::this_thread::get_id();
    recursion = 1;
    return true;
  }
};

std::mutex g_registryLock;
std::map<std::string, std::weak_ptr<CMutexState>> g_registry;

class CMutexObject : public CWaitableObject {
 public:
  explicit CMutexObject(std::shared_ptr<CMutexState> state) : m_state(std::move(state)) {}

  DWORD Wait(DWORD timeoutMs) override {
    std::uint64_t deadline = detail::NowMs() + timeoutMs;
    std::unique_lock guard(m_state->lock);
    for (;;) {
      if (m_state->owner == std::this_thread::get_id()) {
        ++m_state->recursion;
        return WAIT_OBJECT_0;
      }
      if (m_state->TryTake()) return WAIT_OBJECT_0;
      std::uint64_t now = detail::NowMs();
      if (timeoutMs != INFINITE && now >= deadline) return WAIT_TIMEOUT;
      // Another thread here is woken by ReleaseMutex; a holder in another
      // process can only be polled.
      std::uint64_t step = 5;
      if (timeoutMs != INFINITE) step = std::min<std::uint64_t>(step, deadline - now);
      m_state->released.wait_for(guard, std::chrono::milliseconds(step));
    }
  }

  BOOL Release() {
    std::lock_guard guard(m_state->lock);
    if (m_state->owner != std::this_thread::get_id()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--m_state->recursion == 0) {
      if (m_state->fd >= 0) SetByteLock(m_state->fd, F_UNLCK, 1);
      m_state->owner = std::thread::id();
      m_state->released.notify_all();
    }
    return TRUE;
  }

 private:
  std::shared_ptr<CMutexState> m_state;
};

// The lock file of a named mutex; empty with the last error set on failure.
std::string LockFilePath(const detail::ObjectName& name) {
  if (name.global) {
    return detail::GlobalLockDir() + "/quillary-global-" + detail::EncodeObjectName(name.bare) +
           ".lock";
  }
  std::string dir;
  if (!detail::UserRuntimeSubdir("mutex", dir)) return {};
  return dir + "/" + detail::EncodeObjectName(name.bare) + ".lock";
}

// Opens (and when `create`, makes) the lock file; -1 with the last error set.
int OpenLockFile(const std::string& path, bool global, bool create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // An existing file is opened without O_CREAT: in a sticky world-writable
    // folder the kernel may refuse O_CREAT on another user's file.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
      }
      return fd;
    }
    if (errno != ENOENT || !create) {
      SetLastErrorFromErrno(errno);
      return -1;
    }
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
              global ? 0666 : 0600);
    if (fd >= 0) {
      // Any user may take a machine-wide mutex once nobody holds it.
      if (global) fchmod(fd, 0666);
      return fd;
    }
    if (errno != EEXIST) {
      SetLastErrorFromErrno(errno);
      return -1;
    }
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return -1;
}

// The user id that the current holder recorded in the lock file.
long long RecordedCreator(int fd) {
  char buf[32] = {};
  ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
  if (n <= 0) return -1;
  char* end = nullptr;
  long long uid = std::strtoll(buf, &end, 10);
  return end == buf ? -1 : uid;
}

enum class Join { Created, Existing, Failed };

// Takes the shared "handle held" lock on an open lock file, creating the
// mutex when nobody held it and `create` is set.
Join HoldLockFile(int fd, bool global, bool create) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (SetByteLock(fd, F_WRLCK, 0)) {
      if (!create) {
        SetByteLock(fd, F_UNLCK, 0);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return Join::Failed;
      }
      // The record only serves the "another user holds it" answer.
      char text[32];
      int len = std::snprintf(text, sizeof(text), "%u\n", static_cast<unsigned>(geteuid()));
      if (ftruncate(fd, 0) != 0 || pwrite(fd, text, len, 0) != len)
        detail::Log("cannot record the holder of a machine-wide mutex");
      SetByteLock(fd, F_RDLCK, 0);  // atomic downgrade, cannot fail
      return Join::Created;
    }
    if (errno != EAGAIN && errno != EACCES) {
      SetLastErrorFromErrno(errno);
      return Join::Failed;
    }
    if (SetByteLock(fd, F_RDLCK, 0)) {
      // With the shared lock held nobody can be creating the mutex, so the
      // record is final; read earlier, it may still be empty while a
      // creator of this very user is about to write it.
      if (global && RecordedCreator(fd) != static_cast<long long>(geteuid())) {
        // Windows' default security: a machine-wide mutex made by another
        // user cannot be opened.
        SetByteLock(fd, F_UNLCK, 0);
        SetLastError(ERROR_ACCESS_DENIED);
        return Join::Failed;
      }
      return Join::Existing;
    }
    // A creator is between its probe and its downgrade: try again shortly.
    usleep(500);
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return Join::Failed;
}

HANDLE OpenOrCreate(LPCSTR name, bool create, BOOL initialOwner) {
  if (!name || !*name) {
    if (!create) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto state = std::make_shared<CMutexState>();
    if (initialOwner) state->TryTake();
    SetLastError(ERROR_SUCCESS);
    return platform::win::RegisterHandle(std::make_unique<CMutexObject>(state));
  }
  detail::ObjectName objectName = detail::SplitObjectName(name);
  if (!detail::IsValidBareName(objectName.bare)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::lock_guard guard(g_registryLock);
  std::string key = (objectName.global ? "G:" : "U:") + std::string(objectName.bare);
  if (auto it = g_registry.find(key); it != g_registry.end()) {
    if (auto state = it->second.lock()) {
      HANDLE h = platform::win::RegisterHandle(std::make_unique<CMutexObject>(state));
      SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return h;
    }
  }
  std::string path = LockFilePath(objectName);
  if (path.empty()) return nullptr;
  int fd = OpenLockFile(path, objectName.global, create);
  if (fd < 0) {
    if (!create && GetLastError() == ERROR_PATH_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  Join join = HoldLockFile(fd, objectName.global, create);
  if (join == Join::Failed) {
    DWORD error = GetLastError();
    close(fd);
    SetLastError(error);
    return nullptr;
  }
  auto state = std::make_shared<CMutexState>();
  state->fd = fd;
  if (join == Join::Created && initialOwner) state->TryTake();
  g_registry[key] = state;
  HANDLE h = platform::win::RegisterHandle(std::make_unique<CMutexObject>(state));
  SetLastError(create && join == Join::Existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace
}  // namespace platform::ipc

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  return platform::ipc::OpenOrCreate(name, true, initialOwner);
}

HANDLE OpenMutex(DWORD, BOOL, LPCSTR name) {
  return platform::ipc::OpenOrCreate(name, false, FALSE);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto* object = platform::win::LookupHandle<platform::ipc::CMutexObject>(mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Release();
}
