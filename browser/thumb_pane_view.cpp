/*
 * Connects the data pane with its two thumbnail views, in both directions. The pane reaches a view
 * through IPaneView, and the view asks its owner for state, preferences and document operations
 * through IThumbViewHost; one adapter object answers both sides. Installed settings are copied
 * into each adapter, and entries left unset fall back to the profile or to fixed defaults. The
 * free functions at the end route numbered pane operations to whichever view the pane shows, and
 * their result says whether a view took the request, not whether the operation changed anything.
 * Operations that may open a dialog raise AppBusy for their duration.
 */
#include "browser/thumb_pane_view.h"

#include <wx/dnd.h>

#include <algorithm>

#include "app/app_globals.h"
#include "browser/data_pane.h"
#include "browser/doc_clipboard_fill.h"
#include "browser/doc_pane_ops.h"
#include "browser/drop_target.h"
#include "browser/item_drag.h"
#include "browser/item_export.h"
#include "browser/list_pane_view.h"
#include "browser/title_change.h"
#include "dialogs/dlg_message.h"
#include "dialogs/dlg_page_order.h"
#include "dialogs/picture_read.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/registry/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "store/displayed_items.h"
#include "views/thumb_list_view.h"
#include "views/thumb_view.h"

namespace {

// The profile object is built on the first call and then shared by every fallback read and write
// below.
CProfile& Profile() {
  static CProfile profile("Quillfile7");
  return profile;
}

// Reads the "Browser" section, the same one SetSortKey writes to, so a sort key stored without a
// frame callback is found again by SortKey.
int ProfileInt(const char* name, int fallback) {
  return Profile().GetProfileInt("Browser", name, fallback);
}

// Stands in for ThumbPaneSettings::exportPlace. The static string lasts for the whole run and is
// returned by reference, so all users of the fallback share one place.
std::string& PrivateExportPlace() {
  static std::string place;
  return place;
}

class CThumbPaneView;

// What the pane's drop target asks of the thumbnail views: the drag frames
// and drop highlight, the free placement of the dragged thumbnails and the
// document marked as stacking target.
template <class View>
class CThumbViewDropTarget : public IDropView {
 public:
  // The view is borrowed, not owned. Both view classes must offer the methods forwarded here under
  // the same names, because the template binds to them directly and no common base is required of
  // them.
  explicit CThumbViewDropTarget(View* view) : m_view(view) {}

  wxWindow* Window() override { return m_view; }
  int TrackDragOver(int x, int y) override { return m_view->TrackDragOver(x, y); }
  void EndDragOver() override { m_view->EndDragOver(); }
  void HideDragFrames(int x, int y) override { m_view->HideDragFrames(x, y); }
  void MoveDraggedItems(int x, int y) override {
    const POINT start = m_view->DragStart();
    const POINT scroll = m_view->DragStartScroll();
    // The offset is measured in scrolled content, not in window coordinates, so scrolling during
    // the drag counts as movement. For example, a drag begun at x 50 with scroll 100 and now at x
    // 80 with scroll 140 moves the selection by 80 + 140 - (50 + 100) = 70, not by 30.
    m_view->MoveSelection(x + m_view->GetScrollX() - (start.x + scroll.x),
                          y + m_view->GetScrollY() - (start.y + scroll.y));
  }
  int DropTargetId() override { return m_view->GetDropTargetId(); }
  POINT ScrollPosition() override { return POINT{m_view->GetScrollX(), m_view->GetScrollY()}; }
  bool HasVScroll() override { return m_view->HasVScroll(); }
  bool HasHScroll() override { return m_view->HasHScroll(); }

 private:
  View* m_view;
};

// What the data pane's document views ask of their owner: the pane's state,
// the preferences and the document operations, shared by the thumbnail view
// and the thumbnail-with-list view.
class CPaneViewHost : public IThumbViewHost {
 public:
  // The settings are copied, so the caller's struct may go away afterwards. The pane is kept as a
  // plain pointer and must outlive this host.
  CPaneViewHost(CDataShowPane* pane, const ThumbPaneSettings& settings)
      : m_pane(pane), m_settings(settings) {}
  // The window dialogs and drags start from.
  virtual wxWindow* OwnerWindow() const = 0;

