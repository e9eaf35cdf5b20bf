// The conversions' progress dialog and its owner: an enabled owner is
// disabled while the dialog is up and enabled again when it goes; an owner
// that was disabled already (by a window before it) stays disabled; a run
// refused before its first progress shows only its message and leaves the
// owner alone.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "converter/converter_resources.h"
#include "converter/progress_dlg.h"
#include "platform/ui/input_off.h"
#include "platform/ui/modal_hook.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

namespace ui = platform::ui;

class ProgressDlgTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_owner = new wxFrame(nullptr, wxID_ANY, "owner");
    m_owner->Show();
  }
  void TearDown() override {
    m_owner->Destroy();
    CGuiTest::TearDown();
  }
  wxFrame* m_owner = nullptr;
};

TEST_F(ProgressDlgTest, TheOwnerIsDisabledOnlyWhileTheDialogIsUp) {
  {
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(m_owner));
    EXPECT_FALSE(m_owner->IsEnabled());
    dialog.SetStatus("x");
    EXPECT_FALSE(dialog.CheckCancelButton());
    dialog.DestroyWindow();
    EXPECT_TRUE(m_owner->IsEnabled());
    // A second destroy changes nothing.
    m_owner->Disable();
    dialog.DestroyWindow();
    EXPECT_FALSE(m_owner->IsEnabled());
    m_owner->Enable();
  }
  {
    // Another long command holds the owner: it stays without input until
    // that one ends.
    platform::ui::CInputOff command(m_owner);
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(m_owner));
    dialog.DestroyWindow();
    EXPECT_FALSE(m_owner->IsEnabled());
  }
  EXPECT_TRUE(m_owner->IsEnabled());
  m_owner->Enable();
  // Without an owner there is nothing to disable.
  CProgressDlg alone;
  ASSERT_TRUE(alone.Create(nullptr));
  alone.DestroyWindow();
}

TEST_F(ProgressDlgTest, CancelIsSeenAtTheNextCheck) {
  CProgressDlg dialog;
  ASSERT_TRUE(dialog.Create(m_owner));
  dialog.PressButton(IDCANCEL);
  EXPECT_TRUE(dialog.CheckCancelButton());
  // Cancel leaves the dialog to its caller: the owner is still disabled.
  EXPECT_FALSE(m_owner->IsEnabled());
  dialog.DestroyWindow();
  EXPECT_TRUE(m_owner->IsEnabled());
}

TEST_F(ProgressDlgTest, TheRunsProgressMakesTheDialogAtItsFirstUpdate) {
  {
    // Refused before it started: the message only, the owner untouched.
    CDialogProgress progress(m_owner, "変換");
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    progress.Error("旧データベースのオープンが出来ませんでした。");
    EXPECT_TRUE(m_owner->IsEnabled());
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), ui::ModalRecords()[0].icon);
  }
  EXPECT_TRUE(m_owner->IsEnabled());
  {
    CDialogProgress progress(m_owner, "変換");
    EXPECT_TRUE(progress.Update("フォルダ"));
    EXPECT_FALSE(m_owner->IsEnabled());
  }
  // The run's end takes the dialog down and gives the owner back.
  EXPECT_TRUE(m_owner->IsEnabled());
  {
    // So does a message that ends the run: no Cancel that would do nothing
    // is left on the screen with it, and none comes back.
    CDialogProgress progress(m_owner, "変換");
    EXPECT_TRUE(progress.Wait());
    EXPECT_FALSE(m_owner->IsEnabled());
    ui::ScriptMessageBox(IDOK);
    progress.Error("コンバートを中断しました。");
    EXPECT_TRUE(m_owner->IsEnabled());
    EXPECT_TRUE(progress.Update("フォルダ"));
    EXPECT_TRUE(m_owner->IsEnabled());
  }
}

}  // namespace
