// The main program's scans: the scan command starts the scan program,
// waits for it and takes its numbered pages into the current folder as one
// stack; a request scans one batch; the titles; pages the import does not
// take stay in the output folder and are told.
#include "app/scan_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/import_requests.h"
#include "app/requests.h"
#include "common/file_utils.h"
#include "dialogs/dlg_import_progress.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "platform/scan/dib.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/command_ids.h"
#include "scanner/new_scanner.h"
#include "scanner/scriptwain.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"
#include "store/intent_record.h"
#include "tests/app/frame_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace frame_test {
namespace {

using platform::ui::ModalRecords;

struct Listed {
  ItemRecord item;
  std::vector<ItemRecord> pages;
};

class ScanCommandTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    MakeFrame();
    m_folder = OpenFolder(AddLocalDesktop("desk"));
    // The scan program reads and writes the data folder of this user; the
    // main program looks for its pages there.
    std::string data;
    ASSERT_TRUE(GetUserDataFolder(data));
    StandardFolders().data = data;
    StandardFolders().program = quillary::testing::ZPath(TEST_PROGRAM_DIR) + "\\";
    std::filesystem::create_directories(Posix(ScanOutputFolder()));
    AppSettings& s = m_frame->Settings();
    s.ScanNameBase = "Scan";
    s.ScanNameDate = 0;
    s.ScanNameTime = 0;
  }
  void TearDown() override {
    SetScanProgramRunner(nullptr);
    TheScanServices() = ScanServices();
    AppBusy = FALSE;
    RequestPendingFlag = FALSE;
    TheRequestQueues().Clear();
    FrameTest::TearDown();
  }
  static std::string Posix(const std::string& win) {
    std::string p = win.substr(2);
    for (char& c : p)
      if (c == '\\') c = '/';
    return p;
  }
  // A page file as the scan program writes it.
  static void WritePage(int n) {
    const std::string path = ScanOutputFolder() + "\\" + std::to_string(n) + ".bmp";
    std::ofstream out(Posix(path), std::ios::binary);
    const int w = 8, h = 4;
    const std::uint32_t stride = 8, image = stride * h, offset = 54 + 1024;
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("BM", 2);
    u32(offset + image);
    u32(0);
    u32(offset);
    u32(40);
    u32(w);
    u32(h);
    u16(1);
    u16(8);
    u32(0);
    u32(image);
    u32(3937);
    u32(3937);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i) u32(i * 0x010101u);
    for (std::uint32_t i = 0; i < image; ++i) out.put(static_cast<char>(n * 20));
  }
  static bool PageExists(int n) {
    return std::filesystem::exists(Posix(ScanOutputFolder()) + "/" + std::to_string(n) + ".bmp");
  }

  // The documents at the top of the current folder, stacks with their pages.
  std::vector<Listed> TopLevel() {
    CDesktopDb& db = TheFilingStore().Db();
    std::vector<Listed> out;
    EXPECT_TRUE(db.OpenFolderListing(m_folder.FolderNo));
    for (;;) {
      ItemRecord item, page;
      ThumbRecord thumb, pageThumb;
      ThumbPosRecord pos;
      LONG hasThumb = 0, hasPos = 0, pageHasThumb = 0, end = 0;
      if (!db.FetchListingRow(item, thumb, &hasThumb, pos, &hasPos, page, pageThumb, &pageHasThumb,
                              &end) ||
          end)
        break;
      out.push_back({item, {}});
    }
    db.CloseListing();
    for (Listed& l : out) {
      if (l.item.ItemType != 1) continue;
      EXPECT_TRUE(db.OpenStackListing(l.item.ItemNo));
      for (;;) {
        ItemRecord item, page;
        ThumbRecord thumb, pageThumb;
        ThumbPosRecord pos;
        LONG hasThumb = 0, hasPos = 0, pageHasThumb = 0, end = 0;
        if (!db.FetchListingRow(item, thumb, &hasThumb, pos, &hasPos, page, pageThumb,
                                &pageHasThumb, &end) ||
            end)
          break;
        l.pages.push_back(item);
      }
      db.CloseListing();
    }
    return out;
  }

  // A scan program stand-in: records the settings it was given and leaves
  // the pages `pages` in the output folder.
  void FakeScan(std::vector<int> pages) {
    SetScanProgramRunner([this, pages](CMainFrame&, const std::string& program) {
      m_started = program;
      m_mode = FrameProfile().GetProfileInt("Browser", "ScanprobeMode", -9);
      m_maxCount = FrameProfile().GetProfileInt("Browser", "ScanprobeMaxCount", -9);
      for (int n : pages) WritePage(n);
      return true;
    });
  }

  FolderRecord m_folder;
  std::string m_started;
  int m_mode = -9, m_maxCount = -9;
};

