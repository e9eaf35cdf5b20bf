// The store's state, registrations, folder rows found by path, paths on
// disk and database files, and opening and closing local desktops.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_classify.h"
#include "docfiles/lead_ctrl.h"
#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/io.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/winuser.h"
#include "tests/store/filing_store_children.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/cp932_testing.h"

namespace fstest {
namespace {

using FilingStoreTest = StoreTest;

// The place is the second hex digit from the right: 0x112 gives 1 and 0x30 gives 3. A digit that
// stands for no place, like the 9 in 0x90, gives 0, as does the zero digit in 0x0F and 0x100.
TEST(KindHelpers, PlacesColoursAndLevels) {
  struct Case {
    LONG value;
    int place;
  };
  for (const Case& c : {Case{0x112, 1}, Case{0x124, 2}, Case{0x40, 4}, Case{0x80, 8}, Case{0x30, 3},
                        Case{0x0F, 0}, Case{0x90, 0}, Case{0x100, 0}}) {
    EXPECT_EQ(c.place, KindPlaceToNumber(c.value)) << std::hex << c.value;
  }
  // The way back puts the number into that digit. It refuses 9 just as the other direction refuses
  // 0x90.
  EXPECT_EQ(0x40, PlaceNumberToKind(4));
  EXPECT_EQ(0, PlaceNumberToKind(9));
  EXPECT_EQ(0, PlaceNumberToKind(0));

  // The last digit becomes 2 and the higher ones stay, so 0x0244 turns into 0x0242. Nodes that
  // belong to no desktop give 0.
  EXPECT_EQ(KIND_LOCAL_DESKTOP, CFilingStore::DesktopKindOf(KIND_LOCAL_FOLDER));
  EXPECT_EQ(0x0242, CFilingStore::DesktopKindOf(0x0244));  // a grouping node keeps its grouping
  EXPECT_EQ(0, CFilingStore::DesktopKindOf(NODE_SEARCH_RESULTS));
  EXPECT_EQ(0, CFilingStore::DesktopKindOf(0x0111));  // a root

  // Runs over the types without a page image too, so a type that wrongly gains one fails as surely
  // as a type that loses it.
  for (LONG type = 0; type <= 13; ++type) {
    const bool image = type == 2 || type == 3 || type == 5 || type == 6 || type == 8 || type == 11;
    EXPECT_EQ(image, CFilingStore::HasPageImage(type)) << type;
  }
}

// A registration number is a position within its place and not a lasting id, so a number kept
// across a removal may mean another desktop afterwards.
TEST_F(FilingStoreTest, RegistrationsAreNumberedFromOneWithinTheirPlace) {
  const LONG first = AddLocalDesktop("d1");
  AddLocalDesktop("d2");
  AddLocalDesktop("d3");
  AddDesktop(KIND_REMOVABLE_DESKTOP, Win("data/RemovableDB/0000-0001.mdb"), 1);
  // Only the place in the kind matters here: asking with the folder kind counts the local
  // desktops.
  EXPECT_EQ(3, Store().GetDesktopCount(KIND_LOCAL_FOLDER));
  EXPECT_EQ(1, Store().GetDesktopCount(KIND_REMOVABLE_DESKTOP));
  EXPECT_EQ(0, Store().GetDesktopCount(0x0101));  // no place
  // 0 and 4 lie just outside the valid range of 1 to 3.
  EXPECT_EQ(nullptr, Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 0));
  EXPECT_EQ(nullptr, Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 4));
  // 0x0102 has no place digit. 0x0012 has place 1 and is refused all the same, so a valid place
  // alone is not enough.
  EXPECT_EQ(-1, Store().AddDesktopRegistration(0x0012, std::make_unique<DesktopRegistration>()));
  EXPECT_EQ(-1, Store().AddDesktopRegistration(0x0102, std::make_unique<DesktopRegistration>()));

