// libFuzzer entry for the restore of a backup file. The first byte picks
// the form of the rest: the backup file as it is, or the archive's tar
// stream, which is compressed into one zstd frame first (the form a
// damaged backup still has). Whatever the input, a refused restore leaves
// nothing in its parent folder, and an accepted one leaves exactly the
// destination there.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs/backup_archive.h"
#include "platform/fs/path_map.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillary-fuzz-restore-XXXXXX";
    if (!mkdtemp(name.data())) __builtin_trap();
    return name;
  }();
  return folder;
}

std::string Windows(const std::string& posix) {
  std::string windows = "Z:" + posix;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

void WriteRaw(const std::string& posix, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(posix.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void WriteCompressed(const std::string& posix, const std::uint8_t* data, std::size_t size) {
  archive* a = archive_write_new();
  archive_write_add_filter_zstd(a);
  archive_write_set_format_raw(a);
  if (archive_write_open_filename(a, posix.c_str()) != ARCHIVE_OK) __builtin_trap();
  archive_entry* e = archive_entry_new();
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_size(e, static_cast<la_int64_t>(size));
  archive_write_header(a, e);
  if (size > 0) archive_write_data(a, data, size);
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
}

int Entries(const std::string& posix) {
  DIR* dir = opendir(posix.c_str());
  if (!dir) return -1;
  int count = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string file = Folder() + "/input.qx7b";
  const std::string parent = Folder() + "/out";
  if (data[0] & 1)
    WriteCompressed(file, data + 1, size - 1);
  else
    WriteRaw(file, data + 1, size - 1);
  platform::fs::RemovePosixTree(parent);
  if (mkdir(parent.c_str(), 0700) != 0) __builtin_trap();
  platform::fs::BackupHeader header;
  platform::fs::ReadBackupHeader(Windows(file), header);
  const platform::fs::BackupResult result =
      platform::fs::RestoreBackup(Windows(file), Windows(parent + "/dest"));
  // Nothing but the destination, and that only when the restore succeeded.
  if (Entries(parent) != (result == platform::fs::BackupResult::Ok ? 1 : 0)) __builtin_trap();
  if (Entries(Folder()) != 2) __builtin_trap();  // the input and "out"
  platform::fs::RemovePosixTree(parent);
  return 0;
}
