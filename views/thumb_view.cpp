// The thumbnail view's window pool, placement, arrangement, sort order,
// scroll bars, painting and fonts. Its input is in thumb_view_input.cpp.
#include "views/thumb_view.h"

#include <wx/dcbuffer.h>
#include <wx/utils.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <unordered_set>

#include "common/local_time.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "store/displayed_items.h"
#include "views/thumb_list_layout.h"
#include "views/thumb_view_stack_ui.h"

namespace {

// Shows documents as movable thumbnail items in a scrolling view, and decides where each lies, in
// what order, and which of them have a toolkit window. Items come from a pool through AddItem and
// keep their places in content coordinates; the scroll offsets are taken off only when windows are
// placed or headings painted. Arrange lays out the whole list, while PlaceNewItems and
// UpdateScrollBars keep existing places. All three go on to SyncItemWindows, which hands canvases
// to items in sight and takes them from the others. Title widths may start as estimates; idle time
// measures them and repeats the last kind of layout if a width changed.
constexpr char kFontFace[] = "ＭＳ Ｐゴシック";

// The heading font: 17 pixels high.
constexpr int kHeadingHeight = 17;

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CThumbView, wxWindow)
  EVT_PAINT(CThumbView::OnPaint)
  EVT_SIZE(CThumbView::OnSize)
  EVT_SCROLLWIN(CThumbView::OnScroll)
  EVT_KEY_DOWN(CThumbView::OnKeyDown)
  EVT_KEY_UP(CThumbView::OnKeyUp)
  EVT_KILL_FOCUS(CThumbView::OnFocusLost)
  EVT_LEFT_DOWN(CThumbView::OnLeftDown)
  EVT_MOTION(CThumbView::OnMouseMove)
  EVT_LEFT_UP(CThumbView::OnLeftUp)
  EVT_RIGHT_DOWN(CThumbView::OnRightDown)
  EVT_RIGHT_UP(CThumbView::OnRightUp)
  EVT_MIDDLE_DOWN(CThumbView::OnRightDown)
  EVT_MOUSEWHEEL(CThumbView::OnWheel)
  EVT_MOUSE_CAPTURE_LOST(CThumbView::OnCaptureLost)
  EVT_MENU(wxID_ANY, CThumbView::OnMenu)
  ON_MESSAGE(WM_THUMB_OPEN, CThumbView::OnThumbOpen)
  ON_MESSAGE(WM_THUMB_HOVER, CThumbView::OnThumbHover)
  ON_MESSAGE(WM_THUMB_DATAPANE_OP, CThumbView::OnDataPaneOp)
  ON_MESSAGE(WM_VSCROLL, CThumbView::OnVScrollMessage)
  ON_MESSAGE(WM_HSCROLL, CThumbView::OnHScrollMessage)
wxEND_EVENT_TABLE()
    // clang-format on

    CThumbView::CThumbView(IThumbViewHost* host)
    : m_host(host), m_frames(this) {}

CThumbView::~CThumbView() {
  // Every item once: its pool entry, or the shown item while the entry is
  // empty. Their toolkit windows are children, which the toolkit destroys
  // with the view once they no longer push an item.
  m_destroying = true;
  // A client DC refers to its window, so it has to go while the view still exists.
  m_measureDc.reset();
  for (size_t i = 0; i < m_pool.size(); ++i) {
    // Arranging may reorder m_shown, so the shown item at i need not have come from pool slot i.
    // Each item is still deleted once, because there are as many empty slots as shown items and
    // they are the first ones.
    CThumbItemWnd* item = m_pool[i] ? m_pool[i] : (i < m_shown.size() ? m_shown[i] : nullptr);
    if (!item) continue;
    ReleaseWindowOf(item);
    delete item;
  }
  m_shown.clear();
  m_pool.clear();
  m_byId.clear();
}

bool CThumbView::Create(wxWindow* parent, int id) {
  // wxWANTS_CHARS lets the view receive keys such as the arrows and Enter, and wxCLIP_CHILDREN
  // keeps its own painting off the item canvases.
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                        wxHSCROLL | wxVSCROLL | wxWANTS_CHARS | wxCLIP_CHILDREN | wxBORDER_NONE))
    return false;
  platform::ui::EnableDoubleBuffering(this);
  Bind(wxEVT_IDLE, &CThumbView::OnIdleMeasure, this);
  Bind(wxEVT_IDLE, &CThumbView::OnIdleKeyFocus, this);
  SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  SetScrollbar(wxVERTICAL, 0, 0, 0);
  m_shown.reserve(50);
  m_pool.reserve(50);
  return true;
}

