// The scan sheet's keys, pressed through the X server: the scan panel's
// area keys, Enter and Escape on each page, and the scan button taking the
// first focus.
#include "tests/scanner/scan_sheet_fixture.h"

namespace scansheet_test {
namespace {

using quillary::testing::PressKey;
using quillary::testing::RunFor;
using quillary::testing::ShowAndActivate;

std::vector<std::string> AreaNames(CScanPanelPage* p) {
  std::vector<std::string> out;
  for (int i = 0; i < p->Areas()->GetAreaCount(); ++i)
    out.push_back(p->Areas()->Model().Row(i).name);
  return out;
}

// The area keys act on the list and the preview alike, once per press, and
// leave the interval fields and the in-place editor alone.
TEST_F(ScanSheetTest, PanelKeysWorkTheAreas) {
  Store("TabScanPanel", {{"ScanRectNum", "3"},
                         {"ScanRect1", "0,0,2100,2970,A4"},
                         {"ScanRect2", "0,0,1480,2100,A5"},
                         {"ScanRect3", "0,0,1820,2570,B5"},
                         {"ScanMode", "間欠スキャン"}});
  enum Where { kList, kCount, kEditing };
  struct Step {
    Where where;
    int select;  // row selected first, -1 keep
    int key, modifiers;
    std::vector<std::string> names;
    bool numbers, automatic, editing;
  };
  const Step steps[] = {
      {kList, -1, 't', wxMOD_CONTROL, {"A4", "A5", "B5"}, false, false, false},
      {kList, -1, 't', wxMOD_CONTROL, {"A4", "A5", "B5"}, true, false, false},
      {kList, 2, WXK_UP, wxMOD_SHIFT, {"A4", "B5", "A5"}, true, false, false},
      {kList, 0, WXK_DOWN, wxMOD_SHIFT, {"B5", "A4", "A5"}, true, false, false},
      // Delete in an interval field is the field's own.
      {kCount, 0, WXK_DELETE, 0, {"B5", "A4", "A5"}, true, false, false},
      // Escape in the in-place editor ends the editing only.
      {kEditing, 0, WXK_ESCAPE, 0, {"B5", "A4", "A5"}, true, false, false},
      {kEditing, 0, WXK_DELETE, 0, {"B5", "A4", "A5"}, true, false, true},
      {kList, 1, WXK_DELETE, 0, {"B5", "A5"}, true, false, false},
      {kList, -1, WXK_DELETE, wxMOD_SHIFT, {}, true, false, false},  // answered Yes
      {kList, -1, 'a', wxMOD_CONTROL, {}, true, true, false},
      {kList, -1, 'a', wxMOD_CONTROL, {}, true, false, false},
  };
  wxWindow* firstFocus = nullptr;
  wxWindow* scanButton = nullptr;
  int result = Run(-1, 15,
                   [&](CScanSheetWnd& sheet) {
                     sheet.Show();
                     ShowAndActivate(&sheet);
                     RunFor(100);
                     CScanPanelPage* p = sheet.Panel();
                     firstFocus = wxWindow::FindFocus();
                     scanButton = p->FindWindow(IDC_PANEL_SCAN);
                     for (const Step& s : steps) {
                       SCOPED_TRACE(testing::Message() << s.key << " " << s.modifiers);
                       if (s.select >= 0) p->Areas()->SelectRow(s.select);
                       wxWindow* target = p->Areas();
                       if (s.where == kCount) target = p->CountEdit();
                       if (s.where == kEditing) {
                         p->Areas()->SetFocus();
                         ASSERT_TRUE(p->Areas()->BeginEdit(2));
                         target = p->Areas()->Editor();
                       }
                       PressKey(target, s.key, s.modifiers);
                       EXPECT_EQ(s.names, AreaNames(p));
                       EXPECT_EQ(static_cast<int>(s.names.size()), sheet.Preview()->AreaCount());
                       EXPECT_EQ(s.numbers, p->AreaBar()->IsChecked(IDC_AREA_NUMBERS));
                       EXPECT_EQ(s.automatic, p->AutoArea());
                       EXPECT_EQ(s.editing, p->Areas()->Editing());
                       if (p->Areas()->Editing()) p->Areas()->EndEdit(false);
                       EXPECT_EQ(0, sheet.GetReturnCode());  // still open
                     }
                     Press(p, IDC_PANEL_CANCEL);
                   },
                   {IDYES});
  EXPECT_EQ(0, result);
  EXPECT_EQ(scanButton, firstFocus);
}

// Enter and Escape: OK and cancel on the scan panel and the saved-settings
// page, nothing on the density page.
TEST_F(ScanSheetTest, EnterAndEscapeEndTheSheetByPage) {
  struct Case {
    int tab;
    int key;
    int result;  // of the run
    bool saved;  // the panel's settings were written
  };
  const Case cases[] = {
      {0, WXK_RETURN, 1, true},  {0, WXK_ESCAPE, 0, false}, {2, WXK_RETURN, 1, true},
      {2, WXK_ESCAPE, 0, false}, {1, WXK_ESCAPE, 0, false},  // ignored; the cancel button ends the
                                                             // run
      {1, WXK_RETURN, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tab << " " << c.key);
    Store("TabScanPanel", {});
    bool stayed = false;
    int result = Run(-1, 15, [&](CScanSheetWnd& sheet) {
      sheet.Show();
      ShowAndActivate(&sheet);
      sheet.Tabs()->SetSelection(static_cast<size_t>(c.tab));
      RunFor(50);
      wxWindow* page = sheet.Tabs()->GetCurrentPage();
      wxWindow* target = page;
      for (wxWindow* child : page->GetChildren())
        if (child->IsShown() && child->IsEnabled() && child->AcceptsFocus()) {
          target = child;
          break;
        }
      PressKey(target, c.key);
      stayed = sheet.GetReturnCode() == 0;
      if (stayed) Press(sheet.Panel(), IDC_PANEL_CANCEL);
    });
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.tab == 1, stayed);
    EXPECT_EQ(c.saved, !IniValue("TabScanPanel", "DPI").empty());
  }
}

}  // namespace
}  // namespace scansheet_test
