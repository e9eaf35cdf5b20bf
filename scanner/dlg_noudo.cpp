/*
 * Edits pairs of density and contrast, one per preset, held in the TwainSourceInfo that m_info
 * points to, which must outlive the panel. Typed text is filtered by OnEdit but stays in the
 * fields until OnSetCurrent copies it to the presets. OnSetDefaults and OnUndo go the other way:
 * they change the presets and refill the fields. All three call Save, which writes the settings
 * and tells the owner through a hook.
 */
#include "scanner/dlg_noudo.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"

namespace scanner {

using platform::ui::FromWx;
using platform::ui::ToWx;

// Runs on each change of a field, so it has to accept half-typed numbers: "12a" becomes "12",
// "300" becomes "128" and "-200" becomes "-128", the last two with outOfRange set.
std::string FilterDensityText(const std::string& typed, bool& outOfRange) {
  outOfRange = false;
  std::string kept;
  for (char c : typed)
    if ((c >= '0' && c <= '9') || c == '-') kept += c;
  // A field that has been cleared shows 0 instead of staying blank.
  if (kept.empty()) return "0";
  long value = std::strtol(kept.c_str(), nullptr, 10);
  // The length counts besides the value: more than 4 characters without a leading '-', or more
  // than 5 with one, are out of range. strtol stops at the limits of long, so very long input ends
  // up here or below too.
  if (value > 128 || (kept.size() > 4 && kept[0] != '-')) {
    outOfRange = true;
    return "128";
  }
  if (value < -128 || kept.size() > 5) {
    outOfRange = true;
    return "-128";
  }
  // A lone "-" has the value 0 and is returned as it is, so that a negative number can be typed
  // from its first character.
  return kept;
}

NoudoLayout SheetNoudoLayout() {
  NoudoLayout l;
  l.rows = kSheetNoudoRows;
  l.undoId = IDC_SHEET_NOUDO_UNDO;
  l.setId = IDC_SHEET_NOUDO_SET;
  l.defaultsId = IDC_SHEET_NOUDO_DEFAULTS;
  l.defaultHead = "既定値";
  l.defaultsButton = "既定値を設定";
  // Besides the ids and texts, this flag gives the panel and headings fixed ids, adds a second
  // heading row and hides contrast for presets below 5.
  l.sheet = true;
  return l;
}

CDlgNoudo::CDlgNoudo(wxWindow* parent, TwainSourceInfo* info, NoudoHooks hooks, NoudoLayout layout)
    : wxPanel(parent, layout.sheet ? 2200 : wxID_ANY),
      m_info(info),
      m_hooks(std::move(hooks)),
      m_layout(layout) {
  const bool noContrast = (m_info->flagsB & 0x08) != 0;
  auto* grid = new wxFlexGridSizer(5, 4, 8);
  // The grid has five columns filled in order; the empty texts hold the places without a heading,
  // and leaving one out would shift all that follows.
  grid->Add(new wxStaticText(this, wxID_ANY, ""));
  grid->Add(new wxStaticText(this, layout.sheet ? 2260 : wxID_ANY, ToWx("現在設定値")));
  grid->Add(new wxStaticText(this, wxID_ANY, ""));
  grid->Add(new wxStaticText(this, layout.sheet ? 2263 : wxID_ANY, ToWx(layout.defaultHead)));
  grid->Add(new wxStaticText(this, wxID_ANY, ""));
  if (layout.sheet) {
    grid->Add(new wxStaticText(this, wxID_ANY, ""));
    int id = 2261;
    for (int i = 0; i < 2; ++i) {
      grid->Add(new wxStaticText(this, id++, ToWx("濃度")));
      grid->Add(new wxStaticText(this, id++, ToWx("コントラスト")));
      // Skips 2263, which the heading of the default column already has: the four headings get
      // 2261, 2262, 2264 and 2265.
      ++id;
    }
  }
  for (const NoudoRow& row : Rows()) {
    // Rows that the source rules out are still created and only hidden. Refresh and OnSetCurrent
    // find the fields by id, and a missing one would be read as 0 and saved over the preset.
    bool shown = !(row.preset == 7 && (m_info->flagsB & 0x4000)) &&
                 !(row.preset == 8 && (m_info->flagsB & 0x8000));
    auto* label = new wxStaticText(this, wxID_ANY, ToWx(row.label));
    auto* density = new wxTextCtrl(this, row.densityEdit, "", wxDefaultPosition, wxSize(50, -1));
    auto* contrast = new wxTextCtrl(this, row.contrastEdit, "", wxDefaultPosition, wxSize(50, -1));
    auto* defDensity =
        new wxStaticText(this, row.densityDefault, "", wxDefaultPosition, wxSize(40, -1));
    auto* defContrast =
        new wxStaticText(this, row.contrastDefault, "", wxDefaultPosition, wxSize(40, -1));
    for (wxWindow* w : {static_cast<wxWindow*>(label), static_cast<wxWindow*>(density),
                        static_cast<wxWindow*>(contrast), static_cast<wxWindow*>(defDensity),
                        static_cast<wxWindow*>(defContrast)}) {
      grid->Add(w, 0, wxALIGN_CENTER_VERTICAL);
      w->Show(shown);
    }
    // Contrast is the sheet's for grey and colour only, and nobody's where
    // the source has no contrast control.
    if (noContrast || (layout.sheet && row.preset < 5)) {
      // Has to follow the Show calls above, which would make these fields visible again.
      contrast->Hide();
      defContrast->Hide();
    }
    for (wxTextCtrl* edit : {density, contrast})
      edit->Bind(wxEVT_TEXT, [this, edit](wxCommandEvent&) { OnEdit(edit); });
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  m_undo = new wxButton(this, layout.undoId, ToWx("元に戻す"));
  buttons->Add(m_undo, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, layout.setId, ToWx("現在値設定")), 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, layout.defaultsId, ToWx(layout.defaultsButton)));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxALL, 8);
  column->Add(buttons, 0, wxALL, 8);
  SetSizerAndFit(column);

  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnUndo(); }, layout.undoId);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetCurrent(); }, layout.setId);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetDefaults(); }, layout.defaultsId);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      if (m_hooks.cancel) m_hooks.cancel();
      return;
    }
    // Swallowed, so that Enter typed in a field does not go on to a default button.
    if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) return;
    if (e.AltDown() && m_hooks.selectTab) {
      int key = e.GetKeyCode();
      // Alt with S, N or D picks tab 0, 1 or 2; the key ends here and is not passed on.
      if (key == 'S') return m_hooks.selectTab(0);
      if (key == 'N') return m_hooks.selectTab(1);
      if (key == 'D') return m_hooks.selectTab(2);
    }
    // Lets the other keys through; without it no typed character would reach the fields.
    e.Skip();
  });

  // Opening: the current and default pairs shown, the current ones kept.
  std::memcpy(m_opening, m_info->presets, sizeof m_opening);
  Refresh();
  for (const NoudoRow& row : Rows()) {
    SetLabelOf(row.densityDefault, m_info->defaultPresets[row.preset][0]);
    SetLabelOf(row.contrastDefault, m_info->defaultPresets[row.preset][1]);
  }
  m_changed = false;
  m_undo->Enable(false);
}

