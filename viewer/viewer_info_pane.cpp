/*
 * Lays six text boxes out in a child window, paints their captions directly on the pane and passes
 * edit commands to whichever box has the focus. The boxes are null until Create succeeds, so it
 * must come before any filling, reading or command. Sizes measured in Create drive OnSize, and
 * OnPaint reads the resulting box positions back to place the captions. Text set through
 * SetFieldText counts as unmodified, while SetAttachedText and the append calls leave the modified
 * mark on.
 */
#include "viewer/viewer_info_pane.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "app/main_frame.h"
#include "dialogs/context_menu_edit.h"
#include "dialogs/edit_limits.h"
#include "dialogs/numeric_edit.h"
#include "docfiles/doc_clipboard.h"
#include "output/web_search.h"
#include "platform/ui/font.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"

using platform::ui::FromWx;
using platform::ui::ToWx;

CViewerInfoPane::CViewerInfoPane() = default;

bool CViewerInfoPane::Create(wxWindow* parent, int id) {
  // On failure the boxes stay null and no handler is bound, so the pane must not be used further.
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN))
    return false;
  const long multi = wxTE_MULTILINE | wxBORDER_SUNKEN;
  // One line without a scroll bar: the toolkit would otherwise squeeze an
  // overlay scroll bar into the line and keep animating it.
  m_creator = new CContextMenuEdit(this, IDC_INFO_CREATOR, wxDefaultPosition, wxDefaultSize,
                                   multi | wxTE_NO_VSCROLL);
  m_comment = new CContextMenuEdit(this, IDC_INFO_COMMENT, wxDefaultPosition, wxDefaultSize,
                                   multi | wxTE_DONTWRAP | wxALWAYS_SHOW_SB);
  m_year = new CNumericEdit(this, IDC_INFO_YEAR, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
  m_month =
      new CNumericEdit(this, IDC_INFO_MONTH, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
  m_day = new CNumericEdit(this, IDC_INFO_DAY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
  // The id is the same as the comment box's, so the two can't be told apart by id; FocusedField
  // and the command code compare pointers instead.
  m_text = new CContextMenuEdit(this, IDC_INFO_COMMENT, wxDefaultPosition, wxDefaultSize,
                                multi | wxALWAYS_SHOW_SB);
  // The attached text gets no limit here, unlike the other five boxes.
  LimitTextBytes(m_creator, kCreatorBytes);
  LimitTextBytes(m_comment, kCommentBytes);
  LimitTextBytes(m_year, 4);
  LimitTextBytes(m_month, 2);
  LimitTextBytes(m_day, 2);

  // Text is measured once, in the font the pane has at this moment; OnSize relies on these results
  // from then on.
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  const wxSize label = dc.GetTextExtent(ToWx("作成者"));
  m_lineHeight = label.y + 4;
  m_labelWidth = label.x;
  // Each date box holds its digits whole, with narrow inner margins.
  constexpr int kEditRoom = 12;
  // With digits 7 pixels wide, the year box becomes 4 * 7 + 12 = 40 pixels.
  m_yearWidth = dc.GetTextExtent("0000").x + kEditRoom;
  m_dayWidth = dc.GetTextExtent("00").x + kEditRoom;
  m_unitWidth = dc.GetTextExtent(ToWx("年")).x + 4;
  for (wxWindow* box : {static_cast<wxWindow*>(m_year), static_cast<wxWindow*>(m_month),
                        static_cast<wxWindow*>(m_day)})
    platform::ui::UseNarrowEditMargins(box);

  // Bound only after all six boxes exist, because OnSize and OnPaint use them without a null
  // check.
  Bind(wxEVT_SIZE, &CViewerInfoPane::OnSize, this);
  Bind(wxEVT_PAINT, &CViewerInfoPane::OnPaint, this);
  return true;
}

std::string CViewerInfoPane::FieldText(const wxTextCtrl* field) {
  return FromWx(field->GetValue());
}

void CViewerInfoPane::SetFieldText(wxTextCtrl* field, const std::string& text) {
  // ChangeValue, unlike SetValue, sends no text event, so filling a field from code doesn't look
  // like typing.
  field->ChangeValue(ToWx(text));
  field->DiscardEdits();
}

void CViewerInfoPane::OnSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize client = GetClientSize();
  const int w = client.x, h = client.y;
  const int c = m_lineHeight, a = m_labelWidth, b = m_yearWidth, d = m_dayWidth, u = m_unitWidth;
  // Vertical positions are multiples of the row height plus 8-pixel gaps, with a free row above
  // each of these boxes for its caption. With c = 16 the creator box spans 16 to 32, the comment
  // 56 to 104, the date row 112 to 128, and the attached text starts at 152.
  m_creator->SetSize(0, c, w, c);
  m_comment->SetSize(0, 3 * c + 8, w, 3 * c);
  const int dateTop = 6 * c + 16;
  // Each date box is followed by room for its unit label. With a = 40, b = 40, u = 14 and d = 22
  // the boxes start at x = 48, 102 and 138.
  m_year->SetSize(a + 8, dateTop, b, c);
  m_month->SetSize(a + 8 + b + u, dateTop, d, c);
  m_day->SetSize(a + 8 + b + u + d + u, dateTop, d, c);
  // The attached text takes the remaining height; in a pane shorter than its top edge the height
  // is held at 0 instead of going negative.
  m_text->SetSize(0, 8 * c + 24, w, std::max(0, h - (8 * c + 24)));
  // The captions are painted, not child windows, so they have to be redrawn at the new positions.
  Refresh();
}

void CViewerInfoPane::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // The colour holds red in its lowest byte, then green, then blue: the default 0xFFF7F7 gives red
  // F7, green F7, blue FF.
  const unsigned long bg = m_background;
  dc.SetBackground(wxBrush(wxColour(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF)));
  dc.Clear();
  // Through the face mapping, as every font of the program: the raw face
  // name would fall back to whatever the locale prefers.
  dc.SetFont(platform::ui::CreatePointFont(110, "MS UI Gothic"));
  dc.SetBackgroundMode(wxTRANSPARENT);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  // Leaves one pixel between caption and box: for a box at y = 56 and a text 12 high, drawing
  // starts at 43.
  auto above = [&](wxWindow* field, const char* text) {
    const wxString label = ToWx(text);
    const int th = dc.GetTextExtent(label).y;
    dc.DrawText(label, 0, field->GetPosition().y - th - 1);
  };
  above(m_creator, "作成者");
  above(m_comment, "コメント");
  above(m_text, "付属テキスト");
  auto beside = [&](wxWindow* field, const char* text, int x) {
    const wxString label = ToWx(text);
    const int th = dc.GetTextExtent(label).y;
    const wxRect r = field->GetRect();
    // GetBottom is the last row inside the box, so adding 1 lines the text's lower edge up with
    // the box's: a box from 112 to 127 and a 12-high text give y = 116.
    dc.DrawText(label, x, r.GetBottom() + 1 - th);
  };
  beside(m_year, "発行日", 0);
  beside(m_year, "年", m_year->GetRect().GetRight() + 2);
  beside(m_month, "月", m_month->GetRect().GetRight() + 2);
  beside(m_day, "日", m_day->GetRect().GetRight() + 2);
}

