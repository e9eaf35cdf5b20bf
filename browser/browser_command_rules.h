// What the browser window's document commands do and when they are enabled,
// decided from a snapshot of the window's state so that the rules can be
// read (and checked) apart from the windows that carry them out.
#pragma once

#include "platform/win/wintypes.h"

// The state the command rules read.
struct BrowserCommandFacts {
  int viewMode = 0;           // the data pane's view mode (1 to 7)
  int categoryMode = 0;       // 0x1000 to 0x4000
  LONG nodeKind = 0;          // the current folder's node kind
  int selected = 0;           // selected documents of any kind
  int images = 0;             // selected images (item types 5 and 9)
  int officeWebPdf = 0;       // selected office, web or PDF documents
  int searchable = 0;         // selected documents that have a searchable text
  bool singleStack = false;   // exactly one document selected and it is a stack
  bool anyPlain = false;      // a selected document (a stack's page) is not encrypted
  bool anyEncrypted = false;  // a selected document (a stack's page) is encrypted
  int displayed = 0;          // documents shown
  bool autoSort = false;      // the data pane's auto-sort flag
  bool freePositioning = false;
  int lastSort = 0;       // the frame's last sort code
  bool canPaste = false;  // the clipboard offers documents
  int filledGroups = 0;   // category groups that hold documents
};

// A command's menu state: which parts the rule sets.
struct BrowserCommandUi {
  bool setEnable = false;
  bool enable = false;
  bool setCheck = false;
  bool check = false;
};

// The state rule of a command of the browser's map; false for a command the
// map gives no rule of its own here (it stays as it is).
bool BrowserCommandRule(int id, const BrowserCommandFacts& facts, BrowserCommandUi* ui);

// What a command of the browser's map comes to.
enum class BrowserAction {
  None,           // nothing in this state
  PaneOperation,  // WM_DATAPANE_OP code, argument
  FocusAndSelectAll,
  OpenDocument,  // argument: the displayed id
  ChangeTitle,
  MergeImages,
  MoveToCategory,
  ForwardToThumbnails,  // WM_COMMAND `command` to the thumbnail view
  SortThumbList,        // the thumbnail-with-list view sorted by `code`
  ForwardToDocList,     // WM_COMMAND `command` to the document list
};

struct BrowserCommandPlan {
  BrowserAction action = BrowserAction::None;
  int code = 0;
  int argument = 0;
  int command = 0;
};

// The plan of a command, with the first selected id (0 for none). A command
// outside the map plans nothing.
BrowserCommandPlan PlanBrowserCommand(int id, const BrowserCommandFacts& facts,
                                      int firstSelectedId);

// Whether the browser's map carries a command through PlanBrowserCommand.
bool IsPlannedBrowserCommand(int id);

// Node-kind tests of the rules.
bool IsRealFolderNode(LONG kind);  // a folder of the tree (grouping bit 0x100)
bool IsSearchNode(LONG kind);      // search results
bool IsRootNode(LONG kind);        // a root of the tree
