// Input of the thumbnail-with-list view: presses on a row's parts with the
// selection rules of Ctrl and Shift, the drag of the selection and the
// feedback of drags over the view, the stack page buttons, hover, the
// rubber band, keys and the in-place title edit.
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>

#include "common/system_utils.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_layout.h"
#include "views/thumb_list_view.h"
#include "views/thumb_title_edit.h"
#include "views/thumb_view_host.h"
#include "views/thumb_view_menus.h"

namespace {

constexpr UINT VK_RETURN_KEY = 0x0D;
// The codes 0x23 to 0x28 are End, Home, Left, Up, Right and Down in one run, so OnKeyDown tests
// them as a single range from VK_END_KEY to VK_DOWN_KEY.
constexpr UINT VK_END_KEY = 0x23;
constexpr UINT VK_DOWN_KEY = 0x28;
constexpr UINT VK_DELETE_KEY = 0x2E;

// A rectangle without width or height counts as empty. A band that has just begun is such a
// rectangle, and the callers skip its XOR drawing.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Edges that merely touch do not meet: with a right edge at 10 and a left edge at 10, the test is
// 10 < 10 and fails.
bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Sorts the two corners, so a band drawn up or to the left still has left <= right and top <=
// bottom, as Empty and Meets expect.
RECT Span(POINT a, const wxPoint& b) {
  return RECT{std::min<LONG>(a.x, b.x), std::min<LONG>(a.y, b.y), std::max<LONG>(a.x, b.x),
              std::max<LONG>(a.y, b.y)};
}

RECT Offset(const RECT& r, int dx, int dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool IsTitleArea(int area) { return area == TLA_TITLE_BAND || area == TLA_CAPTION; }
bool IsItemArea(int area) { return area == TLA_PICTURE || area == TLA_INFO || area == TLA_CELL; }
bool IsPageButton(int area) { return area == TLA_PREV_PAGE || area == TLA_NEXT_PAGE; }

// Nodes where several documents may be selected together by a click on a
// title: none, a root category, or a real folder.
bool TitleClickAdds() {
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  return kind == 0 || (kind & NODE_LEVEL_ROOT) || IsRealFolderNodeShown();
}

// A rubber band selects only in a real folder (not a root, not search
// results).
bool BandAllowed() {
  // Unlike TitleClickAdds, kind 0 and root categories are refused here, so on those nodes a press
  // on empty space just clears the selection.
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  return kind != 0 && !(kind & NODE_LEVEL_ROOT) && IsRealFolderNodeShown();
}

}  // namespace

// Returns early when the state would not change, so the host hears of real changes and not of
// repeated calls. The id goes along when a document is selected, 0 when one is deselected.
void CThumbListView::SetItemSelected(ThumbItem* item, bool on) {
  if (!item || (item->Selected != 0) == on) return;
  item->Selected = on ? 1 : 0;
  InvalidateCell(item->Id);
  m_host->SelectionChanged(on ? item->Id : 0);
}

// The operation is posted, not sent, so the pane handles it after the current mouse or key handler
// has returned.
void CThumbListView::PostOp(int code, LPARAM argument) {
  PostMessage(m_host->PaneHwnd(), WM_THUMB_DATAPANE_OP, static_cast<WPARAM>(code), argument);
}

LRESULT CThumbListView::OnDataPaneOp(WPARAM code, LPARAM argument) {
  PostOp(static_cast<int>(code), argument);
  return 1;
}

// ---- left button ----

void CThumbListView::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  int area = 0;
  ThumbItem* item = HitTest(event.GetX(), event.GetY(), &area);
  // The area and id of the press are kept for the later events: OnLeftUp chooses its branch by
  // where the press began, wherever the pointer is by then. Area 0 stands for empty space.
  m_leftArea = item ? area : 0;
  m_pressedId = item ? item->Id : 0;
  if (!item) {
    BeginRubberBand(event.GetPosition());
  } else if (IsTitleArea(area)) {
    ClickTitleArea(item, area, true);
  } else if (IsItemArea(area)) {
    PressItem(item, event);
  } else if (IsPageButton(area)) {
    PressPageButton(item, area);
  }
}

