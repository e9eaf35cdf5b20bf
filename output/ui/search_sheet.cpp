/*
 * Runs the search sheet, a single dialog in which the controls of three pages lie over each other,
 * and turns its state into a search request. OnInitDialog fills the controls and binds the
 * handlers that keep dependent controls in step. A page has to pass CheckPage before the user
 * leaves it by a tab or ends the sheet with a search button. The caller sets m_pendingWords before
 * DoModal and calls FillRequest after IDOK while the sheet object still exists, because the
 * request is read from the controls. File and date settings count only if their page was shown.
 */
#include "output/ui/search_sheet.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dialogs/dlg_folder_color.h"
#include "output/ui/search_resources.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "views/wrap_static.h"

using namespace searchres;

namespace {

// The page tables drive ShowPage. An id missing here would leave its control visible on the other
// pages; one missing from the file or date table would stay hidden, as the template creates it.
constexpr int kWordsPage[] = {
    IDC_SEARCH_LABEL_WORDS,   IDC_SEARCH_WORDS,         IDC_SEARCH_MATCH,
    IDC_SEARCH_EXCLUDE,       IDC_SEARCH_NOTE,          IDC_SEARCH_OR,
    IDC_SEARCH_AND,           IDC_SEARCH_LABEL_TARGETS, IDC_SEARCH_IN_TEXT,
    IDC_SEARCH_IN_TITLE,      IDC_SEARCH_IN_CREATOR,    IDC_SEARCH_IN_COMMENT,
    IDC_SEARCH_COMPARE,       IDC_SEARCH_CASE,          IDC_SEARCH_WIDTH,
    IDC_SEARCH_LABEL_SIMILAR, IDC_SEARCH_SIMILARITY,    IDC_SEARCH_LABEL_PERCENT,
    IDC_SEARCH_SLIDER};
constexpr int kFilePage[] = {
    IDC_SEARCH_LABEL_DESKTOP, IDC_SEARCH_DESKTOP,       IDC_SEARCH_FOLDER_BUTTON,
    IDC_SEARCH_FOLDER,        IDC_SEARCH_SUBFOLDERS,    IDC_SEARCH_BY_COLOUR,
    IDC_SEARCH_SWATCH,        IDC_SEARCH_COLOUR_BUTTON, IDC_SEARCH_LABEL_FILES,
    IDC_SEARCH_ALL_FILES,     IDC_SEARCH_IMAGES,        IDC_SEARCH_NOT_IMAGES,
    IDC_SEARCH_LISTED,        IDC_SEARCH_EXTENSIONS,    IDC_SEARCH_EXT_BROWSE};
constexpr int kDatePage[] = {
    IDC_SEARCH_DATE_ON, IDC_SEARCH_ISSUE_DATE, IDC_SEARCH_REFERENCE_DATE, IDC_SEARCH_LABEL_PERIOD,
    IDC_SEARCH_PERIOD,  IDC_SEARCH_RELATION,   IDC_SEARCH_LABEL_START,    IDC_SEARCH_START_Y,
    IDC_SEARCH_START_M, IDC_SEARCH_START_D,    IDC_SEARCH_LABEL_END,      IDC_SEARCH_END_Y,
    IDC_SEARCH_END_M,   IDC_SEARCH_END_D};
// Follows the date check box. The box itself is left out, since it must stay usable to switch the
// dates on again, and so is the relation list, which also depends on the chosen period.
constexpr int kDateControls[] = {
    IDC_SEARCH_ISSUE_DATE,  IDC_SEARCH_REFERENCE_DATE, IDC_SEARCH_LABEL_PERIOD, IDC_SEARCH_PERIOD,
    IDC_SEARCH_LABEL_START, IDC_SEARCH_START_Y,        IDC_SEARCH_START_M,      IDC_SEARCH_START_D,
    IDC_SEARCH_LABEL_END,   IDC_SEARCH_END_Y,          IDC_SEARCH_END_M,        IDC_SEARCH_END_D};
constexpr int kDateEdits[] = {IDC_SEARCH_START_Y, IDC_SEARCH_START_M, IDC_SEARCH_START_D,
                              IDC_SEARCH_END_Y,   IDC_SEARCH_END_M,   IDC_SEARCH_END_D};

// The position in this list goes into the request as MatchMode, so the order is part of the
// meaning: 0 is an exact match, 3 is "contains".
const char* const kMatchModes[] = {"と完全に一致する", "で始まる", "で終わる", "を含む"};
// The position is handed to PeriodStartDate. 0 stands for dates entered by the user; 1 to 6 are
// the computed periods.
const char* const kPeriods[] = {"ユーザー指定", "過去３日",   "過去１週間", "過去１ヶ月",
                                "過去３ヶ月",   "過去６ヶ月", "過去１年"};

// Zero and negative values give an empty text, which is how SetDateEdits clears a field: 5 becomes
// "5", 0 becomes "".
std::string Number(int value) { return value > 0 ? std::to_string(value) : std::string(); }

// One set of dialogs for all sheets, created on first use, so it can be filled during start-up
// whatever the order of static initialisation.
SearchSheetDialogs& SheetDialogs() {
  static SearchSheetDialogs dialogs;
  return dialogs;
}
}  // namespace

