// The scanner library's small windows driven through their handlers: the
// interval countdown, the next-card prompt, the tip over the preview, the
// density presets page and the dedicated-model choice.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/scan/partwain.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "scanner/dlg_next_card.h"
#include "scanner/dlg_noudo.h"
#include "scanner/dlg_scan_countdown.h"
#include "scanner/dlg_scan_timer.h"
#include "scanner/dlg_scanner_select.h"
#include "scanner/dlg_special_scanner.h"
#include "scanner/scriptwain.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::ui::FromWx;
using platform::ui::ModalRecords;
using platform::ui::ScriptMessageBox;
using platform::ui::ScriptToolkitDialog;
using platform::ui::ToWx;
using quillary::testing::CTempFolder;
using namespace scanner;

// Gives each test its own shown frame to parent the windows on. Dialogs are never run by a person:
// a test queues a handler with ScriptToolkitDialog, the window's Run then meets that handler, and
// the handler calls Tick or Stop itself, so no real time has to pass.
class ScanPrompts : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "scan");
    m_frame->Show();
  }
  void TearDown() override {
    // Destroy takes the frame's child windows with it, which is what ends the pages that NoudoPage
    // opens and leaves open.
    m_frame->Destroy();
    CGuiTest::TearDown();
  }
  wxFrame* m_frame = nullptr;
};

TEST_F(ScanPrompts, CountdownRunsOutOrIsStopped) {
  // One object serves all the runs below, so each Run has to start its count afresh.
  CDlgScanCountdown countdown(m_frame);
  // Nothing to count: no window at all.
  EXPECT_EQ(0, countdown.Run(0, 5));
  EXPECT_EQ(0, countdown.Run(3, 0));
  EXPECT_TRUE(ModalRecords().empty());

  int ticks = 0;
  ScriptToolkitDialog([&](wxDialog& d) {
    auto& c = dynamic_cast<CDlgScanCountdown&>(d);
    // The second argument of Run is the seconds to count and shows in 1048; the first only shows
    // in 1047.
    EXPECT_EQ("5", FromWx(c.FindWindow(1048)->GetLabel()));
    EXPECT_EQ("2", FromWx(c.FindWindow(1047)->GetLabel()));
    // A return code of 0 means still open. Only Tick can end this loop: 5 seconds take five ticks,
    // and the fifth sets IDOK.
    while (c.GetReturnCode() == 0) {
      c.Tick();
      ++ticks;
    }
    return c.GetReturnCode();
  });
  EXPECT_EQ(IDOK, countdown.Run(2, 5));
  EXPECT_EQ(5, ticks);
  EXPECT_EQ(0, countdown.SecondsLeft());

  ScriptToolkitDialog([&](wxDialog& d) {
    auto& c = dynamic_cast<CDlgScanCountdown&>(d);
    c.Tick();
    c.Stop();
    return c.GetReturnCode();
  });
  // One tick takes 5 to 4, then Stop ends the run and leaves the rest on the counter. The 4 also
  // shows that this run began at 5 again, not at the 0 the last one ended on.
  EXPECT_EQ(IDCANCEL, countdown.Run(2, 5));
  EXPECT_EQ(4, countdown.SecondsLeft());
}

