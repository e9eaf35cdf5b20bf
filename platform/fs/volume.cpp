// Drives and volumes: free space, write access, identity, drive types and
// the drive list.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"

namespace {

std::atomic<UINT> g_errorMode{0};

bool MapRoot(LPCSTR root, platform::fs::detail::MappedPath& mapped) {
  if (!root) {
    // The current folder may be longer than MAX_PATH: ask for the size first,
    // as an answer larger than the buffer leaves the buffer untouched.
    DWORD needed = GetCurrentDirectory(0, nullptr);
    if (!needed) return false;
    std::string current(needed, '\0');
    DWORD length = GetCurrentDirectory(needed, current.data());
    if (!length || length >= needed) return false;
    current.resize(length);
    if (current.size() >= 2 && current[1] == ':') current = current.substr(0, 2) + "\\";
    return platform::fs::detail::MapPath(current, mapped);
  }
  return platform::fs::detail::MapPath(root, mapped);
}

// The argument names a folder: a missing one is "path not found".
void FailOnFolder(int err, const std::string& posix) {
  if (err == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else {
    platform::fs::detail::SetErrorForPath(err, posix);
  }
}

// Windows names the common file systems its own way.
std::string FileSystemName(const std::string& fsType) {
  if (fsType == "vfat" || fsType == "msdos") return "FAT32";
  if (fsType == "exfat") return "exFAT";
  if (fsType == "ntfs" || fsType == "ntfs3" || fsType == "fuseblk") return "NTFS";
  if (fsType == "iso9660") return "CDFS";
  if (fsType == "udf") return "UDF";
  std::string upper = fsType;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Maps the root and reads its file system's figures; false with the error set.
bool StatRoot(LPCSTR root, platform::fs::detail::MappedPath& mapped, struct statvfs& vfs) {
  if (!MapRoot(root, mapped)) return false;
  if (statvfs(mapped.posix.c_str(), &vfs) != 0) {
    FailOnFolder(errno, mapped.posix);
    return false;
  }
  return true;
}

}  // namespace

BOOL GetDiskFreeSpaceEx(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                        PULARGE_INTEGER lpTotalNumberOfBytes,
                        PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  platform::fs::detail::MappedPath mapped;
  struct statvfs vfs {};
  if (!StatRoot(lpDirectoryName, mapped, vfs)) return FALSE;
  ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = unit * vfs.f_bavail;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = unit * vfs.f_blocks;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = unit * vfs.f_bfree;
  return TRUE;
}

BOOL GetDiskFreeSpace(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                      LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  platform::fs::detail::MappedPath mapped;
  struct statvfs vfs {};
  if (!StatRoot(lpRootPathName, mapped, vfs)) return FALSE;
  ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  DWORD bytesPerSector = 512;
  auto sectors = static_cast<DWORD>(std::max<ULONGLONG>(1, unit / bytesPerSector));
  auto clip = [](ULONGLONG v) { return static_cast<DWORD>(std::min<ULONGLONG>(v, 0xFFFFFFFFULL)); };
  if (lpSectorsPerCluster) *lpSectorsPerCluster = sectors;
  if (lpBytesPerSector) *lpBytesPerSector = bytesPerSector;
  if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = clip(vfs.f_bavail);
  if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = clip(vfs.f_blocks);
  return TRUE;
}

BOOL GetVolumeInformation(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                          LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                          LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer,
                          DWORD nFileSystemNameSize) {
  platform::fs::detail::MappedPath mapped;
  struct statvfs vfs {};
  if (!StatRoot(lpRootPathName, mapped, vfs)) return FALSE;
  platform::fs::VolumeIdentity id;
  if (!platform::fs::GetVolumeIdentity(mapped.posix, id)) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  // A label without a CP932 form is shown as none rather than mangled.
  std::string label = platform::text::ToCp932(id.labelUtf8).value_or("");
  std::string fsName = FileSystemName(id.fsType);
  if (lpVolumeNameBuffer && nVolumeNameSize) {
    if (label.size() + 1 > nVolumeNameSize) {
      SetLastError(ERROR_BAD_LENGTH);
      return FALSE;
    }
    std::memcpy(lpVolumeNameBuffer, label.c_str(), label.size() + 1);
  }
  if (lpFileSystemNameBuffer && nFileSystemNameSize) {
    if (fsName.size() + 1 > nFileSystemNameSize) {
      SetLastError(ERROR_BAD_LENGTH);
      return FALSE;
    }
    std::memcpy(lpFileSystemNameBuffer, fsName.c_str(), fsName.size() + 1);
  }
  if (lpVolumeSerialNumber) *lpVolumeSerialNumber = id.serial;
  if (lpMaximumComponentLength) *lpMaximumComponentLength = static_cast<DWORD>(vfs.f_namemax);
  if (lpFileSystemFlags) {
    DWORD flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (vfs.f_flag & ST_RDONLY) flags |= FILE_READ_ONLY_VOLUME;
    *lpFileSystemFlags = flags;
  }
  return TRUE;
}

namespace platform::fs {

bool FolderIsWritable(std::string_view windowsCp932) {
  detail::MappedPath mapped;
  if (!detail::MapPath(windowsCp932, mapped)) return false;
  struct stat st {};
  struct statvfs vfs {};
  if (stat(mapped.posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      statvfs(mapped.posix.c_str(), &vfs) != 0 || (vfs.f_flag & ST_RDONLY)) {
    return false;
  }
  // Asked with the rights this process acts with (its effective user and
  // capabilities), as its own writes will be judged.
  return faccessat(AT_FDCWD, mapped.posix.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace platform::fs

UINT GetDriveType(LPCSTR lpRootPathName) {
  platform::fs::detail::MappedPath mapped;
  if (!MapRoot(lpRootPathName, mapped)) return DRIVE_NO_ROOT_DIR;
  std::string posix = platform::fs::detail::AbsolutePosix(mapped.posix);
  if (!mapped.isRoot) {
    // A folder is a root only where a volume is mounted on it.
    bool mountPoint = false;
    for (const platform::fs::MountEntry& e : platform::fs::ReadMountTable()) {
      mountPoint = mountPoint || e.mountPoint == posix;
    }
    if (!mountPoint) return DRIVE_NO_ROOT_DIR;
  }
  platform::fs::VolumeIdentity id;
  if (!platform::fs::GetVolumeIdentity(posix, id)) return DRIVE_UNKNOWN;
  return id.driveType;
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  for (const platform::fs::DriveInfo& d : platform::fs::ListDrives()) {
    mask |= 1u << (d.letter - 'A');
  }
  return mask;
}

DWORD GetLogicalDriveStrings(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string list;
  for (const platform::fs::DriveInfo& d : platform::fs::ListDrives()) {
    list += d.letter;
    list += ":\\";
    list += '\0';
  }
  // The answer counts the final NUL of the list but not the one after it.
  if (!lpBuffer || list.size() + 1 > nBufferLength) return static_cast<DWORD>(list.size() + 1);
  std::memcpy(lpBuffer, list.data(), list.size());
  lpBuffer[list.size()] = 0;
  return static_cast<DWORD>(list.size());
}

UINT SetErrorMode(UINT uMode) { return g_errorMode.exchange(uMode); }

DWORD WNetGetConnection(LPCSTR lpLocalName, LPSTR lpRemoteName, LPDWORD lpnLength) {
  if (!lpLocalName || !lpnLength || std::strlen(lpLocalName) != 2 || lpLocalName[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(lpLocalName[0]))) {
    return ERROR_BAD_DEVICE;
  }
  std::string root;
  // A letter that stands for nothing is a valid device name that is not
  // redirected.
  if (!platform::fs::GetDriveRoot(lpLocalName[0], root)) return ERROR_NOT_CONNECTED;
  std::string windowsRoot, posixRoot;
  // The drive stands for a share when the same folder also has a UNC name.
  std::string unc;
  for (const platform::fs::MountEntry& e : platform::fs::ReadMountTable()) {
    if (e.mountPoint != root) continue;
    if (e.fsType != "cifs" && e.fsType != "smb3" && e.fsType != "smbfs") continue;
    std::string source = e.source;
    std::replace(source.begin(), source.end(), '/', '\\');
    if (source.rfind("\\\\", 0) == 0) unc = source;
  }
  if (unc.empty()) return ERROR_NOT_CONNECTED;
  auto cp932 = platform::text::ToCp932(unc);
  if (!cp932) return ERROR_NOT_CONNECTED;
  if (!lpRemoteName || cp932->size() + 1 > *lpnLength) {
    *lpnLength = static_cast<DWORD>(cp932->size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpRemoteName, cp932->c_str(), cp932->size() + 1);
  return NO_ERROR;
}
