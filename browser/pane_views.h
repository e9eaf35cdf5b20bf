// What the data pane needs of its three document views (the thumbnail view
// of modes 1 to 5, the thumbnail-with-list view of mode 6 and the document
// list of mode 7), and of the folder tree beside it. The views and the tree
// live in their own libraries; the browser reaches them only through these
// interfaces, made by factories the program installs. Until a real view or
// tree is installed the browser uses its own plain ones (plain_views.h).
#pragma once

#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "store/records.h"

struct ThumbItem;
class CDataShowPane;

// Arrange flags the data pane passes to the views.
constexpr int kArrangeSorted = 32;        // items not freely positioned
constexpr int kArrangeFreeResorted = 13;  // re-sort of a freely positioned folder

// One document view. Selection answers follow the views' common rule: the
// count, or -1 when the caller's room is too small.
class IPaneView {
 public:
  virtual ~IPaneView() = default;
  virtual wxWindow* Window() = 0;

  // Items.
  // Shows an item (thumbnail view: in a spare or new item window at the
  // position and size; list: finds or adds its row). -1 when the view takes
  // no items this way (the thumbnail-with-list view reads the collection).
  virtual int AddItem(ThumbItem* item, int width, int height, int x, int y) = 0;
  // Thumbnail view: returns every item window to the spare pool; list:
  // deletes every row; thumbnail-with-list view: drops its rows.
  virtual void RemoveAllItems() = 0;
  // True when RemoveAllItems itself brings the screen up to date (the
  // thumbnail view repaints at once when it lets items go, and an empty one
  // has nothing to repaint); the caller need not paint the view again.
  virtual bool RepaintsWhenCleared() const { return false; }
  virtual void RemoveItems(const int* ids, int count) = 0;

  // Layout (thumbnail view: Arrange; thumbnail-with-list view: Relayout;
  // list: re-sort by the frame's sort setting).
  virtual void Arrange(int layoutFlags, int scrollToId) = 0;
  virtual void PlaceNewItems() = 0;
  virtual void UpdateScrollBars(int scrollToId) = 0;

  // Selection.
  virtual int GetFirstSelectedId() = 0;
  virtual ThumbItem* GetFirstSelectedItem() = 0;
  virtual int GetSelectedIds(int* out, int capacity) = 0;
  virtual int GetSelectedDocs(ThumbItem** out, int capacity) = 0;
  virtual void SelectAll() = 0;
  virtual void SelectOnly(int id) = 0;
  // Makes the items `ids` the selected ones (none: nothing selected).
  virtual void SelectIds(const std::vector<int>& ids) = 0;
  virtual void ScrollIntoView(int id) = 0;

  // One document.
  virtual void RefreshItem(ThumbItem* item) = 0;  // re-read thumbnail, repaint
  virtual void ReloadItem(int id) = 0;            // repaint its window afresh
  virtual void RedrawItem(int id) = 0;            // re-read record, re-lay out

  // Display settings.
  virtual void SetFontSize(int tenthsOfPoint) = 0;
  // List only: the single-selection style.
  virtual void SetSingleSelection(bool single) = 0;
  // Thumbnail-with-list view: scrolls group n's heading row (-1 the
  // ungrouped documents) to the top, as far as the scroll range allows;
  // false when the view has no such heading.
  virtual bool ScrollToGroupHeading(int) { return false; }
};

// Which view a factory makes.
enum class PaneViewKind { Thumbnails = 2003, ThumbnailsWithList = 2004, DocumentList = 2005 };

// Makes one view as a hidden child of the data pane with the child id of its
// kind. Null: the browser's plain view of that kind.
using PaneViewFactory =
    std::function<std::unique_ptr<IPaneView>(PaneViewKind kind, CDataShowPane* pane)>;
void SetPaneViewFactory(PaneViewFactory factory);
const PaneViewFactory& GetPaneViewFactory();

// ---- the folder tree ----

// What the tree knows of a node's desktop.
struct TreeNodeInfo {
  LONG desktopKind = 0;    // 274, 290, 322 or 386
  LONG desktopNumber = 0;  // registration number (from 1)
  DesktopRegistration registration;
  LONG nodeKind = 0;
  std::string relativePath;  // the folder's path relative to the desktop
};

// The date of a date node: level 1 year, 2 month, 3 day.
struct TreeNodeDate {
  int level = 0;
  int year = 0;
  int month = 0;
  int day = 0;
};

class IFolderTree {
 public:
  virtual ~IFolderTree() = default;
  virtual wxWindow* Window() = 0;
  // The TreeNodeData word of the selected node; false when none is selected.
  virtual bool GetSelectedData(DWORD* data) = 0;
  // False for roots and search nodes and when the registration is gone.
  virtual bool GetSelectedInfo(TreeNodeInfo* info) = 0;
  virtual std::string GetSelectedText() = 0;
  virtual bool GetSelectedDate(TreeNodeDate* date) = 0;
  // Rebuilds the tree in `mode`, reading the desktops again with `reload`.
  virtual void Rebuild(int mode, bool reload) = 0;
  // Selects a desktop's node by its kind, path and id.
  virtual void SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) = 0;
  // Selects the node of a folder of the current desktop.
  virtual void SelectFolderNode(const FolderRecord& folder) = 0;
  // Removes the nodes of folders that vanished from disk.
  virtual void RemoveVanishedNodes() = 0;
  // Selects the first top-level search-result node, when there is one.
  virtual void SelectSearchResultsNode() {}
  // After a registration changed: the removable desktops' nodes take their
  // registrations' labels and pictures again, and the registrations are
  // written to the settings.
  virtual void RefreshDesktopLabels() {}
  virtual void RefreshRemovableIcons() {}
  virtual void SaveDesktopRegistrations() {}
};

// Made as a child of `parent` with control id 2002; `onSelChanged` is the
// browser's TVN_SELCHANGED handler. Null: the browser's plain tree.
using FolderTreeFactory = std::function<std::unique_ptr<IFolderTree>(
    wxWindow* parent, int id, std::function<void()> onSelChanged)>;
void SetFolderTreeFactory(FolderTreeFactory factory);
const FolderTreeFactory& GetFolderTreeFactory();