void CThumbListView::PressItem(ThumbItem* item, const wxMouseEvent& event) {
  bool ctrl = event.ControlDown();
  bool shift = event.ShiftDown();
  // Ctrl and Shift together start no press, nor does a left press while a right press (state 2) is
  // held. m_pressState is then not 1, so OnLeftUp will not call FinishPress for it.
  if ((ctrl && shift) || m_pressState == 2) return;
  m_pressState = 1;
  // No multiple selection among search results or outside the real folders.
  if (IsVirtualNodeShown()) ctrl = shift = false;
  // Must be read before the selection changes below, because FinishPress decides by the state the
  // document had before the press.
  m_priorSelected = item->Selected != 0;
  m_pressModifiers = ctrl || shift;
  // Whatever might take documents out of a selection waits for the release. A Ctrl press on a
  // selected document and a plain press on one of several selected leave the selection whole, so
  // that a drag can still carry all of it.
  if (m_pressModifiers)
    SetItemSelected(item, true);
  else if (!item->Selected)
    SelectOnly(item->Id);
  // Paints the new selection at once, before a drag can start and draw its XOR frames over the
  // view.
  Update();
  m_pressPoint = event.GetPosition();
  m_dragStarted = false;
  m_dragResult = 0;
  if (!HasCapture()) CaptureMouse();
}

// The end of a press on a document: without a drop, a Ctrl or Shift click
// toggles it and a plain click on a selected one keeps it alone.
void CThumbListView::FinishPress() {
  if (HasCapture()) ReleaseMouse();
  // A result of 0 means that nothing was dropped. Such a press is finished like a click, even if a
  // drag had started.
  const bool dropped = m_dragStarted && m_dragResult != 0;
  m_pressState = 0;
  m_dragStarted = false;
  if (dropped) return;
  // The document is looked up again by id, since the list may have changed during a drag and a
  // pointer kept from the press could be stale.
  ThumbItem* item = ThumbItems().FindById(m_pressedId);
  if (!item) return;
  // With Ctrl on an unselected document, the press selected it and this call changes nothing. On a
  // selected one, m_priorSelected is true and it is deselected now. A plain click on an unselected
  // document was already settled by PressItem.
  if (m_pressModifiers)
    SetItemSelected(item, !m_priorSelected);
  else if (m_priorSelected)
    SelectOnly(item->Id);
}

void CThumbListView::ClickTitleArea(ThumbItem* item, int kind, bool left) {
  if (item->Selected) {
    // A click on a selected document's title edits it on release; a right
    // click takes it out of the selection.
    if (left) {
      m_titleEditKind = kind;
      m_titleEditId = item->Id;
    } else {
      SetItemSelected(item, false);
    }
    return;
  }
  // On nodes that allow it, a title click adds the document to the selection without Ctrl;
  // elsewhere it replaces the selection.
  if (TitleClickAdds()) {
    SetItemSelected(item, true);
  } else {
    SelectOnly(item->Id);
  }
}

void CThumbListView::OnLeftUp(wxMouseEvent& event) {
  if (IsTitleArea(m_leftArea)) {
    ReleaseTitleArea(event.GetPosition());
  } else if (IsItemArea(m_leftArea)) {
    if (m_pressState == 1) FinishPress();
  } else if (IsPageButton(m_leftArea)) {
    ReleasePageButton();
  } else if (m_leftArea == 0) {
    // When End reports false the band is dropped without selecting. EndRubberBand then finds no
    // active band, and just releases the capture and repaints.
    if (m_bandActive && !m_bandDrag.End()) CancelRubberBand();
    EndRubberBand();
  }
  m_leftArea = 0;
}

void CThumbListView::ReleaseTitleArea(const wxPoint& point) {
  int area = 0;
  ThumbItem* item = HitTest(point.x, point.y, &area);
  // The edit opens if the release falls on the same document and the same title part as the press,
  // so moving off the title before letting go calls it off.
  if (item && item->Id == m_pressedId && m_titleEditKind != 0 && area == m_titleEditKind)
    BeginTitleEdit(item->Id, m_titleEditKind);
}

