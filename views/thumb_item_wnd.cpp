// The item window's binding, layout, painting and hit testing. Its input
// (mouse, menus, commands, title edits) is in thumb_item_input.cpp.
#include "views/thumb_item_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>

#include "common/file_utils.h"
#include "common/system_utils.h"
#include "platform/ui/draw.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/view_ids.h"
#include "store/displayed_items.h"
#include "views/small_controls.h"
#include "views/thumb_view.h"
#include "views/thumb_view_picture.h"
#include "views/title_text.h"

namespace {

// While this is set, ThumbItems() returns it in place of the store's own list. The array is not
// owned here, so whoever sets it must keep it alive until another pointer or null is set.
CThumbItemArray* g_itemSource = nullptr;

// The page-arrow pictures (images with their masks made transparent) and
// the arrows' hit masks, made once.
struct ArrowPictures {
  wxBitmap prev, next, prevPressed, nextPressed;
  wxImage prevMask, nextMask;
  wxImage hatch;
  bool loaded = false;
};

// Builds the alpha channel from the mask: red below 128 becomes opaque, the rest transparent. If
// either resource fails to load or the sizes differ, the result is an invalid bitmap, so callers
// test IsOk() before drawing.
wxBitmap Masked(UINT image, UINT mask) {
  wxImage picture = platform::ui::LoadBitmapResource(image).ConvertToImage();
  const wxImage shape = platform::ui::LoadBitmapResource(mask).ConvertToImage();
  if (!picture.IsOk() || !shape.IsOk() || picture.GetSize() != shape.GetSize()) return wxBitmap();
  picture.InitAlpha();
  for (int y = 0; y < picture.GetHeight(); ++y)
    for (int x = 0; x < picture.GetWidth(); ++x)
      picture.SetAlpha(x, y, shape.GetRed(x, y) < 128 ? 255 : 0);
  return wxBitmap(picture);
}

ArrowPictures& Arrows() {
  static ArrowPictures arrows;
  if (!arrows.loaded) {
    // Set before the loading, so a picture that fails to load is not tried again at every paint.
    arrows.loaded = true;
    using namespace resources::view;
    arrows.prev = Masked(IDB_PREV_ARROW, IDB_PREV_ARROW_MASK);
    arrows.next = Masked(IDB_NEXT_ARROW, IDB_NEXT_ARROW_MASK);
    arrows.prevPressed = Masked(IDB_PREV_ARROW_PRESSED, IDB_PREV_PRESSED_MASK);
    arrows.nextPressed = Masked(IDB_NEXT_ARROW_PRESSED, IDB_NEXT_PRESSED_MASK);
    arrows.prevMask = platform::ui::LoadBitmapResource(IDB_PREV_ARROW_MASK).ConvertToImage();
    arrows.nextMask = platform::ui::LoadBitmapResource(IDB_NEXT_ARROW_MASK).ConvertToImage();
    arrows.hatch = platform::ui::LoadBitmapResource(IDB_DROP_HATCH).ConvertToImage();
  }
  return arrows;
}

// The black pixels of the arrow masks are the arrows' hit regions.
bool ArrowMaskHit(int which, int x, int y) {
  const wxImage& mask = which == PART_PREV_ARROW ? Arrows().prevMask : Arrows().nextMask;
  // Without a mask the arrow still works: every point asked about counts as a hit.
  if (!mask.IsOk()) return true;
  if (x < 0 || y < 0 || x >= mask.GetWidth() || y >= mask.GetHeight()) return false;
  return mask.GetRed(x, y) < 128;
}

const CThemeHelper& Theme() {
  static CThemeHelper theme(true);
  return theme;
}

wxColour Wx(COLORREF c) { return platform::ui::ToWxColour(c); }

int RectWidth(const RECT& r) { return r.right - r.left; }
int RectHeight(const RECT& r) { return r.bottom - r.top; }
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

void SetThumbItemSource(CThumbItemArray* items) { g_itemSource = items; }

// Returns the set source if there is one, else the store's displayed items. The cast gives null
// both when the store has no list and when its list is of another type; in either case a new empty
// array replaces it, so callers always get a CThumbItemArray.
CThumbItemArray& ThumbItems() {
  if (g_itemSource) return *g_itemSource;
  CFilingStore& store = TheFilingStore();
  auto* items = dynamic_cast<CThumbItemArray*>(store.DisplayedItems());
  if (!items) {
    store.SetDisplayedItems(std::make_unique<CThumbItemArray>());
    items = static_cast<CThumbItemArray*>(store.DisplayedItems());
  }
  return *items;
}

// clang-format off
wxBEGIN_EVENT_TABLE(CThumbItemWnd, wxEvtHandler)
  EVT_PAINT(CThumbItemWnd::OnPaint)
  EVT_MOTION(CThumbItemWnd::OnMouseMove)
  EVT_LEFT_DOWN(CThumbItemWnd::OnLeftDown)
  EVT_LEFT_UP(CThumbItemWnd::OnLeftUp)
  EVT_LEFT_DCLICK(CThumbItemWnd::OnLeftDouble)
  EVT_RIGHT_DOWN(CThumbItemWnd::OnRightDown)
  EVT_RIGHT_UP(CThumbItemWnd::OnRightUp)
  EVT_RIGHT_DCLICK(CThumbItemWnd::OnRightDouble)
  EVT_KEY_DOWN(CThumbItemWnd::OnKey)
  EVT_KEY_UP(CThumbItemWnd::OnKey)
  EVT_KILL_FOCUS(CThumbItemWnd::OnFocusLost)
  EVT_MENU(wxID_ANY, CThumbItemWnd::OnMenu)
  EVT_MOUSE_CAPTURE_LOST(CThumbItemWnd::OnCaptureLost)
  ON_MESSAGE(WM_TITLEEDIT_END, CThumbItemWnd::OnTitleEditEnd)
wxEND_EVENT_TABLE()
    // clang-format on

