// The one pump of long operations: while an operation runs on the user-
// interface thread, the progress dialogs call it each time the operation
// reports progress or asks whether the user cancelled.
#pragma once

class CDialog;

// Dispatches every message waiting in the thread's queue (input, paint,
// timers, posted messages and messages of other processes); the dialog's
// own keys (Escape, Enter) reach the dialog's handlers. Returns 0. Any
// handler of any window may run meanwhile. The whole loop is pumped at most
// 20 times a second; calls in between dispatch only posted messages.
int PumpWaitingMessages(CDialog* dialog);

// Sets how the window's thread waits while a picture of the rarer kinds is
// read (platform::imaging::SetReaderWait): with a progress dialog up, the
// waiting messages are pumped as the progress does, so that the dialog's
// Cancel is seen; otherwise only repaints are, so that the windows keep
// painting while no handler of theirs runs. Called at start-up on the
// user-interface thread, and by the progress dialogs as they come and go.
void InstallPictureReadWait(bool progressUp);
