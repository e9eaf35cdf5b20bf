#include "platform/ui/message_box.h"

#include <gtk/gtk.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/font.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/paint_hold.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/window_owner.h"
#include "platform/ui/wx_text.h"

namespace platform::ui {
namespace {

struct BoxButton {
  int id;
  const char* label;
};

std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "キャンセル"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, "中止(&A)"}, {IDRETRY, "再試行(&R)"}, {IDIGNORE, "無視(&I)"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "はい(&Y)"}, {IDNO, "いいえ(&N)"}, {IDCANCEL, "キャンセル"}};
    case MB_YESNO:
      return {{IDYES, "はい(&Y)"}, {IDNO, "いいえ(&N)"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "再試行(&R)"}, {IDCANCEL, "キャンセル"}};
    default:
      return {{IDOK, "OK"}};
  }
}

// What Escape and the close box answer: Cancel when there is one, OK for a
// box with only OK; boxes that must be answered (Yes/No, Abort/Retry/Ignore)
// ignore them.
int EscapeAnswer(UINT type) {
  const auto buttons = ButtonsOf(type);
  for (const BoxButton& b : buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  return (type & MB_TYPEMASK) == MB_OK ? IDOK : 0;
}

int DefaultAnswer(UINT type) {
  const auto buttons = ButtonsOf(type);
  size_t index = ((type & MB_DEFMASK) >> 8);
  if (index >= buttons.size()) index = 0;
  return buttons[index].id;
}

wxArtID IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return wxART_ERROR;
    case MB_ICONQUESTION:
      return wxART_QUESTION;
    case MB_ICONEXCLAMATION:
      return wxART_WARNING;
    case MB_ICONASTERISK:
      return wxART_INFORMATION;
    default:
      return wxArtID();
  }
}

// Whether `window` is on the screen now.
bool OnScreen(wxWindow* window) {
  if (!window || !window->IsShown() || window->IsBeingDeleted()) return false;
  auto* top = dynamic_cast<wxTopLevelWindow*>(window);
  return !top || !top->IsIconized();
}

// The area a box is centred over: its owner while the owner is on the
// screen; else the program's main window; else, in a program another one
// started for it (the scan program), that program's window; else the
// screen's usable area. A hidden owner (the scan program's window is
// never shown) would put the box in the screen's corner.
wxRect PlacingArea(wxWindow* owner, const wxRect& usable) {
  if (OnScreen(owner)) return owner->GetScreenRect();
  if (wxWindow* main = AfxGetMainWnd(); OnScreen(main)) return main->GetScreenRect();
  if (RECT other{}; OtherProgramOwnerRect(&other)) {
    return wxRect(other.left, other.top, other.right - other.left, other.bottom - other.top);
  }
  return usable;
}

// Characters of Japanese (and other East Asian) text, which a line may
// break before or after.
bool IsWide(wxUniChar c) {
  const unsigned v = c.GetValue();
  return (v >= 0x2E80 && v <= 0xD7A3) || (v >= 0xF900 && v <= 0xFAFF) ||
         (v >= 0xFE30 && v <= 0xFE4F) || (v >= 0xFF00 && v <= 0xFFEF) || v >= 0x20000;
}

// Marks that never begin a line and brackets that never end one.
bool IsClosing(wxUniChar c) {
  static const wxString marks = wxString(L"、。，．・：；？！）」』】〕〉》ー");
  return marks.find(c) != wxString::npos;
}
bool IsOpening(wxUniChar c) {
  static const wxString marks = wxString(L"（「『【〔〈《");
  return marks.find(c) != wxString::npos;
}

// Whether a line may break between text[k - 1] and text[k].
bool MayBreakBefore(const wxString& text, size_t k) {
  const wxUniChar before = text[k - 1], after = text[k];
  if (after == ' ' || before == ' ') return true;
  if (!IsWide(before) && !IsWide(after)) return false;
  return !IsClosing(after) && !IsOpening(before);
}

