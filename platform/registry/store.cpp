#include "platform/registry/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/names.h"
#include "platform/win/winerror.h"

namespace platform::registry {
namespace {

// What a reader knows of the file it loaded: the file's identity and times,
// and the writers' generation counter kept in the lock file. Either change
// means another process has written.
struct FileStamp {
  bool valid = false;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  std::uint64_t generation = 0;

  bool operator==(const FileStamp&) const = default;
};

long long Nanoseconds(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

void FillStamp(const struct stat& st, FileStamp& stamp) {
  stamp.exists = true;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeNs = Nanoseconds(st.st_mtim);
  stamp.ctimeNs = Nanoseconds(st.st_ctim);
}

LONG FromErrno(int err) { return static_cast<LONG>(win::ErrorFromErrno(err)); }

bool ReadAll(int fd, std::string& out) {
  char buffer[65536];
  out.clear();
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void FsyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Moves the volatile keys of `from` into the same places of `to`, where
// their parent still exists and no persistent key took their name. Walked
// with a list of its own rather than by recursion.
void GraftVolatileKeys(RegKey& from, RegKey& to) {
  std::vector<std::pair<RegKey*, RegKey*>> pending{{&from, &to}};
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    for (auto& sub : source->subkeys) {
      if (!sub) continue;
      RegKey* same = target->FindSubkey(sub->fold);
      if (sub->isVolatile) {
        if (same) continue;
        auto it = std::lower_bound(target->subkeys.begin(), target->subkeys.end(), sub->fold,
                                   [](const auto& k, const std::string& f) { return k->fold < f; });
        target->subkeys.insert(it, std::move(sub));
      } else if (same) {
        pending.emplace_back(sub.get(), same);
      }
    }
  }
}

// Whether `name` is a temporary file of a save of the hive file `base`:
// "<base>.tmp-<pid>-<n>".
bool IsHiveTempName(std::string_view name, std::string_view base) {
  if (!name.starts_with(base) || !name.substr(base.size()).starts_with(".tmp-")) return false;
  std::string_view rest = name.substr(base.size() + 5);
  size_t dash = rest.find('-');
  auto digits = [](std::string_view d) {
    return !d.empty() &&
           std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) &&
         digits(rest.substr(dash + 1));
}

class CHiveStore {
 public:
  explicit CHiveStore(HiveId id) : m_id(id) {}

  LONG Read(const std::function<LONG(const RegKey&)>& read) {
    std::lock_guard guard(m_mutex);
    UseFolder(HiveFolder(m_id));
    if (LONG rc = Sync(false)) return rc;
    return read(m_root);
  }

  LONG Write(const std::function<LONG(RegKey&, bool&)>& write) {
    std::lock_guard guard(m_mutex);
    UseFolder(HiveFolder(m_id));
    if (int err = MakeFolders(m_folder, 0700)) return FromErrno(err);
    if (!OpenLockFile()) return FromErrno(errno);
    if (LockFile() != 0) return FromErrno(errno);
    if (!m_sweptTemps) {
      RemoveStaleTemps();
      m_sweptTemps = true;
    }
    LONG rc = Sync(true);
    if (rc == ERROR_SUCCESS && m_blocked) rc = ERROR_BADDB;
    if (rc == ERROR_SUCCESS) {
      bool persistentChange = false;
      rc = write(m_root, persistentChange);
      if (rc == ERROR_SUCCESS && persistentChange) rc = Save();
    }
    flock(m_lockFd, LOCK_UN);
    return rc;
  }

  void Reset() {
    std::lock_guard guard(m_mutex);
    m_folder.clear();
    Forget();
  }

 private:
  std::string DataPath() const { return m_folder + "/" + HiveName(m_id) + ".txt"; }
  std::string LockPath() const { return m_folder + "/" + HiveName(m_id) + ".lock"; }

  void Forget() {
    m_root = RegKey();
    m_stamp = FileStamp();
    m_blocked = false;
    m_sweptTemps = false;
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = -1;
  }

  // The hive's place follows the environment (tests move it); a new place
  // is a different hive.
  void UseFolder(const std::string& folder) {
    if (folder == m_folder) return;
    Forget();
    m_folder = folder;
  }

  // Removes the temporary files of writers that were killed while saving.
  // Called with the lock held: a writer makes its temporary file, and
  // renames or removes it, without letting go of the lock, so every such
  // file that can be seen now belongs to a writer that no longer runs.
  void RemoveStaleTemps() {
    DIR* dir = opendir(m_folder.c_str());
    if (!dir) return;
    std::string base = std::string(HiveName(m_id)) + ".txt";
    while (dirent* entry = readdir(dir)) {
      if (!IsHiveTempName(entry->d_name, base)) continue;
      std::string path = m_folder + "/" + entry->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) {
        std::fprintf(stderr, "registry: removed %s, left by a save that did not finish\n",
                     path.c_str());
      }
    }
    closedir(dir);
  }

  bool OpenLockFile() {
    if (m_lockFd >= 0) return true;
    m_lockFd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return m_lockFd >= 0;
  }

  int LockFile() {
    int rc;
    do rc = flock(m_lockFd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc;
  }

  std::uint64_t ReadGeneration() {
    if (m_lockFd < 0) {
      m_lockFd = open(LockPath().c_str(), O_RDWR | O_CLOEXEC);
      if (m_lockFd < 0) return 0;
    }
    std::uint64_t generation = 0;
    if (pread(m_lockFd, &generation, sizeof(generation), 0) != sizeof(generation)) return 0;
    return generation;
  }

  void Replace(RegKey fresh) {
    // The top key every Windows hive of this kind has, so that keys made
    // below it never make it volatile.
    const char* top = m_id == HiveId::CurrentUser    ? "Software"
                      : m_id == HiveId::LocalMachine ? "SOFTWARE"
                                                     : nullptr;
    if (top && !fresh.FindSubkey(FoldName(top))) fresh.AddSubkey(top, false);
    GraftVolatileKeys(m_root, fresh);
    m_root = std::move(fresh);
  }

  // Brings the tree up to date with the file. `locked`: the caller holds
  // the lock file.
  LONG Sync(bool locked) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      FileStamp now;
      now.valid = true;
      // The generation is read before the file: a writer replaces the file
      // first and counts after, so a reader never pairs an old file with a
      // new count.
      now.generation = ReadGeneration();
      int fd = open(DataPath().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno != ENOENT) return FromErrno(errno);
        if (now != m_stamp) Replace(RegKey());
        m_stamp = now;
        m_blocked = false;
        return ERROR_SUCCESS;
      }
      struct stat st;
      std::string text;
      bool readOk = fstat(fd, &st) == 0;
      if (readOk) FillStamp(st, now);
      if (readOk && now == m_stamp) {
        close(fd);
        return ERROR_SUCCESS;
      }
      readOk = readOk && ReadAll(fd, text);
      int err = errno;
      close(fd);
      if (!readOk) return FromErrno(err);

      RegKey fresh;
      std::string fault;
      if (ParseHive(text, fresh, fault)) {
        Replace(std::move(fresh));
        m_stamp = now;
        m_blocked = false;
        return ERROR_SUCCESS;
      }
      if (SetAside(now, fault, locked)) return ERROR_SUCCESS;
      // The file changed while we looked at it: read the new one.
    }
    return ERROR_BADDB;
  }

