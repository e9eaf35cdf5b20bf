#include "platform/fs/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/fs/path_map.h"
#include "platform/sys/lazy_library.h"

// The archive library, opened the first time a backup is written or read.
namespace {

struct ArchiveApi {
  QUILLARY_LAZY_FUNCTION(archive_entry_copy_pathname);
  QUILLARY_LAZY_FUNCTION(archive_entry_filetype);
  QUILLARY_LAZY_FUNCTION(archive_entry_free);
  QUILLARY_LAZY_FUNCTION(archive_entry_hardlink);
  QUILLARY_LAZY_FUNCTION(archive_entry_mtime);
  QUILLARY_LAZY_FUNCTION(archive_entry_mtime_nsec);
  QUILLARY_LAZY_FUNCTION(archive_entry_new);
  QUILLARY_LAZY_FUNCTION(archive_entry_pathname);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_filetype);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_mtime);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_perm);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_size);
  QUILLARY_LAZY_FUNCTION(archive_entry_size);
  QUILLARY_LAZY_FUNCTION(archive_entry_symlink);
  QUILLARY_LAZY_FUNCTION(archive_filter_bytes);
  QUILLARY_LAZY_FUNCTION(archive_free);
  QUILLARY_LAZY_FUNCTION(archive_read_data);
  QUILLARY_LAZY_FUNCTION(archive_read_new);
  QUILLARY_LAZY_FUNCTION(archive_read_next_header);
  QUILLARY_LAZY_FUNCTION(archive_read_open_filename);
  QUILLARY_LAZY_FUNCTION(archive_read_support_filter_zstd);
  QUILLARY_LAZY_FUNCTION(archive_read_support_format_tar);
  QUILLARY_LAZY_FUNCTION(archive_write_add_filter_zstd);
  QUILLARY_LAZY_FUNCTION(archive_write_close);
  QUILLARY_LAZY_FUNCTION(archive_write_data);
  QUILLARY_LAZY_FUNCTION(archive_write_header);
  QUILLARY_LAZY_FUNCTION(archive_write_new);
  QUILLARY_LAZY_FUNCTION(archive_write_open_filename);
  QUILLARY_LAZY_FUNCTION(archive_write_set_format_option);
  QUILLARY_LAZY_FUNCTION(archive_write_set_format_pax_restricted);
};

