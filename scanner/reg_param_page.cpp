/*
 * Shows the saved scan settings in a list sorted by name and lets the user add, delete and recall
 * them. The constructor builds the controls, opens the record file and fills the list. Each row
 * carries its record's slot as item data, which is the only link from a row to the file. The
 * current settings arrive through SetCurrent; adding copies them into a record, and recalling
 * replaces them from one and passes the result to the host through the hooks.
 */
#include "scanner/reg_param_page.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "platform/fs/path_map.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"

namespace scanner {
namespace {

using platform::ui::FromWx;
using platform::ui::ToWx;

const char kCaption[] = "スキャン";

// Names compare without regard to ASCII case, as the list looks them up.
int CompareNames(const std::string& a, const std::string& b) {
  // Bytes are compared as unsigned, so the lead bytes of double-byte characters sort after ASCII.
  // "abc" and "ABD" differ at the third place, C before D, and give -1.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name is the beginning of the other, the shorter sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Only blanks and tabs at the two ends go; a name made up of nothing else becomes empty, which
// keeps the Add button disabled.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string DensityText(int preset, int density, int contrast) {
  char text[96];
  std::snprintf(text, sizeof text, "%s(%d,%d)", ClassicPresetName(preset), density, contrast);
  return text;
}

}  // namespace

CRegParamPage::CRegParamPage(wxWindow* parent, const std::string& path, bool areaLayout,
                             ClassicScanHooks hooks, DensityTable& table)
    : wxPanel(parent, wxID_ANY), m_path(path), m_areaLayout(areaLayout),
      m_hooks(std::move(hooks)), m_table(table) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  nameRow->Add(new wxStaticText(this, wxID_ANY, ToWx("登録名称")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  m_name = new wxTextCtrl(this, IDC_REG_NAME);
  // This limit counts characters, while a record counts bytes: 45 double-byte characters would
  // need 90. OnAdd therefore still cuts the name with CutRecordName.
  m_name->SetMaxLength(kRegParamNameMax);
  nameRow->Add(m_name, 1);
  column->Add(nameRow, 0, wxEXPAND | wxALL, 4);
  m_saveArea = new wxCheckBox(this, IDC_REG_SAVE_AREA, ToWx("ｽｷｬﾝ範囲も保存"));
  column->Add(m_saveArea, 0, wxLEFT | wxRIGHT, 4);
  m_list = new wxListCtrl(this, IDC_REG_LIST, wxDefaultPosition, wxSize(-1, 160),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER);
  column->Add(m_list, 1, wxEXPAND | wxALL, 4);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  m_add = new wxButton(this, IDC_REG_ADD, ToWx("追加"));
  m_delete = new wxButton(this, IDC_REG_DELETE, ToWx("削除"));
  m_recall = new wxButton(this, IDC_REG_RECALL, ToWx("呼び出し"));
  for (wxButton* b : {m_add, m_delete, m_recall}) buttons->Add(b, 0, wxRIGHT, 4);
  column->Add(buttons, 0, wxALL, 4);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("今現在のｽｷｬﾝ条件"));
  auto* grid = new wxFlexGridSizer(2, 2, 8);
  // Each field is created in both layouts and merely hidden where it does not apply, so ShowValues
  // can set every label without asking for the layout.
  auto field = [&](const char* label, int id, bool shown) {
    auto* l = new wxStaticText(box->GetStaticBox(), wxID_ANY, ToWx(label));
    auto* v = new wxStaticText(box->GetStaticBox(), id, "");
    grid->Add(l);
    grid->Add(v);
    l->Show(shown);
    v->Show(shown);
    return v;
  };
  m_method = field("ｽｷｬﾝ方式", IDC_REG_METHOD, !areaLayout);
  m_dpi = field("ＤＰＩ", IDC_REG_DPI, true);
  m_adf = field("ADF", IDC_REG_ADF, !areaLayout);
  m_density = field("濃度値", IDC_REG_DENSITY, true);
  m_areaSize = field("範囲", IDC_REG_AREA_SIZE, areaLayout);
  box->Add(grid, 0, wxALL, 4);
  column->Add(box, 0, wxEXPAND | wxALL, 4);
  m_saveArea->Show(!areaLayout);
  SetSizerAndFit(column);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, IDC_REG_ADD);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, IDC_REG_DELETE);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRecall(); }, IDC_REG_RECALL);
  m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnNameChanged(); });
  // On leaving the field the trimmed name is put back. ChangeValue sends no text event, so
  // OnNameChanged does not run, and Skip lets the control do its own focus handling.
  m_name->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    m_name->ChangeValue(ToWx(TrimmedName()));
    e.Skip();
  });
  m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CRegParamPage::OnListSelection, this);
  m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CRegParamPage::OnListSelection, this);

  // Opened only now because FillList needs both the list control and the usable file.
  RegParamOpenResult open = m_file.Open(path);
  m_fileUsable = open.usable;
  FillList();
  m_add->Enable(false);
  UpdateButtons();
  if (m_list->GetItemCount() > 0) m_list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  // Repeated because the first call ran before a row was selected and left Delete and Recall
  // disabled.
  UpdateButtons();
  ShowValues();
  if (open.damaged) {
    // The user learns that something was wrong and where the former file is.
    std::string text = "保存されたスキャン条件のファイルが壊れていました。\n";
    if (!open.copyPath.empty())
      text += "読める設定だけを残し、元のファイルを次の名前で保存しました。\n" +
              platform::fs::PathForUser(open.copyPath);
    else
      text += "元のファイルを保存できなかったため、ファイルはそのままです。";
    Warn(text.c_str(), kCaption, MB_OK);
  }
}

