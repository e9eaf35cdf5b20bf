// Drive kinds from the kernel's word on each mount's block device: a
// device marked removable is a removable drive wherever it is mounted (a
// partition answers with its disk's flag), an optical drive is a CD-ROM
// drive, everything else keeps the kind its mount gives it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fs_test_util.h"
#include "platform/fs/drives.h"
#include "platform/fs/media_kinds.h"
#include "platform/fs/media_lock.h"
#include "platform/fs/udisks_device.h"

namespace {

namespace stdfs = std::filesystem;
using quillary::testing::CTempDir;

class MediaKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    // One disk per line: name, removable flag, its partitions.
    Disk("sda", '0', {"sda2"});
    Disk("sdc", '1', {"sdc1"});
    Disk("mmcblk0", '1', {"mmcblk0p1"});
    Disk("loop3", '0', {});
    Disk("sr1", '1', {});
    stdfs::create_directories(fix.Px("dev/disk/by-label"));
    std::ofstream(fix.Px("dev/sdc1")) << "";
    stdfs::create_symlink("../../sdc1", fix.Px("dev/disk/by-label/STICK"));
    std::ofstream(fix.Px("mounts")) << "/dev/sda2 / ext4 rw 0 0\n"
                                       "/dev/sda2 /srv/data ext4 rw 0 0\n"
                                       "/dev/disk/by-label/STICK /mnt/usb vfat rw 0 0\n"
                                       "/dev/mmcblk0p1 /mnt/card exfat rw 0 0\n"
                                       "/dev/loop3 /mnt/image ext4 ro 0 0\n"
                                       "/dev/sr1 /mnt/disc auto ro 0 0\n"
                                       "/dev/sdc1 /media/taro/STICK vfat rw 0 0\n"
                                       "server:/x /mnt/nfs nfs4 rw 0 0\n";
    platform::fs::SystemSources sources;
    sources.mountTable = fix.Px("mounts");
    sources.deviceDir = fix.Px("dev");
    sources.driveStateFile = fix.Px("state/drives");
    sources.gvfsDir = fix.Px("gvfs");
    sources.sysBlockDir = fix.Px("sys");
    platform::fs::SetSystemSources(sources);
  }
  void TearDown() override { platform::fs::SetSystemSources({}); }

  void Disk(const std::string& name, char removable, const std::vector<std::string>& parts) {
    stdfs::create_directories(fix.Px("sys/devices/" + name));
    std::ofstream(fix.Px("sys/devices/" + name + "/removable")) << removable << "\n";
    stdfs::create_directory_symlink("devices/" + name, fix.Px("sys/" + name));
    for (const std::string& part : parts) {
      stdfs::create_directories(fix.Px("sys/devices/" + name + "/" + part));
      std::ofstream(fix.Px("sys/devices/" + name + "/" + part + "/partition")) << "1\n";
      stdfs::create_directory_symlink("devices/" + name + "/" + part, fix.Px("sys/" + part));
    }
  }

  CTempDir fix;
};

TEST_F(MediaKinds, TheDeviceFlagDecidesWhereTheMountPointDoesNot) {
  const struct {
    const char* root;
    UINT type;
  } kinds[] = {
      {"Z:\\", DRIVE_FIXED},                  // a fixed disk's partition
      {"Z:\\srv\\data\\", DRIVE_FIXED},
      {"Z:\\mnt\\usb\\", DRIVE_REMOVABLE},    // by label, the disk marked removable
      {"Z:\\mnt\\card", DRIVE_REMOVABLE},     // a card reader's partition
      {"Z:\\mnt\\image\\", DRIVE_FIXED},      // a loop device is never removable
      {"Z:\\mnt\\disc\\", DRIVE_CDROM},       // an optical drive, whatever its file system
      {"Z:\\mnt\\nfs\\", DRIVE_REMOTE},
      {"D:\\", DRIVE_REMOVABLE},              // under /media: a letter of its own
  };
  for (const auto& k : kinds) EXPECT_EQ(k.type, GetDriveType(k.root)) << k.root;
}