    CThumbItemCanvas::CThumbItemCanvas(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(1, 1), wxBORDER_NONE | wxWANTS_CHARS) {
  platform::ui::EnableDoubleBuffering(this);
  Hide();
}

CThumbItemWnd::CThumbItemWnd(CThumbView* view) : m_view(view) {}

// The view takes the window back before it deletes the item.
CThumbItemWnd::~CThumbItemWnd() = default;

// ---- the item as a window of the view ----

wxWindow* CThumbItemWnd::Window() const {
  m_view->FlushItemWindows();
  return m_canvas;
}

// The anchor is the item's top-centre point in unscrolled view coordinates; this turns it into a
// client rectangle of the view. With anchor x 300, width 121 and scroll 50, the left edge is 300 -
// 60 - 50 = 190.
wxRect CThumbItemWnd::GetRect() const {
  const int w = m_layout.width;
  return wxRect(m_anchor.x - w / 2 - m_view->GetScrollX(), m_anchor.y - m_view->GetScrollY(), w,
                m_layout.height);
}

void CThumbItemWnd::PlaceWindow() {
  if (!m_canvas) return;
  // Taken before SetSize, because open title edits are moved by the same distance as the canvas.
  // When only the size changes they stay where they are.
  const wxPoint before = m_canvas->GetPosition();
  m_canvas->SetSize(GetRect());
  // An open title edit lies in the view over the title and moves with it.
  const wxPoint moved = m_canvas->GetPosition() - before;
  if (moved == wxPoint(0, 0)) return;
  for (const TitleEditPtr* edit : {&m_stackTitleEdit, &m_captionEdit})
    if (*edit && (*edit)->OwnWindow())
      (*edit)->OwnWindow()->Move((*edit)->OwnWindow()->GetPosition() + moved);
}

// The inverse of GetRect for a top-left corner in client coordinates: x 190 with width 121 and
// scroll 50 gives anchor x 190 + 60 + 50 = 300. Unlike SetPosition, it neither clamps through
// InsideView nor schedules the item windows.
void CThumbItemWnd::Move(int x, int y) {
  m_anchor = POINT{x + m_layout.width / 2 + m_view->GetScrollX(), y + m_view->GetScrollY()};
  PlaceWindow();
}

void CThumbItemWnd::Refresh(bool eraseBackground) {
  if (m_canvas) m_canvas->Refresh(eraseBackground);
}

void CThumbItemWnd::RefreshRect(const wxRect& rect, bool eraseBackground) {
  if (m_canvas) m_canvas->RefreshRect(rect, eraseBackground);
}

void CThumbItemWnd::Update() {
  if (m_canvas) m_canvas->Update();
}

void CThumbItemWnd::SetFocus() {
  if (m_canvas)
    m_canvas->SetFocus();
  else
    m_view->SetFocus();
}

// Works from the computed rectangle and not from the canvas, so it also holds for an item that has
// no canvas at the moment.
wxPoint CThumbItemWnd::ClientToScreen(const wxPoint& point) const {
  return m_view->ClientToScreen(GetRect().GetPosition() + point);
}

// True while a title edit is open or a mouse press is unfinished. These states rely on the canvas
// for their position, later mouse events or capture, so the item should not lose it meanwhile.
bool CThumbItemWnd::NeedsWindow() const {
  return m_captionEdit || m_stackTitleEdit || m_buttonState != 0 || m_leftDownPart != 0 ||
         m_rightDownPart != 0 || m_pressedPart != 0 || HasCapture();
}

void CThumbItemWnd::CaptureMouse() {
  // WindowFor is asked because m_canvas may be null here. The capture check is needed since
  // wxWidgets does not allow a window that already holds the capture to take it again.
  wxWindow* window = m_view->WindowFor(this);
  if (!window->HasCapture()) window->CaptureMouse();
}

void CThumbItemWnd::ReleaseMouse() {
  // wxWidgets expects ReleaseMouse only from the window that holds the capture, so a call without
  // it does nothing.
  if (m_canvas && m_canvas->HasCapture()) m_canvas->ReleaseMouse();
}

bool CThumbItemWnd::HasCapture() const { return m_canvas && m_canvas->HasCapture(); }

void CThumbItemWnd::PopupMenu(wxMenu* menu, const wxPoint& point) {
  m_view->WindowFor(this)->PopupMenu(menu, point);
}

// The item is looked up by id at each call and no pointer is kept, so an item that has left the
// array gives null instead of a stale pointer. Id 0 means that nothing is bound.
ThumbItem* CThumbItemWnd::Item() const {
  return m_itemId ? ThumbItems().FindById(m_itemId) : nullptr;
}

// True for nodes of the folder group that are not searches. PicturePress ignores Ctrl and Shift
// when this is false.
bool CThumbItemWnd::IsRealFolderNode() const {
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  return MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(NODE_GROUP_FOLDERS), 0) &&
         !(kind & NODE_SEARCH);
}

