/*
 * Answers modal windows from a queue of prepared scripts instead of leaving them to a user, and
 * separately keeps track of the dialogs that are really running. Message boxes, template dialogs
 * and toolkit dialogs each enter by their own function, and all three announce the window, take
 * the front script through one matching step, and leave a record of the outcome. Scripts, records
 * and handlers share one process-wide state that has no lock. The tracker works whether or not
 * scripting is on, but it has to be registered before the scripting hook.
 */
#include "platform/ui/modal_hook.h"

#include <gtk/gtk.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <deque>
#include <iterator>
#include <vector>

#include "platform/text/cp932.h"
#include "platform/ui/dialog.h"
#include "platform/ui/log.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"

namespace platform::ui {
namespace {

// One prepared answer. The kind decides which fields count: a message box uses answer; a template
// dialog uses dialogAction or, when that is empty, fills and then closeWith; a toolkit dialog uses
// toolkitAction.
struct Script {
  ModalKind kind;
  int answer = 0;
  UINT templateId = 0;
  std::vector<ControlFill> fills;
  int closeWith = IDOK;
  std::function<int(CDialog&)> dialogAction;
  std::function<int(wxDialog&)> toolkitAction;
};

// While enabled is false the entry points leave windows alone, whatever is queued here. Scripts
// are used strictly from the front; records grow at the back.
struct State {
  bool enabled = false;
  UnscriptedHandler unscripted;
  std::deque<Script> scripts;
  std::vector<ModalRecord> records;
  std::function<void()> opening;
};

State& TheState() {
  static State state;
  return state;
}

// Runs before a script is taken, so the handler can still queue the script for the very window
// that is opening.
void NoteWindowOpening() {
  State& state = TheState();
  if (!state.enabled || !state.opening) return;
  // A copy: the handler may replace or clear itself.
  const std::function<void()> opening = state.opening;
  opening();
}

const char* KindName(ModalKind kind) {
  switch (kind) {
    case ModalKind::MessageBox:
      return "message box";
    case ModalKind::TemplateDialog:
      return "dialog";
    case ModalKind::ToolkitDialog:
      return "toolkit dialog";
  }
  return "?";
}

// Takes the next script when it fits `kind`; otherwise reports the modal
// window as unscripted (the script, if any, stays for a later window).
bool TakeScript(ModalKind kind, const ModalRecord& record, Script& script) {
  State& state = TheState();
  std::string why;
  if (state.scripts.empty()) {
    why = std::string("no script for this ") + KindName(kind);
  } else if (state.scripts.front().kind != kind) {
    why = std::string("the next script is for a ") + KindName(state.scripts.front().kind) +
          ", not a " + KindName(kind);
  } else if (kind == ModalKind::TemplateDialog && state.scripts.front().templateId != 0 &&
             state.scripts.front().templateId != record.templateId) {
    why = "the next script is for dialog " + std::to_string(state.scripts.front().templateId);
  } else {
    // Removed before it is run, so a window opened by the script's own action meets the following
    // script.
    script = std::move(state.scripts.front());
    state.scripts.pop_front();
    return true;
  }
  ModalRecord copy = record;
  copy.scripted = false;
  state.records.push_back(copy);
  if (state.unscripted) state.unscripted(copy, why);
  return false;
}

// The default case covers MB_OK and unknown types, which have just the OK button.
bool IsAnswerOf(UINT type, int answer) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL:
      return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO:
      return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL:
      return answer == IDRETRY || answer == IDCANCEL;
    default:
      return answer == IDOK;
  }
}

// What an unanswered box gives back: the least harmful of its buttons.
int RefusedAnswer(UINT type) {
  // The order is the ranking: Yes/No/Cancel gives IDCANCEL, Yes/No gives IDNO, Abort/Retry/Ignore
  // gives IDABORT, and a box with only OK falls through to IDOK.
  for (int candidate : {IDCANCEL, IDNO, IDABORT, IDOK}) {
    if (IsAnswerOf(type, candidate)) return candidate;
  }
  return IDOK;
}

// File and folder dialogs keep their caption as their message.
wxString CaptionOf(const wxDialog& dialog) {
  if (auto* files = dynamic_cast<const wxFileDialogBase*>(&dialog)) return files->GetMessage();
  if (auto* folders = dynamic_cast<const wxDirDialogBase*>(&dialog)) return folders->GetMessage();
  return dialog.GetTitle();
}

