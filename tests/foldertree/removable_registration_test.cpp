// Registering removable desktops on a real medium: an ext4 image
// loop-mounted under /media inside a mount namespace of the test's own.
// The medium's own database is kept when only its thumbnail twin is
// missing, an older version's medium is converted and registered, one whose
// conversion fails registers nothing, and a read-only medium is registered
// from the copies of its files. Where the machine allows no mount namespace or loop device, the
// tests are skipped with the reason.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <filesystem>

#include "app/desktop_registration.h"
#include "browser/browser_wnd.h"
#include "common/file_utils.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/folder_tree.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/modal_hook.h"
#include "store/filing_store.h"
#include "tests/converter/fixtures.h"
#include "tests/foldertree/foldertree_world.h"
#include "tests/store/media_testing.h"
#include "tests/support/cp932_testing.h"

namespace tree_test {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

constexpr const char* kPoint = "/media/usb1";

class RemovableRegistrationTest : public CTreeWorld {
 protected:
  // Runs the test again inside a mount namespace; true when this run is
  // the one inside.
  bool Inside() {
    if (fstest::InMountNamespace()) return true;
    bool passed = false;
    std::string why;
    if (!fstest::RerunInMountNamespace(passed, why)) {
      m_skipReason = why;
      return false;
    }
    EXPECT_TRUE(passed) << why;
    return false;
  }
  // A new medium labelled USBDISK mounted at kPoint; its drive root ("D:\")
  // in m_drive and its serial in m_serial. False when the machine refuses.
  bool Insert() {
    if (!fstest::MakeMediumImage(Posix("usb.img"), "USBDISK") ||
        !fstest::MountMedium(Posix("usb.img"), kPoint)) {
      return false;
    }
    m_drive = fstest::DriveRootOf(kPoint);
    char label[64] = {};
    return m_drive.size() == 3 &&
           GetVolumeLabelAndSerial(m_drive, label, sizeof(label), m_serial) && m_serial != 0;
  }
  // A desktop database holding one document "kept.pdf" in its root folder,
  // made as a local desktop in the folder "seed" (POSIX path of its main
  // file).
  std::string SeedDatabase() {
    MakeFolder(Posix("seed"));
    EXPECT_EQ(1, RegisterLocalDesktop(Win("seed")));
    CDesktopSession session;
    EXPECT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    FolderRecord root;
    EXPECT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), root, true));
    ItemRecord item;
    item.Title = "kept";
    item.Ext = "pdf";
    item.ItemType = 3;
    item.FolderNo = root.FolderNo;
    EXPECT_TRUE(session.GetDb()->AddItem(item));
    return Posix("seed/qx7.mdb");
  }
  // The documents of the removable desktop's root folder.
  static std::vector<std::string> RootDocuments(LONG number) {
    std::vector<std::string> names;
    CDesktopSession session;
    EXPECT_EQ(0, session.Open(KIND_REMOVABLE_DESKTOP, number));
    FolderRecord root;
    root.NodeKind = KIND_REMOVABLE_DESKTOP;
    root.RegistrationNo = number;
    if (!session.GetDb() || TheFilingStore().FindFolderByPath(session.GetDb(), root, true) != 0) {
      ADD_FAILURE() << "no root folder row";
      return names;
    }
    EXPECT_TRUE(session.GetDb()->OpenFolderDocuments(root.FolderNo));
    for (;;) {
      ItemRecord item;
      LONG end = 0;
      if (!session.GetDb()->FetchItem(item, &end) || end) break;
      names.push_back(item.Title + "." + item.Ext);
    }
    session.GetDb()->CloseItemCursor();
    return names;
  }
  // Registers the medium through the add-desktop command; the registration
  // number, with every message shown in `shown`.
  LONG Register(const std::string& folder, std::vector<std::string>& shown) {
    ui::ClearModalRecords();
    LONG kind = 0;
    const LONG number = AddDesktopForFolder(folder, &kind);
    if (number) {
      EXPECT_EQ(KIND_REMOVABLE_DESKTOP, kind);
    }
    shown.clear();
    for (const ui::ModalRecord& record : ui::ModalRecords()) shown.push_back(record.text);
    return number;
  }
  std::string WorkFile(const std::string& name) { return Posix("data/RemovableDB/") + name; }

  std::string m_skipReason;
  std::string m_drive;
  DWORD m_serial = 0;
};

#define RUN_INSIDE_WITH_MEDIUM()                             \
  if (!Inside()) {                                           \
    if (!m_skipReason.empty()) GTEST_SKIP() << m_skipReason; \
    return;                                                  \
  }                                                          \
  if (!Insert()) GTEST_SKIP() << "no loop device or mkfs.ext4 here"