// Must run before titles are measured, since widths are taken with m_normalFont. The heading font
// has a fixed height and does not follow the size given here.
void CThumbView::SetFontSize(int tenthsOfPoint) {
  m_normalFont = platform::ui::CreatePointFont(tenthsOfPoint, kFontFace);
  m_underlinedFont = m_normalFont;
  m_underlinedFont.SetUnderlined(true);
  m_boldFont = platform::ui::CreatePointFont(tenthsOfPoint, kFontFace, 700);
  m_headingFont = platform::ui::CreateFontByHeight(kHeadingHeight, kFontFace);
  // The cached widths belong to the old font. They are dropped before the items lay themselves out
  // again, so that no layout mixes widths of two fonts.
  m_charWidths.clear();
  for (CThumbItemWnd* wnd : m_shown) wnd->UpdateLayout();
}

// ---- item windows ----

int CThumbView::AddItem(ThumbItem* item, int width, int height, int x, int y) {
  // Slots of m_pool below m_shown.size() are empty and those from there on hold spare items. With
  // 3 shown and a pool of 5, slots 0 to 2 are null and the next document takes the item in slot 3.
  // RemoveItemWindowAt, ReleaseItemWindows and the destructor rely on this.
  if (!item || m_pool.size() < m_shown.size()) return -1;
  // A document is shown once: adding its id again binds the new data to the item it already has
  // and returns that index, so the number of shown items stays the same.
  if (m_byId.count(item->Id)) {
    const int existing = FindItemIndex(item->Id);
    m_shown[static_cast<size_t>(existing)]->SetItem(item, width, height, x, y);
    return existing;
  }
  if (m_shown.size() == m_pool.size()) m_pool.push_back(new CThumbItemWnd(this));
  const size_t n = m_shown.size();
  CThumbItemWnd* wnd = m_pool[n];
  m_pool[n] = nullptr;
  m_shown.push_back(wnd);
  m_byId[item->Id] = wnd;
  wnd->SetItem(item, width, height, x, y);
  return static_cast<int>(n);
}

// Returns 0 when an item was removed and 1 for an index out of range, which includes the -1 that
// FindItemIndex gives for an unknown id. Later items move down by one index.
int CThumbView::RemoveItemWindowAt(int index) {
  if (index < 0 || index >= static_cast<int>(m_shown.size())) return 1;
  CThumbItemWnd* wnd = m_shown[static_cast<size_t>(index)];
  // The last empty slot takes the item, whatever its index was. Removing index 0 of 3 fills slot
  // 2, which leaves slots 0 and 1 empty for the 2 items still shown.
  m_pool[m_shown.size() - 1] = wnd;
  // The id is read while the document is still bound to the item.
  m_byId.erase(wnd->GetItemId());
  wnd->Unbind();
  wnd->ShowItem(false);
  wnd->Move(0, 0);
  m_shown.erase(m_shown.begin() + index);
  return 0;
}

// Returns every shown item to the pool without deleting any, and forgets pending reveals and width
// changes that concerned the old contents.
void CThumbView::ReleaseItemWindows() {
  m_measureChanged = false;
  m_revealIds.clear();
  if (m_dropTargetId) m_dropTargetId = 0;
  // An empty view shows what it showed: nothing to let go or repaint.
  if (m_shown.empty()) return;
  {
    wxWindowUpdateLocker lock(this);
    for (size_t i = 0; i < m_shown.size(); ++i) {
      CThumbItemWnd* wnd = m_shown[i];
      m_pool[i] = wnd;
      wnd->Unbind();
      wnd->ShowItem(false);
      wnd->Move(0, 0);
    }
  }
  m_shown.clear();
  m_byId.clear();
  // The update lock has ended with the block above, so this repaint reaches the screen.
  Refresh();
  Update();
}

CThumbItemWnd* CThumbView::FindItemWnd(int id) const {
  if (id == 0) return nullptr;
  const auto it = m_byId.find(id);
  // The map entry counts only while its item still reports the same id, so an item bound to
  // another document since is not returned.
  return it != m_byId.end() && it->second->GetItemId() == id ? it->second : nullptr;
}

int CThumbView::FindItemIndex(int id) const {
  for (size_t i = 0; i < m_shown.size(); ++i)
    if (m_shown[i]->GetItemId() == id) return static_cast<int>(i);
  return -1;
}

// The result is 0 even when an id had no item; callers that need to know use RemoveItemsChecked.
int CThumbView::RemoveItems(const int* ids, int count) {
  {
    wxWindowUpdateLocker lock(this);
    RemoveItemsChecked(ids, count);
  }
  Refresh(false);
  return 0;
}

bool CThumbView::RemoveItemsChecked(const int* ids, int count) {
  bool missing = false;
  for (int i = 0; i < count; ++i) {
    // An id without an item is noted, but its document still leaves the collection on the next
    // line.
    if (RemoveItemWindowAt(FindItemIndex(ids[i])) == 1) missing = true;
    ThumbItems().RemoveById(ids[i]);
  }
  return missing;
}

