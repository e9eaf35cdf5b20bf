// The setup launcher run as a real program: a copy of quillsetup in a folder
// of its own with its information file, a private registry, and a shell
// script standing in for the installer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "setup/setup_helper.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillary::testing::CTempFolder;
using quillary::testing::ZPath;

constexpr char kGuid[] = "{12345678-ABCD-ef01-2345-6789ABCDEF01}";

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SetupLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillary::testing::UsePrivateConfig(m_root.Posix("registry"));
    fs::create_directories(Program());
    fs::copy_file(std::string(std::getenv("QUILLARY_PROGRAM_DIR")) + "/quillsetup",
                  Program() + "/quillsetup");
    fs::create_directories(ProgramFiles());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string value = ZPath(ProgramFiles());
    ASSERT_EQ(RegSetValueEx(key, "ProgramFilesDir", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The installer records its arguments, one a line, and exits with the
    // code in its first argument when that is a number.
    WriteText(Installer(),
              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/ran.txt\"\n"
              "case \"$1\" in [0-9]*) exit \"$1\";; esac\nexit 0\n");
    chmod(Installer().c_str(), 0755);
  }
  void TearDown() override {
    // Read-only files the program had to leave behind.
    for (const auto& e : fs::recursive_directory_iterator(m_root.Posix())) {
      chmod(e.path().c_str(), 0755);
    }
    quillary::testing::ForgetPrivateConfig();
  }

  std::string Program() const { return m_root.Posix("prog"); }
  std::string ProgramFiles() const { return m_root.Posix("Program Files"); }
  std::string Cache() const {
    return ProgramFiles() + "/InstallShield Installation Information/" + kGuid;
  }
  std::string Installer() const { return m_root.Posix("media/setup.sh"); }
  std::string Ran() const { return m_root.Posix("media/ran.txt"); }

  void WriteInformation(const std::string& guid, const std::string& setupName) {
    WriteText(Program() + "/information.ini",
              "[GUID]\r\nProductGUID=" + guid + "\r\n[SETUP]\r\nSetupName=" + setupName + "\r\n");
  }

  // Runs the copy of quillsetup and gives its exit status. The test's own
  // program-folder override is left out, so the copy finds its own folder.
  int Run() {
    const std::string path = Program() + "/quillsetup";
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("QUILLARY_PROGRAM_DIR=", 0) != 0) env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    // A program that hangs is a failure of its own, not a test that never ends.
    int status = 0;
    for (int waited = 0; waited < 30000; waited += 20) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return kHung;
  }
  static constexpr int kHung = -2;

  void SetProgramFilesValue(const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "ProgramFilesDir", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  CTempFolder m_root{"qsetup"};
};

TEST_F(SetupLauncherTest, ClearsTheCacheButReadOnlyFilesAndRunsTheInstallerWithItsArguments) {
  WriteText(Cache() + "/setup.ini", "x");
  WriteText(Cache() + "/data/a.bin", "x");
  WriteText(Cache() + "/empty/deeper/b.bin", "x");
  WriteText(Cache() + "/keep/locked.msi", "x");
  chmod((Cache() + "/keep/locked.msi").c_str(), 0444);
  // A link inside the cache to a folder elsewhere goes; what it points to stays.
  WriteText(m_root.Posix("elsewhere/precious.txt"), "x");
  fs::create_directory_symlink(m_root.Posix("elsewhere"), Cache() + "/link");
  WriteInformation(kGuid, "\"" + ZPath(Installer()) + "\" 0 \"two words\" ;touch");

  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fs::exists(Cache() + "/keep/locked.msi"));
  EXPECT_FALSE(fs::exists(Cache() + "/setup.ini"));
  EXPECT_FALSE(fs::exists(Cache() + "/data"));
  EXPECT_FALSE(fs::exists(Cache() + "/empty"));
  EXPECT_FALSE(fs::is_symlink(Cache() + "/link"));
  EXPECT_TRUE(fs::exists(m_root.Posix("elsewhere/precious.txt")));
  // Arguments split by the Windows rules, and no shell saw ";touch".
  EXPECT_EQ(ReadText(Ran()), "0\ntwo words\n;touch\n");
}

