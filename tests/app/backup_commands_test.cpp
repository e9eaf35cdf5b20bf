// Backup and restore of a real desktop: the restored folder holds the same
// files byte for byte (databases included, so the same rows) and opens as a
// desktop again; foreign, newer and misplaced restores are refused before
// anything is written; a database that cannot be compacted stops the
// backup.
#include "app/backup_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "app/backup_maintenance.h"
#include "common/sjis_text.h"
#include "platform/fs/backup_archive.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/registry/profile.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The document files below `root` (the databases are compared by rows).
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.find(".mdb") != std::string::npos) continue;
    tree[fs::relative(e.path(), root).string()] =
        e.is_directory() ? "<dir>" : Slurp(e.path().string());
  }
  return tree;
}

COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

class BackupTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    CFilingStore& store = TheFilingStore();
    store.FreeDesktopRegistrations();
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = world.Win("docs\\Filing\\qx7.mdb");
    registration->LocalDBName = "Local001.mdb";
    registration->Volume = world.Win("docs\\Filing");
    ASSERT_EQ(0, store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)));
    ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, store.FindFolderByPath(nullptr, root, false));
  }
  void TearDown() override {
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    CGuiTest::TearDown();
  }

  CDesktopDb& Db() { return TheFilingStore().Db(); }
  std::string Px(const std::string& name) const {
    return world.Posix("docs/Filing/") + platform::text::ToUtf8(name).value();
  }

  LONG AddDoc(const std::string& title, const std::string& ext, const std::string& content,
              LONG extFlag = 0) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = 2;
    item.ExtFlag = extFlag;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord thumb;
    thumb.ThumbDateTime = Now();
    thumb.ThumbSizeX = 4;
    thumb.ThumbSizeY = 3;
    thumb.ThumbData = {1, 2, 3};
    TextRecord text;
    text.TextData = "本文 " + title;
    EXPECT_TRUE(Db().AddDocumentRows(item, &thumb, &text)) << Db().GetErrorText();
    app_test::MakeFile(Px(title + "." + ext), content);
    return item.ItemNo;
  }

  // A desktop with a stack, annotations, an encrypted document and
  // Japanese names.
  void FillDesktop() {
    const LONG a = AddDoc("請求書", "txt", "請求書の中身");
    const LONG b = AddDoc("見積り", "txt", "見積り");
    AddDoc("秘密", "pdf", std::string("VLT_qX7_encryption      \0\1\2", 27), 1);
    AnnRecord notes;
    notes.ItemNo = a;
    notes.Lines = {"赤い線", "メモ 2"};
    ASSERT_TRUE(Db().WriteAnnotations(notes)) << Db().GetErrorText();
    std::vector<LONG> pages{a, b};
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = "束";
    stack.PageNo = 1;
    ASSERT_TRUE(Db().StackItems(pages.data(), 2, stack)) << Db().GetErrorText();
  }

  // Every row of a folder (stacks, their pages and documents), one line
  // each with the columns that carry the desktop's content.
  std::vector<std::string> Rows(LONG folderNo) {
    std::vector<std::string> rows;
    std::vector<LONG> stacks;
    EXPECT_TRUE(Db().OpenFolderItems(folderNo));
    for (;;) {
      ItemRecord item;
      LONG end = 0;
      if (!Db().FetchItem(item, &end) || end) break;
      rows.push_back(Describe(item));
      if (Db().CountStackPages(item.ItemNo) > 0) stacks.push_back(item.ItemNo);
    }
    Db().CloseItemCursor();
    for (LONG stack : stacks) {
      EXPECT_TRUE(Db().OpenStackPages(stack));
      for (;;) {
        ItemRecord page;
        LONG end = 0;
        if (!Db().FetchItem(page, &end) || end) break;
        rows.push_back("page " + Describe(page));
      }
      Db().CloseItemCursor();
    }
    return rows;
  }
  std::string Describe(const ItemRecord& item) {
    TextRecord text;
    text.ItemNo = item.ItemNo;
    LONG hasText = 0;
    Db().ReadText(text, &hasText);
    AnnRecord notes;
    notes.ItemNo = item.ItemNo;
    Db().ReadAnnotations(notes);
    std::string line = std::to_string(item.ItemNo) + "|" + item.Title + "." + item.Ext + " type " +
                       std::to_string(item.ItemType) + " flag " + std::to_string(item.ExtFlag) +
                       " page " + std::to_string(item.PageNo) + " of " +
                       std::to_string(item.MotherItemNo) + " text " + text.TextData;
    for (const std::string& note : notes.Lines) line += " note " + note;
    return line;
  }

  std::vector<std::string> Shown() { return quillary::testing::TakeMessageBoxTexts(); }

  app_test::CAppWorld world;
  FolderRecord root;
};

