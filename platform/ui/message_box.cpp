#include "platform/ui/message_box.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/font.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/paint_hold.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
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
    auto* label = new wxStaticText(this, wxID_ANY, wxString());
    label->SetLabelText(text);  // "&" is text in a message
    label->Wrap(GetParent() ? 520 : 600);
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
    // The title bar shows the whole caption: the box is at least as wide as
    // the caption in a bold title font, with room for the title bar's
    // picture and buttons.
    wxFont title = GetFont().Bold();
    title.SetFractionalPointSize(title.GetFractionalPointSize() * 1.2);
    int captionWidth = 0, captionHeight = 0;
    GetTextExtent(caption, &captionWidth, &captionHeight, nullptr, nullptr, &title);
    captionWidth += 120;
    if (GetSize().x < captionWidth) SetSize(captionWidth, -1);
    CentreOnParent();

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
  wxWindow* parent = owner ? wxGetTopLevelParent(owner) : nullptr;
  CMessageBoxDialog box(parent, ToWx(record.text), ToWx(record.caption), type);
  // The windows under it paint while it is up (see paint_hold.h).
  ReleasePaintHolds(parent ? parent : AfxGetMainWnd());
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
