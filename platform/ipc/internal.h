// Shared helpers of the IPC service: the private per-user folder, the
// machine-wide folder of "Global\" names, object-name encoding, process
// identity and the service's log line. Not for use outside platform/.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

namespace platform::ipc::detail {

// The user's private IPC folder: "$XDG_RUNTIME_DIR/quillary", or
// "/tmp/quillary-<uid>" when XDG_RUNTIME_DIR is not set; when another user
// has taken that name in /tmp, "~/.cache/quillary-runtime-<host>" instead.
// It is created with mode 0700 and refused (last error ERROR_ACCESS_DENIED)
// when it is not a real folder owned by this user that only the user can
// enter. The answer is fixed at the first successful call. Every per-user
// object (sockets, mutex lock files, named mappings) lives in it, so no other
// user can create one of them first.
bool UserRuntimeDir(std::string& dir);

// A sub-folder of the private folder, created and checked the same way.
bool UserRuntimeSubdir(const char* name, std::string& dir);

// The machine-wide folder for "Global\" lock files: /run/lock when it is a
// sticky world-writable folder of root, else /tmp.
std::string GlobalLockDir();

// Splits a kernel-object name into its namespace and the bare name:
// "Global\x" -> (true, "x"); "Local\x" and "x" -> (false, "x").
struct ObjectName {
  bool global = false;
  std::string_view bare;
};
ObjectName SplitObjectName(std::string_view cp932);

// Whether a bare object name can be used: not empty and without a "\". The
// trail byte 0x5C of a double-byte character ("\x83\x5C") is no backslash.
bool IsValidBareName(std::string_view cp932);

// A file-name-safe form of a CP932 object name: ASCII letters, digits, '.',
// '_' and '-' stay, every other byte becomes %XX. Long names are cut and
// completed by a hash of the whole name, so that the result stays short.
std::string EncodeObjectName(std::string_view cp932);

// ASCII case folding of a CP932 string (trail bytes of double-byte
// characters are left alone), as Windows compares atom, class and window
// names.
std::string FoldCaseCp932(std::string_view cp932);

// The kernel's start time of a process (clock ticks since boot), 0 when the
// process does not exist. Together with the pid it names one process run, so
// entries left by a dead process are not mistaken for a newer process that
// got the same pid.
std::uint64_t ProcessStartTime(pid_t pid);

// One line on stderr, UTF-8, prefixed with the service and process id.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Milliseconds of the monotonic clock.
std::uint64_t NowMs();

// Takes (F_RDLCK, F_WRLCK) or gives back (F_UNLCK) an open-file-description
// lock on one byte of `fd` without waiting; false when another holds it.
bool SetByteLock(int fd, short type, off_t offset = 0);

}  // namespace platform::ipc::detail
