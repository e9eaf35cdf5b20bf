#include "platform/ui/input.h"

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/ipc/ipc.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/win/winerror.h"

// ---------------------------------------------------------------------------
// Wait cursor

CWaitCursor::CWaitCursor() {
  if (wxTheApp) wxBeginBusyCursor();
}

CWaitCursor::~CWaitCursor() {
  if (wxTheApp && wxIsBusy()) wxEndBusyCursor();
}

void CWaitCursor::Restore() {
  if (!wxTheApp) return;
  if (wxIsBusy()) wxEndBusyCursor();
  wxBeginBusyCursor();
}

namespace platform::ui {
namespace {

struct KeyPair {
  int toolkit;
  UINT vk;
};

constexpr KeyPair kKeys[] = {
    {WXK_BACK, VK_BACK},
    {WXK_TAB, VK_TAB},
    {WXK_RETURN, VK_RETURN},
    {WXK_NUMPAD_ENTER, VK_RETURN},
    {WXK_ESCAPE, VK_ESCAPE},
    {WXK_SPACE, VK_SPACE},
    {WXK_DELETE, VK_DELETE},
    {WXK_NUMPAD_DELETE, VK_DELETE},
    {WXK_SHIFT, VK_SHIFT},
    {WXK_CONTROL, VK_CONTROL},
    {WXK_ALT, VK_MENU},
    {WXK_PAUSE, VK_PAUSE},
    {WXK_PAGEUP, VK_PRIOR},
    {WXK_NUMPAD_PAGEUP, VK_PRIOR},
    {WXK_PAGEDOWN, VK_NEXT},
    {WXK_NUMPAD_PAGEDOWN, VK_NEXT},
    {WXK_END, VK_END},
    {WXK_NUMPAD_END, VK_END},
    {WXK_HOME, VK_HOME},
    {WXK_NUMPAD_HOME, VK_HOME},
    {WXK_LEFT, VK_LEFT},
    {WXK_NUMPAD_LEFT, VK_LEFT},
    {WXK_UP, VK_UP},
    {WXK_NUMPAD_UP, VK_UP},
    {WXK_RIGHT, VK_RIGHT},
    {WXK_NUMPAD_RIGHT, VK_RIGHT},
    {WXK_DOWN, VK_DOWN},
    {WXK_NUMPAD_DOWN, VK_DOWN},
    {WXK_INSERT, VK_INSERT},
    {WXK_NUMPAD_INSERT, VK_INSERT},
    {WXK_NUMPAD_ADD, VK_ADD},
    {WXK_ADD, VK_ADD},
    {WXK_NUMPAD_SUBTRACT, VK_SUBTRACT},
    {WXK_SUBTRACT, VK_SUBTRACT},
    {WXK_NUMPAD_MULTIPLY, 0x6A},
    {WXK_NUMPAD_DECIMAL, 0x6E},
    {WXK_NUMPAD_DIVIDE, 0x6F},
};

}  // namespace

UINT VirtualKeyFromToolkit(int keyCode) {
  if ((keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9')) {
    return static_cast<UINT>(keyCode);
  }
  if (keyCode >= 'a' && keyCode <= 'z') return static_cast<UINT>(keyCode - 'a' + 'A');
  if (keyCode >= WXK_F1 && keyCode <= WXK_F24) return VK_F1 + (keyCode - WXK_F1);
  if (keyCode >= WXK_NUMPAD0 && keyCode <= WXK_NUMPAD9) return 0x60 + (keyCode - WXK_NUMPAD0);
  for (const KeyPair& k : kKeys) {
    if (k.toolkit == keyCode) return k.vk;
  }
  return 0;
}

int ToolkitKeyFromVirtual(UINT vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<int>(vk);
  if (vk >= VK_F1 && vk < VK_F1 + 24) return WXK_F1 + static_cast<int>(vk - VK_F1);
  if (vk >= 0x60 && vk <= 0x69) return WXK_NUMPAD0 + static_cast<int>(vk - 0x60);
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.toolkit;
  }
  return 0;
}

namespace {

// The toolkit does not tell a repeated press of a held key from a first
// press here (its flag for that is never filled in), so the keys that went
// down and have not come up yet are kept, as the system keeps its key state.
std::set<int> g_keysDown;

}  // namespace

// ---------------------------------------------------------------------------
// Key state of the message being handled

namespace {

MessageKeys g_messageKeys;
// Counts the input events handled, so that a posted message's state does not
// hide input that came while it was handled.
unsigned g_inputSerial = 0;
// The modifiers each key that is down had when it went down.
std::map<int, MessageKeys> g_pressModifiers;
// After the release of a key whose press had modifiers that are up by now:
// the state the keys are really in, taken over once the program is idle.
MessageKeys g_releasedKeys;
bool g_chordRelease = false;

bool IsModifierKey(int keyCode) {
  return keyCode == WXK_SHIFT || keyCode == WXK_CONTROL || keyCode == WXK_ALT;
}

}  // namespace

void NoteInputKeys(const wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_ACTIVATE_APP) {
    // Keys let go while another program has the focus never reach this one.
    if (!static_cast<const wxActivateEvent&>(event).GetActive()) {
      g_messageKeys = MessageKeys{};
      g_pressModifiers.clear();
      g_chordRelease = false;
      ++g_inputSerial;
    }
    return;
  }
  if (event.GetEventCategory() != wxEVT_CATEGORY_USER_INPUT) return;
  MessageKeys keys;
  g_chordRelease = false;
  if (const auto* key = dynamic_cast<const wxKeyEvent*>(&event)) {
    if (type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP) return;
    const bool down = type == wxEVT_KEY_DOWN;
    const int code = key->GetKeyCode();
    keys = MessageKeys{true, key->ShiftDown(), key->ControlDown(), key->AltDown()};
    // The event of a modifier key itself tells the state before it.
    if (code == WXK_SHIFT) keys.shift = down;
    if (code == WXK_CONTROL) keys.control = down;
    if (code == WXK_ALT) keys.alt = down;
    if (!IsModifierKey(code)) {
      if (down) {
        g_pressModifiers.emplace(code, keys);
      } else if (auto press = g_pressModifiers.find(code); press != g_pressModifiers.end()) {
        // A key's release is handled with the modifiers its press had:
        // Shift+Delete is the user's chord also when Shift comes up before
        // Delete does.
        g_releasedKeys = keys;
        keys.shift = keys.shift || press->second.shift;
        keys.control = keys.control || press->second.control;
        keys.alt = keys.alt || press->second.alt;
        g_chordRelease = keys.shift != g_releasedKeys.shift ||
                         keys.control != g_releasedKeys.control || keys.alt != g_releasedKeys.alt;
        g_pressModifiers.erase(press);
      }
    }
  } else if (const auto* mouse = dynamic_cast<const wxMouseEvent*>(&event)) {
    keys = MessageKeys{true, mouse->ShiftDown(), mouse->ControlDown(), mouse->AltDown()};
  } else {
    return;
  }
  g_messageKeys = keys;
  ++g_inputSerial;
}