CRegParamPage::~CRegParamPage() { m_file.Close(); }

// The warning icon is added here, so callers pass only the buttons and compare the returned
// button, as with IDOK.
int CRegParamPage::Warn(const char* text, const char* caption, UINT type) {
  return MessageBox(platform::ui::GetHwnd(this), text, caption, type | MB_ICONWARNING);
}

void CRegParamPage::FillList() {
  // ClearAll removes the columns together with the rows, so the headings are inserted again below.
  m_list->ClearAll();
  int col = 0;
  // Column widths are given in characters and scaled by the width of a digit: 10 characters at 7
  // pixels make 70.
  int eight = m_list->GetTextExtent("8").GetWidth();
  for (const RegParamColumn& c : RegParamColumns(m_areaLayout))
    m_list->InsertColumn(col++, ToWx(c.title), wxLIST_FORMAT_LEFT, c.chars * eight);
  // An unusable file leaves an empty list that still has its headings.
  if (!m_fileUsable) return;
  for (const RegParamRecord& rec : m_file.LiveRecords()) InsertRow(rec);
}

void CRegParamPage::InsertRow(const RegParamRecord& rec) {
  // Rows stay sorted by name.
  long at = 0;
  // Moves past smaller and equal names. With rows "A3" and "B5", adding "a4" passes "A3", stops at
  // "B5" and inserts at 1.
  while (at < m_list->GetItemCount() &&
         CompareNames(FromWx(m_list->GetItemText(at, 0)), rec.settingName) <= 0)
    ++at;
  std::vector<std::string> texts = RegParamRowTexts(rec, m_areaLayout, m_hooks.mmPerPixel);
  long row = m_list->InsertItem(at, ToWx(texts[0]));
  for (size_t c = 1; c < texts.size(); ++c) m_list->SetItem(row, static_cast<long>(c), ToWx(texts[c]));
  // Sorting makes row numbers differ from record numbers, so the slot must travel with the row.
  // OnAdd, OnDelete and OnRecall read it from here.
  m_list->SetItemData(row, rec.slotIndex);
}

// Uses the same comparison as the sorting, so "Invoice" and "INVOICE" are one name and the second
// asks to overwrite the first.
int CRegParamPage::FindName(const std::string& name) const {
  for (int i = 0; i < m_list->GetItemCount(); ++i)
    if (CompareNames(FromWx(m_list->GetItemText(i, 0)), name) == 0) return i;
  return -1;
}

