// The scan sheet's window on SANE's test device: the scan panel starts from
// the page set's section, its controls give the settings stored on OK, its
// checks refuse interval values out of range, and the sheet opened through
// ReadScannerAPI delivers the pages of the areas drawn on its preview.
#include "scanner/scan_sheet.h"

#include "platform/fs/fileapi.h"
#include "platform/ui/font.h"
#include "scanner/source_quirks.h"
#include "tests/scanner/scan_sheet_fixture.h"
#include "tests/support/cp932_testing.h"

namespace scansheet_test {
namespace {

int Pixels(int tenths, int dpi) { return static_cast<int>(std::lround(tenths * dpi / 254.0)); }

TEST_F(ScanSheetTest, PanelStartsFromTheStoredSettings) {
  struct Case {
    const char* name;
    int scanType, resolutionMask, colorMask, intervalMax;
    std::map<std::string, std::string> section;  // TabScanPanel or TabPTFPanel
    std::vector<std::string> methods, types, dpis, densities;
    std::string method, type, dpi, density;
  };
  const std::vector<std::string> full = {
      "新聞", "濃い原稿", "雑誌・書籍", "薄い原稿", "レーザープリンタ", "ユーザ設定", "自動"};
  const std::vector<std::string> all = {"75", "100", "150", "200", "300", "400", "600"};
  const Case cases[] = {
      {"nothing stored",
       17,
       0x302f,
       15,
       50,
       {},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       all,
       full,
       "通常スキャン",
       "モノクロ",
       "400",
       "自動"},
      {"stored values",
       17,
       0x302f,
       15,
       50,
       {{"ScanMode", "間欠スキャン"}, {"ScanType", "2"}, {"DPI", "150"}, {"BlackNoudoIndex", "2"}},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       all,
       full,
       "間欠スキャン",
       "カラー",
       "150",
       ""},
      // Colour stored but only grey offered: black and white.
      {"colour not offered",
       17,
       0x302f,
       3,
       50,
       {{"ScanType", "2"}, {"BlackNoudoIndex", "1"}},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール"},
       all,
       full,
       "通常スキャン",
       "モノクロ",
       "400",
       "濃い原稿"},
      // One interval page at most: no interval scan, and a stored one selects nothing.
      {"no interval",
       17,
       0x24,
       15,
       1,
       {{"ScanMode", "間欠スキャン"}, {"DPI", "1200"}},
       {"通常スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       {"300", "600"},
       full,
       "",
       "モノクロ",
       "300",
       "自動"},
      {"600 alone",
       17,
       0x20,
       15,
       50,
       {},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       {"600"},
       full,
       "通常スキャン",
       "モノクロ",
       "600",
       "自動"},
      // The other page sets: one method, two densities in their own numbering.
      {"page set 2",
       18,
       0x302f,
       15,
       50,
       {{"BlackNoudoIndex", "5"}, {"DPI", "200"}},
       {"通常スキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       all,
       {"ユーザ設定", "自動"},
       "通常スキャン",
       "モノクロ",
       "200",
       "ユーザ設定"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* section = (c.scanType & 0x0f) == 2 ? "TabPTFPanel" : "TabScanPanel";
    Store(section, c.section);
    SetScanTypeOption(c.scanType, 3, 0, c.resolutionMask);
    Library().app.intervalMax = c.intervalMax;
    int result = Run(-300, c.colorMask, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      EXPECT_EQ(c.methods, Entries(p->Method()));
      EXPECT_EQ(c.types, Entries(p->Type()));
      EXPECT_EQ(c.dpis, Entries(p->Dpi()));
      EXPECT_EQ(c.densities, Entries(p->Density()));
      EXPECT_EQ(c.method, Selected(p->Method()));
      EXPECT_EQ(c.type, Selected(p->Type()));
      EXPECT_EQ(c.dpi, Selected(p->Dpi()));
      // Grey and colour keep their own density; the combo is then closed.
      if (!c.density.empty()) {
        EXPECT_EQ(c.density, Selected(p->Density()));
      }
      EXPECT_EQ(c.type == "モノクロ", p->Density()->IsEnabled());
      Press(p, IDC_PANEL_CANCEL);
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(SCAN_CANCELLED, m_target->m_codes.back());
  }
  Library().app.intervalMax = 50;
}

TEST_F(ScanSheetTest, PanelControlsGiveTheStoredSettings) {
  struct Case {
    const char* method;
    const char* type;
    const char* dpi;
    const char* density;
    int slider;  // -999: left alone
    const char *count, *delay, *interval;
    std::map<std::string, std::string> stored;  // keys of TabScanPanel, "" = absent
  };
  const Case cases[] = {
      {"通常スキャン",
       "モノクロ",
       "300",
       "新聞",
       -999,
       "7",
       "3",
       "4",
       {{"ScanMode", "通常スキャン"},
        {"ScanType", "0"},
        {"DPI", "300"},
        {"BlackNoudoIndex", "0"},
        {"ScanNum", "7"},
        {"StartTime", "3"},
        {"IntervalTime", "4"}}},
      // Out-of-range interval values are not stored.
      {"間欠スキャン",
       "グレースケール",
       "75",
       nullptr,
       -999,
       "51",
       "31",
       "x",
       {{"ScanMode", "間欠スキャン"},
        {"ScanType", "1"},
        {"DPI", "75"},
        {"ScanNum", ""},
        {"StartTime", ""},
        {"IntervalTime", ""}}},
      {"ADFスキャン",
       "カラー",
       "600",
       nullptr,
       -999,
       "1",
       "0",
       "30",
       {{"ScanMode", "ADFスキャン"},
        {"ScanType", "2"},
        {"DPI", "600"},
        {"ScanNum", "1"},
        {"StartTime", "0"},
        {"IntervalTime", "30"}}},
      // The user setting's slider is its density.
      {"通常スキャン",
       "モノクロ",
       "400",
       "ユーザ設定",
       -40,
       "50",
       "5",
       "5",
       {{"BlackNoudoIndex", "5"}, {"DPI", "400"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + c.type + c.dpi);
    Store("TabScanPanel", {});
    int userDensity = 0;
    int result = Run(-300, 15, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      Pick(p->Method(), c.method);
      Pick(p->Type(), c.type);
      Pick(p->Dpi(), c.dpi);
      if (c.density) Pick(p->Density(), c.density);
      if (c.slider != -999) Slide(p->Slider(), c.slider);
      EXPECT_EQ(std::string(c.method) == "間欠スキャン", p->CountEdit()->IsEnabled());
      p->CountEdit()->ChangeValue(c.count);
      p->DelayEdit()->ChangeValue(c.delay);
      p->IntervalEdit()->ChangeValue(c.interval);
      userDensity = p->PresetValue("ユーザ設定", 1);
      Press(p, IDC_PANEL_END);
    });
    EXPECT_EQ(1, result);
    EXPECT_EQ((std::vector<WPARAM>{SCAN_DONE}), m_target->m_codes);
    m_target->m_codes.clear();
    for (const auto& [key, value] : c.stored)
      EXPECT_EQ(value, IniValue("TabScanPanel", key.c_str())) << key;
    if (c.slider != -999) {
      EXPECT_EQ(c.slider, userDensity);
    }
    EXPECT_EQ("0", IniValue("TabScanPanel", "ScanRectNum"));
    EXPECT_FALSE(IniValue("Window Pos", "START POSX").empty());
  }
}

TEST_F(ScanSheetTest, IntervalValuesOutOfRangeAreRefused) {
  struct Case {
    const char *count, *delay, *interval, *message;
  };
  const Case cases[] = {
      {"0", "5", "5", "スキャン回数は 1 から 50 までの範囲で入力してください"},
      {"51", "5", "5", "スキャン回数は 1 から 50 までの範囲で入力してください"},
      {"2", "31", "5", "スキャナ起動遅延秒数は 0 から 30 までの範囲で入力してください"},
      {"2", "5", "-1", "間隔秒数は 0 から 30 までの範囲で入力してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    platform::ui::ClearModalRecords();
    int result = Run(2, 15,
                     [&](CScanSheetWnd& sheet) {
                       CScanPanelPage* p = sheet.Panel();
                       Pick(p->Method(), "間欠スキャン");
                       p->CountEdit()->ChangeValue(c.count);
                       p->DelayEdit()->ChangeValue(c.delay);
                       p->IntervalEdit()->ChangeValue(c.interval);
                       Press(p, IDC_PANEL_SCAN);
                       EXPECT_EQ(0, sheet.GetReturnCode());  // still open
                       Press(p, IDC_PANEL_CANCEL);
                     },
                     {IDOK});
    EXPECT_EQ(0, result);
    std::vector<platform::ui::ModalRecord> boxes;
    for (const auto& r : platform::ui::ModalRecords())
      if (r.kind == platform::ui::ModalKind::MessageBox) boxes.push_back(r);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(c.message, boxes[0].text);
    EXPECT_EQ("スキャン", boxes[0].caption);
    EXPECT_TRUE(m_target->m_pages.empty());
  }
}

// The areas drawn on the preview are the pages delivered, in their order;
// a one-page run closes after its page.
TEST_F(ScanSheetTest, SheetOpenedThroughTheLibraryDeliversPages) {
  struct Case {
    int mode;
    const char* type;
    const char* dpi;
    std::vector<std::vector<int>> areas;  // left, top, width, height (0.1 mm)
    int bits;
    size_t pages;
    int result;
  };
  const Case cases[] = {
      {-300, "グレースケール", "100", {{100, 200, 500, 300}}, 8, 1, 1},
      {3, "カラー", "100", {{0, 0, 400, 300}, {500, 600, 300, 200}}, 24, 2, 0},
      // One page wanted of two areas: only the first.
      {-300, "モノクロ", "300", {{0, 0, 400, 300}, {500, 600, 300, 200}}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + c.type);
    Store("TabScanPanel", {});
    m_target->m_pages.clear();
    m_target->m_codes.clear();
    int result = Run(c.mode, 15, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      for (const auto& a : c.areas) {
        p->Areas()->AddArea(a[0], a[1], a[2], a[3], "");
        sheet.Preview()->AddArea(a[0], a[1], a[2], a[3], false);
      }
      EXPECT_EQ(static_cast<int>(c.areas.size()), p->Areas()->GetAreaCount());
      Pick(p->Type(), c.type);
      Pick(p->Dpi(), c.dpi);
      if (std::string(c.type) == "モノクロ") Pick(p->Density(), "新聞");
      Press(p, IDC_PANEL_SCAN);
      if (!sheet.GetReturnCode()) Press(p, IDC_PANEL_CANCEL);
    });
    EXPECT_EQ(c.result, result);
    ASSERT_EQ(c.pages, m_target->m_pages.size());
    const int dpi = std::atoi(c.dpi);
    for (size_t i = 0; i < c.pages; ++i) {
      EXPECT_NEAR(Pixels(c.areas[i][2], dpi), m_target->m_pages[i].width, 3) << i;
      EXPECT_NEAR(Pixels(c.areas[i][3], dpi), m_target->m_pages[i].height, 3) << i;
      EXPECT_EQ(c.bits, m_target->m_pages[i].bits);
    }
    EXPECT_EQ(c.result == 1 ? SCAN_DONE : SCAN_CANCELLED, m_target->m_codes.back());
    // A finished run keeps its areas for the next.
    if (c.result == 1) {
      EXPECT_EQ(std::to_string(c.areas.size()), IniValue("TabScanPanel", "ScanRectNum"));
    }
  }
}

// A feeder scan is stopped by the user, with the cancel button or Escape,
// after the page in hand: the pages read stay with the receiver, the run
// ends as cancelled, and the status line told which page was being read.
TEST_F(ScanSheetTest, CancelDuringAFeederScanStopsAfterThePageInHand) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "cancel button");
    Store("TabScanPanel", {});
    m_target->m_pages.clear();
    m_target->m_codes.clear();
    std::string statusWhileReading;
    bool cancelEnabled = false;
    int result = Run(-1, 15, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      Pick(p->Method(), "ADFスキャン");
      Pick(p->Type(), "グレースケール");
      Pick(p->Dpi(), "75");
      // The user's press comes while the next page is read.
      m_target->m_onPage = [&] {
        if (m_target->m_pages.size() != 1) return;
        sheet.CallAfter([&sheet, p, escape, &statusWhileReading, &cancelEnabled] {
          statusWhileReading = sheet.Status();
          cancelEnabled = p->FindWindow(IDC_PANEL_CANCEL)->IsEnabled() &&
                          !p->FindWindow(IDC_PANEL_SCAN)->IsEnabled();
          if (!escape) return Press(p, IDC_PANEL_CANCEL);
          wxKeyEvent key(wxEVT_CHAR_HOOK);
          key.m_keyCode = WXK_ESCAPE;
          key.SetEventObject(&sheet);
          sheet.ProcessWindowEvent(key);
        });
      };
      Press(p, IDC_PANEL_SCAN);
    });
    m_target->m_onPage = nullptr;
    EXPECT_EQ(0, result);
    EXPECT_EQ(2u, m_target->m_pages.size());
    EXPECT_EQ(SCAN_CANCELLED, m_target->m_codes.back());
    EXPECT_TRUE(cancelEnabled);
    EXPECT_EQ(0u, statusWhileReading.find("スキャン中です（2枚目"))
        << quillary::testing::DescribeCp932(statusWhileReading);
  }
}

// Scans at once: a black-and-white page that the device reads in grey (the
// automatic density) arrives in one bit, and the classic panel's stored
// density text names its preset.
TEST_F(ScanSheetTest, AtOnceBlackAndWhiteArrivesInOneBitWithItsStoredPreset) {
  struct Case {
    std::map<std::string, std::string> section;
    const char* classicText;  // [CTL PANEL] "NOUDO COMBOX STRING", or none
    int preset;
  } cases[] = {
      {{{"ScanType", "0"}}, nullptr, 6},
      {{{"ScanType", "0"}}, "自動", 6},
      {{{"ScanType", "0"}}, "雑誌．書籍", 2},
      {{{"ScanType", "0"}}, "3", 3},
      {{{"ScanType", "0"}, {"BlackNoudoIndex", "99999999999"}}, nullptr, 6},
      {{{"ScanType", "0"}, {"BlackNoudoIndex", "1"}}, "自動", 1},
  };
  for (const Case& c : cases) {
    Store("TabScanPanel", c.section);
    Store("CTL PANEL", {});
    if (c.classicText)
      WritePrivateProfileString("CTL PANEL", "NOUDO COMBOX STRING", c.classicText, m_ini.c_str());
    m_target->m_pages.clear();
    m_target->m_codes.clear();
    CScanSheet sheet(17);
    EXPECT_EQ(1, sheet.RunScan(platform::ui::GetHwnd(m_target), nullptr, "test:0", -200, 15));
    EXPECT_EQ(c.preset, sheet.m_densityPreset) << (c.classicText ? c.classicText : "none");
    ASSERT_EQ(1u, m_target->m_pages.size());
    EXPECT_EQ(1, m_target->m_pages[0].bits);
  }
}

TEST_F(ScanSheetTest, PrescanPaintsTheDeviceAndTheMouseDrawsAnArea) {
  bool painted = false;
  int rows = 0;
  Run(-300, 15, [&](CScanSheetWnd& sheet) {
    sheet.Show();
    quillary::testing::ShowAndActivate(&sheet);
    Press(sheet.Panel(), IDC_PANEL_PRESCAN);
    quillary::testing::RunFor(50);
    ASSERT_TRUE(sheet.Preview()->HasPicture());
    wxImage shown = sheet.Preview()->Rendered();
    int dark = 0, light = 0;
    for (int y = 0; y < shown.GetHeight(); y += 3)
      for (int x = 0; x < shown.GetWidth(); x += 3) {
        if (shown.GetRed(x, y) < 64) ++dark;
        if (shown.GetRed(x, y) > 192) ++light;
      }
    painted = dark > 20 && light > 20;
    quillary::testing::DragMouse(sheet.Preview(), wxPoint(30, 40), wxPoint(150, 200));
    quillary::testing::RunFor(100);
    rows = sheet.Panel()->Areas()->GetAreaCount();
    quillary::testing::SaveScreenshot(&sheet, "scan_sheet_area");
    Press(sheet.Panel(), IDC_PANEL_CANCEL);
  });
  EXPECT_TRUE(painted);
  EXPECT_EQ(1, rows);
}

// The prescan picture is kept in "Prescan.prv" when the sheet ends with OK
// (removed when the picture was erased) and shown again by the next sheet;
// cancelling leaves the file alone. The automatic area is drawn on the
// picture and stored with it.
TEST_F(ScanSheetTest, PrescanIsKeptAndTheAutomaticAreaDrawn) {
  Store("TabScanPanel", {});
  const std::string prv = m_folder.Win("Prescan.prv");
  auto exists = [&] { return GetFileAttributes(prv.c_str()) != INVALID_FILE_ATTRIBUTES; };
  struct Step {
    bool erase;  // erase the picture (answered Yes)
    bool ok;     // end with OK, else cancel
    bool shownAtStart;
    bool fileAfter;
  };
  const Step steps[] = {
      {false, true, true, true},  // after the prescan below
      {true, false, true, true},  // erased but cancelled: the file stays
      {true, true, true, false},  // erased and OK: no file
      {false, false, false, false},
  };
  std::string statusFace, areaName;
  DocRect autoRect;
  Run(-1, 15, [&](CScanSheetWnd& sheet) {
    statusFace = FromWx(sheet.FindWindow(IDC_SHEET_STATUS)->GetFont().GetFaceName());
    sheet.Show();
    quillary::testing::ShowAndActivate(&sheet);
    Press(sheet.Panel(), IDC_PANEL_PRESCAN);
    sheet.Panel()->OnAreaCommand(IDC_AREA_AUTO);
    ASSERT_EQ(1, sheet.Panel()->Areas()->GetAreaCount());
    areaName = sheet.Panel()->Areas()->Model().Row(0).name;
    ASSERT_TRUE(sheet.Preview()->GetAreaRect(0, autoRect));
    quillary::testing::SaveScreenshot(&sheet, "scan_sheet_auto_area");
    Press(sheet.Panel(), IDC_PANEL_END);
  });
  EXPECT_EQ(FromWx(platform::ui::CreatePointFont(90, "MS UI Gothic").GetFaceName()), statusFace);
  EXPECT_EQ("自動", areaName);
  EXPECT_GT(autoRect.Width(), 10);
  EXPECT_GT(autoRect.Height(), 10);
  EXPECT_TRUE(exists());
  EXPECT_EQ("1", IniValue("TabScanPanel", "AutoRange"));
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.erase) + std::to_string(s.ok));
    bool shown = false, automatic = false;
    DocRect again;
    Run(
        -1, 15,
        [&](CScanSheetWnd& sheet) {
          shown = sheet.Preview()->HasPicture();
          automatic = sheet.Preview()->AutoArea();
          sheet.Preview()->GetAreaRect(0, again);
          if (s.erase) sheet.OnTool(IDC_SHEET_ERASE);
          Press(sheet.Panel(), s.ok ? IDC_PANEL_END : IDC_PANEL_CANCEL);
        },
        s.erase ? std::vector<int>{IDYES} : std::vector<int>{});
    EXPECT_EQ(s.shownAtStart, shown);
    EXPECT_TRUE(automatic);
    if (shown) {
      EXPECT_EQ(autoRect.Width(), again.Width());
    }
    EXPECT_EQ(s.fileAfter, exists());
  }
}

