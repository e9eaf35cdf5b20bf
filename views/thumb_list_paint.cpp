// Painting of the thumbnail-with-list view: the whole client area is drawn
// in one pass that the toolkit's double buffering puts on the screen at
// once; rows outside the visible range are skipped by their geometry before
// any drawing.
#include <wx/arrstr.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

#include "common/text_fit.h"
#include "common/thumb_image.h"
#include "platform/ui/draw.h"
#include "platform/ui/wx_text.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_list_view.h"
#include "views/thumb_view_host.h"
#include "views/thumb_view_picture.h"
#include "views/title_text.h"

using namespace thumb_list;

namespace {

constexpr int kInfoBuilt = 1;  // ViewFlag bit: the information text is built

wxString Wx(const std::string& cp932) { return platform::ui::ToWx(cp932); }
wxColour Colour(COLORREF c) { return platform::ui::ToWxColour(c); }
wxRect WxRect(const RECT& r) { return platform::ui::ToWxRect(r); }

RECT Rect(int l, int t, int r, int b) {
  RECT rc;
  rc.left = l;
  rc.top = t;
  rc.right = r;
  rc.bottom = b;
  return rc;
}

wxColour TextColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT); }

// The blue line under a caption: from the background to blue in the middle
// and back.
void DrawCaptionLine(wxDC& dc, const RECT& caption, COLORREF back) {
  const int mid = (caption.left + 2 + caption.right) / 2;
  platform::ui::FillGradientRect(dc,
                                 Rect(caption.left + 2, caption.bottom - 1, mid, caption.bottom),
                                 back, RGB(0, 0, 255), true);
  platform::ui::FillGradientRect(dc, Rect(mid, caption.bottom - 1, caption.right, caption.bottom),
                                 RGB(0, 0, 255), back, true);
}

}  // namespace

