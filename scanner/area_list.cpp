/*
 * Shows the scan areas held by the model and lets the user edit them in place. The model owns the
 * rows; each change goes to it first, then Refill() rebuilds the list from it, so the window keeps
 * no area data of its own. One text box and one drop-down are created once and moved over the cell
 * being edited. BeginEdit() and EndEdit() bracket an edit, and m_editSession tells a late focus
 * event which edit it belongs to.
 */
#include "scanner/area_list.h"

#include <wx/choice.h>
#include <wx/textctrl.h>

#include "platform/ui/wx_text.h"

namespace scanner {

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {
// The drop-down's choices. BeginEdit looks up the cell's text among them, so a class missing here
// opens with nothing selected.
const char* const kClasses[] = {"A4", "A5", "B5", "B6", "はがき", "名刺", "カスタム"};
}  // namespace

CScanAreaList::CScanAreaList(wxWindow* parent, int id, FullArea full)
    : wxListCtrl(parent, id, wxDefaultPosition, wxSize(320, 120),
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
      m_model(full) {
  // Columns 0 to 5 have the same order as the model's Texts(), and BeginEdit and ApplyCellText use
  // these numbers.
  InsertColumn(0, "No", wxLIST_FORMAT_RIGHT, 30);
  InsertColumn(1, ToWx("分類"), wxLIST_FORMAT_LEFT, 68);
  const char* titles[] = {"左", "上", "幅", "高さ"};
  for (int c = 0; c < 4; ++c) InsertColumn(2 + c, ToWx(titles[c]), wxLIST_FORMAT_RIGHT, 46);
  Bind(wxEVT_LIST_ITEM_SELECTED, &CScanAreaList::OnSelect, this);
  Bind(wxEVT_LEFT_DCLICK, &CScanAreaList::OnDoubleClick, this);

  m_editor = new wxTextCtrl(this, 2131, "", wxDefaultPosition, wxDefaultSize,
                            wxTE_RIGHT | wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB);
  m_editor->SetMaxLength(8);
  m_editor->Hide();
  m_editor->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    // Only digits and "." can be typed.
    wxString text = m_editor->GetValue(), kept;
    for (wxUniChar c : text)
      if ((c >= '0' && c <= '9') || c == '.') kept += c;
    if (kept != text) {
      long caret = m_editor->GetInsertionPoint();
      // ChangeValue sends no text event, so the handler does not call itself. Typing "12a.5"
      // leaves "12.5", and the caret is held within the shortened text.
      m_editor->ChangeValue(kept);
      m_editor->SetInsertionPoint(caret > static_cast<long>(kept.size()) ? kept.size() : caret);
    }
  });
  m_editor->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndEdit(true); });
  m_editor->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    // Deferred so that the box is not hidden, and perhaps shown again on another cell, while its
    // own key event is still being handled.
    if (e.GetKeyCode() == WXK_TAB)
      CallAfter([this, back = e.ShiftDown()] { EndEdit(false, back ? -1 : 1); });
    else
      e.Skip();
  });
  m_editor->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    // Only the edit that lost the focus ends, not one begun since.
    CallAfter([this, session = m_editSession] {
      if (Editing() && session == m_editSession) EndEdit(false);
    });
    e.Skip();
  });
  m_choice = new wxChoice(this, 2132);
  for (const char* c : kClasses) m_choice->Append(ToWx(c));
  m_choice->Hide();
  m_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { EndEdit(true); });
  m_choice->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    // Only the edit that lost the focus ends, not one begun since.
    CallAfter([this, session = m_editSession] {
      if (Editing() && session == m_editSession) EndEdit(false);
    });
    e.Skip();
  });
  Refill();
}

// Needs a selected row of a real area; the placeholder and read-only lists refuse.
bool CScanAreaList::BeginEdit(int column) {
  if (m_readOnly || column < 0 || column > 5 || m_model.ShowsPlaceholder() || m_selected < 0)
    return false;
  wxRect cell;
  if (!GetSubItemRect(m_selected, column, cell)) return false;
  m_editColumn = column;
  // A new number for each edit. If Tab ends edit 3 and begins 4, the focus loss queued with 3 no
  // longer matches and leaves edit 4 open.
  ++m_editSession;
  std::string text = m_model.Texts(m_selected)[static_cast<size_t>(column)];
  if (column == 1) {
    // Narrow cells still get a drop-down at least 80 wide.
    m_choice->SetSize(cell.x, cell.y, cell.width < 80 ? 80 : cell.width, -1);
    int at = m_choice->FindString(ToWx(text));
    m_choice->SetSelection(at);
    m_choice->Show();
    m_choice->SetFocus();
  } else {
    m_editor->SetSize(cell);
    m_editor->ChangeValue(ToWx(text));
    m_editor->SelectAll();
    m_editor->Show();
    m_editor->SetFocus();
  }
  return true;
}