// Controls and histories are not touched before OnInitDialog, which leaves the caller time to set
// m_pendingWords.
CDlgSearchPropertySheet::CDlgSearchPropertySheet(CProfile& profile, SearchSheetHost host,
                                                 wxWindow* parent)
    : CDialog(IDD_SEARCH_SHEET, parent, &SearchResources()),
      m_profile(profile),
      m_host(std::move(host)) {}

// Serves check boxes and radio buttons alike. An id without a window, or with another kind of
// control, counts as not checked.
bool CDlgSearchPropertySheet::IsChecked(int id) const {
  if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(id)))
    return box->Get3StateValue() == wxCHK_CHECKED;
  if (auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(id))) return radio->GetValue();
  return false;
}

// Setting a box or button from code sends no event in wxWidgets, so a caller must run the matching
// Update method itself, as OnInitDialog does.
void CDlgSearchPropertySheet::SetChecked(int id, bool on) {
  if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(id)))
    box->Set3StateValue(on ? wxCHK_CHECKED : wxCHK_UNCHECKED);
  if (auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(id))) radio->SetValue(on);
}

// A missing control and a list without a selection both give -1.
int CDlgSearchPropertySheet::ChoiceIndex(int id) const {
  if (auto* choice = dynamic_cast<wxChoice*>(FindWindow(id))) return choice->GetSelection();
  return -1;
}