  // Each registration has a local file of its own.
  const std::string localName =
      Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, first)->LocalDBName;
  // The names are kept as strings of their own, because the first registration is removed below
  // and the second changes its number.
  const std::string secondLocal =
      Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 2)->LocalDBName;
  EXPECT_NE(localName, secondLocal);
  EXPECT_TRUE(PosixExists(Px("data/LocalDB/") + secondLocal));

  // Removing the first moves the others up and deletes its local file only.
  const std::string second = Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 2)->Path;
  EXPECT_EQ(0, Store().RemoveDesktopRegistration(KIND_LOCAL_DESKTOP, first));
  EXPECT_FALSE(PosixExists(Px("data/LocalDB/") + localName));
  EXPECT_TRUE(PosixExists(Px("data/LocalDB/") + secondLocal));
  EXPECT_EQ(second, Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1)->Path);
  // Two registrations are left, numbered 1 and 2, so 3 is no longer there: the call answers 2 and
  // removes nothing.
  EXPECT_EQ(2, Store().RemoveDesktopRegistration(KIND_LOCAL_DESKTOP, 3));
  EXPECT_EQ(2, Store().GetDesktopCount(KIND_LOCAL_DESKTOP));
}

// The name is chosen from the files in the folder. The gap at 002 is filled before the numbering
// goes past 003, and once it is taken the next free number is 004.
TEST_F(FilingStoreTest, LocalFileNumbersTakeTheFirstFreeOne) {
  MakeDir(Px("data/LocalDB"));
  MakeFile(Px("data/LocalDB/Local001.mdb"));
  MakeFile(Px("data/LocalDB/Local003.mdb"));
  EXPECT_EQ("Local002.mdb", Store().MakeLocalDbFileName());
  MakeFile(Px("data/LocalDB/Local002.mdb"));
  EXPECT_EQ("Local004.mdb", Store().MakeLocalDbFileName());
}

TEST_F(FilingStoreTest, RemovableFileNamesComeFromTheSerial) {
  // The serial is padded to eight hex digits and split in the middle: 0x1A2B3C becomes 001A2B3C
  // and then 001A-2B3C.
  EXPECT_EQ("001A-2B3C.mdb", Store().MakeRemovableDbFileName(0x1A2B3C));
  EXPECT_EQ("ABCD-EF01.mdb", Store().MakeRemovableDbFileName(0xABCDEF01));
  // The folder exists by the time a name has been returned, so a file can be put there at once.
  EXPECT_TRUE(std::filesystem::is_directory(Px("data/RemovableDB")));
}

TEST_F(FilingStoreTest, FolderPathsByPlaceAndKind) {
  const LONG number = AddLocalDesktop("desk");
  FolderRecord folder;
  folder.RegistrationNo = number;
  // A result of 0 comes with a path, and the other numbers tell why there is none: 3 for a place
  // where this number is not registered, 4 for a node outside any place, 5 for a root.
  struct Case {
    LONG kind;
    std::string path;
    int result;
    std::string resolved;
  };
  const std::string base = Win("desk");
  for (const Case& c :
       {Case{KIND_LOCAL_DESKTOP, "", 0, base}, Case{KIND_LOCAL_FOLDER, "a\\b", 0, base + "\\a\\b"},
        Case{0, "", 4, ""}, Case{NODE_SEARCH_RESULTS, "", 4, ""}, Case{0x0111, "", 5, ""},
        Case{0x0212, "", 6, ""}, Case{KIND_NETWORK_DESKTOP, "", 3, ""},
        Case{KIND_EXTENDED_FOLDER, "x", 0, Win("data") + "\\memo\\x"}}) {
    folder.NodeKind = c.kind;
    folder.Path = c.path;
    // The extended folder resolves below data\memo, not below the local desktop, so it does not
    // use that desktop's number.
    folder.RegistrationNo = c.kind == KIND_EXTENDED_FOLDER ? 1 : number;
    std::string path;
    EXPECT_EQ(c.result, Store().ResolveFolderPath(folder, &path, false)) << std::hex << c.kind;
    // The path is compared only on success. What it holds after a failure is not laid down here.
    if (c.result == 0) {
      EXPECT_SJIS_EQ(c.resolved, path);
    }
  }
  ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
  // This path ends with a backslash, unlike the one ResolveFolderPath gives for the same desktop,
  // so callers must not join the two in the same way.
  EXPECT_SJIS_EQ(base + "\\", Store().GetCurrentDesktopPath(false));
}

