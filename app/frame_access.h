// What the libraries above the frame reach of the main frame without its
// class: its settings, the end of a long operation, its quick
// property pane, its profile and its place among the windows.
#pragma once

#include "platform/win/wintypes.h"

class CProfile;
class wxWindow;
struct AppSettings;

// The program's main frame as a window; null while there is none.
wxWindow* MainFrameWindow();
// The main frame's settings; null while there is no main frame.
AppSettings* MainFrameSettings();
// The settings of `window` when it is the main frame, else null.
AppSettings* FrameSettingsOf(wxWindow* window);
// Ends a long operation through the main frame `inside` lies in, which
// works the requests that arrived meanwhile; false, with nothing done, when
// the window is in no main frame.
bool ProcessFrameImportQueue(wxWindow* inside);
// The same through the program's main frame; false when there is none.
bool ProcessMainFrameImportQueue();
// The quick property pane of the main frame `inside` lies in shows
// document `itemId` (0: none); nothing when the window is in no main frame.
void UpdateFrameQuickProperty(wxWindow* inside, LONG itemId);
// Brings the main frame to the front, when there is one.
void RaiseMainFrame();
// The program's registry profile (the application object's, or one of the
// same key when there is no application object).
CProfile& FrameProfile();
