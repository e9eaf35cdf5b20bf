// The one posted-message queue of the process and its seams.
//
// PostMessage puts a message for a window of this process at the end of the
// queue; the user-interface thread takes messages off the front, one at a
// time, and runs the window's handler, so messages run in posting order and
// never inside the handler that posted them (unless that handler pumps).
// Messages that come from other processes join the same queue from the
// cross-process layer's listener thread; messages for windows of other
// processes go out through that layer.
#pragma once

#include "platform/ui/winuser.h"

namespace platform::ui {

// Connects the queue to the cross-process layer: messages and
// bring-to-front requests from other processes enter the queue from its
// listener thread, sent messages are answered with the handler's result,
// and its IsWindow asks this process's handle table. Called by the
// application bootstrap and the GUI test harness; `connect` false
// disconnects (at the end of the program).
void ConnectCrossProcessMessages(bool connect);

// Dispatches what is waiting (input, paint, timers, posted and incoming
// messages) and returns without waiting for more. For long operations on
// the user-interface thread; may be called from handlers it runs.
void PumpWaitingMessages();

// Dispatches only what repaints and lays out the windows (no input, timers
// or posted messages), which waits for later: windows keep painting while a
// wait runs no handler of theirs.
void PumpPaintMessages();

// Dispatches only the posted and incoming messages waiting in the queue (no
// input, paint or timers): cheap, for callers that pump the whole loop only
// now and then.
void DispatchPostedMessages();

}  // namespace platform::ui
