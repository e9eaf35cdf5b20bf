// The thumbnail view of view modes 1 to 5: one item per displayed document
// or stack (plus a pool of spare items), placed at their stored positions or
// arranged evenly in a sort order with classification headings; its own
// scroll bars, selection, rubber band, keys, the feedback of drags inside it
// and the menu of its background. Only the items in sight own a toolkit
// window, taken from a second pool and handed back as they scroll away.
#pragma once

#include <wx/dcclient.h>
#include <wx/font.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ole_date.h"
#include "platform/ui/drag.h"
#include "platform/ui/draw.h"
#include "platform/win/wintypes.h"
#include "resources/quillary/command_ids.h"
#include "store/stack_changes.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_view_host.h"

struct ThumbItem;

// The data pane asks the view to arrange itself with this command.
using resources::cmd::ID_ARRANGE_EVENLY;

// Drop effects the view answers while documents are dragged over it.
constexpr int kDropStackOnItem = 64;
constexpr int kDropFreePlacement = 32;

class CThumbView : public wxWindow {
  friend class CThumbItemWnd;

 public:
  explicit CThumbView(IThumbViewHost* host);
  ~CThumbView() override;

  // Created as a hidden child with control id 2003.
  bool Create(wxWindow* parent, int id = 2003);
  IThumbViewHost* Host() const { return m_host; }

  // ---- fonts ----
  void SetFontSize(int tenthsOfPoint);
  const wxFont& BoldFont() const { return m_boldFont; }
  const wxFont& NormalFont() const { return m_normalFont; }
  const wxFont& UnderlinedFont() const { return m_underlinedFont; }
  const wxFont& HeadingFont() const { return m_headingFont; }

  // ---- item windows ----
  int AddItem(ThumbItem* item, int width, int height, int x, int y);
  int RemoveItemWindowAt(int index);
  void ReleaseItemWindows();
  CThumbItemWnd* FindItemWnd(int id) const;
  int FindItemIndex(int id) const;
  int GetShownCount() const { return static_cast<int>(m_shown.size()); }
  CThumbItemWnd* GetShownAt(int index) const { return m_shown[static_cast<size_t>(index)]; }
  int GetPoolSize() const { return static_cast<int>(m_pool.size()); }
  // The toolkit windows made for items so far (in sight or spare).
  int GetItemWindowCount() const { return m_canvasCount; }
  // Removes the documents' windows and items (deleted documents); 0.
  int RemoveItems(const int* ids, int count);
  // The same without locking window updates: true when an id had no window.
  bool RemoveItemsChecked(const int* ids, int count);
  // Re-reads a document's row and thumbnail and binds its window again.
  void RefreshItem(ThumbItem* item);
  void RefreshItemWnd(int id);  // re-reads the shown record and re-lays the window out
  void RedrawItemWnd(int id);   // asks the text state again and repaints the window

  // ---- stacks (thumb_view_stacks.cpp) ----
  // A drop of the selection onto a document or stack with the stacking
  // effect: on a shared desktop under the desktop's lock file and the
  // documents' item locks, then stacked through the host.
  void DropStackOnItem(int targetId);
  // Makes a stack of the selected documents (and the target, 0 none); with
  // `drop` no name is asked and the target's title and place are kept.
  void CreateStack(int targetId, bool drop);
  void UnstackOnePage(int id);
  void UnstackAllPages(int id);
  void ReorderStack(int id);
  void UnstackOnePageAt(int index);
  void SplitStackPage(int index);
  void UnstackAllPagesAt(int index);
  void ReorderStackAt(int index);
  // Dissolves the stack of window `index` into `count` pages laid out by
  // `layout`, then lets `select` pick among the new items (their ids in page
  // order).
  void DissolveStack(int index, const ItemRecord& stack, int count, DissolveLayout layout,
                     const std::function<void(const std::vector<int>&)>& select);
  // Swaps the stack's window for windows of its pages; their item ids.
  std::vector<int> ShowDissolvedStack(int index, const std::vector<PlacedPage>& pages);
  // How pages leaving a stack are placed under the host's arrange flags.
  PagePlacement CurrentPagePlacement() const;

