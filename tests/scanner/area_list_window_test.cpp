// The scan-area list window: rows as the user sees them, the grey
// placeholder for the whole glass, selection after deletes and moves.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "platform/ui/wx_text.h"
#include "scanner/area_list.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using platform::ui::FromWx;
using namespace scanner;

class AreaListWindow : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "areas");
    m_list = new CScanAreaList(m_frame, 2130, FullArea{0, 0, 2160, 2970});
  }
  void TearDown() override {
    m_frame->Destroy();
    CGuiTest::TearDown();
  }
  std::vector<std::string> Cells(int row) const {
    std::vector<std::string> cells;
    for (int c = 0; c < 6; ++c) cells.push_back(FromWx(m_list->GetItemText(row, c)));
    return cells;
  }
  wxFrame* m_frame = nullptr;
  CScanAreaList* m_list = nullptr;
};

TEST_F(AreaListWindow, ShowsAreasInMillimetresAndThePlaceholder) {
  ASSERT_EQ(m_list->GetItemCount(), 1);
  EXPECT_EQ(Cells(0), (std::vector<std::string>{"0", "原稿台", "0.0", "0.0", "216.0", "297.0"}));
  EXPECT_EQ(m_list->GetItemTextColour(0), wxColour(128, 128, 128));
  EXPECT_EQ(m_list->GetAreaCount(), 0);
  EXPECT_EQ(m_list->SelectRow(0), -1);

  m_list->AddArea(500, 100, 1000, 2005, "");
  m_list->AddArea(0, 0, 2100, 2970, "A4");
  ASSERT_EQ(m_list->GetItemCount(), 2);
  EXPECT_EQ(Cells(0), (std::vector<std::string>{"1", "カスタム", "50.0", "10.0", "100.0", "200.5"}));
  EXPECT_EQ(m_list->GetItemTextColour(0), *wxBLACK);
  EXPECT_EQ(m_list->SelectedRow(), 1);
  EXPECT_EQ(m_list->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);

  EXPECT_EQ(m_list->MoveRowUp(), 0);
  EXPECT_EQ(Cells(0)[0], "1");
  EXPECT_EQ(Cells(0)[1], "A4");

  EXPECT_TRUE(m_list->UpdateArea(1, -1, -1, 9999, -1, ""));
  EXPECT_EQ(Cells(1)[4], "166.0");

  EXPECT_TRUE(m_list->DeleteRow(1));
  EXPECT_EQ(m_list->SelectedRow(), 0);
  EXPECT_TRUE(m_list->DeleteRow());
  EXPECT_EQ(m_list->GetItemCount(), 1);
  EXPECT_EQ(Cells(0)[1], "原稿台");
  EXPECT_EQ(m_list->GetItemTextColour(0), wxColour(128, 128, 128));
  EXPECT_FALSE(m_list->DeleteRow());
}

TEST_F(AreaListWindow, CellsAreEditedInPlace) {
  m_list->AddArea(500, 100, 1000, 1000, "B5");
  ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));

  // Letters never reach the number box; Enter stores the value.
  ASSERT_TRUE(m_list->BeginEdit(2));
  m_list->Editor()->SetValue("12.34x");
  EXPECT_EQ(m_list->Editor()->GetValue(), "12.34");
  m_list->EndEdit(true);
  EXPECT_EQ(Cells(0)[2], "12.3");

  // Tab moves on without storing what was typed.
  ASSERT_TRUE(m_list->BeginEdit(4));
  m_list->Editor()->SetValue("5");
  m_list->EndEdit(false, 1);
  EXPECT_EQ(Cells(0)[4], "100.0");
  quillary::testing::RunFor(100);  // the first box's focus loss ends nothing
  EXPECT_TRUE(m_list->Editing());
  m_list->EndEdit(false);

  // A paper size from the drop-down takes its size inside the full area.
  ASSERT_TRUE(m_list->BeginEdit(1));
  m_list->ClassChoice()->SetStringSelection(platform::ui::ToWx("A4"));
  m_list->EndEdit(true);
  EXPECT_EQ(Cells(0), (std::vector<std::string>{"1", "A4", "6.0", "0.0", "210.0", "297.0"}));

  m_list->SetReadOnly(true);
  EXPECT_FALSE(m_list->BeginEdit(2));
}

}  // namespace
