// What the main frame asks of the browser window it holds as its client.
// The browser window (its own library) implements this; the frame reaches
// the data pane, the folder tree and the viewer only through it, and offers
// every command to Window() before its own map runs.
#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

struct FolderRecord;

class IBrowserWindow {
 public:
  virtual ~IBrowserWindow() = default;

  // The window itself (the frame's client).
  virtual wxWindow* Window() = 0;

  // ---- modes ----
  virtual bool IsViewerMode() const = 0;
  virtual void LeaveViewerMode() = 0;
  // Shows an image document in viewer mode (the password of an encrypted
  // one as the user entered it); the mode flag tells whether it was entered.
  virtual void OpenInViewer(LONG itemNo, const std::string& password, bool fromHistory) = 0;
  // The viewer's Edit menu offers undo (true) or redo (false).
  virtual bool CanUndo() const = 0;
  // The mode of the tree-mode combo box (bit 1: real folders shown).
  virtual int GetTreeMode() const = 0;

  // ---- folder tree ----
  // Rebuilds the tree in `mode`, reading the desktops again with `reload`.
  virtual void RebuildFolderTree(int mode, bool reload) = 0;
  // Selects the node of a registered desktop by the kind it was saved
  // with (274 local, 290 network, 322 removable, 386 extended), its path
  // and its id (media id or desktop number).
  virtual void SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) = 0;
  // Selects the node of a folder (a folder of the current desktop).
  virtual void ShowFolderNode(const FolderRecord& folder) = 0;
  // Selects the first top-level search-result node (after a search).
  virtual void SelectSearchResultsNode() {}

  // ---- data pane ----
  // The selected documents: `selected` their number; returned the item
  // numbers of those that can be printed with the extensions given (for a
  // stack its own number, else the shown document's).
  virtual std::vector<LONG> GetPrintableSelection(const std::string& printExtensions, bool images,
                                                  bool others, int* selected) = 0;
  // Hands the selection to launch entry `entry` (0-based).
  virtual void SendToApplication(int entry) = 0;
  // Makes the shown document `itemNo` (a stack by its own number) the only
  // selected one and scrolls it into view; nothing when it is not shown.
  virtual void SelectDocument(LONG itemNo) = 0;
  // The item numbers of the selected documents (a stack by its own number),
  // and the selection made of those of them still shown (the others are
  // left out; none shown: nothing selected).
  virtual std::vector<LONG> GetSelectedDocuments() = 0;
  virtual void SelectDocuments(const std::vector<LONG>& itemNos) = 0;

  // ---- quick property pane ----
  virtual bool IsQuickPropertyShown() const = 0;
  // The pane's window handle (messages: WM_USER with an item id).
  virtual HWND GetQuickPropertyHwnd() const = 0;
};
