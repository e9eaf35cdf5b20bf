/*
 * Keeps scan panel settings under names, lists them and puts a chosen one back into the panel.
 * OnShown copies the panel's state into m_current, Store adds a name and, if ticked, the areas to
 * a copy of it, and Recall sends an entry back to the panel. Store and Delete change m_entries,
 * the list rows and the data file together. Rows and entries are matched by name or number, not by
 * position, because an overwritten entry moves to the end of m_entries while its row stays put.
 * OnShown must run before Store, or m_current holds no panel settings.
 */
#include "scanner/regist_page.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "common/sjis_scan.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "scanner/area_list.h"
#include "scanner/scan_panel_page.h"
#include "scanner/scan_sheet.h"
#include "scanner/scan_state.h"

namespace scanner {

using platform::ui::FromWx;
using platform::ui::GetHwnd;
using platform::ui::ToWx;

namespace {

// Counted in bytes, not characters: 22 double-byte characters take 44, and a 23rd would end at 46
// and is dropped.
constexpr size_t kNameBytes = 45;
// Doubles as a marker: an entry with no rectangles and this as its sole area name means the glass
// as a whole. Store writes it; RegistRangeText and Recall test for it.
constexpr const char* kGlass = "原稿台";
// Indexed by preset number, 0 to 8; RegistDensityText checks that range before the lookup.
const char* const kPresetNames[] = {"新聞",     "濃い原稿",         "雑誌・書籍",
                                    "薄い原稿", "レーザープリンタ", "ユーザ設定",
                                    "自動",     "グレースキャン",   "カラースキャン"};

// `text` cut to `bytes` without splitting a double-byte character.
std::string CutSjis(const std::string& text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    // Stepping by whole characters means `end` is always a character boundary, so the cut may come
    // out a byte shorter than `bytes`.
    const size_t next = end + common::CharLengthAt(text, end);
    if (next > bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

// True for an empty string too. Steps by character so that the second byte of a double-byte
// character is never compared on its own.
bool OnlySpaces(const std::string& text) {
  for (size_t i = 0; i < text.size(); i += common::CharLengthAt(text, i)) {
    if (text[i] == ' ') continue;
    // The full-width space is a double-byte character, hence the comparison of two bytes.
    if (text.compare(i, 2, "　") == 0) continue;
    return false;
  }
  return true;
}

}  // namespace

// The feeder (mode 2) has no sheet count to show. Mode 1 with a count of 5 gives "間欠(5枚)"; other
// modes read "通常".
std::string RegistMethodText(int mode, int count) {
  if (mode == 2) return "ADF";
  char text[64];
  std::snprintf(text, sizeof text, "%s(%d枚)", mode == 1 ? "間欠" : "通常", count);
  return text;
}

std::string RegistTypeText(int type) {
  return type == 1 ? "グレースケール" : type == 2 ? "カラー" : "モノクロ";
}

// Presets 5, 7 and 8 carry values of their own, so these are added to the name; the others show
// the name alone. Preset 5 with density 120 and contrast 40 gives "ユーザ設定(120)" for type 0 and
// "ユーザ設定(120,40)" for types 1 and 2. A preset outside the name table gives an empty text.
std::string RegistDensityText(int preset, int density, int contrast, int type) {
  if (preset < 0 || preset > 8) return "";
  char text[96];
  if (preset == 5 || preset == 7 || preset == 8) {
    if (type == 0)
      std::snprintf(text, sizeof text, "%s(%d)", kPresetNames[preset], density);
    else
      std::snprintf(text, sizeof text, "%s(%d,%d)", kPresetNames[preset], density, contrast);
    return text;
  }
  return kPresetNames[preset];
}

// Without rectangles the text tells a saved whole glass from an entry whose areas were not saved.
std::string RegistRangeText(const RegistEntry& e) {
  if (e.areaRects.empty())
    return e.areaNames.size() == 1 && e.areaNames[0] == kGlass ? kGlass : "設定なし";
  std::string out;
  for (size_t i = 0; i < e.areaRects.size(); ++i) {
    const auto& r = e.areaRects[i];
    if (!out.empty()) out += ", ";
    // Rectangles are held as left, top, right, bottom but shown as left, top, width, height: {100,
    // 200, 1000, 750} prints 900 and 550 as its last two values, in tenths. A rectangle without a
    // matching name is printed with an empty one.
    out += (i < e.areaNames.size() ? e.areaNames[i] : "") + "(" + FormatTenths(r[0]) + ", " +
           FormatTenths(r[1]) + ", " + FormatTenths(r[2] - r[0]) + ", " +
           FormatTenths(r[3] - r[1]) + ")";
  }
  return out;
}

// Keeps references to the sheet and the panel, so both must outlive the page. The data file is
// read last, since SetRow needs the list and its columns.
CRegistPage::CRegistPage(wxWindow* parent, CScanSheet& sheet, CScanPanelPage& panel,
                         RegistHooks hooks)
    : wxPanel(parent, 2300), m_sheet(sheet), m_panel(panel), m_hooks(std::move(hooks)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("登録内容"));
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  grid->Add(new wxStaticText(box, 2302, ToWx("登録名称(&N)")), 0, wxALIGN_CENTER_VERTICAL);
  m_name = new wxTextCtrl(box, IDC_REGIST_NAME, "", wxDefaultPosition, wxSize(220, -1));
  grid->Add(m_name);
  const char* labels[] = {"スキャン方式", "スキャンタイプ", "解像度", "濃度"};
  // Captions and values take alternate ids, 2304 to 2311; m_texts follows the order of `labels`,
  // which OnShown relies on.
  for (int i = 0; i < 4; ++i) {
    grid->Add(new wxStaticText(box, 2304 + 2 * i, ToWx(labels[i])));
    m_texts[i] = new wxStaticText(box, 2305 + 2 * i, "");
    grid->Add(m_texts[i]);
  }
  group->Add(grid, 0, wxALL, 4);
  m_saveAreas = new wxCheckBox(box, IDC_REGIST_SAVE_AREAS, ToWx("スキャン範囲を保存(&S)"));
  group->Add(m_saveAreas, 0, wxALL, 4);
  const RECT& f = m_sheet.m_fullArea;
  m_areas = new CScanAreaList(box, IDC_REGIST_AREAS, FullArea{f.left, f.top, f.right, f.bottom});
  // The areas are a copy of the panel's, refreshed by OnShown, so they can't be edited here.
  m_areas->SetReadOnly(true);
  m_areas->SetMinSize(wxSize(300, 90));
  group->Add(m_areas, 0, wxEXPAND | wxALL, 4);
  top->Add(group, 0, wxEXPAND | wxALL, 6);

  top->Add(new wxStaticText(this, 2319, ToWx("登録リスト(&R)")), 0, wxLEFT, 6);
  m_list = new wxListCtrl(this, IDC_REGIST_LIST, wxDefaultPosition, wxSize(360, 140),
                          wxLC_REPORT | wxLC_SINGLE_SEL);
  const std::pair<const char*, int> columns[] = {{"登録名称", 80}, {"方式", 68},     {"タイプ", 68},
                                                 {"DPI", 40},      {"濃度設定", 90}, {"範囲", 200}};
  for (int i = 0; i < 6; ++i)
    m_list->InsertColumn(i, ToWx(columns[i].first), wxLIST_FORMAT_LEFT, columns[i].second);
  top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  m_store = new wxButton(this, IDC_REGIST_STORE, ToWx("登録(&E)"));
  m_delete = new wxButton(this, IDC_REGIST_DELETE, ToWx("削除(&D)"));
  m_recall = new wxButton(this, IDC_REGIST_RECALL, ToWx("呼び出し(&C)"));
  for (wxButton* b : {m_store, m_delete, m_recall}) buttons->Add(b, 0, wxRIGHT, 6);
  top->Add(buttons, 0, wxALL, 6);
  SetSizerAndFit(top);

  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Store(); }, IDC_REGIST_STORE);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); }, IDC_REGIST_DELETE);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Recall(); }, IDC_REGIST_RECALL);
  m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnNameChanged(); });
  m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { OnSelected(true); });
  m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { OnSelected(false); });

  const std::string ini = ScannerIniPath();
  // With no ini path m_fileName stays empty, which Delete tests before it touches the file.
  if (!ini.empty()) m_fileName = common::FolderOfPath(ini) + "\\RegistData.ini";
  // Areas the classic dialog kept in its preview's pixels: scaled by the
  // stored preview size, else at that preview's own scale of 0.6 mm a pixel.
  auto rescale = [this](const std::array<int, 4>& p) {
    RECT r{p[0], p[1], p[2], p[3]};
    if (m_sheet.RescaleFromPreviewRect(r))
      return std::array<int, 4>{static_cast<int>(r.left), static_cast<int>(r.top),
                                static_cast<int>(r.right), static_cast<int>(r.bottom)};
    // 0.6 mm is 6 tenths, so pixel 100 becomes 600, or 60 mm.
    return std::array<int, 4>{p[0] * 6, p[1] * 6, p[2] * 6, p[3] * 6};
  };
  CRegistData data(m_fileName);
  m_entries = data.SetUp(CDlgScannerSelect::ModuleFolderPath("RegistData.ini"),
                         Library().regParamPath, IniInt("CTL PANEL", "PAGESUM", 1), rescale);
  for (const RegistEntry& e : m_entries) SetRow(m_list->GetItemCount(), e);
  // Store waits for a usable name, Delete and Recall for a selected row.
  m_store->Disable();
  m_delete->Disable();
  m_recall->Disable();
}

