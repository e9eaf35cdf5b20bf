// The database file itself: where a Windows path lies, whether a file is a
// sound database of ours before SQLite touches it, and the records the layer
// keeps inside each file (its password digest and its linked tables).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::db {

// Tables the layer keeps in every file. The catalog lists them as system
// tables; the program never names them.
inline constexpr const char* kPropertiesTable = "MSysDbProps";
inline constexpr const char* kLinksTable = "MSysLinks";
// Marks the files the layer creates (SQLite's application id field).
inline constexpr uint32_t kApplicationId = 0x51444231;

// The POSIX path (UTF-8) of a Windows path (CP932).
bool ToPosixPath(std::string_view windowsCp932, std::string& posixUtf8);

enum class FileCheck {
  Ok,
  Missing,      // no such file
  NotAFile,     // a folder or a device
  NoAccess,     // cannot be read
  NotDatabase,  // not an SQLite file, or one that is not ours
  Damaged,      // our header, but the file is cut short or its header is broken
};

// Reads the file header without opening the file as a database, so nothing
// is ever written to a file that turns out not to be one.
FileCheck CheckDatabaseFile(const std::string& posixPath);

// The password as a file stores it: a salted digest, never the password.
// An empty password gives an empty record, which any password opens.
std::string MakePasswordRecord(std::string_view passwordCp932);
bool PasswordMatches(std::string_view record, std::string_view passwordCp932);

// An SQLite URI for a file, opened without ever creating it.
std::string FileUri(const std::string& posixPath, bool readOnly);

// The database files this process has open, by device and inode. Closing
// any descriptor of such a file would drop the engine's locks on it (POSIX
// record locks belong to the process), so other code asks before it opens
// one by other means.
struct FileKey {
  uint64_t device = 0;
  uint64_t inode = 0;
};
bool NoteFileOpened(const std::string& posixPath, FileKey& key);
void NoteFileClosed(const FileKey& key);
bool IsFileOpenInProcess(const std::string& posixPath);

}  // namespace platform::db