TEST_F(FilingStoreTest, FoldersAreFoundByPathWithoutRegardToCase) {
  const LONG number = AddLocalDesktop("desk");
  OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  FolderRecord upper = FolderOf("ABC\\書類");
  // With false as the last argument a missing row is added, which is why the number is above 0
  // afterwards. With true the call only looks, and "nowhere" below gives an error and no row.
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, upper, false));
  ASSERT_GT(upper.FolderNo, 0);

  FolderRecord lower = FolderOf("abc\\書類");
  lower.NodeKind = 0x0214;  // the node's own kind stays
  lower.RegistrationNo = 9;
  // A match fills in the row's number and its stored spelling, but the kind and registration
  // number remain the caller's.
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, lower, true));
  EXPECT_EQ(upper.FolderNo, lower.FolderNo);
  EXPECT_SJIS_EQ("ABC\\書類", lower.Path);
  EXPECT_EQ(0x0214, lower.NodeKind);
  EXPECT_EQ(9, lower.RegistrationNo);

  FolderRecord missing = FolderOf("nowhere");
  EXPECT_NE(0, Store().FindFolderByPath(nullptr, missing, true));
  // The empty path is the root's row. Neither the second spelling nor the failed search has added
  // one.
  EXPECT_EQ((std::vector<std::string>{"", "ABC\\書類"}), FolderPaths());
}

TEST_F(FilingStoreTest, ManyFoldersResolvedAtOnceShareRowsOfOnePath) {
  const LONG number = AddLocalDesktop("desk");
  OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  std::vector<FolderRecord> marked{FolderOf(""), FolderOf("new")};
  // When only looking, the call succeeds as a whole even though "new" has no row, and marks that
  // record with -1. FindFolderByPath reports the same situation as an error, so callers of this
  // one must check every record.
  ASSERT_EQ(0, Store().ResolveFoldersByPath(nullptr, marked, true));
  EXPECT_GT(marked[0].FolderNo, 0);
  EXPECT_EQ(-1, marked[1].FolderNo);
  EXPECT_EQ((std::vector<std::string>{""}), FolderPaths());

  // Two records of one path (in any case) end with one row between them.
  std::vector<FolderRecord> added{FolderOf("Same"), FolderOf("SAME"), FolderOf("other")};
  ASSERT_EQ(0, Store().ResolveFoldersByPath(nullptr, added, false));
  EXPECT_GT(added[0].FolderNo, 0);
  EXPECT_EQ(added[0].FolderNo, added[1].FolderNo);
  EXPECT_NE(added[0].FolderNo, added[2].FolderNo);
  // The shared row keeps the spelling of the record that came first, "Same".
  EXPECT_EQ((std::vector<std::string>{"", "Same", "other"}), FolderPaths());
}

TEST_F(FilingStoreTest, SelectingNodesKeepsTheLastRealFolder) {
  const LONG number = AddLocalDesktop("desk");
  OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  FolderRecord folder = FolderOf("work");
  Store().SelectFolder(&folder, nullptr);
  EXPECT_GT(folder.FolderNo, 0);  // the row was added and read back
  FolderRecord real;
  // Despite its name this gives the last real folder that was selected, here "work", and not the
  // row of the desktop's root.
  Store().GetDesktopRootFolder(&real);
  EXPECT_EQ(folder.FolderNo, real.FolderNo);

  // A category node below the folder becomes current; the real folder stays.
  FolderRecord category;
  category.NodeKind = 0x0414;
  category.RegistrationNo = number;
  NodeLocation condition;
  condition.ConditionKind = 2;
  condition.Extensions = {"pdf"};
  Store().SelectFolder(&category, &condition);
  FolderRecord current;
  NodeLocation currentCondition;
  Store().GetCurrentRecords(&current, &currentCondition);
  EXPECT_EQ(0x0414, current.NodeKind);
  EXPECT_EQ(2, currentCondition.ConditionKind);
  Store().GetDesktopRootFolder(&real);
  EXPECT_EQ(folder.FolderNo, real.FolderNo);

  // A grouping node below the desktop is no special node; a root is.
  Store().SelectSpecialNode(0x0414);
  EXPECT_EQ(0x0414, Store().CurrentFolder().NodeKind);
  Store().SelectSpecialNode(0x0011);
  EXPECT_EQ(0x0011, Store().CurrentFolder().NodeKind);
  // Choosing the root also clears the condition, which was still 2 from the category node.
  EXPECT_EQ(0, Store().CurrentNode().ConditionKind);
}