void CThumbView::RefreshItem(ThumbItem* item) {
  if (!item) return;
  CThumbItemWnd* wnd = FindItemWnd(item->Id);
  if (!wnd) return;
  // A row that cannot be read keeps what the item shows.
  ThumbRecord thumb;
  SIZE size{0, 0};
  if (!RereadShownItem(item, &thumb, &size, SIZE{item->LayoutWidth, item->LayoutHeight})) return;
  // Binding again clears the window's selection; the document stays
  // selected as it was.
  const bool selected = wnd->IsSelected();
  // The place is read before the item is filled again and passed on, so the document stays where
  // it is.
  const POINT position = wnd->GetPosition();
  m_host->FillThumbItem(item, thumb, size.cx, size.cy, position.x, position.y);
  if (selected) wnd->SetSelected(true);
}

void CThumbView::RefreshItemWnd(int id) {
  ThumbItem* item = ThumbItems().FindById(id);
  CThumbItemWnd* wnd = FindItemWnd(id);
  if (!item || !wnd) return;
  ItemRecord fresh;
  fresh.ItemNo = item->ShownRecord.ItemNo;
  // The record is replaced only when the read succeeds and yields a nonzero number; otherwise the
  // item keeps the record it had and is just laid out and drawn again.
  if (TheFilingStore().Db().GetItem(fresh) && fresh.ItemNo != 0) item->ShownRecord = fresh;
  wnd->UpdateLayout();
  wnd->Refresh(false);
}

void CThumbView::RedrawItemWnd(int id) {
  CThumbItemWnd* wnd = FindItemWnd(id);
  if (!wnd) return;
  wnd->m_hasText = -1;
  wnd->Refresh();
  wnd->Update();
}

COleDateTime CThumbView::LocalNow(bool midnight) {
  return midnight ? TodayAtMidnight() : LocalTimeNow();
}

// ---- placement and arrangement ----

bool CThumbView::IsRealFolderNode(bool excludeSearch) const {
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  if (excludeSearch && (kind & NODE_SEARCH)) return false;
  return MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(NODE_GROUP_FOLDERS), 0);
}

// Places only the documents without a stored position, in rows below all those that have one.
// Documents already placed do not move.
void CThumbView::PlaceNewItems() {
  if (m_shown.empty()) return;
  // The places made here are stored: the titles of the documents placed
  // count in full.
  for (CThumbItemWnd* wnd : m_shown)
    if (!wnd->HasStoredPosition() && wnd->m_widthEstimated) wnd->MeasureCaption(false);
  int rowTop = 10;
  bool anyStored = false;
  for (CThumbItemWnd* wnd : m_shown) {
    if (!wnd->HasStoredPosition()) continue;
    const int bottom = wnd->GetPosition().y + wnd->LayoutSize().cy + 10;
    rowTop = anyStored ? std::max(rowTop, bottom) : bottom;
    anyStored = true;
  }
  int width = GetClientSize().x;
  // The width is reduced as if a vertical bar were there, so a bar that appears because of the new
  // rows does not cover their right end.
  if (!m_vBar) width -= GetSystemMetrics(SM_CXVSCROLL);
  std::vector<ThumbPosRecord> records;
  // Placed below every other document, the new ones may lie past the
  // view's bottom: the scroll ranges that follow bring them into sight.
  m_revealIds.clear();
  {
    wxWindowUpdateLocker lock(this);
    int x = 10;
    int rowHeight = 0;
    bool first = true;
    for (CThumbItemWnd* wnd : m_shown) {
      if (wnd->HasStoredPosition()) continue;
      const SIZE size = wnd->GetItemSize();
      // The first document never wraps, even if it is wider than the view. With a width of 300 and
      // three items of 120 by 90, the first spans 10 to 130 and the second 146 to 266; the third
      // would end at 402, so it starts a row at 10 + 90 + 10 = 110.
      if (!first && x + size.cx > width) {
        rowTop += rowHeight + 10;
        rowHeight = 0;
        x = 10;
      }
      first = false;
      // A position is the middle of the item's top edge, not its corner: an item 120 wide that
      // starts at x 10 gets x 70.
      const POINT position{x + size.cx / 2, rowTop};
      wnd->SetPosition(position);
      wnd->SetHasStoredPosition(true);
      rowHeight = std::max(rowHeight, static_cast<int>(size.cy));
      x += size.cx + 16;
      m_revealIds.push_back(wnd->GetItemId());
      if (ThumbItem* item = wnd->Item())
        records.push_back(ThumbPosRecord{item->OwnRecord().ItemNo, 0, position.x, position.y});
    }
  }
  if (!records.empty() && m_host->ViewMode() == 1 && m_host->CategoryMode() == 0x1000)
    TheFilingStore().Db().UpdateThumbPositions(records.data(), static_cast<LONG>(records.size()),
                                               false);
  SyncItemWindows();
  Refresh(false);
}