void CViewerInfoPane::Clear() {
  for (wxTextCtrl* field :
       {static_cast<wxTextCtrl*>(m_creator), static_cast<wxTextCtrl*>(m_comment),
        static_cast<wxTextCtrl*>(m_year), static_cast<wxTextCtrl*>(m_month),
        static_cast<wxTextCtrl*>(m_day), static_cast<wxTextCtrl*>(m_text)})
    SetFieldText(field, "");
}

void CViewerInfoPane::UpdateReadOnly(bool readOnly) {
  for (wxTextCtrl* field :
       {static_cast<wxTextCtrl*>(m_creator), static_cast<wxTextCtrl*>(m_comment),
        static_cast<wxTextCtrl*>(m_year), static_cast<wxTextCtrl*>(m_month),
        static_cast<wxTextCtrl*>(m_day), static_cast<wxTextCtrl*>(m_text)})
    field->SetEditable(!readOnly);
}

// The focus may sit on a child window inside a field, so descendants count as the field itself.
// Returns null when the focus is elsewhere or nowhere.
wxTextCtrl* CViewerInfoPane::FocusedField() const {
  wxWindow* focus = wxWindow::FindFocus();
  for (wxTextCtrl* field :
       {static_cast<wxTextCtrl*>(m_creator), static_cast<wxTextCtrl*>(m_comment),
        static_cast<wxTextCtrl*>(m_year), static_cast<wxTextCtrl*>(m_month),
        static_cast<wxTextCtrl*>(m_day), static_cast<wxTextCtrl*>(m_text)})
    if (focus && (focus == field || field->IsDescendant(focus))) return field;
  return nullptr;
}