BOOL CDlgSearchPropertySheet::OnInitDialog() {
  // Showing a dialog that was made hidden initialises it again; the pages
  // keep what the user did meanwhile.
  if (m_tabs) return FALSE;
  CDialog::OnInitDialog();
  // The tab strip.
  m_tabs = new wxNotebook(this, wxID_ANY);
  // The notebook serves only as a tab strip. Its panels are empty and tiny; the pages' real
  // controls are children of the dialog and are switched by ShowPage.
  for (const char* name : {"文字列", "ファイル", "日付"})
    m_tabs->AddPage(new wxPanel(m_tabs, wxID_ANY, wxDefaultPosition, wxSize(1, 1)),
                    platform::ui::ToWx(name));
  ReplaceDlgItem(IDC_SEARCH_TABS, m_tabs);
  // The toolkit's tab strip is taller than the template's line for it.
  GiveDlgItemItsHeight(m_tabs);
  // The changing event comes before the switch and can be vetoed, so a page with wrong input stays
  // in front.
  m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& event) {
    if (event.GetSelection() == m_page) return;
    if (!CheckPage(m_page)) {
      event.Veto();
      return;
    }
    ShowPage(event.GetSelection());
  });

  // Words page.
  auto* words = dynamic_cast<wxComboBox*>(GetDlgItem(IDC_SEARCH_WORDS));
  m_wordHistory = LoadSearchHistory(m_profile, kSearchWordHistory);
  for (const std::string& entry : m_wordHistory) words->Append(platform::ui::ToWx(entry));
  if (m_wordHistory.empty()) words->Append(wxString());
  SetDlgItemText(IDC_SEARCH_WORDS, m_pendingWords.c_str());
  auto* match = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SEARCH_MATCH));
  for (const char* mode : kMatchModes) match->Append(platform::ui::ToWx(mode));
  // 3 is "contains", the last of kMatchModes.
  match->SetSelection(3);
  SetChecked(IDC_SEARCH_OR, true);
  for (int id :
       {IDC_SEARCH_IN_TEXT, IDC_SEARCH_IN_TITLE, IDC_SEARCH_IN_CREATOR, IDC_SEARCH_IN_COMMENT})
    SetChecked(id, true);
  if (auto* note = FindWindow(IDC_SEARCH_NOTE)) note->SetForegroundColour(*wxBLUE);
  // Starts at 100 with the range 50 to 100, the same limits that CheckPage demands of the field
  // beside it.
  m_slider = new wxSlider(this, wxID_ANY, 100, 50, 100);
  m_slider->SetLineSize(1);
  m_slider->SetPageSize(10);
  m_slider->SetTickFreq(10);
  ReplaceDlgItem(IDC_SEARCH_SLIDER, m_slider);
  SetDlgItemText(IDC_SEARCH_SIMILARITY, "100");
  m_slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
    SetDlgItemText(IDC_SEARCH_SIMILARITY, std::to_string(m_slider->GetValue()).c_str());
  });
  // Slider and field follow each other. The comparison with the slider's value ends the round trip
  // when the slider itself wrote the text. Half-typed numbers leave the slider alone: on the way
  // to "75", the "7" is out of range and only 75 moves it.
  Bind(
      wxEVT_TEXT,
      [this](wxCommandEvent&) {
        const int value = std::atoi(GetDlgItemText(IDC_SEARCH_SIMILARITY).c_str());
        if (value >= 50 && value <= 100 && value != m_slider->GetValue()) m_slider->SetValue(value);
      },
      IDC_SEARCH_SIMILARITY);
  // Covers every id from IDC_SEARCH_IN_TEXT to IDC_SEARCH_IN_COMMENT, so the four target boxes
  // share this handler.
  Bind(
      wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateCompareControls(); }, IDC_SEARCH_IN_TEXT,
      IDC_SEARCH_IN_COMMENT);

  // File page.
  auto* desktops = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SEARCH_DESKTOP));
  // The list has the order of m_host.desktops, so that a selection index can be used for both.
  for (const SearchDesktopEntry& entry : m_host.desktops)
    desktops->Append(platform::ui::ToWx(entry.name));
  m_desktopIndex = m_host.currentDesktop;
  if (m_desktopIndex >= 0) desktops->SetSelection(m_desktopIndex);
  // The folder colour is shown by its picture (image 0, the default colour,
  // until one is chosen).
  m_swatch = new CImageStatic(this, wxID_ANY);
  ReplaceDlgItem(IDC_SEARCH_SWATCH, m_swatch);
  m_swatch->LoadImages();
  SetChecked(IDC_SEARCH_SUBFOLDERS, true);
  SetChecked(IDC_SEARCH_ALL_FILES, true);
  auto* extensions = dynamic_cast<wxComboBox*>(GetDlgItem(IDC_SEARCH_EXTENSIONS));
  m_extensionHistory = LoadSearchHistory(m_profile, kSearchExtentHistory);
  for (const std::string& entry : m_extensionHistory) extensions->Append(platform::ui::ToWx(entry));
  if (m_extensionHistory.empty()) extensions->Append(wxString());
  // A folder belongs to one desktop, so choosing another desktop drops it; whether the earlier
  // hits can be searched again is decided anew as well.
  Bind(
      wxEVT_CHOICE,
      [this](wxCommandEvent&) {
        m_desktopIndex = ChoiceIndex(IDC_SEARCH_DESKTOP);
        ShowFolder("");
        UpdateWithinButton();
      },
      IDC_SEARCH_DESKTOP);
  Bind(
      wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateExtensionControls(); },
      IDC_SEARCH_ALL_FILES, IDC_SEARCH_LISTED);
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent&) {
        const bool on = IsChecked(IDC_SEARCH_BY_COLOUR);
        GetDlgItem(IDC_SEARCH_COLOUR_BUTTON)->Enable(on);
        GetDlgItem(IDC_SEARCH_SWATCH)->Enable(on);
      },
      IDC_SEARCH_BY_COLOUR);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnChooseFolder(); }, IDC_SEARCH_FOLDER_BUTTON);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnChooseColour(); }, IDC_SEARCH_COLOUR_BUTTON);
  // The colour box starts unchecked and no event has come yet, so the state its handler would set
  // is set here.
  GetDlgItem(IDC_SEARCH_COLOUR_BUTTON)->Enable(false);
  GetDlgItem(IDC_SEARCH_SWATCH)->Enable(false);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnChooseExtensions(); }, IDC_SEARCH_EXT_BROWSE);
  UpdateExtensionControls();

  // Date page.
  auto* periods = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SEARCH_PERIOD));
  for (const char* period : kPeriods) periods->Append(platform::ui::ToWx(period));
  periods->SetSelection(0);
  SetChecked(IDC_SEARCH_ISSUE_DATE, true);
  FillRelations();
  Bind(
      wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateDateControls(); }, IDC_SEARCH_DATE_ON);
  Bind(
      wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { FillRelations(); }, IDC_SEARCH_ISSUE_DATE,
      IDC_SEARCH_REFERENCE_DATE);
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent&) { OnPeriodChosen(); }, IDC_SEARCH_PERIOD);
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent&) { OnRelationChosen(); }, IDC_SEARCH_RELATION);
  for (int id : kDateEdits)
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { OnDateTyped(); }, id);
  UpdateDateControls();

  // The sheet's buttons.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearchButton(IDC_SEARCH_NEW); }, IDC_SEARCH_NEW);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearchButton(IDC_SEARCH_WITHIN); },
      IDC_SEARCH_WITHIN);
  UpdateWithinButton();
  UpdateCompareControls();
  ShowPage(PAGE_WORDS);
  GetDlgItem(IDC_SEARCH_WORDS)->SetFocus();
  return FALSE;
}