  // ---- placement and arrangement ----
  void PlaceNewItems();
  void Arrange(int sortKey, bool resetScroll);
  void ComputeArrangeOrder(int sortKey);
  void UpdateScrollBars(bool resetScroll);
  void SetScrollRanges(bool resetScroll, int right, int bottom);
  int GetScrollX() const { return m_scrollX; }
  int GetScrollY() const { return m_scrollY; }
  bool HasHScroll() const { return m_hBar; }
  bool HasVScroll() const { return m_vBar; }
  // A scroll command (codes 0-7, 16, 17) as the scroll bar or the wheel
  // sends it.
  void ScrollCommand(bool vertical, int code, int position);

  // ---- selection ----
  int GetFirstSelectedId() const;
  ThumbItem* GetFirstSelectedItem() const;
  int GetFirstSelectedIndex() const;
  int GetSelectedIds(int* out, int bound) const;
  int GetSelectedDocs(ThumbItem** out, int bound) const;
  void SelectAll();
  void SelectOnly(int id);
  void SelectIds(const std::vector<int>& ids);
  void SelectOnlyIndex(int index);
  void EnsureItemVisible(int id);
  int CountSelected(int mask) { return m_host->CountSelected(mask); }
  void HandleKey(int kind, UINT vk);
  // A key of the toolkit pressed (down) or let go in the view or in one of
  // its documents: only the first press of a held key acts. True for the
  // keys the view acts on (arrows, Home, End, Enter, Delete), which go no
  // further: the toolkit would otherwise move the focus with an arrow.
  bool ToolkitKey(bool down, int keyCode);
  void ForgetKeys() { m_keysDown.clear(); }
  // While the view or one of its documents' windows holds the keyboard
  // focus, the document the keys act on (the first selected, else the first
  // one, row by row), which shows a dotted frame; 0 otherwise.
  int KeyFocusDocumentId() const;

  // ---- drags ----
  int StartDragSelection(int x, int y);
  void DrawDragFrames(bool show, int x, int y);
  int TrackDragOver(int x, int y);
  void EndDragOver();
  void HideDragFrames(int x, int y);
  void MoveSelection(int dx, int dy);
  void ClearDragRects() { m_dragRects.clear(); }
  int GetDropTargetId() const { return m_dropTargetId; }
  int GetDropTargetIdAt(int x, int y) const;
  POINT DragStart() const { return {m_dragStartX, m_dragStartY}; }
  POINT DragStartScroll() const { return {m_dragStartScrollX, m_dragStartScrollY}; }
  bool IsBandActive() const { return m_bandActive; }
  const platform::ui::CXorFrames& Frames() const { return m_frames; }
  // Item windows lie over the view: each paints the view's frames that
  // cross it, last, so bands and drag frames show over the thumbnails.
  void PaintItemFrames(wxWindow* child, wxDC& dc) const;

