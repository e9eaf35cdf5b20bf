// Intent records: their strict reading, the recovery an open makes from a
// record whose writer is gone (undo or finish), a record of a live writer
// left alone, and damaged or hostile records set aside without being
// followed.
#include "store/intent_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/desktop_db.h"
#include "tests/store/store_testing.h"

namespace {

namespace fs = std::filesystem;

IntentRecord ImportRecord(const std::string& desktop, LONG folderNo,
                          std::vector<std::string> files) {
  IntentRecord record;
  record.operation = IntentOperation::Import;
  record.stack = files.size() > 1;
  record.sourceDb = desktop;
  record.sourceFolderNo = folderNo;
  record.files = std::move(files);
  return record;
}

IntentRecord MoveRecord(const std::string& desktop, LONG from, LONG itemNo, LONG to,
                        const std::string& title, const std::string& ext) {
  IntentRecord record;
  record.operation = IntentOperation::Move;
  record.sourceDb = record.targetDb = desktop;
  record.sourceFolderNo = from;
  record.sourceItemNo = itemNo;
  record.targetFolderNo = to;
  record.title = title;
  record.ext = ext;
  record.files = {title + "." + ext};
  return record;
}

TEST(IntentRecordTextTest, WhatIsWrittenReadsBackAndNothingElseIsAccepted) {
  IntentRecord move = MoveRecord("Z:\\d\\qx7.mdb", 3, 41, 7, "請求書", "pdf");
  move.targetDb = "\\\\srv\\share\\qx7.mdb";
  IntentRecord read;
  std::string why;
  ASSERT_TRUE(ParseIntentRecord(FormatIntentRecord(move), read, &why)) << why;
  EXPECT_EQ(read.operation, IntentOperation::Move);
  EXPECT_EQ(read.targetDb, move.targetDb);
  EXPECT_EQ(read.sourceItemNo, 41);
  EXPECT_EQ(read.files, move.files);
  // "表" ends in the byte 0x5C: part of the character, no folder separator.
  const IntentRecord import = ImportRecord("Z:\\d\\qx7.mdb", 1, {"表の1頁目.tif", "表の2頁目.tif"});
  ASSERT_TRUE(ParseIntentRecord(FormatIntentRecord(import), read, &why)) << why;
  EXPECT_EQ(read.files, import.files);
  EXPECT_TRUE(read.stack);

  const std::string good = FormatIntentRecord(import);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string text;
  } bad[] = {
      {"empty", ""},
      {"garbage", "\x01\x02garbage\n"},
      {"cut short", good.substr(0, good.size() - 5)},
      {"no end line", with("end\r\n", "")},
      {"parent folder", with("file=表の1頁目.tif", "file=..\\..\\secret.txt")},
      {"dot dot alone", with("file=表の1頁目.tif", "file=..")},
      {"slash", with("file=表の1頁目.tif", "file=a/b.tif")},
      {"drive", with("file=表の1頁目.tif", "file=C:b.tif")},
      {"lone lead byte", with("file=表の1頁目.tif", "file=a\x83")},
      {"control character", with("file=表の1頁目.tif", "file=a\tb.tif")},
      {"relative desktop", with("desktop=Z:\\d\\qx7.mdb", "desktop=qx7.mdb")},
      {"climbing desktop", with("desktop=Z:\\d\\qx7.mdb", "desktop=Z:\\d\\..\\e\\qx7.mdb")},
      {"negative folder", with("folder=1", "folder=-1")},
      {"huge folder", with("folder=1", "folder=99999999999")},
      {"key twice", with("folder=1", "folder=1\r\nfolder=2")},
      {"unknown key", with("folder=1", "folder=1\r\nrun=rm -rf")},
      {"unknown operation", with("operation=import", "operation=delete")},
      {"import with a source item", with("folder=1", "folder=1\r\nsourceitem=3")},
      {"long line", with("folder=1", "folder=1\r\nfile=" + std::string(2000, 'a'))},
      {"document named otherwise",
       [&] {
         std::string text = FormatIntentRecord(move);
         const std::string named = "file=請求書.pdf";
         text.replace(text.find(named), named.size(), "file=other.pdf");
         return text;
       }()},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseIntentRecord(c.text, read, &why));
    EXPECT_FALSE(why.empty());
  }
}

class IntentRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storetest::DeletePasswordSetting();
    fs::create_directories(m_desktop.folder.Posix("sub"));
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
    FolderRecord root;
    root.Desktop = 1;
    ASSERT_TRUE(db.AddFolder(root));
    FolderRecord sub;
    sub.Path = "sub";
    ASSERT_TRUE(db.AddFolder(sub));
    m_root = root.FolderNo;
    m_sub = sub.FolderNo;
  }

  std::string Settings(const std::string& name = "") const {
    return m_desktop.folder.Posix("_qx7setting") + (name.empty() ? "" : "/" + name);
  }
  // A record its writer left behind when it died.
  void Leave(const std::string& name, const std::string& text) {
    fs::create_directories(Settings());
    std::ofstream(Settings(name), std::ios::binary) << text;
  }
  void Touch(const std::string& relative) {
    std::ofstream(m_desktop.folder.Posix(relative), std::ios::binary) << "page";
  }
  bool Exists(const std::string& relative) const {
    return fs::exists(m_desktop.folder.Posix(relative));
  }
  LONG AddRow(LONG folderNo, const std::string& title, const std::string& ext, LONG mother = 0) {
    ItemRecord item;
    item.Title = title;
    item.Ext = ext;
    item.FolderNo = folderNo;
    item.MotherItemNo = mother;
    EXPECT_TRUE(m_db.AddItem(item)) << m_db.GetErrorText();
    return item.ItemNo;
  }
  LONG FolderOf(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(m_db.GetItem(item));
    return item.ItemNo == 0 ? 0 : item.FolderNo;
  }
  void Open() {
    if (m_db.IsOpen()) m_db.Close();
    ASSERT_TRUE(m_db.OpenDesktopDb("", m_desktop.Main(), false)) << m_db.GetErrorText();
  }
  bool RecordsLeft() const {
    for (const auto& entry : fs::directory_iterator(Settings())) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".qxi" || ext == ".tmp") return true;
    }
    return false;
  }

  storetest::Desktop m_desktop;
  CDesktopDb m_db;
  LONG m_root = 0;
  LONG m_sub = 0;
};

