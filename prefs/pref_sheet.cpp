/*
 * Gathers the preference pages, shows them as tabs and takes values back only from those that were
 * opened. The constructor merges built-in and registered pages, drops those whose condition fails
 * and loads the rest from the settings. Entry i of m_pages is tab i of the notebook, and the
 * lookups by index rely on that. Tab changes and OK both pass through the current page's
 * CheckValues; StoreValues is a separate step for the caller once the sheet has ended with OK.
 */
#include "prefs/pref_sheet.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include <algorithm>

#include "app/main_frame.h"
#include "platform/ui/wx_text.h"

using platform::ui::ToWx;

namespace {

// A function-local static exists from its first use, so pages can be registered even during static
// initialization.
std::vector<PrefPageEntry>& Registered() {
  static std::vector<PrefPageEntry> entries;
  return entries;
}

}  // namespace

// ---- pages ----

CPrefPage::CPrefPage(wxWindow* parent, const char* caption, const char* helpTopic)
    : wxPanel(parent, wxID_ANY), m_caption(caption), m_helpTopic(helpTopic) {
  // SetSizer hands the column over to the panel, which deletes it; m_column only borrows it.
  m_column = new wxBoxSizer(wxVERTICAL);
  SetSizer(m_column);
}

void RegisterPreferencePage(int order, PrefPageFactory factory, PrefPageCondition condition) {
  Registered().push_back({order, std::move(factory), std::move(condition)});
}

void ClearRegisteredPreferencePages() { Registered().clear(); }

std::vector<PrefPageEntry> BuiltInPreferencePages();  // pref_pages.cpp

std::vector<PrefPageEntry> PreferencePageEntries() {
  std::vector<PrefPageEntry> entries = BuiltInPreferencePages();
  entries.insert(entries.end(), Registered().begin(), Registered().end());
  // The sort is stable, so pages with equal order keep their sequence: built-in before registered,
  // and registered ones as they were added.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const PrefPageEntry& a, const PrefPageEntry& b) { return a.order < b.order; });
  return entries;
}

// ---- sheet ----

CPrefSheet::CPrefSheet(wxWindow* parent, const AppSettings& settings,
                       const PrefSheetContext& context)
    : wxDialog(parent, wxID_ANY, ToWx("環境設定"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  m_book = new wxNotebook(this, wxID_ANY);
  for (const PrefPageEntry& entry : PreferencePageEntries()) {
    // An empty condition has to be tested first, because calling an empty std::function throws.
    if (entry.condition && !entry.condition(context)) continue;
    CPrefPage* page = entry.factory(m_book);
    // Skipping a null page before both AddPage and push_back keeps the tabs and m_pages in step.
    if (!page) continue;
    page->LoadValues(settings);
    m_book->AddPage(page, ToWx(page->Caption()));
    m_pages.push_back(page);
  }
  // The first page is on view from the start, and the change handlers are bound only further down,
  // so it is marked here. Otherwise its edits would be lost on OK if the user never changed tabs.
  if (!m_pages.empty()) m_pages.front()->MarkShown();
  sizer->Add(m_book, 1, wxEXPAND | wxALL, 6);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 4);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("キャンセル")), 0, wxALL, 4);
  buttons->Add(new wxButton(this, wxID_HELP, ToWx("ヘルプ")), 0, wxALL, 4);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 4);
  SetSizerAndFit(sizer);
  SetEscapeId(wxID_CANCEL);
  m_book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &CPrefSheet::OnPageChanging, this);
  m_book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CPrefSheet::OnPageChanged, this);
  Bind(wxEVT_BUTTON, &CPrefSheet::OnOk, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CPrefSheet::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, &CPrefSheet::OnHelp, this, wxID_HELP);
  CentreOnParent();
}

void CPrefSheet::StoreValues(AppSettings& settings) const {
  // Pages write in tab order, so where two shown pages edit the same field the later one wins.
  for (CPrefPage* page : m_pages) {
    if (page->WasShown()) page->StoreValues(settings);
  }
}

CPrefPage* CPrefSheet::FindPage(const std::string& caption) const {
  for (CPrefPage* page : m_pages) {
    if (page->Caption() == caption) return page;
  }
  return nullptr;
}

CPrefPage* CPrefSheet::CurrentPage() const {
  const int index = m_book->GetSelection();
  // The notebook reports -1 when it has no page, which the range test turns into null.
  return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[index] : nullptr;
}

bool CPrefSheet::SelectPage(CPrefPage* page) {
  const auto it = std::find(m_pages.begin(), m_pages.end(), page);
  if (it == m_pages.end()) return false;
  // The leaving check runs here so that its answer is known; the change
  // then goes through the book as a click on a tab does.
  CPrefPage* current = CurrentPage();
  // Choosing the page that is already current succeeds without checking its values.
  if (current == page) return true;
  if (current && !current->CheckValues()) return false;
  // SetSelection sends the changing event, whose handler would repeat the check just passed; the
  // flag covers this one call.
  m_skipLeavingCheck = true;
  m_book->SetSelection(static_cast<size_t>(it - m_pages.begin()));
  m_skipLeavingCheck = false;
  page->MarkShown();
  return true;
}

void CPrefSheet::OnPageChanging(wxBookCtrlEvent& event) {
  if (m_skipLeavingCheck) return;
  CPrefPage* current = CurrentPage();
  if (current && !current->CheckValues()) event.Veto();
}

void CPrefSheet::OnPageChanged(wxBookCtrlEvent& event) {
  const int index = event.GetSelection();
  if (index >= 0 && index < static_cast<int>(m_pages.size())) m_pages[index]->MarkShown();
}

bool CPrefSheet::PressOk() {
  CPrefPage* current = CurrentPage();
  // Checking the current page is enough: the other shown pages were checked when they were left,
  // and pages never shown store nothing.
  if (current && !current->CheckValues()) return false;
  Finish(wxID_OK);
  return true;
}

void CPrefSheet::PressCancel() { Finish(wxID_CANCEL); }

void CPrefSheet::Finish(int code) {
  // EndModal is valid only while ShowModal runs. Without it only the return code is recorded, and
  // the window stays open.
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
  }
}

// The event is not skipped, so wxDialog's own closing on OK does not run and a refusing page keeps
// the sheet open.
void CPrefSheet::OnOk(wxCommandEvent&) { PressOk(); }
void CPrefSheet::OnCancel(wxCommandEvent&) { PressCancel(); }
void CPrefSheet::OnHelp(wxCommandEvent&) { PressHelp(); }

void CPrefSheet::PressHelp() { CMainFrame::OpenReadme(); }