// The caption as drawn, measured and offered for editing, so the three must agree. With extensions
// shown, the title "report" and the extension "pdf" give "report.pdf". Empty when no item is
// bound.
std::string CThumbItemWnd::EditableTitle() const {
  ThumbItem* item = Item();
  if (!item) return {};
  std::string text = item->ShownRecord.Title;
  if (m_view->Host()->ShowExtension()) text += "." + item->ShownRecord.Ext;
  return text;
}

// Binds a pooled window to an item, which must not be null. The layout is computed before the
// position is set, because InsideView clamps with the new width.
void CThumbItemWnd::SetItem(ThumbItem* item, int boxWidth, int boxHeight, int x, int y) {
  m_itemId = item->Id;
  m_selected = false;
  // -1 means not looked up yet. It makes the next paint post LoadPicture, which stores 0 or 1.
  m_hasText = -1;
  m_loadPosted = false;
  ClampThumbBox(m_view->Host()->ViewMode(), &boxWidth, &boxHeight);
  m_layout.boxWidth = boxWidth;
  m_layout.boxHeight = boxHeight;
  // Deferring lets wide captions be estimated, so showing a large folder does not wait for the
  // text of every document to be measured.
  UpdateLayout(true);
  if (m_widthEstimated) m_view->ScheduleCaptionMeasuring();
  const FolderRecord& folder = TheFilingStore().CurrentFolder();
  if (folder.NodeKind == NODE_SEARCH_RESULTS || (folder.NodeKind & NODE_SEARCH)) {
    LONG hit = 0;
    TheFilingStore().Db().IsHit(item->ShownRecord.ItemNo, &hit);
    m_isHit = hit ? 1 : 0;
  } else {
    // The point (0, 0) stands for no stored position, and InsideView passes it on unclamped.
    if (x != 0 || y != 0) {
      SetPosition(POINT{x, y});
      m_hasStoredPosition = true;
    } else {
      SetPosition(POINT{0, 0});
      m_hasStoredPosition = false;
    }
    m_isHit = 0;
  }
  m_visible = true;
  BringToTop();
  m_view->ScheduleItemWindows();
}

