// The desktop backup file: a desktop folder comes back byte for byte, a
// backup or restore interrupted at any point leaves nothing under the
// backup's or the destination's name and what it left goes at the next run,
// and a damaged, cut or hostile archive writes nothing anywhere.
#include "platform/fs/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "tests/support/pipe_watch.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::fs::BackupHeader;
using platform::fs::BackupResult;
using quillary::testing::CTempFolder;

void Put(const std::string& posix, const std::string& content) {
  fs::create_directories(fs::path(posix).parent_path());
  std::ofstream(posix, std::ios::binary) << content;
}

std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file and folder below `root`: relative path -> content ("<dir>").
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    tree[rel] = e.is_directory() ? "<dir>" : Slurp(e.path().string());
  }
  return tree;
}

BackupHeader Header() { return {"Quillfile", 700, ""}; }

// A desktop folder with Japanese names, a subfolder, an empty file and
// bytes of every value.
void MakeDesktop(const std::string& root) {
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i * 7 % 256);
  Put(root + "/qx7.mdb", binary);
  Put(root + "/qx7thumb.mdb", binary.substr(0, 1000));
  Put(root + "/請求書/見積り.pdf", "%PDF-1.4 見積り");
  Put(root + "/請求書/空.txt", "");
  Put(root + "/表示/写真 1.jpg", binary.substr(5, 4000));
  fs::create_directories(root + "/空のフォルダ");
}

TEST(BackupArchive, DesktopComesBackWhole) {
  CTempFolder temp;
  MakeDesktop(temp.Posix("desk"));
  ASSERT_EQ(BackupResult::Ok, platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"),
                                                        {"Quillfile", 700, "メモ"}));
  EXPECT_FALSE(fs::exists(temp.Posix("b.qx7b.partial")));
  BackupHeader header;
  ASSERT_EQ(BackupResult::Ok, platform::fs::ReadBackupHeader(temp.Win("b.qx7b"), header));
  EXPECT_EQ("Quillfile", header.product);
  EXPECT_EQ(700, header.version);
  EXPECT_EQ("メモ", header.note);

  std::uint64_t last = 0, total = 0;
  ASSERT_EQ(BackupResult::Ok, platform::fs::RestoreBackup(
                                  temp.Win("b.qx7b"), temp.Win("new\\desk"),
                                  [&](std::uint64_t done, std::uint64_t all, const std::string&) {
                                    EXPECT_GE(done, last);
                                    last = done;
                                    total = all;
                                    return true;
                                  }));
  EXPECT_EQ(Tree(temp.Posix("desk")), Tree(temp.Posix("new/desk")));
  EXPECT_EQ(total, last);
  EXPECT_EQ(fs::file_size(temp.Posix("b.qx7b")), total);
}

// A pipe, a socket and a link to a pipe in the desktop's folder and in a
// folder of it hold no backup: it never waits in a pipe's opening, and it
// brings back the files and folders alone.
TEST(BackupArchive, PipesSocketsAndLinksAreLeftOut) {
  CTempFolder temp;
  MakeDesktop(temp.Posix("desk"));
  const std::map<std::string, std::string> files = Tree(temp.Posix("desk"));
  std::vector<std::string> pipes;
  for (const std::string& place : {temp.Posix("desk"), temp.Posix("desk/請求書")})
    ASSERT_TRUE(quillary::testing::MakeSpecialEntries(place, pipes)) << place;
  quillary::testing::CPipeWatch watch(pipes);
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  EXPECT_FALSE(watch.Stop()) << "the backup waited in a pipe's opening";
  ASSERT_EQ(BackupResult::Ok, platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win("new")));
  EXPECT_EQ(files, Tree(temp.Posix("new")));
}