// Reorders m_shown without moving anything. Key 32 stands for the host's key, 8 is treated as 7
// and 12 as 11, 13 takes the order from where the items lie now, and any other key becomes 1. The
// result must hold the same items once each, because the pool slots are matched to their number.
void CThumbView::ComputeArrangeOrder(int sortKey) {
  if (m_shown.size() <= 1) return;
  if (sortKey == 32) sortKey = m_host->SortKey();
  if (sortKey == 7 || sortKey == 8)
    sortKey = 7;
  else if (sortKey == 11 || sortKey == 12)
    sortKey = 11;
  else if (sortKey != 13)
    sortKey = 1;
  std::vector<CThumbItemWnd*> ordered;
  ordered.reserve(m_shown.size());
  if (sortKey == 13) {
    std::vector<POINT> anchors;
    for (CThumbItemWnd* wnd : m_shown) anchors.push_back(wnd->GetAnchor());
    for (int index : RowMajorOrder(anchors)) ordered.push_back(m_shown[static_cast<size_t>(index)]);
  } else {
    std::vector<int> ids;
    // When no sorted list can be had, the present order stays as it is.
    if (!ThumbItems().GetSortedIds(sortKey, true, ids)) return;
    std::unordered_set<CThumbItemWnd*> placed;
    for (int id : ids)
      if (CThumbItemWnd* wnd = FindItemWnd(id))
        if (placed.insert(wnd).second) ordered.push_back(wnd);
    // Windows whose document the collection no longer lists keep their
    // place at the end rather than being lost.
    for (CThumbItemWnd* wnd : m_shown)
      if (!placed.count(wnd)) ordered.push_back(wnd);
  }
  m_shown = std::move(ordered);
}

// Lays out all shown items in rows. A sortKey of 0 keeps the present order, and resetScroll
// returns the view to its origin. An empty view only has its scroll ranges updated.
void CThumbView::Arrange(int sortKey, bool resetScroll) {
  if (m_shown.empty()) {
    UpdateScrollBars(resetScroll);
    return;
  }
  wxBusyCursor wait;
  if (sortKey != 0) ComputeArrangeOrder(sortKey);
  const int vScroll = GetSystemMetrics(SM_CXVSCROLL);
  const int hScroll = GetSystemMetrics(SM_CYHSCROLL);
  wxSize client = GetClientSize();
  // The bars' thickness is added back to get the area without bars, because ArrangeThumbs receives
  // the thickness separately. A client width of 583 beside a 17 pixel bar counts as 600.
  if (m_vBar) client.x += vScroll;
  if (m_hBar) client.y += hScroll;
  std::unique_ptr<wxWindowUpdateLocker> lock;
  if (!m_inSize) lock = std::make_unique<wxWindowUpdateLocker>(this);
  // Widths decide where rows break, so titles in sight are measured before the sizes are collected
  // below.
  MeasureCaptionsInSight(client.x, client.y, vScroll, hScroll, resetScroll);
  m_lastLayout = 1;
  std::vector<ArrangeInput> inputs;
  std::vector<POINT> before;
  for (CThumbItemWnd* wnd : m_shown) {
    const SIZE size = wnd->LayoutSize();
    ThumbItem* item = wnd->Item();
    inputs.push_back(ArrangeInput{size.cx, size.cy, item ? item->Group : -1});
    before.push_back(wnd->GetPosition());
  }
  // Scrolling by the current offsets brings both to 0.
  if (resetScroll) ScrollContent(m_scrollX, m_scrollY);
  CFilingStore& store = TheFilingStore();
  const int groups = static_cast<int>(store.GroupNames().size());
  const ArrangeResult result = ArrangeThumbs(inputs, groups, client.x, client.y, vScroll, hScroll);
  // OnPaint reads the heading positions from here, so they must be replaced together with the item
  // positions.
  store.GroupList2().assign(result.headingY.begin(), result.headingY.end());
  std::vector<ThumbPosRecord> records;
  for (size_t i = 0; i < m_shown.size(); ++i) {
    const POINT& p = result.positions[i];
    // Items that did not move are neither placed again nor written to the database.
    if (p.x == before[i].x && p.y == before[i].y) continue;
    m_shown[i]->SetPosition(p);
    if (ThumbItem* item = m_shown[i]->Item())
      records.push_back(ThumbPosRecord{item->OwnRecord().ItemNo, 0, p.x, p.y});
  }
  SetScrollRanges(resetScroll, result.right, result.bottom);
  // The lock has to go before Refresh and Update, or the new arrangement would not be painted
  // here.
  lock.reset();
  Refresh(false);
  Update();
  if (!records.empty() && IsRealFolderNode(true) && m_host->ViewMode() == 1 &&
      m_host->CategoryMode() == 0x1000)
    store.Db().UpdateThumbPositions(records.data(), static_cast<LONG>(records.size()), false);
}

// Finds the extent of the items where they lie and moves none of them. Since x is the middle of an
// item, one at (70, 10) of 120 by 90 reaches right to 130 and down to 100.
void CThumbView::UpdateScrollBars(bool resetScroll) {
  m_lastLayout = 2;
  int right = 0, bottom = 0;
  for (CThumbItemWnd* wnd : m_shown) {
    if (wnd->m_widthEstimated) ScheduleCaptionMeasuring();
    const POINT p = wnd->GetPosition();
    const SIZE s = wnd->LayoutSize();
    right = std::max(right, static_cast<int>(p.x + s.cx / 2));
    bottom = std::max(bottom, static_cast<int>(p.y + s.cy));
  }
  SetScrollRanges(resetScroll, right, bottom);
}

