// The desktop backup file: a zstd-compressed tar (POSIX pax) archive.
//
// Layout, in this order:
//   ".quillary-backup"   a small text file of "key=value" lines:
//                        product=<name>, version=<number>, note=<text>
//                        (CP932 text as stored by the program);
//   the desktop folder's contents, with paths relative to that folder
//   ("sub/name.jpg"), directories before their files; names are the
//   folder's own (UTF-8) bytes. Only regular files and directories are
//   stored; links and special files are left out.
//
// A backup is written to "<file>.partial" beside the target and renamed to
// its name only once it is whole and on disk, so a file under the backup's
// name is always complete. Restore refuses an archive with any entry that
// would leave the destination (absolute paths, "..", links, special files),
// writes nothing outside the destination, leaves nothing of a refused
// archive behind, and never replaces an existing file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::fs {

struct BackupHeader {
  std::string product;  // CP932
  int version = 0;
  std::string note;  // CP932
};

enum class BackupResult {
  Ok,
  Cancelled,
  SourceError,       // the folder or a file of it cannot be read
  WriteError,        // the backup file or a restored file cannot be written
  NotABackup,        // unreadable, damaged, or without the header entry
  UnsafeEntry,       // an entry would leave the destination or is no plain file
  DestinationTaken,  // a file to restore exists already
};

// Progress: bytes done of all, and the entry at hand (UTF-8); false cancels.
using BackupProgress =
    std::function<bool(std::uint64_t done, std::uint64_t total, const std::string& entry)>;

// The header's entry name inside the archive.
constexpr const char* kBackupHeaderEntry = ".quillary-backup";

// Writes the backup of `folder` (Windows path) to `file` (Windows path).
BackupResult WriteBackup(const std::string& folder, const std::string& file,
                         const BackupHeader& header, const BackupProgress& progress = {});

// Reads the header of the backup `file`.
BackupResult ReadBackupHeader(const std::string& file, BackupHeader& header);

// Restores the backup `file` into `folder` (made when missing); progress
// counts the backup file's bytes read. Entries are checked one by one as
// they come; on any refusal, failure or cancel the files and folders made
// so far are removed again.
BackupResult RestoreBackup(const std::string& file, const std::string& folder,
                           const BackupProgress& progress = {});

}  // namespace platform::fs
