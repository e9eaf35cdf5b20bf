/*
 * Edits a list of file-extension patterns and converts it between its stored form, with a bar
 * after each entry, and the comma-separated text shown to the user. The dialog parses the incoming
 * text into the chosen list, and Add moves patterns there from a table of offered kinds. Delete
 * removes chosen entries, and PressOk joins what remains into m_listText. The offered list box and
 * m_offeredRows run in parallel, so both must change together.
 */
#include "prefs/ext_list.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/sjis_text.h"
#include "platform/ui/wx_text.h"
#include "prefs/pref_controls.h"

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

struct OfferedKind {
  const char* name;
  const char* patterns;
};

// RowsOf refers to these rows by position, so inserting or reordering one means updating its
// numbers. The first text is what the list box shows; the second is what Add splits into patterns.
constexpr OfferedKind kKinds[] = {
    {"ビットマップ (*.bmp)", "*.bmp"},
    {"TIFF (*.tif)", "*.tif"},
    {"JPEG (*.jpg)", "*.jpg"},
    {"テキスト (*.txt)", "*.txt"},
    {"Word (*.doc, *.rtf)", "*.doc, *.rtf"},
    {"Excel (*.xls, *.csv)", "*.xls, *.csv"},
    {"PowerPoint (*.ppt, *.pps, *.pot)", "*.ppt, *.pps, *.pot"},
    {"一太郎 (*.jtd, *.jtdc, *.jtt, *.jttc)", "*.jtd, *.jtdc, *.jtt, *.jttc"},
    {"HTML (*.html, *.htm, *.mht, *.mhtml, *.eml)", "*.html, *.htm, *.mht, *.mhtml, *.eml"},
    {"PDF (*.pdf)", "*.pdf"},
};

std::vector<int> RowsOf(ExtensionListKind kind) {
  switch (kind) {
    case ExtensionListKind::Search:
      return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    case ExtensionListKind::Print:
    case ExtensionListKind::Thumbnail:
    case ExtensionListKind::PdfPrinter:
      // Leaves out the three image kinds (0 to 2) and HTML (8).
      return {3, 4, 5, 6, 7, 9};
    default:
      return {};
  }
}

// Brings a typed extension to one form: "bmp" and ".bmp" both become "*.bmp". An empty entry
// becomes a bare "*.", which ExtensionTextToList refuses.
std::string WithStarDot(const std::string& entry) {
  if (entry.rfind("*.", 0) == 0) return entry;
  return (entry.rfind(".", 0) == 0 ? "*" : "*.") + entry;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return MakeLowerSjis(text).rfind(MakeLowerSjis(prefix), 0) == 0;
}

}  // namespace

std::string ExtensionListToText(const std::string& stored) {
  std::string text;
  size_t start = 0;
  while (start < stored.size()) {
    size_t bar = stored.find('|', start);
    // The last entry may lack its closing bar; it then runs to the end of the string.
    if (bar == std::string::npos) bar = stored.size();
    std::string entry = stored.substr(start, bar - start);
    start = bar + 1;
    if (entry.empty()) continue;
    // The quotes let ParseExtensionEntries read an entry with a comma in it back as one entry, not
    // two.
    if (entry.find(',') != std::string::npos) entry = "\"" + entry + "\"";
    if (!text.empty()) text += ", ";
    text += entry;
  }
  return text;
}

// Blank text is valid and means an empty list. The output is cleared before parsing and filled
// only once every entry has passed, so a false result leaves it empty, never half built.
bool ExtensionTextToList(const std::string& text, std::string* stored) {
  const std::string trimmed = prefs::TrimSjisBlanks(text);
  stored->clear();
  if (trimmed.empty()) return true;
  std::vector<std::string> entries;
  if (SplitQuotedList(trimmed, ',', &entries, 0) != 0 || entries.empty()) return false;
  std::string list;
  for (const std::string& raw : entries) {
    const std::string entry = WithStarDot(raw);
    if (entry == "*.") return false;
    // The search starts after the leading "*.", so "*.*" and "*.tar.gz" are refused.
    if (entry.find_first_of("*.|", 2) != std::string::npos) return false;
    // Every entry gets its bar, the last one too: entries bmp and .tif are stored as
    // "*.bmp|*.tif|".
    list += entry + "|";
  }
  *stored = list;
  return true;
}

// The lenient reader for filling the dialog: unlike ExtensionTextToList it has no way to refuse
// the text.
std::vector<std::string> ParseExtensionEntries(const std::string& text) {
  std::string rest = text;
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  std::vector<std::string> entries;
  size_t pos = 0;
  // A comma at the very end puts pos at rest.size(), so the loop stops without adding an empty
  // entry.
  while (pos < rest.size()) {
    while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
    if (pos >= rest.size()) break;
    std::string entry;
    bool last = false;
    if (rest[pos] == '"') {
      const size_t close = rest.find('"', pos + 1);
      // Without a closing quote the entry takes all the remaining text.
      entry =
          rest.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
      // Searching from the closing quote skips commas inside the quotes and drops stray text
      // before the next comma: "*.a,b" x, txt gives *.a,b and *.txt.
      const size_t comma = close == std::string::npos ? std::string::npos : rest.find(',', close);
      if (comma == std::string::npos)
        last = true;
      else
        pos = comma + 1;
    } else {
      const size_t comma = rest.find(',', pos);
      entry = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      if (comma == std::string::npos)
        last = true;
      else
        pos = comma + 1;
    }
    entries.push_back(WithStarDot(prefs::TrimSjisBlanks(entry)));
    if (last) break;
  }
  return entries;
}

