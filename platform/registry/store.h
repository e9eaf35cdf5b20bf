// One hive shared by every process of the user: the tree in memory, kept in
// step with its file. Readers re-read the file when another process has
// replaced it; writers hold the hive's lock file, apply their change to the
// current file's content and replace the file atomically.
#pragma once

#include <functional>

#include "platform/registry/locations.h"
#include "platform/registry/tree.h"
#include "platform/win/wintypes.h"

namespace platform::registry {

// Runs `read` on the up-to-date tree. Returns a Win32 error code: the
// failure to read the hive, else the result of `read`.
LONG ReadHive(HiveId id, const std::function<LONG(const RegKey& root)>& read);

// Runs `write` on the up-to-date tree while holding the hive's lock; when it
// succeeds and sets `persistentChange`, the hive's file is replaced.
LONG WriteHive(HiveId id, const std::function<LONG(RegKey& root, bool& persistentChange)>& write);

// Forgets everything this process holds of every hive, volatile keys
// included, as if the process had ended. For tests.
void ResetRegistryCacheForTesting();

}  // namespace platform::registry
