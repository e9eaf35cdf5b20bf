#include "platform/ui/input_off.h"

#include <wx/thread.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Guards per window; only the user-interface thread uses these.
std::map<HWND, int>& Counts() {
  static std::map<HWND, int> counts;
  return counts;
}

std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

int g_depth = 0;
bool g_runningHooks = false;

void Take(HWND window) {
  if (!window) return;
  int& count = Counts()[window];
  if (++count == 1) {
    if (wxWindow* w = FromHwnd(window)) w->Enable(false);
  }
}

void GiveBack(HWND window) {
  auto& counts = Counts();
  auto it = counts.find(window);
  if (it == counts.end()) return;
  if (--it->second > 0) return;
  counts.erase(it);
  if (wxWindow* w = FromHwnd(window)) w->Enable(true);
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
  return it == Counts().end() ? 0 : it->second;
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
