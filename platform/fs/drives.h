// The drive map and the mount facts behind it: which POSIX folder each drive
// letter stands for, which mounted share a UNC name reaches, the kind of
// each drive and the identity (serial, label) of its volume.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::fs {

// Where the layer reads the system's mount facts. An empty field keeps the
// default. Tests point these at fixtures.
struct SystemSources {
  std::string mountTable;      // default /proc/self/mounts
  std::string deviceDir;       // default /dev (disk/by-uuid and disk/by-label under it)
  std::string driveStateFile;  // letters given to removable media, shared by our processes;
                               // default $XDG_RUNTIME_DIR/quillary/drives
  std::string gvfsDir;         // default $XDG_RUNTIME_DIR/gvfs
  bool useBlkid = true;        // ask libblkid when /dev/disk has no answer
  std::string sysBlockDir;     // default /sys/class/block (the devices' removable flags)
};
void SetSystemSources(const SystemSources& sources);

// Gives a drive letter a POSIX root explicitly (the configured drive map);
// an empty root removes the assignment. "Z:" is "/" unless configured.
// False for a letter outside A-Z.
bool SetDriveRoot(char letter, std::string_view posixRoot);

struct MountEntry {
  std::string source;
  std::string mountPoint;
  std::string fsType;
  std::string options;
};

// The current mount table, in mount order.
std::vector<MountEntry> ReadMountTable();

struct DriveInfo {
  char letter = 0;
  std::string root;  // POSIX
  UINT type = 0;     // DRIVE_*
};

// Every drive letter in use, in letter order.
std::vector<DriveInfo> ListDrives();

// The POSIX root of a drive letter; false when the letter is not in use.
bool GetDriveRoot(char letter, std::string& posixRoot);

struct VolumeIdentity {
  std::string labelUtf8;
  DWORD serial = 0;
  std::string fsType;
  UINT driveType = 0;
  std::string mountPoint;
  std::string source;
};

// Whether this process may make and change files in a folder (a Windows
// path): false when the folder is missing, when its file system is mounted
// read-only, or when the folder's permissions refuse this user. The free
// space says nothing of it: a medium mounted read-only still reports its
// free bytes.
bool FolderIsWritable(std::string_view windowsCp932);

// The volume that holds a POSIX path (the innermost mount containing it).
bool GetVolumeIdentity(const std::string& posixPath, VolumeIdentity& out);

// The drive type of the mount with this file-system type at this point.
UINT DriveTypeOf(std::string_view fsType, std::string_view mountPoint);
// The same, with the kernel's word on the mount's block device: a device
// marked removable, or an optical drive, wherever it is mounted.
UINT DriveTypeOfMount(const MountEntry& mount);

}  // namespace platform::fs
