// Intent records: their strict reading, the recovery an open makes from a
// record whose writer is gone (undo or finish), a record of a live writer
// left alone, planted records that undo nothing their writer did not make,
// and records, folders and settings folders that are no regular files or
// are links, set aside or left without being followed.
#include "store/intent_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "store/folder_transfer.h"
#include "tests/platform/fs/step_hooks.h"
#include "tests/store/store_testing.h"

namespace {

namespace fs = std::filesystem;

constexpr LONG kStack = 1;

// A record's name as the writer gives it: sixteen hexadecimal digits.
std::string Name(const std::string& id) { return "intent-" + id + ".qxi"; }
std::string Id(char c) { return std::string(15, '0') + c; }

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
                        const std::string& title, const std::string& ext,
                        const std::string& identity) {
  IntentRecord record;
  record.operation = IntentOperation::Move;
  record.sourceDb = record.targetDb = desktop;
  record.sourceFolderNo = from;
  record.sourceItemNo = itemNo;
  record.targetFolderNo = to;
  record.title = title;
  record.ext = ext;
  record.files = {title + "." + ext};
  record.moving = {{identity, title + "." + ext}};
  return record;
}

TEST(IntentRecordTextTest, WhatIsWrittenReadsBackAndNothingElseIsAccepted) {
  const std::string file = "f1a.4.5f5e1000.0";
  IntentRecord import = ImportRecord("Z:\\d\\qx7.mdb", 1, {"表の1頁目.tif", "表の2頁目.tif"});
  import.floor = 40;
  import.made = {{ file, "表の1頁目.tif" }};
  import.items = {41};
  IntentRecord move = MoveRecord("Z:\\d\\qx7.mdb", 3, 41, 7, "請求書", "pdf", file);
  move.targetDb = "\\\\server\\share\\e\\qx7.mdb";
  move.made = {{"f2.4.5f5e1000.1", "請求書.pdf"}};
  IntentRecord stack;
  stack.operation = IntentOperation::Stack;
  stack.sourceDb = "Z:\\d\\qx7.mdb";
  stack.sourceFolderNo = 2;
  stack.title = "スキャン／1月";
  stack.pages = {{5, {file, "スキャンの1頁目.bmp"}}, {6, {"f1b.4.5f5e1000.0", "b.bmp"}}};
  IntentRecord folder;
  folder.operation = IntentOperation::FolderMove;
  folder.sourceDb = "Z:\\d\\qx7.mdb";
  folder.targetDb = "Z:\\e\\qx7.mdb";
  folder.sourceFolderNo = 4;
  folder.sourcePath = "2006\\請求書";
  folder.floor = 9;
  folder.moving = {{"d1f", "請求書"}};
  folder.made = {{"d20", "請求書"}};
  folder.emptied = {{"d1f", "請求書"}};
  for (const IntentRecord& record : {import, move, stack, folder}) {
    IntentRecord read;
    std::string why;
    ASSERT_TRUE(ParseIntentRecord(FormatIntentRecord(record), read, &why)) << why;
    EXPECT_EQ(FormatIntentRecord(read), FormatIntentRecord(record));
  }

  const auto with = [](const IntentRecord& record, const std::string& from, const std::string& to) {
    std::string text = FormatIntentRecord(record);
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::string good = FormatIntentRecord(import);
  const struct {
    const char* name;
    std::string text;
  } bad[] = {
      {"empty", ""},
      {"garbage", "\x01\x02garbage\n"},
      {"the earlier form", with(import, "QXINTENT 2", "QXINTENT 1")},
      {"cut short", good.substr(0, good.size() - 5)},
      {"no end line", with(import, "end\r\n", "")},
      {"parent folder", with(import, "file=表の1頁目.tif", "file=..\\..\\secret.txt")},
      {"dot dot alone", with(import, "file=表の1頁目.tif", "file=..")},
      {"slash", with(import, "file=表の1頁目.tif", "file=a/b.tif")},
      {"drive", with(import, "file=表の1頁目.tif", "file=C:b.tif")},
      {"lone lead byte", with(import, "file=表の1頁目.tif", "file=a\x83")},
      {"control character", with(import, "file=表の1頁目.tif", "file=a\tb.tif")},
      {"relative desktop", with(import, "desktop=Z:\\d\\qx7.mdb", "desktop=qx7.mdb")},
      {"climbing desktop", with(import, "desktop=Z:\\d\\qx7.mdb", "desktop=Z:\\d\\..\\e\\qx7.mdb")},
      {"negative folder", with(import, "folder=1", "folder=-1")},
      {"huge folder", with(import, "folder=1", "folder=99999999999")},
      {"key twice", with(import, "folder=1", "folder=1\r\nfolder=2")},
      {"unknown key", with(import, "folder=1", "folder=1\r\nrun=rm -rf")},
      {"unknown operation", with(import, "operation=import", "operation=delete")},
      {"import without its floor", with(import, "floor=40\r\n", "")},
      {"import with a source item", with(import, "folder=1", "folder=1\r\nsourceitem=3")},
      {"long line", with(import, "folder=1", "folder=1\r\nfile=" + std::string(2000, 'a'))},
      {"bad identity", with(import, "made=" + file, "made=f1a.4")},
      {"identity in capitals", with(import, "made=" + file, "made=F1A.4.5F5E1000.0")},
      {"identity without a name", with(import, "made=" + file + " 表の1頁目.tif", "made=" + file)},
      {"made file never announced", with(import, "表の1頁目.tif\r\nitem", "other.tif\r\nitem")},
      {"zero item", with(import, "item=41", "item=0")},
      {"document named otherwise", with(move, "file=請求書.pdf", "file=other.pdf")},
      {"moved file without identity", with(move, "moving=" + file + " 請求書.pdf\r\n", "")},
      {"moved file named otherwise", with(move, file + " 請求書.pdf", file + " other.pdf")},
      {"transfer with rows", with(move, "end\r\n", "item=4\r\nend\r\n")},
      {"stack with files", with(stack, "end\r\n", "file=a.bmp\r\nend\r\n")},
      {"page without a row", with(stack, "page=5 ", "page=x ")},
      {"folder move of no folder", with(folder, "moving=d1f 請求書\r\n", "")},
      {"folder move of another name", with(folder, "d1f 請求書", "d1f 見積り")},
      {"folder path that climbs", with(folder, "sourcepath=2006", "sourcepath=..\\2006")},
      {"emptied folder neither moved nor made", with(folder, "emptied=d1f", "emptied=d33")},
      {"folder emptied twice",
       with(folder, "emptied=d1f 請求書\r\n", "emptied=d1f 請求書\r\nemptied=d1f 請求書\r\n")},
      {"emptied folder of an import", with(import, "end\r\n", "emptied=d1f a\r\nend\r\n")},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    IntentRecord read;
    std::string why;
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
    // Outside the desktops: files of the names the links planted below
    // would lead to.
    fs::create_directories(m_outside.Posix("inner"));
    std::ofstream(m_outside.Posix("page.tif")) << "someone else's";
    std::ofstream(m_outside.Posix("inner/page.tif")) << "someone else's";
  }

  std::string Settings(const std::string& name = "") const {
    return m_desktop.folder.Posix("_qx7setting") + (name.empty() ? "" : "/" + name);
  }
  // A record its writer left behind when it died.
  void Leave(const std::string& name, const std::string& text) {
    fs::create_directories(Settings());
    std::ofstream(Settings(name), std::ios::binary) << text;
  }
  void Touch(const std::string& relative, const std::string& content = "page") {
    std::ofstream(m_desktop.folder.Posix(relative), std::ios::binary) << content;
  }
  bool Exists(const std::string& relative) const {
    return fs::exists(fs::symlink_status(m_desktop.folder.Posix(relative)));
  }
  // The identity the writer records of a file or folder of the desktop.
  std::string IdentityOf(const std::string& relative) const {
    return ReadIntentIdentity(m_desktop.folder.Win(relative));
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
  LONG Stack(std::vector<LONG> pages, LONG folderNo, const std::string& title) {
    ItemRecord stack;
    stack.Title = title;
    stack.ItemType = kStack;
    stack.FolderNo = folderNo;
    stack.PageNo = 1;
    EXPECT_TRUE(m_db.StackItems(pages.data(), static_cast<LONG>(pages.size()), stack))
        << m_db.GetErrorText();
    return stack.ItemNo;
  }
  LONG FolderOf(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(m_db.GetItem(item));
    return item.ItemNo == 0 ? 0 : item.FolderNo;
  }
  LONG MotherOf(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(m_db.GetItem(item));
    return item.MotherItemNo;
  }
  LONG Highest() {
    LONG highest = 0;
    EXPECT_TRUE(m_db.GetHighestItemNo(&highest));
    return highest;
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
  // Lets the recovery find the desktop |other| (besides those it knew) by
  // its main file, as the store finds the desktops it knows, until the test
  // ends.
  void KnowDesktop(storetest::Desktop& other) {
    std::string root = other.folder.Win("");
    if (!root.empty() && root.back() == '\\') root.pop_back();
    m_known.emplace_back(other.Main(), root);
    SetIntentDesktopResolver(
        [](void* context, const std::string& mainDbPath, IntentDesktop& desktop) {
          const auto* test = static_cast<const IntentRecoveryTest*>(context);
          for (const auto& [main, known] : test->m_known) {
            if (mainDbPath != main) continue;
            desktop.root = known;
            return true;
          }
          return false;
        },
        this);
  }
  // The other desktop of a folder move, known to the recovery, with its root
  // folder; its highest FolderNo, the floor of a move into it.
  LONG OtherDesktop(storetest::Desktop& other) {
    KnowDesktop(other);
    CDesktopDb db;
    EXPECT_TRUE(db.OpenDesktopDb("", other.Main(), false)) << db.GetErrorText();
    FolderRecord root;
    root.Desktop = 1;
    EXPECT_TRUE(db.AddFolder(root));
    LONG floor = 0;
    EXPECT_TRUE(db.GetHighestFolderNo(&floor));
    return floor;
  }
  // The record of a move of the folder `path` (a folder of the root) into
  // the other desktop's root.
  IntentRecord MovedInto(const storetest::Desktop& other, LONG floor, LONG folderNo,
                         const std::string& path) const {
    IntentRecord move;
    move.operation = IntentOperation::FolderMove;
    move.sourceDb = m_desktop.Main();
    move.targetDb = other.Main();
    move.sourceFolderNo = folderNo;
    move.sourcePath = path;
    move.floor = floor;
    move.moving = {{IdentityOf(path), path}};
    return move;
  }
  IntentRecord SubMovedInto(const storetest::Desktop& other, LONG floor) const {
    return MovedInto(other, floor, m_sub, "sub");
  }
  // A folder of the root with a page and a folder "inner" with a page, and
  // its row; its FolderNo.
  LONG AddFolderWithPages(const std::string& path) {
    fs::create_directories(m_desktop.folder.Posix(path + "/inner"));
    Touch(path + "/page.tif");
    Touch(path + "/inner/page.tif");
    FolderRecord folder;
    folder.Path = path;
    EXPECT_TRUE(m_db.AddFolder(folder)) << m_db.GetErrorText();
    return folder.FolderNo;
  }
  // Its copy, as the move makes it, at `entry` of the other desktop's root.
  static void CopyPages(const storetest::Desktop& other, const std::string& entry) {
    const fs::path copy = other.folder.Posix(entry);
    fs::create_directories(copy / "inner");
    std::ofstream(copy / "page.tif") << "page";
    std::ofstream(copy / "inner" / "page.tif") << "page";
  }
  // The path of the folder row `folderNo`; empty without the row.
  std::string PathOf(LONG folderNo) {
    FolderRecord folder;
    folder.FolderNo = folderNo;
    EXPECT_TRUE(m_db.GetFolder(folder));
    return folder.FolderNo == 0 ? "(no row)" : folder.Path;
  }
  void ExpectNote(const char* word) {
    ASSERT_EQ(m_db.GetRecoveryNotes().size(), 1u);
    EXPECT_NE(m_db.GetRecoveryNotes()[0].find(word), std::string::npos)
        << m_db.GetRecoveryNotes()[0];
  }
  // What a folder outside the desktops holds, for the links the tests plant.
  std::string OutsideFiles() const {
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(m_outside.Posix()))
      names += fs::relative(entry.path(), m_outside.Posix()).string() + ";";
    return names;
  }
  // The record's twin, left in the other desktop's settings folder.
  fs::path LeaveTwin(const storetest::Desktop& other, const std::string& name,
                     const IntentRecord& record) {
    const fs::path twin = fs::path(other.folder.Posix("_qx7setting")) / name;
    fs::create_directories(twin.parent_path());
    std::ofstream(twin, std::ios::binary) << FormatIntentRecord(record);
    return twin;
  }
  void TearDown() override { SetIntentDesktopResolver(nullptr, nullptr); }

  storetest::Desktop m_desktop;
  storetest::TempFolder m_outside;
  CDesktopDb m_db;
  LONG m_root = 0;
  LONG m_sub = 0;
  std::vector<std::pair<std::string, std::string>> m_known;  // main file, folder
};

// An import whose pages were not all registered is taken back; one whose
// rows were complete is kept. A move is finished when its row names the new
// folder and undone when it does not; a copy without its row is removed.
TEST_F(IntentRecoveryTest, AnOpenFinishesOrUndoesWhatADeadWriterLeft) {
  const std::string main = m_desktop.Main();
  Open();
  // Import A: one page registered, the second only stored, the third
  // announced and staged, never renamed into place.
  IntentRecord a = ImportRecord(main, m_sub, {"A1.tif", "A2.tif", "A3.tif"});
  a.floor = Highest();
  const LONG a1 = AddRow(m_sub, "A1", "tif");
  Touch("sub/A1.tif");
  Touch("sub/A2.tif");
  Touch("sub/.~qx" + Id('a') + "-3.tif");
  Touch("sub/..~qx" + Id('a') + "-3.tif.Ab12Cd");
  a.made = {{IdentityOf("sub\\A1.tif"), "A1.tif"}, {IdentityOf("sub\\A2.tif"), "A2.tif"}};
  a.items = {a1};
  Leave(Name(Id('a')), FormatIntentRecord(a));
  // Import B: complete, only the record was not removed.
  IntentRecord b = ImportRecord(main, m_root, {"B1.tif", "B2.tif"});
  b.floor = Highest();
  const LONG b1 = AddRow(m_root, "B1", "tif"), b2 = AddRow(m_root, "B2", "tif");
  Touch("B1.tif");
  Touch("B2.tif");
  b.made = {{IdentityOf("B1.tif"), "B1.tif"}, {IdentityOf("B2.tif"), "B2.tif"}};
  const LONG bStack = Stack({b1, b2}, m_root, "B");
  Leave(Name(Id('b')), FormatIntentRecord(b));
  // Move C: the file reached the new folder, the row did not follow.
  const LONG c = AddRow(m_root, "C", "pdf");
  Touch("sub/C.pdf");
  Leave(Name(Id('c')), FormatIntentRecord(MoveRecord(main, m_root, c, m_sub, "C", "pdf",
                                                     IdentityOf("sub\\C.pdf"))));
  // Move D: the row names the new folder, the file is still in the old.
  const LONG d = AddRow(m_sub, "D", "txt");
  Touch("D.txt");
  Leave(Name(Id('d')),
        FormatIntentRecord(MoveRecord(main, m_root, d, m_sub, "D", "txt", IdentityOf("D.txt"))));
  // Copy F: the copy reached the new folder whole, its row was not written;
  // copy G was cut short before its identity was written.
  const LONG f = AddRow(m_root, "F", "doc");
  Touch("F.doc", "the whole document");
  Touch("sub/F.doc", "the whole document");
  IntentRecord copy = MoveRecord(main, m_root, f, m_sub, "F", "doc", IdentityOf("F.doc"));
  copy.operation = IntentOperation::Copy;
  copy.made = {{IdentityOf("sub\\F.doc"), "F.doc"}};
  Leave(Name(Id('f')), FormatIntentRecord(copy));
  const LONG g = AddRow(m_root, "G", "doc");
  Touch("G.doc", "the whole document");
  Touch("sub/G.doc", "the whole");
  IntentRecord cut = MoveRecord(main, m_root, g, m_sub, "G", "doc", IdentityOf("G.doc"));
  cut.operation = IntentOperation::Copy;
  Leave(Name(Id('9')), FormatIntentRecord(cut));
  // A temporary record that never took its place.
  Leave("intent-" + Id('e') + ".tmp", "QXINTENT 2\r\n");

  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), 6u);
  EXPECT_EQ(FolderOf(a1), 0);
  for (const std::string& gone :
       {std::string("sub/A1.tif"), std::string("sub/A2.tif"), "sub/.~qx" + Id('a') + "-3.tif",
        "sub/..~qx" + Id('a') + "-3.tif.Ab12Cd"})
    EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_EQ(FolderOf(b1), m_root);
  EXPECT_EQ(FolderOf(bStack), m_root);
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
  EXPECT_TRUE(Exists("G.doc"));
  EXPECT_FALSE(Exists("sub/G.doc"));
  EXPECT_FALSE(RecordsLeft());
  // Nothing is left for the next open.
  Open();
  EXPECT_TRUE(m_db.GetRecoveryNotes().empty());
}