void CScanAreaList::EndEdit(bool store, int step) {
  if (!Editing()) return;
  int column = m_editColumn;
  // Cleared before the boxes are hidden and the focus moves, so focus events from those steps find
  // no edit to end.
  m_editColumn = -1;
  std::string text = column == 1 ? (m_choice->GetSelection() >= 0
                                        ? FromWx(m_choice->GetStringSelection())
                                        : std::string())
                                 : FromWx(m_editor->GetValue());
  m_editor->Hide();
  m_choice->Hide();
  SetFocus();
  if (store && m_selected >= 0) {
    // The edit may leave its area at another row, so the selection follows the row the model
    // returns.
    m_selected = m_model.ApplyCellText(m_selected, column, text);
    Refill();
    if (onEdited) onEdited(m_selected);
  }
  int next = column + step;
  // Stepping past either end stops: Tab in column 5 would give 6, so no new edit begins.
  if (step != 0 && next >= 0 && next <= 5) BeginEdit(next);
}

void CScanAreaList::OnDoubleClick(wxMouseEvent& event) {
  int flags = 0;
  long column = -1;
  long row = HitTest(event.GetPosition(), flags, &column);
  if (row < 0 || m_model.ShowsPlaceholder() || m_readOnly) return;
  m_selected = static_cast<int>(row);
  // Refilled first so that the row shows as selected before the box is placed over its cell. A
  // click beside the columns edits column 0.
  Refill();
  BeginEdit(static_cast<int>(column < 0 ? 0 : column));
}

void CScanAreaList::Refill() {
  // Rebuilding sets the selection and so raises selection events; the flag keeps OnSelect from
  // reporting them as the user's choice.
  m_filling = true;
  DeleteAllItems();
  // An empty model still draws one row, the placeholder in grey.
  int rows = m_model.ShowsPlaceholder() ? 1 : m_model.Count();
  for (int i = 0; i < rows; ++i) {
    std::vector<std::string> texts = m_model.Texts(i);
    long row = InsertItem(i, ToWx(texts[0]));
    for (size_t c = 1; c < texts.size(); ++c) SetItem(row, static_cast<long>(c), ToWx(texts[c]));
    SetItemTextColour(row, m_model.ShowsPlaceholder() ? wxColour(128, 128, 128) : *wxBLACK);
  }
  if (m_selected >= 0 && m_selected < m_model.Count()) {
    SetItemState(m_selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(m_selected);
  }
  m_filling = false;
}

void CScanAreaList::OnSelect(wxListEvent& event) {
  if (m_filling) return;
  long row = event.GetIndex();
  if (m_model.ShowsPlaceholder()) {
    // The placeholder stands for "no area" and is never selected.
    SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    return;
  }
  m_selected = static_cast<int>(row);
  if (onSelected) onSelected(m_selected);
}

int CScanAreaList::AddArea(int left, int top, int width, int height, const std::string& name) {
  m_selected = m_model.Add(left, top, width, height, name);
  Refill();
  return m_selected;
}

bool CScanAreaList::UpdateArea(int row, int left, int top, int width, int height,
                               const std::string& name) {
  if (!m_model.Update(row, left, top, width, height, name)) return false;
  Refill();
  return true;
}

// Selecting from code does not call onSelected, because Refill suppresses the event.
int CScanAreaList::SelectRow(int row) {
  if (m_model.ShowsPlaceholder() || row < 0 || row >= m_model.Count()) return -1;
  m_selected = row;
  Refill();
  return 0;
}

bool CScanAreaList::DeleteRow(int row) {
  if (row < 0) row = m_selected;
  int next = m_model.Delete(row);
  // -2 means there was no such row; any other value is the row to select next.
  if (next == -2) return false;
  m_selected = next;
  Refill();
  return true;
}

int CScanAreaList::MoveRowUp(int row) {
  if (row < 0) row = m_selected;
  if (row < 0) return -1;
  // The selection moves with the area to the row the model reports.
  m_selected = m_model.MoveUp(row);
  Refill();
  return m_selected;
}

int CScanAreaList::MoveRowDown(int row) {
  if (row < 0) row = m_selected;
  if (row < 0) return -1;
  m_selected = m_model.MoveDown(row);
  Refill();
  return m_selected;
}

// Takes over the areas and the selection, but not the read-only setting or the callbacks.
void CScanAreaList::MirrorFrom(const CScanAreaList& other) {
  m_model.MirrorFrom(other.m_model);
  m_selected = other.m_selected;
  Refill();
}

}  // namespace scanner