// Returns the window to an unbound state. The edits are destroyed without a commit, so their text
// is dropped, and an end message that arrives later finds no edit in OnTitleEditEnd and does
// nothing.
void CThumbItemWnd::Unbind() {
  m_itemId = 0;
  m_hasText = -1;
  m_pendingTitlePart = 0;
  m_buttonState = 0;
  m_captionEdit.reset();
  m_stackTitleEdit.reset();
}

void CThumbItemWnd::ShowItem(bool show) {
  if (show) {
    m_visible = true;
    m_view->ScheduleItemWindows();
    return;
  }
  // Hiding gives up the canvas and the picture, which a later paint loads again. Only the window's
  // own flag is cleared here: unlike SetSelected, this leaves item->Selected as it is and does not
  // tell the host.
  m_visible = false;
  m_view->ReleaseWindowOf(this);
  if (ThumbItem* item = Item()) item->Picture.Clear();
  m_selected = false;
}

void CThumbItemWnd::SetSelected(bool selected) {
  // Written before the early return, so the item's flag is brought into line even when the
  // window's own flag already has the wanted value.
  if (ThumbItem* item = Item()) item->Selected = selected ? 1 : 0;
  if (selected == m_selected) return;
  m_selected = selected;
  // Every change of the view's selection passes here: the owner learns of
  // it (its quick property pane follows the selection).
  if (m_view && m_view->Host()) m_view->Host()->SelectionChanged(selected ? m_itemId : 0);
  // Only the frame ring changes: the picture rectangle less its inside.
  auto ring = [this](const RECT& r) {
    if (IsEmptyRect(r)) return;
    RefreshRect(wxRect(r.left, r.top, RectWidth(r), 1), false);
    RefreshRect(wxRect(r.left, r.top, 1, RectHeight(r)), false);
    // The right and bottom strips are two pixels wide because the outer and inner frames end one
    // pixel apart there. In a picture 100 wide the outer frame ends at column 99 and the inner at
    // 98, while both start at column 0.
    RefreshRect(wxRect(r.right - 2, r.top, 2, RectHeight(r)), false);
    RefreshRect(wxRect(r.left, r.bottom - 2, RectWidth(r), 2), false);
  };
  ring(m_layout.picture);
  ring(m_layout.shadow);
}

void CThumbItemWnd::SelectOnlyThis() { m_view->SelectOnly(m_itemId); }

void CThumbItemWnd::UpdateLayout(bool deferCaption) {
  ThumbItem* item = Item();
  if (!item) return;
  // Taken before the layout is replaced and put back by MoveToAnchor at the end. A new width thus
  // grows to both sides of the same top-centre point, and the point moves only if InsideView has
  // to clamp it.
  const POINT anchor = GetAnchor();
  const int mode = m_view->Host()->ViewMode();
  const ThumbModeMetrics& metrics = ThumbMetricsOf(mode);
  const bool stack = item->IsStack != 0;
  m_stackTitleWidth = 0;
  if (stack && metrics.titleBand > 0) {
    wxDC& dc = m_view->MeasureDC();
    dc.SetFont(m_view->BoldFont());
    m_stackTitleWidth = platform::ui::GetTextExtent(dc, item->StackRecord.Title).cx;
  }
  // A caption narrower than the picture leaves the item's size as the
  // picture makes it: only its own rectangle depends on its width, and it
  // is measured when the item is painted or pointed at. A wider one is
  // measured now, or, for a folder being shown, estimated until the view
  // measures the documents in sight and, when it is idle, the others.
  const std::string title = EditableTitle();
  // The clamped box plus 3 pixels of frame: OnPaint leaves one at the left and two at the right. A
  // box of 100 within the limits gives 103, and a stack adds its inset on both sides.
  int pictureWidth = std::min(std::max(m_layout.boxWidth, metrics.minBox), metrics.maxBox) + 3;
  if (stack) pictureWidth += 2 * metrics.stackInset;
  // The bound must never be less than the real width, or a wide caption would be taken for a
  // narrow one. With a picture width of 103, a bound of 99 leaves the caption pending, while 100
  // has it measured or estimated now.
  m_captionPending = m_view->CaptionWidthBound(title) + 4 <= pictureWidth;
  m_widthEstimated = !m_captionPending && deferCaption;
  int captionWidth = 0;
  if (m_widthEstimated) {
    // An estimate also counts as pending, so that MeasureCaption later replaces it. A caption that
    // is pending without an estimate goes into the layout with width 0.
    m_captionPending = true;
    captionWidth = m_view->CaptionWidthEstimate(title);
  } else if (!m_captionPending) {
    wxDC& dc = m_view->MeasureDC();
    dc.SetFont(m_view->NormalFont());
    captionWidth = platform::ui::GetTextExtent(dc, title).cx;
  }
  // The box size comes from the old layout, so it survives each recomputation and SetItem has to
  // set it only once.
  m_layout = ComputeItemLayout(mode, stack, m_stackTitleWidth, captionWidth, m_layout.boxWidth,
                               m_layout.boxHeight);
  MoveToAnchor(anchor);
}

