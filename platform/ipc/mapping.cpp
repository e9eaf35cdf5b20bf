// Named mappings are POSIX shared-memory objects. Windows removes a mapping
// when its last handle and view close; POSIX keeps an object until someone
// unlinks it. Every process that holds a mapping therefore keeps a shared
// open-file-description lock on byte 0 of the object itself (no separate
// reference file to get out of step, and the kernel drops the lock of a dead
// process). The process that closes its last use converts its lock to an
// exclusive one: when that succeeds nobody else holds the mapping, and it
// unlinks the object while still holding the lock. An opener that got the
// object just before the unlink sees a link count of 0 once it holds its
// lock, and starts again. An object that nobody holds (its holders were
// killed) counts as gone.
//
// Only "Global\" names are machine-wide POSIX shared-memory objects. Every
// other name is a file in the user's private IPC folder: a name in the
// machine-wide namespace could be created first by another local user, and
// the user's program would then fail to create its own block.
#include "platform/ipc/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc/internal.h"

namespace platform::ipc {
namespace {

using platform::win::SetLastErrorFromErrno;

constexpr std::uint64_t kAllocationGranularity = 65536;

using detail::SetByteLock;

// Where a named mapping lives: a POSIX shared-memory object ("Global\"
// names) or a file of the private IPC folder.
struct ObjectPlace {
  std::string name;  // the shm name or the file's path; empty for none
  bool file = false;

  int Open(int flags, mode_t mode) const {
    return file ? open(name.c_str(), flags | O_NOFOLLOW, mode)
                : shm_open(name.c_str(), flags, mode);
  }
  void Unlink() const {
    if (file)
      unlink(name.c_str());
    else
      shm_unlink(name.c_str());
  }
};

struct CSection {
  int fd = -1;
  std::uint64_t size = 0;
  bool writable = true;
  ObjectPlace place;  // empty for an unnamed mapping

  ~CSection() {
    if (fd < 0) return;
    if (!place.name.empty() && SetByteLock(fd, F_WRLCK)) place.Unlink();
    close(fd);
  }
};

std::mutex g_lock;  // guards both tables
std::map<std::string, std::weak_ptr<CSection>> g_sections;

struct View {
  std::shared_ptr<CSection> section;
  std::size_t length = 0;  // bytes mapped (whole pages)
  bool writable = false;
};
std::map<std::uintptr_t, View> g_views;

class CMappingObject : public platform::win::CKernelObject {
 public:
  explicit CMappingObject(std::shared_ptr<CSection> section) : m_section(std::move(section)) {}
  const std::shared_ptr<CSection>& Section() const { return m_section; }

 private:
  std::shared_ptr<CSection> m_section;
};

enum class Outcome { Created, Existing, Retry, Failed };

// Joins an opened object: takes it over when nobody holds it (create) or
// holds it beside the others. On Created the object has `size` zero bytes.
Outcome JoinObject(int fd, bool create, std::uint64_t size, const ObjectPlace& place,
                   std::uint64_t& actualSize) {
  for (int attempt = 0; attempt < 4000; ++attempt) {
    struct stat st;
    if (SetByteLock(fd, F_WRLCK)) {
      if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
        SetByteLock(fd, F_UNLCK);
        return Outcome::Retry;
      }
      if (!create) {
        // Left behind by processes that died: remove it as its last holder
        // would have.
        place.Unlink();
        SetByteLock(fd, F_UNLCK);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return Outcome::Failed;
      }
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        DWORD error = SetLastErrorFromErrno(errno);
        place.Unlink();
        SetByteLock(fd, F_UNLCK);
        SetLastError(error);
        return Outcome::Failed;
      }
      SetByteLock(fd, F_RDLCK);  // atomic downgrade
      actualSize = size;
      return Outcome::Created;
    }
    if (SetByteLock(fd, F_RDLCK)) {
      if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
        SetByteLock(fd, F_UNLCK);
        return Outcome::Retry;
      }
      if (st.st_size > 0) {
        actualSize = static_cast<std::uint64_t>(st.st_size);
        return Outcome::Existing;
      }
      // Created a moment ago and not yet sized by its creator.
      SetByteLock(fd, F_UNLCK);
    }
    usleep(250);
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return Outcome::Failed;
}

// Where the object of a name lives: machine-wide for "Global\" names, else
// in the user's private IPC folder (the processes that can find each other's
// windows share their blocks); an empty name with the last error set when
// that folder cannot be had.
ObjectPlace PlaceOf(const detail::ObjectName& name) {
  if (name.global) return {"/quillary-global-" + detail::EncodeObjectName(name.bare), false};
  std::string dir;
  if (!detail::UserRuntimeSubdir("shm", dir)) return {};
  return {dir + "/" + detail::EncodeObjectName(name.bare), true};
}

