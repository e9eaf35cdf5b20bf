// The main program's process-wide flags and registered window messages.
//
// The messages are how other programs (a later start of this one, the scan
// application, the memo program, the scanner library) talk to the main
// frame; each id is registered once, before main() runs, under its exact
// name, so the same name gives the same number in every process of the
// user's session. The frame's message map matches them with
// ON_REGISTERED_MESSAGE.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

// ---- process-wide flags (all false at start; user-interface thread only) ----

// True while a long operation of the user interface runs; every such
// operation ends with CMainFrame::ProcessImportQueue, which alone clears it.
extern BYTE AppBusy;
// True while the frame restores the last desktop at start-up; the import
// queue is not worked meanwhile.
extern BYTE StartupRestoreFlag;
// True from the moment the start-up command line carried a request and while
// the request queue is worked; cleared when the queue ran empty or was
// discarded.
extern BYTE RequestPendingFlag;

// ---- registered window messages ----

// Sent to the outside virtual-printer watcher ("Veltrasoft仮想印刷") with a
// 5 ms time-out around printing through it.
extern const UINT VLTPRN_WATCH_STOP;
extern const UINT VLTPRN_WATCH_START;
// Scanned pages from the scanner library and the scan application
// (wParam a ScanPageCode, lParam a memory block).
extern const UINT SENDPARTWAINDRVMESSAGE;
// Requests handed over by a later start (wParam the shared-string block
// number, or 0 for the own start's posted scan requests).
extern const UINT QLRYPOSTPARTWAINHOTSCANMESSAGE;  // "/Scanning"
extern const UINT QLRYZM2CONVERTMESSAGE;           // "/ZM2.Import"
extern const UINT QLRYGLP70IMPORTMESSAGE;          // "/Import"
extern const UINT QLRYURLIMPORTMESSAGE;            // "/Url"
extern const UINT QLRYSENNYOUSCANNERMESSAGE;       // "/RBX4Scanner"
extern const UINT QLRYCOMMANDLINEIMPORTMESSAGE;    // paths without a switch
// The memo program changed a memo: the frame repaints.
extern const UINT QLRYQXMEMOMODIFYMESSAGE;
// Posted by the frame to itself: work the request queue unless busy.
extern const UINT QLRYCHKWAITINGMESSAGE;

// The title of the outside virtual-printer watcher's window.
inline constexpr const char kVirtualPrinterWatcherTitle[] = "Veltrasoft仮想印刷";
// The send time-out of the watcher messages, in milliseconds.
inline constexpr UINT kVirtualPrinterWatchTimeout = 5;

// The sixteen shared bitmaps, the two shared regions and the grouping arrays
// of the data pane, the import dialog's last folder, the application-wide
// imaging control and the shared record list belong to their own areas,
// which define them beside their code.
