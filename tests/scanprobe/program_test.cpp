// The scan program as the main program starts it: the settings from the
// profile, one scan on SANE's test device (a private SANE configuration
// that knows only that backend), the pages as numbered BMP files in the
// data folder's "scanout" folder, and its messages.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/registry/profile.h"
#include "scanner/new_scanner.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using quillary::testing::CTempFolder;
using quillary::testing::ZPath;

class ScanprobeProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    std::ofstream(m_sane.Posix("dll.conf")) << "test\n";
    std::ofstream(m_sane.Posix("test.conf"))
        << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 50.0\n"
        << "test-picture \"Solid black\"\nread-status-code \"Default\"\n"
        << "br_x 80.0\nbr_y 100.0\n";
    setenv("SANE_CONFIG_DIR", m_sane.Posix().c_str(), 1);
    setenv("QTEST_SCANPROBE_BOXES", m_sane.Posix("boxes.txt").c_str(), 1);
    std::string data;
    ASSERT_TRUE(GetUserDataFolder(data));
    m_output = data + "scanout";
    m_ini = CNewScanner::SettingsFilePath();
    ASSERT_FALSE(m_ini.empty());
    // The scanner the user chose and its stored settings: the test device,
    // grey at 100 dpi, 20 x 20 mm, through the feeder.
    Ini("SCANNER SET", "SCANNER TYPE", "1");
    Ini("PARTWAIN", "DEFAULT SOURCE", "test:0");
    Ini("CTL PANEL", "SCAN DPI", "100");
    Ini("CTL PANEL", "SCANTYPE COMBOX INDEX", "1");
    Ini("CTL PANEL", "NOUDO COMBOX INDEX", "7");
    Ini("CTL PANEL", "ADF", "1");
    Ini("PREVIEW", "RECT", "0,20,0,20");
  }
  void TearDown() override {
    unsetenv("QTEST_SCANPROBE_BOXES");
    CGuiTest::TearDown();
  }

  void Ini(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(WritePrivateProfileString(section, key, value, m_ini.c_str()));
  }
  void Setting(const char* name, int value) {
    CProfile profile("Quillfile7");
    profile.SetRegistryKey("Veltrasoft");
    ASSERT_TRUE(profile.WriteProfileInt("Browser", name, value));
  }

  // Runs the program to its end; its exit code.
  DWORD Run() {
    const char* dir = TEST_PROGRAM_DIR;
    std::string line = "\"" + ZPath(std::string(dir) + "/scanprobe") + "\"";
    STARTUPINFO startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info));
    if (!info.hProcess) return 999;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 60000));
    DWORD code = 999;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
    return code;
  }

  std::vector<std::string> Boxes() {
    std::ifstream in(m_sane.Posix("boxes.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Page(int n) const { return m_output + "\\" + std::to_string(n) + ".bmp"; }
  bool IsFile(const std::string& path) const {
    const DWORD a = GetFileAttributes(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  int Pages() const {
    int n = 0;
    while (IsFile(Page(n + 1))) ++n;
    return n;
  }
  // The first bytes of a page file: "BM", its size as stated, its pixel
  // offset (grey pages) and some rows.
  void ExpectWholeBmp(int n) {
    HANDLE file = CreateFile(Page(n).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << n;
    unsigned char head[54] = {};
    DWORD read = 0;
    ReadFile(file, head, sizeof head, &read, nullptr);
    const DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    ASSERT_EQ(54u, read);
    EXPECT_EQ('B', head[0]);
    EXPECT_EQ('M', head[1]);
    const DWORD stated = head[2] | head[3] << 8 | head[4] << 16 | head[5] << 24;
    EXPECT_EQ(size, stated) << "page " << n << " is not whole";
    EXPECT_EQ(54u + 256 * 4, head[10] | head[11] << 8u);  // 8-bit grey
    EXPECT_GT(head[22] | head[23] << 8, 0);               // rows
  }

  CTempFolder m_sane{"sane"};
  std::string m_output;
  std::string m_ini;
};

TEST_F(ScanprobeProgramTest, ARequestScansOnePageWithoutTheSheet) {
  // Left over from an earlier run: gone before the first page.
  CreateDirectory(m_output.c_str(), nullptr);
  CreateDirectory((m_output + "\\old").c_str(), nullptr);
  HANDLE old = CreateFile((m_output + "\\old\\7.bmp").c_str(), GENERIC_WRITE, 0, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  CloseHandle(old);
  HANDLE stale = CreateFile(Page(2).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  CloseHandle(stale);
  Setting("ScanprobeMode", 1);
  Setting("ScanprobeMaxCount", 1);
  EXPECT_EQ(0u, Run());
  ASSERT_EQ(1, Pages());
  ExpectWholeBmp(1);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes((m_output + "\\old").c_str()));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScanprobeProgramTest, FeederPagesOfTheSheetBecomeNumberedFilesWithTheLimitWarnings) {
  setenv("QTEST_SCANPROBE_SHEET", "feeder", 1);
  Setting("ScanprobeMode", 0);
  Setting("ScanprobeMaxCount", 8);
  EXPECT_EQ(0u, Run());
  unsetenv("QTEST_SCANPROBE_SHEET");
  // The test device's feeder holds ten sheets.
  ASSERT_EQ(10, Pages());
  for (int n = 1; n <= 10; ++n) ExpectWholeBmp(n);
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(2u, boxes.size());
  for (const std::string& box : boxes)
    EXPECT_SJIS_EQ("フォルダの登録上限を超えています。|他のフォルダに移動してください。", box);
}

TEST_F(ScanprobeProgramTest, AFailingWriteStopsTheScanWithTheMessageAndLeavesNoBrokenPage) {
  // A file-size limit on the program (the kernel enforces it for every
  // user) makes the first page's write fail part-way, as a full disk does;
  // no test may mount a small file system. The page must not be left
  // half-written or counted, and the scan must stop there.
  setenv("QTEST_SCANPROBE_SHEET", "feeder", 1);
  Setting("ScanprobeMode", 0);
  Setting("ScanprobeMaxCount", 100);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 2000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const DWORD code = Run();
  setrlimit(RLIMIT_FSIZE, &before);
  unsetenv("QTEST_SCANPROBE_SHEET");
  EXPECT_EQ(0u, code);
  EXPECT_FALSE(IsFile(Page(1))) << "a broken page was left";
  EXPECT_FALSE(IsFile(Page(2))) << "the scan went on after a page was lost";
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_SJIS_EQ("画像を保存できません。", boxes[0]);
}

TEST_F(ScanprobeProgramTest, TheSheetClosedWithoutScanningLeavesNoPage) {
  // Mode 0 shows the scanner's sheet; here it is closed at once, and the
  // program ends with an empty output folder.
  Setting("ScanprobeMode", 0);
  EXPECT_EQ(0u, Run());
  EXPECT_EQ(0, Pages());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributes(m_output.c_str()));
}

}  // namespace
