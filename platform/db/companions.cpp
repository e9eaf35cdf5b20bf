// The engine's files beside a database file, and the super-journals a
// commit that died leaves behind.
//
// A commit that spans the main file and an attached one first writes the
// super-journal, the list of the files' journals, then names it in each
// journal, writes the files and deletes it: that deletion is the moment the
// commit is made. (The engine counts every attached file in a write
// transaction, changed or not: with the thumbnail file attached, every
// commit of the main file goes this way.) A journal that names a
// super-journal which is gone is taken for committed and never rolled back,
// so a super-journal may go only when no journal still names it. The engine
// deletes one itself when it rolls back the last journal that names it; a
// commit that died before any journal named its super-journal leaves one
// that nothing will ever name, which the engine never deletes. Such a
// super-journal is removed when a connection that writes the files opens,
// after its first reads rolled back their journals, and again when it
// links a file it writes (the first open of a desktop links its thumbnail
// file after the connection opened), as the engine's own rule allows: only
// with the write lock of every file the connection writes (so no commit of
// another connection is under way on any of them, and none has a journal
// left to roll back), only when every journal it lists is one of those
// files' own and none of them names it, and only a regular file
// under the name the engine gives super-journals, never through a link.
// Anything else stays as it is.
#include "platform/db/companions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/db/connection_impl.h"
#include "platform/sys/fd.h"

