// The thumbnail view's input: selection operations, keys, the rubber band
// with auto-scroll, the wheel, the feedback of drags inside the view, the
// moving of dragged thumbnails, the background menu and the commands and
// messages the view passes on.
#include <wx/menu.h>
#include <wx/wupdlock.h>

#include <algorithm>

#include "common/system_utils.h"
#include "platform/ui/input.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/view_ids.h"
#include "store/displayed_items.h"
#include "views/thumb_layout.h"
#include "views/thumb_view.h"
#include "views/thumb_view_menus.h"

namespace {

using namespace resources::cmd;

// HandleKey tests for the range from End to Down, which takes in Home and the four arrows because
// their codes 0x24 to 0x27 lie between these two.
constexpr UINT VK_RETURN_KEY = 0x0D;
constexpr UINT VK_END_KEY = 0x23;
constexpr UINT VK_DOWN_KEY = 0x28;
constexpr UINT VK_DELETE_KEY = 0x2E;

// Strict comparisons make rectangles that merely share an edge count as apart, and an empty
// rectangle intersects nothing, even when it lies inside the other one.
bool Intersects(const RECT& a, const RECT& b) {
  const LONG left = std::max(a.left, b.left);
  const LONG right = std::min(a.right, b.right);
  const LONG top = std::max(a.top, b.top);
  const LONG bottom = std::min(a.bottom, b.bottom);
  return left < right && top < bottom;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Offset(const RECT& r, int dx, int dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Puts the corners in order, so a band may be pulled in any direction: from (50, 40) to (20, 90)
// gives left 20, top 40, right 50, bottom 90.
RECT Span(int x1, int y1, int x2, int y2) {
  return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// ---- frames over the item windows ----

void CThumbView::PaintItemFrames(wxWindow* child, wxDC& dc) const {
  if (m_frames.Frames().empty()) return;
  // The frames are kept in the view's coordinates. With the child at (100, 50), the shifted origin
  // makes a frame corner at (120, 60) land at (20, 10) inside the child. The origin goes back to
  // zero afterwards for whatever the caller still draws.
  const wxPoint origin = child->GetRect().GetPosition();
  dc.SetDeviceOrigin(-origin.x, -origin.y);
  m_frames.PaintFrames(dc);
  dc.SetDeviceOrigin(0, 0);
}

void CThumbView::RefreshFramesOver(const RECT& rect) {
  // The margin of 3 pixels also catches items that the rectangle only touches, which Intersects
  // would leave out.
  RECT area{rect.left - 3, rect.top - 3, rect.right + 3, rect.bottom + 3};
  for (CThumbItemWnd* wnd : m_shown) {
    if (!wnd->IsShown()) continue;
    const RECT r = platform::ui::FromWxRect(wnd->GetRect());
    if (Intersects(r, area)) wnd->Refresh(false);
  }
}

// Drawing and removing are the same call: a second call with the same rectangle and thickness
// takes the frame away again. Callers must therefore pair their calls exactly, and they remember
// the last rectangle or point for that purpose.
void CThumbView::XorFrame(const RECT& rect, int thickness) {
  m_frames.XorRect(rect, thickness);
  RefreshFramesOver(rect);
}

// ---- selection ----

// The selection counts the windows whose document is still displayed: the
// displayed items may be read anew (another folder, a desktop opened again
// for a hand-over) before the view shows them, and the commands' states are
// asked for meanwhile.
int CThumbView::GetFirstSelectedId() const {
  for (CThumbItemWnd* wnd : m_shown)
    if (wnd->IsSelected() && wnd->Item()) return wnd->GetItemId();
  return 0;
}

ThumbItem* CThumbView::GetFirstSelectedItem() const {
  const int id = GetFirstSelectedId();
  return id ? ThumbItems().FindById(id) : nullptr;
}

int CThumbView::GetFirstSelectedIndex() const {
  // Does not ask for Item(), unlike GetFirstSelectedId, so the index may belong to a window whose
  // document is no longer displayed.
  for (size_t i = 0; i < m_shown.size(); ++i)
    if (m_shown[i]->IsSelected()) return static_cast<int>(i);
  return -1;
}

// Returns the number of ids written, or -1 when more are selected than fit. With bound 2 and three
// selected, `out` holds the first two and the result is -1, so test the result before using it as
// a length. Unused entries stay 0.
int CThumbView::GetSelectedIds(int* out, int bound) const {
  for (int i = 0; i < bound; ++i) out[i] = 0;
  int n = 0;
  for (CThumbItemWnd* wnd : m_shown) {
    if (!wnd->IsSelected() || !wnd->Item()) continue;
    if (n >= bound) return -1;
    out[n++] = wnd->GetItemId();
  }
  return n;
}

// Follows the same contract as GetSelectedIds, with null in the unused entries.
int CThumbView::GetSelectedDocs(ThumbItem** out, int bound) const {
  for (int i = 0; i < bound; ++i) out[i] = nullptr;
  int n = 0;
  for (CThumbItemWnd* wnd : m_shown) {
    if (!wnd->IsSelected()) continue;
    ThumbItem* item = wnd->Item();
    if (!item) continue;
    if (n >= bound) return -1;
    out[n++] = item;
  }
  return n;
}

void CThumbView::SelectAll() {
  for (CThumbItemWnd* wnd : m_shown) wnd->SetSelected(true);
}

// An id of 0 clears the whole selection.
void CThumbView::SelectOnly(int id) {
  for (CThumbItemWnd* wnd : m_shown) wnd->SetSelected(id != 0 && wnd->GetItemId() == id);
}

void CThumbView::SelectIds(const std::vector<int>& ids) {
  for (CThumbItemWnd* wnd : m_shown) {
    const int id = wnd->GetItemId();
    wnd->SetSelected(id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end());
  }
}

// An index outside the list, such as -1, clears the whole selection.
void CThumbView::SelectOnlyIndex(int index) {
  for (size_t i = 0; i < m_shown.size(); ++i) m_shown[i]->SetSelected(static_cast<int>(i) == index);
}

void CThumbView::EnsureItemVisible(int id) {
  CThumbItemWnd* wnd = FindItemWnd(id);
  if (!wnd) return;
  // The anchor is the middle of the item's top edge, which is why widths are halved below and
  // heights are not.
  const POINT anchor = wnd->GetAnchor();
  const SIZE size = wnd->GetItemSize();
  const wxSize client = GetClientSize();
  int cx = anchor.x;
  int top = anchor.y;
  if (cx - size.cx / 2 < 0 || cx + size.cx / 2 > client.x) {
    // Leaves a gap of 10 pixels at the edge. In a client 400 wide, an item 100 wide with its
    // anchor at 380 reaches 430, so cx becomes 340 and the content moves by -40. The left edge is
    // tested last and wins when the item is too wide to fit.
    if (cx + size.cx / 2 > client.x) cx = client.x - size.cx / 2 - 10;
    if (cx - size.cx / 2 < 0) cx = size.cx / 2 + 10;
  }
  if (top < 0 || top + size.cy > client.y) {
    if (top + size.cy > client.y) top = client.y - size.cy - 10;
    if (top < 0) top = 10;
  }
  if (cx == anchor.x && top == anchor.y) return;
  ScrollContent(cx - anchor.x, top - anchor.y);
  SetScrollPos(wxHORIZONTAL, m_scrollX);
  SetScrollPos(wxVERTICAL, m_scrollY);
}

void CThumbView::HandleKey(int kind, UINT vk) {
  // Kind 1 is a press and kind 2 a release. Delete acts on the release, so holding the key down
  // cannot repeat it, and it is posted so that the key event finishes first. Delete and Enter do
  // nothing while a band is being drawn.
  if (kind == 2 && vk == VK_DELETE_KEY) {
    if (!m_bandActive) PostMessage(platform::ui::GetHwnd(this), WM_THUMB_DATAPANE_OP, 1, 0);
    return;
  }
  if (kind != 1) return;
  if (vk == VK_RETURN_KEY) {
    if (!m_bandActive) {
      const int id = GetFirstSelectedId();
      if (id) m_host->OpenItem(id);
    }
    return;
  }
  if (vk < VK_END_KEY || vk > VK_DOWN_KEY) return;
  const int start = GetFirstSelectedIndex();
  // The anchors are gathered in the order of m_shown, so the index that comes back can be used on
  // m_shown directly. A start of -1 means that nothing is selected, and a negative result leaves
  // the selection as it is.
  std::vector<POINT> anchors;
  for (CThumbItemWnd* wnd : m_shown) anchors.push_back(wnd->GetAnchor());
  const int next = NextDocumentByKey(anchors, start, vk);
  if (next < 0) return;
  CThumbItemWnd* found = m_shown[static_cast<size_t>(next)];
  EnsureItemVisible(found->GetItemId());
  SelectOnly(found->GetItemId());
}

// Only the first press of a key acts; a held key's repeats do not. The
// toolkit does not say which presses are repeats (its flag for that is not
// filled in), so the keys that are down are kept here.
bool CThumbView::ToolkitKey(bool down, int keyCode) {
  const UINT vk = platform::ui::VirtualKeyFromToolkit(keyCode);
  if (down) {
    // insert reports true only when the key was not in the set yet, so the repeats of a held key
    // stop here. They still get the same return value as the first press and so are kept from the
    // toolkit too.
    if (m_keysDown.insert(keyCode).second) HandleKey(1, vk);
  } else {
    m_keysDown.erase(keyCode);
    HandleKey(2, vk);
  }
  return vk == VK_DELETE_KEY || vk == VK_RETURN_KEY || (vk >= VK_END_KEY && vk <= VK_DOWN_KEY);
}

void CThumbView::OnKeyDown(wxKeyEvent& event) {
  if (!ToolkitKey(true, event.GetKeyCode())) event.Skip();
}

// A key let go elsewhere never comes back up here.
void CThumbView::OnFocusLost(wxFocusEvent& event) {
  // A key left in the set would make its next real press look like a repeat and be ignored.
  ForgetKeys();
  event.Skip();
}

int CThumbView::KeyDocumentId() const {
  // Without a selection, the document that Home would go to stands in; an empty view gives 0.
  if (const int id = GetFirstSelectedId()) return id;
  std::vector<POINT> anchors;
  for (CThumbItemWnd* wnd : m_shown) anchors.push_back(wnd->GetAnchor());
  const int first = NextDocumentByKey(anchors, -1, VK_HOME);
  return first < 0 ? 0 : m_shown[static_cast<size_t>(first)]->GetItemId();
}

int CThumbView::KeyFocusDocumentId() const {
  const wxWindow* focus = wxWindow::FindFocus();
  // Only the view itself and its direct children count. Focus in a control nested deeper, inside
  // an item's window, gives 0.
  if (!focus || (focus != this && focus->GetParent() != this)) return 0;
  return KeyDocumentId();
}

// The frame of the document the keys act on follows the focus and the
// selection, however they changed.
void CThumbView::OnIdleKeyFocus(wxIdleEvent& event) {
  event.Skip();
  // Compares with the id painted last, so an idle turn without a change repaints nothing. After a
  // change both documents are repainted: the old one to lose the frame and the new one to gain it.
  const int now = KeyFocusDocumentId();
  if (now == m_keyFocusShown) return;
  for (const int id : {m_keyFocusShown, now})
    if (CThumbItemWnd* wnd = FindItemWnd(id)) wnd->Refresh(false);
  m_keyFocusShown = now;
}

void CThumbView::OnKeyUp(wxKeyEvent& event) {
  if (!ToolkitKey(false, event.GetKeyCode())) event.Skip();
}

// ---- rubber band ----

void CThumbView::BackgroundLeftDown(const wxPoint& point) {
  SetFocus();
  // The selection is cleared even where no band may start, as in search nodes, level roots and
  // other places that are not real folders.
  for (CThumbItemWnd* wnd : m_shown) wnd->SetSelected(false);
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  if (kind == 0 || (kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) || !IsRealFolderNode(false))
    return;
  if (!m_bandDrag.Begin(this)) return;
  m_bandAnchorX = point.x;
  m_bandAnchorY = point.y;
  m_bandActive = true;
  // The band starts empty and nothing is drawn yet, so the moves that follow must check Empty
  // before they toggle the old frame.
  m_band = RECT{point.x, point.y, point.x, point.y};
}

void CThumbView::OnLeftDown(wxMouseEvent& event) {
  BackgroundLeftDown(event.GetPosition());
  event.Skip();
}

void CThumbView::OnMouseMove(wxMouseEvent& event) {
  if (!m_bandActive) {
    m_host->RefreshQuickProperty(0);
    event.Skip();
    return;
  }
  const int x = event.GetPosition().x;
  const int y = event.GetPosition().y;
  const wxSize client = GetClientSize();
  // A pointer beyond an edge moves the content 30 pixels the opposite way on each mouse move: past
  // the right edge dx is -30, which raises the scroll position by 30.
  int dx = x >= client.x ? -30 : (x < 0 ? 30 : 0);
  int dy = y >= client.y ? -30 : (y < 0 ? 30 : 0);
  if (m_hBar) {
    // Cuts the step to what is left of the range. With a maximum of 999 and a page of 400 the last
    // position is 600, so from 590 a dx of -30 becomes -10. At the end of the range it becomes 0,
    // and the band then just follows the pointer.
    if (m_scrollX - dx > m_hMax - m_hPage + 1) dx = m_scrollX - m_hMax + m_hPage - 1;
    if (m_scrollX - dx < 0) dx = m_scrollX;
  } else {
    dx = 0;
  }
  if (m_vBar) {
    if (m_scrollY - dy > m_vMax - m_vPage + 1) dy = m_scrollY - m_vMax + m_vPage - 1;
    if (m_scrollY - dy < 0) dy = m_scrollY;
  } else {
    dy = 0;
  }
  if (dx == 0 && dy == 0) {
    const RECT next = Span(m_bandAnchorX, m_bandAnchorY, x, y);
    // An unchanged band is left alone; otherwise the old frame is toggled off before the new one
    // is toggled on.
    if (!SameRect(next, m_band)) {
      if (!Empty(m_band)) XorFrame(m_band, 1);
      m_band = next;
      if (!Empty(m_band)) XorFrame(m_band, 1);
    }
  } else {
    // The band is taken off before the content moves, and Update paints the moved content before
    // the band is put back. The order keeps the frame from being mixed into the scrolled picture.
    if (!Empty(m_band)) XorFrame(m_band, 1);
    ScrollContent(dx, dy);
    SetScrollPos(wxHORIZONTAL, m_scrollX);
    SetScrollPos(wxVERTICAL, m_scrollY);
    Update();
    // The anchor travels with the content, so the band keeps starting at the same spot among the
    // documents although that spot has moved in the window.
    m_bandAnchorX += dx;
    m_bandAnchorY += dy;
    m_band = Span(m_bandAnchorX, m_bandAnchorY, x, y);
    if (!Empty(m_band)) XorFrame(m_band, 1);
  }
  event.Skip();
}

void CThumbView::EndBand(bool apply) {
  if (!m_bandActive) return;
  // Cleared first because giving up the mouse can lead back here, through the lost capture or the
  // drag's own callback; the second call then returns at once.
  m_bandActive = false;
  if (!Empty(m_band)) XorFrame(m_band, 1);
  // A plain click leaves the band empty and selects nothing. Items are only added here, since the
  // press has already cleared the selection.
  if (apply && !Empty(m_band)) {
    for (CThumbItemWnd* wnd : m_shown) {
      ThumbItem* item = wnd->Item();
      if (!item) continue;
      const wxRect rect = wnd->GetRect();
      // Every part lies inside the item's rectangle.
      if (!Intersects(platform::ui::FromWxRect(rect), m_band)) continue;
      const wxPoint origin = rect.GetPosition();
      const ThumbItemLayout& l = wnd->Layout();
      // The band must touch a visible part; crossing only an empty corner of the item's rectangle
      // does not select it. The parts are relative to the item, hence the offset by its origin.
      // The page bar and title band count for stacks only.
      std::vector<const RECT*> parts = {&l.caption, &l.picture, &l.shadow};
      if (item->IsStack) {
        parts.push_back(&l.pageBar);
        parts.push_back(&l.titleBand);
      }
      for (const RECT* part : parts) {
        if (Empty(*part)) continue;
        if (Intersects(Offset(*part, origin.x, origin.y), m_band)) {
          wnd->SetSelected(true);
          break;
        }
      }
    }
  }
  m_band = RECT{};
  if (HasCapture()) ReleaseMouse();
}

void CThumbView::OnLeftUp(wxMouseEvent& event) {
  // The documents under the band are selected only if the drag ends with true; otherwise the band
  // just disappears.
  if (m_bandActive) EndBand(m_bandDrag.End());
  event.Skip();
}

// A window that captures the mouse has to handle this event in wxWidgets. The band is dropped
// without selecting anything.
void CThumbView::OnCaptureLost(wxMouseCaptureLostEvent&) { EndBand(false); }

void CThumbView::OnWheel(wxMouseEvent& event) {
  const int delta = event.GetWheelRotation();
  // Packs the message as ScrollCommand's codes expect: 16 up or 17 down in the low word, the
  // distance in the high word. A rotation of -120 gives 17 with 120 above it. The horizontal bar
  // gets the wheel only when the vertical one cannot scroll.
  const WPARAM code = delta < 0 ? 17 : 16;
  const WPARAM amount = static_cast<WPARAM>(std::abs(delta)) << 16;
  if (m_vBar && m_vMax > 0)
    PostMessage(platform::ui::GetHwnd(this), WM_VSCROLL, code | amount, 0);
  else if (m_hBar && m_hMax > 0)
    PostMessage(platform::ui::GetHwnd(this), WM_HSCROLL, code | amount, 0);
  event.Skip();
}

// ---- drags of thumbnails ----

int CThumbView::StartDragSelection(int x, int y) {
  // Records the selected pictures in view coordinates along with the starting point and scroll
  // position. All of this must be set before StartDrag, which returns only when the drag is over,
  // since the frames are drawn from it meanwhile.
  m_dragRects.clear();
  for (CThumbItemWnd* wnd : m_shown) {
    if (!wnd->IsSelected()) continue;
    const wxPoint origin = wnd->GetRect().GetPosition();
    m_dragRects.push_back(Offset(wnd->GetPictureRect(), origin.x, origin.y));
  }
  m_dragFramesShown = false;
  m_dragStartX = x;
  m_dragStartY = y;
  m_dragStartScrollX = m_scrollX;
  m_dragStartScrollY = m_scrollY;
  m_dropTargetId = 0;
  const int result = m_host->StartDrag();
  // Must come before the rectangles are cleared: removing the frames toggles each rectangle once
  // more, and with an empty list they would stay on screen.
  DrawDragFrames(false, m_lastFramePoint.x, m_lastFramePoint.y);
  m_dragRects.clear();
  if (m_dropTargetId) {
    if (CThumbItemWnd* wnd = FindItemWnd(m_dropTargetId)) {
      // Reset before the item is invalidated, so that its repaint no longer finds it marked as the
      // drop target.
      m_dropTargetId = 0;
      wnd->InvalidatePicture();
    }
  }
  m_dropTargetId = 0;
  return result;
}

void CThumbView::DrawDragFrames(bool show, int x, int y) {
  if (!m_dragFramesShown && !show) return;
  // The frames are toggled, so a repeated call for the same point has to do nothing or it would
  // erase them.
  if (m_dragFramesShown && show && m_lastFramePoint.x == x && m_lastFramePoint.y == y) return;
  auto toggle = [this](POINT at) {
    for (const RECT& r : m_dragRects)
      XorFrame(Offset(r, at.x - m_dragStartX, at.y - m_dragStartY), 2);
  };
  // The old frames are removed at the point where they were drawn, not at the one passed in; x and
  // y therefore do not matter when hiding. With a start at (100, 100), a pointer at (130, 90)
  // shifts each rectangle by (30, -10).
  if (m_dragFramesShown) toggle(m_lastFramePoint);
  m_dragFramesShown = show;
  if (show) {
    m_lastFramePoint = POINT{x, y};
    toggle(m_lastFramePoint);
  }
}

int CThumbView::GetDropTargetIdAt(int x, int y) const {
  // The topmost window under the point: the last one raised is drawn last.
  for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it) {
    CThumbItemWnd* wnd = *it;
    if (!wnd->IsShown()) continue;
    if (!wnd->GetRect().Contains(x, y)) continue;
    // A selected item on top ends the search instead of letting one beneath it be found, so the
    // selection is not dropped onto part of itself.
    if (wnd->IsSelected()) return 0;
    return wnd->GetItemId();
  }
  return 0;
}

int CThumbView::TrackDragOver(int x, int y) {
  const int target = GetDropTargetIdAt(x, y);
  if (target != m_dropTargetId) {
    // The frames come off before the old and new targets are repainted at once, and go back on at
    // the new point afterwards.
    DrawDragFrames(false, x, y);
    const int old = m_dropTargetId;
    m_dropTargetId = target;
    for (int id : {old, target}) {
      if (CThumbItemWnd* wnd = FindItemWnd(id)) {
        wnd->InvalidatePicture();
        wnd->Update();
      }
    }
  }
  DrawDragFrames(true, x, y);
  // Stacking takes precedence over placing. Free placement is offered only in view mode 1 with
  // category mode 0x1000; elsewhere the background refuses the drop with 0.
  if (target) return kDropStackOnItem;
  if (m_host->ViewMode() == 1 && m_host->CategoryMode() == 0x1000) return kDropFreePlacement;
  return 0;
}

void CThumbView::EndDragOver() {
  DrawDragFrames(false, m_lastFramePoint.x, m_lastFramePoint.y);
  const int old = m_dropTargetId;
  m_dropTargetId = 0;
  if (CThumbItemWnd* wnd = FindItemWnd(old)) {
    wnd->InvalidatePicture();
    wnd->Update();
  }
}

void CThumbView::HideDragFrames(int x, int y) {
  (void)x;
  (void)y;
  DrawDragFrames(false, m_lastFramePoint.x, m_lastFramePoint.y);
}

void CThumbView::MoveSelection(int dx, int dy) {
  std::vector<ThumbPosRecord> records;
  {
    wxWindowUpdateLocker lock(this);
    for (CThumbItemWnd* wnd : m_shown) {
      if (!wnd->IsSelected()) continue;
      const POINT p = wnd->GetPosition();
      const SIZE size = wnd->GetItemSize();
      // The position's x is the item's centre, so half the width is its smallest value. An item
      // 120 wide at 70, moved by -50, stops at 60 instead of 20. Each item is limited on its own,
      // so distances within the selection can shrink at the edge.
      POINT next{std::max(static_cast<int>(p.x + dx), static_cast<int>(size.cx / 2)),
                 std::max(static_cast<int>(p.y + dy), 0)};
      wnd->SetPosition(next);
      if (ThumbItem* item = wnd->Item())
        records.push_back(ThumbPosRecord{item->OwnRecord().ItemNo, 0, next.x, next.y});
    }
  }
  // All new places are stored in one call after the lock's block has ended. Windows without a
  // displayed document are moved but not stored.
  if (!records.empty())
    TheFilingStore().Db().UpdateThumbPositions(records.data(), static_cast<LONG>(records.size()),
                                               false);
  Update();
}

// ---- background menu and commands ----

wxMenu* CThumbView::BuildPaneMenu() {
  // Building the menu clears the selection as a side effect, even if the menu is never shown.
  for (CThumbItemWnd* wnd : m_shown) wnd->SetSelected(false);
  return BuildThumbPaneMenu(m_host, GetShownCount());
}

void CThumbView::OnRightDown(wxMouseEvent& event) {
  SetFocus();
  event.Skip();
}

void CThumbView::OnRightUp(wxMouseEvent& event) {
  if (m_bandActive) return;
  // PopupMenu returns once the menu is closed, so the pointer may free it at the end of this
  // method.
  std::unique_ptr<wxMenu> menu(BuildPaneMenu());
  if (menu) PopupMenu(menu.get(), event.GetPosition());
}

void CThumbView::OnMenu(wxCommandEvent& event) { RunCommand(event.GetId()); }

void CThumbView::RunCommand(int id) {
  // The order matters: arrange commands run here first, then those the host takes directly, and
  // what remains is translated into an operation code and posted to the pane. An id with no
  // operation does nothing.
  if (RunArrangeCommand(m_host, id, [this](int key, bool reset) { Arrange(key, reset); })) return;
  if (PassOnThumbCommand(m_host, id)) return;
  int code = 0;
  LPARAM argument = 0;
  if (ThumbCommandOperation(id, 0, &code, &argument))
    PostMessage(m_host->PaneHwnd(), WM_THUMB_DATAPANE_OP, static_cast<WPARAM>(code), argument);
}

// ---- messages passed on ----

LRESULT CThumbView::OnThumbOpen(WPARAM id, LPARAM) {
  m_host->OpenItem(static_cast<int>(id));
  return 1;
}

LRESULT CThumbView::OnThumbHover(WPARAM id, LPARAM) {
  m_host->RefreshQuickProperty(static_cast<int>(id));
  return 1;
}

LRESULT CThumbView::OnDataPaneOp(WPARAM code, LPARAM argument) {
  // Passes the code and argument on unchanged; posting lets this handler return before the pane
  // acts.
  PostMessage(m_host->PaneHwnd(), WM_THUMB_DATAPANE_OP, code, argument);
  return 1;
}