TEST_F(ScanPrompts, NextCardStaysForWholeQuarterSeconds) {
  struct Case {
    int ms, ticks;
  };
  // The ticks are the milliseconds divided by 250, rounded up: 251 needs 2, 999 needs 4, and 1250
  // is exactly 5.
  const Case cases[] = {{1250, 5}, {1, 1}, {250, 1}, {251, 2}, {999, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    CDlgNextCard prompt(m_frame);
    ScriptToolkitDialog([](wxDialog& d) {
      auto& p = dynamic_cast<CDlgNextCard&>(d);
      // The guard gives up after 100 ticks, so a prompt that never ends fails the IDOK check
      // instead of hanging the test.
      for (int guard = 0; p.GetReturnCode() == 0 && guard < 100; ++guard) p.Tick();
      return p.GetReturnCode();
    });
    EXPECT_EQ(IDOK, prompt.Run(c.ms));
    EXPECT_EQ(c.ticks, prompt.Ticks());
  }
  CDlgNextCard none(m_frame);
  // The prompts of the loop above are in the records too, so the count is compared rather than
  // tested for emptiness.
  const size_t shown = ModalRecords().size();
  EXPECT_EQ(0, none.Run(0));
  EXPECT_EQ(shown, ModalRecords().size());
}

TEST_F(ScanPrompts, TipLinesAndLife) {
  const std::string kanji = "\x8a\xbf";  // one double-byte character
  struct Case {
    std::string text;
    std::vector<size_t> lengths;
  };
  // Lengths are in bytes. 120 letters split into 50, 50 and 20; of seven short lines only the
  // first five are kept. In the fourth case 49 + 2 would make 51, so the character moves down and
  // joins "b" for 3 bytes.
  const Case cases[] = {
      {std::string(120, 'a'), {50, 50, 20}},
      {"ab\ncd", {2, 2}},
      {"1\n2\n3\n4\n5\n6\n7", {1, 1, 1, 1, 1}},
      // A character across the 50-byte edge moves whole to the next line.
      {std::string(49, 'a') + kanji + "b", {49, 3}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> lengths;
    for (const std::string& line : SplitTipText(c.text)) lengths.push_back(line.size());
    EXPECT_EQ(c.lengths, lengths) << c.text;
  }

  CDlgScanTimer tip;
  // The minimum counts for each axis alone: the width is raised to 300, while two lines of text
  // need more than the height of 10.
  const wxSize minimum(300, 10);
  tip.Show(m_frame, 40, 50, &minimum, "first\nsecond line");
  ASSERT_TRUE(tip.IsShown());
  EXPECT_EQ(2u, tip.Lines().size());
  EXPECT_EQ(300, tip.Window()->GetSize().x);
  EXPECT_GT(tip.Window()->GetSize().y, 2 * 8 + 8);
  tip.Expire();
  EXPECT_FALSE(tip.IsShown());
  // An expired tip can be shown again, here without a minimum size. Close also empties the lines.
  tip.Show(m_frame, 40, 50, nullptr, "again");
  EXPECT_TRUE(tip.IsShown());
  tip.Close();
  EXPECT_FALSE(tip.IsShown());
  EXPECT_TRUE(tip.Lines().empty());
}

// Sets up the density page over an m_info whose current presets can be told from the defaults. Row
// 2, for example, has density 20 now and 2 by default, so a test can see which of the two a button
// brought back.
class NoudoPage : public ScanPrompts {
 protected:
  void SetUp() override {
    ScanPrompts::SetUp();
    m_ini = m_folder.Win("scanner.ini");
    ASSERT_EQ(1, MakeTwainIniFileName(m_ini.c_str()));
    std::strcpy(m_info.settingsName, "test:0");
    for (int n = 0; n < 10; ++n) {
      m_info.defaultPresets[n][0] = n;
      m_info.defaultPresets[n][1] = -n;
      m_info.presets[n][0] = 10 * n;
      m_info.presets[n][1] = 5;
    }
  }
  // The page is a child of m_frame, which destroys it, so callers don't delete it. It works on
  // m_info itself and its hooks write to the fixture, so both must outlive the page.
  CDlgNoudo* Open() {
    NoudoHooks hooks;
    hooks.selectTab = [this](int tab) { m_tabs.push_back(tab); };
    hooks.cancel = [this] { ++m_cancels; };
    return new CDlgNoudo(m_frame, &m_info, hooks);
  }
  static wxTextCtrl* Edit(wxWindow* page, int id) {
    return dynamic_cast<wxTextCtrl*>(page->FindWindow(id));
  }
  static std::string Text(wxWindow* page, int id) { return FromWx(page->FindWindow(id)->GetLabel()); }
  // Reads the presets from the settings file into a fresh record, so a change that reached only
  // m_info doesn't pass as stored.
  TwainSourceInfo Stored() {
    TwainSourceInfo read;
    std::strcpy(read.settingsName, "test:0");
    platform::scan::ReadIniForTestStatNoudo(read.settingsName, &read);
    return read;
  }

  CTempFolder m_folder{"noudo"};
  std::string m_ini;
  TwainSourceInfo m_info;
  std::vector<int> m_tabs;
  int m_cancels = 0;
};

TEST_F(NoudoPage, TypedValuesAreKeptInRange) {
  struct Case {
    const char* typed;
    const char* kept;
    bool warned;
  };
  // Stray letters are dropped and an empty field becomes 0, both silently. Only a number outside
  // the range is pulled to the nearer end with a warning; 128 itself is still allowed.
  const Case cases[] = {
      {"12a3", "123", false}, {"200", "128", true}, {"-129", "-128", true}, {"", "0", false},
      {"-5", "-5", false},    {"128", "128", false}, {"99999", "128", true},
  };
  CDlgNoudo* page = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    size_t before = ModalRecords().size();
    // The answer is queued first because SetValue sends the text event at once, and the box comes
    // up inside that call.
    if (c.warned) ScriptMessageBox(IDOK);
    Edit(page, 1005)->SetValue(ToWx(c.typed));
    EXPECT_EQ(c.kept, FromWx(Edit(page, 1005)->GetValue()));
    // Exactly one box per clamped value: writing the corrected text back into the field must not
    // warn again.
    ASSERT_EQ(before + (c.warned ? 1 : 0), ModalRecords().size());
    if (c.warned) {
      EXPECT_EQ("-128から128までの範囲で入力してください", ModalRecords().back().text);
    }
  }
}

TEST_F(NoudoPage, SetDefaultsAndUndoStoreThePresets) {
  CDlgNoudo* page = Open();
  // The fixture gives row n a density of 10 * n, hence 70.
  EXPECT_EQ("70", FromWx(Edit(page, 1015)->GetValue()));  // grey, preset 7
  EXPECT_EQ("8", Text(page, 1034));                         // colour default density
  EXPECT_EQ("-8", Text(page, 1035));
  EXPECT_FALSE(page->FindWindow(IDC_NOUDO_UNDO)->IsEnabled());

  // Typed values become the current presets of their rows; the page goes
  // back to the scan panel.
  Edit(page, 1009)->SetValue("33");
  Edit(page, 1018)->SetValue("-7");
  EXPECT_TRUE(page->Changed());
  EXPECT_TRUE(page->FindWindow(IDC_NOUDO_UNDO)->IsEnabled());
  // Copies the fields into m_info, writes the settings file and asks for tab 0 through the hook.
  page->OnSetCurrent();
  EXPECT_EQ(33, m_info.presets[2][0]);
  EXPECT_EQ(-7, m_info.presets[8][1]);
  EXPECT_EQ(std::vector<int>{0}, m_tabs);
  EXPECT_EQ(33, Stored().presets[2][0]);

  // The defaults are stored at once, without a press of the set button.
  page->OnSetDefaults();
  EXPECT_EQ(2, m_info.presets[2][0]);
  EXPECT_EQ("2", FromWx(Edit(page, 1009)->GetValue()));
  EXPECT_EQ(2, Stored().presets[2][0]);

  // Undo puts back what the page opened with, but never the user's own
  // setting (preset 5).
  m_info.presets[5][0] = 77;
  // Undo goes back to the 20 of the opening, not to the 33 set in between, and writes that to the
  // file as well.
  page->OnUndo();
  EXPECT_EQ(20, m_info.presets[2][0]);
  EXPECT_EQ(77, m_info.presets[5][0]);
  EXPECT_FALSE(page->Changed());
  EXPECT_FALSE(page->FindWindow(IDC_NOUDO_UNDO)->IsEnabled());
  EXPECT_EQ(20, Stored().presets[2][0]);
}

TEST_F(NoudoPage, SourceFlagsHideRows) {
  struct Case {
    int flagsB;
    bool contrast, grey, colour;
  };
  // Each bit hides one group and leaves the other two: 0x08 the contrast fields with their default
  // labels, 0x4000 the grey row, 0x8000 the colour row.
  const Case cases[] = {{0, true, true, true},
                        {0x08, false, true, true},
                        {0x4000, true, false, true},
                        {0x8000, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flagsB);
    // Set before Open, since each case looks at a newly built page.
    m_info.flagsB = c.flagsB;
    CDlgNoudo* page = Open();
    EXPECT_EQ(c.contrast, Edit(page, 1006)->IsShown());
    EXPECT_EQ(c.contrast, page->FindWindow(1033)->IsShown());
    EXPECT_EQ(c.grey, Edit(page, 1015)->IsShown());
    EXPECT_EQ(c.colour, Edit(page, 1017)->IsShown());
    page->Destroy();
  }
}

TEST_F(ScanPrompts, DedicatedModelChoice) {
  int count = 0;
  SpecialPorts(1, count);
  EXPECT_EQ(3, count);
  // Entry 14 is the last of the 15. The list is the return value, its length comes back through
  // count.
  EXPECT_STREQ("00E0-E1/01E0-E1", SpecialPorts(2, count)[14]);
  EXPECT_EQ(15, count);

  // The port is offered only for the parallel-port row; the stored port
  // is selected.
  CSpecialScannerDialog dialog(m_frame, -1, 1, "278");
  EXPECT_FALSE(dialog.FindWindow(IDC_SPECIAL_PORT)->IsEnabled());
  // Row 6 is the one that enables the port choice; "278" is found at index 2 of its list.
  dialog.ChooseRow(6);
  EXPECT_TRUE(dialog.FindWindow(IDC_SPECIAL_PORT)->IsEnabled());
  dialog.OnOk();
  EXPECT_EQ(6, dialog.m_row);
  EXPECT_EQ(2, dialog.m_portIndex);
  EXPECT_EQ("278", dialog.m_portText);
  // Cancel replaces the row chosen before, 6, with 7, so m_row alone tells that nothing was
  // picked.
  dialog.OnCancel();
  EXPECT_EQ(7, dialog.m_row);

  // The label takes the third part of the dotted version; text that can't be split that way gives
  // an empty label.
  EXPECT_EQ("v. 23", SelectVersionLabel("4.1.23.0"));
  EXPECT_EQ("", SelectVersionLabel("four"));
}

}  // namespace
