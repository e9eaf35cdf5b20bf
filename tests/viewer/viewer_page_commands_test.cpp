// The viewer's own commands as the browser window routes them in viewer
// mode: print, mail, the whole-page OCR, the smooth view of browse view and
// the web search of the information pane, each enabled where it can work
// and reaching its work.
#include "common/node_kinds.h"
#include "dialogs/context_menu_edit.h"
#include "output/ui/print_dlg.h"
#include "output/web_search.h"
#include "platform/fs/fileapi.h"
#include "platform/process/mail.h"
#include "platform/registry/profile.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/print_ids.h"
#include "tests/support/cp932_testing.h"
#include "tests/viewer/viewer_testing.h"

namespace {

using viewer_testing::ViewerTest;
namespace ui = platform::ui;

class ViewerPageCommandsTest : public ViewerTest {
 protected:
  void Run(int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    browser->GetEventHandler()->ProcessEvent(event);
  }
  struct State {
    bool enabled;
    bool checked;
  };
  State Update(int command) {
    wxUpdateUIEvent event(command);
    browser->GetEventHandler()->ProcessEvent(event);
    return State{event.GetSetEnabled() && event.GetEnabled(),
                 event.GetSetChecked() && event.GetChecked()};
  }
};

TEST_F(ViewerPageCommandsTest, EachCommandIsOnWhereItCanWorkAndReachesItsWork) {
  SetViewerStart(false, 3);
  const LONG id = AddImage("page", "png", viewer_testing::img::kFormatPng, 24);
  ShowFolder();
  browser->OpenInViewer(id, "", false);
  ASSERT_TRUE(viewer->GetCanvas()->HasImage());

  // Which commands are on, by view.
  const struct {
    int command;
    bool edit, browse, spread;
  } states[] = {{3131, true, true, false},
                {3130, true, true, false},
                {3066, true, false, false},
                {3057, false, true, false}};
  for (const auto& s : states) EXPECT_EQ(s.edit, Update(s.command).enabled) << s.command;
  viewer->SetBrowseView();
  for (const auto& s : states) EXPECT_EQ(s.browse, Update(s.command).enabled) << s.command;
  viewer->SetSpreadView();
  for (const auto& s : states) EXPECT_EQ(s.spread, Update(s.command).enabled) << s.command;
  viewer->SetEditView();
  ASSERT_TRUE(viewer->GetCanvas()->HasImage());

  // Print: the print dialog offers the one page; cancelled, nothing more.
  ui::ClearModalRecords();
  ui::ScriptDialog(resources::print::IDD_PRINT_SETUP, [](CDialog& dialog) {
    auto& setup = static_cast<CDlgPrintSetup&>(dialog);
    EXPECT_EQ(1, setup.m_minPage);
    EXPECT_EQ(1, setup.m_maxPage);
    return IDCANCEL;
  });
  Run(3131);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_EQ(resources::print::IDD_PRINT_SETUP, ui::ModalRecords()[0].templateId);

  // Mail: the size question when a mail program is there, else the
  // message that there is none; cancelled, no copy is written.
  ui::ClearModalRecords();
  const bool mailer = platform::process::MailProgramAvailable();
  if (mailer)
    ui::ScriptToolkitDialog([](wxDialog&) { return static_cast<int>(wxID_CANCEL); });
  else
    ui::ScriptMessageBox(IDOK);
  Run(3130);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  if (!mailer) {
    EXPECT_SJIS_EQ(
        "メールを送信するプログラムが設定されていません。\n"
        "デスクトップの設定で、既定のメールアプリケーションを選んでください。",
        ui::ModalRecords()[0].text);
    EXPECT_SJIS_EQ("メールの送信", ui::ModalRecords()[0].caption);
  }
  EXPECT_TRUE(viewer->GetMailPath().empty());

  // Whole-page OCR: with attached text the replacement is asked first; No
  // keeps it, Yes puts the recognised text (none on a plain page) in its
  // place and leaves no page file behind.
  CViewerInfoPane* info = viewer->GetInfoPane();
  info->SetAttachedText("前のテキスト");
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDNO);
  Run(3066);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("付属テキストを置き換えますか？", ui::ModalRecords()[0].text);
  EXPECT_SJIS_EQ("前のテキスト", CViewerInfoPane::FieldText(info->AttachedText()));
  ui::ScriptMessageBox(IDYES);
  Run(3066);
  EXPECT_EQ(0u, ui::PendingModalScripts());
  EXPECT_SJIS_EQ("", CViewerInfoPane::FieldText(info->AttachedText()));
  EXPECT_TRUE(info->AttachedText()->IsModified());
  EXPECT_EQ(0, WorkFiles());
  // A read-only document is not recognised, and nothing is asked.
  info->SetAttachedText("前のテキスト");
  viewer->GetCanvas()->m_documentReadOnly = true;
  EXPECT_FALSE(Update(3066).enabled);
  ui::ClearModalRecords();
  Run(3066);
  EXPECT_TRUE(ui::ModalRecords().empty());
  viewer->GetCanvas()->m_documentReadOnly = false;