void CThumbListView::OnLeftDouble(wxMouseEvent& event) {
  int area = 0;
  ThumbItem* item = HitTest(event.GetX(), event.GetY(), &area);
  m_leftArea = item ? area : 0;
  m_pressedId = item ? item->Id : 0;
  if (!item) return;
  // The toolkit reports the second press of a quick pair as a double click instead of a press.
  // Page buttons therefore treat it as a normal press, so that fast clicking flips a page each
  // time; the release then completes it through m_leftArea.
  if ((area == TLA_PICTURE || area == TLA_INFO) && m_pressState == 0)
    m_host->OpenItem(item->Id);
  else if (IsPageButton(area))
    PressPageButton(item, area);
}

void CThumbListView::OnMiddleDown(wxMouseEvent&) { SetFocus(); }

// ---- page buttons ----

void CThumbListView::PressPageButton(ThumbItem* item, int area) {
  SelectOnly(item->Id);
  const ItemRecord& stack = item->StackRecord;
  // At either end of the stack the press just beeps: on page 3 of 3, Next stops here.
  // m_pressedButton is not set, so the release has nothing to flip.
  if ((area == TLA_NEXT_PAGE && stack.PageNo >= stack.PageCount) ||
      (area == TLA_PREV_PAGE && stack.PageNo <= 1)) {
    wxBell();
    return;
  }
  m_pressedButton = area;
  m_buttonLook = true;
  InvalidateCell(item->Id);
  // The capture keeps the moves coming when the pointer leaves the view, so TrackHover can raise
  // and lower the button until the release.
  if (!HasCapture()) CaptureMouse();
}

void CThumbListView::ReleasePageButton() {
  if (HasCapture()) ReleaseMouse();
  if (m_hoverButton) {
    m_hoverButton = 0;
    RefreshRect(platform::ui::ToWxRect(m_hoverRect), false);
  }
  // The button is copied before the field is cleared. The page flips if the button still looks
  // pressed, which TrackHover keeps true while the pointer is over it; letting go elsewhere flips
  // nothing.
  const int pressed = m_pressedButton;
  m_pressedButton = 0;
  if (pressed && m_buttonLook) {
    InvalidateCell(m_pressedId);
    FlipStackPage(m_pressedId, pressed);
  }
  m_buttonLook = false;
}

// ---- mouse move ----

void CThumbListView::OnMouseMove(wxMouseEvent& event) {
  const wxPoint point = event.GetPosition();
  // A press on a document becomes a drag of the selection once the pointer
  // moves beyond the system's drag distance.
  if (m_pressState == 1 && IsItemArea(m_leftArea) && event.LeftIsDown() && !m_dragStarted) {
    const wxPoint d = point - m_pressPoint;
    // Either axis is enough, and the distance itself does not count: with a drag distance of 4, a
    // move of 4 is still a click and 5 starts the drag.
    if (std::abs(d.x) > GetSystemMetrics(SM_CXDRAG) ||
        std::abs(d.y) > GetSystemMetrics(SM_CYDRAG)) {
      // Stays set after DragSelection returns with the button still down, so further moves of the
      // same press do not start a second drag. FinishPress clears it.
      m_dragStarted = true;
      if (HasCapture()) ReleaseMouse();
      // The press point is passed, not the current one, so the frames are offset from where the
      // documents were grabbed.
      m_dragResult = DragSelection(m_pressPoint.x, m_pressPoint.y);
      // The button was let go during the drag: the press ends here.
      if (!wxGetMouseState().LeftIsDown()) {
        FinishPress();
        m_leftArea = 0;
      }
      return;
    }
  }
  if (!m_bandActive) {
    int area = 0;
    ThumbItem* item = HitTest(point.x, point.y, &area);
    if (item) {
      TrackHover(item, area);
      return;
    }
    // A held page button must also learn that the pointer is over empty space, or it would go on
    // looking pressed and flip on release.
    if (m_pressedButton) {
      TrackHover(nullptr, 0);
      return;
    }
  }
  // Reached with a band active, or over empty space without one. In the second case
  // TrackRubberBand just clears the quick property display.
  TrackRubberBand(point);
}

