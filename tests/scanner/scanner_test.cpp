// The scanner library on SANE's "test" device (through a private SANE
// configuration that knows only that backend) and on a stand-in dedicated
// driver: pages delivered to a window, in order, with the end message.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listbox.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/imaging/global_memory.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/ini.h"
#include "platform/scan/dib.h"
#include "platform/scan/partwain.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "scanner/dlg_next_card.h"
#include "scanner/dlg_scan_window.h"
#include "scanner/dlg_scanner_select.h"
#include "scanner/dlg_special_scanner.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::ui::GetHwnd;
using quillary::testing::CTempFolder;

UINT g_pageMessage = 0;

std::string FromWxText(const wxString& s) { return platform::ui::FromWx(s); }

struct Page {
  int width = 0, height = 0, bits = 0, pels = 0;
  int firstByte = -1;  // first byte of the bottom row's bits
};

// The caller's window: keeps what each page looked like, frees the blocks,
// and stops the scan with a negative reply after `m_stopAfter` pages.
class CReceiver : public wxFrame {
 public:
  CReceiver() : wxFrame(nullptr, wxID_ANY, "receiver") {}
  std::vector<Page> m_pages;
  std::vector<WPARAM> m_codes;
  int m_stopAfter = -1;
  // After this many pages the device is told to fail its next reads.
  int m_failAfter = -1;
  bool m_enabledWhilePage = true;

  HWND Hwnd() const { return GetHwnd(this); }
  int Count(WPARAM code) const {
    int n = 0;
    for (WPARAM c : m_codes) n += c == code;
    return n;
  }

 private:
  LRESULT OnScan(WPARAM code, LPARAM lParam) {
    m_codes.push_back(code);
    if (code != SCAN_PAGE && code != SCAN_FREE_BLOCK) return 0;
    auto block = reinterpret_cast<HGLOBAL>(lParam);
    if (code == SCAN_PAGE) {
      auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
      Page p;
      if (h) {
        p = {h->biWidth, h->biHeight, h->biBitCount, h->biXPelsPerMeter,
             *platform::scan::DibBits(h)};
        EXPECT_EQ(h->biXPelsPerMeter, h->biYPelsPerMeter);
      }
      GlobalUnlock(block);
      m_pages.push_back(p);
    }
    EXPECT_EQ(nullptr, GlobalFree(block)) << "a block sent to the receiver is its own";
    if (m_stopAfter >= 0 && static_cast<int>(m_pages.size()) >= m_stopAfter) return -1;
    if (code == SCAN_PAGE && static_cast<int>(m_pages.size()) == m_failAfter) {
      EXPECT_TRUE(platform::scan::SetSourceOptionText("read-return-value", "SANE_STATUS_IO_ERROR"));
    }
    return 0;
  }
  wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(CReceiver, wxFrame) ON_REGISTERED_MESSAGE(g_pageMessage, CReceiver::OnScan)
    wxEND_EVENT_TABLE()

    // A private SANE world with `devices` test devices, and the library's
    // settings file in a temporary folder.
    class ScannerTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    g_pageMessage = RegisterWindowMessage(kScanPageMessageName);
    ASSERT_EQ(g_pageMessage, Library().pageMessage);
    WriteConfig(1, "Solid black", "Default");
    setenv("SANE_CONFIG_DIR", SaneFolder().c_str(), 1);
    m_ini = m_folder.Win("scanner.ini");
    ASSERT_EQ(1, MakeTwainIniFileName(m_ini.c_str()));
    m_receiver = new CReceiver;
    m_receiver->Show();
    // The state that survives scans in the library is reset for each test.
    Library().scan = CDlgScan();
    Library().currentSource[0] = '\0';
    SetScanTypeOption(1, 3, 0, 0);
  }
  void TearDown() override {
    platform::scan::ShutdownScanner();
    m_receiver->Destroy();
    CGuiTest::TearDown();
  }

  // SANE looks its configuration folder up once per process, so every test
  // of the process shares one (inside the program's private folder).
  static std::string SaneFolder() {
    static CTempFolder folder{"sane"};
    return folder.Posix();
  }
  void WriteConfig(int devices, const char* picture, const char* readStatus) {
    std::string dir = SaneFolder();
    std::ofstream(dir + "/dll.conf") << (devices > 0 ? "test\n" : "");
    std::ofstream(dir + "/test.conf")
        << "number_of_devices " << devices << "\nmode Gray\ndepth 8\nresolution 50.0\n"
        << "test-picture \"" << picture << "\"\nread-status-code \"" << readStatus << "\"\n"
        << "br_x 80.0\nbr_y 100.0\n";
    platform::scan::ShutdownScanner();
  }
  void Ini(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(WritePrivateProfileString(section, key, value, m_ini.c_str()));
  }
  std::string IniValue(const char* section, const char* key) {
    char buffer[256] = {};
    GetPrivateProfileString(section, key, "", buffer, sizeof buffer, m_ini.c_str());
    return buffer;
  }
  // Settings of a run without the scan dialog: a TWAIN source with the
  // library's own settings.
  void StoredSettings(int dpi, int typeIndex, int presetIndex, bool feeder, const char* rect) {
    Ini("SCANNER SET", "SCANNER TYPE", "1");
    Ini("CTL PANEL", "SCAN DPI", std::to_string(dpi).c_str());
    Ini("CTL PANEL", "SCANTYPE COMBOX INDEX", std::to_string(typeIndex).c_str());
    Ini("CTL PANEL", "NOUDO COMBOX INDEX", std::to_string(presetIndex).c_str());
    Ini("CTL PANEL", "ADF", feeder ? "1" : "0");
    Ini("PREVIEW", "RECT", rect);
    SetTwainDefSource("test:0");
  }

  CTempFolder m_folder{"scanner"};
  std::string m_ini;
  CReceiver* m_receiver = nullptr;
};

