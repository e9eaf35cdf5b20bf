// A whole desktop handed on from the tree: staged for a removable-desktop
// disc (the staging folder emptied first, the database files under their
// disc names, missing files asked about) and written as an image that
// xorriso reads back, with a stand-in for the drive; the refusals before
// any work; and the desktop's backup.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <filesystem>
#include <map>

#include "foldertree/desktop_output.h"
#include "foldertree/folder_info.h"
#include "platform/fs/backup_archive.h"
#include "platform/fs/path_map.h"
#include "platform/ui/modal_hook.h"
#include "tests/foldertree/folder_desk.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/test_tools.h"

extern char** environ;

namespace tree_test {
namespace {

namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::disc::DiscResult;

// Every entry below `root`: "<dir>", or the size and a digest of the file.
std::string Digest(const std::string& content) {
  return std::to_string(content.size()) + ":" + std::to_string(std::hash<std::string>()(content));
}

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    tree[fs::relative(e.path(), root).string()] =
        e.is_directory() ? "<dir>" : Digest(ReadFile(e.path().string()));
  return tree;
}

int Xorriso(std::vector<std::string> args, const std::string& log) {
  args.insert(args.begin(), {"xorriso", "-local_charset", "UTF-8"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, "xorriso", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DesktopOutputTest : public FolderCommandsTest {
 protected:
  void SetUp() override {
    FolderCommandsTest::SetUp();
    m_saved = TheDiscWriter();
    TheDiscWriter().findDrives = [this] {
      ++m_driveLookups;
      return m_drives;
    };
    TheDiscWriter().burn = [this](const std::string& image, const std::string& drive,
                                  const platform::disc::DiscProgress& progress) {
      m_burntOn = drive;
      std::string posix;
      platform::fs::ToPosixPath(image, posix);
      fs::copy_file(posix, Posix("burnt.iso"), fs::copy_options::overwrite_existing);
      progress(1, 2);
      return m_burnResult;
    };
    // A document with a Japanese name in a folder of its own, and a row
    // whose file is missing.
    MakeFolder(Posix(Utf8("desk/請求書")));
    MakeFile(Posix(Utf8("desk/請求書/見積り.pdf")), "%PDF-1.4");
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    FolderRecord folder;
    folder.Path = "請求書";
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), folder, false));
    for (const char* title : {"見積り", "ghost"}) {
      ItemRecord item;
      item.Title = title;
      item.Ext = "pdf";
      item.ItemType = 3;
      item.FolderNo = folder.FolderNo;
      ASSERT_TRUE(session.GetDb()->AddItem(item));
    }
  }
  void TearDown() override {
    TheDiscWriter() = m_saved;
    FolderCommandsTest::TearDown();
  }

  std::string Staging() {
    std::string posix;
    platform::fs::ToPosixPath(DiscStagingFolder(), posix);
    return posix;
  }

  // Scripts the figures dialog; `beforeOk` runs while it is up.
  void AcceptFigures(std::function<void()> beforeOk = nullptr) {
    ui::ScriptToolkitDialog([beforeOk](wxDialog& dialog) {
      EXPECT_NE(nullptr, dynamic_cast<CDlgFolderProperty*>(&dialog));
      if (beforeOk) beforeOk();
      return static_cast<int>(wxID_OK);
    });
  }

  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const ui::ModalRecord& r : ui::ModalRecords())
      if (r.kind == ui::ModalKind::MessageBox) texts.push_back(r.text);
    return texts;
  }

  DiscWriter m_saved;
  std::vector<std::string> m_drives = {"/dev/sr7"};
  int m_driveLookups = 0;
  std::string m_burntOn;
  DiscResult m_burnResult = DiscResult::Ok;
};