// Switches without checking; callers run CheckPage first where the page being left matters.
void CDlgSearchPropertySheet::ShowPage(int page) {
  auto show = [this](const int* ids, size_t count, bool on) {
    for (size_t i = 0; i < count; ++i)
      if (wxWindow* w = FindWindow(ids[i])) w->Show(on);
  };
  show(kWordsPage, std::size(kWordsPage), page == PAGE_WORDS);
  show(kFilePage, std::size(kFilePage), page == PAGE_FILE);
  show(kDatePage, std::size(kDatePage), page == PAGE_DATE);
  m_page = page;
  // Stays set when the user goes back to another page, so a page visited once keeps counting in
  // StoreHistories and FillRequest.
  m_shown[page] = true;
  Refresh();
  // ChangeSelection sends no page-changing event, unlike SetSelection, so the page is not checked
  // a second time.
  if (m_tabs && m_tabs->GetSelection() != page) m_tabs->ChangeSelection(static_cast<size_t>(page));
}

// For a switch from code: false means that the current page failed its check and stays in front.
// Asking for the page already shown succeeds without a check.
bool CDlgSearchPropertySheet::SelectPage(int page) {
  if (page == m_page) return true;
  if (!CheckPage(m_page)) return false;
  ShowPage(page);
  return true;
}