// Works in three cases, in this order: a held page button follows the pointer with its pressed
// look, any other left press just updates the quick property, and with no left press the page
// button under the pointer is highlighted.
void CThumbListView::TrackHover(ThumbItem* item, int area) {
  if (m_pressedButton) {
    const bool look = area == m_pressedButton && item && item->Id == m_pressedId;
    if (look != m_buttonLook) {
      m_buttonLook = look;
      InvalidateCell(m_pressedId);
    }
    return;
  }
  if (m_leftArea != 0) {
    if (item) m_host->RefreshQuickProperty(item->Id);
    return;
  }
  if (!item) return;
  m_host->RefreshQuickProperty(item->Id);
  const int hover = IsPageButton(area) ? area : 0;
  if (hover == m_hoverButton) return;
  m_hoverButton = hover;
  // The capture is held while a button is highlighted, so that the move off it is noticed even
  // when it ends outside the view. A right press (state 2) has its own use of the capture, so it
  // is not released then.
  if (hover && !HasCapture()) CaptureMouse();
  if (!hover && HasCapture() && m_pressState != 2) ReleaseMouse();
  // Repaints the place of the old highlight before m_hoverRect is overwritten; the new place
  // follows below.
  RefreshRect(platform::ui::ToWxRect(m_hoverRect), false);
  m_hoverRect = RECT{};
  ThumbListAreas areas;
  if (hover && GetItemAreas(item->Id, &areas)) {
    m_hoverRect = hover == TLA_PREV_PAGE ? areas.prevPage : areas.nextPage;
    RefreshRect(platform::ui::ToWxRect(m_hoverRect), false);
  }
}

// ---- rubber band ----

void CThumbListView::BeginRubberBand(const wxPoint& point) {
  // The selection is cleared before the test for a band, so a click on empty space deselects on
  // nodes without a band too.
  SelectAll(false);
  if (!BandAllowed()) return;
  if (!m_bandDrag.Begin(this)) return;
  m_bandAnchor = POINT{point.x, point.y};
  m_bandActive = true;
  m_band = RECT{point.x, point.y, point.x, point.y};
}

void CThumbListView::TrackRubberBand(const wxPoint& point) {
  if (!m_bandActive) {
    m_host->RefreshQuickProperty(0);
    return;
  }
  // Outside the client area the view scrolls towards the pointer, 30
  // pixels per move, as far as its range goes.
  const wxSize client = GetClientSize();
  int dx = point.x >= client.x ? thumb_list::kLineStep : (point.x < 0 ? -thumb_list::kLineStep : 0);
  int dy = point.y >= client.y ? thumb_list::kLineStep : (point.y < 0 ? -thumb_list::kLineStep : 0);
  // The step is clamped to the range and then derived again from the real change. With content
  // 1000, page 400 and position 590, a step of 30 gives 600 and dx becomes 10. At the end of the
  // range it becomes 0 and the band is just redrawn.
  const int x = m_hasH ? std::clamp(m_scrollX + dx, 0, std::max(0, m_contentW - m_pageX)) : 0;
  const int y = m_hasV ? std::clamp(m_scrollY + dy, 0, std::max(0, m_contentH - m_pageY)) : 0;
  dx = x - m_scrollX;
  dy = y - m_scrollY;
  if (dx == 0 && dy == 0) {
    const RECT next = Span(m_bandAnchor, point);
    if (SameRect(next, m_band)) return;
    // XOR drawing removes the frame when the same rectangle is drawn again. Old and new must
    // therefore alternate, and m_band must hold exactly what is on the screen.
    if (!Empty(m_band)) m_frames.XorRect(m_band, 1);
    m_band = next;
    if (!Empty(m_band)) m_frames.XorRect(m_band, 1);
    return;
  }
  // The frame comes off before the scroll, while the pixels under it are unchanged. Update then
  // paints the scrolled view at once, so the new frame is drawn on finished pixels.
  if (!Empty(m_band)) m_frames.XorRect(m_band, 1);
  m_scrollX = x;
  m_scrollY = y;
  SetScrollPos(wxHORIZONTAL, m_scrollX);
  SetScrollPos(wxVERTICAL, m_scrollY);
  Refresh(false);
  Update();
  // The anchor is in client coordinates and has to move with the content: after scrolling down by
  // 30, an anchor at y 100 lies at y 70.
  m_bandAnchor.x -= dx;
  m_bandAnchor.y -= dy;
  m_band = Span(m_bandAnchor, point);
  if (!Empty(m_band)) m_frames.XorRect(m_band, 1);
}

