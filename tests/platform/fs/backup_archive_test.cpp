// The desktop backup file: a desktop folder comes back byte for byte, a
// backup interrupted at any point leaves nothing under the backup's name,
// and a damaged or hostile archive writes nothing anywhere.
#include "platform/fs/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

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
  ASSERT_EQ(BackupResult::Ok,
            platform::fs::RestoreBackup(temp.Win("b.qx7b"), temp.Win("new\\desk"),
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

// Cancelled by the user, or the program killed in the middle of writing:
// no file carries the backup's name.
TEST(BackupArchive, InterruptedBackupLeavesNoCompleteLookingFile) {
  CTempFolder temp;
  MakeDesktop(temp.Posix("desk"));
  Put(temp.Posix("desk/big.bin"), std::string(3 << 20, 'x'));
  EXPECT_EQ(BackupResult::Cancelled,
            platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header(),
                                      [](std::uint64_t done, std::uint64_t, const std::string&) {
                                        return done < (1u << 20);
                                      }));
  EXPECT_FALSE(fs::exists(temp.Posix("b.qx7b")));
  EXPECT_FALSE(fs::exists(temp.Posix("b.qx7b.partial")));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::fs::WriteBackup(temp.Win("desk"), temp.Win("b.qx7b"), Header(),
                              [](std::uint64_t done, std::uint64_t, const std::string&) {
                                if (done >= (2u << 20)) kill(getpid(), SIGKILL);
                                return true;
                              });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(temp.Posix("b.qx7b")));
  // What was left half-written is not taken for a backup either.
  EXPECT_NE(BackupResult::Ok,
            platform::fs::RestoreBackup(temp.Win("b.qx7b.partial"), temp.Win("out")));
  EXPECT_FALSE(fs::exists(temp.Posix("out")));
}

// An archive written by hand with one entry of its own after the header.
struct HostileEntry {
  const char* what;
  std::string name;
  mode_t type;
  std::string link;  // symlink or hard link target
};

void WriteArchive(const std::string& posix, const std::vector<HostileEntry>& entries,
                  bool header = true) {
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
    archive_entry_set_size(e, type == AE_IFREG && link.empty() ? static_cast<la_int64_t>(data.size()) : 0);
    archive_write_header(a, e);
    if (type == AE_IFREG && link.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  };
  if (header) add(platform::fs::kBackupHeaderEntry, AE_IFREG, "product=Quillfile\nversion=700\n", "", false);
  add("good.txt", AE_IFREG, "fine", "", false);
  for (const HostileEntry& h : entries)
    add(h.name, h.type, "evil", h.link, h.type == AE_IFREG && !h.link.empty());
  archive_write_close(a);
  archive_write_free(a);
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
  ASSERT_NO_FATAL_FAILURE(WriteArchive(temp.Posix("h.qx7b"), {{"", "sub/evil.txt", AE_IFREG, ""}}));
  EXPECT_EQ(BackupResult::UnsafeEntry,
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
  EXPECT_EQ((std::map<std::string, std::string>{{"請求書", "<dir>"}, {"請求書/見積り.pdf", "mine"}}),
            Tree(temp.Posix("dest")));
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
    EXPECT_EQ(BackupResult::NotABackup, platform::fs::RestoreBackup(temp.Win(name), temp.Win("dest")));
    EXPECT_FALSE(fs::exists(temp.Posix("dest")));
  }
}

}  // namespace