  // ---- IThumbViewHost ----
  int ViewMode() const override { return m_pane->GetViewMode(); }
  int CategoryMode() const override { return m_pane->GetCategoryMode(); }
  void GetArrangeFlags(int* freePlacement, int* autoArrange) const override {
    m_pane->GetArrangeFlags(freePlacement, autoArrange);
  }
  bool GetAutoArrange() const override { return m_pane->GetAutoSort(); }
  void SetAutoArrange(bool on) override { m_pane->SetAutoSort(on); }
  // sortKey and setSortKey are tested separately, so supply both or neither: with only one of them
  // set, reading and writing would use different stores.
  int SortKey() const override {
    return m_settings.sortKey ? m_settings.sortKey() : ProfileInt("LastSort", 0);
  }
  void SetSortKey(int key) override {
    if (m_settings.setSortKey)
      m_settings.setSortKey(key);
    else
      Profile().WriteProfileInt("Browser", "LastSort", key);
  }
  bool ShowExtension() const override {
    return m_settings.showExtension ? m_settings.showExtension()
                                    : ProfileInt("KankyoShowExtMode", 0) != 0;
  }
  COLORREF ItemColor() const override {
    if (m_settings.itemColor) return m_settings.itemColor();
    // -1 marks "nothing stored". It cannot collide with an ordinary RGB value, whose top byte is
    // zero, so black (0) remains a usable stored colour.
    const int stored = ProfileInt("KankyoShowItemColor", -1);
    return stored == -1 ? GetSysColor(COLOR_BTNFACE) : static_cast<COLORREF>(stored);
  }
  COLORREF BackColor() const override {
    if (m_settings.backColor) return m_settings.backColor();
    return static_cast<COLORREF>(ProfileInt("KankyoShowBackColor", 0xFFFFFF));
  }
  HWND PaneHwnd() const override { return platform::ui::GetHwnd(m_pane); }
  HWND BrowserHwnd() const override { return platform::ui::GetHwnd(m_pane->GetParent()); }
  // The leading :: is needed here and in the title functions below: without it the name would
  // resolve to this class's own member, which hides the free function.
  int CountSelected(int mask) override { return ::CountSelected(*m_pane, mask); }
  bool CanPaste() override { return m_settings.canPaste && m_settings.canPaste(); }
  int LaunchEntryCount() override { return m_settings.launchCount ? m_settings.launchCount() : 0; }
  std::string LaunchEntryName(int i) override {
    return m_settings.launchName ? m_settings.launchName(i) : std::string();
  }
  DWORD LaunchEntryFlags(int i) override {
    return m_settings.launchFlags ? m_settings.launchFlags(i) : 0;
  }
  std::string ThumbnailExtensions() const override {
    return m_settings.thumbExtensions ? m_settings.thumbExtensions() : std::string();
  }
  void OpenItem(int id) override { m_pane->OpenItem(id); }
  void RefreshQuickProperty(int id) override { m_pane->RefreshQuickProperty(id); }
  void ShowQuickPropertyAgain(int id) override { m_pane->ShowQuickPropertyAgain(id); }
  void SelectionChanged(int selectedId) override { m_pane->SelectionChanged(selectedId); }
  std::string ItemFilePath(const ItemRecord& item) override {
    return m_pane->GetItemFilePath(item);
  }
  void FillThumbItem(ThumbItem* item, const ThumbRecord& thumb, int width, int height, int x,
                     int y) override {
    m_pane->FillThumbItem(item, thumb, width, height, x, y, 0);
  }
  void DecodeThumbnail(ThumbItem* item, const ThumbRecord& thumb) override {
    m_pane->DecodeThumbnail(item, thumb, 0);
  }
  // A thumbnail made again from its changed file: the file is read as a
  // picture a user opens is, and a cancelled read leaves the stored one.
  bool RenderThumbnail(ThumbRecord& thumb, const ItemRecord& item,
                       const std::string& path) override {
    // The owner window comes from the derived class, so the run belongs to the view that is
    // actually on screen. The decoding itself is the pane's; it is passed as a callback so that
    // the run can surround it.
    CPictureReadRun reads(OwnerWindow());
    const bool made = reads.Read(theImagingCtrl, path,
                                 [&] { return m_pane->RenderThumbnail(thumb, item, path); });
    // A file the reading ended keeps its thumbnail, and the user hears why.
    if (!reads.Reason().empty()) {
      // The run is closed before the message box opens, as the object itself lives on until the
      // function returns. Reason() is read again after Close(), so closing has to leave the text
      // intact.
      reads.Close();
      AfxMessageBox(reads.Reason().c_str(), MB_OK | MB_ICONWARNING);
    }
    return made;
  }
  void ReshowCurrentFolder() override { TheFilingStore().NotifyCurrentChanged(0, false); }
  void ArrangeAsShown() override { m_pane->ArrangeItems(0, false); }
  void ShowItemCount(int count) override { m_pane->ShowItemCount(count); }
  // Writes *name only when the dialog ends with OK; after a cancel the caller's string is
  // unchanged.
  bool AskStackName(std::string* name) override {
    CDlgMessage dialog("スタック", "スタック名を入力してください。", OwnerWindow());
    if (dialog.DoModal() != IDOK) return false;
    *name = dialog.m_text;
    return true;
  }
  bool AskPageOrder(const std::vector<ItemRecord>& pages, int current, std::vector<unsigned>* order,
                    int* chosen) override {
    CDlgPageOrder dialog(OwnerWindow());
    // The dialog receives copies, so the caller's records stay as they are whatever is done in it.
    // The order and the chosen row are handed back only after OK.
    for (const ItemRecord& page : pages) dialog.m_pages.Add(new ItemRecord(page));
    dialog.m_selectedRow = current;
    dialog.m_showExtension = ShowExtension();
    if (dialog.DoModal() != IDOK) return false;
    *order = dialog.m_order;
    *chosen = dialog.m_selectedRow;
    return true;
  }
  void StackDocuments(int targetId, bool drop) override {
    StackPaneDocuments(m_pane, targetId, drop);
  }
  // Collects the selection into clipboard entries and file paths, then runs the drag with the
  // effects that the current folder and desktop permit. The result is 0 when there is nothing to
  // drag, otherwise whatever the drag returned.
  int StartDrag() override {
    CFilingStore& store = TheFilingStore();
    LONG kind = 0, number = 0;
    BYTE searchDesktop = 0;
    store.GetCurrentDesktop(&kind, &number, &searchDesktop);
    // The lookup may yield null; a desktop without a registration is treated as not read-only in
    // the call that follows.
    const DesktopRegistration* reg =
        store.GetDesktopRegistration(CFilingStore::DesktopKindOf(kind), number);
    const int allowed =
        DragEffectsFor(store.CurrentFolder().NodeKind, searchDesktop != 0, reg && reg->ReadOnly);
    // The buffer has at least one slot, so data() points to a real element even when nothing is
    // displayed. A negative count is raised to 0 before the cast to size_t, where it would become
    // an enormous size. With no items, room is 1, count is 0 and the vector ends up empty.
    const int room = std::max(DisplayedItems().GetSize(), 1);
    std::vector<ThumbItem*> items(static_cast<size_t>(room));
    const int count = std::max(m_pane->GetSelectedItems(items.data(), room), 0);
    items.resize(static_cast<size_t>(count));
    std::vector<DocumentClipboardEntry> entries;
    std::vector<std::string> paths;
    if (!CollectDocumentClipboard(store, items, entries, paths)) return 0;
    return RunDocumentDrag(OwnerWindow(), entries, paths, allowed);
  }
  // Changes the title in the database row only, working on the item's StackRecord; the old text
  // plays no part. 0 means success, and other codes can be turned into a message by
  // TitleErrorText.
  int ChangeTitle(int id, const std::string& oldText, const std::string& newText) override {
    return ::ChangeTitle(Context(), id, oldText, newText);
  }
  // Renames the file as well as the row, working on the item's ShownRecord. Here the old text
  // matters: the present file name is built from it, so it must be the title as it was before the
  // edit.
  int ChangeTitleAndFile(int id, const std::string& oldText, const std::string& newText) override {
    return ::ChangeTitleAndFile(Context(), id, oldText, newText);
  }
  std::string TitleErrorText(int code, const std::string& newText) override {
    return ::TitleErrorText(code, newText);
  }
  std::string AppTitle() const override {
    return m_pane->Host().appTitle ? m_pane->Host().appTitle() : std::string("Quillary");
  }