TEST_F(FilingStoreTest, OpeningCloseAndReopenALocalDesktop) {
  const LONG number = AddLocalDesktop("desk");
  ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 1));
  EXPECT_TRUE(Db().IsOpen());
  // False for a desktop on this computer. The network desktop in a later test gives true.
  EXPECT_FALSE(Db().GetUseLocal());
  // The files came from the templates; the management files are hidden.
  for (const char* name : {"qx7.mdb", "qx7thumb.mdb"}) {
    const DWORD attributes = GetFileAttributes(Win(std::string("desk/") + name).c_str());
    // Must be checked before the hidden bit: INVALID_FILE_ATTRIBUTES has all bits set, so a
    // missing file would otherwise pass as hidden.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << name;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << name;
  }
  const std::string local = Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, number)->LocalDBName;
  EXPECT_TRUE(PosixExists(Px("data/LocalDB/") + local));
  LONG kind = 0, current = 0, remembered = 0;
  BYTE flag = 0;
  Store().GetCurrentDesktop(&kind, &current, &flag);
  EXPECT_EQ(KIND_LOCAL_DESKTOP, kind);
  EXPECT_EQ(number, current);
  Store().GetRememberedDesktop(&kind, &remembered);
  EXPECT_EQ(number, remembered);

  // The same desktop and flag again changes nothing, the node stays.
  FolderRecord folder = FolderOf("f");
  Store().SelectFolder(&folder, nullptr);
  ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 1));
  EXPECT_EQ(folder.FolderNo, Store().CurrentFolder().FolderNo);
  // With the other flag the node is reset.
  ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
  EXPECT_EQ(0, Store().CurrentFolder().NodeKind);

  // The argument becomes both the current desktop kind and the current node, so closing can leave
  // a root selected. Closing with 0 leaves nothing selected.
  Store().CloseDesktop(0x0011);
  EXPECT_FALSE(Db().IsOpen());
  Store().GetCurrentDesktop(&kind, &current, &flag);
  EXPECT_EQ(0x0011, kind);
  EXPECT_EQ(0, current);
  EXPECT_EQ(0x0011, Store().CurrentFolder().NodeKind);

  // A deleted management file is made again from the templates.
  std::filesystem::remove(Px("desk/qx7.mdb"));
  ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
  EXPECT_TRUE(PosixExists(Px("desk/qx7.mdb")));
  // No message box came up in the whole test, so making missing management files again is not
  // reported to the user.
  EXPECT_TRUE(Shown().empty());
}

TEST_F(FilingStoreTest, RefusedOpensLeaveNoDesktop) {
  const LONG number = AddLocalDesktop("desk");
  const LONG gone = AddLocalDesktop("gone");
  // The registration stays while its folder goes. That is a different refusal from a number that
  // was never registered, and it has a message of its own.
  std::filesystem::remove_all(Px("gone"));
  ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));

  struct Case {
    LONG kind;
    LONG number;
    const char* message;
  };
  for (const Case& c : {Case{KIND_LOCAL_DESKTOP, gone, "デスクトップが見つかりません。"},
                        Case{KIND_LOCAL_DESKTOP, 7, "管理ファイルがありません。"},
                        Case{KIND_REMOVABLE_DESKTOP, 1, "管理ファイルがありません。"}}) {
    // A refused open also closes the desktop that was open before, so each pass opens one again to
    // have something to lose.
    ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
    platform::ui::ScriptMessageBox(IDOK);
    EXPECT_FALSE(Store().OpenDesktop(c.kind, c.number, 0));
    // Exactly one message is expected in each pass, which works only because Shown also empties
    // the list.
    const auto shown = Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_SJIS_EQ(c.message, shown[0]);
    EXPECT_FALSE(Db().IsOpen());
    // Preset to -1 so that the zeros below must have been written by the call. The flag is not
    // wanted and may be passed as null.
    LONG kind = -1, current = -1;
    Store().GetCurrentDesktop(&kind, &current, nullptr);
    EXPECT_EQ(0, kind);
    EXPECT_EQ(0, current);
  }
}