  // The background menu, built as it would be shown (owned by the caller).
  wxMenu* BuildPaneMenu();
  // A left press on the background (also from an item window's empty corner).
  void BackgroundLeftDown(const wxPoint& point);
  // Runs a view command (the menu's or one posted to the view).
  void RunCommand(int id);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnFocusLost(wxFocusEvent& event);
  void OnIdleKeyFocus(wxIdleEvent& event);
  int KeyDocumentId() const;
  void OnLeftDown(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnMenu(wxCommandEvent& event);
  LRESULT OnThumbOpen(WPARAM id, LPARAM);
  LRESULT OnThumbHover(WPARAM id, LPARAM);
  LRESULT OnDataPaneOp(WPARAM code, LPARAM argument);
  LRESULT OnVScrollMessage(WPARAM wParam, LPARAM);
  LRESULT OnHScrollMessage(WPARAM wParam, LPARAM);
  void EndBand(bool apply);
  void RefreshFramesOver(const RECT& rect);
  void XorFrame(const RECT& rect, int thickness);
  void ScrollContent(int dx, int dy);
  // Scrolls the least that brings the items of these ids into sight (their
  // start, when they do not fit), within the scroll ranges.
  void RevealItems(const std::vector<int>& ids);
  void StoreMoved(const std::vector<CThumbItemWnd*>& windows);
  bool IsRealFolderNode(bool excludeSearch) const;
  // The local time now; with `midnight` today at 00:00.
  static COleDateTime LocalNow(bool midnight);
  // Arrange by position (auto-arrange) or only the scroll ranges, then the
  // item count in the status bar.
  void Relayout();
  // Shows the stack of window `index` as the database holds it (the whole
  // folder again when the stack cannot be read).
  void ResyncStack(int index);

  // ---- toolkit windows of the items in sight ----
  // Gives the items in sight a window and takes it from the others (now,
  // or once the current event is done).
  void SyncItemWindows();
  void ScheduleItemWindows();
  void FlushItemWindows() {
    if (m_syncPending) SyncItemWindows();
  }
  // The item's window, bound now if it has none.
  CThumbItemCanvas* WindowFor(CThumbItemWnd* item);
  void ReleaseWindowOf(CThumbItemWnd* item);
  unsigned NextStacking() { return ++m_stacking; }
  // A device context of the view to measure titles with; kept for a batch
  // of items (until the current event is done).
  wxDC& MeasureDC();
  // A width the title cannot exceed in the normal font: the sum of its
  // characters' own widths (each measured once per font) with room for
  // rounding and kerning. A title whose bound fits inside its picture
  // leaves the item's size alone and is measured only when painted.
  int CaptionWidthBound(std::string_view title);
  // The sum of the title's characters' own widths: close to its width, to
  // lay out a document whose title is not measured yet.
  int CaptionWidthEstimate(std::string_view title);
  // Measures the titles of the first `count` documents (all with -1) whose
  // width is still estimated; true when a document's size changed.
  bool MeasureEstimatedCaptions(int count = -1);
  // The sum of the title's characters' widths, each measured once per font;
  // the number of characters in `count`.
  int CharacterWidths(std::string_view title, int* count);
  // Measures the estimated titles when the view is idle, a share at each
  // idle turn, and lays the documents out again once all are measured when
  // that changed their sizes.
  void ScheduleCaptionMeasuring();
  void OnIdleMeasure(wxIdleEvent& event);
  // Before an arrangement: the titles of the documents that the arrangement
  // brings into sight, and of all before them, are measured.
  void MeasureCaptionsInSight(int clientWidth, int clientHeight, int vScroll, int hScroll,
                              bool resetScroll);

  IThumbViewHost* m_host;
  std::vector<CThumbItemWnd*> m_shown;
  std::unordered_map<int, CThumbItemWnd*> m_byId;  // the shown items by item id
  std::vector<CThumbItemCanvas*> m_spareCanvases;
  int m_canvasCount = 0;
  bool m_syncPending = false;
  bool m_destroying = false;
  unsigned m_stacking = 0;
  std::unique_ptr<wxClientDC> m_measureDc;
  std::vector<short> m_charWidths;     // by character code (lead byte << 8 | trail); -1 unknown
  bool m_measurePending = false;       // estimated titles wait for the idle view
  bool m_measureChanged = false;       // a title measured so far widened its document
  int m_lastLayout = 0;                // 1 arranged, 2 scroll ranges only (stored places)
  // The items just given a place: the next scroll ranges, once the view is
  // laid out, bring them into sight (unless the content goes back to the
  // origin).
  std::vector<int> m_revealIds;
  std::vector<CThumbItemWnd*> m_pool;  // null while the entry's window is shown
  int m_scrollX = 0, m_scrollY = 0;
  bool m_hBar = false, m_vBar = false;
  int m_hMax = 0, m_vMax = 0, m_hPage = 0, m_vPage = 0;
  wxFont m_boldFont, m_normalFont, m_underlinedFont, m_headingFont;
  std::vector<RECT> m_dragRects;
  bool m_dragFramesShown = false;
  POINT m_lastFramePoint{0, 0};
  int m_dragStartX = 0, m_dragStartY = 0;
  int m_dragStartScrollX = 0, m_dragStartScrollY = 0;
  int m_dropTargetId = 0;
  bool m_bandActive = false;
  platform::ui::CDrag m_bandDrag{[this] { EndBand(false); }};
  // Keys seen going down and not yet up: a press of one of them is a
  // repeat. Kept here because the toolkit's own repeat flag also marks a
  // first press whose event another window saw before this one.
  std::set<int> m_keysDown;
  // The document last painted as the one the keys act on.
  int m_keyFocusShown = 0;
  int m_bandAnchorX = 0, m_bandAnchorY = 0;
  RECT m_band{};
  bool m_inScrollUpdate = false;
  bool m_inSize = false;
  platform::ui::CXorFrames m_frames;

  wxDECLARE_EVENT_TABLE();
};