 protected:
  // Built afresh for each change, so a preference altered meanwhile takes effect. showExtension
  // decides how the typed text is read: when on, "a.b.tif" splits at the last dot into title "a.b"
  // and extension "tif"; when off, the whole text is the title and the record keeps its extension.
  // The lock scope in the title functions holds a reference to this object, which as a temporary
  // argument lives until the call returns.
  TitleChangeContext Context() const {
    TitleChangeContext context;
    context.store = &TheFilingStore();
    context.items = &DisplayedItems();
    context.showExtension = ShowExtension();
    context.owner = platform::ui::GetHwnd(OwnerWindow());
    context.caption = AppTitle();
    return context;
  }

  CDataShowPane* m_pane;
  ThumbPaneSettings m_settings;
};

// Serves modes 1 to 5. The pane calls in through IPaneView, mostly passed straight to the view,
// while the view calls back out through the inherited host. Unlike the list variant, this view is
// given its items one at a time through AddItem.
class CThumbPaneView : public IPaneView, public CPaneViewHost {
 public:
  CThumbPaneView(CDataShowPane* pane, const ThumbPaneSettings& settings)
      : CPaneViewHost(pane, settings) {
    // The view gets this object as its host while the constructor is still running. OwnerWindow()
    // has no window to return until m_view is assigned, so the view's constructor must not ask for
    // it.
    m_view = new CThumbView(this);
    m_view->Create(pane, static_cast<int>(PaneViewKind::Thumbnails));
    // wxWidgets takes ownership of a drop target passed to SetDropTarget, so neither it nor the
    // adapter inside it is deleted by this class.
    m_view->SetDropTarget(new CDataPaneDropTarget(
        pane, m_view, std::make_unique<CThumbViewDropTarget<CThumbView>>(m_view)));
    Registry().push_back(this);
  }
  // Leaving the registry here keeps Of() from returning a pointer to a destroyed view.
  ~CThumbPaneView() override {
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }

  // Lists the living thumbnail views, which lets the free functions below get from a pane to its
  // adapter. The constructor adds each entry and the destructor removes it.
  static std::vector<CThumbPaneView*>& Registry() {
    static std::vector<CThumbPaneView*> views;
    return views;
  }
  // Null when the pane has no such view; callers must test for it.
  static CThumbPaneView* Of(CDataShowPane* pane) {
    for (CThumbPaneView* view : Registry())
      if (view->m_pane == pane) return view;
    return nullptr;
  }
  CThumbView* View() const { return m_view; }
  CDataShowPane* Pane() const { return m_pane; }
  // The configured pointer is passed on as it is, so the string behind it must live as long as the
  // view can export.
  std::string* ExportPlace() {
    return m_settings.exportPlace ? m_settings.exportPlace : &PrivateExportPlace();
  }

  // ---- IPaneView ----
  wxWindow* Window() override { return m_view; }
  int AddItem(ThumbItem* item, int width, int height, int x, int y) override {
    return m_view->AddItem(item, width, height, x, y);
  }
  void RemoveAllItems() override { m_view->ReleaseItemWindows(); }
  bool RepaintsWhenCleared() const override { return true; }
  void RemoveItems(const int* ids, int count) override { m_view->RemoveItems(ids, count); }
  // The view learns only whether to scroll, not where: any nonzero id becomes true.
  void Arrange(int layoutFlags, int scrollToId) override {
    m_view->Arrange(layoutFlags, scrollToId != 0);
  }
  void PlaceNewItems() override { m_view->PlaceNewItems(); }
  void UpdateScrollBars(int scrollToId) override { m_view->UpdateScrollBars(scrollToId != 0); }
  int GetFirstSelectedId() override { return m_view->GetFirstSelectedId(); }
  ThumbItem* GetFirstSelectedItem() override { return m_view->GetFirstSelectedItem(); }
  int GetSelectedIds(int* out, int capacity) override {
    return m_view->GetSelectedIds(out, capacity);
  }
  int GetSelectedDocs(ThumbItem** out, int capacity) override {
    return m_view->GetSelectedDocs(out, capacity);
  }
  void SelectAll() override { m_view->SelectAll(); }
  void SelectOnly(int id) override { m_view->SelectOnly(id); }
  void SelectIds(const std::vector<int>& ids) override { m_view->SelectIds(ids); }
  void ScrollIntoView(int id) override { m_view->EnsureItemVisible(id); }
  void RefreshItem(ThumbItem* item) override { m_view->RefreshItem(item); }
  // The names cross over: the pane's ReloadItem maps to the view's RedrawItemWnd, and its
  // RedrawItem to RefreshItemWnd. Matching them up by name would swap the two behaviours.
  void ReloadItem(int id) override { m_view->RedrawItemWnd(id); }
  void RedrawItem(int id) override { m_view->RefreshItemWnd(id); }
  void SetFontSize(int tenthsOfPoint) override { m_view->SetFontSize(tenthsOfPoint); }
  void SetSingleSelection(bool) override {}