TEST_F(FilingStoreTest, AnOpenThatFailsInsideTheDatabaseLeavesItClosed) {
  const LONG number = AddLocalDesktop("desk");
  ASSERT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
  // An index that has taken the name of this client's hit table makes the
  // open fail after the connection was made, when the table is created.
  const std::string hits = "[" + Db().GetHitTableName() + "]";
  CAdoConnection& main = *Db().MainConnection();
  // The hit table already exists from the first open, so it has to go before the index can take
  // its name.
  ASSERT_TRUE(main.Execute(("DROP TABLE " + hits).c_str()));
  ASSERT_TRUE(main.Execute(("CREATE INDEX " + hits + " ON ItemMST(Title)").c_str()));
  // Without this the next call would find the same desktop open with the same flag and return at
  // once, never reaching the table creation.
  Store().CloseDesktop(0);

  EXPECT_FALSE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
  EXPECT_NE(0, Db().GetErrorCode());
  // The connection had already been made when the table failed, so the store has to close it
  // again.
  EXPECT_FALSE(Db().IsOpen());
  LONG kind = -1, current = -1;
  Store().GetCurrentDesktop(&kind, &current, nullptr);
  EXPECT_EQ(0, kind);
  EXPECT_EQ(0, current);
}

TEST_F(FilingStoreTest, ExistingDatabaseFilesAreNeverTouched) {
  MakeDir(Px("desk"));
  MakeFile(Px("desk/qx7.mdb"), "mine");
  MakeFile(Px("desk/qx7thumb.mdb"), "mine too");
  MakeDir(Px("data/LocalDB"));
  MakeFile(Px("data/LocalDB/Local005.mdb"), "local");
  // All three files are present but hold plain text, so a template copied over the main file would
  // show in its content.
  EXPECT_EQ(0, CreateDesktopDatabases(Win("desk/qx7.mdb"), "Local005.mdb"));
  std::ifstream mainFile(Px("desk/qx7.mdb"));
  std::string content((std::istreambuf_iterator<char>(mainFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ("mine", content);

  // A template that cannot be copied is told about with its number.
  platform::ui::ScriptMessageBox(IDOK);
  // The target folder does not exist. The returned 1 is the same number that the message shows in
  // brackets.
  EXPECT_EQ(1, CreateDesktopDatabases(Win("nowhere/qx7.mdb"), "Local006.mdb"));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("管理ファイルの作成に失敗しました。(1)", shown[0]);
}

TEST_F(FilingStoreTest, PruningDropsRowsOfVanishedFolders) {
  const LONG number = AddLocalDesktop("desk");
  OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  MakeDir(Px("desk/kept"));
  // This folder exists on disk, yet its row is expected to go: the store's own settings folder
  // does not count as a filing folder.
  MakeDir(Px("desk/_qx7setting"));
  for (const char* path : {"kept", "gone", "gone\\deeper", "_qx7setting", "x.mdb.work"}) {
    FolderRecord folder = FolderOf(path);
    // Rows are added without a look at the disk, so "gone" and the folder below it get theirs
    // although they were never made.
    ASSERT_EQ(0, Store().FindFolderByPath(nullptr, folder, false));
  }
  Store().PruneMissingFolders(KIND_LOCAL_DESKTOP, number);
  EXPECT_EQ((std::vector<std::string>{"", "kept"}), FolderPaths());
}

TEST_F(FilingStoreTest, FoldersOnAMissingDriveAreAskedAboutOnceForAll) {
  // The desktop lies on drive Q:, which goes away while it is current.
  MakeDir(Px("q/desk"));
  ASSERT_TRUE(platform::fs::SetDriveRoot('Q', Px("q")));
  const LONG number = AddDesktop(KIND_LOCAL_DESKTOP, "Q:\\desk\\qx7.mdb");
  OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  // An ASSERT that fails in here leaves only the lambda, and the test itself goes on.
  auto addRows = [&] {
    for (const char* path : {"a", "b"}) {
      FolderRecord folder = FolderOf(path);
      ASSERT_EQ(0, Store().FindFolderByPath(nullptr, folder, false));
    }
  };
  addRows();
  // An empty root takes the drive letter away. The files in q/desk stay where they are, so only
  // the drive is missing and not the folder.
  ASSERT_TRUE(platform::fs::SetDriveRoot('Q', ""));
  std::vector<std::string> questions;
  std::vector<int> answers;
  // Starts from the hooks already set and replaces one of them, so the others go on working.
  FilingStoreHooks hooks = Store().Hooks();
  hooks.askYesAllNo = [&](const std::string&, const std::string& text) {
    questions.push_back(text);
    // Each question uses up one answer, so the list must hold as many answers as questions are
    // expected.
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  Store().SetHooks(hooks);

  // No to all keeps every row and is not asked again.
  answers = {ID_NO_TO_ALL};
  Store().PruneMissingFolders(KIND_LOCAL_DESKTOP, number);
  // Three rows lie on Q:, the root and two folders. The question names the root's path, and its
  // answer settles the other two.
  ASSERT_EQ(1u, questions.size());
  EXPECT_SJIS_EQ(
      "登録されているフォルダ\n'Q:\\desk\\'\nのドライブが見つかりません。\n登録を削除しますか？",
      questions[0]);
  Store().PruneMissingFolders(KIND_LOCAL_DESKTOP, number);
  // The answer list is empty by now. The count stays at 1 because the store remembers the answer
  // from one call to the next.
  EXPECT_EQ(1u, questions.size());
  EXPECT_EQ((std::vector<std::string>{"", "a", "b"}), FolderPaths());
}

TEST_F(FilingStoreTest, YesToAllDeletesRowsOnMissingDrivesForTheRestOfTheRun) {
  MakeDir(Px("q/desk"));
  ASSERT_TRUE(platform::fs::SetDriveRoot('Q', Px("q")));
  const LONG number = AddDesktop(KIND_LOCAL_DESKTOP, "Q:\\desk\\qx7.mdb");
  OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  FolderRecord folder = FolderOf("a");
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, folder, false));
  ASSERT_TRUE(platform::fs::SetDriveRoot('Q', ""));
  int asked = 0;
  FilingStoreHooks hooks = Store().Hooks();
  hooks.askYesAllNo = [&](const std::string&, const std::string&) {
    ++asked;
    return IDNO;
  };
  Store().SetHooks(hooks);
  // "No" is asked about every row and keeps it.
  Store().PruneMissingFolders(KIND_LOCAL_DESKTOP, number);
  // One question for the root's row and one for "a": a plain "No" settles just the row it was
  // asked about.
  EXPECT_EQ(2, asked);
  EXPECT_EQ(2u, FolderPaths().size());
  hooks.askYesAllNo = [&](const std::string&, const std::string&) {
    ++asked;
    return ID_YES_TO_ALL;
  };
  Store().SetHooks(hooks);
  asked = 0;
  Store().PruneMissingFolders(KIND_LOCAL_DESKTOP, number);
  // One answer covers both rows, and the root's row is deleted along with the other.
  EXPECT_EQ(1, asked);
  EXPECT_TRUE(FolderPaths().empty());
  folder = FolderOf("c");
  // A row can be added while the drive is missing, which gives the next pass something new to
  // delete.
  ASSERT_EQ(0, Store().FindFolderByPath(nullptr, folder, false));
  Store().PruneMissingFolders(KIND_LOCAL_DESKTOP, number);
  // The count has not moved although "c" is gone, so the remembered answer deleted it without a
  // question.
  EXPECT_EQ(1, asked);
  EXPECT_TRUE(FolderPaths().empty());
}

TEST_F(FilingStoreTest, NetworkDesktopRefusedWhileAnotherUserHoldsItsLock) {
  // A folder that is already reachable stands for the connected share.
  MakeDir(Px("share/desk"));
  const LONG number = AddDesktop(KIND_NETWORK_DESKTOP, Win("share/desk/qx7.mdb"));
  // The registration has to be added first, because it supplies the name of the local file.
  ASSERT_EQ(0, CreateDesktopDatabases(
                   Win("share/desk/qx7.mdb"),
                   Store().GetDesktopRegistration(KIND_NETWORK_DESKTOP, number)->LocalDBName));
  ASSERT_TRUE(Store().OpenDesktop(KIND_NETWORK_DESKTOP, number, 0));
  EXPECT_TRUE(Db().GetUseLocal());
  // The open took and gave back its own lock file.
  const std::string settings = Px("share/desk/_qx7setting");
  ASSERT_TRUE(std::filesystem::is_directory(settings));
  EXPECT_TRUE(std::filesystem::is_empty(settings));
  Store().CloseDesktop(0);

  // Started only after the desktop was closed. The exit code is the child's own: 0 says that the
  // other user now holds the lock.
  const int code = RunSelf({"--child", "lock", Win("share/desk/_qx7setting")}, {}, nullptr);
  // Checked before the code is compared with 0, since a system that cannot provide a second user
  // is no failure of the store.
  if (code == kCannotIsolate) GTEST_SKIP() << "no user namespace for a second user here";
  ASSERT_EQ(0, code);
  platform::ui::ScriptMessageBox(IDOK);
  // The child has already ended, but the lock file it left behind still counts and its name
  // supplies the user and computer in the message.
  EXPECT_FALSE(Store().OpenDesktop(KIND_NETWORK_DESKTOP, number, 0));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("現在root@otherpcが作業中です。しばらくしてから再試行してください。", shown[0]);
  EXPECT_FALSE(Db().IsOpen());
  // Only the other user's lock file is there.
  size_t files = 0;
  // A refused open must not leave a lock file of its own beside the other one.
  for (const auto& entry : std::filesystem::directory_iterator(settings)) {
    ++files;
    EXPECT_EQ("root@otherpc.lock", entry.path().filename().string());
  }
  EXPECT_EQ(1u, files);
}

}  // namespace
}  // namespace fstest

