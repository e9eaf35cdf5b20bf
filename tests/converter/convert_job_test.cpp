// The convert dialog's work without its windows: an older desktop listed
// from its version's key, converted, and registered in the main program's
// key; a failed conversion leaves an earlier registration and its files as
// they were.
#include "converter/convert_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/file_utils.h"
#include "platform/registry/registry.h"
#include "store/db_password.h"
#include "store/desktop_db.h"
#include "tests/converter/fixtures.h"
#include "tests/converter/slow_reader.h"
#include "tests/converter/thumb_link.h"
#include "tests/store/store_testing.h"
#include "tests/support/cp932_testing.h"

namespace quillary::testing {
namespace {

struct Recorder : CConvertProgress {
  std::vector<std::string> errors;
  bool cancel = false;  // Cancel while the old files are read
  bool Wait() override { return !cancel; }
  void Error(const std::string& text) override { errors.push_back(text); }
};

HKEY Key(const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}
void SetText(HKEY key, const std::string& name, const std::string& value) {
  RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>(value.size() + 1));
}
std::string GetText(HKEY key, const std::string& name) {
  char buffer[1024] = {};
  DWORD type = 0, size = sizeof buffer - 1;
  if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS)
    return "<none>";
  return buffer;
}
LONG GetLong(HKEY key, const std::string& name) {
  DWORD v = 0, type = 0, size = sizeof v;
  if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) !=
      ERROR_SUCCESS)
    return -1;
  return static_cast<LONG>(v);
}

class ConvertJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateConfig(m_home.Posix("profile"));
    StandardFolders().program = ZPath(std::string(QUILLARY_TEMPLATE_DIR) + "/..") + "\\";
    std::string maker;
    ASSERT_TRUE(GetMakerDataFolder(maker));
    m_older = maker + "\\Quillary6\\";
    std::filesystem::create_directories(Posix(m_older + "LocalDB"));
    std::ofstream(Posix(m_older + "LocalDB\\Local001.mdb")) << "";
  }
  void TearDown() override { ForgetPrivateConfig(); }
  static std::string Posix(const std::string& win) {
    std::string p;
    platform_path(win, p);
    return p;
  }
  static void platform_path(const std::string& win, std::string& posix);
  void ExpectFailedRunLeavesAll(bool damaged, bool cancelled);

  // An older local desktop of version 6 registered in slot 0 of its key.
  ConvertJob OlderLocal(const MgmtDesktop& m, bool damaged = false) {
    WriteMgmtFile(m_desktop.Posix("qx5.mdb"), m);
    if (damaged)
      std::ofstream(m_desktop.Posix("qx5.mdb"), std::ios::trunc) << std::string(4096, 'x');
    HKEY key = Key("Software\\Veltrasoft\\Quillfile6\\Browser");
    SetText(key, "LocalDesktopPath0", m_desktop.Win("qx5.mdb"));
    SetText(key, "LocalDesktopLocalDBName0", "Local001.mdb");
    RegCloseKey(key);
    std::vector<OlderDesktop> desktops;
    std::string olderData;
    EXPECT_TRUE(ListOlderDesktops(0, 6, desktops, olderData));
    EXPECT_EQ(desktops.size(), 1u);
    EXPECT_SJIS_EQ(olderData, m_older);
    // The list names the desktop by its path on this system.
    if (!desktops.empty()) {
      EXPECT_EQ(m_desktop.Posix("qx5.mdb"), desktops[0].comboText);
    }
    return ConvertJob{6, desktops.at(0), olderData};
  }

  MgmtDesktop Small() {
    MgmtDesktop m;
    m.folders = {{1, "", true, 5}};
    m.items = {{10, 1, "契約書", "pdf", 8}};
    return m;
  }

  CTempFolder m_home;
  CTempFolder m_desktop;
  std::string m_older;
};

}  // namespace
}  // namespace quillary::testing

#include "platform/fs/path_map.h"

