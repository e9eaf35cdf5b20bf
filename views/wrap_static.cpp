/*
 * Wraps byte strings into centred lines and shows one picture out of a numbered set. WrapLines
 * decides where lines break and PaintWrappedText draws them; CWrapStatic's paint handler calls it
 * with the break rule from the virtual Breaks(), which also decides whether painting is buffered.
 * CImageStatic needs LoadImages once it has its size, since the pictures are cut to the client
 * area, and until then it paints only its background.
 */
#include "views/wrap_static.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "common/sjis_scan.h"
#include "platform/ui/draw.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"

namespace {

constexpr size_t kMaxTextBytes = 309;
constexpr unsigned kFirstImage = 11001;
constexpr unsigned kImageCount = 9;

size_t CharLength(const std::string& text, size_t i) { return common::CharLengthAt(text, i); }

}  // namespace

std::vector<std::string> WrapLines(wxDC& dc, const std::string& full, int width,
                                   WrapBreaks breaks) {
  const std::string text = full.substr(0, kMaxTextBytes);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // Take characters while the line measured from its start still fits; a
    // line takes at least one character.
    size_t end = start;
    bool endedAtLf = false;
    while (end < text.size()) {
      if (text[end] == '\n') {
        endedAtLf = true;
        break;
      }
      const size_t next = end + CharLength(text, end);
      // The test on `end` lets the first character through even when it is too wide, so the loop
      // always advances. With characters 10 wide and a width of 25, "ABCDE" wraps to "AB", "CD",
      // "E".
      if (end > start &&
          platform::ui::GetTextExtent(dc, std::string_view(text).substr(start, next - start)).cx >
              width) {
        break;
      }
      end = next;
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
    if (endedAtLf) {
      ++start;
      // "A", LF, LF, "B" gives "A" and "B" under Collapse, but "A", an empty line and "B" under
      // Buffered.
      if (breaks == WrapBreaks::Collapse && start < text.size() && text[start] == '\n') ++start;
    } else if (breaks == WrapBreaks::Buffered && start < text.size() && text[start] == '\r') {
      // The width ended the line right before a CR. The LF behind it is skipped too, or it would
      // start the next line and give an empty one.
      ++start;
      if (start < text.size() && text[start] == '\n') ++start;
    }
  }
  return lines;
}

int PaintWrappedText(wxDC& dc, const std::string& text, int width, WrapBreaks breaks) {
  // One height, taken from "A", serves for each line, so empty lines take up room as well.
  const int lineHeight = platform::ui::GetTextExtent(dc, "A").cy;
  int y = 0;
  for (const std::string& line : WrapLines(dc, text, width, breaks)) {
    if (!line.empty()) {
      const int lineWidth = platform::ui::GetTextExtent(dc, line).cx;
      dc.DrawText(platform::ui::ToWx(line), (width - lineWidth) / 2, y);
    }
    y += lineHeight;
  }
  return y;
}

// --- CWrapStatic -------------------------------------------------------------

CWrapStatic::CWrapStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
  SetLabel(label);
  // The system does not erase the background in this style, so OnPaint has to clear it. The
  // derived buffered control uses the same handler.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CWrapStatic::OnPaint, this);
}

void CWrapStatic::OnPaint(wxPaintEvent&) {
  // The buffered kind draws into a memory bitmap of the client size first.
  std::unique_ptr<wxDC> dc;
  if (Breaks() == WrapBreaks::Buffered) {
    dc = std::make_unique<wxBufferedPaintDC>(this);
  } else {
    dc = std::make_unique<wxPaintDC>(this);
  }
  const wxSize size = GetClientSize();
  dc->SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc->Clear();
  dc->SetFont(GetFont());
  dc->SetTextForeground(GetForegroundColour());
  PaintWrappedText(*dc, platform::ui::FromWx(GetLabel()), size.x, Breaks());
}

// --- CImageStatic ------------------------------------------------------------

CImageStatic::CImageStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CImageStatic::OnPaint, this);
}

void CImageStatic::LoadImages() {
  const wxBitmap first = platform::ui::LoadBitmapResource(kFirstImage);
  if (!first.IsOk()) return;
  const wxSize client = GetClientSize();
  // The first picture sets the size for the list: 64 by 64 in a client area of 48 by 80 gives 48
  // by 64.
  const wxSize size(std::min(first.GetWidth(), client.x), std::min(first.GetHeight(), client.y));
  if (size.x <= 0 || size.y <= 0) return;
  m_images = std::make_unique<wxImageList>(size.x, size.y, false, kImageCount);
  for (unsigned i = 0; i < kImageCount; ++i) {
    const wxBitmap bitmap = platform::ui::LoadBitmapResource(kFirstImage + i);
    // Stops at the first missing or smaller picture rather than skipping it, so list index i stays
    // the picture kFirstImage + i.
    if (!bitmap.IsOk() || bitmap.GetWidth() < size.x || bitmap.GetHeight() < size.y) break;
    m_images->Add(bitmap.GetSubBitmap(wxRect(wxPoint(0, 0), size)));
  }
}

void CImageStatic::SetImageIndex(int index) {
  // The index is stored unchecked; OnPaint tests its range and paints plain background when it
  // does not fit.
  m_index = index;
  Refresh();
}

void CImageStatic::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  if (IsEnabled() && m_images && m_index >= 0 && m_index < m_images->GetImageCount()) {
    m_images->Draw(m_index, dc, 0, 0, wxIMAGELIST_DRAW_NORMAL);
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(window));
    // Two nested outlines make a frame two pixels wide, drawn over the picture's edge.
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.DrawRectangle(1, 1, size.x - 2, size.y - 2);
    return;
  }
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
}