HANDLE Register(std::shared_ptr<CSection> section) {
  return platform::win::RegisterHandle(std::make_unique<CMappingObject>(std::move(section)));
}

HANDLE OpenNamed(LPCSTR name, bool create, std::uint64_t size, bool writable) {
  detail::ObjectName objectName = detail::SplitObjectName(name);
  if (!detail::IsValidBareName(objectName.bare)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::string key = (objectName.global ? "G:" : "U:") + std::string(objectName.bare);
  std::lock_guard guard(g_lock);
  if (auto it = g_sections.find(key); it != g_sections.end()) {
    if (auto section = it->second.lock()) {
      HANDLE h = Register(section);
      SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return h;
    }
    g_sections.erase(it);
  }
  ObjectPlace place = PlaceOf(objectName);
  if (place.name.empty()) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = -1;
    if (create) {
      fd = place.Open(O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        return nullptr;
      }
    }
    if (fd < 0) {
      fd = place.Open(O_RDWR | O_CLOEXEC, 0);
      if (fd < 0) {
        if (errno == ENOENT && create) continue;  // removed meanwhile
        SetLastErrorFromErrno(errno);
        return nullptr;
      }
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
      // A machine-wide name of another user (or something that is no
      // block at all).
      close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    std::uint64_t actualSize = 0;
    Outcome outcome = JoinObject(fd, create, size, place, actualSize);
    if (outcome == Outcome::Retry) {
      close(fd);
      continue;
    }
    if (outcome == Outcome::Failed) {
      DWORD error = GetLastError();
      close(fd);
      SetLastError(error);
      return nullptr;
    }
    auto section = std::make_shared<CSection>();
    section->fd = fd;
    section->size = actualSize;
    section->writable = writable;
    section->place = place;
    g_sections[key] = section;
    HANDLE h = Register(section);
    SetLastError(create && outcome == Outcome::Existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return nullptr;
}

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace
}  // namespace platform::ipc

using namespace platform::ipc;

HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                         DWORD maximumSizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  DWORD pageProtect = protect & 0xFF;
  if (pageProtect != PAGE_READWRITE && pageProtect != PAGE_READONLY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool writable = pageProtect == PAGE_READWRITE;
  if (name && *name) return OpenNamed(name, true, size, writable);

  int fd = memfd_create("quillary-mapping", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  auto section = std::make_shared<CSection>();
  section->fd = fd;
  section->size = size;
  section->writable = writable;
  SetLastError(ERROR_SUCCESS);
  return Register(section);
}

HANDLE OpenFileMapping(DWORD, BOOL, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return OpenNamed(name, false, 0, true);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
  auto* object = platform::win::LookupHandle<CMappingObject>(mapping);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::shared_ptr<CSection> section = object->Section();
  std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
  if (offset % kAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= section->size || (bytes != 0 && bytes > section->size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::uint64_t length = bytes ? bytes : section->size - offset;
  bool copy = (desiredAccess & FILE_MAP_COPY) && !(desiredAccess & FILE_MAP_WRITE);
  bool wantWrite = (desiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0;
  if (wantWrite && !copy && !section->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int prot = PROT_READ | (wantWrite ? PROT_WRITE : 0);
  void* base = mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, section->fd,
                    static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    platform::win::SetLastErrorFromErrno(errno);
    return nullptr;
  }
  std::size_t page = PageSize();
  std::size_t mapped = (length + page - 1) / page * page;
  std::lock_guard guard(g_lock);
  g_views[reinterpret_cast<std::uintptr_t>(base)] = View{section, mapped, wantWrite};
  SetLastError(ERROR_SUCCESS);
  return base;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  View view;
  {
    std::lock_guard guard(g_lock);
    auto it = g_views.find(reinterpret_cast<std::uintptr_t>(base));
    if (it == g_views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(it->second);
    g_views.erase(it);
  }
  munmap(const_cast<void*>(base), view.length);
  // The section, and with its last user the object itself, goes here,
  // outside the table lock.
  return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
  if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  auto where = reinterpret_cast<std::uintptr_t>(address);
  std::lock_guard guard(g_lock);
  auto it = g_views.upper_bound(where);
  if (it == g_views.begin()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  --it;
  if (where >= it->first + it->second.length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::uintptr_t pageStart = where / PageSize() * PageSize();
  *info = MEMORY_BASIC_INFORMATION{};
  info->BaseAddress = reinterpret_cast<LPVOID>(pageStart);
  info->AllocationBase = reinterpret_cast<LPVOID>(it->first);
  info->AllocationProtect = it->second.section->writable ? PAGE_READWRITE : PAGE_READONLY;
  info->RegionSize = it->first + it->second.length - pageStart;
  info->State = MEM_COMMIT;
  info->Protect = it->second.writable ? PAGE_READWRITE : PAGE_READONLY;
  info->Type = MEM_MAPPED;
  return sizeof(MEMORY_BASIC_INFORMATION);
}
