#include "platform/fs/drives.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "fs_test_util.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/without_file_rights.h"

namespace {

using quillary::testing::CTempDir;
using quillary::testing::U8;

// A machine described by files: a mount table, /dev/disk links and a gvfs
// folder, all inside a temporary folder.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    Mkdirs("dev/disk/by-uuid");
    Mkdirs("dev/disk/by-label");
    Mkdirs("dev/mapper");
    Mkdirs("stick");
    Mkdirs("gvfs/smb-share:server=nas,share=scan");
    Link("../../sdb1", "dev/disk/by-uuid/ABCD-1234");
    Link("../../sdb1", "dev/disk/by-label/MY\\x20STICK");
    Link("../../dm-0", "dev/disk/by-uuid/3f2a9c1e-77aa-4c3b-9d1e-0123456789ab");
    Link("../../dm-0", "dev/disk/by-label/DATA");
    Link("../../sde1", "dev/disk/by-uuid/01D2C3B4A5968778");
    Link("../dm-0", "dev/mapper/vg-data");
    lines = {
        "/dev/sda1 / ext4 rw,relatime 0 0",
        "proc /proc proc rw 0 0",
        "/dev/sdb1 /media/taro/USB\\040STICK vfat rw 0 0",
        "/dev/sr0 /media/taro/CDROM iso9660 ro 0 0",
        "//fileserver/docs /mnt/docs cifs rw 0 0",
        "tmpfs /run/media/taro/RAM tmpfs rw 0 0",
        "/dev/mapper/vg-data /media/taro/DATA ext4 rw 0 0",
        "server:/export /mnt/nfs nfs4 rw 0 0",
        "/dev/sdb1 " + fix.Px("stick") + " vfat rw 0 0",
        "/dev/sde1 " + fix.Px("gvfs") + " ntfs3 rw 0 0",
    };
    WriteTable();
    sources.mountTable = fix.Px("mounts");
    sources.deviceDir = fix.Px("dev");
    sources.driveStateFile = fix.Px("state/drives");
    sources.gvfsDir = fix.Px("gvfs");
    platform::fs::SetSystemSources(sources);
  }
  void TearDown() override {
    platform::fs::SetSystemSources({});
    platform::fs::SetDriveRoot('N', "");
  }
  void Mkdirs(const std::string& rel) {
    std::string path = fix.Posix();
    size_t pos = 0;
    while (pos != std::string::npos) {
      pos = rel.find('/', pos + 1);
      mkdir((path + "/" + rel.substr(0, pos)).c_str(), 0700);
    }
  }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), fix.Px(rel).c_str()), 0) << rel;
  }
  // Replaced as a whole, as the kernel's table changes.
  void WriteTable() {
    std::ofstream(fix.Px("mounts.new")) << Join();
    ASSERT_EQ(rename(fix.Px("mounts.new").c_str(), fix.Px("mounts").c_str()), 0);
  }
  std::string Join() {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
  }
  std::map<char, std::string> Letters() {
    std::map<char, std::string> out;
    for (const auto& d : platform::fs::ListDrives()) out[d.letter] = d.root;
    return out;
  }

  CTempDir fix;
  std::vector<std::string> lines;
  platform::fs::SystemSources sources;
};