TEST_F(ScanCommandTest, TheFeederPagesOfTheScanProgramBecomeOneStack) {
  // The real scan program on SANE's test device; its sheet is worked as a
  // user would (feeder scanning, then the end button).
  quillary::testing::CTempFolder sane{"sane"};
  std::ofstream(sane.Posix("dll.conf")) << "test\n";
  std::ofstream(sane.Posix("test.conf"))
      << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 50.0\n"
      << "test-picture \"Color pattern\"\nbr_x 80.0\nbr_y 100.0\n";
  setenv("SANE_CONFIG_DIR", sane.Posix().c_str(), 1);
  setenv("QTEST_SCANPROBE_SHEET", "feeder", 1);
  setenv("QTEST_SCANPROBE_BOXES", sane.Posix("boxes.txt").c_str(), 1);
  const std::string ini = CNewScanner::SettingsFilePath();
  WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "1", ini.c_str());
  WritePrivateProfileString("PARTWAIN", "DEFAULT SOURCE", "test:0", ini.c_str());
  WritePrivateProfileString("CTL PANEL", "SCAN DPI", "100", ini.c_str());
  WritePrivateProfileString("CTL PANEL", "SCANTYPE COMBOX INDEX", "1", ini.c_str());
  WritePrivateProfileString("PREVIEW", "RECT", "0,20,0,20", ini.c_str());

  wxCommandEvent scan(wxEVT_MENU, resources::cmd::ID_SCAN);
  m_frame->ProcessWindowEvent(scan);
  unsetenv("QTEST_SCANPROBE_SHEET");
  unsetenv("QTEST_SCANPROBE_BOXES");

  EXPECT_EQ(0, FrameProfile().GetProfileInt("Browser", "ScanprobeMode", -9));
  EXPECT_EQ(m_frame->Settings().ShowFolderMax2000,
            FrameProfile().GetProfileInt("Browser", "ScanprobeMaxCount", -9));
  const std::vector<Listed> top = TopLevel();
  ASSERT_EQ(1u, top.size());
  EXPECT_EQ(1, top[0].item.ItemType);
  EXPECT_SJIS_EQ("Scan", top[0].item.Title);
  // The test device's feeder holds ten sheets.
  ASSERT_EQ(10u, top[0].pages.size());
  EXPECT_SJIS_EQ("Scanの1頁目", top[0].pages[0].Title);
  EXPECT_SJIS_EQ("Scanの10頁目", top[0].pages[9].Title);
  EXPECT_FALSE(PageExists(1));
  EXPECT_TRUE(ModalRecords().empty());
  EXPECT_FALSE(AppBusy);
}

TEST_F(ScanCommandTest, PagesUpToTheFirstGapAreStackedAndTheRestStaysAndIsTold) {
  FakeScan({1, 2, 4});
  platform::ui::ScriptMessageBox(IDOK);
  RunScanCommand(*m_frame);
  EXPECT_EQ(ScanProgramPath(), m_started);
  EXPECT_EQ(0, m_mode);
  EXPECT_EQ(m_frame->Settings().ShowFolderMax2000, m_maxCount);
  const std::vector<Listed> top = TopLevel();
  ASSERT_EQ(1u, top.size());
  ASSERT_EQ(2u, top[0].pages.size());
  EXPECT_FALSE(PageExists(1));
  EXPECT_FALSE(PageExists(2));
  EXPECT_TRUE(PageExists(4)) << "a page that was not taken was deleted";
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_NE(std::string::npos, ModalRecords()[0].text.find(ScanOutputFolder()));
}

TEST_F(ScanCommandTest, ACancelInTheMiddleKeepsThePagesTakenAsAStack) {
  // The user cancels in the progress window while the third page is being
  // read for a title (no page gives one, so each page is tried).
  m_frame->Settings().ScanOcrName = 1;
  int reads = 0;
  TheScanServices().recognizeTitle = [&](CMainFrame&, const std::string&, bool, std::string*) {
    if (++reads == 3) {
      for (wxWindow* top : wxTopLevelWindows)
        if (auto* progress = dynamic_cast<CDlgImportProgress*>(top))
          progress->PressButton(IDCANCEL);
    }
    return IDCANCEL;
  };
  FakeScan({1, 2, 3, 4, 5});
  platform::ui::ScriptMessageBox(IDOK);  // the pages not taken are told
  RunScanCommand(*m_frame);
  const std::vector<Listed> top = TopLevel();
  ASSERT_EQ(1u, top.size());
  EXPECT_EQ(1, top[0].item.ItemType);
  EXPECT_SJIS_EQ("Scan", top[0].item.Title);  // no page gave a title
  const size_t taken = top[0].pages.size();
  EXPECT_EQ(2u, taken);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(n > static_cast<int>(taken), PageExists(n)) << n;
  EXPECT_EQ(1u, ModalRecords().size());
}