// Sources with needs of their own, with the test device standing in for
// them: the first feeder page read at the whole glass is cut to the area,
// and a flatbed driver opened afresh after each page is given the scan's
// settings again. Either way every page is the area at the resolution.
TEST_F(ScanSheetTest, SourceQuirksKeepThePagesRight) {
  struct Case {
    const char* quirk;
    const char* method;
    int mode;
  };
  const Case cases[] = {
      {"crop", "ADFスキャン", 2},
      {"reopen", "間欠スキャン", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quirk);
    const QuirkSourceNames kept = QuirkNames();
    (std::string(c.quirk) == "crop" ? QuirkNames().feederCrop
                                    : QuirkNames().reopenFlatbed) = {"test:0"};
    Store("TabScanPanel", {});
    m_target->m_pages.clear();
    Run(c.mode, 15, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      p->Areas()->AddArea(100, 200, 500, 300, "");
      sheet.Preview()->AddArea(100, 200, 500, 300, false);
      Pick(p->Method(), c.method);
      p->CountEdit()->ChangeValue("2");
      p->DelayEdit()->ChangeValue("0");
      p->IntervalEdit()->ChangeValue("0");
      Pick(p->Type(), "グレースケール");
      Pick(p->Dpi(), "100");
      Press(p, IDC_PANEL_SCAN);
      if (!sheet.GetReturnCode()) Press(p, IDC_PANEL_CANCEL);
    });
    QuirkNames() = kept;
    ASSERT_EQ(2u, m_target->m_pages.size());
    for (const Received& r : m_target->m_pages) {
      EXPECT_NEAR(Pixels(500, 100), r.width, 3);
      EXPECT_NEAR(Pixels(300, 100), r.height, 3);
      EXPECT_EQ(8, r.bits);
    }
  }
}

}  // namespace
}  // namespace scansheet_test