TEST_F(Drives, RemovableMediaGetLettersAndKindsFromTheTable) {
  using M = std::map<char, std::string>;
  EXPECT_EQ(Letters(), (M{{'D', "/media/taro/USB STICK"},
                          {'E', "/media/taro/CDROM"},
                          {'F', "/run/media/taro/RAM"},
                          {'G', "/media/taro/DATA"},
                          {'Z', "/"}}));
  char strings[64];
  DWORD n = GetLogicalDriveStrings(sizeof(strings), strings);
  EXPECT_EQ(std::string(strings, n + 1), std::string("D:\\\0E:\\\0F:\\\0G:\\\0Z:\\\0\0", 21));
  EXPECT_EQ(GetLogicalDrives(), (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 25));

  const struct {
    const char* root;
    UINT type;
  } kinds[] = {
      {"D:\\", DRIVE_REMOVABLE},
      {"E:\\", DRIVE_CDROM},
      {"F:\\", DRIVE_RAMDISK},
      {"G:", DRIVE_REMOVABLE},
      {"Z:\\", DRIVE_FIXED},
      {"Q:\\", DRIVE_NO_ROOT_DIR},
      {"Z:\\mnt\\docs\\", DRIVE_REMOTE},
      {"Z:\\mnt\\nfs", DRIVE_REMOTE},
      {"Z:\\mnt\\", DRIVE_NO_ROOT_DIR},  // a folder, not a mounted volume
  };
  for (const auto& k : kinds) EXPECT_EQ(GetDriveType(k.root), k.type) << k.root;

  std::string posix;
  ASSERT_TRUE(platform::fs::ToPosixPath("d:\\scan\\a.pdf", posix));
  EXPECT_EQ(posix, "/media/taro/USB STICK/scan/a.pdf");
  std::string windows;
  ASSERT_TRUE(platform::fs::ToWindowsPath("/media/taro/DATA/x", windows));
  EXPECT_EQ(windows, "G:\\x");
}

TEST_F(Drives, LettersStayWhileMediaStayMounted) {
  ASSERT_EQ(Letters()['D'], "/media/taro/USB STICK");
  lines.erase(lines.begin() + 2);  // the stick is pulled out
  WriteTable();
  auto letters = Letters();
  EXPECT_EQ(letters.count('D'), 0u);
  EXPECT_EQ(letters['E'], "/media/taro/CDROM");
  EXPECT_EQ(letters['G'], "/media/taro/DATA");

  lines.push_back("/dev/sdf1 /media/taro/NEW vfat rw 0 0");
  WriteTable();
  EXPECT_EQ(Letters()['D'], "/media/taro/NEW");  // the first free letter

  // Another process reading the same table sees the same letters.
  platform::fs::SetSystemSources(sources);
  letters = Letters();
  EXPECT_EQ(letters['D'], "/media/taro/NEW");
  EXPECT_EQ(letters['E'], "/media/taro/CDROM");
  EXPECT_EQ(letters['G'], "/media/taro/DATA");
}

TEST_F(Drives, VolumeSerialAndLabel) {
  char label[MAX_PATH];
  char fsName[MAX_PATH];
  DWORD serial = 0, maxComponent = 0, flags = 0;
  std::string stick;
  ASSERT_TRUE(platform::fs::ToWindowsPath(fix.Px("stick"), stick));
  ASSERT_TRUE(GetVolumeInformation((stick + "\\").c_str(), label, sizeof(label), &serial,
                                   &maxComponent, &flags, fsName, sizeof(fsName)));
  EXPECT_EQ(serial, 0xABCD1234u);  // a FAT volume's own serial
  EXPECT_STREQ(label, "MY STICK");
  EXPECT_STREQ(fsName, "FAT32");
  EXPECT_GT(maxComponent, 0u);

  // Other file systems: a stable value from the UUID; NTFS shows the low half
  // of its own serial as Windows does.
  platform::fs::VolumeIdentity data, again, ntfs;
  ASSERT_TRUE(platform::fs::GetVolumeIdentity("/media/taro/DATA/a/b", data));
  ASSERT_TRUE(platform::fs::GetVolumeIdentity("/media/taro/DATA", again));
  EXPECT_EQ(data.labelUtf8, "DATA");
  EXPECT_NE(data.serial, 0u);
  EXPECT_EQ(data.serial, again.serial);
  ASSERT_TRUE(platform::fs::GetVolumeIdentity(fix.Px("gvfs"), ntfs));
  EXPECT_EQ(ntfs.serial, 0xA5968778u);
  // Without a UUID (a share, a RAM disk) a value is still given, never 0.
  platform::fs::VolumeIdentity share;
  ASSERT_TRUE(platform::fs::GetVolumeIdentity("/mnt/docs", share));
  EXPECT_NE(share.serial, 0u);
  EXPECT_EQ(share.driveType, DRIVE_REMOTE);
}