void CThumbView::SetScrollRanges(bool resetScroll, int right, int bottom) {
  // Showing or hiding a bar changes the client size and can call OnSize in the middle of this
  // work; the flag keeps OnSize from starting another layout.
  m_inScrollUpdate = true;
  const wxSize client = GetClientSize();
  const ScrollPlan plan = PlanScrollRanges(
      right, bottom, client.x, client.y, m_vBar, m_hBar, GetSystemMetrics(SM_CXVSCROLL),
      GetSystemMetrics(SM_CYHSCROLL), resetScroll, m_scrollX, m_scrollY);
  // The content moves to the planned offsets first, so m_scrollX and m_scrollY already hold the
  // values given to the bars below.
  ScrollContent(m_scrollX - plan.scrollX, m_scrollY - plan.scrollY);
  m_hBar = plan.horizontal;
  m_vBar = plan.vertical;
  m_hMax = plan.maxX;
  m_vMax = plan.maxY;
  m_hPage = plan.horizontal ? plan.width : 0;
  m_vPage = plan.vertical ? plan.height : 0;
  // The toolkit's range is one past the maximum, its thumb the page.
  SetScrollbar(wxHORIZONTAL, m_scrollX, m_hPage, m_hBar ? m_hMax + 1 : 0);
  SetScrollbar(wxVERTICAL, m_scrollY, m_vPage, m_vBar ? m_vMax + 1 : 0);
  m_inScrollUpdate = false;
  std::vector<int> reveal;
  // Taking the ids out first means they are revealed once. With resetScroll they are dropped, as
  // the view is to stay at its origin.
  reveal.swap(m_revealIds);
  if (!resetScroll && !reveal.empty()) RevealItems(reveal);
  SyncItemWindows();
}

// Scrolls so that the rectangle around all the given items comes into view. Ids without an item
// are skipped. It needs the bar flags, maximums and pages that SetScrollRanges has just set.
void CThumbView::RevealItems(const std::vector<int>& ids) {
  bool any = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  for (int id : ids) {
    const CThumbItemWnd* wnd = FindItemWnd(id);
    if (!wnd) continue;
    const POINT p = wnd->GetPosition();
    const SIZE s = wnd->LayoutSize();
    const int l = p.x - s.cx / 2, r = p.x + s.cx / 2, b = p.y + s.cy;
    left = any ? std::min(left, l) : l;
    right = any ? std::max(right, r) : r;
    top = any ? std::min(top, static_cast<int>(p.y)) : p.y;
    bottom = any ? std::max(bottom, b) : b;
    any = true;
  }
  if (!any) return;
  // With the margin the layout leaves around the documents.
  const wxSize client = GetClientSize();
  auto within = [](int scroll, bool bar, int maximum, int page) {
    // The largest offset is the one that shows the last page: a maximum of 999 with a page of 400
    // allows 600. Without a bar the offset must be 0.
    return bar ? std::clamp(scroll, 0, std::max(0, maximum - page + 1)) : 0;
  };
  const int x = within(ThumbListEnsureVisible(left - 10, right + 10, client.x, m_scrollX), m_hBar,
                       m_hMax, m_hPage);
  const int y = within(ThumbListEnsureVisible(top - 10, bottom + 10, client.y, m_scrollY), m_vBar,
                       m_vMax, m_vPage);
  if (x == m_scrollX && y == m_scrollY) return;
  ScrollContent(m_scrollX - x, m_scrollY - y);
  SetScrollPos(wxHORIZONTAL, m_scrollX);
  SetScrollPos(wxVERTICAL, m_scrollY);
}

// Moves the content by (dx, dy) pixels: positive values scroll towards the
// origin (the windows move right and down).
void CThumbView::ScrollContent(int dx, int dy) {
  // The offsets fall as the content moves right and down: from m_scrollY 100, a dy of 40 leaves
  // 60. Callers therefore pass the old offset minus the new one. The scroll bars are not touched
  // here.
  if (dx == 0 && dy == 0) return;
  m_scrollX -= dx;
  m_scrollY -= dy;
  // The items take their new rectangles before SyncItemWindows tests which of them are in sight.
  for (CThumbItemWnd* wnd : m_shown) wnd->PlaceWindow();
  SyncItemWindows();
  Refresh(false);
}

// ---- toolkit windows of the items in sight ----

void CThumbView::ScheduleItemWindows() {
  // Requests made before the pending one has run are merged into it; SyncItemWindows clears the
  // flag.
  if (m_syncPending || m_destroying) return;
  m_syncPending = true;
  CallAfter([this] { FlushItemWindows(); });
}

// One DC serves all measuring until the pending call drops it, which saves making one for each
// title. Callers must not keep the reference beyond the event they are handling.
wxDC& CThumbView::MeasureDC() {
  if (!m_measureDc) {
    m_measureDc = std::make_unique<wxClientDC>(this);
    CallAfter([this] { m_measureDc.reset(); });
  }
  return *m_measureDc;
}