// Writes an entry into an existing row, or appends one when `row` is at or past the end. The order
// of `texts` must match the columns made in the constructor.
void CRegistPage::SetRow(long row, const RegistEntry& e) {
  if (row >= m_list->GetItemCount()) row = m_list->InsertItem(row, "");
  const std::string texts[] = {
      e.entryName,
      RegistMethodText(e.entryMode, e.entryCount),
      RegistTypeText(e.entryType),
      std::to_string(e.entryDpi),
      RegistDensityText(e.entryPreset, e.entryDensity, e.entryContrast, e.entryType),
      RegistRangeText(e)};
  for (int c = 0; c < 6; ++c) m_list->SetItem(row, c, ToWx(texts[c]));
  // Delete reads this number back to find the entry, so it must be set whenever a row is written.
  m_list->SetItemData(row, e.entryNumber);
}

std::vector<std::string> CRegistPage::RowTexts(int row) const {
  std::vector<std::string> out;
  for (int c = 0; c < 6; ++c) out.push_back(FromWx(m_list->GetItemText(row, c)));
  return out;
}

std::vector<std::string> CRegistPage::Shown() const {
  std::vector<std::string> out;
  for (wxStaticText* t : m_texts) out.push_back(FromWx(t->GetLabel()));
  return out;
}