TEST_F(BackupTest, DefaultFileIsInTheDocumentsFolder) {
  SYSTEMTIME day{};
  day.wYear = 2026;
  day.wMonth = 3;
  day.wDay = 9;
  const std::string file = DefaultBackupFile(day);
  EXPECT_NE(std::string::npos, file.find("\\2026年03月09日バックアップ.qx7b")) << file;
  EXPECT_EQ(std::string::npos, file.find(TheFilingStore().GetTmpFolder())) << file;
}

// Backed up, a document deleted, restored into a new folder: the folder is
// the backed-up desktop byte for byte and is registered and opens as a
// desktop that still has the deleted document.
TEST_F(BackupTest, RestoredDesktopIsTheBackedUpOne) {
  ASSERT_NO_FATAL_FAILURE(FillDesktop());
  const std::string file = world.Win("b.qx7b");
  ASSERT_TRUE(BackupCurrentDesktop(nullptr, file));
  EXPECT_EQ(std::vector<std::string>{}, Shown());
  EXPECT_TRUE(Db().IsOpen());  // opened again after the backup
  const auto before = Tree(world.Posix("docs/Filing"));
  const auto rowsBefore = Rows(root.FolderNo);

  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(Db().FindItemByName(root.FolderNo, "見積り", "txt", &found, &itemNo));
  ASSERT_TRUE(found);
  ASSERT_TRUE(Db().DeleteItem(itemNo));

  LONG kind = 0;
  const LONG number = RestoreBackupInto(nullptr, file, world.Win("docs\\") + "戻した", &kind);
  ASSERT_NE(0, number) << testing::PrintToString(Shown());
  EXPECT_EQ(KIND_LOCAL_DESKTOP, kind);
  EXPECT_EQ(before, Tree(world.Posix("docs/") + platform::text::ToUtf8("戻した").value()));

  CFilingStore& store = TheFilingStore();
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
  FolderRecord restoredRoot;
  restoredRoot.NodeKind = KIND_LOCAL_DESKTOP;
  restoredRoot.RegistrationNo = number;
  ASSERT_EQ(0, store.FindFolderByPath(nullptr, restoredRoot, false));
  EXPECT_EQ(rowsBefore, Rows(restoredRoot.FolderNo));
  EXPECT_LE(4u, rowsBefore.size()) << testing::PrintToString(rowsBefore);
}

