/*
 * Starts a program with posix_spawn from a filled-in request and reports a failure through the
 * last error. The request becomes argument and environment arrays, a list of file actions and the
 * signal attributes. The child carries out the file actions in the order they are added, so their
 * order here decides which streams the program ends up with.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>

#include <cerrno>

#include "platform/win/winerror.h"

namespace platform::process {

bool Spawn(const CSpawnRequest& request, pid_t& pid) {
  if (request.reader) {
    // The flag can read as still set although no call failed; errno is then 0, and EPERM is
    // reported instead.
    errno = 0;
    if (prctl(PR_SET_DUMPABLE, 0) != 0 || prctl(PR_GET_DUMPABLE) != 0) {
      platform::win::SetLastErrorFromErrno(errno ? errno : EPERM);
      return false;
    }
  }
  std::vector<char*> argv;
  // The arrays point into the strings of the request, which must stay unchanged until the spawn
  // call returns.
  for (const std::string& arg : request.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& var : request.environment) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!request.directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());
  if (request.quiet) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Added after the /dev/null opens, so a given descriptor wins over `quiet`, and before the
  // closing from 3 up, which would otherwise close it before it is copied.
  if (request.inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, request.inputFd, 0);
  if (request.outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, request.outputFd, 1);
  // Sockets, lock files and mappings of this process stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  ResetSignalsOnSpawn(attributes);

  int err = request.searchPath ? posix_spawnp(&pid, request.program.c_str(), &actions, &attributes,
                                              argv.data(), envp.data())
                               : posix_spawn(&pid, request.program.c_str(), &actions, &attributes,
                                             argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err == 0) return true;
  // posix_spawn returns the error number itself; errno is not consulted.
  switch (err) {
    case ENOEXEC:
      SetLastError(ERROR_BAD_EXE_FORMAT);
      break;
    case ENOENT:
      SetLastError(ERROR_FILE_NOT_FOUND);
      break;
    default:
      platform::win::SetLastErrorFromErrno(err);
  }
  return false;
}

}  // namespace platform::process
