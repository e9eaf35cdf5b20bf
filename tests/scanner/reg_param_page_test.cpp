// The classic saved-settings page on its own: adds, overwrites, deletes and
// recalls through its buttons with scripted answers, and what it tells the
// user about a damaged or unusable record file.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "scanner/reg_param_page.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::ui::FromWx;
using platform::ui::ToWx;
using quillary::testing::CTempFolder;
using quillary::testing::ReadBytes;
using quillary::testing::WriteBytes;
using namespace scanner;

// The page runs with real wx controls and a record file in a temporary folder, while the fixture
// stands in for the scan dialog around it. Open passes in hooks that supply the area, resolutions
// and scan types, and applyRecall stores what a recall decided in the fixture's members for the
// tests to check. The page works on the fixture's own m_table, so density changes made by a recall
// show there. Answers to message boxes must be scripted before the call that opens the box, and
// ModalRecords then tells which boxes were shown.
class RegParamPage : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "scan");
    // Preset i starts with density i * 10 and contrast i, so preset 7 holds 70 and 7 and an
    // untouched pair can be told from a recalled one.
    for (int i = 0; i < kPresetCount; ++i) m_table[static_cast<size_t>(i)] = {i * 10, i};
  }
  void TearDown() override {
    m_frame->Destroy();
    CGuiTest::TearDown();
  }

  // The page is a child of m_frame and goes with it in TearDown. The recall hook captures the
  // fixture, so the page must not outlive it. With scanTypes at 3 grey and colour are on offer; 1
  // leaves black and white only.
  CRegParamPage* Open(const std::string& path, int scanTypes = 3, bool areaLayout = false) {
    ClassicScanHooks hooks;
    hooks.areaMm = [] { return std::array<int, 4>{5, 6, 100, 150}; };
    hooks.dpiTexts = [] { return std::vector<std::string>{"1200", "120", "60"}; };
    hooks.scanTypes = [scanTypes] { return scanTypes; };
    hooks.applyRecall = [this](const RecallPlan& plan, const RegParamRecord& rec,
                               const std::array<int, 4>* area) {
      m_plan = plan;
      m_recalled = rec.settingName;
      // Only the presence of an area is kept, not the pointer, which need not stay valid after the
      // call.
      m_hadArea = area != nullptr;
    };
    return new CRegParamPage(m_frame, path, areaLayout, hooks, m_table);
  }

  // The settings go in through SetCurrent and only the name through its control. OnAdd is called
  // directly, so a question about an existing name must already have its answer scripted.
  void Add(CRegParamPage* page, const std::string& name, int dpi) {
    ClassicSettings s;
    s.dpi = dpi;
    s.preset = 3;
    s.density = 44;
    s.contrast = 2;
    page->SetCurrent(s);
    dynamic_cast<wxTextCtrl*>(page->FindWindow(IDC_REG_NAME))->SetValue(ToWx(name));
    page->OnAdd();
  }

  // Rows come in the order shown, which is by name and not by slot in the file.
  static std::vector<std::string> Names(CRegParamPage* page) {
    std::vector<std::string> names;
    for (int i = 0; i < page->List()->GetItemCount(); ++i)
      names.push_back(FromWx(page->List()->GetItemText(i, 0)));
    return names;
  }
  static void Select(CRegParamPage* page, int row) {
    page->List()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }

  CTempFolder m_folder;
  wxFrame* m_frame = nullptr;
  DensityTable m_table{};
  RecallPlan m_plan;
  std::string m_recalled;
  bool m_hadArea = false;
};

