// Removable desktops on a real medium: an ext4 image mounted through a loop
// device under /media, inside a mount namespace of the test's own so that
// nothing is mounted for the rest of the machine. Where the machine allows
// no mount namespace or loop device, the tests are skipped with the reason.
#include <filesystem>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/winuser.h"
#include "tests/store/filing_store_children.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/cp932_testing.h"

namespace fstest {
namespace {

class RemovableDesktopTest : public StoreTest {
 protected:
  // Runs the test again inside a mount namespace; true when this run is
  // the one inside.
  bool Inside() {
    if (InMountNamespace()) return true;
    bool passed = false;
    std::string why;
    if (!RerunInMountNamespace(passed, why)) {
      m_skipReason = why;
      return false;
    }
    EXPECT_TRUE(passed) << why;
    return false;
  }

  bool MakeImage(const std::string& name, const std::string& label) {
    return MakeMediumImage(Px(name), label);
  }
  bool Mount(const std::string& image, const std::string& point) {
    return MountMedium(Px(image), point);
  }
  static bool Unmount(const std::string& point) { return UnmountMedium(point); }
  static std::string DriveOf(const std::string& posix) { return DriveRootOf(posix); }

  std::string m_skipReason;
};

TEST_F(RemovableDesktopTest, OpenCloseReopenAndFindTheMediumWhereverItIs) {
  if (!Inside()) {
    if (!m_skipReason.empty()) GTEST_SKIP() << m_skipReason;
    return;
  }
  if (!MakeImage("usb.img", "USBDISK") || !MakeImage("other.img", "OTHER") ||
      !Mount("usb.img", "/media/usb1")) {
    GTEST_SKIP() << "no loop device or mkfs.ext4";
  }
  std::string drive;
  char letters[256] = {};
  GetLogicalDriveStrings(sizeof(letters), letters);
  for (const char* p = letters; *p; p += strlen(p) + 1) {
    if (GetDriveType(p) == DRIVE_REMOVABLE) drive = p;
  }
  ASSERT_EQ(3u, drive.size()) << "the medium has no drive letter";
  char label[64] = {};
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeLabelAndSerial(drive, label, sizeof(label), serial));
  EXPECT_STREQ("USBDISK", label);

  MakeFile("/media/usb1/docs/a.pdf");
  const std::string mainPath =
      Win("data") + "\\RemovableDB\\" + Store().MakeRemovableDbFileName(serial);
  const LONG number =
      AddDesktop(KIND_REMOVABLE_DESKTOP, mainPath, static_cast<LONG>(serial), label);
  // A removable desktop's management file must be there to open it.
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(Store().OpenDesktop(KIND_REMOVABLE_DESKTOP, number, 0));
  ASSERT_EQ(1u, Shown().size());
  ASSERT_EQ(0, CreateDesktopDatabases(
                   mainPath,
                   Store().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, number)->LocalDBName));

  FolderRecord root = OpenWithRoot(KIND_REMOVABLE_DESKTOP, number);
  std::string path;
  ASSERT_EQ(0, Store().ResolveFolderPath(root, &path, false));
  EXPECT_EQ(drive.substr(0, 2), path);
  FolderRecord docs = FolderOf("docs");
  ASSERT_EQ(0, Store().ResolveFolderPath(docs, &path, false));
  EXPECT_EQ(drive + "docs", path);
  EXPECT_FALSE(Store().SyncFolderWithDisk(nullptr, docs, 1));
  EXPECT_EQ((std::vector<std::string>{"a.pdf"}), ItemNames(docs.FolderNo));

  Store().CloseDesktop(0);
  ASSERT_TRUE(Store().OpenDesktop(KIND_REMOVABLE_DESKTOP, number, 0));
  EXPECT_EQ((std::vector<std::string>{"a.pdf"}), ItemNames(docs.FolderNo));

  // The medium comes back under another letter: found there and kept.
  ASSERT_TRUE(Unmount("/media/usb1"));
  ASSERT_TRUE(Mount("other.img", "/media/usb0"));
  ASSERT_TRUE(Mount("usb.img", "/media/usb2"));
  const std::string moved = DriveOf("/media/usb2");
  ASSERT_NE(drive, moved);
  ASSERT_EQ(0, Store().ResolveFolderPath(docs, &path, false));
  EXPECT_EQ(moved + "docs", path);
  EXPECT_EQ(moved, Store().RemovableDriveRoot());

  // Absent: not asked, -1; asked, the request comes again after every
  // confirmation until the medium is there.
  ASSERT_TRUE(Unmount("/media/usb2"));
  EXPECT_EQ(-1, Store().ResolveFolderPath(docs, &path, false));
  int requests = 0;
  FilingStoreHooks hooks = Store().Hooks();
  hooks.requestMedium = [&](const std::string& serialText, const std::string& volume) {
    EXPECT_EQ(9u, serialText.size());
    EXPECT_EQ('-', serialText[4]);
    EXPECT_EQ("USBDISK", volume);
    if (++requests == 2) {
      EXPECT_TRUE(Mount("usb.img", "/media/usb1"));
    }
    return IDOK;
  };
  Store().SetHooks(hooks);
  ASSERT_EQ(0, Store().ResolveFolderPath(docs, &path, true));
  EXPECT_EQ(2, requests);
  ASSERT_TRUE(Unmount("/media/usb1"));
  hooks.requestMedium = [](const std::string&, const std::string&) { return IDCANCEL; };
  Store().SetHooks(hooks);
  EXPECT_EQ(-1, Store().ResolveFolderPath(docs, &path, true));
  Unmount("/media/usb0");
}

}  // namespace
}  // namespace fstest
