#include "platform/ui/focus_keeper.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::ui {
namespace {

struct Editor {
  wxWeakRef<wxWindow> window;
  InPlaceEditEnd end;
};

// Never destroyed: windows may outlive the program's static objects, and a
// reference must not be let go after its window.
std::vector<Editor>& Editors() {
  static auto* editors = new std::vector<Editor>;
  return *editors;
}

bool g_ending = false;

void ForgetGoneEditors() {
  std::vector<Editor>& editors = Editors();
  editors.erase(std::remove_if(editors.begin(), editors.end(),
                               [](const Editor& editor) { return !editor.window; }),
                editors.end());
}

// One round over the editors registered when it begins: an edit opened
// during the round (a refused name offered again) waits for the next one.
bool EndRound(bool cancel) {
  ForgetGoneEditors();
  const std::vector<Editor> round = Editors();
  bool ended = false;
  for (const Editor& editor : round) {
    // An earlier end in this round may have taken this window with it.
    wxWindow* window = editor.window.get();
    if (!window || window->IsBeingDeleted()) continue;
    if (editor.end(cancel)) ended = true;
  }
  ForgetGoneEditors();
  return ended;
}

}  // namespace

void AddInPlaceEditor(wxWindow* window, InPlaceEditEnd end) {
  if (!window || !end) return;
  ForgetGoneEditors();
  Editors().push_back(Editor{wxWeakRef<wxWindow>(window), std::move(end)});
}

void EndInPlaceEdits() {
  if (g_ending) return;
  struct Guard {
    Guard() { g_ending = true; }
    ~Guard() { g_ending = false; }
  } guard;
  if (EndRound(false)) EndRound(true);
}

CFocusKeeper::CFocusKeeper(Edits edits) {
  // The edit's end gives the focus to the window the edit lay over, which
  // is the one to come back to.
  if (edits == Edits::End) EndInPlaceEdits();
  m_window = wxWindow::FindFocus();
}

wxWindow* CFocusKeeper::Window() const {
  wxWindow* window = m_window.get();
  return window && !window->IsBeingDeleted() ? window : nullptr;
}

void CFocusKeeper::Restore() const {
  wxWindow* window = Window();
  if (!window) return;
  const wxWindow* top = wxGetTopLevelParent(window);
  if (top && top->IsBeingDeleted()) return;
  if (wxWindow::FindFocus() != window) window->SetFocus();
}

}  // namespace platform::ui