// A multi-page image a registration kept beside its pages is hidden, and a
// refresh passes over it only while it stays hidden: the restored files and
// folders carry the hidden and system bits of the backed-up ones, whether
// the file system keeps them in extended attributes or the layer's own
// store keeps them.
class BackupAttributes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", temp.Posix("state").c_str(), 1);
    platform::fs::detail::SetExtendedAttributesRefused(GetParam());
  }
  void TearDown() override {
    platform::fs::detail::SetExtendedAttributesRefused(false);
    unsetenv("XDG_STATE_HOME");
  }
  CTempFolder temp;
};

TEST_P(BackupAttributes, HiddenFilesAndFoldersComeBackHidden) {
  MakeDesktop(temp.Posix("desk"));
  Put(temp.Posix("desk/contract.tif"), "II* three pages");
  Put(temp.Posix("desk/docs/quote.pdf"), "%PDF-1.4");
  Put(temp.Posix("desk/docs/empty.txt"), "");
  fs::create_directories(temp.Posix("desk/settings"));
  const std::map<std::string, DWORD> kept = {
      {"contract.tif", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {"qx7.mdb", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"settings", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY},
      {"docs", FILE_ATTRIBUTE_DIRECTORY},
      {"docs\\quote.pdf", FILE_ATTRIBUTE_ARCHIVE},
      {"docs\\empty.txt", FILE_ATTRIBUTE_NORMAL},
  };
  for (const auto& [name, attributes] : kept)
    ASSERT_TRUE(SetFileAttributes(temp.Win("desk\\" + name).c_str(), attributes)) << name;
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  // Into a new folder, and into one that holds something else already.
  Put(temp.Posix("full/other.txt"), "x");
  for (const std::string into : {"new\\desk", "full"}) {
    ASSERT_EQ(BackupResult::Ok, platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win(into)))
        << into;
    for (const auto& [name, attributes] : kept)
      EXPECT_EQ(attributes, GetFileAttributes(temp.Win(into + "\\" + name).c_str()))
          << into << " " << name;
  }
  EXPECT_EQ(Tree(temp.Posix("desk")), Tree(temp.Posix("new/desk")));
}

INSTANTIATE_TEST_SUITE_P(ExtendedAttributesOrOwnStore, BackupAttributes, ::testing::Bool());

// Names in a folder (UTF-8), sorted.
std::vector<std::string> Names(const std::string& posix) {
  std::vector<std::string> names;
  if (!fs::exists(posix)) return names;
  for (const auto& e : fs::directory_iterator(posix)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `work` in a child that kills itself when its progress first reaches
// `at` bytes; true when it died so.
bool KilledAt(std::uint64_t at,
              const std::function<void(const platform::fs::BackupProgress&)>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work([at](std::uint64_t done, std::uint64_t, const std::string&) {
      if (done >= at) kill(getpid(), SIGKILL);
      return true;
    });
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// The same at the `at`th report of progress (one comes with every entry
// and every block of data).
bool KilledAtReport(int at, const std::function<void(const platform::fs::BackupProgress&)>& work) {
  const pid_t child = fork();
  if (child == 0) {
    int reports = 0;
    work([&](std::uint64_t, std::uint64_t, const std::string&) {
      if (++reports >= at) kill(getpid(), SIGKILL);
      return true;
    });
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

class BackupWork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::fs::SetBackupWorkFolder(temp.Win("work"))); }
  void TearDown() override { platform::fs::SetBackupWorkFolder(""); }
  CTempFolder temp;
};

// Cancelled by the user, or the program killed in the middle of writing:
// no file carries the backup's name, and what a killed backup left is
// removed at the next start or backup; a partial file it cannot prove its
// own is left.
TEST_F(BackupWork, AnInterruptedBackupLeavesNothingOnceTheNextRuns) {
  MakeDesktop(temp.Posix("desk"));
  Put(temp.Posix("desk/big.bin"), std::string(3 << 20, 'x'));
  Put(temp.Posix("b.qx7b.partial"), "a file of the user's");
  EXPECT_EQ(BackupResult::Cancelled,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header(),
                                      [](std::uint64_t done, std::uint64_t, const std::string&) {
                                        return done < (1u << 20);
                                      }));
  EXPECT_EQ(Names(temp.Posix()), (std::vector<std::string>{"b.qx7b.partial", "desk", "work"}));

  // Killed at points spread over the whole backup.
  const std::uint64_t size = 70000 + 1000 + 4000 + (3 << 20) + 30;
  int kills = 0;
  for (std::uint64_t at = 0; at < size; at += size / 6) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(KilledAt(at, [&](const platform::fs::BackupProgress& progress) {
      platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header(), progress);
    }));
    ++kills;
    EXPECT_FALSE(fs::exists(temp.Posix("b.qx7b")));
    EXPECT_EQ(Names(temp.Posix()).size(), 4u) << "the killed backup's partial file";
    EXPECT_EQ(1, platform::fs::RemoveBackupLeftovers());  // as at the next start
    EXPECT_EQ(Names(temp.Posix()), (std::vector<std::string>{"b.qx7b.partial", "desk", "work"}));
    EXPECT_TRUE(Names(temp.Posix("work")).empty());
  }
  // The next backup removes what the last one left, and is whole.
  ASSERT_TRUE(KilledAt(1u << 20, [&](const platform::fs::BackupProgress& progress) {
    platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header(), progress);
  }));
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  EXPECT_EQ(Names(temp.Posix()),
            (std::vector<std::string>{"b.qx7b", "b.qx7b.partial", "desk", "work"}));
  EXPECT_EQ(Slurp(temp.Posix("b.qx7b.partial")), "a file of the user's");
  ASSERT_EQ(BackupResult::Ok, platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win("out")));
  EXPECT_EQ(Tree(temp.Posix("desk")), Tree(temp.Posix("out")));
  std::printf("backups: %d kills, nothing left after any\n", kills);
}

