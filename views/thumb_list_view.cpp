/*
 * Turns the displayed-item collection into a scrolled grid of rows and answers where each document
 * lies. GridEntries makes one layout entry per item, the layout functions turn the entries into
 * cell origins in content coordinates, and subtracting the scroll position gives client
 * coordinates. Captions do not affect the grid, so they are measured only where a row's inner
 * areas are needed, and the result is cached by text. Relayout sorts, recomputes the extent and
 * scroll bars, and repaints; ScrollBy then moves within the limits stored there. The fonts must be
 * set before entries are built, because the line height comes from them.
 */
#include "views/thumb_list_view.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

#include "common/text_fit.h"
#include "platform/ui/draw.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_title_edit.h"
#include "views/thumb_view_host.h"

using namespace thumb_list;

namespace {

constexpr int kMemoItemType = 12;
constexpr int kImageItemType = 5;

wxString Wx(const std::string& cp932) { return platform::ui::ToWx(cp932); }
wxRect WxRect(const RECT& r) { return platform::ui::ToWxRect(r); }

}  // namespace

// Looks at the shown record, so a stack whose shown page is a memo counts as one too. Code that
// treats stacks differently has to test IsStack as well.
bool IsMemoDocument(const ThumbItem& item) { return item.ShownRecord.ItemType == kMemoItemType; }

// clang-format off
wxBEGIN_EVENT_TABLE(CThumbListView, wxWindow)
  EVT_PAINT(CThumbListView::OnPaint)
  EVT_SIZE(CThumbListView::OnSize)
  EVT_SCROLLWIN(CThumbListView::OnScroll)
  EVT_MOUSEWHEEL(CThumbListView::OnWheel)
  EVT_LEFT_DOWN(CThumbListView::OnLeftDown)
  EVT_LEFT_UP(CThumbListView::OnLeftUp)
  EVT_LEFT_DCLICK(CThumbListView::OnLeftDouble)
  EVT_MOTION(CThumbListView::OnMouseMove)
  EVT_RIGHT_DOWN(CThumbListView::OnRightDown)
  EVT_RIGHT_UP(CThumbListView::OnRightUp)
  EVT_RIGHT_DCLICK(CThumbListView::OnRightDouble)
  EVT_MIDDLE_DOWN(CThumbListView::OnMiddleDown)
  EVT_KEY_DOWN(CThumbListView::OnKeyDown)
  EVT_KEY_UP(CThumbListView::OnKeyUp)
  EVT_KILL_FOCUS(CThumbListView::OnFocusLost)
  EVT_IDLE(CThumbListView::OnIdle)
  EVT_MOUSE_CAPTURE_LOST(CThumbListView::OnCaptureLost)
  EVT_MENU(wxID_ANY, CThumbListView::OnMenu)
  ON_MESSAGE(WM_TITLEEDIT_END, CThumbListView::OnTitleEditEnd)
  ON_MESSAGE(WM_THUMB_DATAPANE_OP, CThumbListView::OnDataPaneOp)
  ON_MESSAGE(WM_VSCROLL, CThumbListView::OnVScrollMessage)
  ON_MESSAGE(WM_HSCROLL, CThumbListView::OnHScrollMessage)
wxEND_EVENT_TABLE()
    // clang-format on

    CThumbListView::CThumbListView(wxWindow* parent, int id, IThumbViewHost* host)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize,
               wxHSCROLL | wxVSCROLL | wxBORDER_NONE | wxWANTS_CHARS | wxCLIP_SIBLINGS),
      m_host(host),
      m_frames(this) {
  // With this style wxWidgets does not erase the background, so the paint handler has to cover the
  // whole area it is asked to paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  SetScrollbar(wxVERTICAL, 0, 0, 0);
  // The size is in tenths of a point, so this is 9 points. The call also sets the line height that
  // the layout entries carry.
  SetFontSize(90);
  Hide();
}

CThumbListView::~CThumbListView() {
  // wxWidgets does not allow a window to be destroyed while it still holds the mouse capture.
  if (HasCapture()) ReleaseMouse();
  // Destroys the edit while the view is still whole, before its other members and the wxWindow
  // base go.
  m_titleEdit.reset();
}

