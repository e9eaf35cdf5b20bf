// The data pane: the right-hand pane of the browser window. It owns the
// three document views and shows the one of the current view mode, answers
// the views' layout metrics, loads and groups the documents of the selected
// node into the displayed-item collection, and runs the document
// operations posted to it as WM_DATAPANE_OP, one at a time in the order
// posted, under the desktop's lock file and the documents' item locks on a
// shared desktop.
#pragma once

#include <wx/window.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/pane_views.h"
#include "platform/ui/window.h"
#include "resources/quillary/command_ids.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

// The operation message: wParam the operation code (1 to 50), lParam the
// displayed document's id or 0. Always posted.
constexpr UINT WM_DATAPANE_OP = WM_USER + 60;
// The views' selection changed (posted to the pane once for a run of
// changes; see CDataShowPane::SelectionChanged).
constexpr UINT WM_DATAPANE_SELECTION = WM_USER + 61;

// View modes.
enum ViewMode : int {
  VIEW_MIXED = 1,
  VIEW_SMALL = 2,
  VIEW_MEDIUM = 3,
  VIEW_LARGE = 4,
  VIEW_EXTRA_LARGE = 5,
  VIEW_THUMB_LIST = 6,
  VIEW_LIST = 7,
};

// Category (grouping) modes, bits 12 to 14 of a folder's ExtFlag.
enum CategoryMode : int {
  CATEGORY_NONE = 0x1000,
  CATEGORY_EXTENSION = 0x2000,
  CATEGORY_KIND = 0x3000,
  CATEGORY_CONTENT = 0x4000,
};
constexpr LONG kViewModeMask = 0x7;
constexpr LONG kCategoryMask = 0x7000;

// Search results and condition nodes show at most this many documents.
constexpr LONG kMaxNodeDocuments = 4000;

// The view-mode and category commands.
using resources::cmd::ID_CATEGORY_CONTENT;
using resources::cmd::ID_CATEGORY_EXTENSION;
using resources::cmd::ID_CATEGORY_KIND;
using resources::cmd::ID_CATEGORY_NONE;
using resources::cmd::ID_VIEW_EXTRA_LARGE;
using resources::cmd::ID_VIEW_LARGE;
using resources::cmd::ID_VIEW_LIST;
using resources::cmd::ID_VIEW_MEDIUM;
using resources::cmd::ID_VIEW_MIXED;
using resources::cmd::ID_VIEW_SMALL;
using resources::cmd::ID_VIEW_THUMB_LIST;
// The view mode of a view command (0 for another id) and the category of a
// category command (0 for another id).
int ViewModeOfCommand(int id);
int CategoryOfCommand(int id);

// What the pane asks of the rest of the program (the main frame, the
// document files, the classification and the document operations of other
// parts). Unset entries do the least: nothing shown, defaults used.
struct DataPaneHost {
  std::function<void(int count)> showItemCount;
  std::function<void(LONG itemId)> updateQuickProperty;
  // Has the quick property pane show a document again (its title changed)
  // when it shows that document now. Unset: it is shown again in any case.
  std::function<void(LONG itemId)> showQuickPropertyAgain;
  // Clears AppBusy and works the queued requests. Unset: clears AppBusy.
  std::function<void()> processImportQueue;
  std::function<int()> defaultViewMode;       // unset: 1
  std::function<int()> defaultCategory;       // unset: 0x1000
  std::function<LONG()> searchFolderExtFlag;  // unset: 0
  std::function<void(LONG flag)> saveSearchFolderExtFlag;
  // Renders a new thumbnail of a document's file into `thumb` (picture,
  // sizes, date); false when it cannot. Unset: the filing store's
  // thumbnail maker, the one the import uses.
  std::function<bool(ThumbRecord& thumb, const ItemRecord& item, const std::string& path)>
      renderThumbnail;
  // Groups the collection by content: fills the store's group names and
  // counts and each item's group; 0, -2 too few documents, -1 cancelled, a
  // positive code on failure. Unset: every document in the group "その他".
  std::function<int(const FolderRecord& folder, bool reclassify)> classifyByContent;
  // The operations other parts of the program carry out (delete, export,
  // rotate ...): called by the dispatcher with the code and argument.
  std::function<void(int code, LPARAM argument)> runOperation;
  // Opens a document with its application.
  std::function<void(LONG itemNo)> openDocument;
  // The caption of the pane's message boxes (the program's name).
  std::function<std::string()> appTitle;
};