int Pixels(int mm, int dpi) { return static_cast<int>(std::lround(mm * dpi / 25.4)); }

TEST_F(ScannerTest, PagesOfEachKindArriveWithTheirSizeAndPixels) {
  struct Case {
    int dpi, typeIndex, preset, bits;
    const char* picture;
    int firstByte;  // grey 0 black; 1-bit index 1 black; colour 0
  };
  const Case cases[] = {
      {150, 0, 2, 1, "Solid black", 0xFF},
      {300, 0, 2, 1, "Solid white", 0x00},
      // Black and white with the automatic density is read in grey and made
      // black and white for the receiver.
      {150, 0, 6, 1, "Solid black", 0xFF},
      {300, 0, 6, 1, "Solid white", 0x00},
      {150, 1, 7, 8, "Solid black", 0x00},
      {300, 1, 7, 8, "Solid white", 0xFF},
      {150, 2, 8, 24, "Solid black", 0x00},
      {300, 2, 8, 24, "Solid white", 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, bits " + std::to_string(c.bits));
    WriteConfig(1, c.picture, "Default");
    StoredSettings(c.dpi, c.typeIndex, c.preset, false, "0,40,0,60");
    m_receiver->m_pages.clear();
    m_receiver->m_codes.clear();
    EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
    ASSERT_EQ(1u, m_receiver->m_pages.size());
    const Page& p = m_receiver->m_pages[0];
    EXPECT_EQ(c.bits, p.bits);
    EXPECT_NEAR(Pixels(40, c.dpi), p.width, 1);
    EXPECT_NEAR(Pixels(60, c.dpi), p.height, 1);
    EXPECT_EQ(c.dpi * 10000 / 254, p.pels);
    EXPECT_EQ(c.firstByte, p.firstByte);
    EXPECT_EQ((std::vector<WPARAM>{SCAN_PAGE, SCAN_DONE}), m_receiver->m_codes);
  }
}

// Through the source's own settings (and through the library's loop for a
// source it cannot drive), a flatbed run until the source stops gives its
// page and is over: the glass is not scanned again and again. A counted run
// reads its count.
TEST_F(ScannerTest, AFlatbedRunWithoutAWindowEndsAfterItsPage) {
  StoredSettings(50, 1, 7, false, "0,20,0,20");
  Ini("SCANNER SET", "SCANNER TYPE", "2");
  SetScanPageLimitAPI(5);
  const struct {
    int mode;
    size_t pages;
  } cases[] = {{-1, 1}, {-100, 1}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    m_receiver->m_codes.clear();
    EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, c.mode, 15));
    std::vector<WPARAM> expected(c.pages, SCAN_PAGE);
    expected.push_back(SCAN_DONE);
    EXPECT_EQ(expected, m_receiver->m_codes);
  }
}

// A device that knows its page's length only at its end (a hand-held
// scanner) still gives its page.
TEST_F(ScannerTest, APageOfUnknownLengthIsReadToItsEnd) {
  std::ofstream(SaneFolder() + "/test.conf")
      << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 50.0\nhand-scanner true\n"
      << "test-picture \"Solid black\"\nbr_x 80.0\nbr_y 100.0\n";
  platform::scan::ShutdownScanner();
  StoredSettings(50, 1, 7, false, "0,0,0,0");
  m_receiver->m_pages.clear();
  m_receiver->m_codes.clear();
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  ASSERT_EQ(1u, m_receiver->m_pages.size());
  EXPECT_NEAR(Pixels(110, 50), m_receiver->m_pages[0].width, 1);  // the hand-held width
  EXPECT_GT(m_receiver->m_pages[0].height, 0);
  EXPECT_EQ(SCAN_DONE, m_receiver->m_codes.back());
}