// Null when a library or one of its functions is missing.
const ArchiveApi* Arc() {
  static const ArchiveApi* const api = []() -> const ArchiveApi* {
    static platform::sys::CLazyLibrary archive(QUILLARY_SONAME_ARCHIVE);
    static ArchiveApi t;
    bool ok = true;
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(archive, archive_entry_copy_pathname);
    QUILLARY_BIND(archive, archive_entry_filetype);
    QUILLARY_BIND(archive, archive_entry_free);
    QUILLARY_BIND(archive, archive_entry_hardlink);
    QUILLARY_BIND(archive, archive_entry_mtime);
    QUILLARY_BIND(archive, archive_entry_mtime_nsec);
    QUILLARY_BIND(archive, archive_entry_new);
    QUILLARY_BIND(archive, archive_entry_pathname);
    QUILLARY_BIND(archive, archive_entry_set_filetype);
    QUILLARY_BIND(archive, archive_entry_set_mtime);
    QUILLARY_BIND(archive, archive_entry_set_perm);
    QUILLARY_BIND(archive, archive_entry_set_size);
    QUILLARY_BIND(archive, archive_entry_size);
    QUILLARY_BIND(archive, archive_entry_symlink);
    QUILLARY_BIND(archive, archive_filter_bytes);
    QUILLARY_BIND(archive, archive_free);
    QUILLARY_BIND(archive, archive_read_data);
    QUILLARY_BIND(archive, archive_read_new);
    QUILLARY_BIND(archive, archive_read_next_header);
    QUILLARY_BIND(archive, archive_read_open_filename);
    QUILLARY_BIND(archive, archive_read_support_filter_zstd);
    QUILLARY_BIND(archive, archive_read_support_format_tar);
    QUILLARY_BIND(archive, archive_write_add_filter_zstd);
    QUILLARY_BIND(archive, archive_write_close);
    QUILLARY_BIND(archive, archive_write_data);
    QUILLARY_BIND(archive, archive_write_header);
    QUILLARY_BIND(archive, archive_write_new);
    QUILLARY_BIND(archive, archive_write_open_filename);
    QUILLARY_BIND(archive, archive_write_set_format_option);
    QUILLARY_BIND(archive, archive_write_set_format_pax_restricted);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define archive_entry_copy_pathname Arc()->archive_entry_copy_pathname
#define archive_entry_filetype Arc()->archive_entry_filetype
#define archive_entry_free Arc()->archive_entry_free
#define archive_entry_hardlink Arc()->archive_entry_hardlink
#define archive_entry_mtime Arc()->archive_entry_mtime
#define archive_entry_mtime_nsec Arc()->archive_entry_mtime_nsec
#define archive_entry_new Arc()->archive_entry_new
#define archive_entry_pathname Arc()->archive_entry_pathname
#define archive_entry_set_filetype Arc()->archive_entry_set_filetype
#define archive_entry_set_mtime Arc()->archive_entry_set_mtime
#define archive_entry_set_perm Arc()->archive_entry_set_perm
#define archive_entry_set_size Arc()->archive_entry_set_size
#define archive_entry_size Arc()->archive_entry_size
#define archive_entry_symlink Arc()->archive_entry_symlink
#define archive_filter_bytes Arc()->archive_filter_bytes
#define archive_free Arc()->archive_free
#define archive_read_data Arc()->archive_read_data
#define archive_read_new Arc()->archive_read_new
#define archive_read_next_header Arc()->archive_read_next_header
#define archive_read_open_filename Arc()->archive_read_open_filename
#define archive_read_support_filter_zstd Arc()->archive_read_support_filter_zstd
#define archive_read_support_format_tar Arc()->archive_read_support_format_tar
#define archive_write_add_filter_zstd Arc()->archive_write_add_filter_zstd
#define archive_write_close Arc()->archive_write_close
#define archive_write_data Arc()->archive_write_data
#define archive_write_header Arc()->archive_write_header
#define archive_write_new Arc()->archive_write_new
#define archive_write_open_filename Arc()->archive_write_open_filename
#define archive_write_set_format_option Arc()->archive_write_set_format_option
#define archive_write_set_format_pax_restricted Arc()->archive_write_set_format_pax_restricted

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kBlock = 1 << 20;
constexpr const char* kPartialSuffix = ".partial";

struct ArchiveCloser {
  void operator()(archive* a) const { archive_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string HeaderText(const BackupHeader& header) {
  return "product=" + header.product + "\nversion=" + std::to_string(header.version) +
         "\nnote=" + header.note + "\n";
}

bool ParseHeader(const std::string& text, BackupHeader& header) {
  std::istringstream lines(text);
  bool product = false, version = false;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "product") {
      header.product = value;
      product = true;
    } else if (key == "version") {
      try {
        header.version = std::stoi(value);
        version = true;
      } catch (...) {
        return false;
      }
    } else if (key == "note") {
      header.note = value;
    }
  }
  return product && version;
}

bool AddEntry(archive* a, const std::string& name, const struct stat& st) {
  archive_entry* entry = archive_entry_new();
  archive_entry_copy_pathname(entry, name.c_str());
  archive_entry_set_filetype(entry, S_ISDIR(st.st_mode) ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry, S_ISDIR(st.st_mode) ? 0755 : 0644);
  archive_entry_set_size(entry, S_ISDIR(st.st_mode) ? 0 : st.st_size);
  archive_entry_set_mtime(entry, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  const int r = archive_write_header(a, entry);
  archive_entry_free(entry);
  return r == ARCHIVE_OK || r == ARCHIVE_WARN;
}

// A relative path that stays inside the folder it is restored into.
bool IsSafeRelative(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    if (part.empty() && end != name.size()) return false;  // "a//b"
    start = end + 1;
  }
  return true;
}

std::string WithoutTrailingSlash(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// A header read that gave an entry (ARCHIVE_EOF, above ARCHIVE_OK, gives
// none).
bool IsEntry(int r) { return r == ARCHIVE_OK || r == ARCHIVE_WARN; }

ArchivePtr OpenForReading(const std::string& posix) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_zstd(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), posix.c_str(), kBlock) != ARCHIVE_OK) return nullptr;
  return a;
}

// Reads the header entry, which must come first.
BackupResult ReadHeaderEntry(archive* a, BackupHeader& header) {
  archive_entry* entry = nullptr;
  if (!IsEntry(archive_read_next_header(a, &entry))) return BackupResult::NotABackup;
  if (std::string(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "") !=
      kBackupHeaderEntry)
    return BackupResult::NotABackup;
  const la_int64_t size = archive_entry_size(entry);
  if (size < 0 || size > 65536) return BackupResult::NotABackup;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0 && archive_read_data(a, text.data(), text.size()) != size)
    return BackupResult::NotABackup;
  return ParseHeader(text, header) ? BackupResult::Ok : BackupResult::NotABackup;
}