// A drive without a door locks nothing and holds no device; the object
// stays usable: Unlock clears it and a later Lock tries again.
TEST_F(MediaKinds, LockingADriveWithoutADoorHoldsNothing) {
  platform::fs::SetDriveRoot('N', "/srv/data");
  platform::fs::CMediaRemovalLock lock;
  for (char letter : {'N', 'D', 'Q'}) {
    SCOPED_TRACE(letter);
    EXPECT_FALSE(lock.Lock(letter));
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_FALSE(lock.HoldsDevice());
    EXPECT_FALSE(lock.Lock(letter));  // held: nothing more happens
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
  }
  platform::fs::SetDriveRoot('N', "");
}

// A lock holds the whole disk of a mounted partition, an optical drive
// itself; links in the device folder are followed first.
TEST_F(MediaKinds, TheLockHoldsTheWholeDisk) {
  const std::string dev = fix.Px("dev"), sys = fix.Px("sys");
  const struct {
    std::string device, expected;
  } cases[] = {
      {dev + "/sdc1", dev + "/sdc"},
      {dev + "/disk/by-label/STICK", dev + "/sdc"},
      {dev + "/mmcblk0p1", dev + "/mmcblk0"},
      {dev + "/sdc", dev + "/sdc"},
      {dev + "/sr1", dev + "/sr1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, platform::fs::detail::LockDeviceOf(c.device, dev, sys)) << c.device;
}

// The two calls made on the disk daemon: the device file resolved to its
// block object, which is asked for a read-only descriptor without any
// password prompt.
TEST_F(MediaKinds, TheDaemonIsAskedForTheBlockDevice) {
  namespace d = platform::fs::detail;
  GDBusMessage* resolve = d::NewResolveDeviceCall("/dev/sdc");
  EXPECT_STREQ("org.freedesktop.UDisks2", g_dbus_message_get_destination(resolve));
  EXPECT_STREQ("/org/freedesktop/UDisks2/Manager", g_dbus_message_get_path(resolve));
  EXPECT_STREQ("org.freedesktop.UDisks2.Manager", g_dbus_message_get_interface(resolve));
  EXPECT_STREQ("ResolveDevice", g_dbus_message_get_member(resolve));
  gchar* text = g_variant_print(g_dbus_message_get_body(resolve), TRUE);
  EXPECT_STREQ("({'path': <'/dev/sdc'>}, @a{sv} {})", text);
  g_free(text);
  g_object_unref(resolve);

  GDBusMessage* open = d::NewOpenDeviceCall("/org/freedesktop/UDisks2/block_devices/sdc");
  EXPECT_STREQ("org.freedesktop.UDisks2", g_dbus_message_get_destination(open));
  EXPECT_STREQ("/org/freedesktop/UDisks2/block_devices/sdc", g_dbus_message_get_path(open));
  EXPECT_STREQ("org.freedesktop.UDisks2.Block", g_dbus_message_get_interface(open));
  EXPECT_STREQ("OpenDevice", g_dbus_message_get_member(open));
  text = g_variant_print(g_dbus_message_get_body(open), TRUE);
  EXPECT_STREQ("('r', {'auth.no_user_interaction': <true>})", text);
  g_free(text);
  g_object_unref(open);
}

// Without a system bus (so without the daemon) a removable disk and an
// optical drive whose device file cannot be opened answer as a drive
// without a door: nothing held, and the object stays usable.
TEST_F(MediaKinds, WithoutTheDaemonNothingIsHeld) {
  const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string savedValue = saved ? saved : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + fix.Px("no-bus")).c_str(), 1);
  EXPECT_EQ(-1, platform::fs::detail::OpenDeviceThroughDaemon(fix.Px("dev/sdc")));
  platform::fs::SetDriveRoot('U', "/mnt/usb");
  platform::fs::SetDriveRoot('R', "/mnt/disc");
  platform::fs::CMediaRemovalLock lock;
  for (char letter : {'U', 'R'}) {
    SCOPED_TRACE(letter);
    EXPECT_FALSE(lock.Lock(letter));
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_FALSE(lock.HoldsDevice());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
  }
  platform::fs::SetDriveRoot('U', "");
  platform::fs::SetDriveRoot('R', "");
  if (saved)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", savedValue.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