// A restore killed at any point leaves the destination as it was; what it
// left beside it goes at the next start or restore, which then succeeds.
TEST_F(BackupWork, AKilledRestoreLeavesNoHalfFolder) {
  MakeDesktop(temp.Posix("desk"));
  for (int i = 0; i < 30; ++i)
    Put(temp.Posix("desk/sub/" + std::to_string(i) + ".txt"), std::string(100 + i, 'p'));
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  int reports = 0;
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win("count"),
                                        [&](std::uint64_t, std::uint64_t, const std::string&) {
                                          ++reports;
                                          return true;
                                        }));
  fs::remove_all(temp.Posix("count"));
  // A destination that does not exist yet (below a folder that does not
  // either), and one that holds a file of its own.
  fs::create_directories(temp.Posix("full"));
  Put(temp.Posix("full/mine.txt"), "mine");
  int kills = 0;
  for (const char* destination : {"new/desk", "full"}) {
    for (int at = 1; at < reports; at += reports / 6 + 1) {
      SCOPED_TRACE(std::string(destination) + " at " + std::to_string(at));
      if (!KilledAtReport(at, [&](const platform::fs::BackupProgress& progress) {
            platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win(destination), progress);
          }))
        continue;  // the restore was done before its moment
      ++kills;
      EXPECT_EQ(1, platform::fs::RemoveBackupLeftovers());  // as at the next start
      std::vector<std::string> expected = {"b.qx7b", "desk", "full", "work"};
      if (fs::exists(temp.Posix("new/desk"))) expected.insert(expected.begin() + 3, "new");
      EXPECT_EQ(Names(temp.Posix()), expected);
      EXPECT_FALSE(fs::exists(temp.Posix("new")) && !fs::exists(temp.Posix("new/desk")))
          << "the folder made for the destination";
      EXPECT_EQ(Tree(temp.Posix("full")),
                (std::map<std::string, std::string>{{"mine.txt", "mine"}}));
      EXPECT_TRUE(Names(temp.Posix("work")).empty());
    }
    ASSERT_EQ(BackupResult::Ok,
              platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win(destination)));
  }
  EXPECT_GE(kills, 8);
  EXPECT_EQ(Tree(temp.Posix("desk")), Tree(temp.Posix("new/desk")));
  std::map<std::string, std::string> merged = Tree(temp.Posix("desk"));
  merged["mine.txt"] = "mine";
  EXPECT_EQ(merged, Tree(temp.Posix("full")));
  std::printf("restores: %d kills, nothing left after any\n", kills);
}