// The scanner calls that depend on what the device offers: the test device
// has no dropout filter, lamp colour, automatic brightness or scan button,
// so each answers as for a source without it; its read-only switches are
// read; the library holds a source only while it is open.
TEST_F(ScannerTest, DeviceCapabilitiesAreAskedOfTheSource) {
  namespace ps = platform::scan;
  WriteConfig(1, "Solid black", "Default");
  EXPECT_EQ(0, ps::SetFilter(0));  // no source open
  EXPECT_EQ(0, ps::LockedSourceOfPartwainDLL());
  ASSERT_GT(ps::OpenTwain(nullptr, "test:0"), 0);
  EXPECT_EQ(1, ps::LockedSourceOfPartwainDLL());
  EXPECT_EQ(0, ps::SetFilter(0));
  EXPECT_EQ(0, ps::SetLightSource(4));
  EXPECT_EQ(0, ps::SetAutoBright(1));
  EXPECT_EQ(0, ps::CanPostHotButtonMessage());
  EXPECT_EQ(0, ps::IsComeFromScannerHotButton());
  EXPECT_EQ(-1, ps::ReadBoolSensor("scan"));
  EXPECT_EQ(-1, ps::ReadBoolSensor("resolution"));  // not a switch
  EXPECT_TRUE(platform::scan::SetSourceOptionText("read-return-value", "Default"));
  HGLOBAL page = nullptr;
  EXPECT_EQ(TWAIN_READ_LAST, ps::ReadTwain(nullptr, &page, 0));
  GlobalFree(page);
  ps::CloseTwain();
  EXPECT_EQ(0, ps::LockedSourceOfPartwainDLL());

  // The device's switches read with its test options on.
  std::ofstream(SaneFolder() + "/test.conf") << "number_of_devices 1\nenable-test-options true\n";
  platform::scan::ShutdownScanner();
  ASSERT_GT(ps::OpenTwain(nullptr, "test:0"), 0);
  EXPECT_EQ(0, ps::ReadBoolSensor("bool-soft-detect"));
  EXPECT_EQ(-1, ps::ReadBoolSensor("int"));
  ps::CloseTwain();

  // How a device's choices are matched to TWAIN's colour codes.
  const std::vector<std::string> dropout = {"None", "Red", "Green", "Blue"};
  const struct {
    int colour, index;
  } choices[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, -1}, {9, -1}, {-1, -1}};
  for (const auto& c : choices)
    EXPECT_EQ(c.index, ps::ColourChoiceIndex(dropout, c.colour)) << c.colour;
  EXPECT_EQ(1, ps::ColourChoiceIndex({"Lamp off", "White LED", "IR"}, 4));
}

TEST_F(ScannerTest, FeederRunsUntilEmptyOrStoppedOrOutOfBudget) {
  struct Case {
    const char* name;
    int budget, stopAfter, pages, result;
    WPARAM end;
    int warnings;
  };
  // The test device's feeder holds ten sheets.
  const Case cases[] = {
      {"until empty", -1, -1, 10, 1, SCAN_DONE, 0},
      {"receiver stops", -1, 4, 4, 1, SCAN_DONE, 0},
      {"budget of three", 3, -1, 3, 0, SCAN_CANCELLED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredSettings(100, 1, 7, true, "0,20,0,20");
    Library().scan.m_pageBudget = -1;
    SetScanPageLimitAPI(c.budget);
    for (int i = 0; i < c.warnings; ++i) platform::ui::ScriptMessageBox(IDOK);
    m_receiver->m_pages.clear();
    m_receiver->m_codes.clear();
    m_receiver->m_stopAfter = c.stopAfter;
    platform::ui::ClearModalRecords();
    EXPECT_EQ(c.result, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -110, 15));
    EXPECT_EQ(c.pages, m_receiver->Count(SCAN_PAGE));
    ASSERT_FALSE(m_receiver->m_codes.empty());
    EXPECT_EQ(c.end, m_receiver->m_codes.back());
    EXPECT_EQ(1, m_receiver->Count(SCAN_DONE) + m_receiver->Count(SCAN_CANCELLED) +
                     m_receiver->Count(SCAN_ERROR));
    ASSERT_EQ(static_cast<size_t>(c.warnings), platform::ui::ModalRecords().size());
    if (c.warnings) {
      EXPECT_SJIS_EQ("最大登録件数を超えました", platform::ui::ModalRecords()[0].text);
    }
  }
  // The budget used up stays used up: a new scan is refused at once.
  platform::ui::ScriptMessageBox(IDOK);
  m_receiver->m_codes.clear();
  SetScanPageLimitAPI(0);
  EXPECT_EQ(0, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -110, 15));
  EXPECT_EQ((std::vector<WPARAM>{SCAN_CANCELLED}), m_receiver->m_codes);
}

struct DeviceFailure {
  const char* status;
  int result;
  WPARAM end;
  const char* message;  // the library's message to the user, or none
};

void PrintTo(const DeviceFailure& failure, std::ostream* out) { *out << failure.status; }