// Whatever the user deleted before a backup is in no file of it: the texts
// and annotations of a stack's pages and of a folder's document, nor a text
// an earlier version kept of a document deleted long ago. The document left
// keeps its text (and shows that the files are read).
TEST_F(BackupTest, ABackupHoldsNothingOfDeletedDocuments) {
  ASSERT_NO_FATAL_FAILURE(FillDesktop());
  fs::create_directories(Px("会議"));
  FolderRecord meetings;
  meetings.NodeKind = KIND_LOCAL_FOLDER;
  meetings.RegistrationNo = 1;
  meetings.Path = "会議";
  ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, meetings, false));
  ItemRecord minutes;
  minutes.FolderNo = meetings.FolderNo;
  minutes.Title = "議事録";
  minutes.Ext = "txt";
  minutes.ItemType = 2;
  minutes.ItemDateTime = minutes.AccessDateTime = Now();
  TextRecord minutesText;
  minutesText.TextData = "第一回議事録の本文";
  ASSERT_TRUE(Db().AddDocumentRows(minutes, nullptr, &minutesText)) << Db().GetErrorText();
  AnnRecord minutesNotes;
  minutesNotes.ItemNo = minutes.ItemNo;
  minutesNotes.Lines = {"議事録の注釈"};
  ASSERT_TRUE(Db().WriteAnnotations(minutesNotes));
  LONG highest = 0;
  ASSERT_TRUE(Db().GetHighestItemNo(&highest));
  TextRecord leftover;
  leftover.ItemNo = highest + 50;
  leftover.TextData = "昔に消した文書の本文";
  ASSERT_TRUE(Db().WriteText(leftover));

  LONG found = 0, stack = 0;
  ASSERT_TRUE(Db().FindStackByTitle(root.FolderNo, "束", &found, &stack));
  ASSERT_TRUE(found);
  ASSERT_TRUE(Db().DeleteItem(stack)) << Db().GetErrorText();
  ASSERT_TRUE(Db().DeleteFolder(meetings.FolderNo)) << Db().GetErrorText();

  const std::string file = world.Win("b.qx7b");
  ASSERT_TRUE(BackupCurrentDesktop(nullptr, file));
  LONG kind = 0;
  ASSERT_NE(0, RestoreBackupInto(nullptr, file, world.Win("docs\\") + "戻した", &kind))
      << testing::PrintToString(Shown());
  std::string everything;
  for (const auto& e : fs::recursive_directory_iterator(world.Posix("docs/") +
                                                        platform::text::ToUtf8("戻した").value()))
    if (e.is_regular_file()) everything += Slurp(e.path().string());
  EXPECT_NE(std::string::npos, everything.find("本文 秘密"));
  for (const char* gone : {"本文 請求書", "本文 見積り", "赤い線", "第一回議事録の本文",
                           "議事録の注釈", "昔に消した文書の本文"})
    EXPECT_EQ(std::string::npos, everything.find(gone)) << platform::text::ToUtf8Lossy(gone);
}

// A backup killed half-way leaves its partial file beside the backup's
// name; the next start of the program removes it.
TEST_F(BackupTest, WhatAKilledBackupLeftGoesAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(FillDesktop());
  app_test::MakeFile(world.Posix("docs/Filing/big.bin"), std::string(3 << 20, 'z'));
  PrepareBackupWork();  // the start before
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::fs::WriteBackup(world.Win("docs\\Filing"), world.Win("b.qx7b"),
                              {"Quillfile", 700, ""},
                              [](std::uint64_t done, std::uint64_t, const std::string&) {
                                if (done >= (1u << 20)) kill(getpid(), SIGKILL);
                                return true;
                              });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto partials = [&] {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(world.Posix()))
      if (entry.path().extension() == ".partial") ++found;
    return found;
  };
  EXPECT_EQ(1, partials());
  PrepareBackupWork();  // the next start
  EXPECT_EQ(0, partials());
  EXPECT_FALSE(fs::exists(world.Posix("b.qx7b")));
}

