/*
 * Moves the calling process into user and host-name namespaces of its own, maps its user and group
 * to root there and renames the host for that namespace alone.
 */
#include "tests/support/other_identity.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace quillary::testing {
namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return !out.fail();
}

}  // namespace

bool TakeOtherIdentity() {
  // Read before unshare, after which the ids appear unmapped until the maps are written.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0) return false;
  // An unprivileged process may write gid_map only after setgroups is denied.
  WriteProcFile("/proc/self/setgroups", "deny");
  if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) return false;
  if (!WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) return false;
  return sethostname("otherpc", 7) == 0;
}

}  // namespace quillary::testing