  wxWindow* OwnerWindow() const override { return m_view; }

 private:
  CThumbView* m_view;
};

// The thumbnail-with-list view of mode 6: it paints the displayed-item
// collection itself, so items are not handed to it one by one.
class CThumbListPaneView : public IPaneView, public CPaneViewHost {
 public:
  // Base classes are constructed before m_view, so the pane and the settings are already usable
  // when the list view receives this object as its host. OwnerWindow() is not, as m_view is only
  // set once that constructor returns.
  CThumbListPaneView(CDataShowPane* pane, const ThumbPaneSettings& settings)
      : CPaneViewHost(pane, settings),
        m_view(new CThumbListView(pane, static_cast<int>(PaneViewKind::ThumbnailsWithList), this)) {
    m_view->SetDropTarget(new CDataPaneDropTarget(
        pane, m_view, std::make_unique<CThumbViewDropTarget<CThumbListView>>(m_view)));
  }

  wxWindow* Window() override { return m_view; }
  wxWindow* OwnerWindow() const override { return m_view; }
  int AddItem(ThumbItem*, int, int, int, int) override { return -1; }
  void RemoveAllItems() override { m_view->Refresh(false); }
  // The records go out of the shared collection first, followed by a single relayout for the whole
  // batch, because the view paints from that collection.
  void RemoveItems(const int* ids, int count) override {
    for (int i = 0; i < count; ++i) DisplayedItems().RemoveById(ids[i]);
    m_view->Relayout(13, false);
  }
  void Arrange(int layoutFlags, int scrollToId) override {
    m_view->Relayout(layoutFlags, scrollToId != 0);
  }
  void PlaceNewItems() override { m_view->Relayout(13, false); }
  void UpdateScrollBars(int scrollToId) override { m_view->UpdateScrollBars(scrollToId != 0); }
  // Selection is kept in the displayed items themselves, so the queries here go to the collection
  // and not to the window.
  int GetFirstSelectedId() override { return DisplayedItems().GetFirstSelectedId(); }
  ThumbItem* GetFirstSelectedItem() override { return DisplayedItems().GetFirstSelected(); }
  int GetSelectedIds(int* out, int capacity) override {
    return DisplayedItems().GetSelectedIds(out, capacity);
  }
  int GetSelectedDocs(ThumbItem** out, int capacity) override {
    return DisplayedItems().GetSelectedItems(out, capacity);
  }
  void SelectAll() override { m_view->SelectAll(true); }
  void SelectOnly(int id) override { m_view->SelectOnly(id); }
  // Replaces the selection: items whose id is not in the list are deselected, so an empty list
  // clears everything. Ids that are not displayed are ignored, and one repaint at the end covers
  // all changes.
  void SelectIds(const std::vector<int>& ids) override {
    for (int i = 0; i < DisplayedItems().GetSize(); ++i) {
      if (ThumbItem* item = DisplayedItems().GetAt(i))
        item->Selected = std::find(ids.begin(), ids.end(), item->Id) != ids.end() ? 1 : 0;
    }
    m_view->Refresh(false);
  }
  void ScrollIntoView(int id) override { m_view->EnsureItemVisible(id); }
  void RefreshItem(ThumbItem* item) override { m_view->RefreshItem(item); }
  // Reload and redraw share one view method here and differ only in its second argument, false for
  // a reload and true for a redraw.
  void ReloadItem(int id) override { m_view->RedrawItem(id, false, false); }
  void RedrawItem(int id) override { m_view->RedrawItem(id, true, false); }
  void SetFontSize(int tenthsOfPoint) override { m_view->SetFontSize(tenthsOfPoint); }
  void SetSingleSelection(bool) override {}
  bool ScrollToGroupHeading(int group) override { return m_view->ScrollToGroupHeading(group); }