namespace quillary::testing {
namespace {

void ConvertJobTest::platform_path(const std::string& win, std::string& posix) {
  platform::fs::ToPosixPath(win, posix);
}

TEST_F(ConvertJobTest, AConvertedDesktopIsRegisteredInTheFirstFreeSlot) {
  HKEY key = Key(kNewBrowserKey);
  SetText(key, "LocalDesktopPath0", "Z:\\other\\qx7.mdb");
  SetText(key, "LocalDesktopPath1", "Z:\\more\\qx7.mdb");
  RegCloseKey(key);
  EXPECT_EQ(ListOlderVersions(), std::vector<int>{});
  MgmtDesktop old = Small();
  const JetBytes thumb = {0xFF, 0xD8, 0x00, 0x5C, 0xFF, 0xD9};
  old.thumbs = {{10, thumb}};
  ConvertJob job = OlderLocal(old);
  EXPECT_EQ(ListOlderVersions(), std::vector<int>{6});
  Recorder progress;
  ASSERT_EQ(ConvertOlderDesktop(job, progress, [] { return true; }), CONVERT_OK)
      << (progress.errors.empty() ? "" : progress.errors[0]);
  key = Key(kNewBrowserKey);
  EXPECT_SJIS_EQ(GetText(key, "LocalDesktopPath2"), m_desktop.Win("qx7.mdb"));
  EXPECT_SJIS_EQ(GetText(key, "LocalDesktopPath3"), "");
  EXPECT_EQ(GetLong(key, "LocalDesktopColor2"), 5);
  EXPECT_EQ(GetLong(key, "LocalDesktopColor3"), 0);
  const std::string localName = GetText(key, "LocalDesktopLocalDBName2");
  RegCloseKey(key);
  EXPECT_SJIS_EQ(localName, "Local001.mdb");
  // The new main file links the thumbnail file beside it, not the work
  // file the run wrote into: a reader that cannot set the link finds it.
  EXPECT_EQ(ThumbThroughLink(m_desktop.Posix("qx7.mdb")), thumb);
  std::string data;
  GetUserDataFolder(data);
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(data + "LocalDB\\" + localName, m_desktop.Win("qx7.mdb"), false))
      << db.GetErrorText();
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(db.FindItemByName(1, "契約書", "pdf", &found, &itemNo));
  EXPECT_TRUE(found);
  db.Close();
  for (const char* work : {"qx7conv.mdb", "qx7convthumb.mdb"})
    EXPECT_FALSE(std::filesystem::exists(m_desktop.Posix(work))) << work;
}

// A conversion that fails on a damaged old file, or whose read of the old
// file the user cancels while it takes long, leaves everything as it was.
TEST_F(ConvertJobTest, AFailedConversionKeepsTheEarlierRegistrationAndItsFiles) {
  const struct {
    const char* name;
    bool damaged;
    bool cancelled;
  } cases[] = {{"damaged", true, false}, {"cancelled", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old management file's reader never answers.
    CSlowReaderFolder programs("qx5.mdb");
    if (c.cancelled) programs.Use();
    ExpectFailedRunLeavesAll(c.damaged, c.cancelled);
  }
}

void ConvertJobTest::ExpectFailedRunLeavesAll(bool damaged, bool cancelled) {
  std::string data;
  GetUserDataFolder(data);
  std::filesystem::create_directories(Posix(data + "LocalDB"));
  std::ofstream(Posix(data + "LocalDB\\Local005.mdb")) << "earlier local";
  std::ofstream(m_desktop.Posix("qx7.mdb")) << "earlier main";
  HKEY key = Key(kNewBrowserKey);
  SetText(key, "LocalDesktopPath0", m_desktop.Win("qx7.mdb"));
  SetText(key, "LocalDesktopLocalDBName0", "Local005.mdb");
  RegCloseKey(key);
  ConvertJob job = OlderLocal(Small(), damaged);
  auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Posix(data + "LocalDB")))
      names.insert(e.path().filename());
    for (const auto& e : std::filesystem::directory_iterator(m_desktop.Posix()))
      names.insert(e.path().filename());
    return names;
  };
  const auto before = listing();
  Recorder progress;
  progress.cancel = cancelled;
  EXPECT_EQ(ConvertOlderDesktop(job, progress, [] { return true; }),
            cancelled ? CONVERT_CANCELLED : CONVERT_OPEN_FAILED);
  ASSERT_FALSE(progress.errors.empty());
  EXPECT_SJIS_EQ(progress.errors.back(), "コンバートを中断しました。");
  key = Key(kNewBrowserKey);
  EXPECT_SJIS_EQ(GetText(key, "LocalDesktopPath0"), m_desktop.Win("qx7.mdb"));
  EXPECT_SJIS_EQ(GetText(key, "LocalDesktopLocalDBName0"), "Local005.mdb");
  RegCloseKey(key);
  auto content = [](const std::string& posix) {
    std::ifstream in(posix);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(content(Posix(data + "LocalDB\\Local005.mdb")), "earlier local");
  EXPECT_EQ(content(m_desktop.Posix("qx7.mdb")), "earlier main");
  // Nothing of the failed run is left.
  EXPECT_EQ(listing(), before);
}

// A file of the old desktop's folder under a work file's name, or under the
// engine's names beside the files the run writes, is never overwritten nor
// given to the engine: the run is refused before anything is done, naming
// the file.
TEST_F(ConvertJobTest, AFileUnderAWorkOrEngineNameStopsTheRunUntouched) {
  ConvertJob job = OlderLocal(Small());
  for (const char* planted : {"qx7conv.mdb", "QX7CONVTHUMB.MDB", "qx7.mdb-journal",
                              "qx7thumb.mdb-mj01234567", "qx7conv.mdb-wal"}) {
    SCOPED_TRACE(planted);
    std::ofstream(m_desktop.Posix(planted)) << "mine";
    Recorder progress;
    bool asked = false;
    EXPECT_EQ(ConvertOlderDesktop(job, progress, [&] { return asked = true; }), 1);
    EXPECT_FALSE(asked);
    ASSERT_EQ(1u, progress.errors.size());
    EXPECT_SJIS_EQ(
        "管理ファイルが使う名前のファイルがあるため、ここに管理ファイルを作成できません。\n" +
            platform::fs::PathForUser(m_desktop.Win(planted)) +
            "\nこのファイルを別の場所へ移すか名前を変えてから、もう一度実行してください。",
        progress.errors[0]);
    std::ifstream in(m_desktop.Posix(planted));
    EXPECT_EQ("mine", std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_FALSE(std::filesystem::exists(m_desktop.Posix("qx7.mdb")));
    HKEY key = Key(kNewBrowserKey);
    EXPECT_SJIS_EQ(GetText(key, "LocalDesktopPath0"), "<none>");
    RegCloseKey(key);
    std::filesystem::remove(m_desktop.Posix(planted));
  }
}

TEST_F(ConvertJobTest, DecliningToOverwriteChangesNothing) {
  std::ofstream(m_desktop.Posix("qx7.mdb")) << "earlier main";
  ConvertJob job = OlderLocal(Small());
  Recorder progress;
  EXPECT_EQ(ConvertOlderDesktop(job, progress, [] { return false; }), 1);
  HKEY key = Key(kNewBrowserKey);
  EXPECT_SJIS_EQ(GetText(key, "LocalDesktopPath0"), "<none>");
  RegCloseKey(key);
}

}  // namespace
}  // namespace quillary::testing
