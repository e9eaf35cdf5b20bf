// Synchronising folders with their files, and registering folder trees.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "tests/platform/db/fault_vfs.h"
#include "tests/store/filing_store_testing.h"
#include "tests/store/kill_testing.h"
#include "tests/support/cp932_testing.h"

namespace fstest {
namespace {

// A refresh dialog that records what it was told.
class CRecordingDialog : public IRefreshDialog {
 public:
  bool IsCancelled() override { return ++m_questions > m_cancelAfter; }
  void SetText(const std::string& text) override { m_texts.push_back(text); }
  bool IsVisible() override { return m_visible; }
  void Show() override { m_visible = true; }

  int m_cancelAfter = 1 << 30;
  int m_questions = 0;
  bool m_visible = false;
  std::vector<std::string> m_texts;
};

class FolderSyncTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_number = AddLocalDesktop("desk");
    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, m_number);
  }
  // Synchronises the folder (relative to the desktop) and answers its row.
  FolderRecord Sync(const std::string& path, IRefreshDialog* dialog = nullptr,
                    bool* stopped = nullptr) {
    FolderRecord folder = path.empty() ? m_root : FolderOf(path);
    const bool result = Store().SyncFolderWithDisk(dialog, folder, 1);
    if (stopped) *stopped = result;
    return folder;
  }

  LONG m_number = 0;
  FolderRecord m_root;
};