// While a run imports its pages it keeps a record of them: a run that dies
// before the stack is made leaves its pages to become that stack at the
// next open of the desktop. The record is taken as it stood while the
// third page was read for a title, which is what a run killed there leaves.
TEST_F(ScanCommandTest, TheRecordOfARunThatDiesBeforeItsStackMakesItAtTheNextOpen) {
  m_frame->Settings().ScanOcrName = 1;
  const std::string main = TheFilingStore().Db().GetMainDbPath();
  const std::string settings = Posix(IntentFolderOf(main));
  std::map<std::string, std::string> left;
  int reads = 0;
  TheScanServices().recognizeTitle = [&](CMainFrame&, const std::string&, bool, std::string*) {
    if (++reads == 3) {
      for (const auto& entry : std::filesystem::directory_iterator(settings)) {
        if (entry.path().extension() != ".qxi") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        left[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
      }
    }
    return IDCANCEL;
  };
  FakeScan({1, 2, 3, 4});
  RunScanCommand(*m_frame);
  std::vector<Listed> top = TopLevel();
  ASSERT_EQ(1u, top.size());
  ASSERT_EQ(4u, top[0].pages.size());
  ASSERT_EQ(1u, left.size()) << "the run's record, and no other";
  EXPECT_TRUE(std::filesystem::is_empty(settings)) << "the finished run left its record";

  // The run died there: its pages loose, its record behind.
  ASSERT_TRUE(TheFilingStore().Db().DissolveStack(top[0].item.ItemNo));
  for (const auto& [name, text] : left)
    std::ofstream(settings + "/" + name, std::ios::binary) << text;
  {
    CDesktopDb next;
    ASSERT_TRUE(next.OpenDesktopDb("", main, false)) << next.GetErrorText();
    EXPECT_EQ(1u, next.GetRecoveryNotes().size());
  }
  top = TopLevel();
  ASSERT_EQ(3u, top.size());
  const auto stack =
      std::find_if(top.begin(), top.end(), [](const Listed& l) { return l.item.ItemType == 1; });
  ASSERT_NE(stack, top.end());
  EXPECT_SJIS_EQ("Scan", stack->item.Title);
  ASSERT_EQ(2u, stack->pages.size());
  EXPECT_SJIS_EQ("の1頁目", stack->pages[0].Title);  // no page gave a title
  EXPECT_SJIS_EQ("の2頁目", stack->pages[1].Title);
  EXPECT_TRUE(std::filesystem::is_empty(settings));
}

TEST_F(ScanCommandTest, AFullFolderRefusesTheScanAndOneBelowAsksForOnePage) {
  FakeScan({1});
  m_frame->Settings().ShowFolderMax2000 = 2;
  RunScanCommand(*m_frame);  // one page: one document
  EXPECT_EQ(2, m_maxCount);
  m_maxCount = -9;
  RunScanCommand(*m_frame);
  EXPECT_EQ(1, m_maxCount);
  ASSERT_EQ(2u, TopLevel().size());
  m_maxCount = -9;
  platform::ui::ScriptMessageBox(IDOK);
  RunScanCommand(*m_frame);
  EXPECT_EQ(-9, m_maxCount) << "the scan program was started";
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("データの登録は、各フォルダ 2 件までです\n他のフォルダに移動してください",
                 ModalRecords()[0].text);
  EXPECT_SJIS_EQ("スキャン", ModalRecords()[0].caption);
}

TEST_F(ScanCommandTest, ARefusedTitleFallsBackToThePageFileName) {
  // The recognised title is far too long for a file name.
  m_frame->Settings().ScanOcrName = 1;
  TheScanServices().recognizeTitle = [](CMainFrame&, const std::string&, bool, std::string* text) {
    *text = std::string(400, 'x');
    return IDOK;
  };
  FakeScan({1});
  platform::ui::ScriptMessageBox(IDOK);  // the import tells of the name
  RunScanCommand(*m_frame);
  const std::vector<Listed> top = TopLevel();
  ASSERT_EQ(1u, top.size());
  EXPECT_SJIS_EQ("1", top[0].item.Title);
  EXPECT_FALSE(PageExists(1));
  ASSERT_EQ(1u, ModalRecords().size());
}

TEST_F(ScanCommandTest, TheNewDocumentIsConvertedToPdfAsSet) {
  AppSettings& s = m_frame->Settings();
  s.ScanTopdf = 1;
  s.ScanTopdfSize = 1;
  s.ScanTopdfQuality = 2;
  s.ScanTopdfMode = 1;
  LONG converted = 0, deleted = 0;
  double scale = 0;
  int quality = 0;
  std::string folder;
  TheScanServices().convertToPdf = [&](CMainFrame&, LONG itemNo, double sc, int q,
                                       const std::string& out) {
    converted = itemNo;
    scale = sc;
    quality = q;
    folder = out;
    return std::vector<std::string>{out + "Scan.pdf"};
  };
  TheScanServices().deleteDocuments = [&](CMainFrame&, const std::vector<LONG>& itemNos) {
    ASSERT_EQ(1u, itemNos.size());
    deleted = itemNos[0];
  };
  FakeScan({1, 2});
  // The queued PDF file is imported when the queue runs at the end; here
  // the queue only records it.
  RequestWorkers saved = TheRequestWorkers();
  std::vector<std::string> queued;
  TheRequestWorkers().commandLine = [&](CMainFrame&) {
    queued.push_back(TakeFirst(TheRequestQueues().commandLine));
    return true;
  };
  TheRequestWorkers().selectDestination = [](CMainFrame&, bool) { return true; };
  RunScanCommand(*m_frame);
  TheRequestWorkers() = saved;
  const std::vector<Listed> top = TopLevel();
  ASSERT_EQ(1u, top.size());
  EXPECT_EQ(top[0].item.ItemNo, converted);
  EXPECT_EQ(converted, deleted);
  EXPECT_DOUBLE_EQ(0.5, scale);
  EXPECT_EQ(30, quality);
  EXPECT_EQ(World().Win("desk") + "\\", folder);
  EXPECT_EQ((std::vector<std::string>{"\"" + folder + "Scan.pdf\""}), queued);
}

TEST_F(ScanCommandTest, ARequestScansOneBatchAtOnce) {
  FakeScan({1});
  TheRequestQueues().hotScan = 1;
  RunImportQueue(*m_frame);
  EXPECT_EQ(1, m_mode);
  EXPECT_EQ(1, m_maxCount);
  const std::vector<Listed> top = TopLevel();
  ASSERT_EQ(1u, top.size());
  EXPECT_SJIS_EQ("Scan", top[0].item.Title);
}

TEST_F(ScanCommandTest, TheScannerChoiceUsesTheSettingsFileOfTheScanProgram) {
  quillary::testing::CTempFolder sane{"sane"};
  std::ofstream(sane.Posix("dll.conf")) << "test\n";
  std::ofstream(sane.Posix("test.conf")) << "number_of_devices 2\n";
  setenv("SANE_CONFIG_DIR", sane.Posix().c_str(), 1);
  bool shown = false;
  platform::ui::ScriptToolkitDialog([&](wxDialog&) {
    shown = true;
    return wxID_CANCEL;
  });
  wxCommandEvent choose(wxEVT_MENU, resources::cmd::ID_SELECT_SCANNER);
  m_frame->ProcessWindowEvent(choose);
  EXPECT_TRUE(shown);
  char path[512] = {};
  ASSERT_EQ(1, GetTwainIniFileName(path));
  EXPECT_EQ(CNewScanner::SettingsFilePath(), path);
}

TEST(ScanTitles, DateAndTimeFormsAndRecognisedText) {
  struct Case {
    const char* base;
    int date, time;
    WORD hour;
    const char* title;
  };
  const Case cases[] = {
      {"Scan", 2, 2, 15, "Scan／12月3日／午後3時5分"},
      {"", 1, 1, 9, "2026年12月3日／9時5分"},
      {"", 0, 2, 12, "午後0時5分"},
      {"", 0, 2, 0, "午前0時5分"},
      {"A", 3, 3, 9, "A"},
  };
  for (const Case& c : cases) {
    AppSettings s;
    s.ScanNameBase = c.base;
    s.ScanNameDate = c.date;
    s.ScanNameTime = c.time;
    SYSTEMTIME now{};
    now.wYear = 2026;
    now.wMonth = 12;
    now.wDay = 3;
    now.wHour = c.hour;
    now.wMinute = 5;
    EXPECT_SJIS_EQ(c.title, MakeScanTitle(s, now));
  }
  EXPECT_SJIS_EQ("請求書", CleanRecognisedTitle("　 <請求書>\r\n"));
  EXPECT_SJIS_EQ("無題", CleanRecognisedTitle(" \"/:*?| "));
  // A trail byte 0x5C stays with its character.
  EXPECT_SJIS_EQ("表示", CleanRecognisedTitle("表示\\"));
}

}  // namespace
}  // namespace frame_test
