// The thumbnail view (views/) as the data pane's view of modes 1 to 5: it
// answers the pane's view interface, and gives the view what it asks of
// its owner (the pane's state and metrics, the preferences, the document
// operations: title change, drag start). The program installs it with
// InstallThumbPaneView; the pane's other views stay as they are.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "browser/pane_views.h"

// Preferences and frame state the view reads; unset entries read the
// profile (section "Browser") or use the defaults.
struct ThumbPaneSettings {
  std::function<bool()> showExtension;  // "KankyoShowExtMode"
  std::function<COLORREF()> itemColor;  // "KankyoShowItemColor"; button face when unset
  std::function<COLORREF()> backColor;  // "KankyoShowBackColor"; white
  std::function<int()> sortKey;         // the frame's "LastSort"
  std::function<void(int)> setSortKey;
  std::function<bool()> canPaste;
  std::function<std::string()> thumbExtensions;  // "KankyoThumbExt"
  std::function<int()> launchCount;
  std::function<std::string(int index)> launchName;
  std::function<DWORD(int index)> launchFlags;
  // The frame's last export path of this run; a private one when unset.
  std::string* exportPlace = nullptr;
};

// Makes the thumbnail view or the thumbnail-with-list view of a pane, or
// the document list (null for other kinds).
std::unique_ptr<IPaneView> MakeThumbPaneView(PaneViewKind kind, CDataShowPane* pane,
                                             const ThumbPaneSettings& settings);
// Installs the factory: every pane created afterwards gets the view.
void InstallThumbPaneView(ThumbPaneSettings settings);

// The pane's operations the thumbnail views carry out: 6 export of the
// selection; in modes 1 to 6: 3 one page out of a stack, 4 a stack
// dissolved, 11 page order, 33 the selection stacked; in modes 1 to 5: 12
// the in-place title edit of a document. True when handled.
bool RunThumbPaneOperation(CDataShowPane* pane, int code, LPARAM argument);

// Stacks the pane's selection onto the document `targetId` (0 none; `drop`:
// no name is asked) in modes 1 to 6, then lets the frame work its queued
// requests. False when the pane's view mode has no such view.
bool StackPaneDocuments(CDataShowPane* pane, int targetId, bool drop);

// A drop of the dragged documents onto the document `targetId` with the
// stacking effect (64). False outside modes 1 to 6.
bool DropStackOnThumbItem(CDataShowPane* pane, int targetId);