// An archive written by hand with one entry of its own after the header.
struct HostileEntry {
  const char* what;
  std::string name;
  mode_t type;
  std::string link;  // symlink or hard link target
};

// With `end`, the end entry that counts the entries follows (`endText`
// instead when given).
void WriteArchive(const std::string& posix, const std::vector<HostileEntry>& entries,
                  bool header = true, bool end = false, const char* endText = nullptr) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_zstd(a);
  archive_write_set_format_option(a, "pax", "hdrcharset", "BINARY");
  ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(a, posix.c_str()));
  auto add = [&](const std::string& name, mode_t type, const std::string& data,
                 const std::string& link, bool hard) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, name.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, 0644);
    if (!link.empty()) {
      if (hard)
        archive_entry_copy_hardlink(e, link.c_str());
      else
        archive_entry_copy_symlink(e, link.c_str());
    }
    archive_entry_set_size(
        e, type == AE_IFREG && link.empty() ? static_cast<la_int64_t>(data.size()) : 0);
    archive_write_header(a, e);
    if (type == AE_IFREG && link.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  };
  if (header)
    add(platform::fs::kBackupHeaderEntry, AE_IFREG, "product=Quillfile\nversion=700\n", "", false);
  add("good.txt", AE_IFREG, "fine", "", false);
  std::size_t bytes = 4;
  for (const HostileEntry& h : entries) {
    add(h.name, h.type, "evil", h.link, h.type == AE_IFREG && !h.link.empty());
    if (h.type == AE_IFREG && h.link.empty()) bytes += 4;
  }
  if (end) {
    add(platform::fs::kBackupEndEntry, AE_IFREG,
        endText ? std::string(endText)
                : "entries=" + std::to_string(entries.size() + 1) +
                      "\nbytes=" + std::to_string(bytes) + "\n",
        "", false);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The bytes inside a compressed file, and a compressed file of bytes: one
// complete zstd frame whatever the bytes are.
std::string Decompressed(const std::string& posix) {
  archive* a = archive_read_new();
  archive_read_support_filter_zstd(a);
  archive_read_support_format_raw(a);
  std::string bytes;
  archive_entry* e = nullptr;
  if (archive_read_open_filename(a, posix.c_str(), 1 << 16) == ARCHIVE_OK &&
      archive_read_next_header(a, &e) == ARCHIVE_OK) {
    char buffer[1 << 16];
    la_ssize_t n;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  }
  archive_read_free(a);
  return bytes;
}

void Compress(const std::string& posix, const std::string& bytes) {
  archive* a = archive_write_new();
  archive_write_add_filter_zstd(a);
  archive_write_set_format_raw(a);
  ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(a, posix.c_str()));
  archive_entry* e = archive_entry_new();
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
  archive_write_header(a, e);
  archive_write_data(a, bytes.data(), bytes.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
}

// Where the first tar header block of `name` (its extended header, when it
// has one) begins.
std::size_t HeaderOffset(const std::string& tar, const std::string& name) {
  for (std::size_t at = 0; at + 512 <= tar.size(); at += 512) {
    if (tar.compare(at + 257, 5, "ustar") == 0 &&
        std::string(tar.data() + at, 100).find(name) != std::string::npos)
      return at;
  }
  return std::string::npos;
}

// A backup cut short or added to, inside a whole compressed frame, is no
// backup: a restore of it writes nothing and says so.
TEST(BackupArchive, ARestoreSucceedsOnlyWhenTheArchiveIsWhole) {
  CTempFolder temp;
  Put(temp.Posix("desk/a.txt"), "first");
  Put(temp.Posix("desk/b.txt"), "second");
  Put(temp.Posix("desk/c.txt"), "third");
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  const std::string tar = Decompressed(temp.Posix("b.qx7b"));
  ASSERT_FALSE(tar.empty());
  // The order of the files in the archive is the folder's.
  std::vector<std::size_t> files;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) files.push_back(HeaderOffset(tar, name));
  std::sort(files.begin(), files.end());
  const std::size_t end = HeaderOffset(tar, platform::fs::kBackupEndEntry);
  ASSERT_NE(files.back(), std::string::npos);
  ASSERT_NE(end, std::string::npos);

  Compress(temp.Posix("one.qx7b"), tar.substr(0, files[1]));
  Compress(temp.Posix("three.qx7b"), tar.substr(0, end));
  WriteArchive(temp.Posix("counted.qx7b"), {{"", "more.txt", AE_IFREG, ""}}, true, true,
               "entries=3\nbytes=8\n");
  WriteArchive(temp.Posix("after.qx7b"), {}, true, true);
  {
    // The end entry, then one more.
    std::string added = Decompressed(temp.Posix("after.qx7b"));
    const std::string extra = Decompressed(temp.Posix("b.qx7b"));
    Compress(temp.Posix("after.qx7b"),
             added.substr(0, HeaderOffset(added, platform::fs::kBackupEndEntry) + 1024) +
                 extra.substr(files[0], files[1] - files[0]));
  }
  for (const char* name : {"one.qx7b", "three.qx7b", "counted.qx7b", "after.qx7b"}) {
    SCOPED_TRACE(name);
    BackupHeader header;
    EXPECT_EQ(BackupResult::Ok, platform::fs::ReadBackupHeader(temp.Win(name), header));
    EXPECT_EQ(BackupResult::NotABackup,
              platform::fs::RestoreBackup(temp.Win(name), temp.Win("dest")));
    EXPECT_FALSE(fs::exists(temp.Posix("dest")));
  }
  EXPECT_EQ(BackupResult::Ok, platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win("dest")));
  EXPECT_EQ(Tree(temp.Posix("desk")), Tree(temp.Posix("dest")));

  // A backup of the earlier version has no end entry; ending with the
  // archive's end marker, it is whole and restores.
  Compress(temp.Posix("older.qx7b"), tar.substr(0, end) + std::string(1024, '\0'));
  EXPECT_EQ(BackupResult::Ok,
            platform::fs::RestoreBackup(temp.Win("older.qx7b"), temp.Win("older")));
  EXPECT_EQ(Tree(temp.Posix("desk")), Tree(temp.Posix("older")));
}