namespace platform::db {
namespace {

constexpr std::string_view kSuperJournalMark = "-mj";
// More than the engine can write: its longest path for each of the most
// files one connection can attach.
constexpr off_t kMaxSuperJournalBytes = 256 * 1024;
constexpr uint32_t kMaxNamedLength = 64 * 1024;
// Super-journals looked at per folder in one open; the others wait for the
// next open.
constexpr std::size_t kMaxSuperJournals = 64;
// What ends a journal that names a super-journal: the name's length, its
// checksum, and these bytes.
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view end = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (Lower(end[i]) != Lower(suffix[i])) return false;
  }
  return true;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the super-journal suffix that ends `name` ("-mj" and nine
// hexadecimal digits, as this engine writes it, or eight, as older ones
// did), after at least one character; 0 when there is none.
std::size_t SuperJournalSuffix(std::string_view name) {
  for (const std::size_t digits : {std::size_t{9}, std::size_t{8}}) {
    const std::size_t length = kSuperJournalMark.size() + digits;
    if (name.size() <= length) continue;
    const std::string_view suffix = name.substr(name.size() - length);
    if (!EndsWithNoCase(suffix.substr(0, kSuperJournalMark.size()), kSuperJournalMark)) continue;
    bool hex = true;
    for (char c : suffix.substr(kSuperJournalMark.size())) hex = hex && IsHexDigit(c);
    if (hex) return length;
  }
  return 0;
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

using platform::sys::Fd;

// Opens a regular file for reading, never through a link and never waiting
// on a FIFO; -1 (errno set) otherwise.
int OpenRegular(int dir, const char* name, struct stat& st) {
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the journal `journal` names the super-journal `name` (compared by
// its last component, whichever folder the journal gives): the engine's
// record at the journal's end. False when it names none or another, or is
// not there; true as well when it is there but cannot be read.
bool NamesSuperJournal(const std::string& journal, std::string_view name) {
  struct stat st {};
  Fd file(OpenRegular(AT_FDCWD, journal.c_str(), st));
  if (file.fd < 0) return errno != ENOENT;
  if (st.st_size < 16) return false;
  unsigned char tail[16];
  if (!ReadAt(file.fd, tail, sizeof tail, st.st_size - 16)) return true;
  if (std::memcmp(tail + 8, kJournalMagic, sizeof kJournalMagic) != 0) return false;
  const uint32_t length = BigEndian32(tail);
  if (length == 0 || length > kMaxNamedLength || length > st.st_size - 16) return false;
  std::string named(length, '\0');
  if (!ReadAt(file.fd, named.data(), length, st.st_size - 16 - length)) return true;
  named.resize(std::strlen(named.c_str()));
  return LastComponent(named) == name;
}

// A file the connection writes.
struct DatabaseFile {
  std::string path;     // as the engine names it
  std::string journal;  // the engine's name of its journal
};

// Removes the super-journal `name` of the folder `dir` when it is stale:
// every journal it lists is the journal of a file in `files` that the
// connection holds the write lock of, and none of them names it.
void RemoveWhenStale(int dir, const std::string& name, const std::vector<DatabaseFile>& files) {
  struct stat st {};
  Fd file(OpenRegular(dir, name.c_str(), st));
  if (file.fd < 0 || st.st_size > kMaxSuperJournalBytes) return;
  std::string list(static_cast<std::size_t>(st.st_size), '\0');
  if (!list.empty() && !ReadAt(file.fd, list.data(), list.size(), 0)) return;
  // The journals' names, each ended by a zero byte.
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    const std::string journal = list.substr(at, end - at);
    at = end + 1;
    if (journal.empty()) continue;
    bool ours = false;
    for (const DatabaseFile& database : files) ours = ours || database.journal == journal;
    if (!ours || NamesSuperJournal(journal, name)) return;
  }
  // Removed only while its name is still the file just read.
  struct stat now {};
  if (fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
      now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return;
  unlinkat(dir, name.c_str(), 0);
}

}  // namespace

std::string_view DatabaseOfCompanion(std::string_view name) {
  for (const std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    if (name.size() > suffix.size() && EndsWithNoCase(name, suffix))
      return name.substr(0, name.size() - suffix.size());
  }
  if (const std::size_t suffix = SuperJournalSuffix(name)) {
    return name.substr(0, name.size() - suffix);
  }
  return {};
}

void ConnectionImpl::RemoveStaleSuperJournals() {
  if (!db || IsReadOnly()) return;
  std::vector<DatabaseFile> files;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return;
    }
    Statement list(raw);
    while (sqlite3_step(raw) == SQLITE_ROW) {
      const char* schema = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
      const char* path = schema ? sqlite3_db_filename(db, schema) : nullptr;
      if (!path || !*path) continue;  // the temporary database
      if (sqlite3_db_readonly(db, schema) == 0)
        files.push_back({path, std::string(path) + "-journal"});
    }
  }
  // The super-journals beside the files the connection writes, by folder.
  std::map<std::string, std::vector<std::string>> databases, found;
  for (const DatabaseFile& file : files) {
    const std::size_t slash = file.path.rfind('/');
    if (slash == std::string::npos) continue;
    databases[file.path.substr(0, slash == 0 ? 1 : slash)].push_back(file.path.substr(slash + 1));
  }
  for (const auto& [folder, names] : databases) {
    DIR* entries = opendir(folder.c_str());
    if (!entries) continue;
    std::vector<std::string> here;
    while (const dirent* entry = readdir(entries)) {
      // Exactly as the engine writes the name.
      const std::string_view name = entry->d_name;
      const std::size_t suffix = SuperJournalSuffix(name);
      if (suffix == 0 || here.size() >= kMaxSuperJournals ||
          name.compare(name.size() - suffix, kSuperJournalMark.size(), kSuperJournalMark) != 0)
        continue;
      for (const std::string& database : names) {
        if (name.substr(0, name.size() - suffix) == database) {
          here.emplace_back(name);
          break;
        }
      }
    }
    closedir(entries);
    if (!here.empty()) found[folder] = std::move(here);
  }
  if (found.empty()) return;
  // The write lock of every file, without waiting: a commit of another
  // connection under way is left alone.
  sqlite3_busy_timeout(db, 0);
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    for (const auto& [folder, names] : found) {
      Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (dir.fd < 0) continue;
      for (const std::string& name : names) RemoveWhenStale(dir.fd, name, files);
    }
  }
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(db, static_cast<int>(busyTimeout));
}

}  // namespace platform::db