// One device status per test program run: the test device takes it from
// its configuration when SANE starts.
class ScannerFailureTest : public ScannerTest,
                           public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(ScannerFailureTest, EndsTheRunWithItsCode) {
  const DeviceFailure& c = GetParam();
  WriteConfig(1, "Solid black", c.status);
  for (int type : {1, 2}) {
    StoredSettings(100, 1, 7, false, "0,20,0,20");
    Ini("SCANNER SET", "SCANNER TYPE", std::to_string(type).c_str());
    m_receiver->m_codes.clear();
    platform::ui::ClearModalRecords();
    if (c.message) platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(c.result, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15)) << type;
    EXPECT_EQ((std::vector<WPARAM>{c.end}), m_receiver->m_codes) << type;
    ASSERT_EQ(c.message ? 1u : 0u, platform::ui::ModalRecords().size()) << type;
    if (c.message) {
      EXPECT_SJIS_EQ(c.message, platform::ui::ModalRecords()[0].text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, ScannerFailureTest,
                         ::testing::Values(DeviceFailure{"SANE_STATUS_IO_ERROR", -1, SCAN_ERROR,
                                                         "スキャン中にエラーが発生しました  9"},
                                           DeviceFailure{"SANE_STATUS_JAMMED", -1, SCAN_ERROR,
                                                         "スキャン中にエラーが発生しました  6"},
                                           DeviceFailure{"SANE_STATUS_CANCELLED", 0, SCAN_CANCELLED,
                                                         nullptr}),
                         [](const ::testing::TestParamInfo<DeviceFailure>& info) {
                           return std::string(info.param.status + std::strlen("SANE_STATUS_"));
                         });

TEST_F(ScannerTest, DeviceFailureInTheMiddleOfTheFeeder) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    WriteConfig(1, "Solid black", "Default");
    StoredSettings(100, 1, 7, true, "0,20,0,20");
    Ini("SCANNER SET", "SCANNER TYPE", std::to_string(type).c_str());
    m_receiver->m_pages.clear();
    m_receiver->m_codes.clear();
    m_receiver->m_failAfter = 3;
    platform::ui::ClearModalRecords();
    platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(-1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -110, 15));
    // The pages read before the failure were delivered; the user is told.
    EXPECT_EQ((std::vector<WPARAM>{SCAN_PAGE, SCAN_PAGE, SCAN_PAGE, SCAN_ERROR}),
              m_receiver->m_codes);
    ASSERT_EQ(1u, platform::ui::ModalRecords().size());
    EXPECT_SJIS_EQ("スキャン中にエラーが発生しました  9", platform::ui::ModalRecords()[0].text);
  }
}

// The card loops on the test device (they are chosen by the maker's source
// names, so they are called here directly): a reader that fails is an
// error, even after cards were delivered.
TEST_F(ScannerTest, CardLoopsReportADeviceFailure) {
  struct Case {
    const char* loop;
    int failAfter, pages;
    WPARAM end;
  };
  const Case cases[] = {
      {"A8", -1, 3, SCAN_DONE},     {"A8", 2, 2, SCAN_ERROR},     {"A6", -1, 3, SCAN_DONE},
      {"feeder", -1, 3, SCAN_DONE}, {"feeder", 2, 2, SCAN_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loop) + " " + std::to_string(c.failAfter));
    WriteConfig(1, "Solid black", "Default");
    SetTwainDefSource("test:0");
    CDlgScan& scan = Library().scan;
    std::snprintf(scan.m_source, sizeof scan.m_source, "test:0");
    scan.m_mode = 3;
    scan.m_pagesToGo = 3;
    m_receiver->m_pages.clear();
    m_receiver->m_codes.clear();
    m_receiver->m_failAfter = c.failAfter;
    if (c.end == SCAN_ERROR) platform::ui::ScriptMessageBox(IDOK);
    HWND target = m_receiver->Hwnd();
    int result = std::string(c.loop) == "feeder"
                     ? scan.ScanCardFeeder(target, nullptr, 15)
                     : scan.ScanCardScanner(target, nullptr, 3, 15, std::string(c.loop) == "A6");
    EXPECT_EQ(c.end == SCAN_DONE ? 1 : -1, result);
    EXPECT_EQ(c.pages, m_receiver->Count(SCAN_PAGE));
    EXPECT_EQ(c.end, m_receiver->m_codes.back());
  }
  EXPECT_EQ("1", IniValue("GLOWREADER_A6", "NOMUSTINITIAL"));
  EXPECT_EQ("1250", IniValue("GLOWREADER", "TIMESUM"));
}

