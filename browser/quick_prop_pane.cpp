/*
 * Paints the facts of one document in a strip with a close box and a top edge that can be dragged
 * to change its height. Showing a document builds and keeps the facts, and painting works from
 * that copy. A drag runs from button down through motion to button up: only a marker bar moves
 * meanwhile, and the host hears of the new height at the end. The host's callbacks may be empty,
 * so each is tested before it is called.
 */
#include "browser/quick_prop_pane.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "browser/data_pane.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"

namespace {

constexpr int kLine = 18;
constexpr int kValueOffset = 80;
constexpr int kMargin = 10;

// A COLORREF holds red in its lowest byte, then green, then blue.
wxColour Colour(COLORREF c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CQuickPropertyPane, wxWindow)
  ON_MESSAGE(WM_USER, CQuickPropertyPane::OnShowItem)
wxEND_EVENT_TABLE()
// clang-format on

int ClampQuickPropertyEdge(int y, int paneHeight, int browserHeight) {
  // y is measured from the pane's top, so a negative value lies above it and the new height is
  // paneHeight - y. With a pane of 200 in a browser of 600, y runs from -300 to 100, giving
  // heights from 500 to 100: both sides keep 100 pixels.
  const int low = paneHeight + 100 - browserHeight;
  const int high = paneHeight - 100;
  // Below a browser height of 200 both sides cannot keep 100 pixels. The edge then stays between 0
  // and high, so the pane can shrink towards 100 but not grow.
  if (low > high) return std::max(std::min(y, high), 0);
  return std::min(std::max(y, low), high);
}

CQuickPropertyPane::CQuickPropertyPane(wxWindow* parent, QuickPropertyHost host)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      m_host(std::move(host)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CQuickPropertyPane::OnPaint, this);
  Bind(wxEVT_MOTION, &CQuickPropertyPane::OnMotion, this);
  Bind(wxEVT_LEFT_DOWN, &CQuickPropertyPane::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CQuickPropertyPane::OnLeftUp, this);
  Bind(wxEVT_RIGHT_DOWN, &CQuickPropertyPane::OnOtherDown, this);
  Bind(wxEVT_MIDDLE_DOWN, &CQuickPropertyPane::OnOtherDown, this);
}

LRESULT CQuickPropertyPane::OnShowItem(WPARAM id, LPARAM) {
  ShowItem(static_cast<int>(id));
  return 0;
}

// Id 0, or an id not among the displayed documents, gives empty facts and thus a blank pane.
void CQuickPropertyPane::ShowItem(int id) {
  const ThumbItem* item = id ? DisplayedItems().FindById(id) : nullptr;
  m_facts = BuildQuickPropertyFacts(TheFilingStore(), item);
  // The facts are kept, so that a repaint (after another window covered
  // the pane) draws them again.
  Refresh();
}

wxRect CQuickPropertyPane::CloseBox() const {
  const int right = GetClientSize().x;
  return wxRect(wxPoint(right - 12, 2), wxPoint(right - 4, 10));
}

// The top 4 pixels, ending 14 pixels before the right edge so that the close box, which starts 12
// pixels before it, keeps its own clicks.
bool CQuickPropertyPane::IsOnGrip(const wxPoint& p) const {
  return p.y < 4 && p.x < GetClientSize().x - 14;
}