// Native dialogs know their owner only as the window they stay in front of.
wxWindow* OwnerOf(const wxDialog& dialog) {
  if (wxWindow* parent = dialog.GetParent()) return parent;
  auto* widget = static_cast<GtkWidget*>(const_cast<wxDialog&>(dialog).GetHandle());
  if (!widget || !GTK_IS_WINDOW(widget)) return nullptr;
  GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(widget));
  for (wxWindow* w : wxTopLevelWindows) {
    if (owner && w->GetHandle() == static_cast<void*>(owner)) return w;
  }
  return nullptr;
}

// Toolkit dialogs (file, print, colour ...) and any template dialog shown
// without DoModal meet this hook.
class CToolkitHook : public wxModalDialogHook {
 protected:
  // wxID_NONE lets the toolkit show the dialog; another value becomes the result of ShowModal
  // without showing it. An unscripted dialog is therefore cancelled.
  int Enter(wxDialog* dialog) override {
    if (!TheState().enabled) return wxID_NONE;
    NoteWindowOpening();
    ModalRecord record;
    record.kind = ModalKind::ToolkitDialog;
    record.caption = FromWx(CaptionOf(*dialog));
    wxWindow* owner = OwnerOf(*dialog);
    record.owner = owner ? GetHwnd(owner) : nullptr;
    Script script;
    if (!TakeScript(ModalKind::ToolkitDialog, record, script)) return wxID_CANCEL;
    record.scripted = true;
    record.result = script.toolkitAction ? script.toolkitAction(*dialog) : wxID_CANCEL;
    // An action returning wxID_NONE would make the toolkit show the dialog after all, so it counts
    // as a cancel.
    if (record.result == wxID_NONE) record.result = wxID_CANCEL;
    // Stored after the action, so windows the action opens are recorded ahead of this dialog.
    TheState().records.push_back(record);
    return record.result;
  }
};

CToolkitHook& TheHook() {
  static CToolkitHook hook;
  return hook;
}

}  // namespace

// Starts from an empty state: queue scripts and set the opening handler after this call. A
// repeated call resets them too, but registers the hook only once.
void EnableModalScripting(UnscriptedHandler handler) {
  State& state = TheState();
  if (!state.enabled) TheHook().Register();
  state.enabled = true;
  state.unscripted = std::move(handler);
  state.scripts.clear();
  state.records.clear();
  state.opening = nullptr;
}

// Also drops the records, so read them before.
void DisableModalScripting() {
  State& state = TheState();
  if (state.enabled) TheHook().Unregister();
  state.enabled = false;
  state.unscripted = nullptr;
  state.scripts.clear();
  state.records.clear();
  state.opening = nullptr;
}

bool IsModalScriptingEnabled() { return TheState().enabled; }

void SetWindowOpeningHandler(std::function<void()> handler) {
  TheState().opening = std::move(handler);
}

void ScriptMessageBox(int answer) {
  Script script;
  script.kind = ModalKind::MessageBox;
  script.answer = answer;
  TheState().scripts.push_back(std::move(script));
}

void ScriptDialog(UINT templateId, std::vector<ControlFill> fills, int closeWith) {
  Script script;
  script.kind = ModalKind::TemplateDialog;
  script.templateId = templateId;
  script.fills = std::move(fills);
  script.closeWith = closeWith;
  TheState().scripts.push_back(std::move(script));
}

void ScriptDialog(UINT templateId, std::function<int(CDialog&)> action) {
  Script script;
  script.kind = ModalKind::TemplateDialog;
  script.templateId = templateId;
  script.dialogAction = std::move(action);
  TheState().scripts.push_back(std::move(script));
}

void ScriptToolkitDialog(std::function<int(wxDialog&)> action) {
  Script script;
  script.kind = ModalKind::ToolkitDialog;
  script.toolkitAction = std::move(action);
  TheState().scripts.push_back(std::move(script));
}

size_t PendingModalScripts() { return TheState().scripts.size(); }

// A reference to the live list, which changes as further windows open.
const std::vector<ModalRecord>& ModalRecords() { return TheState().records; }

void ClearModalRecords() { TheState().records.clear(); }