// With a page budget each further card is asked for; without one the
// reader runs on by itself.
TEST_F(ScannerTest, CardPromptBetweenCardsWithABudget) {
  struct Case {
    int budget;
    int prompts, pages;
    WPARAM end;
  };
  const Case cases[] = {{-1, 0, 3, SCAN_DONE}, {5, 2, 3, SCAN_DONE}, {2, 1, 2, SCAN_CANCELLED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    Library().scan = CDlgScan();
    CDlgScan& scan = Library().scan;
    std::snprintf(scan.m_source, sizeof scan.m_source, "test:0");
    scan.m_mode = 3;
    if (c.budget > 0) SetScanPageLimitAPI(c.budget);
    m_receiver->m_pages.clear();
    m_receiver->m_codes.clear();
    int prompts = 0;
    for (int i = 0; i < c.prompts; ++i)
      platform::ui::ScriptToolkitDialog([&](wxDialog& d) {
        auto& p = dynamic_cast<scanner::CDlgNextCard&>(d);
        ++prompts;
        while (p.GetReturnCode() == 0) p.Tick();
        EXPECT_EQ(5, p.Ticks());  // the stored prompt time of 1250 ms
        return p.GetReturnCode();
      });
    if (c.end == SCAN_CANCELLED) platform::ui::ScriptMessageBox(IDOK);  // budget used up
    scan.ScanCardScanner(m_receiver->Hwnd(), nullptr, 3, 15, false);
    EXPECT_EQ(c.prompts, prompts);
    EXPECT_EQ(c.pages, m_receiver->Count(SCAN_PAGE));
    EXPECT_EQ(c.end, m_receiver->m_codes.back());
    EXPECT_EQ(0u, platform::ui::PendingModalScripts());
  }
}

// Several sources and no choice: the selection dialog asks, and the choice
// is stored and scanned with; cancelling it scans nothing.
TEST_F(ScannerTest, SelectionDialogWhenSeveralSources) {
  WriteConfig(2, "Solid black", "Default");
  StoredSettings(100, 1, 7, false, "0,10,0,10");
  SetTwainDefSource("");
  Ini("PARTWAIN", "DEFAULT SOURCE", nullptr);
  Ini("SCANNER SET", nullptr, nullptr);
  Library().select = CDlgScannerSelect();

  platform::ui::ScriptToolkitDialog([](wxDialog&) { return wxID_CANCEL; });
  EXPECT_EQ(-1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  EXPECT_TRUE(m_receiver->m_codes.empty());

  std::vector<std::string> listed;
  platform::ui::ScriptToolkitDialog([&](wxDialog& d) {
    auto& dialog = dynamic_cast<scanner::CScannerSelectDialog&>(d);
    for (const wxString& s : dialog.List()->GetStrings()) listed.push_back(s.ToStdString());
    // Nothing chosen yet: OK waits for a choice.
    EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
    dialog.SelectSource("test:1");
    EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
    EXPECT_TRUE(dialog.OwnDialog()->GetValue());
    dialog.OnOk();
    return dialog.GetReturnCode();
  });
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  EXPECT_EQ((std::vector<std::string>{"test:0", "test:1"}), listed);
  EXPECT_EQ("test:1", IniValue("PARTWAIN", "DEFAULT SOURCE"));
  EXPECT_EQ("1", IniValue("SCANNER SET", "SCANNER TYPE"));
  EXPECT_EQ("7", IniValue("SCANNER SET", "SELECTITEM"));
  EXPECT_EQ((std::vector<WPARAM>{SCAN_PAGE, SCAN_DONE}), m_receiver->m_codes);

  // The export that only asks: a dedicated model chosen behind the button.
  platform::ui::ScriptToolkitDialog([](wxDialog& d) {
    auto& dialog = dynamic_cast<scanner::CScannerSelectDialog&>(d);
    EXPECT_EQ("test:1", FromWxText(dialog.List()->GetStringSelection()));
    dialog.OnSpecial();
    return dialog.GetReturnCode();
  });
  platform::ui::ScriptToolkitDialog([](wxDialog& d) {
    auto& special = dynamic_cast<scanner::CSpecialScannerDialog&>(d);
    special.ChooseRow(3);
    special.OnOk();
    return special.GetReturnCode();
  });
  int type = 0, model = 0;
  char name[100] = {}, dll[100] = {};
  EXPECT_EQ(3, SetScannerDlgAPI(&type, name, dll, &model));
  EXPECT_EQ(3, type);
  EXPECT_EQ(1004, model);
  EXPECT_STREQ("devlink4.dll", dll);
  EXPECT_EQ("3", IniValue("SCANNER SET", "SELECTITEM"));
}

TEST_F(ScannerTest, SourceThroughItsOwnSettings) {
  Ini("SCANNER SET", "SCANNER TYPE", "2");
  SetTwainDefSource("test:0");
  // Mode 0 reads nothing and still ends normally.
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, 0, 15));
  EXPECT_EQ((std::vector<WPARAM>{SCAN_DONE}), m_receiver->m_codes);
  m_receiver->m_codes.clear();
  // One page with the device's configured settings: 80 x 100 mm at 50 dpi.
  EXPECT_EQ(1, ReadTwainScannerWithTwainGUI(m_receiver->Hwnd(), nullptr, "test:0", -200, 15));
  ASSERT_EQ(1u, m_receiver->m_pages.size());
  EXPECT_EQ(8, m_receiver->m_pages[0].bits);
  EXPECT_NEAR(Pixels(80, 50), m_receiver->m_pages[0].width, 1);
  EXPECT_EQ((std::vector<WPARAM>{SCAN_PAGE, SCAN_DONE}), m_receiver->m_codes);
}