// In a chroot the root is a plain folder of the host: the table has lines
// for what is mounted inside, none for "/" itself.
TEST_F(Drives, ARootWithoutAMountLineIsAReadyLocalDrive) {
  lines.erase(lines.begin());
  WriteTable();

  const UINT type = GetDriveType("Z:\\");
  EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_RAMDISK || type == DRIVE_REMOTE) << type;
  char label[MAX_PATH];
  char fsName[MAX_PATH];
  DWORD serial = 0, again = 0, maxComponent = 0;
  ASSERT_TRUE(GetVolumeInformation("Z:\\", label, sizeof(label), &serial, &maxComponent, nullptr,
                                   fsName, sizeof(fsName)));
  EXPECT_STREQ(label, "");
  EXPECT_NE(serial, 0u);
  EXPECT_GT(maxComponent, 0u);
  // A folder that no listed mount holds is on that volume, with the same
  // identity every time.
  std::string folder;
  ASSERT_TRUE(platform::fs::ToWindowsPath(fix.Posix(), folder));
  ASSERT_TRUE(GetVolumeInformation((folder.substr(0, 3)).c_str(), nullptr, 0, &again, nullptr,
                                   nullptr, nullptr, 0));
  EXPECT_EQ(again, serial);
  platform::fs::VolumeIdentity id;
  ASSERT_TRUE(platform::fs::GetVolumeIdentity(fix.Posix(), id));
  EXPECT_EQ(id.mountPoint, "/");
  EXPECT_EQ(id.serial, serial);
  ULARGE_INTEGER freeBytes{}, totalBytes{};
  ASSERT_TRUE(GetDiskFreeSpaceEx("Z:\\", &freeBytes, &totalBytes, nullptr));
  EXPECT_GT(totalBytes.QuadPart, 0u);

  // The mounts that are listed keep their own kinds.
  EXPECT_EQ(GetDriveType("Z:\\mnt\\docs\\"), static_cast<UINT>(DRIVE_REMOTE));
  EXPECT_EQ(GetDriveType("D:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
}

TEST_F(Drives, UncNamesReachMountedShares) {
  const struct {
    std::string windows;
    std::string posix;
  } mapped[] = {
      {"\\\\FILESERVER\\Docs\\a.txt", "/mnt/docs/a.txt"},
      {"\\\\fileserver\\docs", "/mnt/docs"},
      {"\\\\NAS\\Scan\\page1.tif", fix.Px("gvfs/smb-share:server=nas,share=scan/page1.tif")},
  };
  for (const auto& m : mapped) {
    std::string posix;
    ASSERT_TRUE(platform::fs::ToPosixPath(m.windows, posix)) << m.windows;
    EXPECT_EQ(posix, m.posix);
  }
  const struct {
    const char* windows;
    DWORD error;
  } unmapped[] = {
      {"\\\\fileserver\\other\\x", ERROR_BAD_NET_NAME},  // the server is known, the share not
      {"\\\\nobody\\share\\x", ERROR_BAD_NETPATH},
  };
  for (const auto& u : unmapped) {
    std::string posix;
    EXPECT_FALSE(platform::fs::ToPosixPath(u.windows, posix));
    EXPECT_EQ(GetLastError(), u.error) << u.windows;
  }
  std::string windows;
  ASSERT_TRUE(platform::fs::ToWindowsPath("/mnt/docs/sub/f.pdf", windows));
  EXPECT_EQ(windows, "\\\\fileserver\\docs\\sub\\f.pdf");
  ASSERT_TRUE(
      platform::fs::ToWindowsPath(fix.Px("gvfs/smb-share:server=nas,share=scan/x"), windows));
  EXPECT_EQ(windows, "\\\\nas\\scan\\x");

  // A drive letter given to a share is a network connection.
  ASSERT_TRUE(platform::fs::SetDriveRoot('N', "/mnt/docs"));
  char remote[64];
  DWORD size = sizeof(remote);
  EXPECT_EQ(WNetGetConnection("N:", remote, &size), NO_ERROR);
  EXPECT_STREQ(remote, "\\\\fileserver\\docs");
  size = sizeof(remote);
  EXPECT_EQ(WNetGetConnection("Z:", remote, &size), ERROR_NOT_CONNECTED);
  // A letter in use by nothing is not redirected either; only a name that
  // is no drive name at all is a bad device.
  EXPECT_EQ(WNetGetConnection("Q:", remote, &size), ERROR_NOT_CONNECTED);
  EXPECT_EQ(WNetGetConnection("N", remote, &size), ERROR_BAD_DEVICE);
  ASSERT_TRUE(platform::fs::ToWindowsPath("/mnt/docs/a", windows));
  EXPECT_EQ(windows, "N:\\a");  // the drive letter wins over the UNC name
}

// Runs `check` on a thread of its own, in a mount namespace of the thread's
// own where `folder` is a private file system mounted read-only; false
// when the machine allows no such mount (it needs the right to mount).
bool InReadOnlyMount(const std::string& folder, const std::function<void()>& check) {
  bool mounted = false;
  std::thread([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("quillary-test", folder.c_str(), "tmpfs", MS_RDONLY, "mode=0777") != 0) {
      return;
    }
    mounted = true;
    check();
  }).join();
  return mounted;
}