// An import whose pages were not all registered is taken back; one whose
// rows were complete is kept. A move is finished when its row names the new
// folder and undone when it does not; a copy without its row is removed.
TEST_F(IntentRecoveryTest, AnOpenFinishesOrUndoesWhatADeadWriterLeft) {
  const std::string main = m_desktop.Main();
  Open();
  // Import A: one page registered, the second only stored, the third
  // announced but never stored.
  const LONG a1 = AddRow(m_sub, "A1", "tif");
  Touch("sub/A1.tif");
  Touch("sub/A2.tif");
  Leave("intent-a.qxi",
        FormatIntentRecord(ImportRecord(main, m_sub, {"A1.tif", "A2.tif", "A3.tif"})));
  // Import B: complete, only the record was not removed.
  const LONG b1 = AddRow(m_root, "B1", "tif"), b2 = AddRow(m_root, "B2", "tif");
  Touch("B1.tif");
  Touch("B2.tif");
  ItemRecord stack;
  stack.Title = "B";
  stack.ItemType = 1;
  stack.FolderNo = m_root;
  stack.PageNo = 1;
  const LONG pages[] = {b1, b2};
  ASSERT_TRUE(m_db.StackItems(pages, 2, stack)) << m_db.GetErrorText();
  Leave("intent-b.qxi", FormatIntentRecord(ImportRecord(main, m_root, {"B1.tif", "B2.tif"})));
  // Move C: the file reached the new folder, the row did not follow.
  const LONG c = AddRow(m_root, "C", "pdf");
  Touch("sub/C.pdf");
  Leave("intent-c.qxi", FormatIntentRecord(MoveRecord(main, m_root, c, m_sub, "C", "pdf")));
  // Move D: the row names the new folder, the file is still in the old.
  const LONG d = AddRow(m_sub, "D", "txt");
  Touch("D.txt");
  Leave("intent-d.qxi", FormatIntentRecord(MoveRecord(main, m_root, d, m_sub, "D", "txt")));
  // Copy F: the copy reached the new folder, its row was not written.
  const LONG f = AddRow(m_root, "F", "doc");
  Touch("F.doc");
  Touch("sub/F.doc");
  IntentRecord copy = MoveRecord(main, m_root, f, m_sub, "F", "doc");
  copy.operation = IntentOperation::Copy;
  Leave("intent-f.qxi", FormatIntentRecord(copy));
  // A temporary record that never took its place.
  Leave("intent-e.tmp", "QXINTENT 1\r\n");

  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), 5u);
  EXPECT_EQ(FolderOf(a1), 0);
  EXPECT_FALSE(Exists("sub/A1.tif"));
  EXPECT_FALSE(Exists("sub/A2.tif"));
  EXPECT_EQ(FolderOf(b1), m_root);
  EXPECT_EQ(FolderOf(stack.ItemNo), m_root);
  EXPECT_TRUE(Exists("B1.tif") && Exists("B2.tif"));
  EXPECT_EQ(FolderOf(c), m_root);
  EXPECT_TRUE(Exists("C.pdf"));
  EXPECT_FALSE(Exists("sub/C.pdf"));
  EXPECT_EQ(FolderOf(d), m_sub);
  EXPECT_TRUE(Exists("sub/D.txt"));
  EXPECT_FALSE(Exists("D.txt"));
  EXPECT_EQ(FolderOf(f), m_root);
  EXPECT_TRUE(Exists("F.doc"));
  EXPECT_FALSE(Exists("sub/F.doc"));
  EXPECT_FALSE(RecordsLeft());
  // Nothing is left for the next open.
  Open();
  EXPECT_TRUE(m_db.GetRecoveryNotes().empty());
}

// The record of a writer that is still at work (another process, or
// another client of a shared desktop) is not touched; once the writer is
// done it is gone.
TEST_F(IntentRecoveryTest, TheRecordOfALiveWriterIsLeftAlone) {
  Touch("sub/L.tif");
  {
    CIntentRecord live;
    ASSERT_TRUE(live.Begin(ImportRecord(m_desktop.Main(), m_sub, {"L.tif"}), {m_desktop.Main()}));
    Open();
    EXPECT_TRUE(m_db.GetRecoveryNotes().empty());
    EXPECT_TRUE(Exists("sub/L.tif"));
    EXPECT_TRUE(RecordsLeft());
    // It learns of another page.
    ASSERT_TRUE(live.Update(ImportRecord(m_desktop.Main(), m_sub, {"L.tif", "M.tif"})));
    Open();
    EXPECT_TRUE(m_db.GetRecoveryNotes().empty());
    EXPECT_TRUE(Exists("sub/L.tif"));
  }
  EXPECT_FALSE(RecordsLeft());
  EXPECT_TRUE(Exists("sub/L.tif"));
}