TEST_F(ScannerTest, SourceChoice) {
  // One device and no choice yet: it becomes the default without asking,
  // and the choice is kept in the settings file for the next start.
  EXPECT_EQ(nullptr, GetTwainDefSource());
  StoredSettings(100, 1, 7, false, "0,10,0,10");
  SetTwainDefSource("");
  Ini("PARTWAIN", "DEFAULT SOURCE", nullptr);
  Ini("SCANNER SET", nullptr, nullptr);
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  EXPECT_EQ("test:0", IniValue("PARTWAIN", "DEFAULT SOURCE"));
  EXPECT_EQ("7", IniValue("SCANNER SET", "SELECTITEM"));
  EXPECT_EQ("1", IniValue("SCANNER SET", "PARTWAIN CHECK"));
  EXPECT_EQ("1", IniValue("SCANNER SET", "SCANNER TYPE"));
  EXPECT_EQ("1008", IniValue("SCANNER SET", "SCANNER MODEL"));

  // What a later start finds: the file's choice.
  Ini("PARTWAIN", "DEFAULT SOURCE", "test:1");
  char name[100] = {}, dll[100] = {};
  int model = 0;
  EXPECT_EQ(1, GetScannerDllNameAndModel(name, dll, &model));
  EXPECT_STREQ("test:1", name);
  EXPECT_STREQ(" ", dll);
  EXPECT_EQ(1008, model);
  EXPECT_EQ(-1, GetScannerDllNameAndModel(nullptr, dll, &model));
}

TEST_F(ScannerTest, StoredChoiceReadAndWritten) {
  struct Read {
    const char* type;
    const char* item;
    int expectedType, expectedItem;
  };
  const Read reads[] = {{"1", "3", 1, 3},
                        {"0", "9", 2, 7},
                        {"4", "-1", 2, 7},
                        {"3", "6", 3, 6},
                        {nullptr, nullptr, 2, 7}};
  for (const Read& r : reads) {
    Ini("SCANNER SET", "SCANNER TYPE", r.type);
    Ini("SCANNER SET", "SELECTITEM", r.item);
    EXPECT_EQ(r.expectedType, CDlgScannerSelect::GetScannerType()) << (r.type ? r.type : "-");
    EXPECT_EQ(r.expectedItem, CDlgScannerSelect::StoredSelectItem()) << (r.item ? r.item : "-");
  }

  struct Write {
    int check, item, port;
    const char *type, *dll, *section, *model;
  };
  // This library's folder holds no PC-98 driver: row 6 is the PC/AT one.
  const Write writes[] = {
      {1, 7, 0, "1", nullptr, nullptr, "1008"},
      {0, 12, 0, "2", nullptr, nullptr, "1008"},
      {0, 3, 0, "3", "devlink4.dll", "専用ﾄﾞﾗｲﾊﾞ---Sharp JX-270", "1004"},
      {0, 6, 2, "3", "devlink6.dll", "専用ﾄﾞﾗｲﾊﾞ---Epson ﾊﾟﾗﾚﾙ", "1113"},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.item);
    Ini("SCANNER SET", nullptr, nullptr);
    CDlgScannerSelect::SaveScannerSet(w.check, w.item, w.port, w.port ? "278" : "");
    EXPECT_EQ(w.type, IniValue("SCANNER SET", "SCANNER TYPE"));
    EXPECT_EQ(w.model, IniValue("SCANNER SET", "SCANNER MODEL"));
    EXPECT_EQ(std::to_string(w.item > 7 ? 7 : w.item), IniValue("SCANNER SET", "SELECTITEM"));
    if (w.dll) {
      EXPECT_EQ(w.dll, IniValue("SCANNER SET", "SCANNER DLLNAME"));
      EXPECT_SJIS_EQ(w.section, IniValue("SCANNER SET", "SCANNER SECNAME"));
    }
  }
}

