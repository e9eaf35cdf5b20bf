// Block devices opened through the disk daemon (udisks2) on the system bus,
// for the user who may not open the device file itself: the daemon checks
// the user's right and hands back an open descriptor. Private to the
// file-system service.
#pragma once

#include <gio/gio.h>

#include <string>

namespace platform::fs::detail {

// The daemon's objects and the calls made on them.
constexpr char kUdisksName[] = "org.freedesktop.UDisks2";
constexpr char kUdisksManagerPath[] = "/org/freedesktop/UDisks2/Manager";

// Manager.ResolveDevice({"path": <device>}, {}): the object path(s) of the
// block device named by a device file.
GDBusMessage* NewResolveDeviceCall(const std::string& device);
// Block.OpenDevice("r", {"auth.no_user_interaction": <true>}) on the block
// object: a read-only descriptor, refused rather than asking for a password
// (the lock is best effort and must never stop the program on a dialog).
GDBusMessage* NewOpenDeviceCall(const std::string& objectPath);

// Opens `device` read-only through the daemon; -1 when there is no system
// bus, no daemon, no such device, or the daemon refuses.
int OpenDeviceThroughDaemon(const std::string& device);

}  // namespace platform::fs::detail