void CThumbListView::SetFontSize(int tenthsOfPoint) {
  // The installed face that stands for the named one, as the other view
  // modes make it. Left to fontconfig, the missing face would fall back by
  // the locale's language: under a Japanese one to the fixed-pitch gothic,
  // whose underscore full hinting wipes out at the default size.
  const char* face = "ＭＳ Ｐゴシック";
  // Sizes below 10 tenths are raised to 1 point, which rules out a zero or negative font size.
  m_baseFont = platform::ui::CreatePointFont(std::max(tenthsOfPoint, 10), face);
  m_boldFont = platform::ui::CreatePointFont(std::max(tenthsOfPoint, 10), face, 700);
  // The fonts of group headings, information lines and memos are made when
  // first drawn: fitting a font to a pixel height measures it several times.
  m_headingFont = m_infoFont = m_memoFont = wxFont();
  // The cached heights and the measuring context both belong to the old base font. Keeping either
  // would give wrong caption heights after a font change.
  m_captionLines.clear();
  m_measureDc.reset();
  // The tallest line of the caption fonts, as they are drawn.
  wxMemoryDC measure;
  m_lineHeight = 0;
  // The larger of the regular and the bold height is kept, so a line has room for either. The
  // sample mixes kana, kanji and Latin letters because their glyphs may differ in height.
  for (const wxFont* font : {&m_baseFont, &m_boldFont}) {
    measure.SetFont(*font);
    m_lineHeight = std::max(m_lineHeight, measure.GetTextExtent(Wx("あ漢Ag")).y);
  }
}

const wxFont& CThumbListView::PixelFont(wxFont& font, int height) {
  // The height counts only when the font is first made. Later calls return the same font whatever
  // height they pass, until SetFontSize resets it, so each font should be asked for with one fixed
  // height.
  if (!font.IsOk()) font = wxFont(wxFontInfo(wxSize(0, height)).FaceName(m_baseFont.GetFaceName()));
  return font;
}

// This text is also the key of the caption cache. Switching the extension on turns "Plan" into
// "Plan.pdf", which is looked up separately, so no stale height is used.
std::string CThumbListView::CaptionText(const ThumbItem* item) const {
  std::string text = item->ShownRecord.Title;
  if (m_host->ShowExtension()) text += "." + item->ShownRecord.Ext;
  return text;
}

// Entry i describes item i of the collection. The other methods rely on this shared index, so
// entries must not be kept across a change of the collection.
std::vector<ThumbListEntry> CThumbListView::GridEntries() const {
  CThumbItemArray& items = ThumbItems();
  std::vector<ThumbListEntry> entries(static_cast<size_t>(items.GetSize()));
  for (int i = 0; i < items.GetSize(); ++i) {
    const ThumbItem* item = items.GetAt(i);
    ThumbListEntry& e = entries[static_cast<size_t>(i)];
    e.group = item->Group;
    e.isStack = item->IsStack != 0;
    e.isMemo = IsMemoDocument(*item);
    e.lineHeight = m_lineHeight;
  }
  return entries;
}

void CThumbListView::MeasureEntry(int index, ThumbListEntry& entry) {
  // Stacks and memos do not draw an ordinary caption, so their entries keep the default
  // second-line height.
  if (entry.isStack || entry.isMemo) return;
  const ThumbItem* item = ThumbItems().GetAt(index);
  if (!item) return;
  // A caption is measured once for its text: the fonts decide the rest.
  std::string caption = CaptionText(item);
  auto known = m_captionLines.find(caption);
  if (known == m_captionLines.end()) {
    // The captions of folders shown before are let go now and then.
    if (m_captionLines.size() > 4 * static_cast<size_t>(ThumbItems().GetSize()) + 1000)
      m_captionLines.clear();
    if (!m_measureDc) {
      m_measureDc = std::make_unique<wxMemoryDC>();
      m_measureDc->SetFont(m_baseFont);
    }
    std::string head, rest;
    const SIZE size = FitTextToWidth(*m_measureDc, kCaptionTextWidth, caption, head, rest);
    // An empty rest means the caption fitted on one line, which is stored as 0.
    known = m_captionLines.emplace(std::move(caption), rest.empty() ? 0 : size.cy).first;
  }
  entry.titleSecondLine = known->second;
}

// Measures every caption, which costs more than the grid alone; GetItemAreas and HitTest measure
// only the rows they need.
std::vector<ThumbListEntry> CThumbListView::Entries() {
  std::vector<ThumbListEntry> entries = GridEntries();
  for (size_t i = 0; i < entries.size(); ++i) MeasureEntry(static_cast<int>(i), entries[i]);
  return entries;
}

