/*
 * Resolves a handle to its waitable object and delegates the wait, refusing unknown handles.
 */
#include "platform/ipc/sync.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  auto* object = platform::win::LookupHandle<platform::ipc::CWaitableObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(timeoutMs);
}