// Takes the frame off the screen and then selects what the band met. The selection was cleared
// when the band began, so this just adds. Without an active band it still releases the capture and
// repaints.
void CThumbListView::EndRubberBand() {
  if (m_bandActive) {
    m_bandActive = false;
    if (!Empty(m_band)) m_frames.XorRect(m_band, 1);
    if (!Empty(m_band)) {
      CThumbItemArray& items = ThumbItems();
      std::vector<ThumbListEntry> entries = GridEntries();
      const std::vector<POINT> origins =
          ThumbListCellOrigins(entries, ThumbListPerRow(GetClientSize().x));
      for (int i = 0; i < items.GetSize(); ++i) {
        ThumbItem* item = items.GetAt(i);
        const POINT o = origins[static_cast<size_t>(i)];
        // The origins are in document coordinates and the band is in client coordinates, so the
        // scroll position is subtracted before they are compared.
        const RECT cell{o.x - m_scrollX, o.y - m_scrollY, o.x - m_scrollX + thumb_list::kCellWidth,
                        o.y - m_scrollY + thumb_list::kCellHeight};
        // A cheap test on the whole cell first; the parts are computed for the cells that pass.
        // Touching a stack's title band or the blank parts of a cell does not select the document.
        if (!Meets(cell, m_band)) continue;
        const ThumbListAreas a = AreasAt(i, entries, origins);
        for (const RECT* part : {&a.caption, &a.picture, &a.info}) {
          if (!Empty(*part) && Meets(*part, m_band)) {
            SetItemSelected(item, true);
            break;
          }
        }
      }
    }
    m_band = RECT{};
  }
  if (HasCapture()) ReleaseMouse();
  Refresh(false);
}

// The band ends without selecting.
void CThumbListView::CancelRubberBand() {
  if (!m_bandActive) return;
  m_bandActive = false;
  if (!Empty(m_band)) m_frames.XorRect(m_band, 1);
  m_band = RECT{};
  Refresh(false);
}

// Another window took the mouse (the toolkit's cancel): the band ends
// without selecting, and held buttons and pending menus are let go.
void CThumbListView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The capture is already gone at this point, so nothing here releases it. The toolkit requires a
  // window that captures the mouse to handle this event.
  CancelRubberBand();
  m_hoverButton = 0;
  m_pressedButton = 0;
  m_buttonLook = false;
  if (m_pressState == 2) m_pressState = 0;
  Refresh(false);
}

// ---- right button ----

void CThumbListView::OnRightDown(wxMouseEvent& event) {
  SetFocus();
  int area = 0;
  ThumbItem* item = HitTest(event.GetX(), event.GetY(), &area);
  m_rightArea = item ? area : 0;
  m_pressedId = item ? item->Id : 0;
  if (!item) return;
  if (IsTitleArea(area)) {
    ClickTitleArea(item, area, false);
  } else if (area == TLA_PICTURE || area == TLA_INFO) {
    if (IsHiddenSettingsEnabled() && IsHiddenSettingsClick(platform::ui::MouseKeyFlags(event))) {
      ShowHiddenCommandMenu(item, event);
      return;
    }
    // State 2 marks a right press on a document. It is not entered with Ctrl or during a left
    // press, whose state 1 must survive until FinishPress.
    if (event.ControlDown() || m_pressState == 1) return;
    m_pressState = 2;
    if (!HasCapture()) CaptureMouse();
  }
}

