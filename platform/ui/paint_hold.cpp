#include "platform/ui/paint_hold.h"

#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace platform::ui {

namespace {

// The holds that stand now, oldest first.
std::vector<CPaintHold*>& StandingHolds() {
  static std::vector<CPaintHold*> holds;
  return holds;
}

bool SameTopLevel(wxWindow* a, wxWindow* b) {
  return a && b && wxGetTopLevelParent(a) == wxGetTopLevelParent(b);
}

}  // namespace

CPaintHold::CPaintHold(wxWindow* window) : m_window(window) {
  if (!window) return;
  window->Freeze();
  m_holding = true;
  StandingHolds().push_back(this);
}

CPaintHold::~CPaintHold() { Release(); }

void CPaintHold::Release() {
  if (!m_holding) return;
  m_holding = false;
  auto& holds = StandingHolds();
  holds.erase(std::remove(holds.begin(), holds.end(), this), holds.end());
  // A window that went meanwhile took its freeze with it.
  if (wxWindow* window = m_window.get(); window && window->IsFrozen()) window->Thaw();
}

bool CPaintHold::Holds() const { return m_holding; }

void ReleasePaintHolds(wxWindow* window) {
  if (!window) return;
  // The newest first: each hold thaws exactly what it froze, in the
  // reverse order of the freezing.
  std::vector<CPaintHold*> holds = StandingHolds();
  for (auto it = holds.rbegin(); it != holds.rend(); ++it) {
    CPaintHold* hold = *it;
    if (SameTopLevel(hold->Window(), window)) hold->Release();
  }
}

bool PaintHeld(wxWindow* window) {
  for (CPaintHold* hold : StandingHolds())
    if (SameTopLevel(hold->Window(), window)) return true;
  return false;
}

}  // namespace platform::ui
