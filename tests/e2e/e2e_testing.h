// What the end-to-end tests of the main program share.
#pragma once

#include <cstdlib>
#include <string>

#include "app/quillary_app.h"
#include "common/ole_date.h"
#include "platform/ipc/sync.h"
#include "platform/sys/sysapi.h"
#include "platform/win/winerror.h"

namespace e2e {

// Why the main program cannot be started here as a first start: an
// instance holds the single-instance mutex of this runtime folder, so every
// start would hand its request over and end. Empty when none does. Tests
// that start the program skip with this reason instead of waiting for a
// window that never comes.
inline std::string InstanceHeldElsewhere() {
  HANDLE other = OpenMutex(MUTEX_ALL_ACCESS, FALSE, InstanceMutexName().c_str());
  if (!other) return {};
  CloseHandle(other);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(
             "another instance of the main program holds its single-instance lock in "
             "this runtime folder (") +
         (runtime ? runtime : "no XDG_RUNTIME_DIR") + "), so no start here can be a first one";
}

inline COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

}  // namespace e2e