 private:
  CThumbListView* m_view;
};

// Runs a pane operation that may show a modal dialog: the busy flag is
// set meanwhile, and the requests queued by other programs run afterwards.
template <class Operation>
void RunBusy(CDataShowPane* pane, Operation operation) {
  // The earlier state is remembered so that calls can nest: an inner call finds the flag already
  // set and leaves both the flag and the queue to the outermost one.
  const BYTE wasBusy = AppBusy;
  AppBusy = 1;
  operation();
  if (!wasBusy) {
    // With a queue callback the flag is still 1 when the callback starts and is not reset here, so
    // clearing it is left to the callback. Only without one is it cleared directly.
    if (pane->Host().processImportQueue)
      pane->Host().processImportQueue();
    else
      AppBusy = 0;
  }
}

// The pane's thumbnail-with-list view while it shows mode 6, else null.
CThumbListView* ThumbListViewOf(CDataShowPane* pane) {
  // The mode is tested before the window is looked up, so a list view that exists while another
  // mode is active is not used. The cast also gives null when no window has that id.
  if (pane->GetViewMode() != 6) return nullptr;
  return dynamic_cast<CThumbListView*>(
      pane->FindWindow(static_cast<int>(PaneViewKind::ThumbnailsWithList)));
}

}  // namespace

// The document list is delegated to its own maker. Null means that the kind is not served here, so
// the caller has to cope with it.
std::unique_ptr<IPaneView> MakeThumbPaneView(PaneViewKind kind, CDataShowPane* pane,
                                             const ThumbPaneSettings& settings) {
  if (kind == PaneViewKind::DocumentList) return MakeDocListPaneView(kind, pane, settings);
  if (kind == PaneViewKind::ThumbnailsWithList)
    return std::make_unique<CThumbListPaneView>(pane, settings);
  if (kind != PaneViewKind::Thumbnails) return nullptr;
  return std::make_unique<CThumbPaneView>(pane, settings);
}

void InstallThumbPaneView(ThumbPaneSettings settings) {
  // The lambda holds its own copy of the settings for as long as the factory is installed. The
  // callbacks in it are still called at each use, so they deliver current values; exportPlace is
  // copied as a pointer only.
  SetPaneViewFactory([settings](PaneViewKind kind, CDataShowPane* pane) {
    return MakeThumbPaneView(kind, pane, settings);
  });
}