// Gives a width meant to be no less than the measured one. Ten characters of 12 pixels give 120 +
// 7 + 5 + 2 = 134.
int CThumbView::CaptionWidthBound(std::string_view title) {
  int count = 0;
  const int sum = CharacterWidths(title, &count);
  // Each character's width was rounded on its own, and pairs may be kerned.
  return sum + sum / 16 + count / 2 + 2;
}

int CThumbView::CaptionWidthEstimate(std::string_view title) {
  return CharacterWidths(title, nullptr);
}

int CThumbView::CharacterWidths(std::string_view title, int* count) {
  // One entry for each one- or two-byte character code, with -1 for a width not measured yet. The
  // bytes 0x82 0xA0 use entry 0x82A0.
  if (m_charWidths.empty()) m_charWidths.assign(0x10000, -1);
  int sum = 0, characters = 0;
  for (size_t i = 0; i < title.size();) {
    const size_t length = common::CharLengthAt(title, i);
    const unsigned code = length == 2 ? static_cast<unsigned char>(title[i]) << 8 |
                                            static_cast<unsigned char>(title[i + 1])
                                      : static_cast<unsigned char>(title[i]);
    // The reference stays valid during the measuring below because the table is not resized there.
    // A width is limited to 0x7FFF to fit the entry.
    short& width = m_charWidths[code];
    if (width < 0) {
      wxDC& dc = MeasureDC();
      dc.SetFont(m_normalFont);
      width = static_cast<short>(
          std::min<long>(platform::ui::GetTextExtent(dc, title.substr(i, length)).cx, 0x7FFF));
    }
    sum += width;
    ++characters;
    i += length;
  }
  if (count) *count = characters;
  return sum;
}

// Measures the estimated titles among the first count items, or among all when count is negative.
// Returns whether any measurement reported a change.
bool CThumbView::MeasureEstimatedCaptions(int count) {
  const size_t end = count < 0 ? m_shown.size() : std::min(m_shown.size(), size_t(count));
  bool changed = false;
  // MeasureCaption stands before the || so that it runs for every estimated title; the other way
  // round, the first change would stop the measuring.
  for (size_t i = 0; i < end; ++i)
    if (m_shown[i]->m_widthEstimated) changed = m_shown[i]->MeasureCaption(false) || changed;
  return changed;
}

void CThumbView::ScheduleCaptionMeasuring() { m_measurePending = true; }

void CThumbView::OnIdleMeasure(wxIdleEvent& event) {
  event.Skip();
  if (!m_measurePending || m_destroying) return;
  // Cleared before the work, so a request made while measuring or laying out is kept for a later
  // idle turn.
  m_measurePending = false;
  // A share of the titles each idle turn: the pictures in sight load and
  // paint between the shares instead of after all of a big folder's titles.
  constexpr int kMeasuredPerTurn = 250;
  int measured = 0;
  for (CThumbItemWnd* wnd : m_shown) {
    if (!wnd->m_widthEstimated) continue;
    // Of 600 estimated titles, the first two turns measure 250 each and the third the last 100.
    if (measured == kMeasuredPerTurn) {
      m_measurePending = true;
      event.RequestMore();
      return;
    }
    // Changes are collected over all the turns, so the layout is repeated once at the end and not
    // after each share.
    m_measureChanged = wnd->MeasureCaption(false) || m_measureChanged;
    ++measured;
  }
  const bool changed = m_measureChanged;
  m_measureChanged = false;
  if (!changed) return;
  // Arrange with key 0 keeps the order and updates rows and scroll ranges. After UpdateScrollBars,
  // items keep their places and only the extent is worked out again.
  if (m_lastLayout == 1)
    Arrange(0, false);
  else
    UpdateScrollBars(false);
}

void CThumbView::MeasureCaptionsInSight(int clientWidth, int clientHeight, int vScroll, int hScroll,
                                        bool resetScroll) {
  // A few documents are measured at once; of a big folder, those in sight.
  constexpr int kMeasuredAtOnce = 100;
  int estimated = 0;
  for (CThumbItemWnd* wnd : m_shown) estimated += wnd->m_widthEstimated ? 1 : 0;
  if (estimated == 0) return;
  if (estimated <= kMeasuredAtOnce) {
    MeasureEstimatedCaptions();
    return;
  }
  // The documents before those in sight decide where these lie: the
  // documents up to the bottom of the sight are measured, until the
  // arrangement brings no unmeasured one into sight.
  const int sightBottom = (resetScroll ? 0 : m_scrollY) + clientHeight;
  const int groups = static_cast<int>(TheFilingStore().GroupNames().size());
  for (int pass = 0; pass < 8; ++pass) {
    std::vector<ArrangeInput> inputs;
    inputs.reserve(m_shown.size());
    for (CThumbItemWnd* wnd : m_shown) {
      ThumbItem* item = wnd->Item();
      inputs.push_back(
          ArrangeInput{wnd->m_layout.width, wnd->m_layout.height, item ? item->Group : -1});
    }
    const ArrangeResult result =
        ArrangeThumbs(inputs, groups, clientWidth, clientHeight, vScroll, hScroll);
    // Becomes one more than the index of the last item whose top lies above the bottom of the
    // sight, which is the count of leading items to measure. If measuring them changes no width,
    // this arrangement stands and the loop ends; otherwise rows may break elsewhere and another
    // pass checks.
    int inSight = 0;
    for (size_t i = 0; i < result.positions.size(); ++i)
      if (result.positions[i].y < sightBottom && result.positions[i].x > 0)
        inSight = static_cast<int>(i) + 1;
    if (!MeasureEstimatedCaptions(inSight)) break;
  }
  // Titles further down are left to OnIdleMeasure.
  ScheduleCaptionMeasuring();
}