bool CViewerInfoPane::HasEditFocus() const { return FocusedField() != nullptr; }

void CViewerInfoPane::SetAttachedText(const std::string& text) {
  m_text->ChangeValue(ToWx(text));
  // ChangeValue resets the modified mark, so marking must come after it for the new text to count
  // as a change.
  m_text->MarkDirty();
  m_text->Refresh();
}

void CViewerInfoPane::Append(wxTextCtrl* field, const std::string& text) {
  // WriteText inserts at the caret, which therefore has to go to the end first. No separator is
  // added: "ab" followed by "cd" becomes "abcd".
  field->SetInsertionPointEnd();
  field->ShowPosition(field->GetLastPosition());
  field->WriteText(ToWx(text));
  field->MarkDirty();
  field->Refresh();
}

void CViewerInfoPane::AppendAttachedText(const std::string& text) { Append(m_text, text); }

void CViewerInfoPane::AppendComment(const std::string& text) { Append(m_comment, text); }

bool CViewerInfoPane::HasAttachedText() const { return !m_text->IsEmpty(); }

void CViewerInfoPane::OnUpdateEditCommand(wxUpdateUIEvent& event) {
  wxTextCtrl* field = FocusedField();
  // Without a focused field the event is left untouched, neither enabled nor disabled here.
  if (!field) return;
  long from = 0, to = 0;
  field->GetSelection(&from, &to);
  const bool selection = from != to;
  switch (event.GetId()) {
    case ID_VIEWER_UNDO:
      event.SetText(ToWx("元に戻す(&U)\tCtrl+Z"));
      event.Enable(field->CanUndo());
      break;
    case ID_VIEWER_REDO:
      break;
    case ID_VIEWER_WEB_SEARCH:
      // The date fields hold only numbers: nothing to search for.
      event.Enable(selection && (field == m_creator || field == m_comment || field == m_text));
      break;
    case ID_VIEWER_PASTE: {
      event.Enable(LatestClipboardOffer().text && field->IsEditable());
      break;
    }
    case ID_VIEWER_SELECT_ALL:
      event.Enable(!field->IsEmpty());
      break;
    case ID_VIEWER_CUT:
    case ID_VIEWER_COPY:
    case ID_VIEWER_DELETE:
      event.Enable(selection);
      break;
    default:
      break;
  }
}

void CViewerInfoPane::OnEditCommand(int command) {
  // The focus is looked up afresh, so the command acts on the field focused now, whichever one the
  // menu state was worked out for.
  wxTextCtrl* field = FocusedField();
  if (!field) return;
  switch (command) {
    case ID_VIEWER_UNDO:
      field->Undo();
      break;
    case ID_VIEWER_CUT:
      field->Cut();
      break;
    case ID_VIEWER_COPY:
      field->Copy();
      break;
    case ID_VIEWER_PASTE:
      field->Paste();
      break;
    case ID_VIEWER_DELETE: {
      long from = 0, to = 0;
      field->GetSelection(&from, &to);
      // Remove excludes the end position: a selection from 2 to 5 deletes three characters. An
      // empty selection deletes nothing.
      if (from != to) field->Remove(from, to);
      break;
    }
    case ID_VIEWER_SELECT_ALL:
      field->SelectAll();
      field->ShowPosition(field->GetInsertionPoint());
      break;
    case ID_VIEWER_WEB_SEARCH:
      if (field == m_creator || field == m_comment || field == m_text) SearchWeb(*field);
      break;
    default:
      break;
  }
}

void CViewerInfoPane::SearchWeb(wxTextCtrl& field) {
  // The selection is taken as it is: the clipboard the user filled stays
  // untouched.
  const std::string text = FromWx(field.GetStringSelection());
  if (text.empty()) return;
  const CMainFrame* frame = GetMainFrame();
  // Without a main frame there are no settings to read, and engine 0 is used.
  const int engine = frame ? frame->Settings().ViewerSearchEngine : 0;
  const char* message = WebSearchFailureText(CWebSearch().SearchWebForText(text, engine));
  // A null message means there is nothing to report, so no box appears.
  if (message) MessageBox(platform::ui::GetHwnd(this), message, "", MB_OK | MB_ICONSTOP);
}