TEST_F(ScannerTest, NoSourceOrNoTarget) {
  WriteConfig(0, "Solid black", "Default");
  EXPECT_EQ(-1, ReadScannerAPI(nullptr, nullptr, -200, 15));
  EXPECT_TRUE(platform::ui::ModalRecords().empty());
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(-1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  ASSERT_EQ(1u, platform::ui::ModalRecords().size());
  EXPECT_SJIS_EQ("スキャン", platform::ui::ModalRecords()[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), platform::ui::ModalRecords()[0].icon);
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(-1, ReadTwainScannerAPI(m_receiver->Hwnd(), nullptr, nullptr, -200, 15));
  EXPECT_SJIS_EQ("スキャン前に、スキャナドライバを選択してください",
                 platform::ui::ModalRecords().back().text);
  EXPECT_TRUE(m_receiver->m_codes.empty());
}

TEST_F(ScannerTest, OptionsOfTheExports) {
  EXPECT_EQ(50, SetDadirevMaxLimitAPI(0));
  EXPECT_EQ(999, SetDadirevMaxLimitAPI(999));
  SetScanTypeOption(1, 3, 0x40, 12);
  // The previous colour selector and flags come back.
  EXPECT_EQ((3 << 16) | 0x40, SetScanTypeOption(1, 0, 0, 12));
  EXPECT_EQ(0, Library().scan.m_resolutionMask);
  SetScanTypeOption(2, 0, 0, 12);
  EXPECT_EQ(12, Library().scan.m_resolutionMask);
  SetScanTypeOption(0x11, 0, 0, 7);
  EXPECT_EQ(12, Library().scan.m_resolutionMask);
  EXPECT_EQ(7, Library().app.resolutionMask);

  Library().scan.m_pageBudget = -1;
  SetScanPageLimitAPI(0);
  SetScanPageLimitAPI(-4);
  EXPECT_EQ(-1, Library().scan.m_pageBudget);

  // The saved-settings file goes beside the first settings file only.
  std::string expected = m_folder.Win("RegParam.prm");
  Library().regParamPath[0] = '\0';
  ASSERT_EQ(1, MakeTwainIniFileName(m_ini.c_str()));
  EXPECT_SJIS_EQ(expected, Library().regParamPath);
  ASSERT_EQ(1, MakeTwainIniFileName(m_folder.Win("other.ini").c_str()));
  EXPECT_SJIS_EQ(expected, Library().regParamPath);
  char path[512] = {};
  EXPECT_NE(0, GetTwainIniFileName(path));
  EXPECT_SJIS_EQ(m_folder.Win("other.ini"), path);
  ASSERT_EQ(1, MakeTwainIniFileName(m_ini.c_str()));

  // The stored panel settings only count for a source the library drives.
  Ini("CTL PANEL", "SCAN DPI", "300");
  Ini("CTL PANEL", "ADF", "1");
  int dpi = 0, adf = 0;
  Ini("SCANNER SET", "SCANNER TYPE", "2");
  EXPECT_EQ(0, GetDefaultGUIStat(&dpi, &adf));
  Ini("SCANNER SET", "SCANNER TYPE", "1");
  SetTwainDefSource("test:0");
  EXPECT_EQ(1, GetDefaultGUIStat(&dpi, &adf));
  EXPECT_EQ(300, dpi);
  EXPECT_EQ(1, adf);
}

TEST_F(ScannerTest, DensityMapsOntoTheSourceRange) {
  struct Case {
    int v, max, min, step, expected;
  };
  const Case cases[] = {
      {-128, 100, 0, 1, 0},
      {0, 100, 0, 1, 50},
      {128, 100, 0, 1, 100},
      {10, 255, 0, 10, 140},
  };
  for (const Case& c : cases) {
    const std::int32_t range[3] = {c.max, c.min, c.step};
    EXPECT_EQ(c.expected, CDlgScan::MapToRange(c.v, range)) << c.v;
  }
  TwainSourceInfo info;
  EXPECT_EQ(320, reinterpret_cast<char*>(&info.presets[8]) - reinterpret_cast<char*>(&info));
}

TEST_F(ScannerTest, DedicatedDriver) {
  std::string log = m_folder.Posix("driver.log");
  setenv("QTEST_DRIVER_LOG", log.c_str(), 1);
  Ini("SCANNER SET", "SCANNER TYPE", "3");
  Ini("SCANNER SET", "SCANNER DLLNAME", "devlink1.dll");
  Ini("SCANNER SET", "SCANNER SECNAME", "専用ﾄﾞﾗｲﾊﾞ---HP ScanJet");
  Ini("SCANNER SET", "SCANNER MODEL", "1001");
  Ini("CTL PANEL", "SCAN DPI", "200");
  Ini("CTL PANEL", "NOUDO COMBOX INDEX", "2");

  // A page: opened with the model, given the area in pixels, closed.
  setenv("QTEST_DRIVER_READ", "0", 1);
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  ASSERT_EQ(1u, m_receiver->m_pages.size());
  EXPECT_EQ(1, m_receiver->m_pages[0].bits);
  EXPECT_EQ(2150 * 200 / 254, m_receiver->m_pages[0].width);
  EXPECT_EQ(200 * 10000 / 254, m_receiver->m_pages[0].pels);
  EXPECT_EQ((std::vector<WPARAM>{SCAN_PAGE, SCAN_DONE}), m_receiver->m_codes);
  std::ifstream in(log);
  std::string first, last, line;
  std::getline(in, first);
  while (std::getline(in, line)) last = line;
  EXPECT_EQ("open 1001", first);
  EXPECT_EQ("close", last);

  // A driver that reads its pages from SANE's test device through the
  // program's scanner calls: the device's page, as much of the area as its
  // glass (200 mm square) takes.
  setenv("QTEST_DRIVER_SANE", "test:0", 1);
  m_receiver->m_pages.clear();
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  unsetenv("QTEST_DRIVER_SANE");
  ASSERT_EQ(1u, m_receiver->m_pages.size());
  EXPECT_NEAR(Pixels(200, 200), m_receiver->m_pages[0].width, 2);
  EXPECT_NEAR(Pixels(200, 200), m_receiver->m_pages[0].height, 2);

  // A stored preview rectangle is scaled from the preview frame (here half
  // the scan area's size) to the area, then to pixels.
  Ini("PREVIEW", "RECT", "0,500,100,700");
  Ini("PREVIEW", "FULLRECT", "0,1075,0,1473");
  std::remove(log.c_str());
  m_receiver->m_pages.clear();
  m_receiver->m_codes.clear();
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  std::ifstream scaled(log);
  std::string set;
  while (std::getline(scaled, line))
    if (line.rfind("set ", 0) == 0) set = line;
  EXPECT_NE(std::string::npos, set.find(" 0,157,787,1102 200 0")) << set;
  Ini("PREVIEW", nullptr, nullptr);

  // The user cancels in the driver: no message, the run is cancelled.
  setenv("QTEST_DRIVER_READ", "2", 1);
  m_receiver->m_codes.clear();
  EXPECT_EQ(0, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  EXPECT_EQ((std::vector<WPARAM>{SCAN_CANCELLED}), m_receiver->m_codes);

  // A failing read: the status shown, the run ends in error.
  setenv("QTEST_DRIVER_READ", "7", 1);
  m_receiver->m_codes.clear();
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(-1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15));
  EXPECT_EQ((std::vector<WPARAM>{SCAN_ERROR}), m_receiver->m_codes);
  EXPECT_SJIS_EQ("スキャン中にエラーが発生しました  7", platform::ui::ModalRecords().back().text);

  // Any other run shows the scan dialog with the driver: its prescan and
  // scan buttons read through the driver, and 終了 ends the run.
  setenv("QTEST_DRIVER_READ", "0", 1);
  std::remove(log.c_str());
  m_receiver->m_pages.clear();
  m_receiver->m_codes.clear();
  bool previewed = false;
  platform::ui::ScriptToolkitDialog([&previewed](wxDialog& d) -> int {
    auto* dialog = dynamic_cast<scanner::CScanDialog*>(&d);
    EXPECT_NE(nullptr, dialog);
    if (!dialog) return wxID_CANCEL;
    dialog->OnPrescan();
    previewed = dialog->ShownPreview() != nullptr;
    dialog->OnScan();
    dialog->OnScan();
    dialog->OnClose();
    return d.GetReturnCode();
  });
  EXPECT_EQ(1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -1, 15));
  EXPECT_TRUE(previewed);
  EXPECT_EQ((std::vector<WPARAM>{SCAN_PAGE, SCAN_PAGE, SCAN_DONE}), m_receiver->m_codes);
  std::ifstream dialogLog(log);
  std::vector<std::string> reads;
  while (std::getline(dialogLog, line))
    if (line.rfind("read ", 0) == 0) reads.push_back(line);
  // The prescan reads the preview, the scans their pages (grey for the
  // automatic density, with the feeder-less driver flag).
  EXPECT_EQ((std::vector<std::string>{"read 5", "read 21", "read 21"}), reads);

  // A driver that is not there, or a name that reaches out of the library's
  // folder: the message and no notification.
  for (const char* name : {"devlink5.dll", "..\\devlink1.dll", "/tmp/devlink1.dll"}) {
    Ini("SCANNER SET", "SCANNER DLLNAME", name);
    m_receiver->m_codes.clear();
    platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(-1, ReadScannerAPI(m_receiver->Hwnd(), nullptr, -200, 15)) << name;
    EXPECT_TRUE(m_receiver->m_codes.empty());
    EXPECT_SJIS_EQ("専用ドライバのDLLがみつかりません", platform::ui::ModalRecords().back().text);
  }
}

// The shared library is looked at in a child process: it carries its own
// copy of the platform layer, which must not meet this program's at exit.
TEST(ScriptwainLibrary, EveryPublishedExportIsThere) {
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string missing;
    void* library = dlopen(QTEST_SCRIPTWAIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) missing = std::string("load: ") + dlerror();
    for (const ScriptwainOrdinal& entry : kScriptwainOrdinals)
      if (library && !dlsym(library, entry.name)) missing += std::string(entry.name) + " ";
    ssize_t ignored = write(pipeFds[1], missing.data(), missing.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  std::string missing;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) missing.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ("", missing);
}

}  // namespace
