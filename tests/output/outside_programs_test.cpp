// Finding the outside programs through a private registry: absent on a
// fresh configuration, found once a stand-in is registered.
#include "output/outside_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <fstream>

#include "common/file_utils.h"
#include "common/system_utils.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quillary::testing::CTempFolder;

// The length passed includes the terminating null, as registry strings are stored with it. A
// failed ASSERT here leaves only this helper, so the calling test carries on.
void WriteValue(HKEY root, const std::string& key, const std::string& name,
                const std::string& value) {
  ASSERT_EQ(0, WriteRegistryString(root, key, name, value.c_str(),
                                   static_cast<DWORD>(value.size() + 1)));
}

// Gives each test a registry and a program folder of its own. StandardFolders returns a reference
// to shared state, so SetUp copies it before redirecting the program folder and TearDown puts the
// copy back; without that, later tests would search a deleted folder.
class OutsideProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillary::testing::UsePrivateConfig(temp.Posix("cfg"));
    saved = StandardFolders();
    fs::create_directories(temp.Posix("prog"));
    StandardFolders().program = temp.Win("prog\\");
  }
  void TearDown() override {
    StandardFolders() = saved;
    quillary::testing::ForgetPrivateConfig();
  }
  // A stand-in executable (a shell script) at a POSIX path.
  void MakeProgram(const std::string& posix, const std::string& body = "exit 0") {
    fs::create_directories(fs::path(posix).parent_path());
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable.
    std::ofstream(posix) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(posix, fs::perms::owner_all);
  }
  // An installed edition version: InstPath and (when `withExecutable`) its
  // program file.
  void InstallQuillform(const char* key, const char* stem, int version, bool withExecutable) {
    // For version 8 and stem qfrmpro this makes "q8 dir" with qfrmpro8.exe, and the key ending in
    // 8.0 points to it. The folder depends on the version alone, so two editions of one version
    // share it and are told apart by stem and key.
    const std::string folder = "q" + std::to_string(version) + " dir";
    fs::create_directories(temp.Posix(folder));
    if (withExecutable)
      MakeProgram(temp.Posix(folder + "/" + stem + std::to_string(version) + ".exe"));
    WriteValue(HKEY_LOCAL_MACHINE, std::string(key) + std::to_string(version) + ".0", "InstPath",
               temp.Win(folder + "\\"));
  }

  CTempFolder temp{"qoutside"};
  StandardFolderPaths saved;
};

TEST_F(OutsideProgramsTest, NothingIsFoundOnAFreshConfiguration) {
  // Starts non-empty so that the last check proves that a failed search clears the caller's
  // string.
  std::string out = "unchanged";
  EXPECT_FALSE(StartPivotrun(&out));
  EXPECT_EQ(0, FindQuillformPro(&out));
  EXPECT_EQ(0, FindQuillformEdit());
  EXPECT_EQ(0, FindQuillformForm());
  EXPECT_EQ(0, IsPdfFactoryInstalled(&out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(IsFinePrintInstalled());
}

TEST_F(OutsideProgramsTest, TheHighestInstalledEditionVersionWins) {
  const char* pro = "SOFTWARE\\Veltrasoft\\Quillform Pro\\";
  // Version 4 is below the Pro range; 9 has no program file.
  InstallQuillform(pro, "qfrmpro", 4, true);
  // Asked while version 4 is the only one installed; once 6 and 8 exist, a wrongly accepted 4
  // would go unnoticed.
  EXPECT_EQ(0, FindQuillformPro());
  InstallQuillform(pro, "qfrmpro", 6, true);
  InstallQuillform(pro, "qfrmpro", 8, true);
  InstallQuillform(pro, "qfrmpro", 9, false);
  std::string folder, exe;
  EXPECT_EQ(8, FindQuillformPro(&folder, &exe));
  EXPECT_EQ(temp.Win("q8 dir\\"), folder);
  EXPECT_EQ("qfrmpro8.exe", exe);
  // The other editions have keys of their own.
  EXPECT_EQ(0, FindQuillformEdit());
  InstallQuillform("SOFTWARE\\Veltrasoft\\Quillform 編集・校正用\\", "qfrmedit", 2, true);
  EXPECT_EQ(2, FindQuillformEdit(&folder, &exe));
  EXPECT_EQ("qfrmedit2.exe", exe);
  InstallQuillform("SOFTWARE\\Veltrasoft\\Quillform フォーム入力用\\", "qfrmform", 2, true);
  // Version 2 is installed here with its program file, just as for the Edit key above, yet the
  // result must be 0.
  EXPECT_EQ(0, FindQuillformForm());
}

TEST_F(OutsideProgramsTest, TheLauncherIsStartedAndItsPathRead) {
  // Registered but its program missing: not there.
  WriteValue(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Pivotrun2", "AppPath", "Z:\\pivot\\");
  EXPECT_FALSE(StartPivotrun());
  // The stand-in writes down what it was started with and where.
  MakeProgram(temp.Posix("prog/pivotrun4"),
              "printf '%s|%s\\n' \"$*\" \"$(pwd)\" >> '" + temp.Posix("started.txt") + "'");
  std::string path;
  EXPECT_TRUE(StartPivotrun(&path));
  // The path handed back is the registered AppPath, not the folder the program was started from.
  EXPECT_EQ("Z:\\pivot\\", path);
  // The launcher runs on its own, so its output is polled for, up to 100 times 50 ms, or about 5
  // seconds.
  for (int i = 0; i < 100 && !fs::exists(temp.Posix("started.txt")); ++i) usleep(50000);
  std::ifstream in(temp.Posix("started.txt"));
  std::string line;
  std::getline(in, line);
  // Expects the single argument /c and the program folder as working directory. The path is made
  // canonical because pwd may report it with symbolic links resolved.
  EXPECT_EQ("/c|" + fs::canonical(temp.Posix("prog")).string(), line);
}

TEST_F(OutsideProgramsTest, PdfPrinterDispatchersAreReadFromTheRunKey) {
  const char* run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct Case {
    const char* value;
    const char* expected;
  };
  // A quoted value gives what lies between the quotes, which drops the /startup argument; an
  // unquoted one is taken whole; with no closing quote the rest of the value is used.
  const Case cases[] = {
      {"\"C:\\Program Files\\pdfFactory\\fppdis3a.exe\" /startup",
       "C:\\Program Files\\pdfFactory\\fppdis3a.exe"},
      {"C:\\pf\\disp.exe", "C:\\pf\\disp.exe"},
      {"\"C:\\unclosed", "C:\\unclosed"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, RunValueProgram(c.value)) << c.value;

  WriteValue(HKEY_LOCAL_MACHINE, run, "pdfFactory Dispatcher v2", cases[0].value);
  std::string path;
  EXPECT_EQ(2, IsPdfFactoryInstalled(&path));
  EXPECT_EQ(cases[0].expected, path);
  WriteValue(HKEY_LOCAL_MACHINE, run, "pdfFactory Pro Dispatcher v2", "C:\\pro.exe");
  // The plain edition's value is still in place, so this also checks that the Pro edition,
  // reported as 1, takes precedence over the plain one, reported as 2.
  EXPECT_EQ(1, IsPdfFactoryInstalled(&path));
  EXPECT_EQ("C:\\pro.exe", path);
  WriteValue(HKEY_LOCAL_MACHINE, run, "FinePrint Dispatcher v5", "C:\\fp.exe");
  EXPECT_TRUE(IsFinePrintInstalled(&path));
  EXPECT_EQ("C:\\fp.exe", path);
}

}  // namespace
