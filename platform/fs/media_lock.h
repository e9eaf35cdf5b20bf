// Keeping a medium in its drive while one of its documents is open. The
// lock is best effort: an optical drive's tray is locked through the
// kernel's CD-ROM door lock, a removable disk's medium through the disk's
// own prevent-removal command. The device is opened directly, else (the
// device file being the system's) through the disk daemon, which checks
// the user's right; without the daemon nothing is held and the answers are
// those of a drive without a door. Fixed and network drives hold nothing.
#pragma once

namespace platform::fs {

class CMediaRemovalLock {
 public:
  CMediaRemovalLock() = default;
  ~CMediaRemovalLock();
  CMediaRemovalLock(const CMediaRemovalLock&) = delete;
  CMediaRemovalLock& operator=(const CMediaRemovalLock&) = delete;

  // Locks the medium of drive `letter`; does nothing while a lock is held.
  // True when the drive's door is locked now.
  bool Lock(char letter);
  // Releases a held lock and makes the object lockable again.
  void Unlock();

  bool IsLocked() const { return m_locked; }
  bool HoldsDevice() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
  bool m_optical = false;
  bool m_locked = false;
};

}  // namespace platform::fs
