// Kernel handles: files, find handles, mutexes, mappings, processes and the
// other objects that services hand out as HANDLE all live in one table, so a
// single CloseHandle releases any of them.
#pragma once

#include <memory>

#include "platform/win/wintypes.h"

namespace platform::win {

class CKernelObject {
 public:
  virtual ~CKernelObject() = default;
};

// Takes ownership of the object and returns a fresh handle for it (never
// null, never INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::unique_ptr<CKernelObject> object);

// The object behind a handle, or null when the handle is unknown or names an
// object of another kind. Only valid until the handle is closed.
CKernelObject* LookupHandleObject(HANDLE handle);

template <typename T>
T* LookupHandle(HANDLE handle) {
  return dynamic_cast<T*>(LookupHandleObject(handle));
}

}  // namespace platform::win

// Closes a handle of any kind; ERROR_INVALID_HANDLE for an unknown one.
BOOL CloseHandle(HANDLE handle);
