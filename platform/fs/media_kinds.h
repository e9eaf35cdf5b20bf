// What the kernel says about the block device behind a mount: an optical
// drive, or a device marked removable (a USB stick, a card reader, a disk
// on a removable bus). Private to the file-system service.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

namespace platform::fs::detail {

// DRIVE_CDROM for an optical drive, DRIVE_REMOVABLE for a device whose
// "removable" flag is 1 (a partition answers for its disk), 0 when the
// source is no block device the kernel marks so. `device` is the mount
// source as found under the device folder (symbolic links resolved);
// `sysBlockDir` holds one entry per block device ("/sys/class/block").
UINT RemovableKindOfDevice(const std::string& device, const std::string& sysBlockDir);

// The device whose medium a removal lock holds: for a partition its whole
// disk ("<devDir>/sdc" for sdc1), else the device itself, in `devDir`.
// Empty when the device has no name.
std::string LockDeviceOf(const std::string& device, const std::string& devDir,
                         const std::string& sysBlockDir);

// The device and block-device folders the drive table reads.
void GetDeviceFolders(std::string* devDir, std::string* sysBlockDir);

}  // namespace platform::fs::detail