TEST_F(FolderSyncTest, AddedRemovedAndRenamedFiles) {
  MakeFile(Px("desk/a.pdf"));
  MakeFile(Px("desk/b.jpg"));
  bool stopped = true;
  FolderRecord root = Sync("", nullptr, &stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ((std::vector<std::string>{"a.pdf", "b.jpg"}), ItemNames(root.FolderNo));
  EXPECT_EQ(2, m_imported);

  std::filesystem::remove(Px("desk/a.pdf"));
  std::filesystem::rename(Px("desk/b.jpg"), Px("desk/c.jpg"));
  MakeFile(Px("desk/d.txt"));
  Sync("");
  EXPECT_EQ((std::vector<std::string>{"c.jpg", "d.txt"}), ItemNames(root.FolderNo));

  // Nothing changed on disk: nothing changes in the rows.
  m_imported = 0;
  Sync("");
  EXPECT_EQ(0, m_imported);
  EXPECT_EQ((std::vector<std::string>{"c.jpg", "d.txt"}), ItemNames(root.FolderNo));
}

TEST_F(FolderSyncTest, NamesCompareWithoutRegardToAsciiCase) {
  MakeFile(Px("desk/Report.PDF"));
  const LONG folderNo = m_root.FolderNo;
  AddItemRow(folderNo, "report.pdf");
  Sync("");
  EXPECT_EQ(0, m_imported);
  EXPECT_EQ((std::vector<std::string>{"report.pdf"}), ItemNames(folderNo));
}

TEST_F(FolderSyncTest, TextCompanionsAreNoDocumentsOfTheirOwn) {
  MakeFile(Px("desk/scan.tif"));
  MakeFile(Px("desk/scan.tif.TXT"), "recognised text");
  MakeFile(Px("desk/alone.txt.TXT"));  // no "alone.txt" beside it: a document
  MakeFile(Px("desk/gone.pdf.TXT"));
  // A document of its own under the name of a vanished document's text.
  MakeFile(Px("desk/memo.pdf.txt"), "the user's memo");
  const LONG folderNo = m_root.FolderNo;
  AddItemRow(folderNo, "gone.pdf");
  AddItemRow(folderNo, "memo.pdf");
  AddItemRow(folderNo, "memo.pdf.txt");
  Sync("");
  EXPECT_EQ((std::vector<std::string>{"alone.txt.TXT", "memo.pdf.txt", "scan.tif"}),
            ItemNames(folderNo));
  // The vanished document's text went with its row; a document did not.
  EXPECT_FALSE(PosixExists(Px("desk/gone.pdf.TXT")));
  EXPECT_TRUE(PosixExists(Px("desk/scan.tif.TXT")));
  std::ifstream memo(Px("desk/memo.pdf.txt"));
  EXPECT_EQ("the user's memo", std::string(std::istreambuf_iterator<char>(memo), {}));
}

// The program's work files beside the desktop's main and thumbnail file
// (a compaction's copy and its journal, the backup's new name, a damaged
// file kept aside, the converter's copies) and files of hidden names are
// never filed; the same work names in a folder of the desktop are
// documents. A document an earlier version filed under such a name keeps
// its row and its file.
TEST_F(FolderSyncTest, WorkFilesAndHiddenNamesAreNoDocumentsAndEarlierOnesAreKept) {
  const char* const work[] = {
      "qx7.mdb.compacting",  "QX7.MDB.COMPACTING-JOURNAL", "qx7.mdb.bk.new",
      "qx7.mdb.damaged",     "qx7.mdb.damaged-journal",    "qx7thumb.mdb.Compacting",
      "qx7thumb.mdb.bk.NEW", "qx7thumb.mdb.damaged",       "qx7conv.mdb",
      "QX7CONVTHUMB.MDB",    "qx7conv.mdb-journal",
  };
  const char* const documents[] = {"qx7.mdb.compacting.pdf", "x.mdb.damaged", "qx8conv.mdb.txt"};
  for (const char* folder : {"desk/", "desk/sub/"}) {
    for (const char* name : work) MakeFile(Px(folder + std::string(name)), "");
    for (const char* name : documents) MakeFile(Px(folder + std::string(name)));
    MakeFile(Px(folder + std::string(".memo.txt")));
  }
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  const FolderRecord root = Sync("");
  EXPECT_EQ(sorted({std::begin(documents), std::end(documents)}), ItemNames(root.FolderNo));
  std::vector<std::string> all(std::begin(documents), std::end(documents));
  all.insert(all.end(), std::begin(work), std::end(work));
  const FolderRecord sub = Sync("sub");
  EXPECT_EQ(sorted(all), ItemNames(sub.FolderNo));

  // Filed by an earlier version: kept while their files are there.
  AddItemRow(root.FolderNo, "qx7.mdb.compacting");
  AddItemRow(root.FolderNo, ".memo.txt");
  Sync("");
  EXPECT_EQ(sorted({".memo.txt", "qx7.mdb.compacting", "qx7.mdb.compacting.pdf", "qx8conv.mdb.txt",
                    "x.mdb.damaged"}),
            ItemNames(root.FolderNo));
  std::filesystem::remove(Px("desk/.memo.txt"));
  Sync("");
  EXPECT_EQ(
      sorted({"qx7.mdb.compacting", "qx7.mdb.compacting.pdf", "qx8conv.mdb.txt", "x.mdb.damaged"}),
      ItemNames(root.FolderNo));
}

TEST_F(FolderSyncTest, HiddenSystemTemporaryAndManagementFilesAreNeverImported) {
  for (const char* name : {"hidden.pdf", "system.pdf", "temp.pdf", "plain.pdf"}) {
    MakeFile(Px(std::string("desk/") + name));
  }
  SetAttributes(Px("desk/hidden.pdf"), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(Px("desk/system.pdf"), FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(Px("desk/temp.pdf"), FILE_ATTRIBUTE_TEMPORARY);
  MakeFile(Px("desk/Thumbs.db"));
  MakeFile(Px("desk/qx7.mdb-journal"));
  Sync("");
  EXPECT_EQ((std::vector<std::string>{"plain.pdf"}), ItemNames(m_root.FolderNo));
}

// The database engine's own files beside the desktop's main and thumbnail
// file (their journals, write-ahead logs, shared memory and super-journals),
// whatever their case, are never documents. Every other file is: names
// that only look like theirs, the files of other database files, and the
// same names in a folder of the desktop, where the engine writes none.
TEST_F(FolderSyncTest, TheDatabaseEnginesOwnFilesAreNoDocuments) {
  // Empty, and the logs in other letters than the engine's, so that the
  // open connection takes none of them for its own.
  const char* const engines[] = {
      "qx7.mdb-journal",      "QX7.MDB-WAL",         "qx7.mdb-shm",
      "qx7.mdb-mj1A2B3C4D",   "qx7.mdb-mj5E6F7A9B0", "qx7thumb.mdb-mjABCDEF912",
      "QX7THUMB.MDB-JOURNAL", "Qx7Thumb.mdb-Wal",    "qx7thumb.mdb-shm",
  };
  const char* const documents[] = {
      "qx7.mdb-mjx.txt",      "report-mj12345678",     "qx7.mdb-mj1A2B3C",    "qx7.mdb-mj1A2B3C4G",
      "qx7.mdb-mj1A2B3C4D9E", "notes.txt-mj123456789", "qx7.mdb-journal.pdf", "qx7-journal",
      "qx7.mdb-wal.pdf",      "info.mdb-shm",          "report.mdb-journal",  "x.mdb-wal",
      "x.mdb-mj1A2B3C4D",     "xqx7.mdb-journal",      "qx7thumb2.mdb-wal",
  };
  for (const char* folder : {"desk/", "desk/sub/"}) {
    for (const char* name : engines) MakeFile(Px(folder + std::string(name)), "");
    for (const char* name : documents) MakeFile(Px(folder + std::string(name)));
  }
  const auto rows = [](const std::vector<const char*>& names) {
    std::vector<std::string> expected;
    for (const char* name : names)
      expected.push_back(std::strchr(name, '.') ? name : std::string(name) + ".");
    std::sort(expected.begin(), expected.end());
    return expected;
  };
  const FolderRecord root = Sync("");
  EXPECT_EQ(rows({std::begin(documents), std::end(documents)}), ItemNames(root.FolderNo));
  std::vector<const char*> all(std::begin(documents), std::end(documents));
  all.insert(all.end(), std::begin(engines), std::end(engines));
  const FolderRecord sub = Sync("sub");
  EXPECT_EQ(rows(all), ItemNames(sub.FolderNo));
}

// A commit across the main and the thumbnail file whose process was killed
// (SIGKILL) while its super-journal existed: a commit that changed nothing
// (no journal at all), one whose journals did not name it yet, and one whose
// journals both named it while the files were written. The next open rolls
// both files back, no super-journal is left (the open removes one that no
// journal names; the engine removes one as it rolls back the last journal
// that names it), and none of the engine's files becomes a document.
TEST_F(FolderSyncTest, ACommitKilledWhileItsSuperJournalExistsIsUndoneAndFilesNoDocument) {
  using faultvfs::FileRole;
  using faultvfs::Step;
  enum class At { SuperJournal, ThumbnailWrite };
  struct Moment {
    const char* name;
    bool changes;  // the commit changes both files, else nothing
    At at;
  };
  const Moment moments[] = {
      {"a commit of nothing, its super-journal written", false, At::SuperJournal},
      {"the super-journal written, no journal naming it", true, At::SuperJournal},
      {"both journals naming it, the thumbnail file written", true, At::ThumbnailWrite}};
  const std::string main = Win("desk") + "\\qx7.mdb";
  const auto leftovers = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Px("desk"))) {
      const std::string name = entry.path().filename().string();
      if (name.find("-mj") != std::string::npos || name.find("-journal") != std::string::npos)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    Store().CloseDesktop(KIND_LOCAL_DESKTOP);
    const killtest::ChildOutcome child = killtest::RunChild(
        [&](const std::function<void()>& ready) {
          faultvfs::Install();
          bool armed = false, superJournal = false;
          faultvfs::Watch([&](FileRole role, Step step, const char* path) {
            if (!armed) return;
            if (role == FileRole::SuperJournal && step == Step::Synced) {
              superJournal = true;
              if (moment.at == At::SuperJournal) raise(SIGKILL);
            }
            const std::string_view file = path;
            if (superJournal && moment.at == At::ThumbnailWrite && role == FileRole::Database &&
                step == Step::Write && file.size() >= 12 &&
                file.substr(file.size() - 12) == "qx7thumb.mdb")
              raise(SIGKILL);
          });
          CDesktopDb db;
          if (!db.OpenDesktopDb("", main, false)) return 2;
          ready();
          armed = true;
          if (!moment.changes) {
            db.MainConnection()->Execute("DELETE FROM ItemMST WHERE ItemNo < 0");
            return 3;
          }
          if (db.MainConnection()->BeginTrans() != 1) return 4;
          ItemRecord item;
          item.Title = "killed";
          item.Ext = "pdf";
          item.FolderNo = m_root.FolderNo;
          ThumbRecord thumb;
          thumb.ThumbSizeX = thumb.ThumbSizeY = 8;
          thumb.ThumbData.assign(64, 0xAB);
          if (!db.AddItem(item)) return 5;
          thumb.ItemNo = item.ItemNo;
          if (!db.WriteThumbnail(thumb)) return 6;
          db.MainConnection()->CommitTrans();
          return 7;  // the kill never came
        },
        -1);
    ASSERT_TRUE(child.killed) << "exit code " << child.exitCode;
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(moment.changes ? 3u : 1u, left.size());
    ASSERT_EQ(1, std::count_if(left.begin(), left.end(), [](const std::string& name) {
                return name.rfind("qx7.mdb-mj", 0) == 0;
              }));

    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, m_number);
    // Journals whose header was never written may stay (the engine ignores
    // them until its next write replaces them); no super-journal does.
    for (const std::string& name : leftovers())
      EXPECT_EQ(std::string::npos, name.find("-mj")) << name;
    MakeFile(Px("desk/plain.pdf"));
    Sync("");
    EXPECT_EQ(std::vector<std::string>{"plain.pdf"}, ItemNames(m_root.FolderNo));
    CAdoRecordset thumbnails;
    ASSERT_TRUE(thumbnails.Open("SELECT Count(*) FROM ThumbMST", *Db().MainConnection(),
                                adOpenForwardOnly, adLockReadOnly, adCmdText));
    EXPECT_EQ(0, thumbnails.GetField(0L).AsLong());
    thumbnails.Close();
    std::filesystem::remove(Px("desk/plain.pdf"));
    Sync("");
  }
}