// Well-formed records planted in the settings folder name documents the
// desktop had before: the recovery takes back nothing it cannot prove its
// writer made.
TEST_F(IntentRecoveryTest, APlantedRecordUndoesNothingItsWriterDidNotMake) {
  const std::string main = m_desktop.Main();
  Open();
  const LONG d3 = AddRow(m_root, "d3", "txt");
  Touch("d3.txt", "a document of the user's");
  std::vector<LONG> pages;
  for (const char* page : {"p1", "p2", "p3"}) {
    pages.push_back(AddRow(m_root, page, "tif"));
    Touch(std::string(page) + ".tif");
  }
  const LONG stack = Stack(pages, m_root, "three pages");
  // Two documents of one name in two folders.
  const LONG twinRoot = AddRow(m_root, "same", "pdf"), twinSub = AddRow(m_sub, "same", "pdf");
  Touch("same.pdf", "root's");
  Touch("sub/same.pdf", "sub's");

  IntentRecord plainImport = ImportRecord(main, m_root, {"d3.txt"});
  plainImport.stack = true;
  IntentRecord numbered = plainImport;  // claims the row, floor 0
  numbered.items = {d3};
  IntentRecord wrongIdentity = numbered;
  wrongIdentity.made = {{"f1.1.1.1", "d3.txt"}};
  // The file's real identity, with a floor above its row: the file is the
  // one named, but its row is not the writer's, so both stay.
  IntentRecord realIdentity = ImportRecord(main, m_root, {"d3.txt"});
  realIdentity.made = {{IdentityOf("d3.txt"), "d3.txt"}};
  realIdentity.floor = Highest();
  IntentRecord onePage = ImportRecord(main, m_root, {"p2.tif"});
  onePage.stack = true;
  // A move of the root's document into the sub-folder that "had committed",
  // and one that "had not": either would remove one of the two files.
  IntentRecord committedMove = MoveRecord(main, m_root, twinSub, m_sub, "same", "pdf", "f1.1.1.1");
  IntentRecord openMove = MoveRecord(main, m_root, twinRoot, m_sub, "same", "pdf", "f1.1.1.1");
  // A copy of pages into a stack title the folder does not have.
  IntentRecord copy = MoveRecord(main, m_sub, twinSub, m_root, "no such stack", "", "f1.1.1.1");
  copy.operation = IntentOperation::Copy;
  copy.stack = true;
  copy.files = {"p1.tif"};
  copy.moving = {{"f1.1.1.1", "p1.tif"}};
  const IntentRecord planted[] = {plainImport, numbered,      wrongIdentity, realIdentity,
                                  onePage,     committedMove, openMove,      copy};
  char id = '1';
  for (const IntentRecord& record : planted) Leave(Name(Id(id++)), FormatIntentRecord(record));

  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), std::size(planted));
  EXPECT_EQ(FolderOf(d3), m_root);
  EXPECT_TRUE(Exists("d3.txt"));
  EXPECT_EQ(FolderOf(stack), m_root);
  for (LONG page : pages) EXPECT_EQ(MotherOf(page), stack);
  EXPECT_EQ(m_db.CountStackPages(stack), 3);
  for (const char* page : {"p1.tif", "p2.tif", "p3.tif"}) EXPECT_TRUE(Exists(page)) << page;
  EXPECT_EQ(FolderOf(twinRoot), m_root);
  EXPECT_EQ(FolderOf(twinSub), m_sub);
  EXPECT_TRUE(Exists("same.pdf") && Exists("sub/same.pdf"));
  EXPECT_FALSE(RecordsLeft());
}