long CRegistPage::SelectedRow() const {
  return m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// Takes a fresh snapshot of the panel whenever the page comes up. ApplyToSheet has to come first,
// as the fields below are read from the sheet and would otherwise miss the panel's latest changes.
void CRegistPage::OnShown() {
  if (m_hooks.lockPreview) m_hooks.lockPreview(true);
  m_panel.ApplyToSheet();
  m_areas->MirrorFrom(*m_panel.Areas());
  RegistEntry& c = m_current;
  c.entryMode = m_sheet.m_intervalScan ? 1 : m_sheet.m_useFeeder ? 2 : 0;
  // Interval scans keep their sheet count, the feeder stores 0 and a plain scan 1.
  c.entryCount = c.entryMode == 1 ? m_sheet.m_scanCount : c.entryMode == 2 ? 0 : 1;
  // Maps the sheet's colour kind to the entry type: 2 becomes 1 (grey), 8 becomes 2 (colour),
  // anything else 0 (monochrome).
  c.entryType = m_sheet.m_colourKind == 2 ? 1 : m_sheet.m_colourKind == 8 ? 2 : 0;
  c.entryDpi = m_sheet.m_resolution;
  c.entryPreset = m_sheet.m_densityPreset;
  c.entryDensity = m_sheet.m_densityValue;
  c.entryContrast = m_sheet.m_contrastValue;
  m_texts[0]->SetLabel(ToWx(RegistMethodText(c.entryMode, c.entryCount)));
  m_texts[1]->SetLabel(ToWx(RegistTypeText(c.entryType)));
  m_texts[2]->SetLabel(std::to_string(c.entryDpi));
  m_texts[3]->SetLabel(
      ToWx(RegistDensityText(c.entryPreset, c.entryDensity, c.entryContrast, c.entryType)));
  // Clears the selection by asking again for the first selected row until there is none (-1).
  for (long row = SelectedRow(); row >= 0; row = SelectedRow())
    m_list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  m_recall->Disable();
  m_delete->Disable();
}

// Undoes what the page did to the preview: the lock set by OnShown and the rectangles shown by
// OnSelected.
void CRegistPage::OnHidden() {
  if (m_hooks.lockPreview) m_hooks.lockPreview(false);
  if (m_hooks.clearReferences) m_hooks.clearReferences();
}

// Cuts an overlong name while it is typed and enables Store only for a name that isn't blank.
void CRegistPage::OnNameChanged() {
  if (m_editing) return;
  std::string name = FromWx(m_name->GetValue());
  if (name.size() > kNameBytes) {
    const long caret = m_name->GetInsertionPoint();
    name = CutSjis(name, kNameBytes);
    // Keeps the rewrite below from entering this handler again.
    m_editing = true;
    m_name->ChangeValue(ToWx(name));
    // The text may have become shorter than the old caret position, so the caret is held to its
    // end.
    m_name->SetInsertionPoint(std::min<long>(caret, m_name->GetLastPosition()));
    m_editing = false;
  }
  m_store->Enable(!name.empty() && !OnlySpaces(name));
}

// Handles both selecting and deselecting. The row is asked for again rather than taken from the
// event, and the buttons are enabled only if both agree.
void CRegistPage::OnSelected(bool selected) {
  const long row = SelectedRow();
  m_recall->Enable(selected && row >= 0);
  m_delete->Enable(selected && row >= 0);
  if (!selected || row < 0) {
    if (m_hooks.clearReferences) m_hooks.clearReferences();
    return;
  }
  const std::string name = FromWx(m_list->GetItemText(row, 0));
  // Looks the entry up by name, since a row's index says nothing about its place in m_entries.
  // Entries without rectangles have nothing to show in the preview.
  for (const RegistEntry& e : m_entries)
    if (e.entryName == name && !e.areaRects.empty() && m_hooks.showReferences) {
      std::vector<DocRect> rects;
      for (const auto& r : e.areaRects) rects.push_back(DocRect{r[0], r[1], r[2], r[3]});
      m_hooks.showReferences(rects);
    }
}

// Saves the snapshot from OnShown, not the panel's state at this moment. An existing name is
// overwritten in its row after a confirmation; cancelling leaves file, entries and list unchanged.
void CRegistPage::Store() {
  const std::string name = FromWx(m_name->GetValue());
  if (name.empty()) {
    ScanMessage(GetHwnd(this), "登録名称を入力してください", MB_ICONWARNING);
    return;
  }
  long row = -1;
  for (long i = 0; i < m_list->GetItemCount(); ++i)
    if (FromWx(m_list->GetItemText(i, 0)) == name) row = i;
  if (row >= 0 && MessageBox(GetHwnd(this), "登録名称は既に存在します、上書きしますか？",
                             "追加の確認", MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return;
  RegistEntry e = m_current;
  e.entryName = name;
  e.areaRects.clear();
  e.areaNames.clear();
  // Three cases are kept apart: rectNum above 0 with rectangles, 0 with the glass marker for an
  // empty list, and -1 when the areas are not to be saved.
  if (m_saveAreas->GetValue()) {
    const CAreaListModel& model = m_areas->Model();
    e.rectNum = model.Count();
    for (int i = 0; i < model.Count(); ++i) {
      const AreaRow& r = model.Row(i);
      // Rows hold a width and height, entries hold edges: left 100 and width 900 are stored with a
      // right edge of 1000.
      e.areaRects.push_back({r.left, r.top, r.left + r.width, r.top + r.height});
      e.areaNames.push_back(r.name);
    }
    if (model.Count() == 0) e.areaNames.push_back(kGlass);
  } else {
    e.rectNum = -1;
  }
  CRegistData data(m_fileName);
  data.Store(e);
  // The old entry must go before the new one is added, or a later search by name would find the
  // old settings first.
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].entryName == name) {
      m_entries.erase(m_entries.begin() + static_cast<long>(i));
      break;
    }
  m_entries.push_back(e);
  SetRow(row >= 0 ? row : m_list->GetItemCount(), e);
}

// Puts the selected entry into the panel, then asks for the panel to be shown, even if no entry
// had the row's name.
void CRegistPage::Recall() {
  const long row = SelectedRow();
  if (row < 0) {
    ScanMessage(GetHwnd(this), "リスト中にレコードを選択してください", MB_ICONWARNING);
    return;
  }
  const std::string name = FromWx(m_list->GetItemText(row, 0));
  for (const RegistEntry& e : m_entries) {
    if (e.entryName != name) continue;
    m_panel.SelectMethod(e.entryMode);
    m_panel.SetScanCountIfInterval(e.entryCount);
    // SelectType hands back the density value for the type, which goes to the sheet before the
    // entry's own density is applied two steps later.
    m_sheet.m_densityValue = m_panel.SelectType(e.entryType);
    m_panel.SelectDpi(e.entryDpi);
    m_panel.SetDensityByEntry(e.entryPreset, e.entryDensity);
    // For the user preset the contrast of grey and colour scans lives in the preset of that type:
    // type 1 goes to slot 7, type 2 to slot 8. Monochrome has no contrast to restore.
    if (e.entryPreset == 5 && e.entryType != 0)
      m_sheet.m_info.presets[e.entryType == 1 ? 7 : 8][1] = e.entryContrast;
    // Saved rectangles replace the panel's, the glass marker empties them, and an entry saved
    // without areas leaves the panel's areas alone.
    if (!e.areaRects.empty())
      m_panel.SetAreas(e.areaRects, e.areaNames);
    else if (e.areaNames.size() == 1 && e.areaNames[0] == kGlass)
      m_panel.SetAreas({}, {});
    break;
  }
  if (m_hooks.showPanel) m_hooks.showPanel();
}

void CRegistPage::Delete() {
  const long row = SelectedRow();
  if (row < 0) {
    ScanMessage(GetHwnd(this), "リスト中にレコードを選択してください", MB_ICONWARNING);
    return;
  }
  if (MessageBox(GetHwnd(this), "選択した保存名称を削除してもよろしいですか？", "削除の確認",
                 MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return;
  // Read before the row is removed; afterwards the same index would mean the next row or none.
  const int number = static_cast<int>(m_list->GetItemData(row));
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].entryNumber == number) {
      m_entries.erase(m_entries.begin() + static_cast<long>(i));
      break;
    }
  m_list->DeleteItem(row);
  if (!m_fileName.empty()) CRegistData(m_fileName).Delete(number);
  // The selection went with the row, so the buttons are disabled and the preview's rectangles
  // cleared here.
  OnSelected(false);
}

}  // namespace scanner