void CQuickPropertyPane::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const COLORREF back = m_host.background ? m_host.background() : RGB(247, 247, 255);
  dc.SetBrush(wxBrush(Colour(back)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(0, 0, size.x, size.y);
  const wxRect box = CloseBox();
  if (box.Contains(ScreenToClient(wxGetMousePosition()))) {
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(box.x - 2, box.y - 2, box.width + 4, box.height + 4);
  }
  dc.SetPen(wxPen(*wxBLACK, 2));
  dc.DrawLine(box.GetLeft(), box.GetTop(), box.GetRight(), box.GetBottom());
  dc.DrawLine(box.GetLeft(), box.GetBottom(), box.GetRight(), box.GetTop());
  if (!m_facts.shown) return;

  dc.SetFont(platform::ui::CreateFontByHeight(13, "MS UI Gothic"));
  dc.SetTextForeground(wxColour(96, 96, 96));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const int areaRight = size.x - kMargin;
  // A width of 420 gives areaRight 410, a right column from 205 and a left column ending at 195.
  // Unsplit, both use the full width.
  const int rightLeft = m_facts.split ? areaRight / 2 : kMargin;
  const int leftRight = m_facts.split ? rightLeft - kMargin : areaRight;
  auto drawLines = [&](const std::vector<QuickPropertyLine>& lines, int x, int right, int* top) {
    for (const QuickPropertyLine& line : lines) {
      // Clipped line by line, so a long value cannot run into the other column. The lower bound of
      // 0 covers a pane too narrow for a column.
      dc.SetClippingRegion(x, *top, std::max(right - x, 0), kLine);
      dc.DrawText(platform::ui::ToWx(line.label), x, *top);
      dc.DrawText(platform::ui::ToWx(line.value), x + kValueOffset, *top);
      dc.DestroyClippingRegion();
      *top += kLine;
    }
  };
  int leftTop = kMargin;
  drawLines(m_facts.left, kMargin, leftRight, &leftTop);
  // In one column the right-hand lines continue below the left-hand ones.
  int rightTop = m_facts.split ? kMargin : leftTop;
  drawLines(m_facts.right, rightLeft, areaRight, &rightTop);
  if (m_facts.hasContent) {
    const wxRect text(rightLeft + 40, rightTop, std::max(areaRight - rightLeft - 40, 0),
                      std::max(size.y - rightTop, 0));
    dc.DrawText(platform::ui::ToWx("内容"), rightLeft, rightTop);
    dc.SetClippingRegion(text);
    // Word-wrapped into the block, line by line as far as it reaches.
    int y = text.y;
    wxString rest = platform::ui::ToWx(m_facts.content);
    rest.Replace("\r\n", "\n");
    // The '\0' turns off wxSplit's escape character; by default a backslash in the text would be
    // taken as one.
    for (const wxString& paragraph : wxSplit(rest, '\n', '\0')) {
      wxString line;
      for (wxUniChar c : paragraph) {
        // Breaks between any two characters, so text without spaces wraps too. The test for an
        // empty line puts at least one character on each line, even when the block is narrower
        // than that character.
        if (dc.GetTextExtent(line + c).x > text.width && !line.empty()) {
          dc.DrawText(line, text.x, y);
          y += kLine;
          line.clear();
        }
        line += c;
      }
      dc.DrawText(line, text.x, y);
      y += kLine;
      if (y > text.GetBottom()) break;
    }
    dc.DestroyClippingRegion();
  }
}

void CQuickPropertyPane::OnMotion(wxMouseEvent& event) {
  if (m_host.pointerLeftDocuments) m_host.pointerLeftDocuments();
  // The sizing cursor stays during a drag, when the pointer is usually off the grip.
  SetCursor(IsOnGrip(event.GetPosition()) || m_dragging ? wxCursor(wxCURSOR_SIZENS)
                                                        : wxNullCursor);
  if (!m_dragging) return;
  const int browser = m_host.browserHeight ? m_host.browserHeight() : GetParent()->GetClientSize().y;
  const int y = ClampQuickPropertyEdge(event.GetPosition().y, GetClientSize().y, browser);
  // The clamped edge often stays put while the pointer moves on; the bar is then left alone.
  if (y == m_dragY) return;
  m_dragY = y;
  ShowDragBar();
}

void CQuickPropertyPane::OnLeftDown(wxMouseEvent& event) {
  if (m_host.focusDataPane) m_host.focusDataPane();
  if (!IsOnGrip(event.GetPosition()) || !m_edgeDrag.Begin(this)) return;
  m_dragging = true;
  m_dragY = event.GetPosition().y;
  ShowDragBar();
}

// The bar that follows the pointer, over the windows above the pane.
void CQuickPropertyPane::ShowDragBar() {
  m_dragBar.Show(GetParent(),
                 wxRect(GetParent()->ScreenToClient(ClientToScreen(wxPoint(0, m_dragY))),
                        wxSize(GetSize().x, 4)));
}

void CQuickPropertyPane::OnLeftUp(wxMouseEvent& event) {
  if (m_dragging) {
    // Ends the dragging state but leaves m_dragY, from which the height is worked out next: a pane
    // of 200 with the edge at -50 becomes 250.
    CancelEdgeDrag();
    const int height = GetClientSize().y - m_dragY;
    if (m_edgeDrag.End() && m_host.setHeight) m_host.setHeight(height);
    return;
  }
  const wxRect box = CloseBox();
  const wxPoint p = event.GetPosition();
  if (p.x >= box.GetLeft() && p.x <= box.GetRight() + 1 && p.y >= box.GetTop() &&
      p.y <= box.GetBottom() + 1 && m_host.hide)
    m_host.hide();
}

void CQuickPropertyPane::OnOtherDown(wxMouseEvent&) {
  if (m_host.focusDataPane) m_host.focusDataPane();
}

// The bar goes; the pane keeps its height.
void CQuickPropertyPane::CancelEdgeDrag() {
  m_dragging = false;
  m_dragBar.Hide();
}