  // The smooth view: browse view only, its check mark the preference.
  viewer->SetBrowseView();
  const bool before = Update(3057).checked;
  Run(3057);
  EXPECT_EQ(!before, Update(3057).checked);
  EXPECT_EQ(!before, FrameProfile().GetProfileInt("Browser", "ViewerShowEffect", -1) != 0);
  Run(3057);
  EXPECT_EQ(before, Update(3057).checked);
  browser->LeaveViewerMode();
}

TEST_F(ViewerPageCommandsTest, TheWebSearchTakesTheSelectionOfATextField) {
  SetViewerStart(false, 3);
  const LONG id = AddImage("page", "png", viewer_testing::img::kFormatPng, 24);
  ShowFolder();
  browser->OpenInViewer(id, "", false);
  std::vector<std::string> shortcuts;
  SetShortcutOpener([&](const std::string& path) -> std::intptr_t {
    std::string text;
    HANDLE file =
        CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char buffer[2048];
      DWORD read = 0;
      if (::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) text.assign(buffer, read);
      CloseHandle(file);
    }
    shortcuts.push_back(text);
    return 42;
  });
  CViewerInfoPane* info = viewer->GetInfoPane();
  CViewerInfoPane::SetFieldText(info->Comment(), "abc hello");
  // The window manager may give the frame the focus late.
  for (int i = 0; i < 20 && !info->HasEditFocus(); ++i) {
    frame->Raise();
    info->Comment()->SetFocus();
    quillary::testing::RunFor(50);
  }
  ASSERT_TRUE(info->HasEditFocus());
  info->Comment()->SetSelection(0, 3);
  EXPECT_TRUE(Update(3040).enabled);
  Run(3040);
  ASSERT_EQ(1u, shortcuts.size());
  EXPECT_NE(std::string::npos, shortcuts[0].find("URL=http")) << shortcuts[0];
  EXPECT_EQ(std::string::npos, shortcuts[0].find("hello")) << shortcuts[0];
  // No selection, nothing to search.
  info->Comment()->SetSelection(2, 2);
  EXPECT_FALSE(Update(3040).enabled);
  SetShortcutOpener(nullptr);
  browser->LeaveViewerMode();
}

}  // namespace

namespace {

TEST_F(ViewerPageCommandsTest, ARemovableDesktopsMediumIsLockedWhileItsDocumentIsOpen) {
  SetViewerStart(false, 3);
  const LONG id = AddImage("page", "png", viewer_testing::img::kFormatPng, 24);
  ShowFolder();
  CFilingStore& store = TheFilingStore();
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  // A local desktop: nothing to hold.
  browser->OpenInViewer(id, "", false);
  ASSERT_TRUE(browser->IsViewerMode());
  EXPECT_FALSE(viewer->IsMediumLocked());
  const std::string folder = Win("x").substr(0, 3);
  viewer->LockMediumOf(folder);
  EXPECT_FALSE(viewer->IsMediumLocked());
  // A removable desktop's document: the lock is taken for its drive (the
  // test drive has no door, so no device is held), and given back with
  // viewer mode.
  store.SetCurrentDesktop(KIND_REMOVABLE_DESKTOP, number, flag);
  viewer->LockMediumOf(folder);
  EXPECT_TRUE(viewer->IsMediumLocked());
  EXPECT_FALSE(viewer->HoldsMediumDevice());
  store.SetCurrentDesktop(kind, number, flag);
  browser->LeaveViewerMode();
  EXPECT_FALSE(viewer->IsMediumLocked());
}

}  // namespace
