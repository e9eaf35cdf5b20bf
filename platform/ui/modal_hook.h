// Every message box and modal dialog of the program passes through here, so
// that tests can answer them and see what was shown.
//
// With scripting on (the GUI test harness turns it on for each test), a
// modal window is never shown: the next script in the queue answers it. A
// message box takes a scripted answer (IDYES ...); a template dialog is
// created hidden, initialised, filled control by control as a user would and
// closed by its button (IDOK ...) through the dialog's own handlers; any
// other toolkit dialog (file, print set-up) gets a scripted action. A modal
// window without a script, or with a script of the wrong kind, is reported
// to the unscripted handler (the harness fails the test) and answered with
// Cancel at once, so a test never hangs on it. Everything shown is recorded.
//
// Without scripting (a user's run) the windows are shown and nothing is
// recorded.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/winuser.h"

class CDialog;

namespace platform::ui {

enum class ModalKind { MessageBox, TemplateDialog, ToolkitDialog };

struct ModalRecord {
  ModalKind kind = ModalKind::MessageBox;
  std::string caption;   // CP932
  std::string text;      // CP932; message boxes only
  UINT type = 0;         // message box flags as passed (MB_...)
  UINT icon = 0;         // type & MB_ICONMASK
  HWND owner = nullptr;  // toolkit dialogs: when the toolkit tells
  UINT templateId = 0;   // template dialogs
  int result = 0;        // what the program got back
  bool scripted = false;
};

// A control value typed by the script: text for edits and combo boxes, the
// entry text to select in lists and drop-down lists, "0" / "1" / "2" for
// check boxes, "1" to select a radio button.
struct ControlFill {
  int controlId;
  std::string value;  // CP932
};

using UnscriptedHandler = std::function<void(const ModalRecord& record, const std::string& why)>;

// Turns scripting on (the handler is told about every modal window that had
// no fitting script) or off. Turning it on clears scripts and records.
void EnableModalScripting(UnscriptedHandler handler);
void DisableModalScripting();
bool IsModalScriptingEnabled();

// Scripts, answered in the order given.
void ScriptMessageBox(int answer);
// templateId 0 accepts any template dialog.
void ScriptDialog(UINT templateId, std::vector<ControlFill> fills, int closeWith = IDOK);
// The action fills the created, initialised dialog and presses its buttons
// itself (CDialog::PressButton); its return value is ignored when it ended
// the dialog, otherwise the dialog is closed with that command.
void ScriptDialog(UINT templateId, std::function<int(CDialog&)> action);
// For toolkit dialogs: the action returns the toolkit's result code
// (wxID_OK ...).
void ScriptToolkitDialog(std::function<int(wxDialog&)> action);

// Told as each window opens over the program while scripting is on: a
// modal window about to be answered (with a script or without), or a
// modeless dialog just shown (a progress window). Shown to a user, such a
// window takes the focus; a test that needs what follows from that (an
// in-place edit ending) has it happen here. Turning scripting on or off
// clears it.
void SetWindowOpeningHandler(std::function<void()> handler);

// Scripts not used yet.
size_t PendingModalScripts();
// What was shown since scripting was turned on.
const std::vector<ModalRecord>& ModalRecords();
void ClearModalRecords();

namespace detail {

// Message boxes: the scripted answer, or none when the box is to be shown.
bool AnswerMessageBox(ModalRecord& record, int& answer);
// A modeless dialog was shown: the window-opening handler is told.
void NoteModelessDialogShown();
// Template dialogs: true when scripting is on; the dialog was then run (or
// refused) by the script and `result` is what DoModal returns.
bool RunScriptedDialog(CDialog& dialog, wxWindow* parent, int& result);

}  // namespace detail

// The modal windows whose loops run now: every dialog shown with ShowModal
// (message boxes, template dialogs, the toolkit's file and print dialogs),
// counted from the toolkit's start. A window they lie over must not be
// destroyed under their loops, whose dialogs may live on a command's stack.
void TrackModalWindows();
bool ModalWindowsRunning();
// Ends every running modal window as Cancel ends it; their loops return
// once the program gets back to them.
void CancelModalWindows();

}  // namespace platform::ui