CDlgExtensionList::CDlgExtensionList(wxWindow* parent, const std::string& caption,
                                     ExtensionListKind kind, const std::string& listText)
    : wxDialog(parent, wxID_ANY, ToWx("拡張子の指定")), m_listText(listText) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(
      new wxStaticText(this, 1039, ToWx(caption.empty() ? "検索対象ファイルの拡張子" : caption)), 0,
      wxALL, 4);
  m_chosen = new wxListBox(this, 10111, wxDefaultPosition, wxSize(320, 120));
  sizer->Add(m_chosen, 1, wxEXPAND | wxALL, 4);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxButton(this, 10113, ToWx("追加")), 0, wxALL, 4);
  row->Add(new wxButton(this, 10114, ToWx("削除")), 0, wxALL, 4);
  sizer->Add(row);
  m_offered = new wxListBox(this, 10112, wxDefaultPosition, wxSize(320, 120));
  sizer->Add(m_offered, 1, wxEXPAND | wxALL, 4);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 4);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("キャンセル")), 0, wxALL, 4);
  sizer->Add(buttons, 0, wxEXPAND);
  SetSizerAndFit(sizer);

  for (const std::string& entry : ParseExtensionEntries(listText)) m_chosen->Append(ToWx(entry));
  for (int row : RowsOf(kind)) {
    m_offered->Append(ToWx(kKinds[row].name));
    // Position i in the list box stands for table row m_offeredRows[i]; the two drift apart from
    // the table's numbering once Add removes a row.
    m_offeredRows.push_back(row);
  }
  if (!m_offeredRows.empty()) m_offered->SetSelection(0);
  FindWindow(10114)->Enable(false);

  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); }, 10113);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); }, 10114);
  // Handling OK here without Skip keeps wxDialog's own handler from running, so PressOk has to end
  // the dialog itself. Cancel is left to that default handler.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { PressOk(); }, wxID_OK);
  m_offered->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Add(); });
  m_chosen->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
}

void CDlgExtensionList::UpdateButtons() {
  FindWindow(10114)->Enable(m_chosen->GetSelection() != wxNOT_FOUND);
}

// Takes the whole offered kind at once: each of its patterns not yet present is appended, and the
// kind then leaves the offered list even if nothing was appended.
void CDlgExtensionList::Add() {
  const int index = m_offered->GetSelection();
  if (index == wxNOT_FOUND) return;
  std::vector<std::string> patterns;
  SplitQuotedList(kKinds[m_offeredRows[index]].patterns, ',', &patterns, 0);
  for (const std::string& pattern : patterns) {
    bool present = false;
    for (unsigned i = 0; i < m_chosen->GetCount(); ++i) {
      if (StartsWithNoCase(FromWx(m_chosen->GetString(i)), pattern)) present = true;
    }
    if (present) continue;
    // Each append moves the selection, so the last pattern added ends up selected.
    m_chosen->SetSelection(m_chosen->Append(ToWx(pattern)));
  }
  FindWindow(10114)->Enable(true);
  m_offered->Delete(index);
  // Must use the same index as the list box deletion above, or later picks would add another
  // kind's patterns.
  m_offeredRows.erase(m_offeredRows.begin() + index);
  const int count = static_cast<int>(m_offered->GetCount());
  if (count > 0) {
    // Selects the row that moved into the gap, or the new last row. Of three rows, removing index
    // 1 selects 1 again; removing index 2 leaves two rows and selects 1.
    m_offered->SetSelection(index < count ? index : count - 1);
  } else {
    m_chosen->SetFocus();
    FindWindow(10113)->Enable(false);
  }
}

// Removes only the chosen entry; the kind it came from does not return to the offered list.
void CDlgExtensionList::Delete() {
  const int index = m_chosen->GetSelection();
  if (index == wxNOT_FOUND) return;
  m_chosen->Delete(index);
  const int count = static_cast<int>(m_chosen->GetCount());
  if (count > 0) {
    m_chosen->SetSelection(index < count ? index : count - 1);
  } else {
    m_chosen->SetFocus();
    // Changing a list box from code raises no wxEVT_LISTBOX, so UpdateButtons does not run and the
    // button is set directly.
    FindWindow(10114)->Enable(false);
  }
}

// Add and Delete change only the list boxes; m_listText is rewritten here, so cancelling keeps the
// text the dialog opened with.
void CDlgExtensionList::PressOk() {
  std::string text;
  for (unsigned i = 0; i < m_chosen->GetCount(); ++i) {
    if (i) text += ", ";
    text += FromWx(m_chosen->GetString(i));
  }
  m_listText = text;
  // EndModal is valid only while the dialog runs modally. Otherwise just the return code is set,
  // and the dialog is not closed here.
  if (IsModal())
    EndModal(wxID_OK);
  else
    SetReturnCode(wxID_OK);
}
