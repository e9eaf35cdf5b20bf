// Internal links between the framework's parts; not for the program.
#pragma once

#include <cstdint>

#include "platform/ui/winuser.h"

class wxWindow;

namespace platform::ui {

std::uint32_t CurrentProcessId();

// True for a handle of this process whose window is alive; any thread.
bool IsLiveLocalHwnd(HWND hwnd);

// Called when a window with a handle is destroyed: its timers stop and a
// capture it held ends.
void NotifyWindowDestroyed(HWND hwnd, wxWindow* window);

// Forgets a window's handle before the window itself goes (a dialog whose
// window was ended but whose object lives on): messages to it are dropped.
void RetireWindowHandle(wxWindow* window);

// Lists a top-level window in the directory of windows other processes
// enumerate (while connected to the cross-process layer).
void PublishTopLevelWindow(wxWindow* window);

// The application's pre-translation of a message taken from the queue;
// true when it consumed the message.
bool PreTranslatePostedMessage(MSG& msg);

}  // namespace platform::ui