TEST_F(DesktopOutputTest, DiscHoldsTheDesktopsFilesAndDatabases) {
  QUILLARY_SKIP_WITHOUT_TOOL("xorriso", "xorriso");
  MakeTree();
  // Left over from an earlier disc: gone from this one.
  MakeFile(Staging() + "/old/stale.txt");
  ASSERT_TRUE(TheFilingStore().OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  ASSERT_TRUE(TheFilingStore().Db().IsOpen());
  ui::ClearModalRecords();
  AcceptFigures();
  ui::ScriptMessageBox(IDOK);
  ASSERT_EQ(CFolderTree::OUTPUT_DONE, m_tree->MakeRemovableDisc(Find("desk")));
  EXPECT_EQ(0u, ui::PendingModalScripts());
  EXPECT_EQ(std::vector<std::string>{"ディスクへの書き込みが完了しました。"}, Texts());
  EXPECT_EQ("/dev/sr7", m_burntOn);

  // The database files may change once reopened; what is staged is their
  // copy of the moment, under the disc's names.
  const std::map<std::string, std::string> staged = Tree(Staging());
  std::vector<std::string> names;
  for (const auto& [name, digest] : staged) names.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"a", "a/x", "a/x/doc.txt", "ab", "b", "qx7.mdb",
                                      "qx7thumb.mdb", Utf8("請求書"), Utf8("請求書/見積り.pdf")}),
            names);
  EXPECT_EQ(Digest("x"), staged.at("a/x/doc.txt"));
  EXPECT_EQ(Digest("%PDF-1.4"), staged.at(Utf8("請求書/見積り.pdf")));
  EXPECT_EQ("SQLite format 3", ReadFile(Staging() + "/qx7.mdb").substr(0, 15));
  EXPECT_EQ("SQLite format 3", ReadFile(Staging() + "/qx7thumb.mdb").substr(0, 15));
  // The disc holds exactly what was staged.
  ASSERT_EQ(0, Xorriso({"-osirrox", "on", "-indev", Posix("burnt.iso"), "-extract", "/",
                        Posix("disc")},
                       Posix("xorriso.log")))
      << ReadFile(Posix("xorriso.log"));
  EXPECT_EQ(staged, Tree(Posix("disc")));
  // The image is a work file: gone once written.
  std::string image;
  platform::fs::ToPosixPath(DiscImageFile(), image);
  EXPECT_FALSE(fs::exists(image));
  // The current database was closed for the copy and is open again.
  EXPECT_TRUE(TheFilingStore().Db().IsOpen());
}

TEST_F(DesktopOutputTest, AFileThatVanishedIsAskedAboutAndLeftOut) {
  MakeTree();
  struct Case {
    const char* name;
    int answer;
    int result;
    bool burnt;
  };
  for (const Case& c : {Case{"go on", IDYES, CFolderTree::OUTPUT_DONE, true},
                        Case{"stop", IDNO, CFolderTree::OUTPUT_STOPPED, false}}) {
    SCOPED_TRACE(c.name);
    MakeFile(Posix("desk/a/x/doc.txt"));
    m_burntOn.clear();
    ui::ClearModalRecords();
    AcceptFigures([this] { fs::remove(Posix("desk/a/x/doc.txt")); });
    ui::ScriptMessageBox(c.answer);
    if (c.burnt) ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(c.result, m_tree->MakeRemovableDisc(Find("desk")));
    EXPECT_EQ(0u, ui::PendingModalScripts());
    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_SJIS_EQ(Posix("desk/a/x/doc.txt") +
                       "\nファイルをCD/DVDライティング作業域にコピーできませんでした。\n"
                       "処理を続けますか？",
                   texts[0]);
    EXPECT_SJIS_EQ("リムーバブルデスクトップCD/DVD作成", ui::ModalRecords().back().caption);
    EXPECT_EQ(c.burnt, !m_burntOn.empty());
    EXPECT_FALSE(fs::exists(Staging() + "/a/x/doc.txt"));
    EXPECT_EQ(c.burnt, fs::exists(Staging() + "/qx7.mdb"));
  }
}