// Nothing of a record, a settings folder or a document folder is followed
// when it is a link, and a FIFO under a record's name does not hold up the
// open: what is no regular file is set aside and reported.
TEST_F(IntentRecoveryTest, LinksAndFifosAreNeitherFollowedNorWaitedFor) {
  const std::string main = m_desktop.Main();
  const fs::path outside = fs::path(m_desktop.folder.Posix()).parent_path() /
                           (fs::path(m_desktop.folder.Posix()).filename().string() + "-outside");
  fs::create_directories(outside);
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{outside};
  std::ofstream(outside / "victim.txt") << "private";
  std::ofstream(outside / "intent-0000000000000077.tmp") << "someone else's";

  // A record elsewhere, reached through a link of the record's name.
  Open();
  IntentRecord import = ImportRecord(main, m_root, {"victim.txt"});
  import.made = {
      { ReadIntentIdentity(quillary::testing::ZPath((outside / "victim.txt").string())),
        "victim.txt" }};
  std::ofstream(outside / "record.qxi", std::ios::binary) << FormatIntentRecord(import);
  fs::create_directories(Settings());
  fs::create_symlink(outside / "record.qxi", Settings(Name(Id('1'))));
  // A FIFO: a blocking open would wait for a writer for ever.
  ASSERT_EQ(0, mkfifo(Settings(Name(Id('2'))).c_str(), 0600));
  fs::create_directories(Settings(Name(Id('3'))));
  // A folder whose directory is a link to the outside folder, and a record
  // whose proof is the outside file's own identity.
  fs::create_directory_symlink(outside, m_desktop.folder.Posix("linked"));
  FolderRecord linked;
  linked.Path = "linked";
  ASSERT_TRUE(m_db.AddFolder(linked));
  IntentRecord through = ImportRecord(main, linked.FolderNo, {"victim.txt"});
  through.made = import.made;
  Leave(Name(Id('4')), FormatIntentRecord(through));
  Open();
  for (const char id : {'1', '2', '3'}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(Settings(Name(Id(id)) + ".bad")))) << id;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Settings(Name(Id(id)))))) << id;
  }
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), 4u);
  EXPECT_TRUE(fs::exists(outside / "victim.txt"));
  EXPECT_TRUE(fs::exists(outside / "record.qxi"));

  // A settings folder that is a link: its temporaries are not removed.
  m_db.Close();
  fs::remove_all(Settings());
  fs::create_directory_symlink(outside, Settings());
  Open();
  EXPECT_TRUE(fs::exists(outside / "intent-0000000000000077.tmp"));
  ASSERT_EQ(m_db.GetRecoveryNotes().size(), 1u);
  EXPECT_NE(m_db.GetRecoveryNotes().front().find("link"), std::string::npos);
  // And no writer writes through it.
  CIntentRecord writer;
  EXPECT_FALSE(writer.Begin(ImportRecord(main, m_root, {"x.tif"}), {main}));
  EXPECT_FALSE(fs::exists(outside / ("intent-" + writer.Id() + ".qxi")));
}