namespace fstest {
namespace {

TEST_F(FilingStoreTest, BackupStateSwapsWhatIsHidden) {
  const LONG number = AddLocalDesktop("desk");
  const FolderRecord root = OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  const std::string entry = "desk/_qx7setting/" + std::to_string(root.FolderNo) + "/class.dat";
  MakeFile(Px(entry));
  // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. It also keeps
  // a missing file from passing as hidden, as its attribute value has every bit set.
  auto hidden = [&](const std::string& relative) {
    const DWORD attributes = GetFileAttributes(Win(relative).c_str());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes) << relative;
    return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  };
  const DesktopRegistration registration =
      *Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, number);
  // The flag speaks of the two management files. The settings entry of a folder goes the opposite
  // way, so false shows the databases and hides class.dat.
  Store().SetDesktopFilesHidden(false, KIND_LOCAL_DESKTOP, registration, number);
  EXPECT_FALSE(hidden("desk/qx7.mdb"));
  EXPECT_FALSE(hidden("desk/qx7thumb.mdb"));
  EXPECT_TRUE(hidden(entry));
  Store().SetDesktopFilesHidden(true, KIND_LOCAL_DESKTOP, registration, number);
  EXPECT_TRUE(hidden("desk/qx7.mdb"));
  EXPECT_TRUE(hidden("desk/qx7thumb.mdb"));
  EXPECT_FALSE(hidden(entry));
}