// The text with every line broken into lines no wider than `width` pixels
// in `dc`'s font: at a space or between Japanese characters where it can,
// anywhere in a word (a path) wider than a whole line. Spaces where a line
// breaks are dropped; a line break of the text stays one.
wxString WrapText(const wxString& text, int width, wxDC& dc) {
  wxString out;
  size_t from = 0;
  for (bool first = true;; first = false) {
    const size_t end = text.find('\n', from);
    wxString line = text.substr(from, end == wxString::npos ? wxString::npos : end - from);
    if (!line.empty() && line.Last() == '\r') line.RemoveLast();
    if (!first) out += '\n';
    wxArrayInt extents;  // extents[i]: the width of line[0..i]
    if (!line.empty() &&
        (!dc.GetPartialTextExtents(line, extents) || extents.size() != line.size())) {
      out += line;  // not measured: as it is
      extents.clear();
    }
    const size_t n = extents.size();
    size_t start = 0;
    while (start < n) {
      const int left = start ? extents[start - 1] : 0;
      size_t fit = start + 1;  // at least one character a line
      while (fit < n && extents[fit] - left <= width) ++fit;
      size_t cut = fit;
      for (size_t k = fit; fit < n && k > start; --k) {
        if (MayBreakBefore(line, k)) {
          cut = k;
          break;
        }
      }
      if (start > 0) out += '\n';
      size_t last = cut;
      while (cut < n && last > start + 1 && line[last - 1] == ' ') --last;
      out += line.substr(start, last - start);
      start = cut;
      while (start < n && line[start] == ' ') ++start;
    }
    if (end == wxString::npos) break;
    from = end + 1;
  }
  return out;
}

// The area a long text scrolls in; the keys stay with the buttons.
class CTextScroller : public wxScrolled<wxWindow> {
 public:
  explicit CTextScroller(wxWindow* parent) : wxScrolled<wxWindow>(parent, wxID_ANY) {
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
    // A scroll bar in sight, not one that shows only under the pointer: the
    // reader sees that the text goes on.
    if (GTK_IS_SCROLLED_WINDOW(GetHandle())) {
      gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(GetHandle()), FALSE);
    }
  }
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

class CMessageBoxDialog : public wxDialog {
 public:
  CMessageBoxDialog(wxWindow* owner, const wxString& text, const wxString& caption, UINT type)
      : m_escape(EscapeAnswer(type)) {
    long style = wxCAPTION;
    if (m_escape != 0) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (type & MB_TOPMOST) style |= wxSTAY_ON_TOP;
    Create(owner, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, style);
    SetFont(GetDefaultGuiFont());

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    const wxArtID icon = IconOf(type);
    if (!icon.empty()) {
      top->Add(
          new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX)), 0,
          wxALL | wxALIGN_TOP, 12);
    }
    // The text in lines no wider than 5/8 of the screen's usable width and
    // 48 Japanese characters (a wider line is hard to read).
    const int display = wxDisplay::GetFromWindow(owner ? owner : this);
    const wxRect usable = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
    auto* label = new wxStaticText(this, wxID_ANY, wxString());
    wxMemoryDC dc;
    dc.SetFont(label->GetFont());
    const int lineWidth =
        std::max(std::min(usable.width * 5 / 8, 48 * dc.GetTextExtent(wxString(L"漢")).x), 120);
    label->SetLabelText(WrapText(text, lineWidth, dc));  // "&" is text in a message
    top->Add(label, 1, wxALL | wxALIGN_CENTRE_VERTICAL, 12);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const int defaultId = DefaultAnswer(type);
    for (const BoxButton& spec : ButtonsOf(type)) {
      auto* button = new wxButton(this, spec.id, ToWx(spec.label));
      if (spec.id == defaultId) {
        button->SetDefault();
        m_focus = button;
      }
      buttons->Add(button, 0, wxALL, 4);
    }
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
    all->Add(buttons, 0, wxALIGN_CENTRE_HORIZONTAL | wxBOTTOM, 8);
    SetSizerAndFit(all);

    // A text too tall for the screen scrolls in the box.
    const wxSize frame = GetSize() - GetClientSize();  // title bar and borders, as far as known
    const int excess = GetClientSize().y - (usable.height - std::max(frame.y, 40));
    if (excess > 0) {
      auto* scroller = new CTextScroller(this);
      const wxSize textSize = label->GetBestSize();
      top->Replace(label, scroller);
      top->GetItem(scroller)->SetFlag(wxALL | wxEXPAND);
      label->Reparent(scroller);
      auto* inner = new wxBoxSizer(wxVERTICAL);
      inner->Add(label);
      scroller->SetSizer(inner);
      scroller->SetScrollRate(0, std::max(label->GetCharHeight(), 1));
      scroller->SetMinSize(
          wxSize(textSize.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 4,
                 std::max(textSize.y - excess, label->GetCharHeight())));
      SetSizerAndFit(all);
      scroller->FitInside();
    }
    // The title bar shows the whole caption: the box is at least as wide as
    // the caption in a bold title font, with room for the title bar's
    // picture and buttons, as far as the screen is wide.
    wxFont title = GetFont().Bold();
    title.SetFractionalPointSize(title.GetFractionalPointSize() * 1.2);
    int captionWidth = 0, captionHeight = 0;
    GetTextExtent(caption, &captionWidth, &captionHeight, nullptr, nullptr, &title);
    captionWidth = std::min(captionWidth + 120, usable.width);
    if (GetSize().x < captionWidth) SetSize(captionWidth, -1);
    const wxRect over = PlacingArea(owner, usable);
    Move(over.x + (over.width - GetSize().x) / 2, over.y + (over.height - GetSize().y) / 2);
    // Whole on the screen, even over an owner at its edge.
    wxRect placed = GetRect();
    placed.x = std::max(usable.x, std::min(placed.x, usable.GetRight() + 1 - placed.width));
    placed.y = std::max(usable.y, std::min(placed.y, usable.GetBottom() + 1 - placed.height));
    if (placed.GetPosition() != GetPosition()) Move(placed.GetPosition());

    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_ESCAPE) {
        if (m_escape) EndModal(m_escape);
        return;
      }
      event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
      if (m_escape) {
        EndModal(m_escape);
      } else if (event.CanVeto()) {
        event.Veto();
      }
    });
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
      if (m_focus) m_focus->SetFocus();
      event.Skip();
    });
  }

 private:
  int m_escape;
  wxWindow* m_focus = nullptr;
};