int CRegParamPage::SelectedRow() const {
  return static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

std::string CRegParamPage::TrimmedName() const { return Trim(FromWx(m_name->GetValue())); }

void CRegParamPage::UpdateButtons() {
  // Delete and Recall depend on the selection alone; the Add button follows the name field in
  // OnNameChanged.
  bool selected = SelectedRow() >= 0;
  m_delete->Enable(selected);
  m_recall->Enable(selected);
}

void CRegParamPage::OnNameChanged() { m_add->Enable(!TrimmedName().empty()); }

void CRegParamPage::OnListSelection(wxListEvent& event) {
  UpdateButtons();
  event.Skip();
}

// Replaces all current values at once, then refreshes the labels and the Add button to match.
void CRegParamPage::SetCurrent(const ClassicSettings& settings) {
  m_current = settings;
  ShowValues();
  OnNameChanged();
}

void CRegParamPage::ShowValues() {
  m_dpi->SetLabel(wxString::Format("%d", m_current.dpi));
  m_density->SetLabel(ToWx(DensityText(m_current.preset, m_current.density, m_current.contrast)));
  m_adf->SetLabel(ToWx(m_current.adf ? "有" : "無"));
  m_method->SetLabel(ToWx(m_current.interval ? "間欠" : "普通"));
  m_areaSize->SetLabel(ToWx(ClassicAreaSizeName(m_current.areaSize)));
}

// Stores the current settings under the typed name. A new name takes the first free slot; a known
// one, once the user agrees, reuses the slot of its row, so the file gains no second record for
// it.
void CRegParamPage::OnAdd() {
  // Without a hook the area is four zeros.
  std::array<int, 4> area = m_hooks.areaMm ? m_hooks.areaMm() : std::array<int, 4>{};
  // Cut before the lookup, so the search uses the name as it will be stored. A name of 50 ASCII
  // characters is looked up by its first 45.
  std::string name = CutRecordName(TrimmedName());
  if (name.empty()) {
    Warn("登録名称を入力してください", kCaption, MB_OK);
    return;
  }
  if (!m_fileUsable) {
    // A row that stores nothing would vanish at the next opening.
    Warn("スキャン条件を保存するファイルを開けないため、登録できません。", kCaption, MB_OK);
    return;
  }
  int slot;
  int row = FindName(name);
  if (row >= 0) {
    if (Warn("登録名称は既に存在します、上書きしますか？", "追加の確認", MB_OKCANCEL) != IDOK) return;
    // The slot has to be read before DeleteItem, which takes the item data away with the row.
    slot = static_cast<int>(m_list->GetItemData(row));
    m_list->DeleteItem(row);
  } else {
    slot = m_file.FindFreeSlot();
  }
  RegParamRecord rec;
  rec.settingName = name;
  rec.density = static_cast<int16_t>(m_current.density);
  rec.contrast = static_cast<int16_t>(m_current.contrast);
  rec.dpi = static_cast<int16_t>(m_current.dpi);
  rec.adfOn = static_cast<int8_t>(m_current.adf);
  rec.intervalOn = static_cast<int8_t>(m_current.interval);
  // The area layout stores 10 plus the size selection, so selection 2 becomes 12. The other layout
  // stores 14 when the box for saving the area is ticked and 0 when it is not.
  rec.areaCode = static_cast<int8_t>(m_areaLayout ? kAreaSizeFirst + m_current.areaSize
                                     : m_saveArea->GetValue() ? kAreaCustom
                                                               : kAreaNone);
  rec.presetIndex = m_current.preset;
  for (int k = 0; k < 4; ++k) rec.areaRect[k] = area[static_cast<size_t>(k)];
  if (m_file.WriteRecord(slot, rec) < 0) {
    Warn("スキャン条件を保存できませんでした。", kCaption, MB_OK);
    return;
  }
  // Comes after WriteRecord because that call sets rec.slotIndex, which InsertRow attaches to the
  // row. For an append the final slot is known only then.
  InsertRow(rec);
}

void CRegParamPage::OnDelete() {
  int row = SelectedRow();
  if (row < 0) {
    Warn("リスト中にレコードを選択してください", kCaption, MB_OK);
    return;
  }
  if (Warn("選択した保存名称を削除してもよろしいですか？", "削除の確認", MB_OKCANCEL) != IDOK) return;
  // Moves the focus off the Delete button, which UpdateButtons disables below once no row is
  // selected.
  m_name->SetFocus();
  // The row must still exist here, since its item data names the record to mark.
  m_file.MarkDeleted(static_cast<int>(m_list->GetItemData(row)));
  m_list->DeleteItem(row);
  UpdateButtons();
}

// Loads the selected record, lets PlanRecall fit it to what the host offers, takes the result as
// the current settings and hands it to the host.
void CRegParamPage::OnRecall() {
  int row = SelectedRow();
  if (row < 0) {
    Warn("リスト中にレコードを選択してください", kCaption, MB_OK);
    return;
  }
  RegParamRecord rec;
  // A negative result means that there is no live record to use; the page and the host then keep
  // their present values.
  if (m_file.ReadRecord(static_cast<int>(m_list->GetItemData(row)), rec) < 0) return;
  m_name->ChangeValue(ToWx(rec.settingName));
  // Missing hooks are replaced by an empty list of resolutions and a scan type value of 1.
  RecallPlan plan = PlanRecall(rec, m_hooks.dpiTexts ? m_hooks.dpiTexts() : std::vector<std::string>{},
                               m_hooks.scanTypes ? m_hooks.scanTypes() : 1, m_table);
  m_current.dpi = rec.dpi;
  m_current.adf = rec.adfOn;
  m_current.interval = rec.intervalOn;
  // Preset, density and contrast come from the plan, not straight from the record, while
  // resolution, feeder and interval are taken as stored.
  m_current.preset = plan.presetIndex;
  m_current.density = plan.density;
  m_current.contrast = plan.contrast;
  m_saveArea->SetValue(rec.areaCode != kAreaNone);
  // A negative entry means that no table row belongs to the recalled values. Otherwise that row
  // takes over the recalled density and contrast.
  if (plan.tableEntry >= 0)
    m_table[static_cast<size_t>(plan.tableEntry)] = {plan.density, plan.contrast};
  ShowValues();
  // Called by hand because ChangeValue above sent no text event, so the Add button would otherwise
  // keep its former state.
  OnNameChanged();
  std::array<int, 4> area = RecordAreaMm(rec, m_hooks.mmPerPixel);
  // A record saved without an area passes a null pointer, so the host can tell this from a
  // rectangle of zeros.
  if (m_hooks.applyRecall)
    m_hooks.applyRecall(plan, rec, rec.areaCode != kAreaNone ? &area : nullptr);
}

}  // namespace scanner
