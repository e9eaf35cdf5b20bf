// What the two thumbnail views share of their input: the popup menus of a
// document, of the background and of the hidden commands, built as they
// would be shown; the operation each item command posts to the data pane;
// the commands passed on to the browser window and the main frame; and the
// commit of an in-place title edit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/input.h"
#include "platform/win/wintypes.h"

class wxMenu;
class IThumbViewHost;
struct ThumbItem;

// The node shown is a real folder (not search results, not a date or
// category node).
bool IsRealFolderNodeShown();
// A node whose documents cannot be selected together or changed in place:
// search results, or anything that is not a real folder.
inline bool IsVirtualNodeShown() { return !IsRealFolderNodeShown(); }

// ---- menus (owned by the caller; null when none is shown) ----

struct ItemMenuRequest {
  ThumbItem* item = nullptr;          // the document pressed
  std::vector<ThumbItem*> selection;  // the selected documents, the pressed one included
  // The thumbnail-with-list view's rules: with exactly one document
  // selected the encryption entries follow its shown page (a stack's other
  // pages do not count), and a memo's title is not changed from the menu.
  bool listRules = false;
};
wxMenu* BuildThumbItemMenu(IThumbViewHost* host, const ItemMenuRequest& request);

// The background menu of a view showing `itemCount` documents. The caller
// clears the selection first.
wxMenu* BuildThumbPaneMenu(IThumbViewHost* host, int itemCount);

// The hidden commands for one document.
wxMenu* BuildHiddenCommandMenu(const ThumbItem* item);

// ---- commands ----

// The data-pane operation of an item or pane command and its argument (the
// pressed document's id where the operation takes one); false when `id` is
// not such a command.
bool ThumbCommandOperation(int id, int pressedId, int* code, LPARAM* argument);
// Commands another window carries out: the launch entries go to the main
// frame, the view-mode and classification commands to the browser window.
// True when `id` was passed on.
bool PassOnThumbCommand(IThumbViewHost* host, int id);

// The sort and arrange commands of the background menu: `arrange` lays
// the view out by a sort key (13 keeps the order), resetting the scroll
// positions or not. False when `id` is not one of them.
bool RunArrangeCommand(IThumbViewHost* host, int id,
                       const std::function<void(int key, bool reset)>& arrange);

// ---- title edit ----

// Single-byte white space at both ends goes; a double-byte space stays.
std::string TrimSingleByteSpace(const std::string& text);

// The end of an in-place title edit of `kind` (1 a stack's title, 2 a
// document's): the typed text, trimmed, goes to the pane when it differs
// from the text the edit started with; a change made is shown again in the
// quick property pane. A refusal is shown over `owner`; true when the edit
// is to open again with *reopenText.
bool CommitTitleEdit(IThumbViewHost* host, HWND owner, int itemId, int kind,
                     const std::string& typed, const std::string& initial, std::string* reopenText);