// The window that owns an application message box: the one with the focus
// (a modal dialog, when one is up), else the main window.
wxWindow* ApplicationOwner() {
  if (wxWindow* focus = wxWindow::FindFocus()) return wxGetTopLevelParent(focus);
  return AfxGetMainWnd();
}

// The window a box is kept above: its owner's top-level window, or with no
// owner the one the toolkit takes (the active window, else the main
// window); null leaves the choice to the toolkit. While that window takes
// no input, another window holds it (a progress window over its owner, a
// modal window), and a box kept above the owner alone may come under that
// window, out of sight, with nothing left to take a click: the box is then
// kept above the newest shown window that takes input.
wxWindow* BoxParent(wxWindow* ownerTop) {
  wxWindow* over = ownerTop;
  if (!over) {
    wxWindow* active = wxGetActiveWindow();
    over = active ? wxGetTopLevelParent(active) : AfxGetMainWnd();
  }
  if (!over || (over->IsShown() && over->IsEnabled())) return ownerTop;
  for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
    wxWindow* window = *it;
    if (window->IsShown() && window->IsEnabled() && !window->IsBeingDeleted()) return window;
  }
  return ownerTop;
}

int ShowBox(wxWindow* owner, const char* text, const char* caption, UINT type) {
  ModalRecord record;
  record.kind = ModalKind::MessageBox;
  record.caption = caption;
  record.text = text ? text : "";
  record.type = type;
  record.icon = type & MB_ICONMASK;
  record.owner = owner ? GetHwnd(owner) : nullptr;
  int answer = 0;
  if (detail::AnswerMessageBox(record, answer)) return answer;
  wxWindow* ownerTop = owner ? wxGetTopLevelParent(owner) : nullptr;
  CMessageBoxDialog box(BoxParent(ownerTop), ToWx(record.text), ToWx(record.caption), type);
  // The windows under it paint while it is up (see paint_hold.h).
  ReleasePaintHolds(ownerTop ? ownerTop : AfxGetMainWnd());
  answer = box.ShowModal();
  // Refused by a toolkit hook before it was shown: as if cancelled.
  if (answer == wxID_CANCEL || answer == wxID_NONE) {
    answer = EscapeAnswer(type) ? EscapeAnswer(type) : DefaultAnswer(type);
  }
  return answer;
}

}  // namespace
}  // namespace platform::ui

int MessageBox(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type) {
  return platform::ui::ShowBox(platform::ui::FromHwnd(hWnd), text, caption ? caption : "エラー",
                               type);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  CWinApp* app = AfxGetApp();
  const std::string caption = app ? app->GetAppName() : std::string();
  return platform::ui::ShowBox(platform::ui::ApplicationOwner(), text, caption.c_str(), type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
  const std::string text = platform::ui::LoadResourceString(stringId);
  return AfxMessageBox(text.c_str(), type, helpId);
}
