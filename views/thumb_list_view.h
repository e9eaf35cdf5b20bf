// The thumbnail-with-list view of view mode 6: one row per displayed
// document, a small picture with the texts beside it, in as many columns as
// fit, with a heading row before every classification group. Rows are not
// windows: the view paints them all into one memory bitmap and keeps its own
// scroll bars. The documents, their order and selection live in the
// displayed-item collection; the view keeps no list of its own.
#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "views/thumb_list_layout.h"

class IThumbViewHost;
struct ThumbItem;

class CThumbListView : public wxWindow {
 public:
  CThumbListView(wxWindow* parent, int id, IThumbViewHost* host);

  void SetFontSize(int tenthsOfPoint);
  // Content extent and scroll bars; reset scrolls back to the top left.
  void UpdateScrollBars(bool reset);
  // Scroll bars and a full repaint; a non-zero key re-sorts first (13
  // keeps the order).
  void Relayout(int sortKey, bool reset);
  // Repaints one document's row; clearInfo builds its texts again.
  void RedrawItem(int id, bool clearInfo, bool updateNow);
  void EnsureItemVisible(int id);
  // Scrolls a group's heading row to the top; false when there is none.
  bool ScrollToGroupHeading(int group);
  void SelectAll(bool on);
  void SelectOnly(int id);
  int GetScrollX() const { return m_scrollX; }
  int GetScrollY() const { return m_scrollY; }

  // The document under a client point and its area code, null for none.
  ThumbItem* HitTest(int x, int y, int* area);
  // Client rectangles of a document's row; false when it is not shown.
  bool GetItemAreas(int id, ThumbListAreas* areas);
  // Content top of a group's heading, -1 when the group has no documents.
  int GetGroupHeadingTop(int group);

  // ---- stack operations (database work through store/stack_changes.h) ----
  // Combines the selection (and the target, 0 none) into a stack; without
  // `drop` the name is asked.
  void CreateStack(int targetId, bool drop);
  // Locks and checks the dropped documents, then stacks them onto the target.
  void DropStackOnItem(int targetId);
  void UnstackOnePage(int id);
  void UnstackAllPages(int id);
  void ReorderStack(int id);
  // Shows the previous (TLA_PREV_PAGE) or next page of a stack.
  void FlipStackPage(int id, int area);

  // The layout entries of the collection, in its order (memo documents and
  // two-line captions measured with the view's fonts).
  std::vector<ThumbListEntry> Entries();

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDouble(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);

  void ReportStackFailure();
  // Shows the stack as the database now holds it, or the folder when the
  // stack is gone.
  void ResyncStack(int id);
  void AfterStackChange();
  void ScrollBy(int orient, int code, int amount);
  void DrawHeading(wxDC& dc, int group, int y);
  void DrawDocumentRow(wxDC& dc, ThumbItem* item, const ThumbListEntry& entry, int x, int y);
  void DrawMemoRow(wxDC& dc, ThumbItem* item, const ThumbListEntry& entry, int x, int y);
  void FillPicture(ThumbItem* item);
  std::string CaptionText(const ThumbItem* item) const;
  const std::string& InfoText(ThumbItem* item);
  void InvalidateCell(int id);

  IThumbViewHost* m_host;
  wxFont m_baseFont, m_boldFont, m_headingFont, m_infoFont, m_memoFont;
  int m_scrollX = 0, m_scrollY = 0;
  int m_contentW = 0, m_contentH = 0;
  bool m_hasH = false, m_hasV = false;
  int m_pageX = 0, m_pageY = 0;
  bool m_inScrollUpdate = false;

  wxDECLARE_EVENT_TABLE();
};

// True for a memo document, drawn as a note.
bool IsMemoDocument(const ThumbItem& item);
