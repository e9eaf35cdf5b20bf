#include "platform/fs/media_kinds.h"

#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/fs/fileapi.h"

namespace platform::fs::detail {
namespace {

// The flag file's first character, or 0 when it cannot be read.
char ReadFlag(const std::string& path) {
  std::ifstream in(path);
  char c = 0;
  in.get(c);
  return in ? c : 0;
}

bool IsOpticalName(const std::string& name) {
  return name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
         name.find_first_not_of("0123456789", 2) == std::string::npos;
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Resolved(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : path;
}

}  // namespace

std::string LockDeviceOf(const std::string& device, const std::string& devDir,
                         const std::string& sysBlockDir) {
  const std::string name = NameOf(Resolved(device));
  if (name.empty() || name == "." || name == "..") return {};
  const std::string entry = sysBlockDir + "/" + name;
  // A partition's folder lies in its disk's and has a "partition" file.
  std::ifstream partition(entry + "/partition");
  if (!partition) return devDir + "/" + name;
  const std::string disk = NameOf(Resolved(entry + "/.."));
  return disk.empty() ? std::string() : devDir + "/" + disk;
}

UINT RemovableKindOfDevice(const std::string& device, const std::string& sysBlockDir) {
  std::string resolved = device;
  char real[PATH_MAX];
  if (realpath(device.c_str(), real)) resolved = real;
  const std::size_t slash = resolved.find_last_of('/');
  const std::string name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return 0;
  if (IsOpticalName(name)) return DRIVE_CDROM;
  const std::string entry = sysBlockDir + "/" + name;
  char flag = ReadFlag(entry + "/removable");
  // A partition has no flag of its own: its folder lies in its disk's.
  if (flag == 0) flag = ReadFlag(entry + "/../removable");
  return flag == '1' ? DRIVE_REMOVABLE : 0;
}

}  // namespace platform::fs::detail