// The record of a writer that is still at work (another process, or
// another client of a shared desktop) is not touched; once the writer is
// done it is gone.
TEST_F(IntentRecoveryTest, TheRecordOfALiveWriterIsLeftAlone) {
  Touch("sub/L.tif");
  IntentRecord record = ImportRecord(m_desktop.Main(), m_sub, {"L.tif"});
  record.made = {{IdentityOf("sub\\L.tif"), "L.tif"}};
  {
    CIntentRecord live;
    ASSERT_TRUE(live.Begin(record, {m_desktop.Main()}));
    EXPECT_EQ(live.Id().size(), 16u);
    Open();
    EXPECT_TRUE(m_db.GetRecoveryNotes().empty());
    EXPECT_TRUE(Exists("sub/L.tif"));
    EXPECT_TRUE(RecordsLeft());
    // It learns of another page.
    record.files.push_back("M.tif");
    ASSERT_TRUE(live.Update(record));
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
  IntentRecord foreignMove =
      MoveRecord("Z:\\tmp\\a\\qx7.mdb", 1, 1, 2, "keep", "txt", IdentityOf("keep.txt"));
  foreignMove.targetDb = "Z:\\tmp\\b\\qx7.mdb";
  const struct {
    std::string name;
    std::string text;
  } records[] = {
      {Name(Id('1')), std::string("\xff\xfe\x00garbage", 10)},
      {Name(Id('2')), std::string(5 * 1024 * 1024, 'x')},
      {Name(Id('3')), climbing},
      {Name(Id('4')), FormatIntentRecord(elsewhere)},
      {Name(Id('5')), FormatIntentRecord(foreignMove)},
      {"intent-x.qxi", FormatIntentRecord(ImportRecord(main, m_root, {"keep.txt"}))},
  };
  for (const auto& r : records) Leave(r.name, r.text);

  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), std::size(records));
  for (const auto& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(fs::exists(Settings(r.name)));
    EXPECT_TRUE(fs::exists(Settings(r.name + ".bad")));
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
  KnowDesktop(other);
  const std::string otherMain = other.Main();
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
  IntentRecord fetch = MoveRecord(otherMain, otherRootNo, 1, m_root, "secret", "pdf",
                                  ReadIntentIdentity(other.folder.Win("secret.pdf")));
  fetch.targetDb = m_desktop.Main();
  Leave(Name(Id('1')), FormatIntentRecord(fetch));
  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), 1u);
  EXPECT_TRUE(fs::exists(other.folder.Posix("secret.pdf")));
  EXPECT_FALSE(Exists("secret.pdf"));
  // Without a settings folder there, the twin might be away with it: the
  // record waits. A settings folder without the twin ends it.
  EXPECT_TRUE(RecordsLeft());
  fs::create_directories(other.folder.Posix("_qx7setting"));
  Open();
  EXPECT_EQ(m_db.GetRecoveryNotes().size(), 1u);
  EXPECT_TRUE(fs::exists(other.folder.Posix("secret.pdf")));
  EXPECT_FALSE(Exists("secret.pdf"));
  EXPECT_FALSE(RecordsLeft());

  // A twin that says something else sets the record aside.
  Leave(Name(Id('2')), FormatIntentRecord(fetch));
  IntentRecord differing = fetch;
  differing.sourceItemNo = 2;
  std::ofstream(other.folder.Posix("_qx7setting/" + Name(Id('2'))), std::ios::binary)
      << FormatIntentRecord(differing);
  Open();
  EXPECT_TRUE(fs::exists(Settings(Name(Id('2')) + ".bad")));
  EXPECT_TRUE(fs::exists(other.folder.Posix("secret.pdf")));
  EXPECT_FALSE(Exists("secret.pdf"));
}