TEST(BackupArchive, HostileArchivesWriteNothing) {
  CTempFolder temp;
  const std::string outside = temp.Posix("outside");
  fs::create_directories(outside);
  const std::vector<HostileEntry> cases = {
      {"parent", "../outside/evil.txt", AE_IFREG, ""},
      {"deep parent", "a/b/../../../outside/evil.txt", AE_IFREG, ""},
      {"absolute", outside + "/evil.txt", AE_IFREG, ""},
      {"symbolic link", "link", AE_IFLNK, outside},
      {"hard link", "hard", AE_IFREG, outside + "/victim"},
      {"device", "dev", AE_IFCHR, ""},
      {"fifo", "pipe", AE_IFIFO, ""},
  };
  for (const HostileEntry& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(WriteArchive(temp.Posix("h.qx7b"), {c}));
    EXPECT_EQ(BackupResult::UnsafeEntry,
              platform::fs::RestoreBackup(temp.Win("h.qx7b"), temp.Win("dest")));
    EXPECT_FALSE(fs::exists(temp.Posix("dest")));
    EXPECT_TRUE(fs::is_empty(outside));
  }
  // A symbolic link already inside the destination is not followed.
  fs::create_directories(temp.Posix("dest"));
  fs::create_directory_symlink(outside, temp.Posix("dest/sub"));
  ASSERT_NO_FATAL_FAILURE(
      WriteArchive(temp.Posix("h.qx7b"), {{"", "sub/evil.txt", AE_IFREG, ""}}, true, true));
  EXPECT_EQ(BackupResult::DestinationTaken,
            platform::fs::RestoreBackup(temp.Win("h.qx7b"), temp.Win("dest")));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(temp.Posix("dest/good.txt")));
}