// Each refusal comes before anything is written into the destination.
TEST_F(BackupTest, RefusedRestoresWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(FillDesktop());
  ASSERT_TRUE(BackupCurrentDesktop(nullptr, world.Win("b.qx7b")));
  ASSERT_EQ(platform::fs::BackupResult::Ok,
            platform::fs::WriteBackup(world.Win("docs\\Filing"), world.Win("other.qx7b"),
                                      {"quillfile", 700, ""}));
  ASSERT_EQ(platform::fs::BackupResult::Ok,
            platform::fs::WriteBackup(world.Win("docs\\Filing"), world.Win("newer.qx7b"),
                                      {"Quillfile", 701, ""}));
  fs::create_directories(world.Posix("docs/old"));
  app_test::MakeFile(world.Posix("docs/old/qx7.mdb"), "x");
  app_test::MakeFile(world.Posix("docs/old/note.txt"), "mine");
  // A user's file under the name the engine gives the restored database's
  // journal would be taken as that journal.
  fs::create_directories(world.Posix("docs/busy"));
  app_test::MakeFile(world.Posix("docs/busy/qx7.mdb-journal"), "mine");
  app_test::MakeFile(world.Posix("junk.qx7b"), "not a backup");
  struct Case {
    const char* file;
    std::string destination;
    std::string message;
  };
  const Case cases[] = {
      {"other.qx7b", world.Win("docs\\new"),
       "Quillfileのバックアップファイルではありません。\n処理を中止します。"},
      {"newer.qx7b", world.Win("docs\\new"),
       "このバージョンより上のバックアップファイルは復元できません。\n処理を中止します。"},
      {"junk.qx7b", world.Win("docs\\new"), "復元の準備ができません。\n処理を中止します。"},
      {"b.qx7b", MakeUpperSjis(world.Win("docs\\Filing")),
       "復元先に指定されたフォルダは既にデスクトップに登録されています。"},
      {"b.qx7b", world.Win("docs\\old"),
       "以前にデスクトップに登録されていたフォルダへ復元しようとしています。\n"
       "このフォルダは復元先に指定できません。処理を中止します。"},
      {"b.qx7b", world.Win("docs\\busy"),
       "管理ファイルが使う名前のファイルがあるため、ここに管理ファイルを作成できません。\n" +
           platform::fs::PathForUser(world.Win("docs\\busy\\qx7.mdb-journal")) +
           "\nこのファイルを別の場所へ移すか名前を変えてから、もう一度実行してください。"},
  };
  const auto filing = Tree(world.Posix("docs/Filing"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ui::ScriptMessageBox(IDOK);
    LONG kind = 0;
    EXPECT_EQ(0, RestoreBackupInto(nullptr, world.Win(c.file), c.destination, &kind));
    EXPECT_EQ(std::vector<std::string>{c.message}, Shown());
  }
  EXPECT_FALSE(fs::exists(world.Posix("docs/new")));
  EXPECT_EQ((std::map<std::string, std::string>{{"note.txt", "mine"}}),
            Tree(world.Posix("docs/old")));
  EXPECT_EQ("x", Slurp(world.Posix("docs/old/qx7.mdb")));
  EXPECT_EQ(
      1, std::distance(fs::directory_iterator(world.Posix("docs/busy")), fs::directory_iterator()));
  EXPECT_EQ("mine", Slurp(world.Posix("docs/busy/qx7.mdb-journal")));
  EXPECT_EQ(filing, Tree(world.Posix("docs/Filing")));
  EXPECT_EQ(1, TheFilingStore().GetDesktopCount(KIND_LOCAL_DESKTOP));
}

// The restore window from the keyboard: Enter in the file field does nothing
// while a field is empty (OK is disabled) and presses OK once both are
// filled in, which hands the typed paths on as the program's paths.
TEST_F(BackupTest, EnterInTheRestoreWindowPressesOk) {
  app_test::MakeFile(world.Posix("b.qx7b"), "backup");
  fs::create_directories(world.Posix("back"));
  bool stayedWhileEmpty = false;
  bool closedByEnter = false;
  ui::ScriptToolkitDialog([&](wxDialog& dialog) {
    auto* destination = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(1101));
    auto* file = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(1103));
    if (!destination || !file || !quillary::testing::ShowAndActivate(&dialog))
      return static_cast<int>(wxID_CANCEL);
    // Shown without a modal loop, the dialog hides itself on OK and keeps
    // no result: the press is seen on its way to the dialog's handler.
    bool pressedOk = false;
    dialog.Bind(
        wxEVT_BUTTON,
        [&](wxCommandEvent& event) {
          pressedOk = true;
          event.Skip();
        },
        wxID_OK);
    destination->ChangeValue(wxString::FromUTF8(world.Posix("back")));
    file->SetFocus();
    quillary::testing::RunFor(100);
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    quillary::testing::RunFor(300);
    stayedWhileEmpty = dialog.IsShown();
    file->SetValue(wxString::FromUTF8(world.Posix("b.qx7b")));
    file->SetFocus();
    quillary::testing::RunFor(100);
    keys.Char(WXK_RETURN);
    closedByEnter = quillary::testing::RunUntil([&] { return !dialog.IsShown(); });
    dialog.Hide();
    return static_cast<int>(closedByEnter && pressedOk ? wxID_OK : wxID_CANCEL);
  });
  std::string file, destination;
  EXPECT_TRUE(AskRestore(nullptr, file, destination));
  EXPECT_TRUE(stayedWhileEmpty);
  EXPECT_TRUE(closedByEnter);
  EXPECT_SJIS_EQ(world.Win("b.qx7b"), file);
  EXPECT_SJIS_EQ(world.Win("back"), destination);
  EXPECT_TRUE(Shown().empty());
}