TEST_F(SetupLauncherTest, AProductCodeThatIsNotAGuidDeletesNothingAndTheInstallerStillRuns) {
  WriteText(ProgramFiles() + "/Other/app.bin", "x");
  WriteText(Cache() + "/setup.ini", "x");
  const std::string cacheRoot = ProgramFiles() + "/InstallShield Installation Information";
  for (const std::string& code : std::vector<std::string>{
           "..", "..\\..", "..\\Other", "Z:\\", "\\Other", "Other\\..\\..",
           std::string(kGuid) + "\\..", "{12345678-ABCD-ef01-2345-6789ABCDEF0}",
           "12345678-ABCD-ef01-2345-6789ABCDEF01\\x"}) {
    SCOPED_TRACE(code);
    fs::remove(Ran());
    WriteInformation(code, ZPath(Installer()));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fs::exists(ProgramFiles() + "/Other/app.bin"));
    EXPECT_TRUE(fs::exists(Cache() + "/setup.ini"));
    EXPECT_TRUE(fs::exists(cacheRoot));
    EXPECT_TRUE(fs::exists(Ran()));
  }
}

TEST_F(SetupLauncherTest, ProductCodeForms) {
  EXPECT_TRUE(IsProductGuid(kGuid));
  EXPECT_TRUE(IsProductGuid("12345678-abcd-EF01-2345-6789abcdef01"));
  for (const char* bad :
       {"", "{}", "{12345678-ABCD-ef01-2345-6789ABCDEF01", "x2345678-ABCD-ef01-2345-6789ABCDEF01",
        "{12345678+ABCD-ef01-2345-6789ABCDEF01}", "..", "C:\\x"}) {
    EXPECT_FALSE(IsProductGuid(bad)) << bad;
  }
}

TEST_F(SetupLauncherTest, MissingInformationFileDeletesAndRunsNothing) {
  WriteText(Cache() + "/setup.ini", "x");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fs::exists(Cache() + "/setup.ini"));
  EXPECT_FALSE(fs::exists(Ran()));
}

TEST_F(SetupLauncherTest, ExitCodeSaysWhetherTheInstallerRanAndSucceeded) {
  struct Case {
    std::string setupName;
    int exit;
  } cases[] = {
      {ZPath(Installer()) + " 0", 0},
      {ZPath(Installer()) + " 3", 3},
      {ZPath(m_root.Posix("media/missing.sh")), 1},
      {"", 0},  // nothing to run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setupName);
    WriteInformation(kGuid, c.setupName);
    EXPECT_EQ(Run(), c.exit);
  }
}

TEST_F(SetupLauncherTest, MissingCacheFolderStillRunsTheInstaller) {
  WriteInformation(kGuid, ZPath(Installer()));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fs::exists(Ran()));
}

TEST(SetupHelper, SplitFolderFromPathKeepsTheSeparatorAndRefusesWhatIsMissing) {
  CTempFolder root("qsplit");
  WriteText(root.Posix("a.txt"), "x");
  std::string folder = "unchanged";
  EXPECT_EQ(CSetupHelper::SplitFolderFromPath(root.Win("a.txt"), folder), 0);
  EXPECT_EQ(folder, root.Win() + "\\");
  folder = "unchanged";
  EXPECT_EQ(CSetupHelper::SplitFolderFromPath(root.Win("b.txt"), folder), 1);
  EXPECT_EQ(folder, "unchanged");
}

// Anyone who can write beside the program folder could plant a link at the
// cache folder or on the way to it: the link goes, never what it points to.
TEST_F(SetupLauncherTest, ALinkAtTheCacheFolderOrOnTheWayIsRemovedNeverFollowed) {
  const std::string cacheRoot = ProgramFiles() + "/InstallShield Installation Information";
  struct Case {
    const char* what;
    std::string link;
  } cases[] = {{"the cache folder itself", Cache()}, {"the folder on the way", cacheRoot}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cacheRoot);
    fs::remove(Ran());
    WriteText(m_root.Posix("precious/" + std::string(kGuid) + "/keep.txt"), "x");
    WriteText(m_root.Posix("precious/keep.txt"), "x");
    fs::create_directories(fs::path(c.link).parent_path());
    fs::create_directory_symlink(m_root.Posix("precious"), c.link);
    WriteInformation(kGuid, ZPath(Installer()));
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(fs::is_symlink(c.link));
    EXPECT_TRUE(fs::exists(m_root.Posix("precious/keep.txt")));
    EXPECT_TRUE(fs::exists(m_root.Posix("precious/" + std::string(kGuid) + "/keep.txt")));
    EXPECT_TRUE(fs::exists(Ran()));
  }
}