  // A damaged file is never overwritten and never deleted: it is renamed
  // beside the hive and the hive starts empty. False when the file was
  // replaced meanwhile.
  bool SetAside(const FileStamp& damaged, const std::string& fault, bool locked) {
    bool tookLock = false;
    if (!locked && OpenLockFile() && LockFile() == 0) tookLock = true;
    struct stat st;
    bool same =
        stat(DataPath().c_str(), &st) == 0 && st.st_dev == damaged.dev && st.st_ino == damaged.ino;
    if (same) {
      std::string aside = AsidePath();
      if (rename(DataPath().c_str(), aside.c_str()) == 0) {
        FsyncFolder(m_folder);
        std::fprintf(stderr,
                     "registry: %s is damaged (%s); it was kept as %s and the hive starts "
                     "empty\n",
                     DataPath().c_str(), fault.c_str(), aside.c_str());
        Replace(RegKey());
        m_stamp = FileStamp{.valid = true, .generation = ReadGeneration()};
        m_blocked = false;
      } else {
        std::fprintf(stderr,
                     "registry: %s is damaged (%s) and cannot be moved aside; the hive reads "
                     "as empty and refuses writes until the file is repaired\n",
                     DataPath().c_str(), fault.c_str());
        Replace(RegKey());
        m_stamp = damaged;
        m_blocked = true;
      }
    }
    if (tookLock) flock(m_lockFd, LOCK_UN);
    return same;
  }

  std::string AsidePath() const {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &tm);
    std::string base = m_folder + "/" + HiveName(m_id) + ".damaged-" + stamp;
    std::string path = base + ".txt";
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n) {
      path = base + "-" + std::to_string(n) + ".txt";
    }
    return path;
  }

  LONG Save() {
    static std::atomic<unsigned> counter{0};
    std::string text = SerializeHive(m_root, std::string("Quillary registry: ") + HiveName(m_id));
    std::string target = DataPath();
    std::string temp =
        target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    mode_t mode =
        m_id == HiveId::CurrentUser || m_folder.starts_with(UserConfigFolder()) ? 0600 : 0644;
    struct stat old;
    if (stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;

    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Failed(errno, "");
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
      if (ok) err = errno;
      return Failed(err, temp);
    }
    FsyncFolder(m_folder);

    std::uint64_t generation = ReadGeneration() + 1;
    if (pwrite(m_lockFd, &generation, sizeof(generation), 0) != sizeof(generation)) generation = 0;
    struct stat st;
    m_stamp = FileStamp();
    if (stat(target.c_str(), &st) == 0) {
      m_stamp.valid = true;
      m_stamp.generation = generation;
      FillStamp(st, m_stamp);
    }
    return ERROR_SUCCESS;
  }

  // A change that could not be stored is dropped: the next access reloads
  // the file as it is.
  LONG Failed(int err, const std::string& temp) {
    if (!temp.empty()) unlink(temp.c_str());
    m_stamp = FileStamp();
    return FromErrno(err);
  }

  HiveId m_id;
  std::mutex m_mutex;
  std::string m_folder;
  RegKey m_root;
  FileStamp m_stamp;
  int m_lockFd = -1;
  bool m_blocked = false;     // a damaged file could not be moved aside
  bool m_sweptTemps = false;  // stale temporary files were looked for
};

CHiveStore& Store(HiveId id) {
  static CHiveStore stores[] = {CHiveStore(HiveId::ClassesRoot), CHiveStore(HiveId::CurrentUser),
                                CHiveStore(HiveId::LocalMachine)};
  return stores[static_cast<int>(id)];
}

}  // namespace

LONG ReadHive(HiveId id, const std::function<LONG(const RegKey&)>& read) {
  return Store(id).Read(read);
}

LONG WriteHive(HiveId id, const std::function<LONG(RegKey&, bool&)>& write) {
  return Store(id).Write(write);
}

void ResetRegistryCacheForTesting() {
  for (HiveId id : {HiveId::ClassesRoot, HiveId::CurrentUser, HiveId::LocalMachine}) {
    Store(id).Reset();
  }
}

}  // namespace platform::registry