// A folder move into another desktop that died while its record was being
// rewritten: the target's record knows of the copy it made, the source's
// not yet. The two are still one record, and the copy goes.
TEST_F(IntentRecoveryTest, AFolderMoveThatDiedBetweenRewritingItsTwoRecordsIsUndone) {
  storetest::Desktop other;
  const LONG floor = OtherDesktop(other);
  // The folder "sub" of this desktop was being copied into the other's root.
  Touch("sub/page.tif");
  const std::string id = Id('7');
  const std::string staging = other.folder.Posix(".~qx" + id);
  fs::create_directories(staging);
  std::ofstream(staging + "/page.tif") << "page";
  IntentRecord move = SubMovedInto(other, floor);
  Leave(Name(id), FormatIntentRecord(move));
  move.made = {{ReadIntentIdentity(other.folder.Win(".~qx" + id)), "sub"}};
  LeaveTwin(other, Name(id), move);

  Open();
  ASSERT_EQ(m_db.GetRecoveryNotes().size(), 1u);
  EXPECT_NE(m_db.GetRecoveryNotes()[0].find("undone"), std::string::npos)
      << m_db.GetRecoveryNotes()[0];
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(Exists("sub/page.tif"));
  FolderRecord sub;
  sub.FolderNo = m_sub;
  ASSERT_TRUE(m_db.GetFolder(sub));
  EXPECT_EQ(sub.Path, "sub");
  EXPECT_FALSE(RecordsLeft());
  EXPECT_TRUE(fs::is_empty(other.folder.Posix("_qx7setting")));
}

// A folder move into another desktop that died after it removed its source
// folder, while it was telling its records that the folder was emptied: the
// target's record knows, the source's not yet. The two are still one
// record, and the move is finished, not held for a folder that is gone.
TEST_F(IntentRecoveryTest, AFolderMoveThatDiedBetweenRecordingItsEmptiedSourceIsFinished) {
  storetest::Desktop other;
  const LONG floor = OtherDesktop(other);
  {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", other.Main(), false)) << db.GetErrorText();
    FolderRecord carried;
    carried.Path = "sub";
    ASSERT_TRUE(db.AddFolder(carried));
  }
  Touch("sub/page.tif");
  CopyPages(other, "sub");
  const std::string id = Id('5');
  IntentRecord move = SubMovedInto(other, floor);
  move.made = {{ReadIntentIdentity(other.folder.Win("sub")), "sub"}};
  Open();
  ASSERT_TRUE(DeleteFolderRows(m_db, "sub"));
  m_db.Close();
  fs::remove_all(m_desktop.folder.Posix("sub"));
  Leave(Name(id), FormatIntentRecord(move));
  move.emptied = {move.moving.front()};
  const fs::path twin = LeaveTwin(other, Name(id), move);

  Open();
  ExpectNote("finished");
  EXPECT_TRUE(fs::exists(other.folder.Posix("sub/inner/page.tif")));
  EXPECT_FALSE(RecordsLeft());
  EXPECT_FALSE(fs::exists(twin));
}