// A thumbnail database that cannot be compacted stops the backup with the
// reason, naming the file as the user knows it; no backup file is made and
// the desktop is open again.
TEST_F(BackupTest, FailedCompactionStopsTheBackup) {
  ASSERT_NO_FATAL_FAILURE(FillDesktop());
  app_test::MakeFile(world.Posix("docs/Filing/qx7thumb.mdb"), "this is no database");
  ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(BackupCurrentDesktop(nullptr, world.Win("b.qx7b")));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(0u, shown[0].find("管理ファイルの最適化に失敗しました。\nバックアップを中止します。\n" +
                              world.Posix("docs/Filing/qx7thumb.mdb") + "\n"))
      << platform::text::ToUtf8Lossy(shown[0]);
  EXPECT_FALSE(fs::exists(world.Posix("b.qx7b")));
  EXPECT_TRUE(Db().IsOpen());
}

// A backup file that cannot be made (its folder does not exist) is named
// as the user knows it, and the desktop is open again.
TEST_F(BackupTest, ABackupFileThatCannotBeMadeIsNamed) {
  ASSERT_NO_FATAL_FAILURE(FillDesktop());
  ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(BackupCurrentDesktop(nullptr, world.Win("none\\b.qx7b")));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("バックアップファイルの作成に失敗しました。\n" + world.Posix("none/b.qx7b"),
                 shown[0]);
  EXPECT_TRUE(Db().IsOpen());
}

}  // namespace

namespace {

TEST(Maintenance, DueOnlyAfterTheWholeInterval) {
  const std::int64_t t = 1'700'000'000;
  const struct {
    std::int32_t stored;
    std::int64_t now;
    int interval;
    bool due;
  } cases[] = {
      {0, t, 1, false},                                         // never run: only the clock starts
      {static_cast<std::int32_t>(t), t + 7 * 86400, 1, false},  // exactly the interval
      {static_cast<std::int32_t>(t), t + 7 * 86400 + 1, 1, true},
      {static_cast<std::int32_t>(t), t + 3 * 86400 + 1, 0, true},
      {static_cast<std::int32_t>(t), t + 13 * 86400, 2, false},
      {static_cast<std::int32_t>(t), t + 1, 9, true},  // an unknown interval: no wait
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.due, IsMaintenanceDue(c.stored, c.now, c.interval))
        << c.now - t << " " << c.interval;
}

// The first check starts the clock; a due run asks first, and Cancel leaves
// the clock alone; OK compacts and restarts it.
TEST_F(BackupTest, MaintenanceAsksAndRecordsItsRun) {
  CProfile& app = world.Profile();
  app.WriteProfileInt("Browser", "DBBackupTime", 0);
  RunManagementFileMaintenance(true, 1, nullptr, {});
  const std::int32_t first = app.GetProfileInt("Browser", "DBBackupTime", 0);
  EXPECT_NE(0, first);
  EXPECT_EQ(std::vector<std::string>{}, Shown());

  const std::int32_t old = first - 8 * 86400;
  app.WriteProfileInt("Browser", "DBBackupTime", old);
  ui::ScriptMessageBox(IDCANCEL);
  std::vector<bool> server;
  RunManagementFileMaintenance(false, 1, nullptr, [&](bool stop) { server.push_back(stop); });
  EXPECT_EQ(std::vector<std::string>{"管理ファイルのバックアップをします。"}, Shown());
  EXPECT_EQ(old, app.GetProfileInt("Browser", "DBBackupTime", 0));
  EXPECT_TRUE(server.empty());

  ui::ScriptMessageBox(IDOK);
  RunManagementFileMaintenance(false, 1, nullptr, [&](bool stop) { server.push_back(stop); });
  EXPECT_LE(first, app.GetProfileInt("Browser", "DBBackupTime", 0));
  EXPECT_EQ((std::vector<bool>{true, false}), server);
  EXPECT_TRUE(GetFileAttributes(world.Win("docs\\Filing\\qx7thumb.mdb").c_str()) &
              FILE_ATTRIBUTE_HIDDEN);
  // Not due now: nothing is asked.
  RunManagementFileMaintenance(false, 1, nullptr, {});
  EXPECT_EQ(1u, Shown().size());
}

}  // namespace
