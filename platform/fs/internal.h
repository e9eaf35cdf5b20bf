// Helpers shared by the files of platform/fs; not part of its interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::fs::detail {

// A Windows path taken apart after normalisation (UTF-8).
struct WindowsPathParts {
  bool unc = false;
  char drive = 0;             // upper-case letter when !unc
  std::string server, share;  // when unc
  std::vector<std::string> components;
  bool trailingSeparator = false;
};

// Normalises a UTF-8 Windows path into its parts, completing relative forms
// from the current folder. Sets the last error and returns false on failure.
bool ParseWindowsPath(std::string_view utf8, WindowsPathParts& parts);

// Joins parts back into a Windows path (UTF-8).
std::string JoinWindowsPath(const WindowsPathParts& parts);

struct MappedPath {
  std::string posix;
  bool isRoot = false;      // the root of a drive or a share
  std::string writtenName;  // the last component as the caller wrote it (UTF-8)
};

// ToPosixPath with the knowledge of whether the result is a root.
bool MapPath(std::string_view windowsCp932, MappedPath& out);
bool MapPathUtf8(std::string_view windowsUtf8, MappedPath& out);

// The POSIX root of a UNC share, or the error (53 or 67) when no mounted
// share matches. `rest` receives the components below the share root that
// were consumed by a mount of a sub-folder of the share.
bool ResolveShareRoot(const std::string& server, const std::string& share,
                      const std::vector<std::string>& components, std::string& root,
                      size_t& consumed, DWORD& error);

// Changes whenever a drive letter may have come to stand for another folder.
unsigned DriveMapGeneration();

// The Windows root ("X:" or "\\server\share") under which a POSIX path lies,
// with the POSIX root it stands for (the longest match; Z: for anything).
bool FindWindowsRoot(const std::string& absolutePosix, std::string& windowsRootUtf8,
                     std::string& posixRoot);

// Lexically normalised absolute POSIX path (relative to the current folder).
std::string AbsolutePosix(std::string_view posix);

// Sets the last error for a failed call on `posix`. ENOENT becomes 3 (path
// not found) when the folder that should hold the name is itself missing.
DWORD SetErrorForPath(int err, const std::string& posix);

// True when name (UTF-8) can be shown to the program: it has a CP932 form
// that fits a Windows name. `cp932` receives that form.
bool ToProgramName(std::string_view utf8, std::string& cp932);

// Copies a string into a caller's buffer as the Win32 "length" calls do:
// returns the length without the NUL when it fits, else the size needed
// including the NUL (buffer untouched).
DWORD CopyToBuffer(std::string_view s, char* buffer, DWORD size);

}  // namespace platform::fs::detail

#include <sys/stat.h>

namespace platform::fs::detail {

// What GetFileAttributesEx and the listing report about one file.
struct FileFacts {
  DWORD attributes = 0;
  ULONGLONG size = 0;
  FILETIME creation, lastAccess, lastWrite;
  dev_t device = 0;
  ino_t inode = 0;
};

// Reads the facts of a path (following symbolic links). Sets the last error
// and returns false on failure. `name` is the last component, used for the
// hidden convention of dot files.
bool ReadFileFacts(const std::string& posix, FileFacts& facts);
// The same for `name` in the open folder dirFd (a listing reads its entries
// without walking the whole path again); `posix` is the entry's full path.
bool ReadFileFactsAt(int dirFd, const char* name, const std::string& posix, FileFacts& facts);
bool ReadFileFactsFd(int fd, const std::string& posix, FileFacts& facts);

// Hidden, system, archive and temporary as kept for the file (extended
// attribute, else the layer's own store); `isDirectory` selects defaults.
DWORD ReadDosAttributes(const std::string& posix, int fd, bool isDirectory);
// Stores hidden, system, archive and temporary (other bits ignored).
bool WriteDosAttributes(const std::string& posix, DWORD attributes);

// Behaves as on a file system that refuses extended attributes (tests of
// the layer's own store).
void SetExtendedAttributesRefused(bool refused);

// Keeps the layer's own attribute store in step with a rename or delete.
void MoveStoredAttributes(const std::string& from, const std::string& to);
void ForgetStoredAttributes(const std::string& posix);
// The same for several paths at once (one pass over the store).
void ForgetStoredAttributes(const std::vector<std::string>& posixPaths);

FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);

// Windows share modes between open files, kept as open-file-description
// locks on the file. Returns 0 or ERROR_SHARING_VIOLATION.
DWORD AcquireShareLocks(int fd, DWORD access, DWORD shareMode);
// MoveFileEx on mapped paths.
bool MoveOne(const MappedPath& from, const MappedPath& to, DWORD flags);
// Copies one file (data, permissions, DOS attributes, last-write time).
bool CopyOneFile(const std::string& src, const std::string& dst, bool failIfExists);

// Opens the existing file `posix` (links followed, as the program follows
// its paths) with `flags` (O_RDONLY, O_WRONLY or O_RDWR, O_APPEND) only
// when it is a regular file, and never waits in the open. A pipe, a socket,
// a device or a folder is not opened at all (it is looked at through a
// path descriptor): -1 with errno EACCES and *special set. A missing file or
// one the user may not open: -1 with that errno. The descriptor is
// close-on-exec and its reads and writes wait as usual.
int OpenRegular(const std::string& posix, int flags, bool* special = nullptr);

// True when some open of the file refuses deletion (no FILE_SHARE_DELETE).
bool IsDeleteDenied(const std::string& posix);

// Removes the folder `name` (raw bytes) of the open folder parentFd with
// everything in it, never following a link: links inside go as entries, and
// so does a folder swapped for a link while the walk runs. With `oneVolume`
// a folder of another volume (a mount inside the tree) is not entered and
// the removal fails.
bool RemoveTreeAt(int parentFd, const std::string& name, bool oneVolume = false);

}  // namespace platform::fs::detail