void CThumbListView::OnRightUp(wxMouseEvent& event) {
  if (m_bandActive) return;
  // The choice goes by where the right press began. Title parts and page buttons match neither
  // branch and bring up no menu.
  if (m_rightArea == TLA_PICTURE || m_rightArea == TLA_INFO)
    ShowItemMenu(event);
  else if (m_rightArea == 0)
    ShowPaneMenu(event.GetPosition());
  m_rightArea = 0;
}

void CThumbListView::OnRightDouble(wxMouseEvent& event) {
  int area = 0;
  ThumbItem* item = HitTest(event.GetX(), event.GetY(), &area);
  m_rightArea = item ? area : 0;
  m_pressedId = item ? item->Id : 0;
  if (item && (area == TLA_PICTURE || area == TLA_INFO)) ShowHiddenCommandMenu(item, event);
}

// ---- keys ----

void CThumbListView::OnKeyDown(wxKeyEvent& event) {
  const UINT vk = platform::ui::VirtualKeyFromToolkit(event.GetKeyCode());
  // Only the first stroke of a key acts; a held key's repeats do not.
  const bool first = m_keysDown.insert(event.GetKeyCode()).second;
  if (vk >= VK_END_KEY && vk <= VK_DOWN_KEY) {
    // The arrows, Home and End move the selection as in the thumbnail view;
    // they never move the focus out of the view.
    if (first && !m_bandActive) SelectByKey(vk);
    return;
  }
  if (first && vk == VK_RETURN_KEY && !m_bandActive) {
    if (const int id = ThumbItems().GetFirstSelectedId()) m_host->OpenItem(id);
  }
  event.Skip();
}

// With several documents selected the move starts from the first in list order; with none, start
// stays -1 and the key goes to the first document. The origins use the same column count as the
// grid on screen, so Up and Down follow the rows as shown.
void CThumbListView::SelectByKey(UINT vk) {
  CThumbItemArray& items = ThumbItems();
  int start = -1;
  for (int i = 0; i < items.GetSize() && start < 0; ++i)
    if (items.GetAt(i)->Selected) start = i;
  const std::vector<ThumbListEntry> entries = GridEntries();
  const int next = NextDocumentByKey(
      ThumbListCellOrigins(entries, ThumbListPerRow(GetClientSize().x)), start, vk);
  if (next < 0) return;
  const int id = items.GetAt(next)->Id;
  SelectOnly(id);
  EnsureItemVisible(id);
}

void CThumbListView::OnKeyUp(wxKeyEvent& event) {
  m_keysDown.erase(event.GetKeyCode());
  // Delete acts on release, so holding the key down does not post the operation again and again.
  if (platform::ui::VirtualKeyFromToolkit(event.GetKeyCode()) == VK_DELETE_KEY && !m_bandActive)
    PostOp(1, 0);
  event.Skip();
}

// A key let go elsewhere never comes back up here.
void CThumbListView::OnFocusLost(wxFocusEvent& event) {
  m_keysDown.clear();
  event.Skip();
}

// The frame of the document the keys act on follows the focus and the
// selection, however they changed.
void CThumbListView::OnIdle(wxIdleEvent& event) {
  event.Skip();
  const int now = KeyFocusIndex();
  // Idle events come often, so a repaint is asked for when the index has changed and not
  // otherwise; repainting each time would keep the view busy.
  if (now == m_keyFocusShown) return;
  m_keyFocusShown = now;
  Refresh(false);
}

// Gives the first selected document or, with none selected, index 0, where the keys would start.
// It gives -1 without the focus or with an empty list.
int CThumbListView::KeyFocusIndex() const {
  if (wxWindow::FindFocus() != this) return -1;
  CThumbItemArray& items = ThumbItems();
  for (int i = 0; i < items.GetSize(); ++i)
    if (items.GetAt(i)->Selected) return i;
  return items.GetSize() > 0 ? 0 : -1;
}