// Gives canvases to shown items that touch the client area or report that they need one, and takes
// them from the rest. Item rectangles must be up to date when it is called.
void CThumbView::SyncItemWindows() {
  m_syncPending = false;
  if (m_destroying) return;
  const wxSize client = GetClientSize();
  const wxRect sight(0, 0, client.x, client.y);
  std::vector<CThumbItemWnd*> entering;
  for (CThumbItemWnd* wnd : m_shown) {
    const bool wanted = wnd->IsShown() && (wnd->NeedsWindow() || wnd->GetRect().Intersects(sight));
    if (wanted && !wnd->m_canvas)
      entering.push_back(wnd);
    else if (!wanted && wnd->m_canvas)
      ReleaseWindowOf(wnd);
  }
  if (entering.empty()) return;
  for (CThumbItemWnd* wnd : entering) WindowFor(wnd);
  // Overlapping items (free placement) are stacked as they were raised.
  std::vector<CThumbItemWnd*> inSight;
  for (CThumbItemWnd* wnd : m_shown)
    if (wnd->m_canvas) inSight.push_back(wnd);
  std::sort(inSight.begin(), inSight.end(), [](const CThumbItemWnd* a, const CThumbItemWnd* b) {
    return a->m_stacking < b->m_stacking;
  });
  // Raising in ascending order leaves the item with the highest m_stacking on top.
  for (CThumbItemWnd* wnd : inSight) wnd->m_canvas->Raise();
}

CThumbItemCanvas* CThumbView::WindowFor(CThumbItemWnd* item) {
  if (item->m_canvas) return item->m_canvas;
  CThumbItemCanvas* canvas;
  if (!m_spareCanvases.empty()) {
    canvas = m_spareCanvases.back();
    m_spareCanvases.pop_back();
  } else {
    canvas = new CThumbItemCanvas(this);
    ++m_canvasCount;
  }
  item->m_canvas = canvas;
  // As a pushed handler, the item receives the canvas's events before the canvas does.
  canvas->PushEventHandler(item);
  canvas->SetSize(item->GetRect());
  canvas->Show();
  canvas->Refresh(false);
  return canvas;
}

void CThumbView::ReleaseWindowOf(CThumbItemWnd* item) {
  CThumbItemCanvas* canvas = item->m_canvas;
  if (!canvas) return;
  // While the view is being destroyed, only the handler is taken off; capture, focus and
  // visibility no longer matter.
  if (!m_destroying) {
    if (canvas->HasCapture()) canvas->ReleaseMouse();
    // The keys go on to the view, which handles them as the item did.
    if (wxWindow::FindFocus() == canvas) SetFocus();
    canvas->Hide();
  }
  // False keeps the toolkit from deleting the item, which belongs to the pool. The canvas stays a
  // child of the view and waits for WindowFor to use it again.
  canvas->PopEventHandler(false);
  item->m_canvas = nullptr;
  m_spareCanvases.push_back(canvas);
}

// Carries out a scroll command for one direction, from the bars and from messages alike. Without a
// bar the target is 0, and a negative result from ScrollPositionFor leaves everything as it is.
void CThumbView::ScrollCommand(bool vertical, int code, int position) {
  const bool has = vertical ? m_vBar : m_hBar;
  const int maximum = vertical ? m_vMax : m_hMax;
  const int page = vertical ? m_vPage : m_hPage;
  const int old = vertical ? m_scrollY : m_scrollX;
  int next = 0;
  if (has && maximum > 0) {
    next = ScrollPositionFor(code, old, 0, maximum, page, position);
    if (next < 0) return;
  }
  const bool frames = m_dragFramesShown;
  // Drag frames and the selection band are drawn over the content, so they are taken off before it
  // moves and drawn again at the cursor after Update has painted the new content.
  if (frames) DrawDragFrames(false, m_lastFramePoint.x, m_lastFramePoint.y);
  if (m_bandActive) XorFrame(m_band, 1);
  SetScrollPos(vertical ? wxVERTICAL : wxHORIZONTAL, next);
  if (vertical)
    ScrollContent(0, old - next);
  else
    ScrollContent(old - next, 0);
  Update();
  const wxPoint cursor = ScreenToClient(wxGetMousePosition());
  if (frames) DrawDragFrames(true, cursor.x, cursor.y);
  if (m_bandActive) {
    // The anchor is kept in client coordinates and has to move with the content: scrolling from
    // 100 to 140 shifts it by -40. The min and max below keep the band a proper rectangle when the
    // cursor is above or left of the anchor.
    if (vertical)
      m_bandAnchorY += old - next;
    else
      m_bandAnchorX += old - next;
    m_band = RECT{std::min(m_bandAnchorX, cursor.x), std::min(m_bandAnchorY, cursor.y),
                  std::max(m_bandAnchorX, cursor.x), std::max(m_bandAnchorY, cursor.y)};
    XorFrame(m_band, 1);
  }
}

