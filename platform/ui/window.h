// Windows as the program names them (HWND) and the window messages they
// handle. Any toolkit window gets a handle on first request; the handle is
// this process's id and a window number that is never reused, so a message
// to a destroyed window finds nothing and is dropped.
//
// Message handlers sit in the class's event table beside its command
// handlers, one entry per message, with the signature
// `LRESULT CClass::OnSomething(WPARAM, LPARAM)`:
//
//   wxBEGIN_EVENT_TABLE(CMainFrame, CFrameWnd)
//     EVT_MENU(32807, CMainFrame::OnSearch)
//     ON_MESSAGE(WM_STARTUP_RESTORE, CMainFrame::OnStartupRestore)
//     ON_REGISTERED_MESSAGE(QLRYCHKWAITINGMESSAGE, CMainFrame::OnCheckWaiting)
//   wxEND_EVENT_TABLE()
//
// A message without an entry answers 0; WM_COMMAND without an entry becomes
// the command (menu event) of its id, and WM_CLOSE closes the window.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <string>

#include "platform/ui/winuser.h"

namespace platform::ui {

// The handle of a window of this process (allocated on first use; null for
// a null window). Stable for the window's life.
HWND GetHwnd(const wxWindow* window);

// The live window behind a handle of this process, or null when the handle
// is null, of another process, or its window was destroyed (or is being).
wxWindow* FromHwnd(HWND hwnd);

// True when the handle names a window of another process.
bool IsRemoteHwnd(HWND hwnd);

// One window message on its way to a window's handlers.
class CWindowMessageEvent : public wxEvent {
 public:
  CWindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);
  wxEvent* Clone() const override { return new CWindowMessageEvent(*this); }

  UINT GetMessage() const { return m_message; }
  WPARAM GetWParam() const { return m_wParam; }
  LPARAM GetLParam() const { return m_lParam; }
  LRESULT GetResult() const { return m_result; }
  void SetResult(LRESULT result) { m_result = result; }

 private:
  UINT m_message;
  WPARAM m_wParam;
  LPARAM m_lParam;
  LRESULT m_result = 0;
};

wxDECLARE_EVENT(EVT_WINDOW_MESSAGE, CWindowMessageEvent);

// Runs the handlers of `window` for one message on the calling (user-
// interface) thread and returns the result, as SendMessage does within the
// thread. `handled` (optional) tells whether an entry took the message.
LRESULT DispatchWindowMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam,
                              bool* handled = nullptr);

namespace detail {

// Event-table functor calling `LRESULT (Class::*)(WPARAM, LPARAM)`. With a
// registered-message variable it matches when the message equals the
// variable's value at dispatch time (the value is assigned at start-up,
// after the table was built).
template <typename Class>
class CMessageFunctor : public wxEventFunctor {
 public:
  using Method = LRESULT (Class::*)(WPARAM, LPARAM);
  CMessageFunctor(Method method, const UINT* registered)
      : m_method(method), m_registered(registered) {}

  void operator()(wxEvtHandler* handler, wxEvent& event) override {
    auto& message = static_cast<CWindowMessageEvent&>(event);
    if (m_registered && (*m_registered == 0 || message.GetMessage() != *m_registered)) {
      event.Skip();
      return;
    }
    Class* target = static_cast<Class*>(handler);
    message.SetResult((target->*m_method)(message.GetWParam(), message.GetLParam()));
  }

  bool IsMatching(const wxEventFunctor& other) const override {
    auto* same = dynamic_cast<const CMessageFunctor*>(&other);
    return same && same->m_method == m_method && same->m_registered == m_registered;
  }

 private:
  Method m_method;
  const UINT* m_registered;
};

template <typename Class>
wxEventFunctor* NewMessageFunctor(LRESULT (Class::*method)(WPARAM, LPARAM),
                                  const UINT* registered = nullptr) {
  return new CMessageFunctor<Class>(method, registered);
}

}  // namespace detail

// A one-line edit with the narrow inner margins of the system the
// program's boxes were sized for; the toolkit's own padding would take a
// third of a box made for four digits.
void UseNarrowEditMargins(wxWindow* edit);
// The name box of the toolkit's save dialog whose extra area holds
// `inside`: its text (UTF-8, as the user sees it) and its change. Both are
// false, and nothing changes, inside a dialog that opens a file.
bool GetSaveDialogName(wxWindow* inside, std::string* name);
bool SetSaveDialogName(wxWindow* inside, const std::string& name);

}  // namespace platform::ui

// Event-table entries (see the top of this file). Message numbers up to
// 0xFFFF are used as the entry's id.
#define ON_MESSAGE(message, method)                                                          \
  wxEventTableEntry(::platform::ui::EVT_WINDOW_MESSAGE, static_cast<int>(message), wxID_ANY, \
                    ::platform::ui::detail::NewMessageFunctor(&method), nullptr),

#define ON_REGISTERED_MESSAGE(messageVariable, method)                                      \
  wxEventTableEntry(::platform::ui::EVT_WINDOW_MESSAGE, wxID_ANY, wxID_ANY,                 \
                    ::platform::ui::detail::NewMessageFunctor(&method, &(messageVariable)), \
                    nullptr),
