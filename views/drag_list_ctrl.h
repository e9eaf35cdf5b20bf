// CDragListCtrl: a report-style list whose rows the user reorders by
// dragging them and sorts by clicking a column heading. It keeps no data of
// its own: each row's item data is its index in the owner's rows (distinct,
// 0 to count - 1), and the owner reads the rows' order back when it needs
// it. The page order dialog lists a stack's pages in one.
#pragma once

#include <wx/cursor.h>
#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "platform/ui/drag.h"

class wxPopupWindow;

// The images dragged beside the pointer when rows of a report list are
// dragged: one row shows its icon and its text (cut with "..." before a
// whole character), several rows an outline of each row's icon and a line
// across its label.
wxBitmap MakeRowDragImage(const wxListCtrl& list, long row);
wxBitmap MakeSelectionDragImage(const wxListCtrl& list);

// The drag image of a list's selected rows while a drag runs: made when it
// begins, moved with the pointer (list client coordinates), gone at the end.
class CListDragImage {
 public:
  ~CListDragImage() { End(); }
  void Begin(wxListCtrl& list, const wxPoint& point);
  void Move(const wxPoint& point);
  void End();
  // Hidden while the pointer is away from the list, shown again on return.
  void Show(bool show);
  bool IsShown() const;

 private:
  wxListCtrl* m_list = nullptr;
  wxPopupWindow* m_window = nullptr;
  wxPoint m_hotSpot;
};

class CDragListCtrl : public wxListCtrl {
 public:
  CDragListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxLC_REPORT);
  ~CDragListCtrl() override;

  // The arrow and no-drop cursors; the owner calls it once after creation.
  void LoadDragCursors();
  // Sorts the rows by the text of a column: another click on the same
  // heading reverses the direction, a new heading sorts ascending. Column 2
  // sorts numbers up to six digits by value.
  void SortByColumn(int column);

  // The rows' item data from top to bottom.
  std::vector<long> GetRowOrder() const;

  // The drag as the mouse drives it, for the event handlers and tests:
  // starts a drag of the selected rows, follows the pointer (list client
  // coordinates) and drops; a cancel (Escape, another button, ... as the
  // window layer decides) moves no row.
  void BeginRowDrag(const wxPoint& point);
  void TrackRowDrag(const wxPoint& point);
  void EndRowDrag();
  void CancelRowDrag();
  bool IsDragging() const { return m_dragging; }
  int GetDropIndex() const { return m_dropIndex; }
  bool IsDropAllowed() const { return m_dropAllowed; }

  // The gap before which rows dropped at `point` would go (the row count:
  // after the last row); -1 when none.
  int GapAt(const wxPoint& point) const;

 private:
  static int wxCALLBACK CompareItems(wxIntPtr a, wxIntPtr b, wxIntPtr descending);
  static int wxCALLBACK OrderCompare(wxIntPtr a, wxIntPtr b, wxIntPtr order);
  bool IsSelectedRow(long row) const;
  void ShowInsertionLine(bool show);

  void OnColumnClick(wxListEvent& event);
  void OnBeginDrag(wxListEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnRightButton(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);

  int m_sortColumn = -1;
  bool m_descending = true;
  bool m_dragging = false;
  CListDragImage m_dragImage;
  wxCursor m_arrowCursor;
  wxCursor m_noDropCursor;
  int m_dropIndex = -1;
  bool m_dropAllowed = false;
  wxWindow* m_insertionLine = nullptr;
  platform::ui::CDrag m_rowDrag{[this] { CancelRowDrag(); }};

  // The sort keys by item data, filled just before a sort.
  static std::vector<std::string> s_sortKeys;
};