TEST_F(FolderSyncTest, AVanishedPageLeavesItsStackFirst) {
  const LONG folderNo = m_root.FolderNo;
  ItemRecord stack;
  stack.Title = "bundle";
  stack.FolderNo = folderNo;
  std::vector<LONG> pages;
  for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) {
    MakeFile(Px(std::string("desk/") + name));
    pages.push_back(AddItemRow(folderNo, name));
  }
  ASSERT_TRUE(Db().StackItems(pages.data(), 3, stack)) << Db().GetErrorText();
  std::filesystem::remove(Px("desk/p2.jpg"));
  Sync("");
  EXPECT_EQ((std::vector<std::string>{"p1.jpg", "p3.jpg"}), ItemNames(folderNo));
  ItemRecord read;
  read.ItemNo = stack.ItemNo;
  ASSERT_TRUE(Db().GetItem(read));
  EXPECT_EQ(2, read.PageCount);
  // The last pages gone: the stack dissolves, no empty stack row stays.
  std::filesystem::remove(Px("desk/p1.jpg"));
  std::filesystem::remove(Px("desk/p3.jpg"));
  Sync("");
  EXPECT_TRUE(ItemNames(folderNo).empty());
  read.ItemNo = stack.ItemNo;
  ASSERT_TRUE(Db().GetItem(read));
  EXPECT_EQ(0, read.ItemNo);
}

