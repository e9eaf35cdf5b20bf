#include "platform/ui/window.h"

#include <unistd.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <mutex>
#include <unordered_map>

#include "platform/ui/window_internal.h"
#include "platform/win/hwnd.h"

wxDEFINE_EVENT(platform::ui::EVT_WINDOW_MESSAGE, platform::ui::CWindowMessageEvent);

namespace platform::ui {
namespace {

// The handle table. Lookups by number come from any thread (posting checks
// the target); the window pointers themselves are only used on the user-
// interface thread.
class CWindowTable {
 public:
  static CWindowTable& Instance() {
    static CWindowTable table;
    return table;
  }

  std::uint32_t NumberOf(wxWindow* window) {
    {
      std::lock_guard lock(m_mutex);
      auto it = m_numbers.find(window);
      if (it != m_numbers.end()) return it->second;
    }
    std::uint32_t number;
    {
      std::lock_guard lock(m_mutex);
      number = ++m_lastNumber;
      m_numbers[window] = number;
      m_windows[number] = window;
    }
    // Forget the window the moment it goes; the destroy notification reaches
    // parents too, so only the window's own one counts.
    window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == window) CWindowTable::Instance().Forget(window);
      event.Skip();
    });
    if (window->IsTopLevel() && !window->IsBeingDeleted()) PublishTopLevelWindow(window);
    return number;
  }

  wxWindow* WindowOf(std::uint32_t number) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(number);
    if (it == m_windows.end()) return nullptr;
    return it->second.get();
  }

  // Any thread: entries go when their window is destroyed.
  bool Known(std::uint32_t number) {
    std::lock_guard lock(m_mutex);
    return m_windows.count(number) != 0;
  }

  void Forget(wxWindow* window) {
    std::uint32_t number = 0;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_numbers.find(window);
      if (it == m_numbers.end()) return;
      number = it->second;
      m_numbers.erase(it);
      m_windows.erase(number);
    }
    NotifyWindowDestroyed(MakeWindowHandle(number), window);
  }

 private:
  static HWND MakeWindowHandle(std::uint32_t number) {
    return win::MakeWindowHandle(static_cast<std::uint32_t>(getpid()), number);
  }

  std::mutex m_mutex;
  std::uint32_t m_lastNumber = 0;
  std::unordered_map<wxWindow*, std::uint32_t> m_numbers;
  // A weak reference as a second guard: should a destroy notification ever
  // be missed, the entry still reads as gone.
  std::unordered_map<std::uint32_t, wxWeakRef<wxWindow>> m_windows;
};

}  // namespace

CWindowMessageEvent::CWindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
    : wxEvent(static_cast<int>(message), EVT_WINDOW_MESSAGE),
      m_message(message),
      m_wParam(wParam),
      m_lParam(lParam) {}

void RetireWindowHandle(wxWindow* window) { CWindowTable::Instance().Forget(window); }

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

HWND GetHwnd(const wxWindow* window) {
  if (!window) return nullptr;
  std::uint32_t number = CWindowTable::Instance().NumberOf(const_cast<wxWindow*>(window));
  return win::MakeWindowHandle(CurrentProcessId(), number);
}

bool IsRemoteHwnd(HWND hwnd) { return hwnd && win::WindowProcessId(hwnd) != CurrentProcessId(); }

bool IsLiveLocalHwnd(HWND hwnd) {
  if (!hwnd || IsRemoteHwnd(hwnd)) return false;
  return CWindowTable::Instance().Known(win::WindowLocalId(hwnd));
}

wxWindow* FromHwnd(HWND hwnd) {
  if (!hwnd || IsRemoteHwnd(hwnd)) return nullptr;
  wxWindow* window = CWindowTable::Instance().WindowOf(win::WindowLocalId(hwnd));
  if (!window || window->IsBeingDeleted()) return nullptr;
  return window;
}

LRESULT DispatchWindowMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam,
                              bool* handled) {
  if (handled) *handled = false;
  if (!window || window->IsBeingDeleted()) return 0;
  CWindowMessageEvent event(message, wParam, lParam);
  event.SetEventObject(window);
  if (window->GetEventHandler()->ProcessEvent(event)) {
    if (handled) *handled = true;
    return event.GetResult();
  }
  // The few system messages the program posts without handling them itself.
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    wxCommandEvent command(wxEVT_MENU, LOWORD(wParam));
    command.SetEventObject(window);
    bool done = window->GetEventHandler()->ProcessEvent(command);
    if (handled) *handled = done;
    return 0;
  }
  if (message == WM_CLOSE) {
    window->Close();
    if (handled) *handled = true;
    return 0;
  }
  return 0;
}

}  // namespace platform::ui