TEST(BackupArchive, RestoreNeverReplacesAFile) {
  CTempFolder temp;
  MakeDesktop(temp.Posix("desk"));
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  Put(temp.Posix("dest/請求書/見積り.pdf"), "mine");
  EXPECT_EQ(BackupResult::DestinationTaken,
            platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win("dest")));
  // Untouched, and what the restore had made before it met the file is gone.
  EXPECT_EQ(
      (std::map<std::string, std::string>{{"請求書", "<dir>"}, {"請求書/見積り.pdf", "mine"}}),
      Tree(temp.Posix("dest")));
}

// Another user who can write the destination's folder swaps the restore's
// staging folder, while the restore runs, for one of the same name holding
// links (down to its sub-folders): what goes into place is what the
// restore wrote, or nothing.
TEST(BackupArchive, ARestorePlacesOnlyWhatItWrote) {
  CTempFolder temp;
  MakeDesktop(temp.Posix("desk"));
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  Put(temp.Posix("outside/secret.txt"), "not the desktop's");
  std::function<void(const fs::path&, const fs::path&)> plant;
  plant = [&](const fs::path& real, const fs::path& fake) {
    fs::create_directory(fake);
    fs::create_directory_symlink(temp.Posix("outside"), fake / "planted");
    for (const auto& e : fs::directory_iterator(real))
      if (e.is_directory() && !e.is_symlink()) plant(e.path(), fake / e.path().filename());
  };
  // At the first entry written: the staging folder moved aside, a planted
  // one in its place.
  int swapped = 0;
  const auto swap = [&](std::uint64_t, std::uint64_t, const std::string& name) {
    if (swapped > 0 || name.empty()) return true;
    for (const auto& e : fs::directory_iterator(temp.Posix(""))) {
      const std::string entry = e.path().filename().string();
      if (entry.rfind(".qxrestore", 0) != 0) continue;
      const fs::path aside = temp.Posix("aside-" + entry);
      fs::rename(e.path(), aside);
      plant(aside, e.path());
      ++swapped;
    }
    return true;
  };
  const BackupResult result =
      platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win("dest"), swap);
  ASSERT_EQ(swapped, 1);
  if (result == BackupResult::Ok) {
    EXPECT_TRUE(Tree(temp.Posix("desk")) == Tree(temp.Posix("dest")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.Posix("dest/planted"))));
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.Posix("dest"))));
  }
  EXPECT_EQ(Slurp(temp.Posix("outside/secret.txt")), "not the desktop's");
}

TEST(BackupArchive, WhatIsNoBackupIsRefused) {
  CTempFolder temp;
  MakeDesktop(temp.Posix("desk"));
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header()));
  const std::string whole = Slurp(temp.Posix("b.qx7b"));
  Put(temp.Posix("cut.qx7b"), whole.substr(0, whole.size() / 2));
  Put(temp.Posix("text.qx7b"), "just text");
  ASSERT_NO_FATAL_FAILURE(WriteArchive(temp.Posix("plain.qx7b"), {}, false));
  for (const char* name : {"cut.qx7b", "text.qx7b", "plain.qx7b", "missing.qx7b"}) {
    SCOPED_TRACE(name);
    BackupHeader header;
    if (std::string(name) != "cut.qx7b") {  // a cut file still has its header
      EXPECT_EQ(BackupResult::NotABackup, platform::fs::ReadBackupHeader(temp.Win(name), header));
    }
    EXPECT_EQ(BackupResult::NotABackup,
              platform::fs::RestoreBackup(temp.Win(name), temp.Win("dest")));
    EXPECT_FALSE(fs::exists(temp.Posix("dest")));
  }
}

}  // namespace
