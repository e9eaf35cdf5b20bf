#include "platform/ui/focus_keeper.h"

#include <wx/eventfilter.h>
#include <wx/menu.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::ui {
namespace {

struct Editor {
  wxWeakRef<wxWindow> window;
  InPlaceEditEnd end;
  InPlaceEditOpen open;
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

bool IsOpen(const Editor& editor) {
  wxWindow* window = editor.window.get();
  if (!window || window->IsBeingDeleted()) return false;
  return editor.open ? editor.open() : window->IsShown();
}

bool AnyOpen(const wxWindow* top) {
  for (const Editor& editor : Editors()) {
    wxWindow* window = editor.window.get();
    if (!window || (top && wxGetTopLevelParent(window) != top)) continue;
    if (IsOpen(editor)) return true;
  }
  return false;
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

// The door every command passes before its first handler: the toolkit
// offers each event to its filters before the window it is meant for, and
// only once, however far the command then travels (a context menu's item
// to the window that showed the menu, a menu's or a key's to the frame, a
// posted WM_COMMAND to its window).
class CCommandsEndEdits : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_MENU || g_ending || !AnyOpen(nullptr)) return Event_Skip;
    // The window the command is meant for (a menu's: the window that
    // showed it) may go with the edit's end (a view made again after the
    // rename): the command then goes too.
    wxObject* object = event.GetEventObject();
    auto* menu = dynamic_cast<wxMenu*>(object);
    wxWindow* window = menu ? menu->GetWindow() : dynamic_cast<wxWindow*>(object);
    const wxWeakRef<wxWindow> target(window);
    const wxWeakRef<wxMenu> targetMenu(menu);
    EndInPlaceEdits();
    if ((window && (!target || target->IsBeingDeleted())) || (menu && !targetMenu))
      return Event_Processed;
    return Event_Skip;
  }
};

void WatchCommands() {
  static const bool added = [] {
    // Never removed: the program's commands pass it for as long as it runs.
    wxEvtHandler::AddFilter(new CCommandsEndEdits);
    return true;
  }();
  (void)added;
}

}  // namespace

void AddInPlaceEditor(wxWindow* window, InPlaceEditEnd end, InPlaceEditOpen open) {
  if (!window || !end) return;
  WatchCommands();
  ForgetGoneEditors();
  Editors().push_back(Editor{wxWeakRef<wxWindow>(window), std::move(end), std::move(open)});
}

void EndInPlaceEdits() {
  if (g_ending) return;
  struct Guard {
    Guard() { g_ending = true; }
    ~Guard() { g_ending = false; }
  } guard;
  if (EndRound(false)) EndRound(true);
}

bool IsInPlaceEditOpen(const wxWindow* top) { return top && AnyOpen(top); }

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
