/*
 * Builds a wxDialog from a dialog template and runs it the way a Windows program expects: modal
 * through DoModal, modeless through Create. Both go through CreateFromTemplate, which makes the
 * window on the first run, builds the controls and calls OnInitDialog last. m_windowCreated says
 * the toolkit window exists, m_windowLive that the program may still reach it, and m_ended that
 * EndDialog has run. Values move between members and controls in DoDataExchange, which the DDX
 * functions serve in both directions; a failed check throws and UpdateData turns that into FALSE.
 * Button clicks, keys, the close box and posted commands meet in the button handlers, with OnOK
 * and OnCancel as defaults.
 */
#include "platform/ui/dialog.h"

#include <cxxabi.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/valtext.h>

#include <charconv>
#include <cstdlib>
#include <typeinfo>

#include "platform/ui/app.h"
#include "platform/ui/font.h"
#include "platform/ui/log.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/paint_hold.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/wx_text.h"

namespace {

using platform::ui::FromWx;
using platform::ui::ToWx;
namespace res = platform::ui::res;

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DataExchangeFailure {};

// For a polymorphic object typeid looks through the reference at the dynamic type, so a report
// names the program's own dialog class and not CDialog.
template <typename T>
std::string TypeName(const T& object) {
  int status = 0;
  // With a null buffer the demangler allocates the result with malloc, so it is released with free
  // and not delete. When it fails, the mangled name is used instead, and freeing the null pointer
  // does nothing.
  char* name = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name ? name : typeid(object).name();
  std::free(name);
  return result;
}

std::string DialogName(const CDialog* dialog) {
  return "dialog " + std::to_string(dialog->GetTemplateId()) + " (" + TypeName(*dialog) + ")";
}

// Null means no template or no such id. SetControlText accepts that and then treats the text as
// having no special flags.
const res::Control* FindTemplateControl(const res::Dialog* t, int id) {
  if (!t) return nullptr;
  for (const res::Control& c : t->controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::string ControlText(wxWindow* window) {
  // The order of the casts matters. A combo box is both a text entry and a list of items, and
  // testing for the entry first returns what was typed, even when it matches no item.
  if (auto* entry = dynamic_cast<wxTextEntry*>(window)) return FromWx(entry->GetValue());
  if (auto* choice = dynamic_cast<wxChoice*>(window)) return FromWx(choice->GetStringSelection());
  if (auto* list = dynamic_cast<wxListBox*>(window)) return FromWx(list->GetStringSelection());
  if (auto* label = dynamic_cast<wxStaticText*>(window)) return FromWx(label->GetLabel());
  return FromWx(window->GetLabel());
}

void SetControlText(wxWindow* window, const res::Control* source, std::string_view text) {
  const wxString value = ToWx(text);
  if (auto* entry = dynamic_cast<wxTextEntry*>(window)) {
    // ChangeValue sends no change event, unlike SetValue, so filling a dialog does not run the
    // handlers meant for the user's typing.
    entry->ChangeValue(value);
  } else if (auto* choice = dynamic_cast<wxChoice*>(window)) {
    choice->SetStringSelection(value);
  } else if (auto* label = dynamic_cast<wxStaticText*>(window)) {
    // With kNoPrefix an ampersand is plain text: SetLabelText escapes it, so "A&B" shows as
    // written. SetLabel would take the "&" as the mark of a mnemonic and underline the B.
    if (source && (source->flags & res::kNoPrefix)) {
      label->SetLabelText(value);
    } else {
      label->SetLabel(value);
    }
  } else {
    window->SetLabel(value);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// CDataExchange

wxWindow* CDataExchange::PrepareCtrl(int id) { return m_pDlgWnd->GetDlgItem(id); }

// The exception leaves the DDX function and the rest of DoDataExchange at once, so the fields
// listed after the failing one are not exchanged.
void CDataExchange::Fail() { throw DataExchangeFailure{}; }

void ReportDdxControlMismatch(CDataExchange* pDX, int id, wxWindow* window) {
  platform::ui::ReportProgramError(DialogName(pDX->m_pDlgWnd) + ": control " + std::to_string(id) +
                                   " is a " + TypeName(*window) +
                                   ", not the class the dialog binds it to");
}

// ---------------------------------------------------------------------------
// CDialog

wxBEGIN_EVENT_TABLE(CDialog, wxDialog) EVT_BUTTON(wxID_ANY, CDialog::OnButton)
    EVT_MENU(wxID_ANY, CDialog::OnCommandMessage) EVT_CHAR_HOOK(CDialog::OnCharHook)
        EVT_CLOSE(CDialog::OnCloseWindow) wxEND_EVENT_TABLE()

            CDialog::CDialog(UINT templateId, wxWindow* parent, const res::Module* module)
    : m_templateId(templateId), m_parentWnd(parent), m_module(module) {}

CDialog::~CDialog() = default;

// Null once the dialog is retired or destroyed, although the toolkit object and its controls still
// exist. Program code that tests the handle then sees a closed window.
HWND CDialog::GetSafeHwnd() const { return m_windowLive ? platform::ui::GetHwnd(this) : nullptr; }

// Makes the window ready but does not show it; DoModal or Create does that. False means the
// template was not found or the toolkit refused the window, and OnInitDialog has not run then.
bool CDialog::CreateFromTemplate(wxWindow* parent) {
  // Cleared before OnInitDialog runs, so that an EndDialog called from there is still seen by
  // DoModal afterwards.
  m_ended = false;
  m_result = 0;
  if (m_windowCreated) {
    // A second run builds the controls afresh, as a new window would have.
    DestroyChildren();
    BuildControls();
  } else {
    m_template = platform::ui::FindDialogTemplate(m_templateId, m_module);
    if (!m_template) return false;
    long style = 0;
    if (!(m_template->flags & res::kNoCaption)) style |= wxCAPTION;
    if (m_template->flags & res::kSysMenu) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (m_template->flags & res::kResizable) style |= wxRESIZE_BORDER;
    if (!wxDialog::Create(parent, wxID_ANY, ToWx(m_template->caption), wxDefaultPosition,
                          wxDefaultSize, style)) {
      return false;
    }
    m_windowCreated = true;
    // The object, not the parent, owns the window: should the parent go
    // first, the dialog leaves it instead of being deleted with it.
    if (parent) parent->Bind(wxEVT_DESTROY, &CDialog::OnParentDestroyed, this);
    // The font has to be set before the controls are built: ConvertDialogToPixels derives its
    // units from the dialog's font, and a later change would leave positions and sizes in the old
    // scale. Sizes are in tenths of a point, so a template's 9 becomes 90, which is also the
    // default.
    SetFont(platform::ui::CreatePointFont(
        m_template->fontPoints ? m_template->fontPoints * 10 : 90,
        m_template->fontFace ? m_template->fontFace : "MS UI Gothic"));
    BuildControls();
  }
  // Set again on a second run too, because FitCaption may have widened the window the time before
  // and is about to measure it anew.
  SetClientSize(ConvertDialogToPixels(wxSize(m_template->cx, m_template->cy)));
  FitCaption();
  CentreOnParent();
  // Set before OnInitDialog, so that code there already gets a handle from GetSafeHwnd and can
  // call DestroyWindow.
  m_windowLive = true;
  OnInitDialog();
  return true;
}

// The window manager draws the caption between the window's icon and its
// buttons, and cuts what does not fit there. A dialog too narrow for its
// caption grows to fit it, its controls kept in the middle.
void CDialog::FitCaption() {
  if ((m_template->flags & res::kNoCaption) || !m_template->caption || !*m_template->caption)
    return;
  const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  int width = 0, height = 0;
  GetTextExtent(ToWx(m_template->caption), &width, &height, nullptr, nullptr, &font);
  // The frame's icon and three buttons with the margins around them and
  // the caption take about eight lines' height of room beside the caption.
  const int needed = width + 8 * height;
  const wxSize client = GetClientSize();
  // For a caption 200 pixels wide and 16 high, 200 + 8 * 16 = 328 pixels are needed. A client area
  // of 300 is then 28 short: the controls move 14 to the right and the client width becomes 328. A
  // dialog that is wide enough is left as it is.
  const int extra = needed - client.x;
  if (extra <= 0) return;
  for (wxWindow* child : GetChildren()) {
    // Top-level children are windows of their own with screen positions, so they are not shifted
    // with the controls.
    if (!child->IsTopLevel()) child->Move(child->GetPosition() + wxPoint(extra / 2, 0));
  }
  SetClientSize(wxSize(needed, client.y));
}

// Creates the controls in template order, which also gives the tab order and the radio groups.
// Positions and sizes are in dialog units and are converted one control at a time.
void CDialog::BuildControls() {
  bool previousWasRadio = false;
  for (const res::Control& c : m_template->controls) {
    const wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
    const wxSize size = ConvertDialogToPixels(wxSize(c.cx, c.cy));
    const wxString text = ToWx(c.text ? c.text : "");
    long border = 0;
    if (c.flags & res::kBorder) border = wxBORDER_SIMPLE;
    // Tested after kBorder, so a control with both flags gets the sunken frame.
    if (c.flags & res::kSunken) border = wxBORDER_SUNKEN;
    // Lists and trees are framed even when the template asks for no border.
    const long framed = border ? border : static_cast<long>(wxBORDER_SUNKEN);
    wxWindow* w = nullptr;
    switch (c.kind) {
      case res::ControlKind::PushButton:
      case res::ControlKind::DefPushButton: {
        auto* button = new wxButton(this, c.id, text, pos, size, border);
        if (c.kind == res::ControlKind::DefPushButton) button->SetDefault();
        w = button;
        break;
      }
      case res::ControlKind::LText:
      case res::ControlKind::CText:
      case res::ControlKind::RText: {
        const long align = c.kind == res::ControlKind::CText   ? wxALIGN_CENTRE_HORIZONTAL
                           : c.kind == res::ControlKind::RText ? wxALIGN_RIGHT
                                                               : wxALIGN_LEFT;
        // Created empty and filled through SetControlText, so that kNoPrefix is respected. Without
        // wxST_NO_AUTORESIZE the label would shrink to its text and centred or right-aligned text
        // would lose the template's rectangle to align in.
        auto* label = new wxStaticText(this, c.id, wxString(), pos, size,
                                       align | wxST_NO_AUTORESIZE | border);
        SetControlText(label, &c, c.text ? c.text : "");
        w = label;
        break;
      }
      case res::ControlKind::EditText: {
        long style = border ? border : static_cast<long>(wxBORDER_DEFAULT);
        if (c.flags & res::kMultiline) style |= wxTE_MULTILINE;
        if (c.flags & res::kReadOnly) style |= wxTE_READONLY;
        if (c.flags & res::kPassword) style |= wxTE_PASSWORD;
        auto* edit = new wxTextCtrl(this, c.id, text, pos, size, style);
        if (!(c.flags & res::kMultiline)) platform::ui::UseNarrowEditMargins(edit);
        if (c.flags & res::kNumber) edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
        w = edit;
        break;
      }
      case res::ControlKind::CheckBox:
        // The third state is enabled so that DDX_Check and FillControl can set it for the value 2.
        // The user's clicks still go between checked and unchecked, because
        // wxCHK_ALLOW_3RD_STATE_FOR_USER is not given.
        w = new wxCheckBox(this, c.id, text, pos, size, wxCHK_3STATE | border);
        break;
      case res::ControlKind::RadioButton:
        // A radio button opens a new group when it carries kGroup or does not directly follow
        // another radio button. In the order radio A, radio B, edit, radio C, both A and C start a
        // group, so choosing C leaves A and B alone.
        w = new wxRadioButton(this, c.id, text, pos, size,
                              ((c.flags & res::kGroup) || !previousWasRadio) ? wxRB_GROUP : 0);
        break;
      case res::ControlKind::GroupBox:
        w = new wxStaticBox(this, c.id, text, pos, size);
        break;
      case res::ControlKind::ComboBox: {
        // Only the template's width is used; the toolkit picks the height of the closed box.
        const wxSize natural(size.x, wxDefaultCoord);
        if (c.flags & res::kDropDownList) {
          w = new wxChoice(this, c.id, pos, natural, 0, nullptr,
                           (c.flags & res::kSort) ? wxCB_SORT : 0);
        } else {
          w = new wxComboBox(this, c.id, text, pos, natural, 0, nullptr,
                             wxCB_DROPDOWN | ((c.flags & res::kSort) ? wxCB_SORT : 0));
        }
        break;
      }
      case res::ControlKind::ListBox:
        w = new wxListBox(this, c.id, pos, size, 0, nullptr,
                          wxLB_SINGLE | ((c.flags & res::kSort) ? wxLB_SORT : 0));
        break;
      case res::ControlKind::ProgressBar:
        w = new wxGauge(this, c.id, 100, pos, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
        break;
      case res::ControlKind::ListView:
        w = new wxListCtrl(this, c.id, pos, size, wxLC_REPORT | framed);
        break;
      case res::ControlKind::TreeView:
        w = new wxTreeCtrl(this, c.id, pos, size, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | framed);
        break;
      case res::ControlKind::Icon:
      case res::ControlKind::Bitmap: {
        wxBitmap picture;
        const std::string ref = c.text ? c.text : "";
        unsigned id = 0;
        // The control's text is read as a decimal resource id: "128" gives 128. Text that does not
        // start with a digit leaves id at 0, and the control is made with an empty picture.
        std::from_chars(ref.data(), ref.data() + ref.size(), id);
        if (id != 0) {
          picture = c.kind == res::ControlKind::Icon
                        ? wxBitmap(platform::ui::LoadIconResource(id, 0, m_module))
                        : platform::ui::LoadBitmapResource(id, m_module);
        }
        w = new wxStaticBitmap(this, c.id, picture, pos, size, border);
        break;
      }
      case res::ControlKind::Custom:
        // A plain panel holds the place, id and tab position; ReplaceDlgItem can put a real
        // control there.
        w = new wxPanel(this, c.id, pos, size, border | wxTAB_TRAVERSAL);
        break;
    }
    previousWasRadio = c.kind == res::ControlKind::RadioButton;
    if (!w) continue;
    // Check marks and radio dots of the theme may be taller than the
    // template's line; such a control grows to fit them.
    if (c.kind == res::ControlKind::CheckBox || c.kind == res::ControlKind::RadioButton) {
      // Only the height grows, downwards from the template's position; the width stays as the
      // template has it.
      const int best = w->GetBestSize().y;
      if (best > size.y) w->SetSize(wxSize(size.x, best));
    }
    if (c.flags & res::kHidden) w->Hide();
    if (c.flags & res::kDisabled) w->Disable();
  }
}

// Returns the result given to EndDialog, or -1 when the template or the window could not be made.
// The object may be run again: the window is kept and its controls are rebuilt.
INT_PTR CDialog::DoModal() {
  wxWindow* parent = m_parentWnd ? m_parentWnd : AfxGetMainWnd();
  if (parent) parent = wxGetTopLevelParent(parent);
  if (!m_template && !(m_template = platform::ui::FindDialogTemplate(m_templateId, m_module))) {
    return -1;
  }
  int result = 0;
  // When this returns true, the result is already decided and ShowModal is not entered.
  // RetireWindow does nothing if no window went live on the way.
  if (platform::ui::detail::RunScriptedDialog(*this, parent, result)) {
    RetireWindow();
    return result;
  }
  if (!CreateFromTemplate(parent)) return -1;
  // OnInitDialog may already have called EndDialog. The modal loop is then skipped and m_result
  // returned, since nothing would be left to end the loop.
  if (!m_ended) {
    // The windows under it paint while it is up (see paint_hold.h).
    platform::ui::ReleasePaintHolds(parent);
    const int rc = ShowModal();
    // DestroyWindow and OnParentDestroyed also come this way, because they call EndModal without
    // EndDialog; the result is IDCANCEL for them.
    if (!m_ended) {
      // Refused by a modal hook before it was shown.
      m_ended = true;
      m_result = (rc == wxID_CANCEL || rc == wxID_NONE) ? IDCANCEL : rc;
    }
  }
  RetireWindow();
  return m_result;
}

// After a modal run (or when the parent went) the window is over, as far as
// the program can tell: it is hidden and its handle no longer reaches it.
// The object keeps the controls until it goes.
void CDialog::RetireWindow() {
  // Makes a second call harmless: DoModal retires the window at its end even when the parent's
  // destruction or DestroyWindow has already done so.
  if (!m_windowLive) return;
  m_windowLive = false;
  if (IsShown()) Hide();
  platform::ui::RetireWindowHandle(this);
}

BOOL CDialog::Create(UINT templateId, wxWindow* parent) {
  if (templateId != m_templateId) {
    m_templateId = templateId;
    // The stored template belongs to the old id. A dialog without a window may still change
    // templates, but a window already built from one is not rebuilt from another.
    m_template = nullptr;
    if (m_windowCreated) {
      platform::ui::ReportProgramError(DialogName(this) + ": created again from another template");
      return FALSE;
    }
  }
  // A null parent keeps the one given to the constructor.
  if (parent) m_parentWnd = parent;
  if (!CreateFromTemplate(m_parentWnd)) return FALSE;
  // Without kVisible the window is created hidden, and the program shows it when it is ready.
  if (m_template->flags & res::kVisible) {
    platform::ui::ReleasePaintHolds(m_parentWnd ? m_parentWnd : AfxGetMainWnd());
    Show();
    platform::ui::detail::NoteModelessDialogShown();
  }
  return TRUE;
}

// Ends the window for the program but does not delete the toolkit object. FALSE means there was no
// live window, which covers a second call. The flag is cleared first, so a nested call from a
// handler returns at once, and PostNcDestroy comes last, with no member used here after it.
BOOL CDialog::DestroyWindow() {
  if (!m_windowLive) return FALSE;
  m_windowLive = false;
  if (IsModal()) EndModal(IDCANCEL);
  Hide();
  // Messages and timers aimed at the window stop with it.
  platform::ui::RetireWindowHandle(this);
  PostNcDestroy();
  return TRUE;
}

void CDialog::PostNcDestroy() {}

void CDialog::EndDialog(int result) {
  // Result and flag are stored before the loop is ended, because DoModal reads both once ShowModal
  // returns. Outside a modal loop the window is merely hidden: a modeless dialog stays live until
  // DestroyWindow.
  m_result = result;
  m_ended = true;
  if (IsModal()) {
    EndModal(result);
  } else if (m_windowCreated) {
    Hide();
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A field that fails its check keeps the dialog open; the exchange function has already told the
  // user.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

// TRUE copies controls to members, FALSE members to controls. Only the exchange's own failure is
// caught; other exceptions pass through. Members exchanged before the failing field keep their new
// values, as nothing is rolled back.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  try {
    DoDataExchange(&exchange);
  } catch (const DataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

wxWindow* CDialog::GetDlgItem(int id) const {
  // FindWindow starts its search at the dialog itself, so a match on the dialog's own id is sorted
  // out below and reported as a missing control.
  wxWindow* window = m_windowCreated ? FindWindow(id) : nullptr;
  if (!window || window == this) {
    platform::ui::ReportProgramError(
        DialogName(this) +
        (m_windowCreated ? ": the template has no control " : ": no window yet for control ") +
        std::to_string(id));
    return nullptr;
  }
  return window;
}

void CDialog::SetDlgItemText(int id, const char* text) {
  if (wxWindow* window = GetDlgItem(id)) {
    SetControlText(window, FindTemplateControl(m_template, id), text ? text : "");
  }
}

std::string CDialog::GetDlgItemText(int id) const {
  wxWindow* window = GetDlgItem(id);
  return window ? ControlText(window) : std::string();
}

// Puts another control in the place of a template control, with its id, rectangle, tab position
// and state. Both must have the same parent, as the tab order is kept among siblings. The original
// is destroyed, so pointers to it taken earlier must not be used again. Without a replacement the
// original is returned unchanged.
wxWindow* CDialog::ReplaceDlgItem(int id, wxWindow* replacement) {
  wxWindow* original = GetDlgItem(id);
  if (!original || !replacement) return original;
  replacement->SetId(id);
  replacement->SetSize(original->GetRect());
  replacement->MoveAfterInTabOrder(original);
  replacement->Show(original->IsShown());
  replacement->Enable(original->IsThisEnabled());
  original->Destroy();
  return replacement;
}

// Grows a control that is lower than the toolkit's minimum for it, and makes room below. An item
// at y 20 with height 12 and a minimum of 26 is 14 short: controls starting at y 32 or lower move
// down 14, and the client area grows by 14. Controls beside the item stay where they are.
void CDialog::GiveDlgItemItsHeight(wxWindow* item) {
  auto* widget = item ? static_cast<GtkWidget*>(item->GetHandle()) : nullptr;
  // The positions compared below are relative to the dialog, so the item must be its direct child.
  if (!widget || item->GetParent() != this) return;
  int least = 0, natural = 0;
  gtk_widget_get_preferred_height(widget, &least, &natural);
  const wxRect place = item->GetRect();
  const int extra = least - place.height;
  if (extra <= 0) return;
  const int bottom = place.y + place.height;
  for (wxWindow* child : GetChildren()) {
    if (child == item || child->IsTopLevel()) continue;
    const wxPoint at = child->GetPosition();
    if (at.y >= bottom) child->Move(at.x, at.y + extra);
  }
  item->SetSize(place.x, place.y, place.width, least);
  SetClientSize(GetClientSize() + wxSize(0, extra));
}

int CDialog::DefaultButtonId() const {
  if (m_template) {
    for (const res::Control& c : m_template->controls) {
      if (c.kind == res::ControlKind::DefPushButton) return c.id;
    }
  }
  return IDOK;
}

void CDialog::PressButton(int id) {
  // A disabled button cannot be pressed, by mouse or by key.
  if (wxWindow* button = FindWindow(id); button && button != this && !button->IsEnabled()) return;
  // Sent even when the template has no button with this id, so Escape and the close box still
  // reach OnCancel in a dialog without a Cancel button.
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

// A subclass's event table is searched before this one, so its own entry for IDOK or IDCANCEL
// comes first. Other ids are skipped, which lets them go on to further handlers.
void CDialog::OnButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case IDOK:
      OnOK();
      break;
    case IDCANCEL:
      OnCancel();
      break;
    default:
      event.Skip();
      break;
  }
}

// A command message (WM_COMMAND with an id and no notification, posted or
// sent to the dialog) is what a click of the button with that id sends, so
// it runs the same handlers: IDCANCEL OnCancel, IDOK OnOK, other ids the
// class's button entries. The button's state does not matter, as it does
// not for the message.
void CDialog::OnCommandMessage(wxCommandEvent& event) {
  wxCommandEvent click(wxEVT_BUTTON, event.GetId());
  click.SetEventObject(this);
  // OnButton skips the ids it does not know, so the click then counts as unhandled and the command
  // goes on in its original form.
  if (!ProcessWindowEvent(click)) event.Skip();
}

// Sees keys before the focused control does. A key with any modifier, Shift included, is passed on
// untouched.
void CDialog::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  if (key == WXK_ESCAPE) {
    PressButton(IDCANCEL);
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    wxWindow* focus = FindFocus();
    auto* text = dynamic_cast<wxTextCtrl*>(focus);
    // A multi-line edit keeps its line breaks; a focused button is pressed
    // by the toolkit itself.
    if ((text && text->IsMultiLine()) || dynamic_cast<wxButton*>(focus)) {
      event.Skip();
      return;
    }
    PressButton(DefaultButtonId());
    return;
  }
  event.Skip();
}

void CDialog::OnParentDestroyed(wxWindowDestroyEvent& event) {
  // Skipped first, so that the parent's other handlers for its destruction still run.
  event.Skip();
  wxWindow* parent = GetParent();
  // Destroy events travel upwards, so those of the parent's own controls arrive here as well and
  // must not close the dialog.
  if (!parent || event.GetEventObject() != parent) return;
  if (IsModal()) EndModal(IDCANCEL);
  Hide();
  RetireWindow();
  // Taken out of the parent's list of children before the parent deletes them; otherwise the
  // dialog would be deleted here and again by its owner.
  parent->RemoveChild(this);
}

// The close box is Cancel. The window is never destroyed here: the object
// (often on the stack) owns it.
void CDialog::OnCloseWindow(wxCloseEvent& event) {
  if (event.CanVeto()) event.Veto();
  // Goes through the button so that a subclass's Cancel handler runs, and so that a disabled
  // Cancel button also blocks the close box.
  PressButton(IDCANCEL);
}

// Sets a control as a user would, including the event that follows. The toolkit's setters for
// checks, radio buttons and selections send none, so it is made by hand. False means the control
// is missing, disabled, hidden, read-only, of a kind not handled here, or has no such item.
bool CDialog::FillControl(int id, const std::string& value) {
  wxWindow* window = GetDlgItem(id);
  if (!window) return false;
  if (!window->IsEnabled() || !window->IsShown()) {
    platform::ui::ReportProgramError(DialogName(this) + ": control " + std::to_string(id) +
                                     " cannot be used (disabled or hidden)");
    return false;
  }
  const wxString text = ToWx(value);
  if (auto* check = dynamic_cast<wxCheckBox*>(window)) {
    check->Set3StateValue(value == "1"   ? wxCHK_CHECKED
                          : value == "2" ? wxCHK_UNDETERMINED
                                         : wxCHK_UNCHECKED);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(check);
    event.SetInt(check->GetValue());
    check->ProcessWindowEvent(event);
    return true;
  }
  if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
    // The value is not looked at: filling a radio button means choosing it.
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->ProcessWindowEvent(event);
    return true;
  }
  if (auto* choice = dynamic_cast<wxChoice*>(window)) {
    // The whole item text must match, but FindString ignores case by default.
    const int index = choice->FindString(text);
    if (index == wxNOT_FOUND) return false;
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->ProcessWindowEvent(event);
    return true;
  }
  if (auto* list = dynamic_cast<wxListBox*>(window)) {
    const int index = list->FindString(text);
    if (index == wxNOT_FOUND) return false;
    list->SetSelection(index);
    wxCommandEvent event(wxEVT_LISTBOX, id);
    event.SetEventObject(list);
    event.SetInt(index);
    list->ProcessWindowEvent(event);
    return true;
  }
  if (auto* entry = dynamic_cast<wxTextEntry*>(window)) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window); edit && !edit->IsEditable()) return false;
    entry->SetValue(text);  // sends the change notification, as typing does
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Data exchange

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
  wxWindow* window = pDX->PrepareCtrl(id);
  if (!window) return;
  if (pDX->m_bSaveAndValidate) {
    value = ControlText(window);
  } else {
    SetControlText(window, FindTemplateControl(pDX->m_pDlgWnd->GetTemplate(), id), value);
  }
}

// Reads a decimal integer with blanks around it allowed. " +12 " is trimmed to "+12" and gives 12.
// "12a" fails because parsing stops before the end, and a number too large for int fails through
// the error code. On failure the member keeps its old value.
void DDX_Text(CDataExchange* pDX, int id, int& value) {
  wxWindow* window = pDX->PrepareCtrl(id);
  if (!window) return;
  if (!pDX->m_bSaveAndValidate) {
    SetControlText(window, nullptr, std::to_string(value));
    return;
  }
  std::string text = ControlText(window);
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  int parsed = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars does not accept a leading plus sign, so it is stepped over here.
  if (!text.empty() && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, parsed);
  if (text.empty() || ec != std::errc() || ptr != end) {
    AfxMessageBox("整数を入力してください。", MB_ICONEXCLAMATION);
    window->SetFocus();
    if (auto* entry = dynamic_cast<wxTextEntry*>(window)) entry->SelectAll();
    // Must come last: it throws, so the message, the focus and the selection have to be done
    // before it.
    pDX->Fail();
  }
  value = parsed;
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
  auto* check = dynamic_cast<wxCheckBox*>(pDX->PrepareCtrl(id));
  if (!check) {
    // PrepareCtrl has already reported a control that does not exist. This second look finds one
    // that exists but is of another class.
    if (wxWindow* w = pDX->m_pDlgWnd->FindWindow(id)) ReportDdxControlMismatch(pDX, id, w);
    return;
  }
  if (pDX->m_bSaveAndValidate) {
    const wxCheckBoxState state = check->Get3StateValue();
    // The member holds 0 for unchecked, 1 for checked and 2 for undetermined.
    value = state == wxCHK_CHECKED ? 1 : state == wxCHK_UNDETERMINED ? 2 : 0;
  } else {
    check->Set3StateValue(value == 1   ? wxCHK_CHECKED
                          : value == 2 ? wxCHK_UNDETERMINED
                                       : wxCHK_UNCHECKED);
  }
}

// The member is the position of the chosen button within its group, counted from 0 in template
// order and not by id. With buttons 101, 102 and 103 and the second one chosen, the value is 1;
// with none chosen it is -1.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value) {
  CDialog* dialog = pDX->m_pDlgWnd;
  if (!pDX->PrepareCtrl(firstId)) return;
  const res::Dialog* t = dialog->m_template;
  // The group: the radio buttons from firstId up to the next group start.
  std::vector<wxRadioButton*> group;
  bool inGroup = false;
  for (const res::Control& c : t->controls) {
    if (c.id == firstId) {
      inGroup = true;
    } else if (inGroup && (c.kind != res::ControlKind::RadioButton || (c.flags & res::kGroup))) {
      break;
    }
    // A control that is not a radio button is stored as null instead of being left out, so
    // positions keep matching the template.
    if (inGroup) group.push_back(dynamic_cast<wxRadioButton*>(dialog->FindWindow(c.id)));
  }
  if (group.empty() || !group.front()) {
    if (wxWindow* w = dialog->FindWindow(firstId)) ReportDdxControlMismatch(pDX, firstId, w);
    return;
  }
  if (pDX->m_bSaveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i) {
      if (group[i] && group[i]->GetValue()) value = static_cast<int>(i);
    }
  } else if (value >= 0 && static_cast<size_t>(value) < group.size() && group[value]) {
    group[value]->SetValue(true);
  } else {
    for (auto* radio : group) {
      if (radio) radio->SetValue(false);
    }
  }
}

namespace {

// Serves combo boxes and list boxes alike through the item interface they share. No selection
// reads as -1, and an index outside the list clears the selection.
void ExchangeIndex(CDataExchange* pDX, int id, int& index) {
  wxWindow* window = pDX->PrepareCtrl(id);
  auto* items = dynamic_cast<wxItemContainer*>(window);
  if (!items) {
    if (window) ReportDdxControlMismatch(pDX, id, window);
    return;
  }
  if (pDX->m_bSaveAndValidate) {
    index = items->GetSelection();
  } else {
    items->SetSelection(
        index >= 0 && static_cast<unsigned>(index) < items->GetCount() ? index : wxNOT_FOUND);
  }
}

}  // namespace

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) { ExchangeIndex(pDX, id, index); }