TEST_F(FolderSyncTest, MoreThanFourThousandFilesLoseNoRow) {
  const LONG folderNo = m_root.FolderNo;
  constexpr int kFiles = 4100;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%05d.txt", i);
    MakeFile(Px(std::string("desk/") + name));
    AddItemRow(folderNo, name);
  }
  MakeFile(Px("desk/new.pdf"));
  FilingStoreHooks hooks = Store().Hooks();
  hooks.folderDocumentLimit = [] { return 10000; };
  Store().SetHooks(hooks);
  Sync("");
  EXPECT_EQ(static_cast<size_t>(kFiles + 1), ItemNames(folderNo).size());
  EXPECT_EQ(1, m_imported);
}

TEST_F(FolderSyncTest, ARefusedImportStopsTheWalk) {
  Store().SetHooks([] {
    FilingStoreHooks hooks;
    hooks.importFileToFolder = [](CDesktopDb*, FolderRecord&, const std::string&,
                                  const std::string&, LONG&, int, int) { return true; };
    return hooks;
  }());
  MakeFile(Px("desk/a.pdf"));
  bool stopped = false;
  Sync("", nullptr, &stopped);
  EXPECT_TRUE(stopped);
}

TEST_F(FolderSyncTest, TheDialogShowsProgressAndStopsOnCancel) {
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) MakeFile(Px(std::string("desk/") + name));
  CRecordingDialog dialog;
  Sync("", &dialog);
  EXPECT_TRUE(dialog.m_visible);  // three files to add
  ASSERT_FALSE(dialog.m_texts.empty());
  // The folder as the user knows it, by its path on this system.
  EXPECT_SJIS_EQ("検索中...\n" + *platform::text::ToCp932(Px("desk")) +
                     "\nファイル確認\n削除ファイル確認\n追加中...",
                 dialog.m_texts.back());

  // Fewer than three files to add leave the dialog hidden.
  MakeFile(Px("desk/e.pdf"));
  MakeFile(Px("desk/f.pdf"));
  CRecordingDialog hidden;
  Sync("", &hidden);
  EXPECT_FALSE(hidden.m_visible);
  EXPECT_EQ(5u, ItemNames(m_root.FolderNo).size());

  MakeFile(Px("desk/d.pdf"));
  CRecordingDialog few;
  few.m_cancelAfter = 2;  // cancelled before the rows are compared
  bool stopped = false;
  Sync("", &few, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(few.m_visible);
  EXPECT_EQ(5u, ItemNames(m_root.FolderNo).size());
}