// Looks at the given page only, which is enough because the others were checked when they were
// left. On an error it shows the message and puts the focus on the field to correct.
bool CDlgSearchPropertySheet::CheckPage(int page) {
  std::string message;
  int focus = 0;
  if (page == PAGE_WORDS) {
    // Text that does not start with a number becomes 0 and is refused; "80x" is read as 80 and
    // passes.
    const int similarity = std::atoi(GetDlgItemText(IDC_SEARCH_SIMILARITY).c_str());
    if (similarity < 50 || similarity > 100) {
      char text[96];
      std::snprintf(text, sizeof text, "%d から %d の整数を入力してください。", 50, 100);
      message = text;
      focus = IDC_SEARCH_SIMILARITY;
    } else {
      message = CheckSearchWords(GetDlgItemText(IDC_SEARCH_WORDS));
      focus = IDC_SEARCH_WORDS;
    }
  } else if (page == PAGE_FILE) {
    // The extension field matters only while its radio button is selected, so its content is not
    // checked otherwise.
    if (IsChecked(IDC_SEARCH_LISTED)) {
      message = CheckSearchExtensions(GetDlgItemText(IDC_SEARCH_EXTENSIONS));
      focus = IDC_SEARCH_EXTENSIONS;
    }
  } else if (page == PAGE_DATE) {
    if (IsChecked(IDC_SEARCH_DATE_ON) && !CheckSearchDates(ReadDateEdits())) {
      message = "検索日付が不正です。\n入力し直してください";
      focus = IDC_SEARCH_START_Y;
    }
  }
  // The check functions report through the message; an empty one means that the page is in order,
  // whatever focus was set to.
  if (message.empty()) return true;
  MessageBox(GetSafeHwnd(), message.c_str(), "", MB_OK);
  if (wxWindow* w = FindWindow(focus)) w->SetFocus();
  return false;
}

// Runs while the controls still hold the final texts. The extensions are saved only if the file
// page was shown, since otherwise the user never saw that field.
void CDlgSearchPropertySheet::StoreHistories() {
  SaveSearchHistory(m_profile, kSearchWordHistory, m_wordHistory, GetDlgItemText(IDC_SEARCH_WORDS));
  if (m_shown[PAGE_FILE])
    SaveSearchHistory(m_profile, kSearchExtentHistory, m_extensionHistory,
                      GetDlgItemText(IDC_SEARCH_EXTENSIONS));
}

void CDlgSearchPropertySheet::OnSearchButton(int id) {
  if (!CheckPage(m_page)) return;
  // m_scope is kept for FillRequest, which passes it on as SearchMode.
  m_scope = id == IDC_SEARCH_NEW ? SEARCH_SCOPE_NEW : SEARCH_SCOPE_WITHIN_HITS;
  StoreHistories();
  EndDialog(IDOK);
}

// The comparison settings apply to the text of the four targets; with none of them checked they
// are disabled.
void CDlgSearchPropertySheet::UpdateCompareControls() {
  const bool any = IsChecked(IDC_SEARCH_IN_TEXT) || IsChecked(IDC_SEARCH_IN_TITLE) ||
                   IsChecked(IDC_SEARCH_IN_CREATOR) || IsChecked(IDC_SEARCH_IN_COMMENT);
  for (int id : {IDC_SEARCH_CASE, IDC_SEARCH_WIDTH, IDC_SEARCH_SIMILARITY, IDC_SEARCH_COMPARE,
                 IDC_SEARCH_LABEL_SIMILAR, IDC_SEARCH_LABEL_PERCENT})
    if (wxWindow* w = FindWindow(id)) w->Enable(any);
  if (m_slider) m_slider->Enable(any);
}

// Searching within the hits is offered only for the desktop the host remembers. Kind and number
// must both agree: with number 2 remembered, number 1 of the same kind disables the button. So
// does an index outside the list.
void CDlgSearchPropertySheet::UpdateWithinButton() {
  bool same = false;
  if (m_desktopIndex >= 0 && static_cast<size_t>(m_desktopIndex) < m_host.desktops.size()) {
    const SearchDesktopEntry& entry = m_host.desktops[static_cast<size_t>(m_desktopIndex)];
    same = entry.kind == m_host.rememberedKind && entry.number == m_host.rememberedNumber;
  }
  GetDlgItem(IDC_SEARCH_WITHIN)->Enable(same);
}

void CDlgSearchPropertySheet::UpdateExtensionControls() {
  const bool listed = IsChecked(IDC_SEARCH_LISTED);
  GetDlgItem(IDC_SEARCH_EXTENSIONS)->Enable(listed);
  // The browse button also needs a dialog installed through SetSearchSheetDialogs.
  GetDlgItem(IDC_SEARCH_EXT_BROWSE)->Enable(listed && SheetDialogs().chooseExtensions);
}

