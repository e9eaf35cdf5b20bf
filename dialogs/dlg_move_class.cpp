/*
 * Lists the categories whose count is not zero and returns the chosen one as an index into the
 * caller's arrays. Since empty categories get no row, row numbers and array indexes can differ;
 * each row therefore carries its array index as item data, which OnOK reads back.
 */
#include "dialogs/dlg_move_class.h"

#include <wx/listctrl.h>

#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgMoveClass::CDlgMoveClass(wxWindow* parent) : CDialog(IDD_MOVE_CLASS, parent) {}

BOOL CDlgMoveClass::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
  ReplaceDlgItem(IDC_CLASS_LIST, m_list);
  // The rows are counted before the columns exist because a vertical scroll bar would narrow the
  // name column. With a client height of 200 and rows of 20, nine rows fit and a tenth costs the
  // bar's width.
  int n = 0;
  for (size_t j = 0; j < m_names.size() && j < m_counts.size(); ++j) {
    if (m_counts[j] != 0) ++n;
  }
  m_list->DeleteAllItems();
  int width = m_list->GetClientSize().x - 60;
  // Rows that fit under the heading, at the height of one line of text.
  const int rowHeight = m_list->GetCharHeight() + 6;
  if (n > (m_list->GetClientSize().y - rowHeight) / rowHeight) {
    width -= GetSystemMetrics(SM_CXVSCROLL);
  }
  m_list->InsertColumn(0, platform::ui::ToWx("分類"), wxLIST_FORMAT_LEFT, width);
  m_list->InsertColumn(1, platform::ui::ToWx("文書数"), wxLIST_FORMAT_RIGHT, 60);
  long row = 0;
  for (size_t j = 0; j < m_names.size() && j < m_counts.size(); ++j) {
    if (m_counts[j] == 0) continue;
    m_list->InsertItem(row, platform::ui::ToWx(m_names[j]));
    m_list->SetItem(row, 1, wxString::Format("%d", static_cast<int>(m_counts[j])));
    // With counts 3, 0, 5 the second row stores index 2.
    m_list->SetItemData(row, static_cast<long>(j));
    ++row;
  }
  if (row > 0) {
    m_list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  m_list->SetFocus();
  m_chosen = -1;
  return FALSE;
}

void CDlgMoveClass::OnOK() {
  const long row = m_list ? m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
  m_chosen = row >= 0 ? static_cast<int>(m_list->GetItemData(row)) : 0;
  EndDialog(IDOK);
}