// ---- drags ----

int CThumbListView::DragSelection(int x, int y) {
  // The cells of the selected documents are taken once, before the drag starts. DrawDragFrames
  // offsets these same rectangles for drawing and erasing, so they have to stay unchanged until
  // the last frame is off.
  m_dragRects.clear();
  CThumbItemArray& items = ThumbItems();
  std::vector<ThumbListEntry> entries = GridEntries();
  const std::vector<POINT> origins =
      ThumbListCellOrigins(entries, ThumbListPerRow(GetClientSize().x));
  for (int i = 0; i < items.GetSize(); ++i)
    if (items.GetAt(i)->Selected) m_dragRects.push_back(AreasAt(i, entries, origins).cell);
  m_dragFramesShown = false;
  m_dragStart = POINT{x, y};
  m_dragStartScroll = POINT{m_scrollX, m_scrollY};
  m_dropTargetId = 0;
  const int result = m_host->StartDrag();
  DrawDragFrames(false, m_lastFramePoint.x, m_lastFramePoint.y);
  m_dragRects.clear();
  // The list may have changed during the drag, so the last target is looked up before its cell is
  // redrawn.
  if (m_dropTargetId && ThumbItems().Contains(m_dropTargetId)) InvalidateCell(m_dropTargetId);
  m_dropTargetId = 0;
  return result;
}

// Drawing and erasing are the same XOR pass, so the old frames are toggled at the exact point
// where they were drawn before new ones appear. Repeating the same point is skipped, as it would
// erase them. With the grab at (100, 50) and the pointer at (130, 40), each rectangle moves by
// (30, -10).
void CThumbListView::DrawDragFrames(bool show, int x, int y) {
  if (!m_dragFramesShown && !show) return;
  if (m_dragFramesShown && show && m_lastFramePoint.x == x && m_lastFramePoint.y == y) return;
  auto toggle = [this](POINT at) {
    for (const RECT& r : m_dragRects)
      m_frames.XorRect(Offset(r, at.x - m_dragStart.x, at.y - m_dragStart.y), 2);
  };
  if (m_dragFramesShown) toggle(m_lastFramePoint);
  m_dragFramesShown = show;
  if (show) {
    m_lastFramePoint = POINT{x, y};
    toggle(m_lastFramePoint);
  }
}

int CThumbListView::TrackDragOver(int x, int y) {
  int area = 0;
  ThumbItem* item = HitTest(x, y, &area);
  // Selected documents are the ones being dragged, so they are no target for the drop.
  const int candidate = item && !item->Selected ? item->Id : 0;
  if (candidate != m_dropTargetId) {
    // The frames come off before the two documents are repainted. Toggling them later over changed
    // pixels would leave traces.
    DrawDragFrames(false, x, y);
    const int old = m_dropTargetId;
    m_dropTargetId = candidate;
    RedrawItem(old, false, true);
    RedrawItem(candidate, false, true);
  }
  DrawDragFrames(true, x, y);
  // Answers 64 over a target; without one, 32 in view mode 1 with category mode 0x1000, else 0.
  if (m_dropTargetId) return 64;
  return m_host->ViewMode() == 1 && m_host->CategoryMode() == 0x1000 ? 32 : 0;
}

void CThumbListView::EndDragOver() {
  DrawDragFrames(false, m_lastFramePoint.x, m_lastFramePoint.y);
  const int old = m_dropTargetId;
  m_dropTargetId = 0;
  RedrawItem(old, false, true);
}

// The arguments are not needed: erasing has to use the point of the last drawing.
void CThumbListView::HideDragFrames(int, int) {
  DrawDragFrames(false, m_lastFramePoint.x, m_lastFramePoint.y);
}