TEST_F(RemovableRegistrationTest, AMediumWithoutItsThumbnailTwinKeepsItsDatabase) {
  RUN_INSIDE_WITH_MEDIUM();
  const std::string seed = SeedDatabase();
  fs::copy_file(seed, std::string(kPoint) + "/qx7.mdb");
  MakeFolder(std::string(kPoint) + "/docs");

  std::vector<std::string> shown;
  const LONG number = Register(m_drive + "docs", shown);
  fstest::UnmountMedium(kPoint);
  ASSERT_EQ(1, number);
  EXPECT_TRUE(shown.empty());
  const DesktopRegistration* r = TheFilingStore().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, 1);
  const std::string serialFile = TheFilingStore().MakeRemovableDbFileName(m_serial);
  EXPECT_SJIS_EQ(Win("data\\RemovableDB\\") + serialFile.substr(serialFile.rfind('\\') + 1),
                 r->Path);
  EXPECT_SJIS_EQ("USBDISK", r->Volume);
  EXPECT_EQ(static_cast<LONG>(m_serial), r->MediaID);
  const std::string base = serialFile.substr(serialFile.rfind('\\') + 1);
  const std::string twin = base.substr(0, base.size() - 4) + "thumb.mdb";
  EXPECT_TRUE(Exists(WorkFile(twin)));
  // The medium's documents are there: its database was not replaced by an
  // empty one.
  EXPECT_EQ((std::vector<std::string>{"kept.pdf"}), RootDocuments(number));
}

TEST_F(RemovableRegistrationTest, AnOlderVersionsMediumIsConvertedAndRegistered) {
  RUN_INSIDE_WITH_MEDIUM();
  quillary::testing::MgmtDesktop older;
  older.folders = {{1, "", true, 0}};
  older.items = {{10, 1, "旧文書", "pdf", 8}};
  quillary::testing::WriteMgmtFile(std::string(kPoint) + "/qX5.mdb", older);
  fs::copy_file(QUILLCONVCMD, Posix("prog/bin/quillconvcmd"));
  ui::ScriptMessageBox(IDOK);
  std::vector<std::string> shown;
  const LONG number = Register(m_drive, shown);
  ASSERT_NE(0, number) << (shown.empty() ? "" : shown.back());
  EXPECT_EQ(1u, shown.size());
  EXPECT_EQ((std::vector<std::string>{"旧文書.pdf"}), RootDocuments(number));
  fstest::UnmountMedium(kPoint);
  for (const char* name : {"qX5.mdb", "local.mdb"}) EXPECT_FALSE(Exists(WorkFile(name))) << name;
}

TEST_F(RemovableRegistrationTest, AnOlderVersionsMediumWhoseConversionFailsRegistersNothing) {
  RUN_INSIDE_WITH_MEDIUM();
  MakeFile(std::string(kPoint) + "/qX5.mdb", "older desktop");
  ui::ScriptMessageBox(IDOK);
  ui::ScriptMessageBox(IDOK);
  std::vector<std::string> shown;
  // The converter is not there (or fails): its failure ends the command,
  // and trying again ends the same way rather than at the copies the first
  // attempt could have left behind.
  EXPECT_EQ(0, Register(m_drive, shown));
  EXPECT_EQ(2u, shown.size());
  ui::ScriptMessageBox(IDOK);
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(0, Register(m_drive, shown));
  fstest::UnmountMedium(kPoint);
  EXPECT_EQ(
      (std::vector<std::string>{
          "このメディアは、Quillfile６で作成されたものです。\nデスクトップ登録の追加を行なうとデ"
          "ータベースの変換処理を行ないます。",
          "ＤＢの変換処理に失敗しました。処理を中止します。"}),
      shown);
  EXPECT_EQ(0, TheFilingStore().GetDesktopCount(KIND_REMOVABLE_DESKTOP));
  const std::string serialFile = TheFilingStore().MakeRemovableDbFileName(m_serial);
  EXPECT_FALSE(Exists(WorkFile(serialFile.substr(serialFile.rfind('\\') + 1))));
  // The converter's work files are removed after its run; no local
  // database is made for a desktop that was not registered.
  for (const char* name : {"qX5.mdb", "local.mdb", "qx7.mdb", "qx7thumb.mdb"})
    EXPECT_FALSE(Exists(WorkFile(name))) << name;
  std::error_code ignored;
  EXPECT_TRUE(!Exists(Posix("data/LocalDB")) || fs::is_empty(Posix("data/LocalDB"), ignored));
}

TEST_F(RemovableRegistrationTest, AReadOnlyMediumIsRegisteredFromCopiesOfItsFiles) {
  RUN_INSIDE_WITH_MEDIUM();
  const std::string seed = SeedDatabase();
  const std::string medium = kPoint;
  fs::copy_file(seed, medium + "/qx7.mdb");
  fs::copy_file(Posix("seed/qx7thumb.mdb"), medium + "/qx7thumb.mdb");
  MakeFolder(medium + "/docs");
  // Files that are read-only themselves, on a medium mounted read-only.
  for (const char* name : {"/qx7.mdb", "/qx7thumb.mdb"})
    fs::permissions(medium + name, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(fstest::UnmountMedium(kPoint));
  ASSERT_TRUE(fstest::MountMedium(Posix("usb.img"), kPoint, true));
  ASSERT_EQ(m_drive, fstest::DriveRootOf(kPoint));
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(medium)) before.push_back(entry.path().string());

  std::vector<std::string> shown;
  const LONG number = Register(m_drive + "docs", shown);
  ASSERT_EQ(1, number);
  EXPECT_TRUE(shown.empty());
  const DesktopRegistration* r = TheFilingStore().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, 1);
  EXPECT_SJIS_EQ("USBDISK", r->Volume);
  // Only a full CD-ROM is registered read-only; the desktop works on its
  // copies, which are writable.
  EXPECT_EQ(0, r->ReadOnly);
  const DWORD attributes = GetFileAttributes(r->Path.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
  EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ((std::vector<std::string>{"kept.pdf"}), RootDocuments(number));
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(medium)) after.push_back(entry.path().string());
  EXPECT_EQ(before, after);
  fstest::UnmountMedium(kPoint);
}