// The order of the tests matters. Export comes first because it needs only the pane's selection
// and works without a thumbnail view. The mode 6 list is tried next, then the view of modes 1 to
// 5. For the codes that concern one document, the argument carries its id. False leaves the
// operation to the caller; true can also mean that it was recognised but nothing was done.
bool RunThumbPaneOperation(CDataShowPane* pane, int code, LPARAM argument) {
  CThumbPaneView* view = CThumbPaneView::Of(pane);
  if (code == 6) {
    const int room = std::max(DisplayedItems().GetSize(), 1);
    std::vector<ThumbItem*> items(static_cast<size_t>(room));
    const int count = pane->GetSelectedItems(items.data(), room);
    items.resize(static_cast<size_t>(std::max(count, 0)));
    ExportContext context;
    context.store = &TheFilingStore();
    context.owner = pane;
    context.exportPlace = view ? view->ExportPlace() : &PrivateExportPlace();
    // Follows the same protocol as RunBusy: only the outermost holder of the flag works the queue
    // or clears the flag.
    const BYTE wasBusy = AppBusy;
    AppBusy = 1;
    ExportDocuments(context, items);
    if (!wasBusy) {
      if (pane->Host().processImportQueue)
        pane->Host().processImportQueue();
      else
        AppBusy = 0;
    }
    return true;
  }
  // Outside mode 6 the pointer is null and control falls through to the thumbnail view's branch
  // below, which handles the same three codes.
  if (CThumbListView* list = ThumbListViewOf(pane);
      list && (code == 3 || code == 4 || code == 11)) {
    const int id = static_cast<int>(argument);
    RunBusy(pane, [&] {
      if (code == 3)
        list->UnstackOnePage(id);
      else if (code == 4)
        list->UnstackAllPages(id);
      else
        list->ReorderStack(id);
    });
    return true;
  }
  if (code == 3 || code == 4 || code == 11) {
    const int mode = pane->GetViewMode();
    if (!view || mode < 1 || mode > 5) return false;
    const int id = static_cast<int>(argument);
    // Page order is dealt with before the search test because it takes no page out of the stack,
    // so it stays available among search results. Codes 3 and 4 are reported as handled there
    // without doing anything.
    if (code == 11) {
      RunBusy(pane, [&] { view->View()->ReorderStack(id); });
      return true;
    }
    // Pages leave a stack only in its own folder, never among search results.
    if (TheFilingStore().CurrentFolder().NodeKind & NODE_SEARCH) return true;
    if (code == 3)
      view->View()->UnstackOnePage(id);
    else
      view->View()->UnstackAllPages(id);
    return true;
  }
  // Target 0 means no document to stack onto, and false for drop means that a name is asked for.
  if (code == 33) return StackPaneDocuments(pane, 0, false);
  if (CThumbListView* list = ThumbListViewOf(pane); list && code == 12) {
    // A document's title is edited in place; a stack's goes to the pane's dialog.
    ThumbItem* item = DisplayedItems().FindById(static_cast<int>(argument));
    if (item) list->BeginTitleEdit(item->Id, item->IsStack ? 1 : 2);
    return true;
  }
  if (code == 12) {
    const int mode = pane->GetViewMode();
    if (!view || mode < 1 || mode > 5) return false;
    CThumbItemWnd* wnd = view->View()->FindItemWnd(static_cast<int>(argument));
    ThumbItem* item = DisplayedItems().FindById(static_cast<int>(argument));
    // An id without an item window or without a displayed item still counts as handled, so the
    // caller does not try the edit another way.
    if (!wnd || !item) return true;
    // && binds tighter than ?:, so the value 1 needs both conditions. A stack in mode 1 gets 1; a
    // stack in mode 3 and a single document in mode 1 both get 2.
    wnd->BeginTitleEdit(item->IsStack && mode == 1 ? 1 : 2);
    return true;
  }
  return false;
}

// Reached from operation 33 and from the views themselves through StackDocuments. True says that a
// suitable view was found; what CreateStack achieved, or whether the user cancelled, is not
// reported.
bool StackPaneDocuments(CDataShowPane* pane, int targetId, bool drop) {
  if (CThumbListView* list = ThumbListViewOf(pane)) {
    RunBusy(pane, [&] { list->CreateStack(targetId, drop); });
    return true;
  }
  CThumbPaneView* view = CThumbPaneView::Of(pane);
  const int mode = pane->GetViewMode();
  if (!view || mode < 1 || mode > 5) return false;
  RunBusy(pane, [&] { view->View()->CreateStack(targetId, drop); });
  return true;
}

// Picks the view as StackPaneDocuments does: mode 6 first, then modes 1 to 5. The outcome of the
// drop itself is not returned.
bool DropStackOnThumbItem(CDataShowPane* pane, int targetId) {
  if (CThumbListView* list = ThumbListViewOf(pane)) {
    list->DropStackOnItem(targetId);
    return true;
  }
  CThumbPaneView* view = CThumbPaneView::Of(pane);
  const int mode = pane->GetViewMode();
  if (!view || mode < 1 || mode > 5) return false;
  view->View()->DropStackOnItem(targetId);
  return true;
}