// Undoes a restore: files first, then folders, deepest first.
void RemoveMade(const std::vector<std::string>& files, const std::vector<std::string>& dirs) {
  for (const std::string& f : files) unlink(f.c_str());
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) rmdir(it->c_str());
}

// Makes the folders of `relative` below `root`; false when one exists as
// anything but a real folder (a link would lead outside).
bool MakeParents(const std::string& root, const std::string& relative,
                 std::vector<std::string>& made) {
  std::size_t pos = 0;
  while ((pos = relative.find('/', pos)) != std::string::npos) {
    const std::string dir = root + "/" + relative.substr(0, pos);
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
    } else {
      if (mkdir(dir.c_str(), 0755) != 0) return false;
      made.push_back(dir);
    }
    ++pos;
  }
  return true;
}

}  // namespace

BackupResult WriteBackup(const std::string& folder, const std::string& file,
                         const BackupHeader& header, const BackupProgress& progress) {
  std::string root, target;
  if (!ToPosixPath(folder, root) || !ToPosixPath(file, target)) return BackupResult::WriteError;
  if (!Arc()) return BackupResult::WriteError;
  root = WithoutTrailingSlash(root);
  std::error_code ec;
  if (!stdfs::is_directory(root, ec)) return BackupResult::SourceError;

  // What goes in: real folders and files only, the backup itself excluded.
  struct Item {
    std::string relative, path;
    struct stat st;
  };
  std::vector<Item> items;
  std::uint64_t total = 0;
  const std::string partial = target + kPartialSuffix;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (path == target || path == partial) continue;
    Item item;
    if (lstat(path.c_str(), &item.st) != 0) return BackupResult::SourceError;
    if (!S_ISDIR(item.st.st_mode) && !S_ISREG(item.st.st_mode)) continue;
    item.relative = path.substr(root.size() + 1);
    item.path = path;
    if (S_ISREG(item.st.st_mode)) total += static_cast<std::uint64_t>(item.st.st_size);
    items.push_back(std::move(item));
  }
  if (ec) return BackupResult::SourceError;

  ArchivePtr a(archive_write_new());
  archive_write_set_format_pax_restricted(a.get());
  archive_write_add_filter_zstd(a.get());
  // Names go in as their bytes (UTF-8 on disk), whatever the locale, and
  // are read back the same way.
  archive_write_set_format_option(a.get(), "pax", "hdrcharset", "BINARY");
  unlink(partial.c_str());
  if (archive_write_open_filename(a.get(), partial.c_str()) != ARCHIVE_OK)
    return BackupResult::WriteError;
  auto fail = [&](BackupResult result) {
    a.reset();
    unlink(partial.c_str());
    return result;
  };

  const std::string text = HeaderText(header);
  struct stat headerStat {};
  headerStat.st_mode = S_IFREG | 0644;
  headerStat.st_size = static_cast<off_t>(text.size());
  headerStat.st_mtim.tv_sec = time(nullptr);
  if (!AddEntry(a.get(), kBackupHeaderEntry, headerStat) ||
      archive_write_data(a.get(), text.data(), text.size()) != static_cast<la_ssize_t>(text.size()))
    return fail(BackupResult::WriteError);

  std::vector<char> buffer(kBlock);
  std::uint64_t done = 0;
  for (const Item& item : items) {
    if (progress && !progress(done, total, item.relative)) return fail(BackupResult::Cancelled);
    if (S_ISDIR(item.st.st_mode)) {
      if (!AddEntry(a.get(), item.relative + "/", item.st)) return fail(BackupResult::WriteError);
      continue;
    }
    Fd in;
    in.fd = open(item.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0) return fail(BackupResult::SourceError);
    // The size written in the entry's header is the one the data must have.
    if (!AddEntry(a.get(), item.relative, st)) return fail(BackupResult::WriteError);
    off_t left = st.st_size;
    while (left > 0) {
      const ssize_t n = read(in.fd, buffer.data(),
                             std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(left)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(BackupResult::SourceError);  // shrank while read
      if (archive_write_data(a.get(), buffer.data(), static_cast<std::size_t>(n)) != n)
        return fail(BackupResult::WriteError);
      left -= n;
      done += static_cast<std::uint64_t>(n);
      if (progress && !progress(done, total, item.relative)) return fail(BackupResult::Cancelled);
    }
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) return fail(BackupResult::WriteError);
  a.reset();
  // Only a whole file on disk takes the backup's name.
  {
    Fd out;
    out.fd = open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (out.fd < 0 || fsync(out.fd) != 0) return fail(BackupResult::WriteError);
  }
  if (rename(partial.c_str(), target.c_str()) != 0) return fail(BackupResult::WriteError);
  if (progress) progress(total, total, {});
  return BackupResult::Ok;
}

