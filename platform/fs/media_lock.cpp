#include "platform/fs/media_lock.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi_ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/media_kinds.h"
#include "platform/fs/udisks_device.h"

namespace platform::fs {
namespace {

struct LockTarget {
  std::string device;  // empty: nothing to lock
  bool optical = false;
};

// The device whose medium is held while drive `letter` is in use: an
// optical drive itself, or the whole disk of a removable medium.
LockTarget TargetOf(char letter) {
  std::string root;
  if (!GetDriveRoot(letter, root)) return {};
  const MountEntry* found = nullptr;
  const std::vector<MountEntry> mounts = ReadMountTable();
  for (const MountEntry& m : mounts)
    if (m.mountPoint == root) found = &m;  // the last mount on a point is the visible one
  if (!found || found->source.rfind("/dev/", 0) != 0) return {};
  const UINT type = DriveTypeOfMount(*found);
  if (type != DRIVE_CDROM && type != DRIVE_REMOVABLE) return {};
  std::string devDir, sysBlock;
  detail::GetDeviceFolders(&devDir, &sysBlock);
  LockTarget target;
  target.optical = type == DRIVE_CDROM;
  target.device = detail::LockDeviceOf(devDir + found->source.substr(4), devDir, sysBlock);
  return target;
}

// The device opened by us, else (the device file is the system's) through
// the disk daemon; -1 when neither can.
int OpenForLock(const std::string& device) {
  const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd >= 0 ? fd : detail::OpenDeviceThroughDaemon(device);
}

bool SetDoorLock(int fd, bool optical, bool locked) {
  if (optical) return ioctl(fd, CDROM_LOCKDOOR, locked ? 1 : 0) == 0;
  return ioctl(fd, locked ? SCSI_IOCTL_DOORLOCK : SCSI_IOCTL_DOORUNLOCK, 0) == 0;
}

}  // namespace

CMediaRemovalLock::~CMediaRemovalLock() { Unlock(); }

bool CMediaRemovalLock::Lock(char letter) {
  if (m_locked) return m_fd >= 0;
  // Set also when nothing could be locked, so Unlock only clears it.
  m_locked = true;
  const LockTarget target = TargetOf(letter);
  if (target.device.empty()) return false;
  m_fd = OpenForLock(target.device);
  if (m_fd < 0) return false;
  m_optical = target.optical;
  if (!SetDoorLock(m_fd, m_optical, true)) {
    close(m_fd);
    m_fd = -1;
    return false;
  }
  return true;
}

void CMediaRemovalLock::Unlock() {
  if (!m_locked) return;
  if (m_fd >= 0) {
    SetDoorLock(m_fd, m_optical, false);
    close(m_fd);
    m_fd = -1;
  }
  m_locked = false;
}

}  // namespace platform::fs
