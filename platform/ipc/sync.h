// Named mutexes and the wait on kernel objects.
//
// A mutex name lives in the user's own namespace, or, with the "Global\"
// prefix, in one namespace for the whole machine ("Local\" is the user's
// namespace too). A mutex exists while any process holds a handle to it; the
// kernel lets go of a dead process's handles, so a crashed program never
// leaves its mutex behind.
#pragma once

#include "platform/win/handles.h"
#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

namespace platform::ipc {

// A kernel object that WaitForSingleObject can wait on.
class CWaitableObject : public platform::win::CKernelObject {
 public:
  // WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED or WAIT_FAILED (with the last
  // error set).
  virtual DWORD Wait(DWORD timeoutMs) = 0;
};

}  // namespace platform::ipc

// Creates the named mutex or opens the existing one. A handle to an existing
// mutex comes with last error ERROR_ALREADY_EXISTS (and no ownership, whatever
// initialOwner says); a "Global\" mutex held by another user fails with
// ERROR_ACCESS_DENIED. A null name makes a mutex of this process only.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);

// Opens an existing named mutex; ERROR_FILE_NOT_FOUND when none exists.
HANDLE OpenMutex(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

// Gives up one level of the calling thread's ownership; ERROR_NOT_OWNER when
// the thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// Waits until the object is signalled: a process has ended, a mutex could be
// taken (ownership is recursive per thread). INFINITE waits without limit.
// A mutex whose owner died is taken with WAIT_OBJECT_0: the layer cannot tell
// an abandoned mutex from a released one.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