// Does the measuring that UpdateLayout put off and returns true only if the item's width changed.
// The flags are cleared first, so further calls return at once until the next UpdateLayout. With
// tellView false the view is not asked to schedule more measuring.
bool CThumbItemWnd::MeasureCaption(bool tellView) {
  if (!m_captionPending) return false;
  m_captionPending = false;
  const bool estimated = m_widthEstimated;
  m_widthEstimated = false;
  ThumbItem* item = Item();
  if (!item) return false;
  wxDC& dc = m_view->MeasureDC();
  dc.SetFont(m_view->NormalFont());
  const int captionWidth = platform::ui::GetTextExtent(dc, EditableTitle()).cx;
  const int width = m_layout.width;
  m_layout = ComputeItemLayout(m_view->Host()->ViewMode(), item->IsStack != 0, m_stackTitleWidth,
                               captionWidth, m_layout.boxWidth, m_layout.boxHeight);
  // With an unchanged width only the caption's own rectangle is new, so nothing has to move.
  if (m_layout.width == width) return false;
  // The item keeps its top-centre point; the view lays the documents out
  // again for the new width.
  m_anchor = InsideView(m_anchor);
  PlaceWindow();
  Refresh(false);
  if (estimated && tellView) m_view->ScheduleCaptionMeasuring();
  return true;
}

// Hit testing reads the layout through here, so a pending caption is measured before its rectangle
// is compared with the pointer. The cast is needed because that late measuring changes the object.
const ThumbItemLayout& CThumbItemWnd::Layout() const {
  const_cast<CThumbItemWnd*>(this)->MeasureCaption();
  return m_layout;
}

// The anchor in client coordinates, which change as the view scrolls; GetPosition gives the
// unscrolled one. An anchor y of 500 with a scroll of 200 gives 300 here.
POINT CThumbItemWnd::GetAnchor() const {
  if (!m_itemId) return {0, 0};
  return {m_anchor.x - m_view->GetScrollX(), m_anchor.y - m_view->GetScrollY()};
}

SIZE CThumbItemWnd::GetItemSize() const {
  if (!m_itemId) return {0, 0};
  // Only an estimated caption can change the item's size. One that is merely pending is narrower
  // than the picture, so its measuring can wait.
  if (m_widthEstimated) const_cast<CThumbItemWnd*>(this)->MeasureCaption();
  return {m_layout.width, m_layout.height};
}

void CThumbItemWnd::MoveToAnchor(POINT point) {
  SetPosition(POINT{point.x + m_view->GetScrollX(), point.y + m_view->GetScrollY()});
}

POINT CThumbItemWnd::GetPosition() const {
  if (!m_itemId) return {0, 0};
  return m_anchor;
}

// Keeps the left edge from going below 0: with width 121, an x of 20 becomes 60, and 60 - 60 = 0.
// The point (0, 0) passes unchanged because it means no position, and y is not clamped.
POINT CThumbItemWnd::InsideView(POINT position) const {
  if (position.x == 0 && position.y == 0) return position;
  return {std::max(position.x, static_cast<LONG>(m_layout.width / 2)), position.y};
}

void CThumbItemWnd::SetPosition(POINT point) {
  m_anchor = InsideView(point);
  PlaceWindow();
  Refresh(false);
  // The item may have come into sight or left it.
  m_view->ScheduleItemWindows();
}

