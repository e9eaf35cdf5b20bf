// The desktop registrations in the profile, and registering folders as
// desktops with the checks and messages of the two commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/desktop_registration.h"
#include "common/file_utils.h"
#include "foldertree/desktop_registrations.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/modal_hook.h"
#include "store/filing_store.h"
#include "tests/foldertree/foldertree_world.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/engine_names.h"

namespace tree_test {
namespace {

namespace ui = platform::ui;

const char* const kSection = "Browser";

class RegistrationsTest : public CTreeWorld {
 protected:
  void Put(const std::string& name, const std::string& value) {
    Profile().WriteProfileString(kSection, name.c_str(), value.c_str());
  }
  void PutInt(const std::string& name, int value) {
    Profile().WriteProfileInt(kSection, name.c_str(), value);
  }
  std::string Get(const std::string& name) {
    return Profile().GetProfileString(kSection, name.c_str(), "<none>");
  }
  // "Path|LocalDBName|MediaID|Volume|ReadOnly|Color" of every registration
  // of a list.
  static std::vector<std::string> List(LONG kind) {
    std::vector<std::string> rows;
    CFilingStore& store = TheFilingStore();
    // Registration numbers start at 1, while the slots in the profile start at 0, so slot 0 comes
    // back as number 1 when it loads.
    for (int n = 1; n <= store.GetDesktopCount(kind); ++n) {
      const DesktopRegistration* r = store.GetDesktopRegistration(kind, n);
      rows.push_back(r->Path + "|" + r->LocalDBName + "|" + std::to_string(r->MediaID) + "|" +
                     r->Volume + "|" + std::to_string(r->ReadOnly) + "|" +
                     std::to_string(r->Color));
    }
    return rows;
  }
};

// Fills the profile by hand with good and broken slots, loads it, saves it and loads it again. The
// second load must give the same lists as the first, so a dropped slot may not return and a load
// must replace the lists instead of adding to them.
TEST_F(RegistrationsTest, EveryFamilyIsLoadedSavedAndLoadedAgain) {
  // Local: slot 1 names no file (ends in "\"); the slots after it still
  // load. Slot 3 has no local database name and ends the family.
  Put("LocalDesktopPath0", "D:\\Docs\\qx7.mdb");
  Put("LocalDesktopLocalDBName0", "Local001.mdb");
  PutInt("LocalDesktopColor0", 0x30);
  PutInt("LocalDesktopMediaID0", 77);  // never read for local desktops
  Put("LocalDesktopPath1", "D:\\");
  Put("LocalDesktopLocalDBName1", "Local002.mdb");
  Put("LocalDesktopPath2", "E:\\机\\qx7.mdb");
  Put("LocalDesktopLocalDBName2", "Local003.mdb");
  Put("LocalDesktopPath3", "F:\\x\\qx7.mdb");
  Put("LocalDesktopPath4", "G:\\y\\qx7.mdb");
  // Complete in itself, but it lies behind slot 3, where reading stops, so the expected list has
  // no row for it.
  Put("LocalDesktopLocalDBName4", "Local099.mdb");
  // Network: UNC paths are described, drive paths cut at their file.
  Put("NetworkDesktopPath0", "\\\\srv\\share\\dir\\qx7.mdb");
  Put("NetworkDesktopLocalDBName0", "Local004.mdb");
  Put("NetworkDesktopPath1", "Z:\\data\\qx7.mdb");
  Put("NetworkDesktopLocalDBName1", "Local005.mdb");
  Put("NetworkDesktopPath2", "\\\\srv\\share\\qx7.mdb");
  Put("NetworkDesktopLocalDBName2", "Local006.mdb");
  // Removable: slot 1's database copy is missing, so it is dropped with its
  // local database.
  MakeFile(Posix("data/RemovableDB/1A2B-3C4D.mdb"));
  // Slots 0 and 2 have their files here, and 0000-0001.mdb of slot 1 is left out on purpose.
  // Local008.mdb, the local database of that slot, exists so that its deletion can be seen.
  MakeFile(Posix("data/RemovableDB/0000-0002.mdb"));
  MakeFile(Posix("data/LocalDB/Local008.mdb"));
  Put("RemovableDesktopPath0", "1A2B-3C4D.mdb");
  Put("RemovableDesktopLocalDBName0", "Local007.mdb");
  PutInt("RemovableDesktopMediaID0", 0x1A2B3C4D);
  Put("RemovableDesktopVolume0", "DISC1");
  // Any value but 0 counts as read-only: the 5 is expected back as 1.
  PutInt("RemovableDesktopReadOnly0", 5);
  Put("RemovableDesktopPath1", "0000-0001.mdb");
  Put("RemovableDesktopLocalDBName1", "Local008.mdb");
  Put("RemovableDesktopPath2", "0000-0002.mdb");
  Put("RemovableDesktopLocalDBName2", "Local009.mdb");
  Put("RemovableDesktopVolume2", "USB");
  PutInt("RemovableDesktopColor2", 0x80);

  ASSERT_EQ(0, LoadDesktopRegistrations(Profile()));
  // The profile holds bare file names for removable desktops. Loading puts this folder in front of
  // them, and saving takes it off again, as the checks after the save show.
  const std::string removableDb = Win("data\\RemovableDB\\");
  // The volume of a drive path is the path without its file, so D:\Docs\qx7.mdb gives D:\Docs. The
  // color 0x30 shows as 48, and the media number stays 0 although 77 was stored.
  const std::vector<std::string> local = {"D:\\Docs\\qx7.mdb|Local001.mdb|0|D:\\Docs|0|48",
                                          "E:\\机\\qx7.mdb|Local003.mdb|0|E:\\机|0|0"};
  const std::vector<std::string> network = {
      "\\\\srv\\share\\dir\\qx7.mdb|Local004.mdb|0|'srv' の share の dir|0|0",
      "Z:\\data\\qx7.mdb|Local005.mdb|0|Z:\\data|0|0",
      "\\\\srv\\share\\qx7.mdb|Local006.mdb|0|'srv' の share|0|0"};
  // The media number 0x1A2B3C4D reads as 439041101 in decimal, and the color 0x80 as 128. Entries
  // that were not stored come back as 0.
  const std::vector<std::string> removable = {
      removableDb + "1A2B-3C4D.mdb|Local007.mdb|439041101|DISC1|1|0",
      removableDb + "0000-0002.mdb|Local009.mdb|0|USB|0|128"};
  // Nothing was put in the profile for this family: loading adds the two desktops itself, and
  // saving writes no path for the first of them.
  const std::vector<std::string> extended = {
      Win("data\\ExtendedDB\\ExtendedMemo.mdb") + "|ExtendedMemoLocal.mdb|0|メモ|0|0",
      Win("data\\ExtendedDB\\ExtendedFavorites.mdb") +
          "|ExtendedFavoritesLocal.mdb|0|お気に入り|0|0"};
  EXPECT_EQ(local, List(KIND_LOCAL_DESKTOP));
  EXPECT_EQ(network, List(KIND_NETWORK_DESKTOP));
  EXPECT_EQ(removable, List(KIND_REMOVABLE_DESKTOP));
  EXPECT_EQ(extended, List(KIND_EXTENDED_DESKTOP));
  EXPECT_FALSE(Exists(Posix("data/LocalDB/Local008.mdb")));

  // Saving closes the gaps: the desktop from local slot 2 moves to slot 1, and slot 2 is emptied
  // so that its old path is not loaded a second time. The removable family moves up in the same
  // way.
  SaveDesktopRegistrations(Profile());
  EXPECT_SJIS_EQ("E:\\机\\qx7.mdb", Get("LocalDesktopPath1"));
  EXPECT_SJIS_EQ("", Get("LocalDesktopPath2"));
  EXPECT_SJIS_EQ("1A2B-3C4D.mdb", Get("RemovableDesktopPath0"));
  EXPECT_SJIS_EQ("0000-0002.mdb", Get("RemovableDesktopPath1"));
  EXPECT_SJIS_EQ("", Get("RemovableDesktopPath2"));
  EXPECT_SJIS_EQ("DISC1", Get("RemovableDesktopVolume0"));
  EXPECT_SJIS_EQ("<none>", Get("ExtendedDesktopPath0"));

  ASSERT_EQ(0, LoadDesktopRegistrations(Profile()));
  EXPECT_EQ(local, List(KIND_LOCAL_DESKTOP));
  EXPECT_EQ(network, List(KIND_NETWORK_DESKTOP));
  EXPECT_EQ(removable, List(KIND_REMOVABLE_DESKTOP));
  EXPECT_EQ(extended, List(KIND_EXTENDED_DESKTOP));
}

// Registers an empty folder and follows it through: the database files, the entry in the store,
// and a session that opens the desktop by its kind and number and finds a root folder row in it.
TEST_F(RegistrationsTest, ALocalFolderBecomesADesktopWithItsFilesAndRootRow) {
  MakeFolder(Posix("desk"));
  ASSERT_EQ(1, RegisterLocalDesktop(Win("desk")));
  const DesktopRegistration* r = TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
  ASSERT_NE(nullptr, r);
  EXPECT_SJIS_EQ(Win("desk\\qx7.mdb"), r->Path);
  EXPECT_SJIS_EQ(Win("desk"), r->Volume);
  EXPECT_TRUE(Exists(Posix("desk/qx7.mdb")));
  EXPECT_TRUE(GetFileAttributes(r->Path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(Exists(Posix("data/LocalDB/") + r->LocalDBName));
  CDesktopSession session;
  ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
  FolderRecord root;
  EXPECT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), root, true));
  EXPECT_NE(0, root.FolderNo);
}

// A new desktop's database is never opened beside a file that lies under a
// name the engine gives its own files beside it (a journal, a write-ahead
// log, shared memory, a super-journal), of either database file, in any
// case and of any kind: the engine would play the user's file into the new
// database, or delete it. The desktop is refused with a message naming the
// file, which stays as it was; once it is moved aside the folder registers.
TEST_F(RegistrationsTest, ANewDesktopIsNeverMadeBesideAFileUnderTheEnginesNames) {
  // Every such name, through both commands; the last one a folder.
  struct Planted {
    // One blocking name: whether a folder or a file is planted under it, and which of the two
    // commands meets it.
    std::string name;
    bool folder;
    bool network;
  };
  std::vector<Planted> planted;
  // The size is read before the entry is added, so the commands alternate: the first name (size 0)
  // goes to the local command, the second (size 1) to the network command.
  for (const char* name : quillary::testing::kDesktopEngineFileNames)
    planted.push_back({name, false, planted.size() % 2 == 1});
  // Needs at least one name in the list, as back() has no meaning on an empty vector.
  planted.back().folder = true;
  int n = 0;
  for (const auto& p : planted) {
    SCOPED_TRACE(p.name);
    // A folder of its own for each name (desk1, desk2 and so on) keeps the database made in one
    // round out of the next.
    const std::string desk = "desk" + std::to_string(++n);
    MakeFolder(Posix(desk));
    const std::string file = Posix(desk + "/" + p.name);
    if (p.folder)
      MakeFolder(file);
    else
      MakeFile(file, "mine");
    ui::ClearModalRecords();
    // The answer must be waiting before the command runs, because the message box opens inside the
    // call.
    ui::ScriptMessageBox(IDOK);
    LONG kind = 0;
    EXPECT_EQ(0, p.network ? AddNetworkDesktopForFolder(Win(desk), &kind)
                           : AddDesktopForFolder(Win(desk), &kind));
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(
        "管理ファイルが使う名前のファイルがあるため、ここに管理ファイルを作成できません。\n" +
            platform::fs::PathForUser(Win(desk + "\\" + p.name)) +
            "\nこのファイルを別の場所へ移すか名前を変えてから、もう一度実行してください。",
        ui::ModalRecords()[0].text);
    // Neither database file may be left behind by the refusal, whichever of the two the planted
    // name belongs to.
    EXPECT_FALSE(Exists(Posix(desk + "/qx7.mdb")));
    EXPECT_FALSE(Exists(Posix(desk + "/qx7thumb.mdb")));
    if (!p.folder) {
      std::ifstream in(file);
      EXPECT_EQ("mine", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Both lists can be expected empty in every round because the registration made in the round
    // before is removed at its end.
    EXPECT_EQ(0, TheFilingStore().GetDesktopCount(KIND_LOCAL_DESKTOP));
    EXPECT_EQ(0, TheFilingStore().GetDesktopCount(KIND_NETWORK_DESKTOP));
    // Moved aside, the file is the user's and the folder becomes a desktop.
    std::filesystem::rename(file, file + ".aside");
    ui::ClearModalRecords();
    // The network command reports success in a message box, while the local one says nothing, so
    // an answer is queued for the network command alone.
    if (p.network) ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(1, p.network ? AddNetworkDesktopForFolder(Win(desk), &kind)
                           : AddDesktopForFolder(Win(desk), &kind));
    EXPECT_TRUE(Exists(Posix(desk + "/qx7.mdb")));
    // The command has set the kind, so this removes the desktop from the list it went to. The next
    // round can then expect empty lists and the number 1 again.
    TheFilingStore().RemoveDesktopRegistration(kind, 1);
  }
}

// Runs both commands over a table of folders and compares the number returned, the message and,
// where one is given, its caption.
TEST_F(RegistrationsTest, TheCommandsRefuseUnsuitablePlacesWithTheirMessages) {
  MakeFolder(Posix("desk"));
  MakeFolder(Posix("shared"));
  // Gives the case inside the program folder a real folder, so that its place is the reason for
  // the refusal and not a missing path.
  MakeFolder(Posix("prog/bin/sub"));
  const std::string appCaption = "";  // the program's own title: not compared
  struct Case {
    const char* what;
    bool network;
    std::string folder;
    // Null when the command is expected to show no message box.
    const char* message;
    const char* caption;  // null: the program's title
    LONG number;
  };
  // The order matters, since registrations stay from one case to the next. The local command
  // registers "desk", which the two cases after it find taken, and the network command registers
  // "shared", which the last case finds taken. "desk" is given with a trailing backslash first and
  // without it afterwards, and both must count as the same folder.
  const std::vector<Case> cases = {
      {"drive A", false, "A:\\docs", "このドライブはデスクトップ登録の追加が行えません", nullptr,
       0},
      {"drive B, network command", true, "b:\\", "このドライブはデスクトップ登録の追加が行えません",
       nullptr, 0},
      {"a UNC path to the local command", false, "\\\\srv\\share\\d",
       "このネットワーク先の登録はネットワークデスクトップ登録を使用してください。", nullptr, 0},
      {"a folder that cannot be written", false, "Z:\\proc", "書き込み禁止のフォルダです。",
       nullptr, 0},
      {"the program folder", false, Win("prog\\bin"),
       "このフォルダはデスクトップに追加できません。", nullptr, 0},
      {"inside the program folder, network command", true, Win("prog\\bin\\sub"),
       "このフォルダはデスクトップに追加できません。", nullptr, 0},
      {"a drive that does not exist", false, "Q:\\nowhere", "パスが不正です。", nullptr, 0},
      {"a local folder", false, Win("desk") + "\\", nullptr, nullptr, 1},
      {"the same folder again", false, Win("desk"), "既にデスクトップとして登録されています。",
       "デスクトップの登録", 0},
      {"the same folder through the network command", true, Win("desk"),
       "既にデスクトップとして登録されています。", "デスクトップの登録", 0},
      {"a local folder through the network command", true, Win("shared"),
       "ネットワークデスクトップを登録しました。\nこのデスクトップは他のユーザーと共有できます。",
       "デスクトップの登録", 1},
      {"that folder through the local command", false, Win("shared"),
       "既にネットワークデスクトップとして登録されています。", "デスクトップの登録", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::ClearModalRecords();
    // An answer is queued only where a box is expected, so none is left over for a later case.
    if (c.message) ui::ScriptMessageBox(IDOK);
    LONG kind = 0;
    const LONG number = c.network ? AddNetworkDesktopForFolder(c.folder, &kind)
                                  : AddDesktopForFolder(c.folder, &kind);
    EXPECT_EQ(c.number, number);
    const auto& shown = ui::ModalRecords();
    if (!c.message) {
      EXPECT_TRUE(shown.empty());
      // A silent case has no record to compare, and reading shown[0] would go past the end.
      continue;
    }
    ASSERT_EQ(1u, shown.size());
    EXPECT_SJIS_EQ(c.message, shown[0].text);
    if (c.caption) {
      EXPECT_SJIS_EQ(c.caption, shown[0].caption);
    }
  }
  // Of the network cases only "shared" may have left a registration. It was reached by a drive
  // path, so its volume is that path and not a description of server and share.
  ASSERT_EQ(1, TheFilingStore().GetDesktopCount(KIND_NETWORK_DESKTOP));
  EXPECT_SJIS_EQ(Win("shared"),
                 TheFilingStore().GetDesktopRegistration(KIND_NETWORK_DESKTOP, 1)->Volume);
}

}  // namespace
}  // namespace tree_test
