// Diagnostics of the window framework: log lines for events worth knowing
// about (a message dropped for a destroyed window), and programming errors
// (a dialog class asking for a control its template lacks), which a test
// turns into a failure and a user's run only logs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::ui {

// One line on the diagnostic log (standard error), UTF-8 or ASCII.
void LogLine(std::string_view utf8);

using ProgramErrorHandler = std::function<void(const std::string& utf8Message)>;

// Reports a fault in the program's use of the framework. Without a handler
// it is logged and the call that found it goes on as well as it can.
void ReportProgramError(std::string_view utf8Message);

// Installs the handler (the GUI test harness fails the running test);
// returns the previous one. An empty handler restores logging.
ProgramErrorHandler SetProgramErrorHandler(ProgramErrorHandler handler);

// Routes the toolkit's own assertion failures to ReportProgramError, except
// its complaints about ids of 0x7FFF and above: those limits belong to
// another platform's menus, and the program's command ids (57600 and up)
// are plain integers here. Also sends the toolkit's log to standard error
// instead of pop-up boxes.
void InstallToolkitDiagnostics();

// Sends the toolkit's log to standard error in UTF-8, the texts of system
// errors in it as the system gives them.
void InstallToolkitLog();

}  // namespace platform::ui