void CThumbListView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const COLORREF back = m_host->BackColor();
  dc.SetBackground(wxBrush(Colour(back)));
  dc.Clear();
  if (m_host->ViewMode() != 6) return;
  const wxSize client = GetClientSize();
  // Only the rows in sight have their captions measured.
  std::vector<ThumbListEntry> entries = GridEntries();
  const int perRow = ThumbListPerRow(client.x);
  const wxRect visible(m_scrollX, m_scrollY, client.x, client.y);
  CThumbItemArray& items = ThumbItems();
  // Heading rows, then the cells, both from the shared walk. Each group is
  // looked up once, also one without a heading (the documents of an
  // unclassified folder), which would otherwise walk the whole grid again
  // for every document.
  std::vector<int> headed;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int group = entries[i].group;
    if (std::find(headed.begin(), headed.end(), group) != headed.end()) continue;
    headed.push_back(group);
    const int top = ThumbListGroupHeadingTop(entries, perRow, group);
    if (top < 0) continue;
    if (visible.Intersects(wxRect(0, top, std::max(client.x, 1) + m_scrollX, kHeading)))
      DrawHeading(dc, group, top - m_scrollY);
  }
  const std::vector<POINT> origins = ThumbListCellOrigins(entries, perRow);
  const int keyFocus = KeyFocusIndex();
  for (size_t i = 0; i < entries.size(); ++i) {
    const wxRect cell(origins[i].x, origins[i].y, kCellWidth, kCellHeight);
    if (!visible.Intersects(cell)) continue;
    ThumbItem* item = items.GetAt(static_cast<int>(i));
    MeasureEntry(static_cast<int>(i), entries[i]);
    const int x = origins[i].x - m_scrollX, y = origins[i].y - m_scrollY;
    if (entries[i].isMemo)
      DrawMemoRow(dc, item, entries[i], x, y);
    else
      DrawDocumentRow(dc, item, entries[i], x, y);
    if (static_cast<int>(i) == keyFocus) {
      // The dotted frame of the document the keys act on.
      dc.SetPen(wxPen(TextColour(), 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(wxRect(x, y, kCellWidth, kCellHeight).Inflate(2));
    }
  }
  m_frames.PaintFrames(dc);
}

void CThumbListView::DrawHeading(wxDC& dc, int group, int y) {
  CFilingStore& store = TheFilingStore();
  std::vector<int> counts;
  for (DWORD n : store.GroupCounts()) counts.push_back(static_cast<int>(n));
  const std::string text = ThumbListGroupHeading(group, store.GroupNames(), counts);
  const COLORREF back = m_host->BackColor();
  const int x = -m_scrollX;
  if (!text.empty()) {
    dc.SetFont(PixelFont(m_headingFont, 17));
    dc.SetTextForeground(wxColour(0, 128, 0));
    dc.DrawText(Wx(text), x + 10, y);
  }
  platform::ui::FillGradientRect(dc, Rect(x + 2, y + 20, x + 202, y + 21), back, RGB(0, 255, 0),
                                 true);
  platform::ui::FillGradientRect(dc, Rect(x + 202, y + 20, x + 402, y + 21), RGB(0, 255, 0), back,
                                 true);
}

const std::string& CThumbListView::InfoText(ThumbItem* item) {
  if (item->ViewFlag & kInfoBuilt) return item->ViewText;
  std::string text = "正式発行日 ";
  text += ThumbListDateText(item->ShownRecord.ItemDateTime.m_dt,
                            item->ShownRecord.ItemDateTime.GetStatus() == COleDateTime::valid);
  CDesktopDb& db = TheFilingStore().Db();
  TextRecord stored;
  stored.ItemNo = item->ShownRecord.ItemNo;
  LONG found = 0;
  if (db.IsOpen() && db.ReadText(stored, &found) && found && !stored.TextData.empty())
    text += "\n" + stored.TextData;
  item->ViewText = text;
  item->ViewFlag |= kInfoBuilt;
  return item->ViewText;
}

void CThumbListView::DrawPageButtons(wxDC& dc, const ThumbItem* item, const ThumbListAreas& a) {
  dc.SetPen(wxPen(wxColour(128, 128, 128)));
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  for (int area : {TLA_PREV_PAGE, TLA_NEXT_PAGE}) {
    dc.SetBrush(wxBrush(ButtonPressedLook(item->Id, area) ? face.ChangeLightness(70) : face));
    dc.DrawRectangle(WxRect(area == TLA_PREV_PAGE ? a.prevPage : a.nextPage));
  }
  dc.SetTextForeground(TextColour());
  dc.DrawLabel(wxString::FromUTF8("\xE2\x97\x80"), WxRect(a.prevPage), wxALIGN_CENTER);
  dc.DrawLabel(wxString::FromUTF8("\xE2\x96\xB6"), WxRect(a.nextPage), wxALIGN_CENTER);
}

void CThumbListView::FillPicturesAfterPaint(int id) {
  // A document already waiting, or being filled (its file's read lets the
  // view paint meanwhile), is not asked for again.
  if (std::find(m_picturesToFill.begin(), m_picturesToFill.end(), id) != m_picturesToFill.end())
    return;
  m_picturesToFill.push_back(id);
  if (m_picturesToFill.size() > 1) return;
  CallAfter([this] {
    for (size_t i = 0; i < m_picturesToFill.size(); ++i)
      if (ThumbItem* item = ThumbItems().FindById(m_picturesToFill[i]))
        FillThumbPicture(m_host, item);
    m_picturesToFill.clear();
    Refresh(false);
  });
}

void CThumbListView::DrawDocumentRow(wxDC& dc, ThumbItem* item, const ThumbListEntry& entry, int x,
                                     int y) {
  // The picture of a document shown anew is filled after the paint, never
  // inside it: a thumbnail older than its file is made again from the file,
  // whose read may take long under a progress of its own.
  if (!item->Picture.IsFilled()) FillPicturesAfterPaint(item->Id);
  const ThumbListAreas a = ComputeThumbListAreas(entry, x, y);
  const COLORREF back = m_host->BackColor();

  // Picture: the box narrowed to the picture's own size and centred.
  RECT box = Rect(a.picture.left + 2, a.picture.top + 2, a.picture.left + kBox + 1,
                  a.picture.top + kBox + 1);
  const int pw = item->Picture.GetWidth(48), ph = item->Picture.GetHeight(48);
  if (pw > 0 && pw < box.right - box.left) {
    box.left += (box.right - box.left - pw) / 2;
    box.right = box.left + pw;
  }
  if (ph > 0 && ph < box.bottom - box.top) {
    box.top += (box.bottom - box.top - ph) / 2;
    box.bottom = box.top + ph;
  }
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  if (item->Picture.HasDib()) {
    dc.SetPen(wxPen(wxColour(192, 192, 192)));
    dc.DrawRectangle(WxRect(box).Inflate(1));
  }
  if (entry.isStack) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
    wxRect shadow = WxRect(box);
    shadow.Offset(4, 4);
    dc.DrawRectangle(shadow);
    dc.SetBrush(wxBrush(Colour(back)));
    dc.DrawRectangle(WxRect(box));
  }
  const bool dropTarget = item->Id == m_dropTargetId;
  if (item->Selected || dropTarget) {
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(dropTarget ? wxColour(0, 0, 255) : wxColour(255, 0, 0)));
    dc.DrawRectangle(WxRect(box).Inflate(1));
    dc.DrawRectangle(WxRect(box).Inflate(2));
  }
  dc.SetTextBackground(Colour(back));
  item->Picture.DrawFull(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, 48, 16);
  if (entry.isStack && item->IsHit) {
    dc.SetLogicalFunction(wxAND);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(127, 255, 255)));
    dc.DrawRectangle(WxRect(box));
    dc.SetLogicalFunction(wxCOPY);
  }
  if (dropTarget) {
    // The drop target's picture under a hatch.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(0, 0, 255), wxBRUSHSTYLE_CROSSDIAG_HATCH));
    dc.DrawRectangle(WxRect(box));
  }

  dc.SetTextForeground(TextColour());
  if (entry.isStack) {
    // Page buttons and the stack's own title in bold.
    DrawPageButtons(dc, item, a);
    dc.SetFont(m_boldFont);
    RECT band = a.titleBand;
    band.left += 2;
    DrawCentredTitle(dc, Wx(item->StackRecord.Title), WxRect(band));
  }

  // Caption: one centred line for a stack, else split at the text width;
  // the text stays above the caption's line on its bottom row, which would
  // hide an underscore of the title.
  dc.SetFont(m_baseFont);
  RECT text = a.caption;
  text.left += 2;
  text.bottom -= 1;
  const std::string caption = CaptionText(item);
  if (entry.isStack) {
    DrawCentredTitle(dc, Wx(caption), WxRect(text));
  } else {
    std::string head, rest;
    const SIZE first = FitTextToWidth(dc, text.right - text.left, caption, head, rest);
    if (!rest.empty()) {
      wxRect upper = WxRect(text);
      upper.height = first.cy;
      DrawCentredTitle(dc, Wx(head), upper);
      upper.y += first.cy;
      upper.height = text.bottom - upper.y;
      DrawCentredTitle(dc, Wx(rest), upper);
    } else {
      DrawCentredTitle(dc, Wx(caption), WxRect(text));
    }
  }
  DrawCaptionLine(dc, a.caption, back);

  if (a.info.right > a.info.left) {
    dc.SetFont(PixelFont(m_infoFont, 10));
    dc.SetTextForeground(wxColour(128, 128, 128));
    wxDCClipper clip(dc, WxRect(a.info));
    // Only the lines that fit whole: a line cut through its middle is not
    // readable.
    int top = a.info.top;
    const int lineHeight = dc.GetCharHeight();
    for (const wxString& line : wxSplit(Wx(InfoText(item)), '\n', '\0')) {
      if (top + lineHeight > a.info.bottom) break;
      dc.DrawText(line, a.info.left + 2, top);
      top += lineHeight;
    }
  }
}

