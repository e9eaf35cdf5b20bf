// What the thumbnail view and its item windows ask of the window that owns
// them (the data pane): its state and metrics, the display preferences, and
// the document operations that run there. The views library sits below the
// browser, so the pane reaches the view through this interface, which the
// browser implements.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"
#include "platform/win/wintypes.h"
#include "store/records.h"

struct ThumbItem;

// Messages of the thumbnail view and its item windows.
constexpr UINT WM_TITLEEDIT_END = WM_USER + 16;  // wParam control id, lParam 0 commit / 1 cancel
constexpr UINT WM_THUMB_OPEN = WM_USER + 20;     // wParam item id
constexpr UINT WM_THUMB_HOVER = WM_USER + 21;    // wParam item id
constexpr UINT WM_THUMB_DATAPANE_OP = WM_USER + 60;  // the data pane's operation message

// Control ids of the in-place title edits.
constexpr int IDC_STACK_TITLE_EDIT = 2023;
constexpr int IDC_CAPTION_EDIT = 2024;

class IThumbViewHost {
 public:
  virtual ~IThumbViewHost() = default;

  // ---- state ----
  virtual int ViewMode() const = 0;      // 1 to 7
  virtual int CategoryMode() const = 0;  // 0x1000 ... 0x4000
  // Free placement allowed, auto-arrange on (on whenever free is off).
  virtual void GetArrangeFlags(int* freePlacement, int* autoArrange) const = 0;
  virtual bool GetAutoArrange() const = 0;
  virtual void SetAutoArrange(bool on) = 0;
  // The main frame's sort key ("LastSort").
  virtual int SortKey() const = 0;
  virtual void SetSortKey(int key) = 0;
  // Display preferences.
  virtual bool ShowExtension() const = 0;
  virtual COLORREF ItemColor() const = 0;  // picture frame fill
  virtual COLORREF BackColor() const = 0;  // background, titles
  // The pane's window handle (operations are posted there) and the browser
  // window's (view-mode commands are posted there).
  virtual HWND PaneHwnd() const = 0;
  virtual HWND BrowserHwnd() const = 0;
  // The count of selected documents that pass the mask (the pane's rule).
  virtual int CountSelected(int mask) = 0;
  // True when the filing store finds something pasteable on the clipboard.
  virtual bool CanPaste() = 0;
  // Launch applications (name and flags) for the item context menu.
  virtual int LaunchEntryCount() { return 0; }
  virtual std::string LaunchEntryName(int) { return {}; }
  virtual DWORD LaunchEntryFlags(int) { return 0; }
  // The lower-case ".ext|" list of extensions with built-in thumbnails.
  virtual std::string ThumbnailExtensions() const { return {}; }

  // ---- documents ----
  virtual void OpenItem(int id) = 0;
  virtual void RefreshQuickProperty(int id) = 0;
  // A document's title changed: the quick property pane shows it again when
  // it shows that document.
  virtual void ShowQuickPropertyAgain(int id) {
    RefreshQuickProperty(0);
    RefreshQuickProperty(id);
  }
  // The view's selection changed; `selectedId` the document it put into the
  // selection, 0 when it only took documents out of it.
  virtual void SelectionChanged(int selectedId) { (void)selectedId; }
  virtual std::string ItemFilePath(const ItemRecord& item) = 0;
  // Fills the item's picture from a thumbnail row and has the view place it.
  virtual void FillThumbItem(ThumbItem* item, const ThumbRecord& thumb, int width, int height,
                             int x, int y) = 0;
  // Decodes a stored thumbnail into the item's picture.
  virtual void DecodeThumbnail(ThumbItem* item, const ThumbRecord& thumb) = 0;
  // Renders a new thumbnail of a document's file; false when it cannot.
  virtual bool RenderThumbnail(ThumbRecord& thumb, const ItemRecord& item,
                               const std::string& path) = 0;
  // Shows the current folder again from the database.
  virtual void ReshowCurrentFolder() = 0;
  // Lays the view out as the pane does when it shows a folder: sorted, or
  // placed freely and arranged by position when the pane arranges itself.
  virtual void ArrangeAsShown() {}
  // Shows the number of displayed documents in the status bar.
  virtual void ShowItemCount(int count) { (void)count; }

  // ---- stacks ----
  // Asks the name of a new stack; false when the user cancelled. The
  // answer may be empty.
  virtual bool AskStackName(std::string* name) {
    (void)name;
    return false;
  }
  // Lets the user reorder a stack's pages (given in page order) and choose
  // the page to show, starting from index `current`. On OK: order[i] is the
  // old index of the page now at position i, *chosen the chosen index (-1
  // unchanged); false when cancelled.
  virtual bool AskPageOrder(const std::vector<ItemRecord>& pages, int current,
                            std::vector<unsigned>* order, int* chosen) {
    (void)pages, (void)current, (void)order, (void)chosen;
    return false;
  }
  // Stacks the selection onto the document `targetId` (0 none) through the
  // pane, which runs CThumbView::CreateStack; `drop` skips the name dialog.
  virtual void StackDocuments(int targetId, bool drop) { (void)targetId, (void)drop; }

  // ---- operations of the data pane ----
  // Starts a drag of the selected documents; the effect it ended with.
  virtual int StartDrag() = 0;
  // Title changes: 0 done, -1 refused and reported, else a code whose text
  // TitleErrorText gives.
  virtual int ChangeTitle(int id, const std::string& oldText, const std::string& newText) = 0;
  virtual int ChangeTitleAndFile(int id, const std::string& oldText,
                                 const std::string& newText) = 0;
  virtual std::string TitleErrorText(int code, const std::string& newText) = 0;
  // The caption of the program's message boxes.
  virtual std::string AppTitle() const { return "Quillary"; }
};