// ---- extent and scrolling ----

void CThumbListView::UpdateScrollBars(bool reset) {
  // The full window size is used, not the client size, because the client size depends on the bars
  // that are about to be decided. The bar widths are passed along for the plan to allow for.
  const wxSize full = GetSize();
  const int vBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  const int hBar = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
  // The extent stays 0 by 0 in other view modes and for an empty collection.
  SIZE extent{};
  if (m_host->ViewMode() == 6 && ThumbItems().GetSize() > 0) {
    CFilingStore& store = TheFilingStore();
    std::vector<int> sizes;
    for (DWORD n : store.GroupCounts()) sizes.push_back(static_cast<int>(n));
    extent = ThumbListContentExtent(ThumbItems().GetSize(), sizes, m_host->CategoryMode() != 0x1000,
                                    full.x, full.y, vBar);
  }
  // Showing or hiding a bar changes the client size and can raise a size event. The flag keeps
  // OnSize from starting another Relayout in the middle of this update.
  m_inScrollUpdate = true;
  const ThumbListScrollBars plan = PlanThumbListScrollBars(extent.cx, extent.cy, full.x, full.y,
                                                           vBar, hBar, reset, m_scrollX, m_scrollY);
  m_contentW = extent.cx;
  m_contentH = extent.cy;
  m_hasH = plan.horizontal;
  m_hasV = plan.vertical;
  m_pageX = plan.pageX;
  m_pageY = plan.pageY;
  m_scrollX = plan.scrollX;
  m_scrollY = plan.scrollY;
  // A range of 0 makes wxWidgets hide the bar, so a direction that needs no scrolling passes
  // zeros.
  SetScrollbar(wxHORIZONTAL, m_scrollX, m_hasH ? m_pageX : 0, m_hasH ? m_contentW : 0);
  SetScrollbar(wxVERTICAL, m_scrollY, m_hasV ? m_pageY : 0, m_hasV ? m_contentH : 0);
  m_inScrollUpdate = false;
  Refresh(false);
}

void CThumbListView::Relayout(int sortKey, bool reset) {
  // The rows follow the collection's order: it is sorted here, as the
  // other views sort what they show.
  if (sortKey != 0) SortItems(sortKey);
  // The sort has to come first, since the extent and the painted rows describe the collection as
  // it then stands.
  UpdateScrollBars(reset);
  Refresh(false);
  Update();
}

void CThumbListView::ScrollBy(int orient, int code, int amount) {
  const bool horizontal = orient == wxHORIZONTAL;
  const bool shown = horizontal ? m_hasH : m_hasV;
  const int content = horizontal ? m_contentW : m_contentH;
  const int page = horizontal ? m_pageX : m_pageY;
  // A reference, so the assignment further down updates the scroll member of the chosen direction.
  int& position = horizontal ? m_scrollX : m_scrollY;
  // Without a bar the position goes back to 0 whatever was requested.
  int next = 0;
  if (shown && content > 0) {
    next = ScrollPositionFor(code, position, 0, content, page, amount);
    if (next < 0) return;
    // The last position shows the content's last page in full.
    next = std::clamp(next, 0, std::max(0, content - page));
  }
  if (next == position) return;
  // A rubber band keeps its anchor on the content and reaches the pointer.
  const bool band = m_bandActive && !(m_band.right <= m_band.left || m_band.bottom <= m_band.top);
  // Drawing the same rectangle again in XOR mode erases it. This must happen before the content
  // moves, or remains of the band would scroll along.
  if (band) m_frames.XorRect(m_band, 1);
  // Going from position 100 to 140 gives -40, which moves the anchor 40 pixels up in client
  // coordinates and so keeps it on the same spot of the content.
  const int moved = position - next;
  position = next;
  SetScrollPos(orient, position);
  Refresh(false);
  // Paints at once, because the new band is drawn over the finished picture and a later paint
  // would wipe it out while it still counted as drawn.
  Update();
  if (m_bandActive) {
    (horizontal ? m_bandAnchor.x : m_bandAnchor.y) += moved;
    const wxPoint pointer = ScreenToClient(wxGetMousePosition());
    m_band =
        RECT{std::min<LONG>(m_bandAnchor.x, pointer.x), std::min<LONG>(m_bandAnchor.y, pointer.y),
             std::max<LONG>(m_bandAnchor.x, pointer.x), std::max<LONG>(m_bandAnchor.y, pointer.y)};
    if (m_band.right > m_band.left && m_band.bottom > m_band.top) m_frames.XorRect(m_band, 1);
  }
}