// A refresh takes the medium's label, and its write access from the medium
// itself: a medium mounted read-only still reports free bytes, yet stays
// protected.
class RefreshedMediumTest : public RemovableRegistrationTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(RefreshedMediumTest, ARefreshTakesTheMediumsLabelAndWriteAccess) {
  RUN_INSIDE_WITH_MEDIUM();
  const bool readOnlyMount = GetParam();
  const LONG readOnly = readOnlyMount ? 1 : 0;
  const int picture = readOnlyMount ? 129 : 111;  // the read-only or the writable picture
  MakeFolder(std::string(kPoint) + "/docs");
  std::vector<std::string> shown;
  ASSERT_EQ(1, Register(m_drive, shown));
  // Registered while the medium had another label and could not be
  // written.
  DesktopRegistration* r = TheFilingStore().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, 1);
  r->Volume = "OLD";
  r->ReadOnly = 1;
  SaveDesktopRegistrations();
  if (readOnlyMount) {
    ASSERT_TRUE(fstest::UnmountMedium(kPoint));
    ASSERT_TRUE(fstest::MountMedium(Posix("usb.img"), kPoint, true));
    ASSERT_EQ(m_drive, fstest::DriveRootOf(kPoint));
    ULONGLONG freeBytes = 0;
    ASSERT_EQ(0, GetDiskFreeBytes(m_drive, freeBytes));
    ASSERT_GT(freeBytes, 0u);
  }

  CFolderTree* tree = nullptr;
  SetFolderTreeFactory([&tree](wxWindow* parent, int id, std::function<void()> changed) {
    auto made = std::make_unique<CFolderTree>(parent, id, std::move(changed));
    tree = made.get();
    return std::unique_ptr<IFolderTree>(std::move(made));
  });
  auto* frame = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(0, 0), wxSize(900, 600));
  auto* browser = new CBrowserWnd;
  ASSERT_TRUE(browser->Create(frame, wxID_ANY, BrowserHost()));
  frame->Show();
  ASSERT_NE(nullptr, tree);
  tree->RebuildTree(0x70001, true);
  ASSERT_EQ(0, tree->FindDesktopNode(KIND_REMOVABLE_DESKTOP, 1, ""));
  tree->ShowSelectedNode();
  const wxTreeItemId node = tree->GetSelection();
  ASSERT_TRUE(node.IsOk());
  EXPECT_SJIS_EQ("OLD", tree->GetNodeText(node));
  EXPECT_EQ(129, tree->GetItemImage(node));

  ui::ClearModalRecords();
  browser->RefreshFolder();
  EXPECT_TRUE(ui::ModalRecords().empty());
  // The refresh replaces the registrations it saves: the desktop's is
  // fetched again.
  r = TheFilingStore().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, 1);
  ASSERT_NE(nullptr, r);
  EXPECT_SJIS_EQ("USBDISK", r->Volume);
  EXPECT_EQ(readOnly, r->ReadOnly);
  // The tree shows the new label and the medium's picture, with the desktop
  // selected ...
  EXPECT_EQ(node, tree->GetSelection());
  EXPECT_SJIS_EQ("USBDISK", tree->GetNodeText(node));
  EXPECT_EQ(picture, tree->GetItemImage(node));
  // ... the desktop's own folder row carries them ...
  {
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_REMOVABLE_DESKTOP, 1));
    FolderRecord root;
    root.NodeKind = KIND_REMOVABLE_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), root, true));
    EXPECT_SJIS_EQ("USBDISK", root.Label);
    EXPECT_EQ(readOnlyMount, root.ReadOnly != 0);  // a yes/no column: true reads as -1
  }
  frame->Destroy();
  quillary::testing::RunFor(50);
  SetFolderTreeFactory(nullptr);
  fstest::UnmountMedium(kPoint);
  // ... and the settings keep them for the next start.
  TheFilingStore().FreeDesktopRegistrations();
  ASSERT_EQ(0, LoadDesktopRegistrations());
  r = TheFilingStore().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, 1);
  ASSERT_NE(nullptr, r);
  EXPECT_SJIS_EQ("USBDISK", r->Volume);
  EXPECT_EQ(readOnly, r->ReadOnly);
}

INSTANTIATE_TEST_SUITE_P(Mounts, RefreshedMediumTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ReadOnly" : "Writable"; });

}  // namespace
}  // namespace tree_test