void CThumbView::OnScroll(wxScrollWinEvent& event) {
  const wxEventType type = event.GetEventType();
  // The codes 0 to 7 are the numbers Windows uses in WM_VSCROLL and WM_HSCROLL, so toolkit events
  // and messages share ScrollCommand. An event of another type leaves -1 and is ignored.
  int code = -1;
  if (type == wxEVT_SCROLLWIN_LINEUP)
    code = 0;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN)
    code = 1;
  else if (type == wxEVT_SCROLLWIN_PAGEUP)
    code = 2;
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
    code = 3;
  else if (type == wxEVT_SCROLLWIN_THUMBRELEASE)
    code = 4;
  else if (type == wxEVT_SCROLLWIN_THUMBTRACK)
    code = 5;
  else if (type == wxEVT_SCROLLWIN_TOP)
    code = 6;
  else if (type == wxEVT_SCROLLWIN_BOTTOM)
    code = 7;
  if (code >= 0) ScrollCommand(event.GetOrientation() == wxVERTICAL, code, event.GetPosition());
}

LRESULT CThumbView::OnVScrollMessage(WPARAM wParam, LPARAM) {
  // The low word is the code and the high word the position: 0x00780005 means code 5 at position
  // 120.
  ScrollCommand(true, static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
  return 0;
}

LRESULT CThumbView::OnHScrollMessage(WPARAM wParam, LPARAM) {
  ScrollCommand(false, static_cast<int>(wParam & 0xFFFF),
                static_cast<int>((wParam >> 16) & 0xFFFF));
  return 0;
}

// ---- painting and size ----

void CThumbView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const COLORREF back = m_host->BackColor();
  dc.SetBackground(wxBrush(platform::ui::ToWxColour(back)));
  dc.Clear();
  if (!m_shown.empty()) {
    CFilingStore& store = TheFilingStore();
    const std::vector<std::string>& names = store.GroupNames();
    const std::vector<DWORD>& counts = store.GroupCounts();
    const std::vector<DWORD>& headings = store.GroupList2();
    dc.SetFont(m_headingFont);
    dc.SetTextForeground(wxColour(0, 128, 0));
    auto heading = [&](const std::string& text, int y) {
      dc.DrawText(platform::ui::ToWx(text), 10 - m_scrollX, y - m_scrollY);
      const int lineY = y - m_scrollY + 20;
      platform::ui::FillGradientRect(dc, RECT{2 - m_scrollX, lineY, 202 - m_scrollX, lineY + 1},
                                     back, RGB(0, 255, 0), true);
      platform::ui::FillGradientRect(dc, RECT{202 - m_scrollX, lineY, 402 - m_scrollX, lineY + 1},
                                     RGB(0, 255, 0), back, true);
    };
    // The three lists are read only as far as the shortest reaches, and groups without documents
    // get no heading.
    for (size_t i = 0; i < names.size() && i < counts.size() && i < headings.size(); ++i) {
      if (counts[i] == 0) continue;
      char text[600];
      snprintf(text, sizeof text, "分類：%s：%d 件",
               names[i].empty() ? "(類似単語なし)" : names[i].c_str(), static_cast<int>(counts[i]));
      heading(text, static_cast<int>(headings[i]));
    }
    // The last heading is drawn only when the layout stored one position more than there are
    // groups.
    if (!names.empty() && headings.size() == names.size() + 1)
      heading("未分類", static_cast<int>(headings.back()));
  }
  m_frames.PaintFrames(dc);
}

void CThumbView::OnSize(wxSizeEvent& event) {
  event.Skip();
  // Requested before the early return below, because a new size can bring items into sight even
  // when no layout follows.
  ScheduleItemWindows();
  const int mode = m_host->ViewMode();
  if (mode == 6 || mode == 7 || m_inScrollUpdate || !IsShown()) return;
  // While this is set, Arrange does not take its update lock.
  m_inSize = true;
  int freePlacement = 0, autoArrange = 1;
  m_host->GetArrangeFlags(&freePlacement, &autoArrange);
  if (autoArrange)
    Arrange(13, false);
  else
    UpdateScrollBars(false);
  m_inSize = false;
}