TEST_F(FolderSyncTest, RefreshWalksSubfoldersButNotHiddenOrSettingsFolders) {
  MakeFile(Px("desk/top.pdf"));
  MakeFile(Px("desk/sub/inner.pdf"));
  MakeFile(Px("desk/sub/deeper/deep.pdf"));
  MakeFile(Px("desk/hide/secret.pdf"));
  SetAttributes(Px("desk/hide"), FILE_ATTRIBUTE_HIDDEN);
  MakeFile(Px("desk/_qx7setting/x.lock"));
  MakeFile(Px("desk/old.mdb.work/y.pdf"));
  FolderRecord root = m_root;
  EXPECT_FALSE(Store().ScanFolderFiles(nullptr, root));
  EXPECT_EQ((std::vector<std::string>{"", "sub", "sub\\deeper"}), FolderPaths());
  FolderRecord deeper = FolderOf("sub\\deeper");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, deeper, true));
  EXPECT_EQ((std::vector<std::string>{"deep.pdf"}), ItemNames(deeper.FolderNo));
  EXPECT_EQ(3, m_imported);
}

TEST_F(FolderSyncTest, LinksToFoldersAreNotWalked) {
  MakeFile(Px("desk/sub/inner.pdf"));
  MakeFile(Px("elsewhere/other.pdf"));
  ASSERT_EQ(0, symlink("..", Px("desk/sub/up").c_str()));  // a loop
  ASSERT_EQ(0, symlink(Px("elsewhere").c_str(), Px("desk/linked").c_str()));
  FolderRecord root = m_root;
  EXPECT_FALSE(Store().ScanFolderFiles(nullptr, root));
  EXPECT_EQ((std::vector<std::string>{"", "sub"}), FolderPaths());
  EXPECT_EQ(1, m_imported);
  std::vector<std::string> paths;
  EXPECT_FALSE(Store().CollectSubfolders(m_root, paths));
  EXPECT_EQ((std::vector<std::string>{"", "sub"}), paths);
}

TEST_F(FolderSyncTest, TheSystemsAndTheProgramsFoldersAreNeverWalked) {
  char windows[MAX_PATH + 1] = {};
  ASSERT_GT(GetWindowsDirectory(windows, MAX_PATH), 0u);
  std::string windowsPosix;
  ASSERT_TRUE(platform::fs::ToPosixPath(windows, windowsPosix));
  MakeFile(windowsPosix + "/system32/x.dll");
  MakeFile(windowsPosix + "/win.pdf");
  const LONG number = AddDesktop(KIND_LOCAL_DESKTOP, std::string(windows) + "\\qx7.mdb");
  FolderRecord root = OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  EXPECT_FALSE(Store().ScanFolderFiles(nullptr, root));
  EXPECT_TRUE(ItemNames(root.FolderNo).empty());
  std::vector<std::string> paths;
  EXPECT_FALSE(Store().CollectSubfolders(root, paths));
  EXPECT_TRUE(paths.empty());
}

class FolderTreeTest : public FolderSyncTest {};