void CDlgSearchPropertySheet::UpdateDateControls() {
  const bool on = IsChecked(IDC_SEARCH_DATE_ON);
  for (int id : kDateControls)
    if (wxWindow* w = FindWindow(id)) w->Enable(on);
  // The relation needs a computed period: with index 0 (user dates) or no selection it stays
  // disabled even when the dates are on.
  GetDlgItem(IDC_SEARCH_RELATION)->Enable(on && ChoiceIndex(IDC_SEARCH_PERIOD) > 0);
}

// The wording changes with the kind of date, but in both lists 0 means within the period and 1
// before it, so the selection can be carried over by its index.
void CDlgSearchPropertySheet::FillRelations() {
  auto* relation = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SEARCH_RELATION));
  // Must be read before Clear, which drops the selection.
  const int selected = relation->GetSelection();
  relation->Clear();
  if (IsChecked(IDC_SEARCH_REFERENCE_DATE)) {
    relation->Append(platform::ui::ToWx("以内に参照した。"));
    relation->Append(platform::ui::ToWx("参照していない。"));
  } else {
    relation->Append(platform::ui::ToWx("以内に登録した。"));
    relation->Append(platform::ui::ToWx("よりも前に登録した。"));
  }
  if (selected >= 0 && m_tabs) relation->SetSelection(selected);
}

void CDlgSearchPropertySheet::SetDateEdits(const SimpleDate& start, const SimpleDate& end) {
  // Writing to the fields raises text events. Without this flag OnDateTyped would take them for
  // typing and reset the period that is just being applied.
  m_fillingDates = true;
  SetDlgItemText(IDC_SEARCH_START_Y, Number(start.year).c_str());
  SetDlgItemText(IDC_SEARCH_START_M, Number(start.month).c_str());
  SetDlgItemText(IDC_SEARCH_START_D, Number(start.day).c_str());
  SetDlgItemText(IDC_SEARCH_END_Y, Number(end.year).c_str());
  SetDlgItemText(IDC_SEARCH_END_M, Number(end.month).c_str());
  SetDlgItemText(IDC_SEARCH_END_D, Number(end.day).c_str());
  m_fillingDates = false;
}

void CDlgSearchPropertySheet::OnPeriodChosen() {
  auto* relation = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SEARCH_RELATION));
  const int period = ChoiceIndex(IDC_SEARCH_PERIOD);
  // User dates: the relation is cleared and the date fields keep what they hold, ready for
  // editing.
  if (period <= 0) {
    relation->SetSelection(wxNOT_FOUND);
    relation->Enable(false);
    return;
  }
  relation->Enable(IsChecked(IDC_SEARCH_DATE_ON));
  // Selecting from code sends no choice event, which is why OnRelationChosen is called directly
  // below.
  if (relation->GetSelection() < 0) relation->SetSelection(0);
  OnRelationChosen();
}

void CDlgSearchPropertySheet::OnRelationChosen() {
  const int relation = ChoiceIndex(IDC_SEARCH_RELATION);
  if (relation < 0) return;
  const int period = ChoiceIndex(IDC_SEARCH_PERIOD);
  const SimpleDate computed = PeriodStartDate(m_host.today, period);
  const SimpleDate today = period > 0 ? m_host.today : SimpleDate{};
  // Let D be the date PeriodStartDate gives for the past week. "Within" fills D as the start and
  // today as the end; "before" clears the start and fills D as the end.
  if (relation == 0)
    SetDateEdits(computed, today);
  else
    SetDateEdits(SimpleDate{}, computed);
}

// Dates typed by hand no longer follow from a period, so the period returns to the user's choice
// and the relation is cleared. The typed dates stay, because these selections raise no event that
// would recompute them.
void CDlgSearchPropertySheet::OnDateTyped() {
  if (m_fillingDates) return;
  auto* periods = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SEARCH_PERIOD));
  auto* relation = dynamic_cast<wxChoice*>(GetDlgItem(IDC_SEARCH_RELATION));
  if (!periods || !relation) return;
  periods->SetSelection(0);
  relation->SetSelection(wxNOT_FOUND);
  relation->Enable(false);
}