TEST_F(SetupLauncherTest, AProgramFilesValueLongerThanItsBufferEndsTheProgram) {
  // 300 characters: it would be cut to a folder that is not the one named.
  const std::string longFolder = ProgramFiles() + "/" + std::string(300, 'p');
  WriteText(Cache() + "/setup.ini", "x");
  SetProgramFilesValue(ZPath(longFolder));
  WriteInformation(kGuid, ZPath(Installer()));
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(Ran()));
  EXPECT_TRUE(fs::exists(Cache() + "/setup.ini"));
}

TEST_F(SetupLauncherTest, AnInformationFileThatIsNoRegularFileIsRefusedAtOnce) {
  WriteText(Cache() + "/setup.ini", "x");
  ASSERT_EQ(mkfifo((Program() + "/information.ini").c_str(), 0600), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fs::exists(Cache() + "/setup.ini"));
  EXPECT_FALSE(fs::exists(Ran()));
  fs::remove(Program() + "/information.ini");
  fs::create_directory(Program() + "/information.ini");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(Ran()));
}

TEST_F(SetupLauncherTest, AnInformationFileWithAByteOrderMarkIsRead) {
  WriteText(Cache() + "/setup.ini", "x");
  WriteText(Program() + "/information.ini",
            "\xEF\xBB\xBF[GUID]\r\nProductGUID=" + std::string(kGuid) +
                "\r\n[SETUP]\r\nSetupName=" + ZPath(Installer()) + " 0\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(Cache() + "/setup.ini"));
  EXPECT_TRUE(fs::exists(Ran()));
}

// Anyone who can write inside the cache folder could swap one of its
// folders for a link once the deletion has started in it: the deletion goes
// on in the folder it opened, and the link's target keeps every file, also
// those whose names are the same as the cache's.
TEST_F(SetupLauncherTest, AFolderSwappedForALinkDuringTheDeletionIsNeverFollowed) {
  constexpr int kFiles = 2000;
  auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "n%05d.dat", i);
    return std::string(text);
  };
  const std::string victim = m_root.Posix("victim");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(ProgramFiles() + "/InstallShield Installation Information");
    fs::remove_all(m_root.Posix("moved"));
    fs::create_directories(Cache() + "/sub/deeper");
    fs::create_directories(victim + "/deeper");
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(Cache() + "/sub/" + name(i)) << "cache";
      std::ofstream(victim + "/" + name(i)) << "victim";
    }
    std::ofstream(Cache() + "/sub/deeper/inner.dat") << "cache";
    std::ofstream(victim + "/deeper/inner.dat") << "victim";
    WriteInformation(kGuid, ZPath(Installer()));

    // Once the first file of "sub" went, "sub" moves away and a link to the
    // victim takes its place.
    std::atomic<bool> swapped{false}, stop{false};
    std::thread swapper([&] {
      const std::string sub = Cache() + "/sub";
      while (!stop) {
        int present = 0;
        for (int i = 0; i < kFiles; i += kFiles / 10) present += fs::exists(sub + "/" + name(i));
        if (present < 10) {
          fs::create_directories(m_root.Posix("moved"));
          std::error_code ignored;
          fs::rename(sub, m_root.Posix("moved/sub"), ignored);
          fs::create_directory_symlink(victim, sub, ignored);
          swapped = !ignored;
          return;
        }
      }
    });
    EXPECT_EQ(Run(), 0);
    stop = true;
    swapper.join();
    EXPECT_TRUE(fs::exists(Ran()));
    int kept = 0;
    for (int i = 0; i < kFiles; ++i) kept += fs::exists(victim + "/" + name(i));
    EXPECT_EQ(kept, kFiles) << (swapped ? "swapped during the deletion" : "not swapped");
    EXPECT_TRUE(fs::exists(victim + "/deeper/inner.dat"));
    // What was the cache's is gone, wherever it was moved.
    EXPECT_FALSE(fs::exists(Cache() + "/sub") && !fs::is_symlink(Cache() + "/sub"));
  }
}

}  // namespace