TEST_F(RegParamPage, AddsOverwritesDeletesAndRecalls) {
  std::string prm = m_folder.Posix("RegParam.prm");
  CRegParamPage* page = Open(m_folder.Win("RegParam.prm"));
  EXPECT_EQ(page->List()->GetItemCount(), 0);
  EXPECT_FALSE(page->FindWindow(IDC_REG_ADD)->IsEnabled());

  Add(page, "gamma", 300);
  // One record takes 92 bytes, so the 276 below means three records.
  EXPECT_EQ(ReadBytes(prm).size(), 92u);
  // The blanks around the name are trimmed before it is stored, as the list shows.
  Add(page, "  Alpha ", 300);
  Add(page, "beta", 300);
  EXPECT_EQ(Names(page), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_TRUE(page->FindWindow(IDC_REG_ADD)->IsEnabled());

  // Deleting the second record frees its slot for the next add.
  Select(page, 1);
  platform::ui::ScriptMessageBox(IDOK);
  page->OnDelete();
  EXPECT_EQ(Names(page), (std::vector<std::string>{"Alpha", "gamma"}));
  Add(page, "delta", 150);
  EXPECT_EQ(ReadBytes(prm).size(), 276u);
  RegParamRecord rec;
  EXPECT_EQ(page->File().ReadRecord(2, rec), 2);
  EXPECT_EQ(rec.settingName, "delta");

  // The same name in another case asks, then rewrites that record.
  platform::ui::ScriptMessageBox(IDOK);
  Add(page, "ALPHA", 120);
  EXPECT_EQ(ReadBytes(prm).size(), 276u);
  EXPECT_EQ(page->File().ReadRecord(1, rec), 1);
  EXPECT_EQ(rec.settingName, "ALPHA");
  EXPECT_EQ(rec.dpi, 120);
  EXPECT_EQ(rec.presetIndex, 3);
  // The rectangle from the area hook is written even though the code says there is no area. The
  // code decides on recall, which is why m_hadArea stays false below.
  EXPECT_EQ(rec.areaCode, kAreaNone);
  EXPECT_EQ(rec.areaRect[2], 100);
  EXPECT_EQ(Names(page), (std::vector<std::string>{"ALPHA", "delta", "gamma"}));
  const auto& shown = platform::ui::ModalRecords();
  // Only the delete and the overwrite asked; the adds with new names opened no box.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "削除の確認");
  EXPECT_EQ(shown[1].caption, "追加の確認");

  // Recall: the stored resolution, not the first entry that begins with it.
  Select(page, 0);
  page->OnRecall();
  EXPECT_EQ(m_recalled, "ALPHA");
  EXPECT_EQ(m_plan.dpiSelection, 1);
  EXPECT_EQ(m_plan.scanType, 0);
  EXPECT_EQ(m_plan.densitySelection, 3);
  EXPECT_FALSE(m_hadArea);
  // The recalled density replaces the 30 that SetUp gave preset 3.
  EXPECT_EQ(m_table[3].density, 44);
}

TEST_F(RegParamPage, RecallWithoutTheStoredScanTypeKeepsItsDensityPair) {
  CRegParamFile file;
  ASSERT_TRUE(file.Open(m_folder.Win("RegParam.prm")).usable);
  RegParamRecord grey;
  grey.settingName = "grey";
  grey.presetIndex = kPresetGrey;
  grey.density = 99;
  grey.contrast = 9;
  grey.dpi = 60;
  file.WriteRecord(0, grey);
  // The file is closed before the page opens the same path.
  file.Close();

  CRegParamPage* page = Open(m_folder.Win("RegParam.prm"), /*scanTypes=*/1);
  ASSERT_EQ(page->List()->GetItemCount(), 1);
  page->OnRecall();  // row 0 is selected when the page opens
  EXPECT_TRUE(m_plan.fallback);
  EXPECT_EQ(m_plan.densityText, "新聞");
  EXPECT_EQ(m_plan.dpiSelection, 2);
  // The record's 99 and 9 are not taken over: without grey the recall falls back to the first
  // preset and leaves this pair as SetUp made it.
  EXPECT_EQ(m_table[kPresetGrey].density, 70);
  EXPECT_EQ(m_table[kPresetGrey].contrast, 7);
  EXPECT_EQ(page->Current().preset, 0);
}

TEST_F(RegParamPage, DamagedFileIsReportedAndKept) {
  CRegParamFile file;
  ASSERT_TRUE(file.Open(m_folder.Win("RegParam.prm")).usable);
  RegParamRecord r;
  r.settingName = "kept";
  file.WriteRecord(0, r);
  file.Close();
  std::vector<unsigned char> bytes = ReadBytes(m_folder.Posix("RegParam.prm"));
  // One whole record of 92 bytes is followed by 8 stray bytes, so the length is no multiple of the
  // record size.
  bytes.resize(100, 0x33);
  WriteBytes(m_folder.Posix("RegParam.prm"), bytes);

  // The damage is reported while the page is being opened, so the answer is scripted before Open.
  platform::ui::ScriptMessageBox(IDOK);
  CRegParamPage* page = Open(m_folder.Win("RegParam.prm"));
  EXPECT_EQ(Names(page), (std::vector<std::string>{"kept"}));
  ASSERT_EQ(platform::ui::ModalRecords().size(), 1u);
  // The copy is named as the user knows it.
  EXPECT_NE(platform::ui::ModalRecords()[0].text.find(m_folder.Posix("RegParam.prm.bak")),
            std::string::npos)
      << platform::ui::ModalRecords()[0].text;
  EXPECT_EQ(ReadBytes(m_folder.Posix("RegParam.prm.bak")), bytes);
}

TEST_F(RegParamPage, LayoutsShowTheirOwnColumnsAndFields) {
  struct Case {
    bool areaLayout;
    int columns;
  } cases[] = {{false, 7}, {true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.areaLayout);
    CRegParamPage* page = Open(m_folder.Win("RegParam.prm"), 3, c.areaLayout);
    EXPECT_EQ(page->List()->GetColumnCount(), c.columns);
    for (int id : {IDC_REG_METHOD, IDC_REG_ADF, IDC_REG_SAVE_AREA})
      EXPECT_EQ(page->FindWindow(id)->IsShown(), !c.areaLayout) << id;
    EXPECT_EQ(page->FindWindow(IDC_REG_AREA_SIZE)->IsShown(), c.areaLayout);
    // Both cases use the same frame and control ids, so the first page is removed before the next
    // one is made.
    page->Destroy();
  }
}

TEST_F(RegParamPage, UnusableFileRefusesTheAdd) {
  CRegParamPage* page = Open(m_folder.Win("no\\such\\folder\\RegParam.prm"));
  // Opening the page on a missing folder shows nothing; the one box recorded below comes from the
  // add.
  platform::ui::ScriptMessageBox(IDOK);
  Add(page, "lost", 300);
  EXPECT_EQ(page->List()->GetItemCount(), 0);
  ASSERT_EQ(platform::ui::ModalRecords().size(), 1u);
  EXPECT_EQ(platform::ui::ModalRecords()[0].caption, "スキャン");
}

}  // namespace