// A folder move into another desktop that died after its copy was made and
// before its rows followed, whose copy was then moved away: another folder
// in its place, nothing in its place, or, for a copy still under its
// staging name, a link there. The copy cannot be proven, so nothing is
// removed and the record stays in both desktops; once the copy is back,
// the next open takes it back.
TEST_F(IntentRecoveryTest, AnUndoneFolderMoveWhoseCopyWasSwappedWaitsForIt) {
  enum class Stand { Folder, Nothing, Link };
  struct Case {
    const char* name;
    bool staged;    // the copy still under its staging name (cut short)
    Stand stand;    // what stands in its place while it is away
    bool recorded;  // its identity written (else its staging folder is empty)
  };
  const Case cases[] = {
      {"another folder in its place", false, Stand::Folder, true},
      {"nothing in its place", false, Stand::Nothing, true},
      {"staged, a link in its place", true, Stand::Link, true},
      {"staged before its identity was written, a link in its place", true, Stand::Link, false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "moved" + std::to_string(round);
    const std::string id = Id(static_cast<char>('1' + round++));
    storetest::Desktop other;
    const LONG floor = OtherDesktop(other);
    Open();
    const LONG folderNo = AddFolderWithPages(folder);
    const std::string entry = c.staged ? ".~qx" + id : folder;
    if (c.recorded) {
      CopyPages(other, entry);
    } else {
      fs::create_directories(other.folder.Posix(entry));
    }
    if (c.staged && c.recorded) fs::remove(other.folder.Posix(entry + "/inner/page.tif"));
    IntentRecord move = MovedInto(other, floor, folderNo, folder);
    if (c.recorded) move.made = {{ReadIntentIdentity(other.folder.Win(entry)), folder}};
    Leave(Name(id), FormatIntentRecord(move));
    const fs::path twin = LeaveTwin(other, Name(id), move);
    m_db.Close();
    const fs::path copy = other.folder.Posix(entry), aside = other.folder.Posix("copy-aside");
    fs::rename(copy, aside);
    if (c.stand == Stand::Folder) {
      fs::create_directories(copy);
      std::ofstream(copy / "other.txt") << "someone else's";
    }
    if (c.stand == Stand::Link) fs::create_directory_symlink(m_outside.Posix(), copy);
    const std::string outside = OutsideFiles();

    Open();
    ExpectNote("later");
    EXPECT_EQ(fs::exists(aside / "page.tif"), c.recorded);
    EXPECT_EQ(fs::is_directory(aside / "inner"), c.recorded);
    EXPECT_EQ(fs::exists(copy / "other.txt"), c.stand == Stand::Folder);
    EXPECT_EQ(OutsideFiles(), outside);
    EXPECT_TRUE(RecordsLeft());
    EXPECT_TRUE(fs::exists(twin));

    m_db.Close();
    fs::remove_all(copy);  // a link goes as itself
    fs::rename(aside, copy);
    Open();
    ExpectNote("undone");
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
    EXPECT_TRUE(Exists(folder + "/page.tif") && Exists(folder + "/inner/page.tif"));
    EXPECT_EQ(PathOf(folderNo), folder);
    EXPECT_EQ(OutsideFiles(), outside);
    EXPECT_FALSE(RecordsLeft());
    EXPECT_FALSE(fs::exists(twin));
    m_db.Close();
  }
}

// A folder move into another desktop, undone at the next open, whose twin
// record cannot be read while the other desktop's settings folder is moved
// away: a link in its place (to a folder that holds a copy of the twin), or
// nothing. Seen from either desktop, the move may have begun, so the record
// stays and nothing is changed; once the settings folder is back, the next
// open takes the copy back.
TEST_F(IntentRecoveryTest, AMoveWhoseTwinIsAwayWaitsForIt) {
  int round = 0;
  for (const bool fromTarget : {false, true}) {
    for (const bool linked : {true, false}) {
      SCOPED_TRACE(std::string(fromTarget ? "opened in its target, " : "opened in its source, ") +
                   (linked ? "a link in its place" : "nothing in its place"));
      storetest::Desktop other;
      const LONG floor = OtherDesktop(other);
      KnowDesktop(m_desktop);
      Open();
      const std::string folder = "moved" + std::to_string(round);
      const std::string id = Id(static_cast<char>('1' + round++));
      const LONG folderNo = AddFolderWithPages(folder);
      CopyPages(other, folder);
      IntentRecord move = MovedInto(other, floor, folderNo, folder);
      move.made = {{ReadIntentIdentity(other.folder.Win(folder)), folder}};
      Leave(Name(id), FormatIntentRecord(move));
      const fs::path record = Settings(Name(id));
      const fs::path twin = LeaveTwin(other, Name(id), move);
      m_db.Close();
      // The settings folder of the desktop not opened goes away.
      const fs::path settings = (fromTarget ? record : twin).parent_path();
      const fs::path aside = settings.parent_path() / "settings-aside";
      fs::rename(settings, aside);
      if (linked) {
        fs::copy_file(aside / Name(id), m_outside.Posix(Name(id)));
        fs::create_directory_symlink(m_outside.Posix(), settings);
      }
      // Opens the desktop the test looks from; its recovery's notes.
      const auto openFrom = [&] {
        if (!fromTarget) {
          Open();
          return m_db.GetRecoveryNotes();
        }
        CDesktopDb db;
        EXPECT_TRUE(db.OpenDesktopDb("", other.Main(), false)) << db.GetErrorText();
        return db.GetRecoveryNotes();
      };

      std::vector<std::string> notes = openFrom();
      ASSERT_EQ(1u, notes.size());
      EXPECT_NE(std::string::npos, notes[0].find("later")) << notes[0];
      EXPECT_TRUE(fs::exists(fromTarget ? twin : record));
      EXPECT_TRUE(fs::exists(other.folder.Posix(folder + "/inner/page.tif")));
      EXPECT_EQ(fs::exists(m_outside.Posix(Name(id))), linked);

      m_db.Close();
      fs::remove(settings);
      fs::rename(aside, settings);
      notes = openFrom();
      ASSERT_EQ(1u, notes.size());
      EXPECT_NE(std::string::npos, notes[0].find("undone")) << notes[0];
      EXPECT_FALSE(fs::exists(other.folder.Posix(folder)));
      EXPECT_TRUE(Exists(folder + "/inner/page.tif"));
      EXPECT_FALSE(fs::exists(record));
      EXPECT_FALSE(fs::exists(twin));
      m_db.Close();
    }
  }
}

// A folder move into another desktop whose rows were committed there, the
// source's rows and folder not yet removed (or its rows removed, its folder
// not yet), and whose source folder was moved away before the recovery: a
// link in its place, nothing in its place, or a folder inside it moved out
// of it with a link in its place. The source cannot be proven whole, so
// both desktops stay as they are and the open says so: no rows are taken
// out of the source while its folder is away, and nothing of it is removed
// while a part of it is. Once the folder is back, the next open finishes
// the move.
TEST_F(IntentRecoveryTest, ACommittedFolderMoveWhoseSourceCannotBeProvenWaits) {
  enum class Away { Linked, Gone, InnerLinked };
  struct Case {
    const char* name;
    Away away;
    bool rowsKept;  // the writer died before it removed the source's rows
  };
  const Case cases[] = {{"a link in its place", Away::Linked, true},
                        {"nothing in its place, its rows kept", Away::Gone, true},
                        {"nothing in its place, its rows removed", Away::Gone, false},
                        {"a folder inside it swapped for a link", Away::InnerLinked, false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "moved" + std::to_string(round);
    const std::string id = Id(static_cast<char>('1' + round++));
    storetest::Desktop other;
    const LONG floor = OtherDesktop(other);
    {
      CDesktopDb db;
      ASSERT_TRUE(db.OpenDesktopDb("", other.Main(), false)) << db.GetErrorText();
      for (const std::string& path : {folder, folder + "\\inner"}) {
        FolderRecord carried;
        carried.Path = path;
        ASSERT_TRUE(db.AddFolder(carried));
      }
    }
    Open();
    const LONG folderNo = AddFolderWithPages(folder);
    FolderRecord inner;
    inner.Path = folder + "\\inner";
    ASSERT_TRUE(m_db.AddFolder(inner));
    CopyPages(other, folder);
    IntentRecord move = MovedInto(other, floor, folderNo, folder);
    move.made = {{ReadIntentIdentity(other.folder.Win(folder)), folder}};
    Leave(Name(id), FormatIntentRecord(move));
    LeaveTwin(other, Name(id), move);
    if (!c.rowsKept) {
      ASSERT_TRUE(DeleteFolderRows(m_db, folder));
    }
    m_db.Close();
    // Where the part that is away lies meanwhile, and its place.
    const std::string part = c.away == Away::InnerLinked ? folder + "/inner" : folder;
    const fs::path place = m_desktop.folder.Posix(part), aside = m_desktop.folder.Posix("aside");
    fs::rename(place, aside);
    if (c.away != Away::Gone) fs::create_directory_symlink(m_outside.Posix(), place);
    const std::string outside = OutsideFiles();

    Open();
    ExpectNote("later");
    EXPECT_EQ(PathOf(folderNo), c.rowsKept ? folder : "(no row)");
    EXPECT_TRUE(fs::exists(aside / "page.tif"));
    EXPECT_EQ(fs::is_symlink(place), c.away != Away::Gone);
    EXPECT_EQ(OutsideFiles(), outside);
    EXPECT_TRUE(RecordsLeft());

    m_db.Close();
    fs::remove(place);
    fs::rename(aside, place);
    Open();
    ExpectNote("finished");
    EXPECT_EQ(PathOf(folderNo), "(no row)");
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(fs::exists(other.folder.Posix(folder + "/page.tif")));
    EXPECT_TRUE(fs::exists(other.folder.Posix(folder + "/inner/page.tif")));
    EXPECT_EQ(OutsideFiles(), outside);
    EXPECT_FALSE(RecordsLeft());
    m_db.Close();
  }
}

// The same inside one desktop: the folder is in neither of its places
// (something else stands in one of them, or nothing does), so the recovery
// waits; once the folder is back, the next open finishes or undoes the move
// as its rows say.
// - committed: the rows name the folder's new place, the folder was not
//   renamed yet, and it was moved away from where it was;
// - not committed: the rows name the old place, the folder was renamed into
//   the new one and then moved away from there.
TEST_F(IntentRecoveryTest, AFolderMoveWithinADesktopWaitsForItsFolder) {
  struct Case {
    const char* name;
    bool committed;
    bool taken;  // something else stands in its place meanwhile
  };
  const Case cases[] = {{"committed, its place taken", true, true},
                        {"not committed, its place taken", false, true},
                        {"committed, nothing in its place", true, false},
                        {"not committed, nothing in its place", false, false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shelfName = "shelf" + std::to_string(round);
    const std::string id = Id(static_cast<char>('1' + round++));
    Open();
    FolderRecord shelf;
    shelf.Path = shelfName;
    ASSERT_TRUE(m_db.AddFolder(shelf));
    fs::create_directories(m_desktop.folder.Posix(shelfName));
    Touch("sub/page.tif");
    IntentRecord move;
    move.operation = IntentOperation::FolderMove;
    move.sourceDb = move.targetDb = m_desktop.Main();
    move.sourceFolderNo = m_sub;
    move.sourcePath = "sub";
    move.targetPath = shelfName;
    move.moving = {{IdentityOf("sub"), "sub"}};
    Leave(Name(id), FormatIntentRecord(move));
    // Where the folder is while it is away, and the place something else
    // takes meanwhile.
    const std::string moved = shelfName + "/sub";
    const std::string place = c.committed ? "sub" : moved;
    if (c.committed) {
      ASSERT_TRUE(RebaseFolderRows(&m_db, "sub", shelfName + "\\sub"));
    } else {
      fs::rename(m_desktop.folder.Posix("sub"), m_desktop.folder.Posix(moved));
    }
    fs::rename(m_desktop.folder.Posix(place), m_desktop.folder.Posix("sub-away"));
    if (c.taken) fs::create_directories(m_desktop.folder.Posix(place));

    Open();
    ExpectNote("later");
    EXPECT_TRUE(RecordsLeft());
    EXPECT_TRUE(Exists("sub-away/page.tif"));

    m_db.Close();
    fs::remove(m_desktop.folder.Posix(place));
    fs::rename(m_desktop.folder.Posix("sub-away"), m_desktop.folder.Posix(place));
    Open();
    ExpectNote(c.committed ? "finished" : "undone");
    EXPECT_TRUE(Exists(c.committed ? moved + "/page.tif" : "sub/page.tif"));
    EXPECT_FALSE(Exists(c.committed ? "sub" : moved));
    EXPECT_FALSE(RecordsLeft());
    // The folder back where its rows were before the move, for the next case.
    if (c.committed) {
      ASSERT_TRUE(RebaseFolderRows(&m_db, shelfName + "\\sub", "sub"));
      fs::rename(m_desktop.folder.Posix(moved), m_desktop.folder.Posix("sub"));
    }
    m_db.Close();
  }
}

// An import or a move of a document whose folder is moved away (a link, or
// nothing, in its place) when the recovery runs: the folder cannot be
// reached, so nothing is done and the records stay; once the folder is
// back, the next open undoes the import and finishes the move.
TEST_F(IntentRecoveryTest, ADocumentOperationWhoseFolderIsAwayWaitsForIt) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "a link in its place" : "nothing in its place");
    const std::string main = m_desktop.Main();
    Open();
    // Import A: its page stored in "sub", its row never written.
    IntentRecord a = ImportRecord(main, m_sub, {"A1.tif"});
    a.floor = Highest();
    Touch("sub/A1.tif");
    a.made = {{IdentityOf("sub\\A1.tif"), "A1.tif"}};
    Leave(Name(Id('a')), FormatIntentRecord(a));
    // Move D: its row names "sub", its file is still in the root.
    const LONG d = AddRow(m_sub, "D", "txt");
    Touch("D.txt");
    Leave(Name(Id('d')),
          FormatIntentRecord(MoveRecord(main, m_root, d, m_sub, "D", "txt", IdentityOf("D.txt"))));
    m_db.Close();
    const std::string place = m_desktop.folder.Posix("sub"), aside = place + "-away";
    fs::rename(place, aside);
    if (linked) fs::create_directory_symlink(m_outside.Posix(), place);
    const std::string outside = OutsideFiles();

    Open();
    ASSERT_EQ(m_db.GetRecoveryNotes().size(), 2u);
    for (const std::string& note : m_db.GetRecoveryNotes())
      EXPECT_NE(note.find("later"), std::string::npos) << note;
    EXPECT_TRUE(fs::exists(aside + "/A1.tif"));
    EXPECT_TRUE(Exists("D.txt"));
    EXPECT_EQ(OutsideFiles(), outside);

    m_db.Close();
    fs::remove(place);
    fs::rename(aside, place);
    Open();
    EXPECT_EQ(m_db.GetRecoveryNotes().size(), 2u);
    EXPECT_FALSE(Exists("sub/A1.tif"));
    EXPECT_TRUE(Exists("sub/D.txt"));
    EXPECT_FALSE(Exists("D.txt"));
    EXPECT_EQ(FolderOf(d), m_sub);
    EXPECT_FALSE(RecordsLeft());
    ASSERT_TRUE(m_db.DeleteItem(d));
    fs::remove(m_desktop.folder.Posix("sub/D.txt"));
    m_db.Close();
  }
}

