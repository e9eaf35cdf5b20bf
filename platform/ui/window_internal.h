// Internal links between the framework's parts; not for the program.
#pragma once

#include <cstdint>

#include "platform/ui/winuser.h"

class wxEvent;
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

// The modifier keys as the message being handled sees them. The system the
// program was made for keeps a key state that moves with the input messages
// a program takes from its queue: a message posted while a key event was
// handled is taken before any later input, so it still sees Shift held when
// Shift was held for that key. Here later input may be handled before the
// posted message, so each posted message carries the state of its time.
struct MessageKeys {
  bool known = false;  // no input handled yet (or the program lost the focus)
  bool shift = false, control = false, alt = false;
};
// Takes the state from an input event the program handles (every event
// passes here; other events change nothing).
void NoteInputKeys(const wxEvent& event);
// The program has handled its waiting input and goes idle.
void NoteIdle();
MessageKeys CurrentMessageKeys();
// True when the message being handled sees the key (VK_SHIFT, VK_CONTROL,
// VK_MENU) held.
bool MessageKeyHeld(int virtualKey);
// While a posted message is handled: the key state of the moment it was
// posted; input handled meanwhile takes over, as it does on that system.
class CPostedKeysScope {
 public:
  explicit CPostedKeysScope(const MessageKeys& posted);
  ~CPostedKeysScope();
  CPostedKeysScope(const CPostedKeysScope&) = delete;
  CPostedKeysScope& operator=(const CPostedKeysScope&) = delete;

 private:
  bool m_active = false;
  MessageKeys m_saved;
  unsigned m_inputSerial = 0;
};

}  // namespace platform::ui