void CDlgNoudo::SetLabelOf(int id, int value) {
  if (auto* text = dynamic_cast<wxStaticText*>(FindWindow(id)))
    text->SetLabel(wxString::Format("%d", value));
}

void CDlgNoudo::Refresh() {
  // Keeps OnEdit from treating numbers filled in by the panel as typed ones.
  m_filling = true;
  for (const NoudoRow& row : Rows()) {
    for (int which = 0; which < 2; ++which) {
      auto* edit =
          dynamic_cast<wxTextCtrl*>(FindWindow(which ? row.contrastEdit : row.densityEdit));
      if (edit) edit->ChangeValue(wxString::Format("%d", m_info->presets[row.preset][which]));
    }
  }
  m_filling = false;
}

int CDlgNoudo::ShownValue(int id) const {
  auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id));
  // Text without a number, such as a lone "-", counts as 0, and so does a field that is not found.
  return edit ? std::atoi(FromWx(edit->GetValue()).c_str()) : 0;
}

void CDlgNoudo::OnEdit(wxTextCtrl* edit) {
  if (m_filling) return;
  const std::string typed = FromWx(edit->GetValue());
  bool outOfRange = false;
  std::string kept = FilterDensityText(typed, outOfRange);
  if (outOfRange) {
    char message[128];
    std::snprintf(message, sizeof message, "-128から128までの範囲%s", "で入力してください");
    MessageBox(platform::ui::GetHwnd(this), message, "スキャン", MB_OK | MB_ICONWARNING);
  }
  // Written back only when the filter changed something, so ordinary typing leaves the caret where
  // it is.
  if (kept != typed) {
    m_filling = true;
    edit->ChangeValue(ToWx(kept));
    // ChangeValue moves the caret to the start, and further digits would go in front of the
    // number.
    edit->SetInsertionPointEnd();
    m_filling = false;
  }
  // A number other than the one shown at opening counts as a change.
  for (const NoudoRow& row : Rows()) {
    for (int which = 0; which < 2; ++which) {
      // The id tells which preset and which half of the pair the field belongs to.
      if ((which ? row.contrastEdit : row.densityEdit) != edit->GetId()) continue;
      // Compared as numbers, so "05" against an opening 5 is no change. The flag is only set here:
      // typing the opening number again leaves undo enabled.
      if (std::atoi(kept.c_str()) != m_opening[row.preset][which]) {
        m_undo->Enable(true);
        m_changed = true;
      }
    }
  }
}

