#include "platform/fs/media_lock.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"

namespace platform::fs {
namespace {

// The device of the optical drive mounted as `letter`, or empty.
std::string OpticalDeviceOf(char letter) {
  std::string root;
  if (!GetDriveRoot(letter, root)) return {};
  const MountEntry* found = nullptr;
  const std::vector<MountEntry> mounts = ReadMountTable();
  for (const MountEntry& m : mounts)
    if (m.mountPoint == root) found = &m;  // the last mount on a point is the visible one
  if (!found || found->source.rfind("/dev/", 0) != 0) return {};
  return DriveTypeOfMount(*found) == DRIVE_CDROM ? found->source : std::string();
}

}  // namespace

CMediaRemovalLock::~CMediaRemovalLock() { Unlock(); }

bool CMediaRemovalLock::Lock(char letter) {
  if (m_locked) return m_fd >= 0;
  // Set also when nothing could be locked, so Unlock only clears it.
  m_locked = true;
  const std::string device = OpticalDeviceOf(letter);
  if (device.empty()) return false;
  m_fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return false;
  if (ioctl(m_fd, CDROM_LOCKDOOR, 1) != 0) {
    close(m_fd);
    m_fd = -1;
    return false;
  }
  return true;
}

void CMediaRemovalLock::Unlock() {
  if (!m_locked) return;
  if (m_fd >= 0) {
    ioctl(m_fd, CDROM_LOCKDOOR, 0);
    close(m_fd);
    m_fd = -1;
  }
  m_locked = false;
}

}  // namespace platform::fs