void NoteIdle() {
  // The release and what it posted have been handled.
  if (!g_chordRelease) return;
  g_chordRelease = false;
  g_messageKeys = g_releasedKeys;
}

MessageKeys CurrentMessageKeys() { return g_messageKeys; }

bool MessageKeyHeld(int virtualKey) {
  if (!g_messageKeys.known) return false;
  switch (static_cast<UINT>(virtualKey)) {
    case VK_SHIFT:
      return g_messageKeys.shift;
    case VK_CONTROL:
      return g_messageKeys.control;
    case VK_MENU:
      return g_messageKeys.alt;
    default:
      return false;
  }
}

CPostedKeysScope::CPostedKeysScope(const MessageKeys& posted) {
  if (!posted.known) return;
  m_active = true;
  m_saved = g_messageKeys;
  m_inputSerial = g_inputSerial;
  g_messageKeys = posted;
}

CPostedKeysScope::~CPostedKeysScope() {
  if (m_active && g_inputSerial == m_inputSerial) g_messageKeys = m_saved;
}

bool TranslateInputEvent(const wxEvent& event, MSG& msg) {
  static const struct {
    wxEventType type;
    UINT message;
  } kMouse[] = {
      {wxEVT_LEFT_DOWN, WM_LBUTTONDOWN},       {wxEVT_LEFT_UP, WM_LBUTTONUP},
      {wxEVT_LEFT_DCLICK, WM_LBUTTONDBLCLK},   {wxEVT_RIGHT_DOWN, WM_RBUTTONDOWN},
      {wxEVT_RIGHT_UP, WM_RBUTTONUP},          {wxEVT_RIGHT_DCLICK, WM_RBUTTONDBLCLK},
      {wxEVT_MIDDLE_DOWN, WM_MBUTTONDOWN},     {wxEVT_MIDDLE_UP, WM_MBUTTONUP},
      {wxEVT_MIDDLE_DCLICK, WM_MBUTTONDBLCLK}, {wxEVT_MOTION, WM_MOUSEMOVE},
      {wxEVT_MOUSEWHEEL, WM_MOUSEWHEEL},
  };
  const wxEventType type = event.GetEventType();
  const bool isKey = type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP;
  // Every event of the program passes here: the pointer is asked of the
  // display (a round trip to the server) only for the input that is
  // translated, never for the many other events.
  if (!isKey && std::none_of(std::begin(kMouse), std::end(kMouse),
                             [type](const auto& m) { return m.type == type; }))
    return false;
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!window) return false;
  msg = MSG{};
  msg.time = static_cast<DWORD>(event.GetTimestamp());
  const wxPoint mouse = wxGetMousePosition();
  msg.pt.x = mouse.x;
  msg.pt.y = mouse.y;

  if (isKey) {
    const auto& key = static_cast<const wxKeyEvent&>(event);
    const bool down = type == wxEVT_KEY_DOWN;
    const bool alt = key.AltDown();
    msg.message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    msg.wParam = VirtualKeyFromToolkit(key.GetKeyCode());
    // Repeat count 1; bit 29 Alt held, bit 30 the key was down before, bit
    // 31 released.
    LPARAM flags = 1;
    if (alt) flags |= LPARAM(1) << 29;
    bool wasDown = true;  // a release always follows a press
    if (down) {
      wasDown = !g_keysDown.insert(key.GetKeyCode()).second;
    } else {
      g_keysDown.erase(key.GetKeyCode());
    }
    if (wasDown) flags |= LPARAM(1) << 30;
    if (!down) flags |= LPARAM(1) << 31;
    msg.lParam = flags;
    msg.hwnd = GetHwnd(window);
    return true;
  }

  for (const auto& m : kMouse) {
    if (m.type != type) continue;
    const auto& mouse = static_cast<const wxMouseEvent&>(event);
    const WPARAM keys = MouseKeyFlags(mouse);
    msg.message = m.message;
    msg.hwnd = GetHwnd(window);
    if (m.message == WM_MOUSEWHEEL) {
      const wxPoint screen = window->ClientToScreen(mouse.GetPosition());
      msg.wParam = MAKEWPARAM(static_cast<WORD>(keys),
                              static_cast<WORD>(static_cast<short>(mouse.GetWheelRotation())));
      msg.lParam = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    } else {
      msg.wParam = keys;
      msg.lParam = MAKELPARAM(static_cast<WORD>(mouse.GetX()), static_cast<WORD>(mouse.GetY()));
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Capture

namespace {

HWND g_capture = nullptr;

void OnCaptureLost(wxMouseCaptureLostEvent& event);

void ForgetCapture(wxWindow* window) {
  if (window) window->Unbind(wxEVT_MOUSE_CAPTURE_LOST, &OnCaptureLost);
  g_capture = nullptr;
}

// Another application or a native control took the mouse: tell the window,
// as the system does with WM_CAPTURECHANGED.
void OnCaptureLost(wxMouseCaptureLostEvent& event) {
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  HWND hwnd = GetHwnd(window);
  if (hwnd == g_capture) {
    ForgetCapture(window);
    DispatchWindowMessage(window, WM_CAPTURECHANGED, 0, 0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Timers

namespace {

class CWindowTimer : public wxTimer {
 public:
  CWindowTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) : m_hwnd(hwnd), m_id(id), m_proc(proc) {}
  void SetProc(TIMERPROC proc) { m_proc = proc; }
  void Notify() override;

 private:
  HWND m_hwnd;
  UINT_PTR m_id;
  TIMERPROC m_proc;
};

using TimerKey = std::pair<HWND, UINT_PTR>;
std::map<TimerKey, std::unique_ptr<CWindowTimer>> g_timers;
// Timers killed from inside a timer handler wait here until it returns.
std::vector<std::unique_ptr<CWindowTimer>> g_deadTimers;
int g_timerDepth = 0;

void CWindowTimer::Notify() {
  ++g_timerDepth;
  if (m_proc) {
    m_proc(m_hwnd, WM_TIMER, m_id, static_cast<DWORD>(wxGetLocalTimeMillis().GetValue()));
  } else if (wxWindow* window = FromHwnd(m_hwnd)) {
    DispatchWindowMessage(window, WM_TIMER, m_id, 0);
  }
  if (--g_timerDepth == 0) g_deadTimers.clear();
}

void BuryTimer(std::unique_ptr<CWindowTimer> timer) {
  timer->Stop();
  if (g_timerDepth > 0) {
    g_deadTimers.push_back(std::move(timer));
  }
}

}  // namespace

void NotifyWindowDestroyed(HWND hwnd, wxWindow* window) {
  // Out of the directory of windows, with its properties.
  ipc::UnpublishWindow(hwnd);
  if (g_capture == hwnd) {
    if (window && window->HasCapture()) window->ReleaseMouse();
    ForgetCapture(window);
  }
  for (auto it = g_timers.lower_bound({hwnd, 0});
       it != g_timers.end() && it->first.first == hwnd;) {
    BuryTimer(std::move(it->second));
    it = g_timers.erase(it);
  }
}

UINT MouseKeyFlags(const wxMouseEvent& event) {
  UINT flags = 0;
  bool left = event.LeftIsDown();
  // The toolkit takes the left button out of the state of every button
  // press it reports, so a right press made while the left button is held
  // does not show it. The pointer's own state, asked as the press is
  // handled, tells whether the left button is held.
  const wxEventType type = event.GetEventType();
  if (!left && (type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK ||
                type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_DCLICK))
    left = wxGetMouseState().LeftIsDown();
  if (left) flags |= MK_LBUTTON;
  if (event.RightIsDown()) flags |= MK_RBUTTON;
  if (event.MiddleIsDown()) flags |= MK_MBUTTON;
  if (event.ShiftDown()) flags |= MK_SHIFT;
  if (event.ControlDown()) flags |= MK_CONTROL;
  return flags;
}

}  // namespace platform::ui

using namespace platform::ui;

HWND SetCapture(HWND hWnd) {
  HWND previous = g_capture;
  wxWindow* window = FromHwnd(hWnd);
  if (!window || hWnd == g_capture) return previous;
  if (previous) ReleaseCapture();
  window->CaptureMouse();
  window->Bind(wxEVT_MOUSE_CAPTURE_LOST, &OnCaptureLost);
  g_capture = hWnd;
  return previous;
}

BOOL ReleaseCapture() {
  if (!g_capture) return TRUE;
  wxWindow* window = FromHwnd(g_capture);
  if (window && window->HasCapture()) window->ReleaseMouse();
  ForgetCapture(window);
  if (window) DispatchWindowMessage(window, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return g_capture; }

BOOL EnableWindow(HWND hWnd, BOOL enable) {
  wxWindow* window = FromHwnd(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const BOOL wasDisabled = window->IsThisEnabled() ? FALSE : TRUE;
  window->Enable(enable != FALSE);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  wxWindow* window = FromHwnd(hWnd);
  return window && window->IsThisEnabled() ? TRUE : FALSE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (!FromHwnd(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The system's shortest period.
  const int period = static_cast<int>(std::max<UINT>(elapseMs, 10));
  auto& slot = g_timers[{hWnd, id}];
  if (!slot) slot = std::make_unique<CWindowTimer>(hWnd, id, proc);
  slot->SetProc(proc);
  slot->Start(period, wxTIMER_CONTINUOUS);
  return id ? id : 1;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
  auto it = g_timers.find({hWnd, id});
  if (it == g_timers.end()) return FALSE;
  BuryTimer(std::move(it->second));
  g_timers.erase(it);
  return TRUE;
}