void DDX_LBIndex(CDataExchange* pDX, int id, int& index) { ExchangeIndex(pDX, id, index); }

namespace platform::ui {

void UseNarrowEditMargins(wxWindow* edit) {
  // Built on the first call and kept for the life of the program, so the edits share one provider.
  static GtkCssProvider* const narrow = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "entry { padding-left: 2px; padding-right: 2px; }",
                                    -1, nullptr);
    return provider;
  }();
  GtkWidget* widget = edit ? static_cast<GtkWidget*>(edit->GetHandle()) : nullptr;
  // A multi-line edit is a different GTK widget and is left alone, as is a null window.
  if (!widget || !GTK_IS_ENTRY(widget)) return;
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(narrow),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The save dialog whose extra area holds `inside`, or null.
static GtkFileChooser* SaveChooserOf(wxWindow* inside) {
  // The extra controls live inside the toolkit's file dialog, so their top-level window is the
  // chooser itself. An open dialog is refused, because the current name exists only when saving.
  wxWindow* top = inside ? wxGetTopLevelParent(inside) : nullptr;
  auto* widget = top ? static_cast<GtkWidget*>(top->GetHandle()) : nullptr;
  if (!widget || !GTK_IS_FILE_CHOOSER(widget)) return nullptr;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
  return gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE ? chooser : nullptr;
}

// The name is UTF-8, as GTK gives it, and not CP932. When the result is false, `name` is left
// unchanged.
bool GetSaveDialogName(wxWindow* inside, std::string* name) {
  GtkFileChooser* chooser = SaveChooserOf(inside);
  if (!chooser) return false;
  gchar* current = gtk_file_chooser_get_current_name(chooser);
  if (!current) return false;
  *name = current;
  // GTK hands over a newly allocated string, which the caller must free after copying it.
  g_free(current);
  return true;
}

bool SetSaveDialogName(wxWindow* inside, const std::string& name) {
  GtkFileChooser* chooser = SaveChooserOf(inside);
  if (!chooser) return false;
  // Takes a bare UTF-8 file name as shown in the entry, not a path, so CP932 text must be
  // converted before the call.
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  return true;
}

}  // namespace platform::ui
