// The desktop backup file: a zstd-compressed tar (POSIX pax) archive.
//
// Layout, in this order:
//   ".quillary-backup"      a small text file of "key=value" lines:
//                           product=<name>, version=<number>, note=<text>
//                           (CP932 text as stored by the program);
//   the desktop folder's contents, with paths relative to that folder
//   ("sub/name.jpg"), directories before their files; names are the
//   folder's own (UTF-8) bytes. Only regular files and directories are
//   stored; links and special files are left out.
//   ".quillary-backup-end"  the last entry: "entries=<n>" and "bytes=<n>",
//                           the count of the entries between the two and
//                           the bytes of their files.
//
// A backup is written to "<file>.<id>.partial" beside the target and
// renamed to its name only once it is whole and on disk, so a file under
// the backup's name is always complete. A restore succeeds only when the
// archive is whole: its end entry is read, counts every entry written and
// is the last. It refuses an archive with any entry that would leave the
// destination (absolute paths, "..", links, special files). It writes into
// a staging folder beside the destination and puts that in place only when
// everything is written: a new or empty destination is replaced by it, the
// entries of a destination that holds other things already are moved in
// when none of their names is taken. It never replaces a file, and leaves
// nothing of a refused or failed archive behind.
//
// While a backup or restore runs it notes what it makes in the work folder
// (SetBackupWorkFolder); what a killed one left is removed the next time
// one runs, or when the program starts (RemoveBackupLeftovers), as far as
// the notes prove it the killed one's own.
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
  NotABackup,        // unreadable, damaged, cut short, or without the header entry
  UnsafeEntry,       // an entry would leave the destination or is no plain file
  DestinationTaken,  // a file or folder to restore exists already
};

// Progress: bytes done of all, and the entry at hand (UTF-8); false cancels.
using BackupProgress =
    std::function<bool(std::uint64_t done, std::uint64_t total, const std::string& entry)>;

// The header's and the end's entry names inside the archive.
constexpr const char* kBackupHeaderEntry = ".quillary-backup";
constexpr const char* kBackupEndEntry = ".quillary-backup-end";

// The folder (Windows path; made private to the user when missing) where
// backups and restores note what they make while they run. Without one
// nothing is noted and nothing is removed later.
bool SetBackupWorkFolder(const std::string& windowsFolder);

// Removes what killed backups and restores left behind: a partial backup
// file, a restore's staging folder, the entries a killed restore had moved
// into a destination, and the folders it had made for it; only what their
// notes name, and only while it is what they made. The number of notes
// settled. Notes of a backup or restore still running are left alone.
int RemoveBackupLeftovers();

// Writes the backup of `folder` (Windows path) to `file` (Windows path).
BackupResult WriteBackup(const std::string& folder, const std::string& file,
                         const BackupHeader& header, const BackupProgress& progress = {});

// Reads the header of the backup `file`.
BackupResult ReadBackupHeader(const std::string& file, BackupHeader& header);

// Restores the backup `file` into `folder` (made when missing); progress
// counts the backup file's bytes read. On any refusal, failure or cancel
// nothing of the restore is left. The files are written into a staging
// folder beside the destination that only this user can enter, and what
// goes into place is exactly what was written there.
BackupResult RestoreBackup(const std::string& file, const std::string& folder,
                           const BackupProgress& progress = {});

}  // namespace platform::fs