void CThumbListView::OnScroll(wxScrollWinEvent& event) {
  const wxEventType t = event.GetEventType();
  // Events not listed below leave the code at -1 and are ignored. The codes are those the posted
  // scroll messages carry, so both ways of scrolling meet in ScrollBy.
  int code = -1;
  if (t == wxEVT_SCROLLWIN_LINEUP)
    code = 0;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN)
    code = 1;
  else if (t == wxEVT_SCROLLWIN_PAGEUP)
    code = 2;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
    code = 3;
  else if (t == wxEVT_SCROLLWIN_THUMBRELEASE)
    code = 4;
  else if (t == wxEVT_SCROLLWIN_THUMBTRACK)
    code = 5;
  else if (t == wxEVT_SCROLLWIN_TOP)
    code = 6;
  else if (t == wxEVT_SCROLLWIN_BOTTOM)
    code = 7;
  if (code >= 0) ScrollBy(event.GetOrientation(), code, event.GetPosition());
}

void CThumbListView::OnWheel(wxMouseEvent& event) {
  const WheelRequest request = ThumbListWheel(event.GetWheelRotation());
  if (request.code == 0) return;
  // The wheel moves the content sideways only when there is no vertical bar to move.
  if (m_hasV && m_contentH > 0)
    ScrollBy(wxVERTICAL, request.code, request.amount);
  else if (m_hasH && m_contentW > 0)
    ScrollBy(wxHORIZONTAL, request.code, request.amount);
}

void CThumbListView::OnSize(wxSizeEvent& event) {
  event.Skip();
  // Resizing can change the number of columns, so the extent is computed again. Key 13 keeps the
  // documents in order, and the scroll position is not reset.
  if (m_host->ViewMode() == 6 && !m_inScrollUpdate) Relayout(13, false);
}

void CThumbListView::EnsureItemVisible(int id) {
  ThumbListAreas areas;
  if (!GetItemAreas(id, &areas)) return;
  const wxSize client = GetClientSize();
  // The areas are in client coordinates, and adding the scroll position gives content coordinates.
  // A cell top of -30 at scroll position 100 lies at 70 in the content.
  const int x = ThumbListEnsureVisible(areas.cell.left + m_scrollX, areas.cell.right + m_scrollX,
                                       client.x, m_scrollX);
  const int y = ThumbListEnsureVisible(areas.cell.top + m_scrollY, areas.cell.bottom + m_scrollY,
                                       client.y, m_scrollY);
  if (x == m_scrollX && y == m_scrollY) return;
  // The wanted position is held within the content, and a direction without a bar stays at 0.
  m_scrollX = m_hasH ? std::clamp(x, 0, std::max(0, m_contentW - m_pageX)) : 0;
  m_scrollY = m_hasV ? std::clamp(y, 0, std::max(0, m_contentH - m_pageY)) : 0;
  SetScrollPos(wxHORIZONTAL, m_scrollX);
  SetScrollPos(wxVERTICAL, m_scrollY);
  Refresh(false);
}

bool CThumbListView::ScrollToGroupHeading(int group) {
  const int top = GetGroupHeadingTop(group);
  if (top < 0) return false;
  // The heading's top is a content coordinate and so serves directly as the scroll position. Near
  // the end it is limited: with content 1000 and page 300, a heading at 900 scrolls to 700 and
  // appears below the window's top.
  m_scrollY = m_hasV ? std::clamp(top, 0, std::max(0, m_contentH - m_pageY)) : 0;
  SetScrollPos(wxVERTICAL, m_scrollY);
  Refresh(false);
  return true;
}

// ---- geometry in client coordinates ----