// Hands over the raw texts, so that the check and the later conversion in FillRequest work from
// the same reading.
DateEdits CDlgSearchPropertySheet::ReadDateEdits() const {
  DateEdits e;
  e.startYear = GetDlgItemText(IDC_SEARCH_START_Y);
  e.startMonth = GetDlgItemText(IDC_SEARCH_START_M);
  e.startDay = GetDlgItemText(IDC_SEARCH_START_D);
  e.endYear = GetDlgItemText(IDC_SEARCH_END_Y);
  e.endMonth = GetDlgItemText(IDC_SEARCH_END_M);
  e.endDay = GetDlgItemText(IDC_SEARCH_END_D);
  return e;
}

// Replaces the whole set. Without a folder dialog the sheet falls back on its own list; without an
// extension dialog the browse button stays disabled. Set it before a sheet opens, since the
// button's state is worked out at initialisation.
void SetSearchSheetDialogs(SearchSheetDialogs dialogs) { SheetDialogs() = std::move(dialogs); }

void CDlgSearchPropertySheet::OnChooseExtensions() {
  if (!SheetDialogs().chooseExtensions) return;
  // The dialog gets the current text and changes it in place; the field is rewritten only when it
  // returns true.
  std::string text = GetDlgItemText(IDC_SEARCH_EXTENSIONS);
  if (SheetDialogs().chooseExtensions(this, text))
    SetDlgItemText(IDC_SEARCH_EXTENSIONS, text.c_str());
}

// Prefers the installed folder dialog and otherwise offers the host's folder paths in a plain
// list. Cancelling either keeps the folder chosen before.
void CDlgSearchPropertySheet::OnChooseFolder() {
  if (m_desktopIndex < 0 || static_cast<size_t>(m_desktopIndex) >= m_host.desktops.size()) return;
  const SearchDesktopEntry& entry = m_host.desktops[static_cast<size_t>(m_desktopIndex)];
  if (SheetDialogs().chooseFolder) {
    std::string path;
    if (!SheetDialogs().chooseFolder(this, entry.kind, entry.number, path)) return;
    // The dialog names the folder from the desktop folder ("\a\b"); the
    // search takes its Path ("a\b"). The first byte is never a second byte.
    if (!path.empty() && path[0] == '\\') path.erase(0, 1);
    ShowFolder(path);
    return;
  }
  if (!m_host.folderPaths) return;
  std::vector<std::string> paths = m_host.folderPaths(entry.kind, entry.number);
  CDialog chooser(IDD_SEARCH_FOLDER, this, &SearchResources());
  // Stays empty until a line is selected, so OK without a selection clears the folder.
  std::string chosen;
  bool filled = false;
  // Skip lets the dialog's own initialisation run as well. The flag keeps a repeated
  // initialisation from adding the folders twice.
  chooser.Bind(wxEVT_INIT_DIALOG, [&](wxInitDialogEvent& event) {
    event.Skip();
    if (filled) return;
    filled = true;
    if (auto* list = dynamic_cast<wxListBox*>(chooser.FindWindow(IDC_SEARCH_FOLDER_LIST))) {
      for (const std::string& path : paths)
        list->Append(platform::ui::ToWx(platform::fs::RelativePathForUser("\\" + path)));
      // The list pointer is copied because it is a local of the initialisation handler, which has
      // returned by the time a line is clicked. The paths and the choice are held by reference and
      // outlive DoModal. Lines and paths share one order, so the index fits both.
      list->Bind(wxEVT_LISTBOX, [&, list](wxCommandEvent&) {
        const int at = list->GetSelection();
        if (at >= 0) chosen = paths[static_cast<size_t>(at)];
      });
    }
  });
  if (chooser.DoModal() == IDOK) ShowFolder(chosen);
}

// Keeps the path in the form the search takes and shows the user's form in the read-only field.
// FillRequest uses the kept path, not the displayed text.
void CDlgSearchPropertySheet::ShowFolder(const std::string& path) {
  m_folderPath = path;
  SetDlgItemText(IDC_SEARCH_FOLDER, platform::fs::RelativePathForUser(path).c_str());
}

void CDlgSearchPropertySheet::OnChooseColour() {
  CDlgFolderColor dialog(this);
  const INT_PTR index = dialog.DoModal();
  // A negative result leaves the colour unchanged; 0 is a valid choice, the default colour.
  if (index < 0) return;
  m_colourIndex = static_cast<LONG>(index);
  m_swatch->SetImageIndex(static_cast<int>(index));
}