void CDlgNoudo::Save() {
  platform::scan::WriteIniForTestStatNoudo(m_info->settingsName, m_info);
  // Called after the settings are written, so an owner that reads them again gets the new numbers.
  if (m_hooks.presetsChanged) m_hooks.presetsChanged();
}

void CDlgNoudo::MarkChanged() {
  m_changed = true;
  m_undo->Enable(true);
}

void CDlgNoudo::OnSetCurrent() {
  for (const NoudoRow& row : Rows()) {
    // Hidden fields are read as well; they hold the values Refresh put there, so their presets
    // stay the same.
    m_info->presets[row.preset][0] = ShownValue(row.densityEdit);
    m_info->presets[row.preset][1] = ShownValue(row.contrastEdit);
  }
  Save();
  if (m_hooks.selectTab) m_hooks.selectTab(0);
}

void CDlgNoudo::OnSetDefaults() {
  std::memcpy(m_info->presets, m_info->defaultPresets, sizeof m_info->presets);
  // The fields must be refilled by hand, because they are not tied to the presets; old texts would
  // be saved by the next OnSetCurrent.
  Refresh();
  m_undo->Enable(true);
  if (m_layout.sheet) m_changed = true;
  Save();
}

void CDlgNoudo::OnUndo() {
  for (int preset = 0; preset < 10; ++preset) {
    if (preset == 5) continue;  // the user's own setting is not this page's
    m_info->presets[preset][0] = m_opening[preset][0];
    m_info->presets[preset][1] = m_opening[preset][1];
  }
  Refresh();
  m_undo->Enable(false);
  // The presets equal the opening ones again, so there is nothing left to undo until the next
  // edit.
  m_changed = false;
  Save();
}

void CDlgNoudo::OnShowPage() {
  // Shows the presets as they stand now; numbers typed but not set before the page was left are
  // replaced.
  Refresh();
  if (m_changed) m_undo->Enable(true);
}

}  // namespace scanner
