#include "platform/db/db_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "platform/db/sha256.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"

namespace platform::db {
namespace {

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::string Hex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string Digest(std::string_view salt, std::string_view passwordCp932) {
  // The digest is taken over the UTF-8 form, so it does not depend on the
  // program's code page.
  std::string password(passwordCp932);
  if (auto utf8 = platform::text::ToUtf8(passwordCp932)) password = *utf8;
  auto digest = Sha256(std::string(salt) + password);
  return Hex(digest.data(), digest.size());
}

bool IsOpenInProcess(const struct stat& st);

}  // namespace

bool ToPosixPath(std::string_view windowsCp932, std::string& posixUtf8) {
  return platform::fs::ToPosixPath(windowsCp932, posixUtf8);
}

FileCheck CheckDatabaseFile(const std::string& posixPath) {
  struct stat st {};
  if (stat(posixPath.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileCheck::Missing : FileCheck::NoAccess;
  }
  if (!S_ISREG(st.st_mode)) return FileCheck::NotAFile;
  // A file a connection of this process has open was checked when it was
  // opened, and closing a descriptor of it here would drop the engine's
  // locks on it in the middle of another connection's transaction.
  if (IsOpenInProcess(st)) return FileCheck::Ok;
  int fd = open(posixPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileCheck::NoAccess;
  unsigned char header[100];
  ssize_t got = read(fd, header, sizeof(header));
  close(fd);
  if (got != static_cast<ssize_t>(sizeof(header))) return FileCheck::NotDatabase;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return FileCheck::NotDatabase;

  uint32_t pageSize = (uint32_t{header[16]} << 8) | header[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
    return FileCheck::Damaged;
  if (header[18] < 1 || header[18] > 2 || header[19] < 1 || header[19] > 2)
    return FileCheck::Damaged;
  if (header[21] != 64 || header[22] != 32 || header[23] != 32) return FileCheck::Damaged;
  if (BigEndian32(header + 68) != kApplicationId) return FileCheck::NotDatabase;

  // A file cut short is damaged, unless an interrupted transaction left a
  // journal that will put it right on the first read.
  struct stat journal {};
  bool hotJournal = stat((posixPath + "-journal").c_str(), &journal) == 0 && journal.st_size > 0;
  if (!hotJournal) {
    auto size = static_cast<uint64_t>(st.st_size);
    if (size % pageSize != 0) return FileCheck::Damaged;
    uint32_t pages = BigEndian32(header + 28);
    bool pagesValid = BigEndian32(header + 24) == BigEndian32(header + 92);
    if (pagesValid && pages != 0 && uint64_t{pages} * pageSize > size) return FileCheck::Damaged;
  }
  return FileCheck::Ok;
}

std::string MakePasswordRecord(std::string_view passwordCp932) {
  if (passwordCp932.empty()) return {};
  unsigned char salt[16];
  std::random_device random;
  for (unsigned char& b : salt) b = static_cast<unsigned char>(random());
  std::string saltHex = Hex(salt, sizeof(salt));
  return "sha256$" + saltHex + "$" + Digest(saltHex, passwordCp932);
}

bool PasswordMatches(std::string_view record, std::string_view passwordCp932) {
  if (record.empty()) return true;
  constexpr std::string_view kScheme = "sha256$";
  if (record.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view rest = record.substr(kScheme.size());
  size_t dollar = rest.find('$');
  if (dollar == std::string_view::npos) return false;
  std::string expected = Digest(rest.substr(0, dollar), passwordCp932);
  std::string_view stored = rest.substr(dollar + 1);
  // Compare without an early exit.
  if (stored.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    diff |= static_cast<unsigned char>(stored[i] ^ expected[i]);
  }
  return diff == 0;
}

std::string FileUri(const std::string& posixPath, bool readOnly) {
  std::string uri = "file:";
  static const char kDigits[] = "0123456789ABCDEF";
  for (unsigned char c : posixPath) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kDigits[c >> 4];
      uri += kDigits[c & 15];
    }
  }
  uri += readOnly ? "?mode=ro" : "?mode=rw";
  return uri;
}

namespace {

// The open database files by device and inode, with how many connections
// hold each. A connection kept in a static object (the program's filing
// store) is closed by that object's destructor when the process exits, which
// may run after this file's statics are gone: the registry is therefore
// never destroyed.
struct OpenFileRegistry {
  std::mutex lock;
  std::map<std::pair<uint64_t, uint64_t>, int> files;
};

OpenFileRegistry& OpenFiles() {
  static OpenFileRegistry* const registry = new OpenFileRegistry;
  return *registry;
}

bool IsOpenInProcess(const struct stat& st) {
  OpenFileRegistry& registry = OpenFiles();
  std::lock_guard guard(registry.lock);
  return registry.files.count(
             {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) > 0;
}

}  // namespace

bool NoteFileOpened(const std::string& posixPath, FileKey& key) {
  struct stat st {};
  if (stat(posixPath.c_str(), &st) != 0) return false;
  key = FileKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  OpenFileRegistry& registry = OpenFiles();
  std::lock_guard guard(registry.lock);
  ++registry.files[{key.device, key.inode}];
  return true;
}

void NoteFileClosed(const FileKey& key) {
  OpenFileRegistry& registry = OpenFiles();
  std::lock_guard guard(registry.lock);
  auto it = registry.files.find({key.device, key.inode});
  if (it != registry.files.end() && --it->second <= 0) registry.files.erase(it);
}

bool IsFileOpenInProcess(const std::string& posixPath) {
  struct stat st {};
  if (stat(posixPath.c_str(), &st) != 0) return false;
  return IsOpenInProcess(st);
}

}  // namespace platform::db
