/*
 * Keeps one last-error value for each thread and translates errno values into Win32 codes.
 * SetLastErrorFromErrno joins the two: it translates, stores the code and hands it back, so a
 * failing service can report and return in one step.
 */
#include "platform/win/winerror.h"

#include <cerrno>

namespace {
// One copy per thread, so a failure on one thread cannot overwrite the code another is about to
// read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

namespace platform::win {

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    // A non-blocking lock request that meets another holder's lock fails with EAGAIN, hence the
    // lock code.
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EILSEQ:
      return ERROR_INVALID_NAME;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return ERROR_NOT_READY;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED:
    case EHOSTDOWN:
      return ERROR_BAD_NETPATH;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case ENOSYS:
      return ERROR_CALL_NOT_IMPLEMENTED;
    case ECANCELED:
      return ERROR_CANCELLED;
    // An errno without its own case still gives a nonzero code, so it cannot be mistaken for
    // ERROR_SUCCESS.
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

DWORD SetLastErrorFromErrno(int err) {
  DWORD code = ErrorFromErrno(err);
  SetLastError(code);
  return code;
}

}  // namespace platform::win