// The folder the recovery removes (the source of a committed move between
// desktops, or the copy of one it undoes) is swapped for a link while the
// recovery empties it. What was emptied is gone, but the folder itself is
// no longer where it was proven, so the record stays, and nothing outside
// is touched; once the folder is back, the next open removes it.
TEST_F(IntentRecoveryTest, AFolderSwappedForALinkWhileTheRecoveryRemovesItKeepsTheRecord) {
  struct Case {
    const char* name;
    bool committed;  // else the copy goes
  };
  const Case cases[] = {{"the source of a committed move", true},
                        {"the copy of a move taken back", false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "moved" + std::to_string(round);
    const std::string id = Id(static_cast<char>('1' + round++));
    storetest::Desktop other;
    const LONG floor = OtherDesktop(other);
    if (c.committed) {
      CDesktopDb db;
      ASSERT_TRUE(db.OpenDesktopDb("", other.Main(), false)) << db.GetErrorText();
      FolderRecord carried;
      carried.Path = folder;
      ASSERT_TRUE(db.AddFolder(carried));
    }
    Open();
    const LONG folderNo = AddFolderWithPages(folder);
    CopyPages(other, folder);
    IntentRecord move = MovedInto(other, floor, folderNo, folder);
    move.made = {{ReadIntentIdentity(other.folder.Win(folder)), folder}};
    Leave(Name(id), FormatIntentRecord(move));
    LeaveTwin(other, Name(id), move);
    m_db.Close();
    const fs::path place =
        c.committed ? m_desktop.folder.Posix(folder) : other.folder.Posix(folder);
    const fs::path aside = place.parent_path() / "aside";
    // At the first page the recovery removes.
    bool swapped = false;
    stephooks::BeforeUnlink([&](const char* name) {
      if (fs::path(name).filename() != "page.tif") return false;
      fs::rename(place, aside);
      fs::create_directory_symlink(m_outside.Posix(), place);
      swapped = true;
      return true;
    });
    const std::string outside = OutsideFiles();
    Open();
    stephooks::Clear();
    ASSERT_TRUE(swapped);
    ExpectNote("later");
    EXPECT_TRUE(fs::is_symlink(place));
    EXPECT_TRUE(fs::is_directory(aside));
    EXPECT_EQ(OutsideFiles(), outside);
    EXPECT_TRUE(RecordsLeft());

    m_db.Close();
    fs::remove(place);
    fs::rename(aside, place);
    Open();
    ExpectNote(c.committed ? "finished" : "undone");
    EXPECT_FALSE(fs::exists(place));
    const fs::path kept = c.committed ? other.folder.Posix(folder) : m_desktop.folder.Posix(folder);
    EXPECT_TRUE(fs::exists(kept / "page.tif") && fs::exists(kept / "inner" / "page.tif"));
    EXPECT_EQ(PathOf(folderNo), c.committed ? "(no row)" : folder);
    EXPECT_EQ(OutsideFiles(), outside);
    EXPECT_FALSE(RecordsLeft());
    m_db.Close();
  }
}

// An import taken back (its first page stored, its second staged under
// the record's name) whose staged page is moved away, a link in its place,
// while the recovery removes the first: what it staged cannot be proven
// removed, so the record stays, the link and what it leads to untouched.
// Once the page is back, the next open removes it.
TEST_F(IntentRecoveryTest, AStagedPageSwappedForALinkWhileTheImportIsTakenBackKeepsTheRecord) {
  Open();
  const std::string id = Id('6');
  IntentRecord import = ImportRecord(m_desktop.Main(), m_sub, {"P1.tif", "P2.tif"});
  Touch("sub/P1.tif");
  import.made = {{ IdentityOf("sub\\P1.tif"), "P1.tif" }};
  const std::string staged = "sub/" + IntentStagingName(id, 2, "tif");
  Touch(staged);
  Leave(Name(id), FormatIntentRecord(import));
  m_db.Close();
  const fs::path place = m_desktop.folder.Posix(staged), aside = m_desktop.folder.Posix("aside");
  bool swapped = false;
  stephooks::BeforeUnlink([&](const char* name) {
    if (fs::path(name).filename() != "P1.tif") return false;
    fs::rename(place, aside);
    fs::create_symlink(m_outside.Posix("page.tif"), place);
    swapped = true;
    return true;
  });
  const std::string outside = OutsideFiles();
  Open();
  stephooks::Clear();
  ASSERT_TRUE(swapped);
  ExpectNote("link");
  EXPECT_TRUE(RecordsLeft());
  EXPECT_TRUE(fs::is_symlink(place));
  EXPECT_EQ(OutsideFiles(), outside);

  m_db.Close();
  fs::remove(place);
  fs::rename(aside, place);
  Open();
  ExpectNote("undone");
  EXPECT_FALSE(fs::exists(fs::symlink_status(place)));
  EXPECT_FALSE(RecordsLeft());
}

// A scan run that died before its pages were stacked: its pages become the
// stack it was making; pages stacked already, and pages it cannot prove
// its own, are left as they are.
TEST_F(IntentRecoveryTest, AScanRunsPagesAreStackedAfterItsDeath) {
  Open();
  IntentRecord run;
  run.operation = IntentOperation::Stack;
  run.sourceDb = m_desktop.Main();
  run.sourceFolderNo = m_root;
  run.title = "スキャン";
  std::vector<LONG> pages;
  for (const char* name : {"s1", "s2", "s3"}) {
    pages.push_back(AddRow(m_root, name, "bmp"));
    Touch(std::string(name) + ".bmp");
    run.pages.push_back(
        {pages.back(), {IdentityOf(std::string(name) + ".bmp"), std::string(name) + ".bmp"}});
  }
  // A page line naming a document of the user's with an identity that is
  // not its file's.
  const LONG other = AddRow(m_root, "mine", "bmp");
  Touch("mine.bmp");
  run.pages.push_back({other, {"f1.1.1.1", "mine.bmp"}});
  Leave(Name(Id('1')), FormatIntentRecord(run));
  Open();
  const LONG stack = MotherOf(pages[0]);
  ASSERT_NE(stack, 0) << (m_db.GetRecoveryNotes().empty() ? "" : m_db.GetRecoveryNotes()[0]);
  for (LONG page : pages) EXPECT_EQ(MotherOf(page), stack);
  EXPECT_EQ(m_db.CountStackPages(stack), 3);
  EXPECT_EQ(MotherOf(other), 0);
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(m_db.FindStackByTitle(m_root, "スキャン", &found, &itemNo));
  EXPECT_EQ(itemNo, stack);

  // Once stacked, a record left behind changes nothing.
  Leave(Name(Id('2')), FormatIntentRecord(run));
  Open();
  EXPECT_EQ(MotherOf(pages[0]), stack);
  EXPECT_EQ(m_db.CountStackPages(stack), 3);
  EXPECT_FALSE(RecordsLeft());
}

}  // namespace
