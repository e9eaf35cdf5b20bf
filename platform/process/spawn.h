// Starting a Linux program: private to the platform layer.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::process {

struct CSpawnRequest {
  std::string program;                   // POSIX path, or a name to look up in PATH
  std::vector<std::string> arguments;    // argv, UTF-8
  std::vector<std::string> environment;  // "NAME=value", UTF-8
  std::string directory;                 // POSIX working folder; empty: this one
  bool searchPath = false;               // look `program` up in PATH
  bool quiet = false;                    // standard streams to /dev/null
  int inputFd = -1;                      // when set, the program's standard input
  int outputFd = -1;                     // when set, the program's standard output
  // A reader of outside files (quillpict, quilljetread), which must be held
  // as if a hostile file had taken it over: before it starts, this process
  // makes itself not open to it and to every later one (not dumpable: no
  // ptrace, no /proc/PID/mem, no process_vm_readv by a process of the same
  // user without the privilege to trace, and no core file).
  bool reader = false;
};

// Sets `attributes` so that the started program has default signal
// handling and an empty signal mask, whatever this process blocks or
// catches.
inline void ResetSignalsOnSpawn(posix_spawnattr_t& attributes) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Starts the program with no descriptors beyond 0-2, default signal
// handling and an empty signal mask. False with the last error set (mapped
// from the exec failure).
bool Spawn(const CSpawnRequest& request, pid_t& pid);

}  // namespace platform::process
