/*
 * Lets the user pick among extracted keywords and add words, then builds one query from both. The
 * list rows follow m_keywords index for index, which is how QueryText finds the text of a ticked
 * row. Ticks, list clicks and typing lead to UpdateButtons, which enables the two searches while
 * there is something to search for.
 */
#include "output/ui/keyword_dlg.h"

#include <wx/checklst.h>
#include <wx/textctrl.h>

#include "output/ui/search_resources.h"
#include "output/web_search.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"

using namespace searchres;

CDlgKeywordSearch::CDlgKeywordSearch(wxWindow* parent)
    : CDialog(IDD_KEYWORD_SEARCH, parent, &SearchResources()) {}

BOOL CDlgKeywordSearch::OnInitDialog() {
  // A second pass would create another list and bind the handlers twice.
  if (m_list) return TRUE;  // shown after a hidden creation: already set up
  CDialog::OnInitDialog();
  m_list = new wxCheckListBox(this, wxID_ANY);
  ReplaceDlgItem(IDC_KEYWORD_LIST, m_list);
  for (size_t i = 0; i < m_keywords.size(); ++i) {
    m_list->Append(platform::ui::ToWx(m_keywords[i]));
    if (i < 5) m_list->Check(static_cast<unsigned>(i), true);
  }
  if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_KEYWORD_EXTRA)))
    edit->SetMaxLength(256);
  GetDlgItem(IDC_KEYWORD_SEARCH)->Enable(true);
  GetDlgItem(IDC_KEYWORD_WEB)->Enable(true);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { TickAll(true); }, IDC_KEYWORD_ALL);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        TickAll(false);
        // With the edit empty too, TickAll has just disabled both search buttons, so the focus
        // goes to this button instead.
        if (GetDlgItemText(IDC_KEYWORD_EXTRA).empty()) GetDlgItem(IDC_KEYWORD_NONE)->SetFocus();
      },
      IDC_KEYWORD_NONE);
  Bind(
      wxEVT_TEXT, [this](wxCommandEvent&) { UpdateButtons(); }, IDC_KEYWORD_EXTRA);
  m_list->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        m_result = QueryText();
        EndDialog(IDOK);
      },
      IDC_KEYWORD_SEARCH);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnWebSearch(); }, IDC_KEYWORD_WEB);
  return TRUE;
}

void CDlgKeywordSearch::TickAll(bool on) {
  for (unsigned i = 0; i < m_list->GetCount(); ++i) m_list->Check(i, on);
  // Check() sends no wxEVT_CHECKLISTBOX, so the buttons are refreshed here.
  UpdateButtons();
}

void CDlgKeywordSearch::UpdateButtons() {
  bool any = !GetDlgItemText(IDC_KEYWORD_EXTRA).empty();
  for (unsigned i = 0; !any && i < m_list->GetCount(); ++i) any = m_list->IsChecked(i);
  GetDlgItem(IDC_KEYWORD_SEARCH)->Enable(any);
  GetDlgItem(IDC_KEYWORD_WEB)->Enable(any);
}

std::string CDlgKeywordSearch::QueryText() const {
  std::string text;
  // With keywords A, B, C, rows 0 and 2 ticked and "D" typed, the result is "A C D". Before the
  // list exists, the edit's text alone counts.
  for (unsigned i = 0; m_list && i < m_list->GetCount(); ++i)
    if (m_list->IsChecked(i)) text += m_keywords[i] + " ";
  text += GetDlgItemText(IDC_KEYWORD_EXTRA);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void CDlgKeywordSearch::OnWebSearch() {
  CWebSearch web;
  const char* message = WebSearchFailureText(web.SearchWebForText(QueryText(), m_engine));
  // A null message means there is no failure to report.
  if (message) MessageBox(GetSafeHwnd(), message, "", MB_OK | MB_ICONSTOP);
}