TEST_F(DesktopOutputTest, RefusalsComeBeforeAnyWork) {
  MakeTree();
  MakeFile(Staging() + "/stale.txt");

  // No writer drive: the message, and the staging folder untouched.
  m_drives.clear();
  ui::ClearModalRecords();
  AcceptFigures();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::OUTPUT_STOPPED, m_tree->MakeRemovableDisc(Find("desk")));
  EXPECT_EQ(std::vector<std::string>{"ＣＤ書き込み用ファイルが作成できません。"}, Texts());
  EXPECT_TRUE(fs::exists(Staging() + "/stale.txt"));

  // The figures cancelled: no drive is looked for.
  m_driveLookups = 0;
  ui::ScriptToolkitDialog([](wxDialog&) { return static_cast<int>(wxID_CANCEL); });
  EXPECT_EQ(CFolderTree::OUTPUT_STOPPED, m_tree->MakeRemovableDisc(Find("desk")));
  EXPECT_EQ(0, m_driveLookups);

  // Folder nodes are no desktops: nothing at all.
  ui::ClearModalRecords();
  EXPECT_EQ(CFolderTree::OUTPUT_STOPPED, m_tree->MakeRemovableDisc(Find("a")));
  EXPECT_EQ(CFolderTree::OUTPUT_STOPPED, m_tree->BackupDesktopNode(Find("a"), [] {
    ADD_FAILURE() << "no file asked for";
    return std::string();
  }));
  EXPECT_TRUE(ui::ModalRecords().empty());

  // A desktop folder that vanished: its message before any counting.
  fs::rename(Posix("desk"), Posix("gone"));
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::OUTPUT_STOPPED, m_tree->MakeRemovableDisc(Find("desk")));
  EXPECT_EQ(std::vector<std::string>{"デスクトップが見つかりません。"}, Texts());
  EXPECT_EQ(0u, ui::PendingModalScripts());
  EXPECT_EQ(0, m_driveLookups);
  fs::rename(Posix("gone"), Posix("desk"));

  // The drive without a blank disc says so.
  m_drives = {"/dev/sr7"};
  m_burnResult = DiscResult::NoBlankMedium;
  ui::ClearModalRecords();
  AcceptFigures();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::OUTPUT_FAILED, m_tree->MakeRemovableDisc(Find("desk")));
  EXPECT_EQ(std::vector<std::string>{"書き込みのできる空のディスクをドライブに入れてください。"},
            Texts());
}

TEST_F(DesktopOutputTest, BackupOfTheDesktopNode) {
  MakeTree();
  ui::ClearModalRecords();
  ui::ScriptToolkitDialog([](wxDialog& dialog) {
    auto* figures = dynamic_cast<CDlgFolderProperty*>(&dialog);
    EXPECT_NE(nullptr, figures);
    if (figures) {
      EXPECT_SJIS_EQ("バックアップ", figures->Texts().caption);
    }
    return static_cast<int>(wxID_OK);
  });
  const std::string file = Win("data\\desk.qx7b");
  ASSERT_EQ(CFolderTree::OUTPUT_DONE,
            m_tree->BackupDesktopNode(Find("desk"), [&] { return file; }));
  EXPECT_EQ(0u, ui::PendingModalScripts());
  platform::fs::BackupHeader header;
  ASSERT_EQ(platform::fs::BackupResult::Ok, platform::fs::ReadBackupHeader(file, header));
  EXPECT_EQ("Quillfile", header.product);
  // What comes back is the desktop folder.
  ASSERT_EQ(platform::fs::BackupResult::Ok,
            platform::fs::RestoreBackup(file, Win("restored"), nullptr));
  EXPECT_EQ(ReadFile(Posix(Utf8("desk/請求書/見積り.pdf"))),
            ReadFile(Posix(Utf8("restored/請求書/見積り.pdf"))));
  EXPECT_TRUE(fs::exists(Posix("restored/qx7.mdb")));
}

}  // namespace
}  // namespace tree_test
