// Path and file utilities of the program: existence tests that answer with
// the system's error codes, path transformations, the protection of the
// program's and the system's folders, drive facts, shortcut files and the
// standard folders fixed at start-up. Paths are CP932 Windows paths; every
// comparison that ignores case upper-cases ASCII letters only
// (MakeUpperSjis), and every search for "\" or "." steps over double-byte
// characters.
#pragma once

#include <string>
#include <string_view>

#include "common/ole_date.h"
#include "platform/win/wintypes.h"

// ---- standard folders ----

// The program's standard folders, each ending with a backslash (Favorites
// may be empty).
struct StandardFolderPaths {
  std::string program;      // the folder of the program file
  std::string data;         // the per-user data folder (GetUserDataFolder)
  std::string myDocuments;  // GetMyDocumentsFolder
  std::string desktop;      // GetDesktopFolder
  std::string memo;         // data + "memo\"
  std::string favorites;    // the shell's Favorites folder + "\", or empty
};

// The folders of this run, filled by InitStandardFolders at start-up.
StandardFolderPaths& StandardFolders();

// Fills StandardFolders(); a folder that cannot be had stays empty.
void InitStandardFolders();

// A shell folder by CSIDL, without a trailing backslash; false when the
// system has no such folder.
bool GetSpecialFolderPath(int csidl, std::string& path);
// The CSIDL_PERSONAL folder + "\", else the program file's drive + "\";
// false only when the program file name cannot be read.
bool GetMyDocumentsFolder(std::string& path);
// The same with CSIDL_DESKTOPDIRECTORY.
bool GetDesktopFolder(std::string& path);
// The application-data folder (else the program's drive) + "\Veltrasoft",
// made when missing, without a trailing backslash.
bool GetMakerDataFolder(std::string& path);
// GetMakerDataFolder + "\Quillary7" (made when missing) + "\".
bool GetUserDataFolder(std::string& path);
// 1: the data folder + "memo"; 2: the Favorites folder (empty when there is
// none); any other number: empty. No trailing backslash.
std::string GetExtendedDesktopFolder(int number);

// ---- existence and kind ----

// Path state codes: 0 the path exists as asked, 2 the name is empty, -1 it
// exists as the other kind (a folder where a file was asked or the
// reverse), any other value the system error code of the attribute query.
int GetFileState(const std::string& path);
// One trailing backslash is dropped first.
int GetFolderState(const std::string& path);
// 0 when a file or a folder exists; one trailing backslash is dropped.
int CheckPathExists(const std::string& path);

// True when a search for folder + "\*.*" finds any entry ("." included),
// so an existing, reachable folder answers true even when empty.
bool FolderHasEntries(const std::string& folder);
// True when a probe file "test_<n>.tmp" can be created (and is deleted
// again) in the folder.
bool IsFolderWritable(const std::string& folder);
// The file's last-write time as a local date value (valid), or with status
// invalid when it cannot be converted; false when the attributes cannot be
// read.
bool GetFileLastWriteTime(const std::string& path, COleDateTime& date);
// The message for a system error code: true for 2, 5, 19 and 112; false
// with "不明" for any other.
bool GetFileErrorText(DWORD error, std::string& text);

// ---- path transformations ----

// The path cut at its last "." with `extension` (dot included) appended;
// appended to the whole path when the last "." lies before the last "\" or
// there is none.
std::string ChangeFileExtension(const std::string& path, const std::string& extension);
// The first free name base + n + extension for n = 2 to 100002
// ("C:\a\b.txt" gives "C:\a\b2.txt"); empty when all are taken.
std::string MakeUniqueFileName(const std::string& path);
// Replaces the path in `buffer` (of `size` bytes) by the true names of its
// components as they are stored. Note the inverted answer: false when the
// buffer was replaced, true (buffer untouched) when the path cannot be
// expanded.
bool ExpandLongPathName(char* buffer, size_t size);
// 0 with the UNC form of a path (unchanged for "\\..."; a network drive's
// letter replaced by its share); the network error code; -1 for a path
// that begins neither with "\\" nor with a drive letter and ":".
int ConvertToUncPath(const std::string& path, std::string& unc);
// Re-roots a relative folder path: 1 when `path` equals `oldRoot` ignoring
// case (it becomes `newRoot`), 2 when it lies below it (the old root's part
// is replaced by `newRoot`), 0 otherwise with `path` unchanged.
int RebasePath(std::string& path, const std::string& oldRoot, const std::string& newRoot);
// The same on folder records (any record with a text member Path).
template <typename Record>
int RebaseFolderPath(Record& record, Record oldRoot, const std::string& newRoot) {
  return RebasePath(record.Path, oldRoot.Path, newRoot);
}
// A readable description of a network location "\\srv\docs\2024\qx7.mdb":
// "'srv' の docs の 2024" (the file name is left out).
std::string DescribeFolderPath(const std::string& path);
// The settings folder beside a desktop's main file: "C:\d\qx7.mdb" gives
// "C:\d\_qx7setting"; empty for a path without a backslash.
std::string GetSettingsFolderPath(const std::string& databasePath);

// ---- protection ----

// 0 an ordinary folder (also any UNC path and the user's own folders);
// 1 the program folder, 2 an ancestor of it, 3 inside it; 4 the Windows
// folder, 5 an ancestor of it, 6 inside it; -1 when the Windows folder
// cannot be read.
int GetSystemFolderRelation(const std::string& folder);
// True for file names that never become documents: drivers and libraries,
// backups, "Thumbs.db", lock files and the program's own management files.
bool IsSystemOrManagementFile(const std::string& name);
// True (stop) after a message naming `operation` (for instance the word for
// copying) when the folder is missing, is a file or is hidden; false when it
// can be used. Paths of at most two characters are always usable.
bool CheckDestinationFolder(const std::string& folder, const std::string& operation);

// ---- drives ----

// GetVolumeInformation of a root with critical-error boxes suppressed.
BOOL GetVolumeLabelAndSerial(const std::string& root, char* label, DWORD labelSize, DWORD& serial);
// 0 with the bytes free to the caller on the drive of `path`, -1 when they
// cannot be read.
int GetDiskFreeBytes(const std::string& path, ULONGLONG& freeBytes);
// True (refuse) after a message when the drive cannot be read or has fewer
// than 16 MiB free; false otherwise.
bool CheckDiskSpace(const std::string& path);

// ---- shortcuts ----

// The target of a shortcut file, UNC form first; empty when it cannot be
// read.
std::string GetShortcutTargetPath(const std::string& linkPath);
// 1 (S_FALSE) for a path that does not end in ".lnk"; S_OK when the link's
// target exists; a failure code when the link cannot be read or its target
// is gone.
HRESULT ResolveShortcut(const std::string& path);
// Points the shortcut file at `target` (a new shortcut when the file does
// not exist yet); S_OK or a failure code.
HRESULT SetShortcutTarget(const std::string& linkPath, const std::string& target);
