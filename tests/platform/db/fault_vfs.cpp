#include "tests/platform/db/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace faultvfs {
namespace {

struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;  // the default layer's file, right behind this one
  FileRole role;
  const char* path;  // the engine keeps it until the file is closed
};

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

std::atomic<int> g_armed{-1};
std::atomic<int> g_target{0};
std::atomic<int> g_count{0};
std::atomic<bool> g_triggered{false};
std::function<void(FileRole, Step, const char*)> g_watch;

void Tell(sqlite3_file* file, Step step) {
  const auto* fault = reinterpret_cast<const FaultFile*>(file);
  if (g_watch) g_watch(fault->role, step, fault->path ? fault->path : "");
}

FileRole RoleOf(int flags) {
  if (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_TEMP_DB)) return FileRole::Database;
  if (flags & SQLITE_OPEN_MAIN_JOURNAL) return FileRole::Journal;
  if (flags & SQLITE_OPEN_SUPER_JOURNAL) return FileRole::SuperJournal;
  return FileRole::Other;
}

// The answer of a call of `kind`: SQLITE_OK to pass it through, or the
// failure to report.
int Check(Kind kind) {
  const int armed = g_armed.load();
  if (armed < 0) return SQLITE_OK;
  const Kind armedKind = static_cast<Kind>(armed);
  if (armedKind == Kind::FullDisk) {
    if (kind != Kind::Write) return SQLITE_OK;
    if (++g_count < g_target) return SQLITE_OK;
    g_triggered = true;
    return SQLITE_FULL;
  }
  if (armedKind != kind || ++g_count != g_target) return SQLITE_OK;
  g_triggered = true;
  switch (kind) {
    case Kind::Write:
      return SQLITE_IOERR_WRITE;
    case Kind::Sync:
      return SQLITE_IOERR_FSYNC;
    case Kind::Read:
      return SQLITE_IOERR_READ;
    case Kind::Delete:
      return SQLITE_IOERR_DELETE;
    case Kind::FullDisk:
      break;
  }
  return SQLITE_FULL;
}

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

int Close(sqlite3_file* file) { return Real(file)->pMethods->xClose(Real(file)); }
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (int rc = Check(Kind::Read)) return rc;
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (int rc = Check(Kind::Write)) return rc;
  Tell(file, Step::Write);
  return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
  if (int rc = Check(Kind::Sync)) return rc;
  const int rc = Real(file)->pMethods->xSync(Real(file), flags);
  if (rc == SQLITE_OK) Tell(file, Step::Synced);
  return rc;
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
  return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  // No memory-mapped reads: every read goes through Read and can fail.
  (void)file;
  (void)offset;
  (void)amount;
  *out = nullptr;
  return SQLITE_OK;
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) {
  (void)file;
  (void)offset;
  (void)p;
  return SQLITE_OK;
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  fault->real = reinterpret_cast<sqlite3_file*>(fault + 1);
  fault->role = RoleOf(flags);
  fault->path = name;
  int rc = g_real->xOpen(g_real, name, fault->real, flags, outFlags);
  fault->base.pMethods = fault->real->pMethods ? &g_methods : nullptr;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  if (int rc = Check(Kind::Delete)) return rc;
  return g_real->xDelete(g_real, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_real->xFullPathname(g_real, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void DlError(sqlite3_vfs*, int size, char* out) { g_real->xDlError(g_real, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_real->xDlSym(g_real, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g_real->xRandomness(g_real, size, out); }
int SleepFor(sqlite3_vfs*, int micro) { return g_real->xSleep(g_real, micro); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return g_real->xGetLastError ? g_real->xGetLastError(g_real, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_real->xCurrentTimeInt64(g_real, out);
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Write:
      return "write";
    case Kind::Sync:
      return "sync";
    case Kind::Read:
      return "read";
    case Kind::Delete:
      return "delete";
    case Kind::FullDisk:
      return "full disk";
  }
  return "?";
}

void Install() {
  if (g_real) return;
  sqlite3_initialize();
  g_real = sqlite3_vfs_find(nullptr);
  std::memset(&g_methods, 0, sizeof g_methods);
  g_methods.iVersion = 3;
  g_methods.xClose = Close;
  g_methods.xRead = Read;
  g_methods.xWrite = Write;
  g_methods.xTruncate = Truncate;
  g_methods.xSync = Sync;
  g_methods.xFileSize = FileSize;
  g_methods.xLock = Lock;
  g_methods.xUnlock = Unlock;
  g_methods.xCheckReservedLock = CheckReservedLock;
  g_methods.xFileControl = FileControl;
  g_methods.xSectorSize = SectorSize;
  g_methods.xDeviceCharacteristics = DeviceCharacteristics;
  g_methods.xShmMap = ShmMap;
  g_methods.xShmLock = ShmLock;
  g_methods.xShmBarrier = ShmBarrier;
  g_methods.xShmUnmap = ShmUnmap;
  g_methods.xFetch = Fetch;
  g_methods.xUnfetch = Unfetch;

  std::memset(&g_vfs, 0, sizeof g_vfs);
  g_vfs.iVersion = 2;
  g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
  g_vfs.mxPathname = g_real->mxPathname;
  g_vfs.zName = "quillary-fault";
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPathname;
  g_vfs.xDlOpen = DlOpen;
  g_vfs.xDlError = DlError;
  g_vfs.xDlSym = DlSym;
  g_vfs.xDlClose = DlClose;
  g_vfs.xRandomness = Randomness;
  g_vfs.xSleep = SleepFor;
  g_vfs.xCurrentTime = CurrentTime;
  g_vfs.xGetLastError = GetLastError;
  g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  sqlite3_vfs_register(&g_vfs, 1);
}

void Arm(Kind kind, int n) {
  g_armed = -1;
  g_count = 0;
  g_target = n;
  g_triggered = false;
  g_armed = static_cast<int>(kind);
}

void Disarm() { g_armed = -1; }

bool Triggered() { return g_triggered; }

void Watch(std::function<void(FileRole role, Step step, const char* path)> watch) {
  g_watch = std::move(watch);
}

}  // namespace faultvfs