BackupResult ReadBackupHeader(const std::string& file, BackupHeader& header) {
  std::string posix;
  if (!ToPosixPath(file, posix) || !Arc()) return BackupResult::NotABackup;
  ArchivePtr a = OpenForReading(posix);
  if (!a) return BackupResult::NotABackup;
  return ReadHeaderEntry(a.get(), header);
}

BackupResult RestoreBackup(const std::string& file, const std::string& folder,
                           const BackupProgress& progress) {
  std::string posix, root;
  if (!ToPosixPath(file, posix) || !ToPosixPath(folder, root) || !Arc())
    return BackupResult::NotABackup;
  root = WithoutTrailingSlash(root);

  // The header first: what is no backup of ours makes no folder.
  {
    ArchivePtr probe = OpenForReading(posix);
    BackupHeader header;
    if (!probe) return BackupResult::NotABackup;
    if (BackupResult r = ReadHeaderEntry(probe.get(), header); r != BackupResult::Ok) return r;
  }
  struct stat fileStat;
  if (stat(posix.c_str(), &fileStat) != 0) return BackupResult::NotABackup;
  // Progress runs over the backup file's bytes, read once.
  const std::uint64_t total = static_cast<std::uint64_t>(fileStat.st_size);

  std::vector<std::string> madeFiles, madeDirs;
  struct stat rootStat;
  if (lstat(root.c_str(), &rootStat) != 0) {
    std::string existing = root;
    // Make the destination and the folders above it that are missing.
    std::vector<std::string> missing;
    while (!existing.empty() && lstat(existing.c_str(), &rootStat) != 0) {
      missing.push_back(existing);
      existing = stdfs::path(existing).parent_path().string();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (mkdir(it->c_str(), 0755) != 0) {
        RemoveMade(madeFiles, madeDirs);
        return BackupResult::WriteError;
      }
      madeDirs.push_back(*it);
    }
  } else if (!S_ISDIR(rootStat.st_mode)) {
    return BackupResult::WriteError;
  }
  auto fail = [&](BackupResult result) {
    RemoveMade(madeFiles, madeDirs);
    return result;
  };

  ArchivePtr a = OpenForReading(posix);
  BackupHeader header;
  if (!a || ReadHeaderEntry(a.get(), header) != BackupResult::Ok)
    return fail(BackupResult::NotABackup);
  std::vector<char> buffer(kBlock);
  std::uint64_t done = 0;
  archive_entry* entry = nullptr;
  int r;
  while (IsEntry(r = archive_read_next_header(a.get(), &entry))) {
    // Every entry is checked before anything of it is written; a refused
    // entry undoes the whole restore, so a damaged or hostile archive
    // leaves nothing behind.
    const char* entryName = archive_entry_pathname(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (!entryName || !IsSafeRelative(WithoutTrailingSlash(entryName)) ||
        (type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) ||
        archive_entry_symlink(entry))
      return fail(BackupResult::UnsafeEntry);
    const std::string name = WithoutTrailingSlash(entryName);
    done = static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1));
    if (progress && !progress(std::min(done, total), total, name))
      return fail(BackupResult::Cancelled);
    if (!MakeParents(root, name, madeDirs)) return fail(BackupResult::UnsafeEntry);
    const std::string path = root + "/" + name;
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      struct stat st;
      if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fail(BackupResult::DestinationTaken);
      } else if (mkdir(path.c_str(), 0755) != 0) {
        return fail(BackupResult::WriteError);
      } else {
        madeDirs.push_back(path);
      }
      continue;
    }
    Fd out;
    out.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out.fd < 0)
      return fail(errno == EEXIST ? BackupResult::DestinationTaken : BackupResult::WriteError);
    madeFiles.push_back(path);
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) return fail(BackupResult::NotABackup);
      if (!WriteAll(out.fd, buffer.data(), static_cast<std::size_t>(n)))
        return fail(BackupResult::WriteError);
      done = static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1));
      if (progress && !progress(std::min(done, total), total, name))
        return fail(BackupResult::Cancelled);
    }
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    futimens(out.fd, times);
  }
  if (r != ARCHIVE_EOF) return fail(BackupResult::NotABackup);
  if (progress) progress(total, total, {});
  return BackupResult::Ok;
}

}  // namespace platform::fs