TEST_F(FolderTreeTest, RegisteringATreeTwiceAddsNothing) {
  for (const char* dir :
       {"2006/請求書", "2006/見積", "2007", "Mixed", ".hidden", "_qX7setting/1", "a.mdb.work/b"}) {
    MakeDir(Px(std::string("desk/") + dir));
  }
  SetAttributes(Px("desk/2007"), FILE_ATTRIBUTE_TEMPORARY);
  FolderRecord mixed = FolderOf("MIXED");  // a row in another case
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, mixed, false));

  std::vector<std::string> paths;
  ASSERT_FALSE(Store().CollectSubfolders(m_root, paths));
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ("", paths.front());
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::string>{"", "2006", "2006\\見積", "2006\\請求書", "Mixed"}), sorted);

  CRecordingDialog dialog;
  ASSERT_FALSE(Store().RegisterFolderTree(&dialog, m_root, paths));
  sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::string>{"2006", "2006\\見積", "2006\\請求書"}), sorted);
  // The progress names each new folder as the user writes its path.
  std::vector<std::string> texts = dialog.m_texts;
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ((std::vector<std::string>{"登録中...\n2006", "登録中...\n2006/見積",
                                      "登録中...\n2006/請求書"}),
            texts);
  EXPECT_EQ((std::vector<std::string>{"", "2006", "2006\\見積", "2006\\請求書", "MIXED"}),
            FolderPaths());
  // Every row below carries the starting record's medium.
  FolderRecord row = FolderOf("2006\\見積");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, row, true));
  EXPECT_EQ(m_root.MediaID, row.MediaID);
  EXPECT_EQ(0, row.Desktop);

  std::vector<std::string> again;
  ASSERT_FALSE(Store().CollectSubfolders(m_root, again));
  ASSERT_FALSE(Store().RegisterFolderTree(nullptr, m_root, again));
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(5u, FolderPaths().size());
}

TEST_F(FolderTreeTest, AMissingRootRowComesBackAsTheStartingRecord) {
  ASSERT_TRUE(Db().DeleteFolder(m_root.FolderNo));
  FolderRecord start = m_root;
  start.Label = "LABEL";
  start.ExtFlag = 0x30;
  std::vector<std::string> paths;
  ASSERT_FALSE(Store().CollectSubfolders(start, paths));
  ASSERT_FALSE(Store().RegisterFolderTree(nullptr, start, paths));
  FolderRecord root = FolderOf("");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, root, true));
  EXPECT_EQ("LABEL", root.Label);
  EXPECT_EQ(0x30, root.ExtFlag);
  EXPECT_NE(0, root.Desktop);
}

TEST_F(FolderTreeTest, VirtualNodesRegisterNothing) {
  FolderRecord virtualNode;
  virtualNode.NodeKind = 0x0412;
  virtualNode.RegistrationNo = m_number;
  std::vector<std::string> paths;
  EXPECT_TRUE(Store().CollectSubfolders(virtualNode, paths));  // not resolvable
  EXPECT_TRUE(paths.empty());
}

TEST_F(FolderTreeTest, ReplicatingATreeGathersItsFiles) {
  MakeFile(Px("src/drop/a.pdf"));
  MakeFile(Px("src/drop/shown.pdf"));
  MakeFile(Px("src/drop/sys.pdf"));
  MakeFile(Px("src/drop/inner/b.pdf"));
  MakeDir(Px("src/drop/empty"));
  MakeDir(Px("src/drop/hid"));
  MakeFile(Px("src/drop/hid/c.pdf"));
  SetAttributes(Px("src/drop/shown.pdf"), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(Px("src/drop/sys.pdf"), FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(Px("src/drop/hid"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  MakeDir(Px("target"));
  ASSERT_EQ(1, Store().ReplicateFolderTree(Win("src/drop"), Win("src") + "\\", Win("target")));
  for (const char* made : {"drop", "drop/inner", "drop/empty", "drop/hid"}) {
    EXPECT_TRUE(std::filesystem::is_directory(Px(std::string("target/") + made))) << made;
  }
  std::vector<std::string> files = Store().ReplicatedFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{Win("src/drop/a.pdf"), Win("src/drop/hid/c.pdf"),
                                      Win("src/drop/inner/b.pdf"), Win("src/drop/shown.pdf")}),
            files);
  ASSERT_EQ(Store().ReplicatedFiles().size(), Store().ReplicatedFileDirs().size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = Store().ReplicatedFiles()[i];
    const std::string& dir = Store().ReplicatedFileDirs()[i];
    EXPECT_EQ(Win("src") + "\\" + dir, file.substr(0, file.rfind('\\')));
  }
  EXPECT_EQ(4u, Store().ReplicatedTargets().size());
  EXPECT_EQ(Win("target") + "\\drop", Store().ReplicatedTargets().front());
}

}  // namespace
}  // namespace fstest
