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