// A damaged record, or one that names files or desktops that are not this
// desktop's, is set aside and reported; nothing it names is touched.
TEST_F(IntentRecoveryTest, DamagedOrHostileRecordsAreSetAsideNotFollowed) {
  const std::string main = m_desktop.Main();
  fs::create_directories(m_desktop.folder.Posix("../outside"));
  const std::string bait = m_desktop.folder.Posix("../outside/bait.txt");
  std::ofstream(bait) << "private";
  Touch("keep.txt");
  Open();
  AddRow(m_root, "keep", "txt");

  std::string climbing = FormatIntentRecord(ImportRecord(main, m_root, {"x.tif"}));
  climbing.replace(climbing.find("file=x.tif"), 10, "file=..\\outside\\bait.txt");
  IntentRecord elsewhere = ImportRecord("Z:\\tmp\\elsewhere\\qx7.mdb", 1, {"bait.txt"});
  IntentRecord foreignMove = MoveRecord("Z:\\tmp\\a\\qx7.mdb", 1, 1, 2, "keep", "txt");
  foreignMove.targetDb = "Z:\\tmp\\b\\qx7.mdb";
  const struct {
    const char* name;
    std::string text;
  } records[] = {
      {"intent-garbage.qxi", std::string("\xff\xfe\x00garbage", 10)},
      {"intent-huge.qxi", std::string(400 * 1024, 'x')},
      {"intent-climbing.qxi", climbing},
      {"intent-elsewhere.qxi", FormatIntentRecord(elsewhere)},
      {"intent-foreign.qxi", FormatIntentRecord(foreignMove)},
  };
  for (const auto& r : records) Leave(r.name, r.text);

  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), std::size(records));
  for (const auto& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(fs::exists(Settings(r.name)));
    EXPECT_TRUE(fs::exists(Settings(std::string(r.name) + ".bad")));
  }
  EXPECT_TRUE(fs::exists(bait));
  EXPECT_TRUE(Exists("keep.txt"));
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(m_db.FindItemByName(m_root, "keep", "txt", &found, &itemNo));
  EXPECT_TRUE(found);
  // Set aside once, they are not read again.
  Open();
  EXPECT_TRUE(m_db.GetRecoveryNotes().empty());
}

// A move record names another registered desktop of the user's: without a
// twin of the same text in that desktop's settings folder, the recovery
// changes nothing there. Otherwise a record planted in a shared desktop
// could fetch files out of a private one.
TEST_F(IntentRecoveryTest, AMoveIntoAnotherDesktopNeedsItsTwinThere) {
  storetest::Desktop other;
  static std::string otherMain;
  otherMain = other.Main();
  static std::string otherRoot;
  otherRoot = other.folder.Win("");
  if (!otherRoot.empty() && otherRoot.back() == '\\') otherRoot.pop_back();
  SetIntentDesktopResolver(
      [](void*, const std::string& mainDbPath, IntentDesktop& desktop) {
        if (mainDbPath != otherMain) return false;
        desktop.root = otherRoot;
        return true;
      },
      nullptr);
  LONG otherRootNo = 0;
  {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", otherMain, false)) << db.GetErrorText();
    FolderRecord root;
    root.Desktop = 1;
    ASSERT_TRUE(db.AddFolder(root));
    otherRootNo = root.FolderNo;
    ItemRecord secret;
    secret.Title = "secret";
    secret.Ext = "pdf";
    secret.FolderNo = otherRootNo;
    ASSERT_TRUE(db.AddItem(secret));
  }
  std::ofstream(other.folder.Posix("secret.pdf")) << "private";
  // The shared desktop claims the document arrived in its root folder.
  Open();
  AddRow(m_root, "secret", "pdf");
  IntentRecord fetch = MoveRecord(otherMain, otherRootNo, 1, m_root, "secret", "pdf");
  fetch.targetDb = m_desktop.Main();
  Leave("intent-fetch.qxi", FormatIntentRecord(fetch));
  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), 1u);
  EXPECT_TRUE(fs::exists(other.folder.Posix("secret.pdf")));
  EXPECT_FALSE(Exists("secret.pdf"));
  EXPECT_FALSE(RecordsLeft());

  // A twin that says something else sets the record aside.
  Leave("intent-fetch2.qxi", FormatIntentRecord(fetch));
  fs::create_directories(other.folder.Posix("_qx7setting"));
  IntentRecord differing = fetch;
  differing.sourceItemNo = 2;
  std::ofstream(other.folder.Posix("_qx7setting/intent-fetch2.qxi"), std::ios::binary)
      << FormatIntentRecord(differing);
  Open();
  EXPECT_TRUE(fs::exists(Settings("intent-fetch2.qxi.bad")));
  EXPECT_TRUE(fs::exists(other.folder.Posix("secret.pdf")));
  EXPECT_FALSE(Exists("secret.pdf"));
  SetIntentDesktopResolver(nullptr, nullptr);
}

}  // namespace
