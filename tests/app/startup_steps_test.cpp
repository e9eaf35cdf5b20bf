// The start-up's file and profile steps on a private world: work folders,
// first-run flags and the first-run take-over of older data, the paths
// written for other programs and the extended desktops.
#include "app/startup_steps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "app/quillary_app.h"
#include "app_test_env.h"
#include "common/system_utils.h"
#include "platform/fs/path_map.h"
#include "platform/registry/ini.h"
#include "platform/registry/registry.h"
#include "tests/support/cp932_testing.h"

namespace {

using app_test::CAppWorld;
using app_test::CountEntries;
using app_test::Exists;
using app_test::MakeFile;

void WriteString(const char* key, const char* name, const std::string& value) {
  WriteRegistryString(HKEY_CURRENT_USER, key, name, value.c_str(),
                      static_cast<DWORD>(value.size() + 1));
}

class StartupStepsTest : public ::testing::Test {
 protected:
  CAppWorld world;
  CProfile& profile = world.Profile();
};

TEST_F(StartupStepsTest, WorkFoldersAreMadeAndOnlyTheScratchFoldersEmptied) {
  // Some folders exist with files (and a sub-folder), the others are missing.
  for (const char* folder : {"import", "tmp", "scanout", "ocrin", "ocrout", "LocalDB", "memo"}) {
    MakeFile(world.Posix("data/") + folder + "/a.txt");
    MakeFile(world.Posix("data/") + folder + "/sub/b.txt");
  }
  PrepareWorkFolders(world.DataFolder());
  for (const WorkFolder& folder : kWorkFolders) {
    std::string path = world.Posix("data/") + folder.name;
    ASSERT_TRUE(Exists(path)) << folder.name;
    const bool hadFiles =
        std::string("RemovableDB ExtendedDB").find(folder.name) == std::string::npos;
    if (folder.emptiedAtStart)
      EXPECT_EQ(0, CountEntries(path)) << folder.name;
    else
      EXPECT_EQ(hadFiles ? 2 : 0, CountEntries(path)) << folder.name;
  }
  // Exactly these four are scratch folders.
  int emptied = 0;
  for (const WorkFolder& folder : kWorkFolders) emptied += folder.emptiedAtStart;
  EXPECT_EQ(4, emptied);
}

TEST_F(StartupStepsTest, AFirstRunStepRunsOnceEvenWhenItFails) {
  int runs = 0;
  auto failingStep = [&] {
    ++runs;
    // The flag is set before the step runs.
    EXPECT_EQ(1, profile.GetProfileInt("Browser", "FirstRunConvert", 0));
    throw std::runtime_error("step failed");
  };
  EXPECT_THROW(RunFirstRunStep(profile, "FirstRunConvert", failingStep), std::runtime_error);
  EXPECT_FALSE(RunFirstRunStep(profile, "FirstRunConvert", failingStep));
  EXPECT_EQ(1, runs);

  // A real step that finds nothing to do (no sample data) still uses its run.
  EXPECT_TRUE(
      RunFirstRunStep(profile, "FirstRunCopySamples", [&] { RegisterDefaultDesktop(profile); }));
  MakeFile(world.Posix("prog/Quillfolio User Data/sample.pdf"));
  EXPECT_FALSE(
      RunFirstRunStep(profile, "FirstRunCopySamples", [&] { RegisterDefaultDesktop(profile); }));
  EXPECT_TRUE(profile.GetProfileString("Browser", "LocalDesktopPath0").empty());
}

TEST_F(StartupStepsTest, DefaultDesktopIsMadeFromTheSampleData) {
  MakeFile(world.Posix("prog/Quillfolio User Data/sample.pdf"), "pdf");
  MakeFile(world.Posix("prog/Quillfolio User Data/sub/b.txt"));
  // A folder of that name exists already: the next free name is taken.
  MakeFile(world.Posix("docs/Veltrasoft/Quillfolio User Data/mine.txt"));
  RegisterDefaultDesktop(profile);

  const std::string target = world.Win("docs\\Veltrasoft\\Quillfolio User Data2");
  EXPECT_TRUE(Exists(world.Posix("docs/Veltrasoft/Quillfolio User Data2/sample.pdf")));
  EXPECT_TRUE(Exists(world.Posix("docs/Veltrasoft/Quillfolio User Data2/sub/b.txt")));
  EXPECT_SJIS_EQ(target + "\\qx7.mdb", profile.GetProfileString("Browser", "LocalDesktopPath0"));
  EXPECT_SJIS_EQ(target, profile.GetProfileString("Browser", "LocalDesktopVolume0"));
  EXPECT_FALSE(profile.GetProfileString("Browser", "LocalDesktopLocalDBName0").empty());
  EXPECT_EQ(0, profile.GetProfileInt("Browser", "LocalDesktopReadOnly0", -1));
  EXPECT_EQ(0, profile.GetProfileInt("Browser", "LocalDesktopColor1", -1));

  // Registered already: nothing is copied again.
  RegisterDefaultDesktop(profile);
  EXPECT_FALSE(Exists(world.Posix("docs/Veltrasoft/Quillfolio User Data3")));
  EXPECT_SJIS_EQ(target + "\\qx7.mdb", profile.GetProfileString("Browser", "LocalDesktopPath0"));
}

TEST_F(StartupStepsTest, OlderLauncherListIsTakenOverFromTheHelpIni) {
  const std::string ini = world.ProgramFolder() + "Quillaryhelp.ini";
  MakeFile(world.Posix("prog/bin/Quillaryhelp.ini"), "");
  WritePrivateProfileString("Quillfile", "MenuString0", "ワープロ", ini.c_str());
  WritePrivateProfileString("Quillfile", "AppName0", "Z:\\apps\\writer", ini.c_str());
  WritePrivateProfileString("Quillfile", "DropImage0", "1", ini.c_str());
  WritePrivateProfileString("Quillfile", "MenuString1", "表計算", ini.c_str());
  WritePrivateProfileString("Quillfile", "DropImage1", "-100", ini.c_str());
  // Beyond the first free entry nothing is taken.
  WritePrivateProfileString("Quillfile", "MenuString2", "残り", ini.c_str());
  WritePrivateProfileString("Quillfile", "DropImage2", "3", ini.c_str());
  ImportOldLauncherList(profile);

  EXPECT_SJIS_EQ("ワープロ", profile.GetProfileString("Browser", "MenuString0"));
  EXPECT_SJIS_EQ("Z:\\apps\\writer", profile.GetProfileString("Browser", "AppName0"));
  EXPECT_EQ(1, profile.GetProfileInt("Browser", "DropImage0", 0));
  for (int i = 1; i < 14; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ("", profile.GetProfileString("Browser", ("MenuString" + n).c_str(), "?")) << i;
    EXPECT_EQ(-100, profile.GetProfileInt("Browser", ("DropImage" + n).c_str(), 0)) << i;
  }
}

// An installation on this system keeps the sample data and the older
// product's list in the program's XDG folders instead of beside the program.
TEST_F(StartupStepsTest, TakeOverReadsTheProgramsXdgFolders) {
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string savedData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", world.Posix("xdgdata").c_str(), 1);
  const std::string config = std::getenv("XDG_CONFIG_HOME");
  MakeFile(world.Posix("xdgdata/quillary/Quillfolio User Data/sample.pdf"), "pdf");
  MakeFile(config + "/quillary/Quillaryhelp.ini", "");
  std::string ini;
  ASSERT_TRUE(platform::fs::ToWindowsPath(config + "/quillary/Quillaryhelp.ini", ini));
  WritePrivateProfileString("Quillfile", "MenuString0", "画像編集", ini.c_str());
  WritePrivateProfileString("Quillfile", "AppName0", "Z:\\apps\\paint", ini.c_str());
  WritePrivateProfileString("Quillfile", "DropImage0", "2", ini.c_str());

  RegisterDefaultDesktop(profile);
  ImportOldLauncherList(profile);
  if (oldData)
    setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");

  EXPECT_TRUE(Exists(world.Posix("docs/Veltrasoft/Quillfolio User Data/sample.pdf")));
  EXPECT_SJIS_EQ(world.Win("docs\\Veltrasoft\\Quillfolio User Data\\qx7.mdb"),
                 profile.GetProfileString("Browser", "LocalDesktopPath0"));
  EXPECT_SJIS_EQ("画像編集", profile.GetProfileString("Browser", "MenuString0"));
  EXPECT_SJIS_EQ("Z:\\apps\\paint", profile.GetProfileString("Browser", "AppName0"));
  EXPECT_EQ(2, profile.GetProfileInt("Browser", "DropImage0", 0));
  EXPECT_EQ(-100, profile.GetProfileInt("Browser", "DropImage1", 0));
}

TEST_F(StartupStepsTest, ExistingLauncherListGetsTheOlderEntryOnce) {
  MakeFile(world.Posix("prog/bin/Quillaryhelp.ini"), "");
  MakeFile(world.Posix("prog/bin/4ichitaro.dat"), "");
  profile.WriteProfileString("Browser", "MenuString0", "既存");
  profile.WriteProfileInt("Browser", "DropImage0", 2);
  profile.WriteProfileInt("Browser", "DropImage1", -100);
  profile.WriteProfileString("Quillfile", "MenuString0", "古い");
  profile.WriteProfileString("Quillfile", "AppName0", "Z:\\old");
  profile.WriteProfileInt("Quillfile", "DropImage0", 5);
  profile.WriteProfileInt("Quillfile", "DropImage1", -100);
  ImportOldLauncherList(profile);
  EXPECT_SJIS_EQ("一太郎", profile.GetProfileString("Browser", "MenuString0"));
  EXPECT_EQ(-9023, profile.GetProfileInt("Browser", "DropImage0", 0));
  EXPECT_EQ(-100, profile.GetProfileInt("Browser", "DropImage1", 0));

  // Its entry is there now: a later take-over changes nothing.
  profile.WriteProfileString("Browser", "MenuString1", "追加");
  profile.WriteProfileInt("Browser", "DropImage1", 4);
  ImportOldLauncherList(profile);
  EXPECT_SJIS_EQ("追加", profile.GetProfileString("Browser", "MenuString1"));
}

TEST_F(StartupStepsTest, OlderVersionIsFoundOnlyWhenItsDesktopStillExists) {
  EXPECT_EQ(0, FindOlderVersionSettings());
  // Version 6 names a management file that is gone; version 3 a folder
  // that exists (written with a trailing backslash).
  WriteString("Software\\Veltrasoft\\Quillfile6\\Browser", "LocalDesktopPath0",
              "Z:\\nowhere\\qx6.mdb");
  std::string folder = world.Win("old3") + "\\";
  MakeFile(world.Posix("old3/x"));
  WriteString("Software\\Veltrasoft\\Quillfile\\Browser", "DesktopHistory0", folder);
  EXPECT_EQ(3, FindOlderVersionSettings());
  MakeFile(world.Posix("old5/qx5.mdb"));
  std::string file = world.Win("old5\\qx5.mdb");
  WriteString("Software\\Veltrasoft\\Quillfile5\\Browser", "NetworkDesktopPath0", file);
  EXPECT_EQ(5, FindOlderVersionSettings());
}

TEST_F(StartupStepsTest, OcrFolderIsMadeOrEmptied) {
  PrepareOcrInFolder();
  EXPECT_EQ(0, CountEntries(world.Posix("data/ocrin")));
  MakeFile(world.Posix("data/ocrin/page1.bmp"));
  MakeFile(world.Posix("data/ocrin/page1.bmp.TXT"));
  PrepareOcrInFolder();
  EXPECT_EQ(0, CountEntries(world.Posix("data/ocrin")));
}

TEST_F(StartupStepsTest, ImporterValuesNameTheProgramForOtherPrograms) {
  const std::string program = world.ProgramFolder() + "quillary";
  WriteImporterValues(profile, program, world.DataFolder());
  EXPECT_SJIS_EQ(world.Win("prog"), profile.GetProfileString("Importer", "InstPath"));
  EXPECT_SJIS_EQ(program, profile.GetProfileString("Importer", "FullPath"));
  EXPECT_SJIS_EQ(program, profile.GetProfileString("Importer", "Importer"));
  EXPECT_EQ("/Import %s", profile.GetProfileString("Importer", "ImporterCmdLine"));
  EXPECT_SJIS_EQ(world.DataFolder() + "import",
                 profile.GetProfileString("Importer", "ImportFolder"));
  const std::string menu =
      "Software\\Microsoft\\Internet Explorer\\MenuExt\\Quillaryに取り込む(&Y)";
  EXPECT_SJIS_EQ("res://" + program + "/697", ReadRegistryString(HKEY_CURRENT_USER, menu, ""));
}

TEST_F(StartupStepsTest, ExtendedDesktopDatabasesAreMade) {
  PrepareWorkFolders(world.DataFolder());
  CreateExtendedDatabases(world.DataFolder());
  for (const char* name : {"ExtendedMemo.mdb", "ExtendedMemothumb.mdb", "ExtendedFavorites.mdb",
                           "ExtendedFavoritesthumb.mdb"})
    EXPECT_TRUE(Exists(world.Posix("data/ExtendedDB/") + name)) << name;
  for (const char* name : {"ExtendedMemoLocal.mdb", "ExtendedFavoritesLocal.mdb"})
    EXPECT_TRUE(Exists(world.Posix("data/LocalDB/") + name)) << name;
}

TEST_F(StartupStepsTest, MachineWriteAccessLeavesNoValueBehind) {
  EXPECT_TRUE(CFilingApp::HasMachineWriteAccess());
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrasoft\\Quillfile\\7.0",
                                        0, KEY_READ, &key));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegQueryValueEx(key, "UserCheck", nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(key);
}

TEST(ScannerCallsTest, IntervalLimitAndMissingSupportLibrary) {
  EXPECT_EQ(50, SetDadirevMaxLimitAPI(0));
  EXPECT_EQ(50, SetDadirevMaxLimitAPI(-3));
  EXPECT_EQ(999, SetDadirevMaxLimitAPI(999));
  EXPECT_EQ(999, GetDadirevMaxLimit());
  char buffer[260] = {};
  EXPECT_EQ(0, MakeTwainIniFileName(buffer));
}

}  // namespace