void CThumbListView::MoveSelection(int dx, int dy) {
  std::vector<ThumbPosRecord> records;
  CThumbItemArray& items = ThumbItems();
  for (int i = 0; i < items.GetSize(); ++i) {
    ThumbItem* item = items.GetAt(i);
    if (!item->Selected) continue;
    item->Position.ThumbPosX += dx;
    item->Position.ThumbPosY += dy;
    // The moved positions are gathered and stored by one database call after the loop, and with
    // nothing selected there is no call.
    records.push_back(ThumbPosRecord{item->OwnRecord().ItemNo, 0, item->Position.ThumbPosX,
                                     item->Position.ThumbPosY});
  }
  if (!records.empty())
    TheFilingStore().Db().UpdateThumbPositions(records.data(), static_cast<LONG>(records.size()),
                                               false);
  Refresh(false);
}

// ---- title edit ----

void CThumbListView::BeginTitleEdit(int id, int kind, const std::string* initial) {
  ThumbItem* item = ThumbItems().FindById(id);
  ThumbListAreas a;
  if (!item || !GetItemAreas(id, &a)) return;
  const RECT& part = kind == 1 ? a.titleBand : a.caption;
  // A part without area has no title to edit: a memo has neither band nor caption, and a single
  // document has no band.
  if (Empty(part)) return;
  m_titleEditKind = kind;
  m_titleEditId = id;
  const std::string title = kind == 1 ? item->StackRecord.Title : CaptionText(item);
  const RECT rect{part.left + 1, part.top, part.right, part.bottom};
  const wxFont& font = kind == 1 ? m_boldFont : m_baseFont;
  const std::string text = initial ? *initial : title;
  if (m_titleEdit) {
    // An edit already open is moved to the new title rather than ended.
    m_titleEdit->ResetState();
    m_titleEdit->SetSize(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_titleEdit->SetFont(font);
    m_titleEdit->SetMeasureFont(font);
    m_titleEdit->ChangeValue(platform::ui::ToWx(text));
  } else {
    m_titleEdit = std::make_unique<CAutoSizeEdit>();
    if (!m_titleEdit->Create(this, IDC_LIST_TITLE_EDIT, rect, this, font, text)) {
      // Dropping the failed edit keeps the rule that a non-null m_titleEdit means an open edit.
      m_titleEdit.reset();
      return;
    }
  }
  // Set to the stored title even when other text is shown, so a reopened edit is still compared
  // with what is stored and not with the refused text.
  m_titleEdit->m_initialText = title;
  m_titleEdit->Raise();
  m_titleEdit->SetMinWidth(rect.right - rect.left);
  m_titleEdit->FitToText();
  m_titleEdit->Show();
  m_titleEdit->SetFocus();
  m_titleEdit->SelectAll();
}

LRESULT CThumbListView::OnTitleEditEnd(WPARAM id, LPARAM cancel) {
  if (static_cast<int>(id) != IDC_LIST_TITLE_EDIT || !m_titleEdit) return 0;
  std::string reopen;
  // Id and kind are copied first, because the commit may show a message box, and the same title
  // has to be reopened or redrawn afterwards.
  const int editedId = m_titleEditId;
  const int kind = m_titleEditKind;
  const bool again = CommitTitle(kind, cancel, &reopen);
  if (again) {
    BeginTitleEdit(editedId, kind, &reopen);
    return 0;
  }
  SetFocus();
  RedrawItem(editedId, true, false);
  m_titleEditKind = 0;
  return 0;
}

bool CThumbListView::CommitTitle(int kind, LPARAM cancel, std::string* reopen) {
  // The edit window goes first: a message box below must not end it again.
  std::unique_ptr<CAutoSizeEdit> edit = std::move(m_titleEdit);
  edit->Hide();
  const std::string typed = edit->GetSingleLineText();
  const std::string initial = edit->m_initialText;
  edit.reset();
  // A cancelled edit stops at the first test: nothing is stored, and the false result means no
  // reopening.
  return cancel == 0 && CommitTitleEdit(m_host, platform::ui::GetHwnd(this), m_titleEditId, kind,
                                        typed, initial, reopen);
}
