/*
 * Edits one title and checks it against either the stack's or the page's rules, depending on the
 * button pressed. Both paths refuse with a message and keep the dialog open, or store the text in
 * m_title and end with IDOK. Nothing is renamed here.
 */
#include "dialogs/dlg_stack_title.h"

#include "common/file_utils.h"
#include "common/name_rules.h"
#include "dialogs/edit_limits.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/filing_store.h"

using namespace resources::dlg;

namespace {
// Counts bytes. It bounds the bare title for a stack but the whole path for a page.
constexpr int kMaxTitle = 260;
}

CDlgStackTitle::CDlgStackTitle(wxWindow* parent) : CDialog(IDD_STACK_TITLE, parent) {
  Bind(wxEVT_BUTTON, &CDlgStackTitle::OnApplyToStack, this, IDC_STACK_TITLE_TO_STACK);
  Bind(wxEVT_BUTTON, &CDlgStackTitle::OnApplyToPage, this, IDC_STACK_TITLE_TO_PAGE);
}

BOOL CDlgStackTitle::OnInitDialog() {
  CDialog::OnInitDialog();
  LimitTextBytes(this, IDC_STACK_TITLE_EDIT, kMaxTitle);
  SetDlgItemText(IDC_STACK_TITLE_EDIT, m_title.c_str());
  // Without a stack there is only one target, so one button goes and the other gets a neutral
  // label.
  if (!m_item || m_item->MotherItemNo == 0) {
    if (wxWindow* stack = GetDlgItem(IDC_STACK_TITLE_TO_STACK)) stack->Hide();
    SetDlgItemText(IDC_STACK_TITLE_TO_PAGE, "ﾀｲﾄﾙに反映");
  }
  if (m_pageButtonDisabled) {
    if (wxWindow* page = GetDlgItem(IDC_STACK_TITLE_TO_PAGE)) page->Disable();
  }
  return TRUE;
}

void CDlgStackTitle::Refuse(const char* text) {
  MessageBox(platform::ui::GetHwnd(this), text, "タイトル変更", MB_OK | MB_ICONEXCLAMATION);
}

void CDlgStackTitle::OnOK() {
  if (m_item && m_item->MotherItemNo != 0) {
    ApplyToStack();
  } else {
    ApplyToPage();
  }
}

void CDlgStackTitle::OnApplyToStack(wxCommandEvent&) { ApplyToStack(); }
void CDlgStackTitle::OnApplyToPage(wxCommandEvent&) { ApplyToPage(); }

void CDlgStackTitle::ApplyToStack() {
  // Set before the checks, so it tells something only once the dialog has ended with IDOK.
  m_appliedTo = 1;
  const std::string text = GetDlgItemText(IDC_STACK_TITLE_EDIT);
  if (HasForbiddenTitleChar(text)) {
    Refuse((std::string(kForbiddenTitleChars) + "の文字はタイトルには使用できません。").c_str());
    return;
  }
  CDesktopDb& db = TheFilingStore().Db();
  LONG found = 0, itemNo = 0;
  // A match on the page's own stack is no clash, so the title may stay as it is.
  if (m_item && db.FindStackByTitle(m_item->FolderNo, text, &found, &itemNo) && found &&
      itemNo != m_item->MotherItemNo) {
    Refuse("同名のスタックが存在しています。");
    return;
  }
  if (static_cast<int>(text.size()) > kMaxTitle) {
    Refuse("スタック名が長すぎます。");
    return;
  }
  m_title = text;
  EndDialog(IDOK);
}

void CDlgStackTitle::ApplyToPage() {
  m_appliedTo = 0;
  const std::string text = GetDlgItemText(IDC_STACK_TITLE_EDIT);
  if (HasForbiddenTitleChar(text)) {
    Refuse((std::string(kForbiddenTitleChars) + "の文字はタイトルには使用できません。").c_str());
    return;
  }
  const std::string ext = m_item ? m_item->Ext : std::string();
  const std::string path = m_pathPrefix + text + "." + ext;
  CDesktopDb& db = TheFilingStore().Db();
  LONG found = 0, itemNo = 0;
  // The page's own record does not count as another document. The disk is asked as well, since a
  // file can exist without a record.
  const bool other = m_item && db.FindItemByName(m_item->FolderNo, text, ext, &found, &itemNo) &&
                     found && itemNo != m_item->ItemNo;
  if (other || CheckPathExists(path) == 0) {
    Refuse("同名の文書ファイルが存在します。");
    return;
  }
  // With a folder prefix of 30 bytes and the ending ".tif", 226 bytes remain for the title.
  if (static_cast<int>(path.size()) > kMaxTitle) {
    Refuse("文書ファイル名が長すぎます。");
    return;
  }
  m_title = text;
  EndDialog(IDOK);
}
