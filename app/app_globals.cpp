/*
 * Holds the process-wide busy flags and registers the window messages by which other programs
 * reach the main frame. The ids get their values during static initialisation, so a static
 * initialiser in another source file may still read them as 0; use them only once main() runs.
 */
#include "app/app_globals.h"

#include "platform/ipc/ipc.h"

// Plain bytes without any locking, so another thread must not touch them.
BYTE AppBusy = FALSE;
BYTE StartupRestoreFlag = FALSE;
BYTE RequestPendingFlag = FALSE;

// Registered in this order at static initialisation; the names are what
// other programs register, so they must not change.
const UINT VLTPRN_WATCH_STOP = RegisterWindowMessage("VLTPRN_WATCH_STOP");
const UINT VLTPRN_WATCH_START = RegisterWindowMessage("VLTPRN_WATCH_START");
const UINT SENDPARTWAINDRVMESSAGE = RegisterWindowMessage("SENDPARTWAINDRVMESSAGE");
const UINT QLRYPOSTPARTWAINHOTSCANMESSAGE = RegisterWindowMessage("QLRYPOSTPARTWAINHOTSCANMESSAGE");
const UINT QLRYZM2CONVERTMESSAGE = RegisterWindowMessage("QLRYZM2CONVERTMESSAGE");
const UINT QLRYGLP70IMPORTMESSAGE = RegisterWindowMessage("QLRYGLP70IMPORTMESSAGE");
const UINT QLRYURLIMPORTMESSAGE = RegisterWindowMessage("QLRYURLIMPORTMESSAGE");
const UINT QLRYSENNYOUSCANNERMESSAGE = RegisterWindowMessage("QLRYSENNYOUSCANNERMESSAGE");
const UINT QLRYCOMMANDLINEIMPORTMESSAGE = RegisterWindowMessage("QLRYCOMMANDLINEIMPORTMESSAGE");
const UINT QLRYQXMEMOMODIFYMESSAGE = RegisterWindowMessage("QLRYQXMEMOMODIFYMESSAGE");
const UINT QLRYCHKWAITINGMESSAGE = RegisterWindowMessage("QLRYCHKWAITINGMESSAGE");