namespace detail {

void NoteModelessDialogShown() { NoteWindowOpening(); }

// False means the caller must show the box itself; true means answer is set and nothing is to be
// shown.
bool AnswerMessageBox(ModalRecord& record, int& answer) {
  if (!TheState().enabled) return false;
  NoteWindowOpening();
  Script script;
  if (!TakeScript(ModalKind::MessageBox, record, script)) {
    answer = RefusedAnswer(record.type);
    TheState().records.back().result = answer;
    return true;
  }
  answer = script.answer;
  // For example, a scripted IDYES for an OK/Cancel box is reported and becomes IDCANCEL.
  if (!IsAnswerOf(record.type, answer)) {
    ReportProgramError("scripted answer " + std::to_string(answer) +
                       " is not a button of the message box \"" + text::ToUtf8Lossy(record.text) +
                       "\"");
    answer = RefusedAnswer(record.type);
  }
  record.result = answer;
  record.scripted = true;
  TheState().records.push_back(record);
  return true;
}

// The dialog is really created and its controls driven, but no modal loop is run here. True means
// result is final.
bool RunScriptedDialog(CDialog& dialog, wxWindow* parent, int& result) {
  State& state = TheState();
  if (!state.enabled) return false;
  NoteWindowOpening();
  ModalRecord record;
  record.kind = ModalKind::TemplateDialog;
  record.templateId = dialog.GetTemplateId();
  record.owner = parent ? GetHwnd(parent) : nullptr;
  Script script;
  if (!TakeScript(ModalKind::TemplateDialog, record, script)) {
    result = IDCANCEL;
    state.records.back().result = result;
    return true;
  }
  if (!dialog.CreateFromTemplate(parent)) {
    result = -1;
    return true;
  }
  // Recorded before it runs, so boxes it shows come after it.
  record.caption = FromWx(dialog.GetTitle());
  record.scripted = true;
  // The index is kept because windows opened meanwhile append their own records, so back() may no
  // longer be this dialog.
  const size_t index = state.records.size();
  state.records.push_back(record);
  // Creation may already have ended the dialog; then the script's steps are skipped and its own
  // result stands.
  if (!dialog.IsDialogEnded()) {
    if (script.dialogAction) {
      const int close = script.dialogAction(dialog);
      // The action may end the dialog itself; otherwise its return value is the button to press.
      if (!dialog.IsDialogEnded()) dialog.PressButton(close);
    } else {
      for (const ControlFill& fill : script.fills) {
        if (!dialog.FillControl(fill.controlId, fill.value)) {
          ReportProgramError("dialog " + std::to_string(record.templateId) + ": control " +
                             std::to_string(fill.controlId) + " cannot take the value \"" +
                             text::ToUtf8Lossy(fill.value) + "\"");
        }
      }
      dialog.PressButton(script.closeWith);
    }
  }
  if (!dialog.IsDialogEnded()) {
    // Validation kept it open; a user would now be stuck in front of it.
    ReportProgramError("dialog " + std::to_string(record.templateId) +
                       " did not close on the scripted command");
    dialog.EndDialog(IDCANCEL);
  }
  result = dialog.GetDialogResult();
  state.records[index].result = result;
  return true;
}

}  // namespace detail

namespace {

// The dialogs in ShowModal, innermost last. Registered first, the tracker
// is asked last: a dialog a script answers without showing it never runs
// a loop, and meets neither Enter nor Exit here.
class CModalTracker : public wxModalDialogHook {
 public:
  std::vector<wxDialog*> running;

 protected:
  int Enter(wxDialog* dialog) override {
    running.push_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
      // Searched from the innermost end; std::next(it).base() is the forward iterator to the
      // element that it points at.
      if (*it == dialog) {
        running.erase(std::next(it).base());
        break;
      }
    }
  }
};

CModalTracker& Tracker() {
  static CModalTracker tracker;
  return tracker;
}

}  // namespace

// Call this before EnableModalScripting to keep the tracker last in turn; the static makes
// repeated calls harmless.
void TrackModalWindows() {
  static const bool registered = [] {
    Tracker().Register();
    return true;
  }();
  (void)registered;
}

bool ModalWindowsRunning() { return !Tracker().running.empty(); }

void CancelModalWindows() {
  // A copy, so that changes to the list while dialogs end cannot upset the loop. Inner dialogs end
  // before those beneath them.
  const std::vector<wxDialog*> running = Tracker().running;
  for (auto it = running.rbegin(); it != running.rend(); ++it) {
    if ((*it)->IsModal()) (*it)->EndModal(wxID_CANCEL);
  }
}

}  // namespace platform::ui
