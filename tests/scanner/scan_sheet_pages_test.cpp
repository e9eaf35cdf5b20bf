// The scan sheet's other pages and tool bars on SANE's test device: the
// density page, the saved settings, the preview tool bar and the area tool
// bar.
#include <wx/artprov.h>

#include <cstring>

#include "platform/fs/fileapi.h"
#include "scanner/reg_param_file.h"
#include "tests/scanner/scan_sheet_fixture.h"

namespace scansheet_test {
namespace {

// TestTwain fills in the source's name and default presets; the presets stored under that name are
// then read on top, so the order matters. Called after a run, it shows what the run left in the
// settings file.
TwainSourceInfo ProbedPresets() {
  TwainSourceInfo info;
  platform::scan::TestTwain(nullptr, "test:0", &info, 2);
  platform::scan::ReadIniForTestStatNoudo(info.settingsName, &info);
  return info;
}

// The id must belong to a text control on the page.
std::string Cell(wxWindow* page, int id) {
  return FromWx(dynamic_cast<wxTextCtrl*>(page->FindWindow(id))->GetValue());
}

// Typed cells are corrected in place and applied to the presets the scan
// panel and the next run use; defaults and undo restore as they should.
TEST_F(ScanSheetTest, DensityPageCellsGiveTheStoredPresets) {
  // The defaults are the source's own; the current pairs differ from them.
  TwainSourceInfo start = ProbedPresets();
  // Moves every current value off its default, row 3 for example by 13 and 23, so that the
  // defaults and undo buttons give different results in every row.
  for (int i = 0; i < 10; ++i) {
    start.presets[i][0] = start.defaultPresets[i][0] + 10 + i;
    start.presets[i][1] = start.defaultPresets[i][1] + 20 + i;
  }
  // Written before the run, because the sheet reads its presets from the settings file.
  platform::scan::WriteIniForTestStatNoudo(start.settingsName, &start);
  struct Case {
    int cell;
    const char *typed, *shown;
    int preset, which;  // where the value lands
  };
  // The cell numbers don't follow the preset numbers throughout: 2214 is preset 4, but 2215 is
  // preset 7. Only 200 and -300 lie outside the range, and they account for the two warnings
  // counted at the end.
  const Case cases[] = {
      {2210, "1a2", "12", 0, 0},    {2211, "", "0", 1, 0},    {2212, "200", "128", 2, 0},
      {2214, "-300", "-128", 4, 0}, {2215, "-7", "-7", 7, 0}, {2226, "33", "33", 8, 1},
  };
  Store("TabScanPanel", {});
  std::string afterDefaults, afterUndo, userAfterUndo;
  int panelValue = 0;
  int result = Run(-300, 15,
                   [&](CScanSheetWnd& sheet) {
                     CDlgNoudo* page = sheet.DensityPage();
                     // A failed ASSERT leaves only this handler; Run then ends the sheet as
                     // cancelled.
                     ASSERT_NE(nullptr, page);
                     EXPECT_FALSE(page->FindWindow(IDC_SHEET_NOUDO_UNDO)->IsEnabled());
                     // The document kinds show no contrast on this page.
                     EXPECT_FALSE(page->FindWindow(2220)->IsShown());
                     EXPECT_TRUE(page->FindWindow(2225)->IsShown());
                     // Both buttons are tried before anything is typed, so the typed values land
                     // on presets that undo has already put back.
                     Press(page, IDC_SHEET_NOUDO_DEFAULTS);
                     afterDefaults = Cell(page, 2210);
                     Press(page, IDC_SHEET_NOUDO_UNDO);
                     afterUndo = Cell(page, 2210);
                     // The density page is brought to the front first, so that tab 0 after the set
                     // button shows that the button switched pages.
                     sheet.Tabs()->SetSelection(1);
                     for (const Case& c : cases) {
                       dynamic_cast<wxTextCtrl*>(page->FindWindow(c.cell))->SetValue(c.typed);
                       EXPECT_EQ(c.shown, Cell(page, c.cell)) << c.cell;
                     }
                     EXPECT_TRUE(page->FindWindow(IDC_SHEET_NOUDO_UNDO)->IsEnabled());
                     Press(page, IDC_SHEET_NOUDO_SET);
                     EXPECT_EQ(0, sheet.Tabs()->GetSelection());
                     // The panel sees the new preset without being reopened: 12 is what "1a2"
                     // became in cell 2210, preset 0.
                     panelValue = sheet.Panel()->PresetValue("新聞", 1);
                     Press(sheet.Panel(), IDC_PANEL_END);
                   },
                   {IDOK, IDOK});
  EXPECT_EQ(1, result);
  EXPECT_EQ(std::to_string(start.defaultPresets[0][0]), afterDefaults);
  EXPECT_EQ(std::to_string(start.presets[0][0]), afterUndo);
  EXPECT_EQ(12, panelValue);
  // Read again from the file, so this checks what was stored and not what the page showed.
  TwainSourceInfo stored = ProbedPresets();
  for (const Case& c : cases)
    EXPECT_EQ(std::atoi(c.shown), stored.presets[c.preset][c.which]) << c.cell;
  // Undo leaves the black-and-white user setting at the default.
  EXPECT_EQ(start.defaultPresets[5][0], stored.presets[5][0]);
  // The defaults button was pressed before undo, so a preset equal to its opening value has really
  // been restored; preset 5 is the one left out.
  EXPECT_EQ(start.presets[6][0], stored.presets[6][0]);
  size_t warnings = 0;
  for (const auto& r : platform::ui::ModalRecords())
    if (r.kind == platform::ui::ModalKind::MessageBox) {
      ++warnings;
      EXPECT_EQ("-128から128までの範囲で入力してください", r.text);
    }
  EXPECT_EQ(2u, warnings);
}

}  // namespace

namespace {

void SelectRow(wxListCtrl* list, long row) {
  // The state mask names both bits, so the row becomes selected and focused together, as with a
  // click.
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  // Lets the event loop run for a moment, so that the page has handled the selection before a
  // button is pressed.
  quillary::testing::RunFor(20);
}

// The panel's settings stored under a name, listed, recalled into the panel
// and deleted; the file keeps what the list shows.
TEST_F(ScanSheetTest, SavedSettingsPageStoresRecallsAndDeletes) {
  // An empty section makes the panel start from its own defaults instead of another run's
  // settings.
  Store("TabScanPanel", {});
  std::vector<std::string> shown, rowA, rowB;
  std::string cutName, recalledType, recalledDpi;
  // The starting values here and on the next line are ones the checks reject, so a handler that
  // stops early can't pass.
  int recalledAreas = -1, rowsAfterDelete = -1, tabAfterRecall = -1;
  bool storeEnabledForSpaces = true;
  int result = Run(-300, 15,
                   [&](CScanSheetWnd& sheet) {
                     CScanPanelPage* p = sheet.Panel();
                     CRegistPage* saved = sheet.SavedPage();
                     ASSERT_NE(nullptr, saved);
                     p->Areas()->AddArea(100, 200, 500, 300, "");
                     // The list and the preview keep their areas separately, so a test that adds
                     // one by hand has to give it to both. The numbers are tenths of a millimetre:
                     // 100 is shown as 10.0 in the saved row.
                     sheet.Preview()->AddArea(100, 200, 500, 300, false);
                     Pick(p->Type(), "グレースケール");
                     Pick(p->Dpi(), "150");
                     sheet.Tabs()->SetSelection(2);
                     // The page shows what would be stored, so it must already follow the type and
                     // resolution picked on the panel.
                     shown = saved->Shown();
                     // A full-width space followed by a plain one: a name made of spaces only
                     // counts as empty and can't be stored.
                     saved->NameEdit()->SetValue(ToWx("　 "));
                     storeEnabledForSpaces = saved->FindWindow(IDC_REGIST_STORE)->IsEnabled();
                     std::string longName;
                     for (int i = 0; i < 23; ++i) longName += "あ";
                     saved->NameEdit()->SetValue(ToWx(longName));
                     cutName = FromWx(saved->NameEdit()->GetValue());
                     saved->NameEdit()->SetValue("A");
                     saved->SaveAreas()->SetValue(true);
                     Press(saved, IDC_REGIST_STORE);
                     // A second entry without areas, in black and white at 300 dpi.
                     sheet.Tabs()->SetSelection(0);
                     Pick(p->Type(), "モノクロ");
                     Pick(p->Dpi(), "300");
                     Pick(p->Density(), "新聞");
                     sheet.Tabs()->SetSelection(2);
                     saved->NameEdit()->SetValue("B");
                     // Entry B is stored with the area still on the panel, so the "設定なし" in its
                     // row comes from this box alone.
                     saved->SaveAreas()->SetValue(false);
                     Press(saved, IDC_REGIST_STORE);
                     rowA = saved->RowTexts(0);
                     rowB = saved->RowTexts(1);
                     // Recall A: the panel takes its settings and areas again.
                     p->SetAreas({}, {});
                     SelectRow(saved->List(), 0);
                     // The panel now holds B's type and resolution and no area, so all that is
                     // checked after this must come from entry A.
                     Press(saved, IDC_REGIST_RECALL);
                     tabAfterRecall = sheet.Tabs()->GetSelection();
                     recalledType = Selected(p->Type());
                     recalledDpi = Selected(p->Dpi());
                     recalledAreas = p->Areas()->GetAreaCount();
                     // Recalling switched to the scan panel, so the saved page is brought back
                     // before the deletion.
                     sheet.Tabs()->SetSelection(2);
                     SelectRow(saved->List(), 1);
                     Press(saved, IDC_REGIST_DELETE);
                     rowsAfterDelete = saved->List()->GetItemCount();
                     Press(p, IDC_PANEL_CANCEL);
                   },
                   {IDOK});
  // The sheet is cancelled, yet the entries stay: the page writes them to RegistData.ini itself,
  // apart from the panel's settings.
  EXPECT_EQ(0, result);
  EXPECT_EQ((std::vector<std::string>{"通常(1枚)", "グレースケール", "150", "自動"}), shown);
  EXPECT_FALSE(storeEnabledForSpaces);
  // The name is limited in bytes: 23 characters of two bytes make 46, and 44 are kept, which is 22
  // whole characters.
  EXPECT_EQ(44u, cutName.size());
  EXPECT_EQ((std::vector<std::string>{"A", "通常(1枚)", "グレースケール", "150", "自動",
                                      "カスタム(10.0, 20.0, 50.0, 30.0)"}),
            rowA);
  EXPECT_EQ((std::vector<std::string>{"B", "通常(1枚)", "モノクロ", "300", "新聞", "設定なし"}),
            rowB);
  EXPECT_EQ(0, tabAfterRecall);
  EXPECT_EQ("グレースケール", recalledType);
  EXPECT_EQ("150", recalledDpi);
  EXPECT_EQ(1, recalledAreas);
  EXPECT_EQ(1, rowsAfterDelete);
  const std::string regist = m_folder.Win("RegistData.ini");
  // A missing section or key reads as an empty string, which is how the deleted entry is
  // recognised below.
  auto value = [&](const char* section, const char* key) {
    char buffer[256] = {};
    GetPrivateProfileString(section, key, "", buffer, sizeof buffer, regist.c_str());
    return std::string(buffer);
  };
  EXPECT_EQ("A", value("DataEntry1", "EntryName"));
  EXPECT_EQ("1", value("DataEntry1", "ScanType"));
  EXPECT_EQ("150", value("DataEntry1", "DPI"));
  EXPECT_EQ("1", value("DataEntry1", "ScanRectNum"));
  EXPECT_EQ("100,200,500,300,カスタム", value("DataEntry1", "ScanRect1"));
  EXPECT_EQ("", value("DataEntry2", "EntryName"));
  EXPECT_EQ("1", value("Reference", "EntryNum"));
  // Deleting the second entry lowers EntryNum to 1, but LastEntry still reads 2.
  EXPECT_EQ("2", value("Reference", "LastEntry"));
}

// Areas the classic dialog kept in its preview's pixels come over in
// tenths of a millimetre: scaled by the stored preview size on each axis,
// else at that preview's own scale; sizes in millimetres are multiplied.
TEST_F(ScanSheetTest, ClassicAreasComeOverInTenths) {
  const TwainSourceInfo info = ProbedPresets();
  // maxArea is left, top, right, bottom, so these are the width and height of the largest scan.
  const int mw = info.maxArea[2] - info.maxArea[0], mh = info.maxArea[3] - info.maxArea[1];
  struct Case {
    const char* fullRect;  // [PREVIEW] "FULLRECT" (left, right, top, bottom), null none
    int areaCode;
    std::string expected;
  };
  // The first case scales each edge and subtracts afterwards, and the order matters in whole
  // numbers: with a width of 2150 the edges 110 and 10 give 591 - 53 = 538, while scaling the
  // difference of 100 gives 537. Without a stored size the factor is 6, so 10 becomes 60 and the
  // width 100 becomes 600. Area code 14 multiplies by 10 and ignores the stored size.
  const Case cases[] = {
      {"0,400,0,200", 1,
       std::to_string(10 * mw / 400) + "," + std::to_string(20 * mh / 200) + "," +
           std::to_string(110 * mw / 400 - 10 * mw / 400) + "," +
           std::to_string(60 * mh / 200 - 20 * mh / 200) + ",カスタム"},
      {nullptr, 1, "60,120,600,240,カスタム"},
      {"0,400,0,200", 14, "100,200,1000,400,カスタム"},
  };
  const std::string regist = m_folder.Win("RegistData.ini");
  const std::string prm = m_folder.Win("RegParam.prm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Both files go, so that each case converts its own record and can't read an entry left by the
    // one before.
    DeleteFile(regist.c_str());
    DeleteFile(prm.c_str());
    WritePrivateProfileString("PREVIEW", nullptr, nullptr, m_ini.c_str());
    if (c.fullRect) WritePrivateProfileString("PREVIEW", "FULLRECT", c.fullRect, m_ini.c_str());
    {
      // The block ends the file object's life before the sheet is opened on the same file.
      CRegParamFile file;
      ASSERT_TRUE(file.Open(prm).usable);
      RegParamRecord r;
      r.settingName = "枠";
      r.dpi = 300;
      r.areaCode = static_cast<int8_t>(c.areaCode);
      // Left, top, right, bottom; the converted entry holds left, top, width and height instead.
      const int rect[4] = {10, 20, 110, 60};
      for (int k = 0; k < 4; ++k) r.areaRect[k] = rect[k];
      ASSERT_GE(file.WriteRecord(-1, r), 0);
    }
    Store("TabScanPanel", {});
    // Opening the sheet and cancelling is enough to bring the areas over.
    Run(-300, 15, [&](CScanSheetWnd& sheet) { Press(sheet.Panel(), IDC_PANEL_CANCEL); });
    char buffer[256] = {};
    GetPrivateProfileString("DataEntry1", "ScanRect1", "", buffer, sizeof buffer, regist.c_str());
    EXPECT_EQ(c.expected, buffer);
  }
}

}  // namespace

namespace {

// The preview tool bar: tools need a picture, a click on a tool reaches the
// sheet, zoom steps and erasing act on the preview.
TEST_F(ScanSheetTest, PreviewToolbarFollowsThePicture) {
  // What the tool bar and preview show at one moment. Five are taken in order and compared with
  // the expected list after the run.
  struct State {
    bool zoomMenu, zoomTool, erase, areaChecked, zoomChecked;
    int zoom;
    bool picture;
  };
  std::vector<State> states;
  std::string eraseTip;
  std::vector<std::string> picturesNotFromTheTheme;
  Run(-300, 15,
      [&](CScanSheetWnd& sheet) {
        CToolbarHost* bar = sheet.Toolbar();
        // The tools are drawn with the desktop's icons.
        const std::pair<int, const char*> icons[] = {{IDC_SHEET_ZOOM_TOOL, "zoom-in"},
                                                     {IDC_SHEET_AREA_TOOL, "zoom-fit-best"},
                                                     {IDC_SHEET_ERASE, "edit-clear"}};
        for (const auto& [id, name] : icons) {
          const wxImage shown = bar->ToolBar()->FindById(id)->GetNormalBitmap().ConvertToImage();
          const wxImage theme =
              wxArtProvider::GetBitmap(name, wxART_TOOLBAR, wxSize(20, 20)).ConvertToImage();
          // The sizes are compared first, because memcmp reads as many bytes as the shown picture
          // has, three per pixel, from both.
          if (!theme.IsOk() || shown.GetSize() != theme.GetSize() ||
              std::memcmp(shown.GetData(), theme.GetData(),
                          static_cast<size_t>(shown.GetWidth()) * shown.GetHeight() * 3) != 0)
            picturesNotFromTheTheme.push_back(name);
        }
        auto note = [&] {
          states.push_back({bar->IsEnabled(IDC_SHEET_ZOOM_MENU),
                            bar->IsEnabled(IDC_SHEET_ZOOM_TOOL), bar->IsEnabled(IDC_SHEET_ERASE),
                            bar->IsChecked(IDC_SHEET_AREA_TOOL),
                            bar->IsChecked(IDC_SHEET_ZOOM_TOOL), sheet.Preview()->Zoom(),
                            sheet.Preview()->HasPicture()});
        };
        eraseTip = bar->ToolTip(IDC_SHEET_ERASE);
        note();                             // 0: no picture
        // Without a picture the command must change nothing, so state 1 equals state 0.
        sheet.OnTool(IDC_SHEET_ZOOM_TOOL);  // refused without a picture
        note();                             // 1
        Press(sheet.Panel(), IDC_PANEL_PRESCAN);
        note();                              // 2: picture
        // The zoom commands are numbered in a row: the first plus 2 gives a zoom value of 3.
        sheet.OnTool(IDC_SHEET_ZOOM_1 + 2);  // 1/3
        // A click on the tool bar reaches the sheet as the tool's command.
        wxCommandEvent click(wxEVT_TOOL, IDC_SHEET_ZOOM_TOOL);
        // Sent to the tool bar instead of calling OnTool, to check that the command finds its way
        // to the sheet.
        bar->ToolBar()->ProcessWindowEvent(click);
        note();                         // 3
        sheet.OnTool(IDC_SHEET_ERASE);  // answered Yes
        note();                         // 4
        Press(sheet.Panel(), IDC_PANEL_CANCEL);
      },
      {IDYES});
  EXPECT_EQ("プレビュー消去 (Ctrl+E)", eraseTip);
  // The first name is read only when the check fails, so an empty list isn't indexed.
  EXPECT_TRUE(picturesNotFromTheTheme.empty()) << picturesNotFromTheTheme[0];
  // Stops here if the handler ended early, since the loop below reads five states.
  ASSERT_EQ(5u, states.size());
  auto same = [](const State& a, const State& b) {
    return a.zoomMenu == b.zoomMenu && a.zoomTool == b.zoomTool && a.erase == b.erase &&
           a.areaChecked == b.areaChecked && a.zoomChecked == b.zoomChecked && a.zoom == b.zoom &&
           a.picture == b.picture;
  };
  // The prescan enables the tools but keeps zoom 6. Erasing disables them again and returns the
  // zoom from 3 to 6, while the zoom tool stays the checked one.
  const State expected[] = {
      {false, false, false, true, false, 6, false}, {false, false, false, true, false, 6, false},
      {true, true, true, true, false, 6, true},     {true, true, true, false, true, 3, true},
      {false, false, false, false, true, 6, false},
  };
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(same(expected[i], states[i])) << i;
}

}  // namespace

namespace {

// The area tool bar adds preset areas, reorders and deletes them in the list
// and on the preview alike, and offers only what fits.
TEST_F(ScanSheetTest, AreaToolbarAddsOrdersAndDeletesAreas) {
  struct Step {
    int command;  // 0: select row `row`
    int row;
    int count;
    const char* first;  // class of row 0 ("" none)
    bool canAdd, canUp, canDelete;
  };
  // The steps build on each other. 2052 adds "A4" and 2072 adds "名刺" below it and selects it, so
  // it can move up. Moved to row 0 it can't go further, and deleting the selected row leaves "A4".
  // The automatic command is a switch: on, it disables adding; the second press turns it off.
  const Step steps[] = {
      {0, -1, 0, "", true, false, false},
      {2052, 0, 1, "A4", true, false, true},
      {2072, 0, 2, "A4", true, true, true},  // the new area is selected
      {0, 1, 2, "A4", true, true, true},
      {IDC_AREA_UP, 0, 2, "名刺", true, false, true},
      {IDC_AREA_DELETE, 0, 1, "A4", true, false, true},
      {IDC_AREA_DELETE_ALL, 0, 0, "", true, false, false},  // answered Yes
      {IDC_AREA_AUTO, 0, 0, "", false, false, false},
      {IDC_AREA_AUTO, 0, 0, "", true, false, false},
  };
  Store("TabScanPanel", {});
  Run(20, 15,
      [&](CScanSheetWnd& sheet) {
        CScanPanelPage* p = sheet.Panel();
        CToolbarHost* bar = p->AreaBar();
        for (const Step& s : steps) {
          SCOPED_TRACE(s.command);
          if (s.command == 0 && s.row >= 0) {
            p->Areas()->SelectRow(s.row);
            // After a selection made from code the test refreshes the tool bar itself. The first
            // step has row -1 and only checks the opening state.
            p->UpdateAreaBar();
          } else if (s.command != 0) {
            p->OnAreaCommand(s.command);
          }
          // Has to hold before row 0 is read below.
          ASSERT_EQ(s.count, p->Areas()->GetAreaCount());
          EXPECT_EQ(s.count, sheet.Preview()->AreaCount());
          if (s.count > 0) {
            EXPECT_EQ(s.first, p->Areas()->Model().Row(0).name);
            DocRect r;
            ASSERT_TRUE(sheet.Preview()->GetAreaRect(0, r));
            // Comparing the width of row 0 in both places shows that the preview was reordered
            // too, not just that the counts agree.
            EXPECT_EQ(p->Areas()->Model().Row(0).width, r.Width());
          }
          EXPECT_EQ(s.canAdd, bar->IsEnabled(IDC_AREA_NEW));
          EXPECT_EQ(s.canUp, bar->IsEnabled(IDC_AREA_UP));
          EXPECT_EQ(s.canDelete, bar->IsEnabled(IDC_AREA_DELETE_ALL));
        }
        // Ten areas at most.
        for (int i = 0; i < 12; ++i) p->OnAreaCommand(2072);
        // The steps above end with an empty list and automatic off. Of the twelve requests the
        // last two are ignored, and the button for a new area is disabled at the limit.
        EXPECT_EQ(10, p->Areas()->GetAreaCount());
        EXPECT_FALSE(bar->IsEnabled(IDC_AREA_NEW));
        Press(p, IDC_PANEL_CANCEL);
      },
      {IDYES});
}

}  // namespace

}  // namespace scansheet_test
