// The frame's preferences command: the sheet over the frame's settings,
// what OK and Cancel do afterwards, and the profile written on OK.
#pragma once

#include <functional>

#include "prefs/pref_page.h"

class CMainFrame;

// Reads the hidden-page keys (Shift, Ctrl) and the system kind now.
PrefSheetContext CurrentPrefSheetContext();

// Runs the sheet modally over the frame's settings; IDOK or IDCANCEL.
int RunPreferencesCommand(CMainFrame& frame, const PrefSheetContext& context);

// How a new title font size reaches the data pane (installed by the
// program, which knows the pane).
void SetDisplayFontApplier(std::function<void(int fontSize)> applier);

// Installs the command as the frame's preferences command.
void InstallPreferencesCommand();