bool CThumbListView::GetItemAreas(int id, ThumbListAreas* areas) {
  CThumbItemArray& items = ThumbItems();
  const int index = items.IndexOfId(id);
  if (index < 0) return false;
  // All entries are needed, because a cell's place depends on the groups and items before it, but
  // only the wanted row's caption is measured, in AreasAt.
  std::vector<ThumbListEntry> entries = GridEntries();
  const std::vector<POINT> origins =
      ThumbListCellOrigins(entries, ThumbListPerRow(GetClientSize().x));
  *areas = AreasAt(index, entries, origins);
  return true;
}

// Measures the entry in place, so the caller's copy holds the caption height afterwards. The
// entries and origins must come from the same state of the collection, as one index is used for
// both and for the item.
ThumbListAreas CThumbListView::AreasAt(int index, std::vector<ThumbListEntry>& entries,
                                       const std::vector<POINT>& origins) {
  ThumbListEntry& entry = entries[static_cast<size_t>(index)];
  MeasureEntry(index, entry);
  const POINT o = origins[static_cast<size_t>(index)];
  return ComputeThumbListAreas(entry, o.x - m_scrollX, o.y - m_scrollY);
}

ThumbItem* CThumbListView::HitTest(int x, int y, int* area) {
  std::vector<ThumbListEntry> entries = GridEntries();
  const int perRow = ThumbListPerRow(GetClientSize().x);
  // The layout works in content coordinates: a client y of 10 with the view scrolled down by 200
  // is tested at 210.
  const int cx = x + m_scrollX, cy = y + m_scrollY;
  // A caption's lines move only the areas inside its own cell (a memo's
  // page button reaches 6 pixels to the left of it): only the cells near
  // the point are measured.
  const std::vector<POINT> origins = ThumbListCellOrigins(entries, perRow);
  for (size_t i = 0; i < entries.size(); ++i) {
    const POINT o = origins[i];
    // The test reaches kButton further left than the cell, so a press on a button that sticks out
    // there still finds its row measured.
    if (cx >= o.x - kButton && cx < o.x + kCellWidth && cy >= o.y && cy < o.y + kCellHeight)
      MeasureEntry(static_cast<int>(i), entries[i]);
  }
  const int index = ThumbListHitTest(entries, perRow, cx, cy, area);
  return index < 0 ? nullptr : ThumbItems().GetAt(index);
}

int CThumbListView::GetGroupHeadingTop(int group) {
  // The result does not depend on the scroll position. Unmeasured entries will do, since headings
  // follow from the grid alone.
  return ThumbListGroupHeadingTop(GridEntries(), ThumbListPerRow(GetClientSize().x), group);
}

void CThumbListView::InvalidateCell(int id) {
  ThumbListAreas areas;
  if (!GetItemAreas(id, &areas)) return;
  RefreshRect(WxRect(areas.cell).Inflate(2), false);
}

void CThumbListView::RedrawItem(int id, bool clearInfo, bool updateNow) {
  ThumbItem* item = ThumbItems().FindById(id);
  if (!item) return;
  // Clearing the lowest bit has the row's texts built again at the next paint; the other flags
  // stay as they are.
  if (clearInfo) item->ViewFlag &= ~1;
  InvalidateCell(id);
  // Without updateNow the row is only marked, and is painted when the next paint event comes.
  if (updateNow) Update();
}

void CThumbListView::SelectAll(bool on) {
  ThumbItems().SelectAll(on ? 1 : 0);
  Refresh(false);
  // The host gets 0 because no single document stands for this selection, whereas SelectOnly
  // passes the document's id.
  m_host->SelectionChanged(0);
}

void CThumbListView::SelectOnly(int id) {
  ThumbItems().SelectOnly(id);
  Refresh(false);
  m_host->SelectionChanged(id);
}

// Scroll requests posted as messages (the wheel's and a drag's near the
// edges): the low word the request, the high word its amount.
LRESULT CThumbListView::OnVScrollMessage(WPARAM wParam, LPARAM) {
  // A wParam of 0x00030001 is request 1 with amount 3. It takes the same path as the bar's own
  // events, including the clamping and the handling of the rubber band.
  ScrollBy(wxVERTICAL, static_cast<int>(wParam & 0xFFFF),
           static_cast<int>((wParam >> 16) & 0xFFFF));
  return 0;
}

LRESULT CThumbListView::OnHScrollMessage(WPARAM wParam, LPARAM) {
  ScrollBy(wxHORIZONTAL, static_cast<int>(wParam & 0xFFFF),
           static_cast<int>((wParam >> 16) & 0xFFFF));
  return 0;
}
