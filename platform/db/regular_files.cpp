#include "platform/db/regular_files.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>

namespace platform::db {
namespace {

sqlite3_vfs g_layer;
sqlite3_vfs* g_base = nullptr;

int OpenRegular(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                int* outFlags) {
  // A name the engine gives (null for its own temporary files).
  if (name) {
    struct stat st {};
    if (lstat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      // The engine reads methods only from a file it opened.
      file->pMethods = nullptr;
      return SQLITE_CANTOPEN;
    }
  }
  return g_base->xOpen(g_base, name, file, flags, outFlags);
}

}  // namespace

void UseRegularFilesOnly() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base) return;
    g_layer = *g_base;
    g_layer.zName = "regular-files";
    g_layer.pNext = nullptr;
    g_layer.xOpen = OpenRegular;
    sqlite3_vfs_register(&g_layer, 1);
  });
}

}  // namespace platform::db