void CThumbItemWnd::InvalidatePicture() {
  for (const RECT* r : {&m_layout.picture, &m_layout.shadow})
    if (!IsEmptyRect(*r)) RefreshRect(platform::ui::ToWxRect(*r), false);
}

void CThumbItemWnd::ClearPicture() {
  if (ThumbItem* item = Item()) item->Picture.Clear();
  // Lets the next paint post a new load for the emptied picture.
  m_loadPosted = false;
}

void CThumbItemWnd::BringToTop() {
  // The number is taken even without a canvas, so the item's place in the stacking is kept for
  // later.
  m_stacking = m_view->NextStacking();
  if (m_canvas) m_canvas->Raise();
}

int CThumbItemWnd::HitTestPart(POINT point) const {
  ThumbItem* item = Item();
  return HitTestItemPart(Layout(), item && item->IsStack, point.x, point.y, &ArrowMaskHit);
}

RECT CThumbItemWnd::PartRect(int part) const {
  if (part == PART_PREV_ARROW) return m_layout.prevArrow;
  if (part == PART_NEXT_ARROW) return m_layout.nextArrow;
  // The two page buttons and the counter share the bar, so a change to one of them repaints all
  // three. Any other part gets the bar too.
  return m_layout.pageBar;
}

// The picture of a newly bound document: its stored thumbnail (made again
// when the file changed since), else its file type's icon. Runs after the
// paint that found the picture empty, never inside it.
void CThumbItemWnd::LoadPicture() {
  // This runs later than the paint that asked for it, so the item may be gone by now. The flag is
  // then cleared, so that the next item bound here can ask for its picture.
  ThumbItem* item = Item();
  if (!item) {
    m_loadPosted = false;
    return;
  }
  CDesktopDb& db = TheFilingStore().Db();
  const ItemRecord& shown = item->ShownRecord;
  if (m_hasText == -1) {
    // Set before the lookup, so a failed read counts as no text and is not repeated at each paint.
    // Only a 1 makes OnPaint underline the caption.
    m_hasText = 0;
    if (shown.ItemType == 5) {
      TextRecord text;
      text.ItemNo = shown.ItemNo;
      LONG found = 0;
      if (db.ReadText(text, &found) && found && !text.TextData.empty()) m_hasText = 1;
    }
  }
  // Until the picture is in, no paint asks for it again: making a changed
  // file's thumbnail again lets the window paint while the file is read.
  FillThumbPicture(m_view->Host(), item);
  m_loadPosted = false;
  Refresh(false);
}

