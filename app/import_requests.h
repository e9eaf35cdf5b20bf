// The main frame's side of requests from other programs and of the Import
// command: the message handlers queue (never work), the queue is worked
// when the program is idle, and each kind of request ends in the document
// import of the chosen folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/requests.h"
#include "platform/win/wintypes.h"

class CMainFrame;
struct FolderRecord;

// ---- message handlers (each returns what the sender receives) ----

// Reads the string of block `block` into `queue` (null: a flag request that
// sets `*flag`), then posts the queue check unless the program is busy.
LRESULT QueueRequest(CMainFrame& frame, std::deque<std::string>* queue, BYTE* flag, WPARAM block);
// A conversion request: nothing here can convert, so the sender is told it
// failed (0) instead of being told it succeeded while the request is dropped.
LRESULT RefuseConvertRequest(WPARAM block);

// ---- the queue ----

// Works every waiting request in order (see RequestKind) unless the
// start-up restore runs; holds AppBusy meanwhile and shows the current
// folder again when something was done.
void RunImportQueue(CMainFrame& frame);

// What each kind of request does; tests replace them to watch the order.
// Each returns false when no import destination could be had (the queue
// then drops every request).
struct RequestWorkers {
  std::function<bool(CMainFrame&)> hotScan;
  std::function<bool(CMainFrame&)> importIni;  // false: no local desktop
  std::function<bool(CMainFrame&)> commandLine;
  std::function<bool(CMainFrame&)> url;
  std::function<bool(CMainFrame&)> scannerButton;
  // Makes sure an import destination is current (local only: a local desktop).
  std::function<bool(CMainFrame&, bool localOnly)> selectDestination;
};
RequestWorkers& TheRequestWorkers();
// The workers of the program itself.
RequestWorkers DefaultRequestWorkers();

// ---- the imports ----

// True when `path` names an existing folder inside a registered desktop;
// with testOnly false that desktop is opened and the folder made current.
bool SelectFolderByPathChecked(CMainFrame& frame, const std::string& path, bool testOnly);
// The first entry of each queue, worked.
void ImportFromIni(CMainFrame& frame);
void ImportCommandLine(CMainFrame& frame);
void ImportUrl(CMainFrame& frame);
// Imports each path (registered in place when it lies inside a desktop,
// else copied into the current folder); stacks the new documents under
// `stackTitle` when it is given and at least two were made.
void ImportFiles(CMainFrame& frame, const std::vector<std::string>& paths,
                 const std::string* stackTitle);

// How long a link import waits for a download or the page saver (30 s).
void SetLinkWaitForTesting(DWORD milliseconds);
DWORD LinkWaitMs();

// ---- the Import command ----
void RunImportCommand(CMainFrame& frame);