class CDataShowPane : public wxWindow, public IStoreNotifyTarget {
 public:
  CDataShowPane();
  ~CDataShowPane() override;

  // Creates the pane and its three (hidden) views.
  bool CreateViews(bool autoSort, int fontSize, const std::string& name, long style,
                   wxWindow* parent, int id);
  void SetHost(DataPaneHost host) { m_host = std::move(host); }
  DataPaneHost& Host() { return m_host; }
  void ApplyDisplaySettings(int fontSize);

  // ---- state ----
  int GetViewMode() const { return m_viewMode; }
  int GetCategoryMode() const { return m_categoryMode; }
  bool GetAutoSort() const { return m_autoSort; }
  void SetAutoSort(bool on) { m_autoSort = on; }
  int GetFontSize() const { return m_fontSize; }
  // The view of the current mode, null outside 1 to 7.
  IPaneView* CurrentView() const;
  IPaneView* ThumbView() const { return m_thumbView.get(); }
  IPaneView* ThumbListView() const { return m_thumbListView.get(); }
  IPaneView* DocListView() const { return m_docList.get(); }

  // ---- view switching ----
  // Forgets the view mode and category (both 0), so that the next
  // SetViewMode switches whatever it is given.
  void ClearModes() {
    m_viewMode = 0;
    m_categoryMode = 0;
  }
  void SetViewMode(int mode, int category, bool singleSelection);

  // ---- metrics of the view modes (mode outside 1-7 answers as 1) ----
  int GetCellWidth() const;
  int GetCellHeight() const;
  int GetGridMargin() const;
  int GetGridGap() const;
  int GetTitleBandHeight() const;
  int GetCaptionHeight() const;
  int GetTextAreaWidth() const;
  int GetMixedInfoWidth() const;
  int GetMixedInfoHeight() const;
  int GetThumbBoxSize() const;
  int GetThumbBoxSizeAlt() const;
  int GetImageInset() const;
  int GetMarkIconSize() const;
  int GetMarkIconInset() const;
  bool UsesGridLayout() const;
  int GetTitleLineCount() const;
  int GetListRowExtra() const;
  bool IsMixedMode() const;

  // ---- forwarders to the current view ----
  int GetFirstSelectedId();
  ThumbItem* GetFirstSelectedItem();
  int GetSelectedIds(int* out, int capacity);
  int GetSelectedItems(ThumbItem** out, int capacity);
  void ClearView();
  void SelectAll();
  void SelectItem(int id, bool select);
  void RefreshItem(int id);
  void ReloadItem(int id);
  void RedrawItem(int id);
  void ArrangeEvenly();
  void OpenItem(int id);
  void RefreshQuickProperty(int id);
  // A document's title changed: the quick property pane shows it again when
  // it shows that document (not when the selection or the pointer has moved
  // on to another one meanwhile).
  void ShowQuickPropertyAgain(int id);
  // A view's selection changed, however it changed (a click, a key, a
  // command, a title edit's end): `selectedId` is the document it put into
  // the selection, 0 when it only took documents out. Once the change is
  // over the quick property pane shows the document last put into the
  // selection while it stays selected, else the first selected one, and
  // nothing when nothing is selected; a run of changes (Select All) is shown
  // once, and not at all when the pane was told of a document meanwhile
  // (the pointer moved over one).
  void SelectionChanged(int selectedId);
  void ShowItemCount(int count);