void CThumbItemWnd::OnPaint(wxPaintEvent&) {
  if (!m_canvas) return;
  wxAutoBufferedPaintDC dc(m_canvas);
  IThumbViewHost* host = m_view->Host();
  const COLORREF back = host->BackColor();
  dc.SetBackground(wxBrush(Wx(back)));
  dc.Clear();
  ThumbItem* item = Item();
  if (!item) return;
  // Must come before any rectangle is read, since measuring can replace the whole layout and
  // resize the canvas.
  MeasureCaption();
  // The flag keeps repeated paints from queueing several loads. LoadPicture repaints when it is
  // done, so this paint goes on with what there is.
  if ((!item->Picture.IsFilled() || m_hasText == -1) && !m_loadPosted) {
    m_loadPosted = true;
    CallAfter([this] { LoadPicture(); });
  }
  const ThumbModeMetrics& m = ThumbMetricsOf(host->ViewMode());
  const bool stack = item->IsStack != 0;
  const bool dropTarget = m_view->GetDropTargetId() == m_itemId && m_itemId != 0;
  COLORREF inner, outer;
  // Selection comes first: a selected item that is also the drop target keeps the red frame, but
  // still gets the hatch below.
  if (m_selected) {
    inner = RGB(255, 0, 0);
    outer = RGB(255, 127, 127);
  } else if (dropTarget) {
    inner = RGB(0, 0, 255);
    outer = RGB(127, 127, 255);
  } else {
    inner = GetSysColor(COLOR_BTNFACE);
    outer = RGB(127, 127, 127);
  }
  const COLORREF fill = host->ItemColor();
  const int px = m_layout.picture.left;
  const int py = m_layout.picture.top;
  const int w = RectWidth(m_layout.picture);
  const int h = RectHeight(m_layout.picture);
  const int s = stack ? m.stackInset : 0;
  // Draws one sheet at an offset from the picture's corner. The inner frame is one pixel shorter
  // and drawn last, so it covers the outer one along the top and left, and both show at the right
  // and bottom.
  auto frame = [&](int x, int y) {
    platform::ui::FillSolidRect(dc, RECT{px + x, py + y, px + x + w - 1, py + y + h - 1}, fill);
    platform::ui::Draw3dRect(dc, RECT{px + x, py + y, px + x + w, py + y + h}, outer, outer);
    platform::ui::Draw3dRect(dc, RECT{px + x, py + y, px + x + w - 1, py + y + h - 1}, inner,
                             inner);
  };
  // The rear sheet goes first, so that the front one covers all but its edge.
  if (stack && s > 0) frame(s, s);
  frame(0, 0);
  dc.SetBackground(wxBrush(Wx(fill)));
  // The image area, narrowed to a smaller picture and centred.
  int areaX = 1, areaY = 1, areaW = w - 3, areaH = h - 3;
  const int picW = item->Picture.GetWidth(0);
  const int picH = item->Picture.GetHeight(0);
  // With an area 100 wide and a picture 60 wide, the left edge moves from 1 to 21 and the width
  // becomes 60. A picture at least as wide as the area leaves it unchanged, and an empty one does
  // too.
  if (picW > 0 && picW < areaW) {
    areaX += (areaW - picW) / 2;
    areaW = picW;
  }
  if (picH > 0 && picH < areaH) {
    areaY += (areaH - picH) / 2;
    areaH = picH;
  }
  item->Picture.Draw(dc, px + areaX, py + areaY, areaW, areaH);
  if (stack && m_isHit) {
    // The search hit's light cyan tint over the picture.
    if (wxGraphicsContext* gc = dc.GetGraphicsContext()) {
      gc->SetBrush(wxBrush(wxColour(127, 255, 255, 110)));
      gc->SetPen(*wxTRANSPARENT_PEN);
      gc->DrawRectangle(px + 1, py + 1, w - 3, h - 3);
    }
  }
  if (stack && m.arrowSize > 0) {
    ArrowPictures& arrows = Arrows();
    const int a = m.arrowInset;
    // The pressed look needs the pointer still over the part; OnMouseMove clears m_pressedInside
    // when it leaves and sets it again when it returns.
    const bool prevPressed = m_pressedInside && m_pressedPart == PART_PREV_ARROW;
    const bool nextPressed = m_pressedInside && m_pressedPart == PART_NEXT_ARROW;
    const wxBitmap& prev = prevPressed ? arrows.prevPressed : arrows.prev;
    const wxBitmap& next = nextPressed ? arrows.nextPressed : arrows.next;
    if (prev.IsOk()) dc.DrawBitmap(prev, px + a, py + a, true);
    if (next.IsOk()) dc.DrawBitmap(next, px + w - a - m.arrowSize, py + a, true);
  }
  if (dropTarget) {
    // The drop target: its picture darkened by the hatch and outlined.
    const wxImage& hatch = Arrows().hatch;
    if (hatch.IsOk() && areaW > 0 && areaH > 0) {
      wxImage cover(areaW, areaH);
      cover.InitAlpha();
      for (int y = 0; y < areaH; ++y)
        for (int x = 0; x < areaW; ++x) {
          // The remainder repeats the hatch as a tile: if it is 8 pixels wide, column 10 reads
          // column 2. Its dark pixels become opaque black and the others let the picture through.
          const bool dark = hatch.GetRed(x % hatch.GetWidth(), y % hatch.GetHeight()) < 128;
          cover.SetRGB(x, y, 0, 0, 0);
          cover.SetAlpha(x, y, dark ? 255 : 0);
        }
      dc.DrawBitmap(wxBitmap(cover), px + areaX, py + areaY, true);
    }
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(px + areaX, py + areaY, areaW, areaH);
  }
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(Wx(GetSysColor(COLOR_WINDOWTEXT)));
  if (!IsEmptyRect(m_layout.titleBand)) {
    platform::ui::FillSolidRect(dc, m_layout.titleBand, back);
    dc.SetFont(m_view->BoldFont());
    const RECT& r = m_layout.titleBand;
    DrawCentredTitle(dc, platform::ui::ToWx(item->StackRecord.Title),
                     wxRect(r.left + 2, r.top, RectWidth(r) - 2, RectHeight(r)));
  }
  {
    platform::ui::FillSolidRect(dc, m_layout.caption, back);
    dc.SetFont(m_hasText == 1 ? m_view->UnderlinedFont() : m_view->NormalFont());
    const RECT& r = m_layout.caption;
    DrawCentredTitle(dc, platform::ui::ToWx(EditableTitle()),
                     wxRect(r.left + 2, r.top, RectWidth(r) - 2, RectHeight(r)));
  }
  if (stack && !IsEmptyRect(m_layout.pageBar)) {
    const RECT& bar = m_layout.pageBar;
    int strengthPart = 0;
    int strength = 0;  // 1 hot, 2 pressed
    // A press takes precedence over hovering. The strength is added to each part's base state
    // below, so the previous button is drawn with state 9 at rest, 10 when hot and 11 when
    // pressed.
    if (m_pressedInside) {
      strengthPart = m_pressedPart;
      strength = 2;
    } else if (m_hoverPart) {
      strengthPart = m_hoverPart;
      strength = 1;
    }
    int prevState = strengthPart == PART_PREV_BUTTON ? strength : 0;
    int nextState = strengthPart == PART_NEXT_BUTTON ? strength : 0;
    const int counterState = strengthPart == PART_PAGE_COUNTER ? strength : 0;
    // At the first or last page the matching button stays at rest, in step with HotPartPress,
    // which refuses the press there. On page 3 of 3 the next button does not light up.
    if (item->StackRecord.PageNo <= 1) prevState = 0;
    if (item->StackRecord.PageCount <= item->StackRecord.PageNo) nextState = 0;
    const CThemeHelper& theme = Theme();
    theme.DrawControlPart(m_canvas, "ScrollBar", dc, 1, 9 + prevState,
                          RECT{bar.left, bar.top, bar.left + 20, bar.bottom});
    // The bar is divided at 20 and 81 pixels, which leaves 61 for the counter between the buttons.
    // The text below is centred over a total width of 101.
    theme.DrawControlPart(m_canvas, "ScrollBar", dc, 2, 1 + counterState,
                          RECT{bar.left + 20, bar.top, bar.left + 81, bar.bottom});
    theme.DrawControlPart(m_canvas, "ScrollBar", dc, 1, 13 + nextState,
                          RECT{bar.left + 81, bar.top, bar.right, bar.bottom});
    char text[32];
    snprintf(text, sizeof text, "%d/%d", static_cast<int>(item->StackRecord.PageNo),
             static_cast<int>(item->StackRecord.PageCount));
    COLORREF textColour = RGB(0, 0, 0);
    // A result of 0 means that no colour was read, so the text falls back to black.
    if (theme.GetThemeColorOrSys(m_canvas, "Button", COLOR_BTNTEXT, textColour) == 0)
      textColour = RGB(0, 0, 0);
    dc.SetTextForeground(Wx(textColour));
    dc.SetFont(m_view->NormalFont());
    const SIZE extent = platform::ui::GetTextExtent(dc, text);
    // The pressed counter's text moves one pixel right and down with the button. A text 31 wide
    // starts at 35 from the bar's left edge, or at 36 while pressed.
    const int shift = (m_pressedInside && m_pressedPart == PART_PAGE_COUNTER) ? 1 : 0;
    dc.DrawText(platform::ui::ToWx(text), bar.left + (101 - extent.cx) / 2 + shift,
                bar.top + (20 - extent.cy) / 2 + 1 + shift);
  }
  // The test for 0 keeps an unbound window from matching a view in which no document has the key
  // focus.
  if (m_itemId != 0 && m_view->KeyFocusDocumentId() == m_itemId) {
    // The dotted frame of the document the keys act on.
    dc.SetPen(wxPen(Wx(GetSysColor(COLOR_WINDOWTEXT)), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const RECT& r = m_layout.caption;
    dc.DrawRectangle(r.left, r.top, RectWidth(r), RectHeight(r));
  }
  // Called last, so that what the view draws lies over the finished item.
  m_view->PaintItemFrames(m_canvas, dc);
}