TEST_F(FilingStoreTest, AChosenImageBecomesAThumbnailThatNeverAges) {
  // The chooser hook reads "chosen" at each call: an empty name plays a cancelled dialog, any
  // other name a picked file.
  std::string chosen, filter;
  FilingStoreHooks hooks = Store().Hooks();
  hooks.chooseImageFile = [&](const std::string& title, const std::string& shown,
                              std::string& path) {
    EXPECT_SJIS_EQ("画像ファイルの選択", title);
    filter = shown;
    path = chosen;
    return !chosen.empty();
  };
  // The program's maker of a chosen picture's thumbnail, without its dialog.
  hooks.thumbnailOfPicture = [](const std::string& path, ThumbRecord& thumb) {
    // The thumbnail is made only if the picture loads, and a failure of either step makes the hook
    // return false.
    CLead control;
    return control.LoadImageFile(path.c_str(), 0, 1, 1) == 0 && MakeChosenThumbnail(control, thumb);
  };
  Store().SetHooks(hooks);
  ThumbRecord thumb;
  EXPECT_FALSE(Store().BrowseImageFile(thumb));  // cancelled
  // One filter of the picture kinds the chooser offers.
  EXPECT_EQ(
      "画像ファイル|*.bmp; *.eps; *.fpx; *.gif; *.jpg; *.pcx; *.dcx; *.png; *.psd; *.ras; *.tif; "
      "*.wmf||",
      filter);

  // Shown with the shorter side 103 pixels and no side over 210, stored at
  // twice that: a colour picture as JPEG, a black-and-white one as grey PNG.
  struct Case {
    float width, height;
    short bits;
    LONG sizeX, sizeY;
    int storedFormat;
  };
  // For 400x100, a shorter side of 103 would make the longer one 412, so the limit of 210 decides:
  // 210 by 52.5, cut to 52. For 150x100 the shorter side decides: 154.5 by 103, cut to 154. For
  // 3000x2 the height would be 0.14 and is raised to 1. 100x100 is enlarged to 103.
  for (const Case& c : {Case{400, 100, 24, 210, 52, 10}, Case{100, 100, 24, 103, 103, 10},
                        Case{100, 400, 1, 52, 210, 75}, Case{150, 100, 8, 154, 103, 75},
                        Case{3000, 2, 24, 210, 1, 10}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    CLead source;
    ASSERT_EQ(0, source.CreateBitmap(c.width, c.height, c.bits));
    chosen = Win("image.bmp");
    ASSERT_EQ(0, source.SaveImageFile(chosen.c_str(), 6, c.bits, 0, 0));
    ASSERT_TRUE(Store().BrowseImageFile(thumb));
    // The record holds the size to show, while the picture data below is twice as large each way.
    // Code that uses one for the other is off by a factor of two.
    EXPECT_EQ(c.sizeX, thumb.ThumbSizeX);
    EXPECT_EQ(c.sizeY, thumb.ThumbSizeY);
    platform::imaging::FileInfo stored;
    ASSERT_EQ(0, platform::imaging::GetMemoryInfo(thumb.ThumbData.data(), thumb.ThumbData.size(), 1,
                                                  stored));
    EXPECT_EQ(c.sizeX * 2, stored.width);
    EXPECT_EQ(c.sizeY * 2, stored.height);
    EXPECT_EQ(c.storedFormat, stored.format);
    EXPECT_GT(thumb.ThumbDateTime.m_dt, 2958000.0);  // in the year 9998
  }
  chosen = Win("not-an-image.bmp");
  MakeFile(Px("not-an-image.bmp"), "text");
  // The file was chosen but cannot be loaded, so the hook's false becomes the result of
  // BrowseImageFile.
  EXPECT_FALSE(Store().BrowseImageFile(thumb));
  // Without the thumbnail maker nothing is made.
  hooks.thumbnailOfPicture = nullptr;
  // The local hooks are a copy, so the change has to be handed to the store again. The picture
  // chosen next is one that worked before, which leaves the missing hook as the reason for the
  // refusal.
  Store().SetHooks(hooks);
  chosen = Win("image.bmp");
  EXPECT_FALSE(Store().BrowseImageFile(thumb));
}

}  // namespace
}  // namespace fstest
