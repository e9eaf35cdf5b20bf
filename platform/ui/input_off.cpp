#include "platform/ui/input_off.h"

#include <gtk/gtk.h>
#include <wx/thread.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// A window whose input is away: how many guards hold it, and the control
// that had the keyboard in its top-level window when the first one came.
struct Held {
  int count = 0;
  GWeakRef focus;  // a GtkWidget, cleared by the toolkit when it goes
  Held() { g_weak_ref_init(&focus, nullptr); }
  ~Held() { g_weak_ref_clear(&focus); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// Guards per window; only the user-interface thread uses these.
std::map<HWND, Held>& Counts() {
  static std::map<HWND, Held> counts;
  return counts;
}

GtkWindow* TopLevelOf(wxWindow* window) {
  GtkWidget* widget = window ? window->GetHandle() : nullptr;
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Taking a window's controls away takes the keyboard from the one that had
// it, and giving them back does not return it: the window would take no
// key until the user clicked into it. The control gets it back, when it is
// still in the window, shown and able to take it, and nothing else has it.
void GiveKeyboardBack(wxWindow* window, Held& held) {
  GtkWindow* top = TopLevelOf(window);
  auto* control = static_cast<GtkWidget*>(g_weak_ref_get(&held.focus));
  if (!control) return;
  if (top && !gtk_window_get_focus(top) && gtk_widget_get_toplevel(control) == GTK_WIDGET(top) &&
      gtk_widget_is_visible(control) && gtk_widget_is_sensitive(control) &&
      gtk_widget_get_can_focus(control)) {
    gtk_widget_grab_focus(control);
  }
  g_object_unref(control);
}

std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

int g_depth = 0;
bool g_runningHooks = false;

void Take(HWND window) {
  if (!window) return;
  Held& held = Counts()[window];
  if (++held.count == 1) {
    if (wxWindow* w = FromHwnd(window)) {
      GtkWindow* top = TopLevelOf(w);
      g_weak_ref_set(&held.focus, top ? gtk_window_get_focus(top) : nullptr);
      w->Enable(false);
    }
  }
}

void GiveBack(HWND window) {
  auto& counts = Counts();
  auto it = counts.find(window);
  if (it == counts.end()) return;
  if (--it->second.count > 0) return;
  if (wxWindow* w = FromHwnd(window)) {
    w->Enable(true);
    GiveKeyboardBack(w, it->second);
  }
  counts.erase(it);
}

}  // namespace

CInputOff::CInputOff(HWND window) : m_window(window) { Take(m_window); }

CInputOff::CInputOff(wxWindow* window) : CInputOff(window ? GetHwnd(window) : nullptr) {}

CInputOff::~CInputOff() { Release(); }

CInputOff::CInputOff(CInputOff&& other) noexcept
    : m_window(std::exchange(other.m_window, nullptr)) {}

CInputOff& CInputOff::operator=(CInputOff&& other) noexcept {
  if (this != &other) {
    Release();
    m_window = std::exchange(other.m_window, nullptr);
  }
  return *this;
}

void CInputOff::Release() {
  if (HWND window = std::exchange(m_window, nullptr)) GiveBack(window);
}

int InputOffCount(HWND window) {
  auto it = Counts().find(window);
  return it == Counts().end() ? 0 : it->second.count;
}

void AfterOutermostEvent(std::function<void()> hook) { Hooks().push_back(std::move(hook)); }

CEventScope::CEventScope() {
  if (wxThread::IsMain()) ++g_depth;
}

CEventScope::~CEventScope() {
  if (!wxThread::IsMain()) return;
  if (--g_depth > 0 || g_runningHooks) return;
  g_runningHooks = true;
  struct Done {
    ~Done() { g_runningHooks = false; }
  } done;
  for (const auto& hook : Hooks()) {
    try {
      hook();
    } catch (...) {
      // A hook that fails leaves the others to run.
    }
  }
}

}  // namespace platform::ui
