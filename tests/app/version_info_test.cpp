// Version information read from program files' version blocks.
#include "app/version_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/about_dlg.h"
#include "app_test_env.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace {

std::string ProgramFile(const char* name) {
  const char* dir = std::getenv("QUILLARY_PROGRAM_DIR");
  return quillary::testing::ZPath(std::string(dir ? dir : "/nonexistent") + "/" + name);
}

TEST(VersionInfoTest, TheMainProgramCarriesItsVersionBlock) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Load(ProgramFile("quillary")));
  EXPECT_EQ(0x041103A4u, info.GetTranslation());
  VS_FIXEDFILEINFO fixed;
  ASSERT_TRUE(info.GetFixedInfo(fixed));
  EXPECT_EQ(0xFEEF04BDu, fixed.dwSignature);
  EXPECT_EQ(0x00070000u, fixed.dwFileVersionMS);
  EXPECT_EQ(0u, fixed.dwFileVersionLS);
  EXPECT_EQ(0x00070000u, fixed.dwProductVersionMS);
  EXPECT_EQ("R1d", info.GetSpecialBuild());
  EXPECT_EQ("Quillary v.7.0", info.GetString("ProductName"));
  EXPECT_EQ("Quillary v.7.0", info.GetString("ProductName", 0x041103A4));
  // Another translation, an unknown name.
  EXPECT_EQ("", info.GetString("ProductName", 0x040904B0));
  EXPECT_EQ("", info.GetString("Comments"));
  info.Free();
  EXPECT_EQ(0u, info.GetTranslation());
  EXPECT_EQ("", info.GetSpecialBuild());
  EXPECT_FALSE(info.GetFixedInfo(fixed));

  EXPECT_SJIS_EQ("バージョン 7.0.0.0 (R1d)", CAboutDlg::VersionLine(ProgramFile("quillary")));
}

TEST(VersionInfoTest, FilesWithoutAVersionBlockGiveNothing) {
  app_test::CAppWorld world;
  app_test::MakeFile(world.Posix("plain.exe"), "MZ not a program of ours");
  app_test::MakeFile(world.Posix("short.exe"),
                     "\x7f"
                     "EL");
  const std::string files[] = {
      world.Win("plain.exe"), world.Win("short.exe"), world.Win("missing.exe"),
      quillary::testing::ZPath("/bin/true"),  // a program without a block
  };
  for (const std::string& file : files) {
    CFileVersionInfo info;
    EXPECT_FALSE(info.Load(file)) << file;
    EXPECT_EQ("", info.GetString("ProductName")) << file;
    EXPECT_EQ(0u, info.GetTranslation()) << file;
  }
  EXPECT_EQ("", CAboutDlg::VersionLine(world.Win("plain.exe")));
}

TEST(VersionInfoTest, ABlockNeedsATranslation) {
  CFileVersionInfo info;
  EXPECT_FALSE(info.LoadFromText("ProductName=x\nFileVersion=1,2,3,4\n"));
  EXPECT_EQ("", info.GetString("ProductName"));
  ASSERT_TRUE(
      info.LoadFromText("Translation=0409,04b0\r\nFileVersion=1, 2, 3, 4\r\nSpecialBuild=\r\n"));
  VS_FIXEDFILEINFO fixed;
  ASSERT_TRUE(info.GetFixedInfo(fixed));
  EXPECT_EQ(0x00010002u, fixed.dwFileVersionMS);
  EXPECT_EQ(0x00030004u, fixed.dwFileVersionLS);
  EXPECT_EQ("1, 2, 3, 4", info.GetString("FileVersion"));
  EXPECT_EQ("", info.GetSpecialBuild());
}

}  // namespace