void CThumbListView::DrawMemoRow(wxDC& dc, ThumbItem* item, const ThumbListEntry& entry, int x,
                                 int y) {
  const ThumbListAreas a = ComputeThumbListAreas(entry, x, y);
  // A memo read now is painted again with its new record.
  if (LoadMemo(item)) RefreshRect(WxRect(a.cell).Inflate(2), true);
  const bool encrypted = (item->ShownRecord.ExtFlag & 1) != 0;
  const NoteTint tint = ThumbListNoteTint(item->RowNumbers[0], encrypted, item->Selected != 0);
  const auto outline = ThumbListNoteOutline(a.cell);
  wxPoint points[5];
  for (size_t i = 0; i < outline.size(); ++i) points[i] = wxPoint(outline[i].x, outline[i].y);
  dc.SetPen(wxPen(Colour(tint.pen), 2));
  dc.SetBrush(wxBrush(Colour(tint.brush)));
  dc.DrawPolygon(5, points);
  // A memo shown as a stack's current page keeps the stack's page buttons.
  if (entry.isStack) DrawPageButtons(dc, item, a);

  dc.SetFont(PixelFont(m_memoFont, 11));
  dc.SetTextForeground(wxColour(64, 64, 64));
  RECT label = Rect(a.cell.left + 4, a.cell.top + 3, a.cell.left + 64, a.cell.bottom - 3);
  RECT value = Rect(a.cell.left + 72, a.cell.top + 3, a.cell.right - 4, a.cell.bottom - 3);
  wxDCClipper clip(dc, WxRect(a.cell));
  if (encrypted) {
    dc.DrawText(Wx("タイトル :"), label.left, label.top);
    dc.DrawText(Wx(item->ShownRecord.Title), value.left, value.top);
    value.top += 14;
    dc.DrawLabel(Wx("暗号化されています"), WxRect(value), wxALIGN_CENTER_VERTICAL);
    return;
  }
  dc.DrawText(Wx("登録日時 :"), label.left, label.top);
  dc.DrawText(Wx(MemoCreatedText(item)), value.left, value.top);
  label.top += 14;
  value.top += 14;
  if (item->RowNumbers[1] != 0) {
    bool overdue = false;
    const std::string due = MemoDueText(item, &overdue);
    dc.DrawText(Wx("期限日時 :"), label.left, label.top);
    dc.SetTextForeground(overdue ? wxColour(255, 0, 0) : wxColour(0, 0, 255));
    dc.DrawText(Wx(due), value.left, value.top);
    dc.SetTextForeground(wxColour(64, 64, 64));
    label.top += 14;
    value.top += 14;
  }
  dc.DrawText(Wx("メモ :"), label.left, label.top);
  // The memo's lines, each wrapped at the value column's width.
  const int width = value.right - value.left;
  std::string rest = item->RowText;
  while (!rest.empty() && value.top < value.bottom) {
    const size_t end = rest.find('\n');
    std::string lineText = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    if (!lineText.empty() && lineText.back() == '\r') lineText.pop_back();
    do {
      std::string head, tail;
      FitTextToWidth(dc, width, lineText, head, tail);
      if (head.empty()) break;
      dc.DrawText(Wx(head), value.left, value.top);
      value.top += 14;
      lineText = tail;
    } while (!lineText.empty() && value.top < value.bottom);
    if (value.top >= value.bottom) break;
  }
}