// Starts both results afresh, so nothing of their earlier content survives. Kind 0 tells
// SearchDesktop to choose the desktop itself.
void CDlgSearchPropertySheet::FillRequest(SearchRequest& request, SearchFolderChoice& folders,
                                          LONG* kind, LONG* number) const {
  request = SearchRequest();
  request.SearchMode = m_scope;
  if (IsChecked(IDC_SEARCH_IN_TEXT)) request.ConditionFlags |= SEARCH_IN_TEXT;
  if (IsChecked(IDC_SEARCH_IN_TITLE)) request.ConditionFlags |= SEARCH_IN_TITLE;
  if (IsChecked(IDC_SEARCH_IN_CREATOR)) request.ConditionFlags |= SEARCH_IN_CREATOR;
  if (IsChecked(IDC_SEARCH_IN_COMMENT)) request.ConditionFlags |= SEARCH_IN_COMMENT;
  request.Similarity = std::atoi(GetDlgItemText(IDC_SEARCH_SIMILARITY).c_str());
  request.MatchMode = ChoiceIndex(IDC_SEARCH_MATCH);
  request.Exclude = IsChecked(IDC_SEARCH_EXCLUDE) ? 1 : 0;
  request.AndSearch = IsChecked(IDC_SEARCH_AND) ? 1 : 0;
  // The boxes ask to distinguish, the request asks to fold, so the values are reversed: an
  // unchecked case box gives CaseFolding 1. The width box below works the same way.
  request.CaseFolding = IsChecked(IDC_SEARCH_CASE) ? 0 : 1;
  request.WidthFolding = IsChecked(IDC_SEARCH_WIDTH) ? 0 : 1;
  request.Words = SplitSearchWords(GetDlgItemText(IDC_SEARCH_WORDS));
  folders = SearchFolderChoice();
  *kind = 0;
  *number = 0;
  // If the file page was never shown, its preset values are ignored: no desktop, folder or file
  // type goes into the request.
  if (m_shown[PAGE_FILE]) {
    if (m_desktopIndex >= 0 && static_cast<size_t>(m_desktopIndex) < m_host.desktops.size()) {
      *kind = m_host.desktops[static_cast<size_t>(m_desktopIndex)].kind;
      *number = m_host.desktops[static_cast<size_t>(m_desktopIndex)].number;
    }
    folders.path = m_folderPath;
    folders.subfolders = IsChecked(IDC_SEARCH_SUBFOLDERS);
    folders.byColour = IsChecked(IDC_SEARCH_BY_COLOUR);
    // Negative means that no colour was picked; the search then uses 0, the default colour that
    // the picture shows.
    folders.colourIndex = m_colourIndex < 0 ? 0 : m_colourIndex;
    // Both image choices set the same condition and differ only in ItemTypeNegated. Choosing all
    // files adds no condition at all.
    if (IsChecked(IDC_SEARCH_IMAGES) || IsChecked(IDC_SEARCH_NOT_IMAGES)) {
      request.ConditionFlags |= SEARCH_BY_ITEM_TYPE;
      request.ItemType = 5;
      request.ItemTypeNegated = IsChecked(IDC_SEARCH_NOT_IMAGES) ? 1 : 0;
    } else if (IsChecked(IDC_SEARCH_LISTED)) {
      request.ConditionFlags |= SEARCH_BY_EXTENSION;
      request.Extensions = SplitSearchExtensions(GetDlgItemText(IDC_SEARCH_EXTENSIONS));
    }
  }
  // The dates need both a visit to the page and its check box. The page was then checked on
  // leaving it or by the search button, before its texts are converted here.
  if (m_shown[PAGE_DATE] && IsChecked(IDC_SEARCH_DATE_ON)) {
    request.ConditionFlags |=
        IsChecked(IDC_SEARCH_REFERENCE_DATE) ? SEARCH_BY_ACCESS_DATE : SEARCH_BY_ITEM_DATE;
    SearchDateRange(ReadDateEdits(), request.DateFrom, request.DateTo);
  }
}