  // ---- thumbnails ----
  // Decodes a stored thumbnail into the item's picture, fitted into the
  // current mode's box (modes 2-6) or at its stored size; nothing changes
  // when the bytes cannot be decoded.
  void DecodeThumbnail(ThumbItem* target, const ThumbRecord& record, int option);
  // A fresh thumbnail of a document's file: the host's renderer when it has
  // one, else the built-in one for picture files.
  bool RenderThumbnail(ThumbRecord& thumb, const ItemRecord& item, const std::string& path);
  // The fitted size of a w x h picture in the current mode.
  void FitThumbSize(int w, int h, int* outW, int* outH) const;

  // ---- loading and grouping ----
  bool LoadFolderItems(const FolderRecord& folder, const NodeLocation* condition);
  int FillThumbItem(ThumbItem* item, const ThumbRecord& thumbnail, int layoutWidth,
                    int layoutHeight, int x, int y, int decodeOption);
  std::string GetItemFilePath(const ItemRecord& item);
  void GroupByExtension();
  void GroupByKind();
  int ClassifyItems(bool reclassify);
  void ResetCategoryGroups();
  void ClearGrouping() { ResetCategoryGroups(); }
  void GetArrangeFlags(int* freePositioning, int* keepSorted) const;
  int ArrangeItems(int scrollToId, bool showCount);
  // Command states: (enabled, checked) of a view-mode / category command.
  void UpdateViewModeCommand(int mode, bool* enabled, bool* checked) const;
  void UpdateCategoryCommand(int category, bool* enabled, bool* checked) const;

  // ---- showing a node ----
  void ShowFolder(FolderRecord folder, NodeLocation* condition, int scrollToId,
                  bool reclassify) override;
  void ChangeViewMode(int mode, int category, bool force);
  // The entry of a view-mode or category command.
  void OnDisplayCommand(int commandId);

  // The heading of group n (n == the number of groups: the ungrouped
  // documents) scrolled to the top of the current view; a number outside
  // the recorded headings does nothing.
  void JumpToCategory(int n);

  // ---- operations ----
  LRESULT OnDataPaneOp(WPARAM code, LPARAM argument);
  LRESULT OnSelectionChanged(WPARAM, LPARAM);
  // The registration information dialog of a displayed document or stack
  // (operation 7); its edits are written to the desktop.
  void ShowProperties(int id);
  // Whether a code skips the per-document checks on a shared desktop.
  static bool IsUncheckedOperation(int code);

 private:
  void OnSize(wxSizeEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void MessageBoxText(const std::string& text);
  std::string Caption() const;
  void FinishGroups(std::vector<int>& order);
  bool LoadRows(const FolderRecord& folder);
  void RenderStaleHtml(const FolderRecord& node, const ItemRecord& item, const ThumbRecord& thumb,
                       LONG hasThumb);
  LRESULT RunOperation(int code, LPARAM argument);

  int m_viewMode = VIEW_MIXED;
  int m_categoryMode = CATEGORY_NONE;
  std::unique_ptr<IPaneView> m_thumbView;
  std::unique_ptr<IPaneView> m_thumbListView;
  std::unique_ptr<IPaneView> m_docList;
  bool m_autoSort = false;
  int m_fontSize = 120;
  DataPaneHost m_host;
  // The operation running, and those posted while it runs.
  bool m_running = false;
  std::deque<std::pair<WPARAM, LPARAM>> m_pending;
  // The selection's change waiting to be shown in the quick property pane.
  bool m_selectionPosted = false;
  bool m_selectionPending = false;
  int m_newlySelected = 0;

  wxDECLARE_EVENT_TABLE();
};

// The display collection the filing store holds (installed at start).
CThumbItemArray& DisplayedItems();

// The item types of a kind node's text ("画像" 5 and 9 ...); empty for an
// unknown text.
std::vector<DWORD> ItemTypesOfKindName(const std::string& name);
// The kind group of a document: its name and order code.
void KindGroupOf(const ThumbItem& item, std::string* name, int* order);