// Write access comes from the folder's file system and this process's
// rights: a read-only mount still reports its free bytes, and a folder
// refused by its permissions is not writable either.
TEST(FolderWriteAccess, ComesFromTheMountAndThePermissions) {
  CTempDir fix;
  ASSERT_EQ(0, mkdir(fix.Px("open").c_str(), 0755));
  ASSERT_EQ(0, mkdir(fix.Px("closed").c_str(), 0555));
  ASSERT_EQ(0, mkdir(fix.Px("mount").c_str(), 0755));
  quillary::testing::WritePosixFile(fix.Px("file"), "x");
  EXPECT_TRUE(platform::fs::FolderIsWritable(fix.Win("open")));
  EXPECT_TRUE(platform::fs::FolderIsWritable(fix.Win("mount")));
  EXPECT_FALSE(platform::fs::FolderIsWritable(fix.Win("missing")));
  EXPECT_FALSE(platform::fs::FolderIsWritable(fix.Win("file")));
  {
    // Root passes every permission check unless it gives that up.
    quillary::testing::CWithoutFileRights asUser;
    if (asUser.Dropped() || geteuid() != 0) {
      EXPECT_FALSE(platform::fs::FolderIsWritable(fix.Win("closed")));
      EXPECT_TRUE(platform::fs::FolderIsWritable(fix.Win("open")));
    }
  }

  std::vector<std::string> readOnly;
  const bool mounted = InReadOnlyMount(fix.Px("mount"), [&] {
    struct statvfs vfs {};
    ASSERT_EQ(0, statvfs(fix.Px("mount").c_str(), &vfs));
    ASSERT_TRUE(vfs.f_flag & ST_RDONLY);
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceEx(fix.Win("mount").c_str(), &free, nullptr, nullptr));
    EXPECT_GT(free.QuadPart, 0u);
    EXPECT_FALSE(platform::fs::FolderIsWritable(fix.Win("mount")));
    readOnly.push_back(fix.Px("mount"));
  });
  // The system's own read-only mounts where a machine has them (a
  // container's /sys and /proc/sys): also where no test may mount.
  for (const char* system : {"/sys", "/proc/sys"}) {
    struct statvfs vfs {};
    std::string windows;
    if (statvfs(system, &vfs) != 0 || !(vfs.f_flag & ST_RDONLY) ||
        !platform::fs::ToWindowsPath(system, windows)) {
      continue;
    }
    EXPECT_FALSE(platform::fs::FolderIsWritable(windows)) << system;
    readOnly.push_back(system);
  }
  if (readOnly.empty()) {
    GTEST_SKIP() << "no read-only file system here and no right to mount one";
  }
  // The private mount was the thread's alone.
  if (mounted) {
    EXPECT_TRUE(platform::fs::FolderIsWritable(fix.Win("mount")));
  }
}

}  // namespace
