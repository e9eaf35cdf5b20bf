#include "viewer/viewer_thumb_pane.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"
#include "viewer/viewer_preview_wnd.h"
#include "viewer/viewer_wnd.h"
#include "views/thumb_title_edit.h"

using platform::ui::ToWx;

namespace {

constexpr int kUnit = 16;
constexpr int kMinBox = 97;
constexpr int kBackButtonId = 1;
constexpr int kSelectorWidth = 101;

wxColour ToColour(unsigned long c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

bool IsImageType(LONG type) { return type == 5 || type == 9; }

}  // namespace

CViewerThumbPane::CViewerThumbPane() = default;

CViewerThumbPane::~CViewerThumbPane() {
  CloseTitleEdit();
  m_entries.clear();
}

bool CViewerThumbPane::Create(wxWindow* parent, int id, CViewerWnd* viewer) {
  if (!wxScrolledCanvas::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                                wxVSCROLL | wxWANTS_CHARS))
    return false;
  m_viewer = viewer;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetScrollRate(0, kUnit);
  Bind(wxEVT_PAINT, &CViewerThumbPane::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CViewerThumbPane::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CViewerThumbPane::OnLeftDoubleClick, this);
  Bind(wxEVT_KEY_DOWN, &CViewerThumbPane::OnKeyDown, this);
  Bind(wxEVT_RIGHT_DOWN, &CViewerThumbPane::OnRightDown, this);
  Bind(wxEVT_CONTEXT_MENU, &CViewerThumbPane::OnContextMenu, this);
  for (int id : {ID_THUMB_SORT_TITLE, ID_THUMB_SORT_ISSUE_DATE, ID_THUMB_SORT_REFERENCE_DATE,
                 ID_THUMB_CHANGE_TITLE, ID_THUMB_EXPAND_STACK})
    Bind(wxEVT_MENU, &CViewerThumbPane::OnMenuCommand, this, id);
  Bind(wxEVT_SIZE, &CViewerThumbPane::OnSize, this);
  return true;
}

void CViewerThumbPane::ShowBackButton(bool show) {
  if (show && !m_back) {
    m_back = new wxButton(this, kBackButtonId, ToWx("フォルダの表示へ"), wxPoint(0, 0),
                          wxSize(std::max(GetClientSize().x, 1), 22));
    m_back->Bind(wxEVT_BUTTON, &CViewerThumbPane::OnBackButton, this);
  } else if (!show && m_back) {
    m_back->Destroy();
    m_back = nullptr;
  }
}

wxSize CViewerThumbPane::FitThumbSize(int w, int h) {
  if (w <= 0 || h <= 0) return {kMinBox, kMinBox};
  double fw = w, fh = h;
  if (w > kThumbLargest || h > kThumbLargest) {
    const double scale = static_cast<double>(kThumbLargest) / std::max(w, h);
    fw = w * scale;
    fh = h * scale;
  }
  // A very thin picture keeps at least 3 pixels across, and never leaves
  // the entry's box.
  int outW = std::clamp(static_cast<int>(fw), 3, kThumbLargest);
  int outH = std::clamp(static_cast<int>(fh), 3, kThumbLargest);
  return {outW, outH};
}

void CViewerThumbPane::ClearItems() {
  if (m_titleEdit) {
    // An edit left open ends unsaved.
    CloseTitleEdit();
  }
  m_entries.clear();
  m_current = nullptr;
}

void CViewerThumbPane::LoadItems() {
  CDesktopDb& db = TheFilingStore().Db();
  ClearItems();
  ShowBackButton(m_expanded);
  bool opened = false;
  if (m_expanded) {
    ItemRecord stack;
    stack.ItemNo = m_expandedStack.ItemNo;
    if (!db.GetItem(stack) || stack.ItemType != 1) return;
    ItemRecord page;
    if (db.GetStackPage(stack.ItemNo, m_expandedStack.PageNo, page) && page.ItemNo != 0)
      m_currentItemNo = page.ItemNo;
    opened = db.OpenStackListing(stack.ItemNo);
  } else if (m_source == 1) {
    opened = db.OpenHitListing(0);
  } else if (m_source == 2) {
    opened = db.OpenFilteredListing(m_condition);
  } else {
    opened = db.OpenFolderListing(m_folderNo);
  }
  if (!opened) return;
  int y = m_expanded ? 22 : 0;
  for (;;) {
    auto entry = std::make_unique<ViewerThumbEntry>();
    ThumbRecord thumb, pageThumb;
    ThumbPosRecord pos;
    LONG hasThumb = 0, hasPos = 0, pageHasThumb = 0, end = 0;
    if (!db.FetchListingRow(entry->document, thumb, &hasThumb, pos, &hasPos, entry->page, pageThumb,
                            &pageHasThumb, &end) ||
        end)
      break;
    const int top = y + 60;
    if (entry->IsStack()) {
      const int w = std::clamp<int>(thumb.ThumbSizeX, kMinBox, kThumbLargest);
      const int h = std::clamp<int>(thumb.ThumbSizeY, kMinBox, kThumbLargest);
      entry->image = wxRect((kThumbEntryWidth - w) / 2, top, w, h);
      entry->hasThumbnail = pageHasThumb != 0;
      y = entry->image.GetBottom() + 1 + 20;
    } else if (hasThumb) {
      const wxSize size = FitThumbSize(thumb.ThumbSizeX, thumb.ThumbSizeY);
      const int w = std::max(size.x, kMinBox), h = std::max(size.y, kMinBox);
      entry->image = wxRect((kThumbEntryWidth - w) / 2, top, w, h);
      entry->page = ItemRecord();
      entry->page.ItemNo = -1;
      entry->hasThumbnail = true;
      y = entry->image.GetBottom() + 1;
    } else {
      entry->image = wxRect(34, top, kMinBox, kMinBox);
      entry->page = ItemRecord();
      entry->page.ItemNo = -1;
      y = entry->image.GetBottom() + 1;
    }
    if (m_source == 1 && (entry->IsStack() || m_expanded)) {
      LONG hit = 0;
      if (db.IsHit(entry->Shown().ItemNo, &hit)) entry->hit = hit != 0;
    }
    if (entry->document.ItemNo == m_currentItemNo ||
        (entry->IsStack() && entry->page.ItemNo == m_currentItemNo))
      m_current = entry.get();
    m_entries.push_back(std::move(entry));
  }
  db.CloseListing();
  m_bottom = y;
  if (!m_current && !m_entries.empty()) m_current = m_entries.front().get();
  if (!m_expanded) SortByStoredOrder();
  UpdateScrollRange();
  if (m_current) Scroll(0, std::max(0, (m_current->image.y - 50) / kUnit));
  Refresh();
}

void CViewerThumbPane::UpdateScrollRange() { SetVirtualSize(kThumbEntryWidth, m_bottom + 30); }

int CViewerThumbPane::CurrentIndex() const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].get() == m_current) return static_cast<int>(i);
  return -1;
}

void CViewerThumbPane::StepPage(int delta) {
  if (!m_current || !m_current->IsStack()) return;
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord& stack = m_current->document;
  stack.PageNo += delta;
  ThumbRecord thumb;
  LONG hasThumb = 0;
  ItemRecord page;
  if (db.GetPageWithThumb(stack.ItemNo, stack.PageNo, page, thumb, &hasThumb))
    m_current->page = page;
  m_current->prepared = false;
  m_current->picture.Clear();
  m_current->hasThumbnail = hasThumb != 0;
  m_current->hasText = -1;
  m_currentItemNo = m_current->page.ItemNo;
  Refresh();
}

void CViewerThumbPane::ShowCurrentEntry(bool flag) {
  if (!m_current || !m_viewer) return;
  const ItemRecord& shown = m_current->Shown();
  if (!IsImageType(shown.ItemType)) return;
  CFilingStore& store = TheFilingStore();
  if (store.Db().GetUseLocal()) {
    ItemRecord again;
    again.ItemNo = shown.ItemNo;
    if (!store.Db().GetItem(again) || again.ItemNo == 0) {
      AfxMessageBox("文書が存在していません。他のユーザーに消された可能性があります。");
      store.NotifyCurrentChanged(0, false);
      return;
    }
  }
  (void)flag;
  m_viewer->SetTargetPane(0);
  m_viewer->OnOpenDocument(shown.ItemNo);
  if (m_viewer->GetPaneMode() == 4) {
    m_viewer->ShowPageInPane(1);
    if (!m_current->IsStack() || m_current->document.PageCount < 2)
      m_viewer->GetPreview(1)->Clear();
  }
}

void CViewerThumbPane::RefreshEntry(LONG itemNo) {
  CDesktopDb& db = TheFilingStore().Db();
  for (auto& entry : m_entries) {
    if (entry->IsStack() && entry->document.ItemNo == itemNo) {
      Refresh();
      return;
    }
    ItemRecord& row = entry->IsStack() ? entry->page : entry->document;
    if (row.ItemNo != itemNo) continue;
    db.GetItem(row);
    LONG exists = 0;
    if (db.HasThumbnail(itemNo, &exists)) entry->hasThumbnail = exists != 0;
    entry->prepared = false;
    entry->picture.Clear();
    Refresh();
    return;
  }
}

void CViewerThumbPane::OpenWithApplication(LONG itemNo) {
  if (openWithApplication) openWithApplication(itemNo);
}

void CViewerThumbPane::SelectEntry(int index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
  m_current = m_entries[static_cast<size_t>(index)].get();
  m_currentItemNo = m_current->IsStack() ? m_current->page.ItemNo : m_current->document.ItemNo;
  EnsureCurrentVisible();
  Refresh();
  ShowCurrentEntry();
}

void CViewerThumbPane::EnsureCurrentVisible() {
  if (!m_current) return;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  const int top = y * kUnit;
  const int height = GetClientSize().y;
  const int lower = m_current->image.GetBottom() + (m_current->IsStack() ? 24 : 4);
  if (m_current->image.y < top + 50) {
    Scroll(0, std::max(0, (m_current->image.y - 50) / kUnit));
  } else if (lower > top + height) {
    Scroll(0, (lower - height + kUnit - 1) / kUnit);
  }
}

void CViewerThumbPane::ExpandStack() {
  if (!m_current || !m_current->IsStack()) return;
  m_expandedStack = m_current->document;
  m_currentItemNo = m_current->page.ItemNo;
  m_expanded = true;
  LoadItems();
}

void CViewerThumbPane::BackToFolder() {
  if (!m_expanded) return;
  const LONG pageNo = m_current ? m_current->document.PageNo : 1;
  m_currentItemNo = m_expandedStack.ItemNo;
  m_expanded = false;
  LoadItems();
  if (m_current && m_current->IsStack()) {
    m_current->document.PageNo = pageNo;
    StepPage(0);
  }
}

// The button goes with the stack's pages: the way back runs after its own
// click is over.
void CViewerThumbPane::OnBackButton(wxCommandEvent&) {
  CallAfter([this] {
    if (m_expanded) BackToFolder();
  });
}

void CViewerThumbPane::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (m_back) m_back->SetSize(0, 0, GetClientSize().x, 22);
}

void CViewerThumbPane::PrepareImage(ViewerThumbEntry& entry) {
  if (entry.prepared) return;
  entry.prepared = true;
  const ItemRecord& shown = entry.Shown();
  if (shown.ExtFlag & 1) {
    entry.picture.SetResourceIcon(IDI_ENCRYPTED_DOCUMENT);
    return;
  }
  if (entry.hasThumbnail) {
    namespace img = platform::imaging;
    ThumbRecord thumb;
    thumb.ItemNo = shown.ItemNo;
    LONG found = 0;
    if (TheFilingStore().Db().ReadThumbnail(thumb, &found) && found && !thumb.ThumbData.empty()) {
      img::CImage picture;
      if (img::LoadMemory(thumb.ThumbData.data(), thumb.ThumbData.size(), 0, 0, picture) == 0) {
        const wxSize size = FitThumbSize(thumb.ThumbSizeX, thumb.ThumbSizeY);
        if (picture.Bits() < 16) img::ConvertDepth(picture, 24);
        img::Resize(picture, size.x, size.y, 2);
        std::vector<std::uint8_t> bmp;
        if (img::SaveMemory(picture, img::kFormatBmp, picture.Bits(), 0, bmp) == 0)
          entry.picture.SetDib(bmp.data(), bmp.size());
      }
    }
  }
  if (!entry.picture.IsFilled() || shown.ItemType != 5) {
    ItemRecord item;
    std::string folder;
    if (TheFilingStore().GetItemFilePath(shown.ItemNo, &item, folder, false)) {
      const std::string path = folder + item.Title + "." + item.Ext;
      if (entry.picture.IsFilled())
        entry.picture.SetOverlayIcon(path);
      else
        entry.picture.SetFileIcon(path);
    }
  }
}

void CViewerThumbPane::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPrepareDC(dc);
  dc.SetBackground(wxBrush(ToColour(backColour ? backColour() : 0xFFFFFF)));
  dc.Clear();
  int vx = 0, vy = 0;
  GetViewStart(&vx, &vy);
  const int top = vy * kUnit;
  const int height = GetClientSize().y;
  const bool ext = showExtension && showExtension();
  for (auto& owned : m_entries) {
    ViewerThumbEntry& entry = *owned;
    const wxRect& r = entry.image;
    if (r.GetBottom() < top - 20 || r.y > top + height + 60) continue;
    const ItemRecord& shown = entry.Shown();
    std::string title = shown.Title;
    if (ext && !shown.Ext.empty()) title += "." + shown.Ext;
    dc.SetTextForeground(*wxBLACK);
    wxFont font = GetFont();
    dc.SetFont(font);
    const wxString text = ToWx(title);
    const int tw = std::min(dc.GetTextExtent(text).x, kThumbEntryWidth);
    dc.DrawText(text, std::max(0, (kThumbEntryWidth - tw) / 2), r.y - 20);
    if (entry.IsStack()) {
      wxFont bold = font.Bold();
      dc.SetFont(bold);
      const wxString stackTitle = ToWx(entry.document.Title);
      const int sw = std::min(dc.GetTextExtent(stackTitle).x, kThumbEntryWidth);
      dc.DrawText(stackTitle, std::max(0, (kThumbEntryWidth - sw) / 2), r.y - 42);
      dc.SetFont(font);
    }
    const bool current = &entry == m_current;
    dc.SetPen(wxPen(current ? *wxRED : *wxBLACK));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.x - 1, r.y - 1, r.width + 2, r.height + 2);
    dc.DrawRectangle(r.x - 1, r.y - 1, r.width + 3, r.height + 3);
    if (entry.IsStack()) {
      dc.DrawRectangle(r.x + 2, r.y + 2, r.width + 3, r.height + 3);
      const int sx = (kThumbEntryWidth - kSelectorWidth) / 2;
      const int sy = r.GetBottom() + 6;
      dc.SetBrush(*wxLIGHT_GREY_BRUSH);
      dc.SetPen(*wxBLACK_PEN);
      dc.DrawRectangle(sx, sy, 20, 20);
      dc.DrawRectangle(sx + kSelectorWidth - 20, sy, 20, 20);
      dc.DrawText("<", sx + 6, sy + 2);
      dc.DrawText(">", sx + kSelectorWidth - 14, sy + 2);
      const wxString pages = wxString::Format("%ld/%ld", static_cast<long>(entry.document.PageNo),
                                              static_cast<long>(entry.document.PageCount));
      const int pw = dc.GetTextExtent(pages).x;
      dc.DrawText(pages, (kThumbEntryWidth - pw) / 2, sy + 2);
    }
    dc.SetBrush(wxBrush(ToColour(itemColour ? itemColour() : 0xFFFFFF)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(r);
    PrepareImage(entry);
    if (entry.picture.IsFilled()) {
      const int w = entry.picture.GetWidth(32), h = entry.picture.GetHeight(32);
      entry.picture.Draw(dc, r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h);
    }
  }
}

int CViewerThumbPane::EntryAt(const wxPoint& p, int* part) const {
  *part = 0;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const ViewerThumbEntry& entry = *m_entries[i];
    if (entry.image.Contains(p)) return static_cast<int>(i);
    if (entry.IsStack()) {
      const int sx = (kThumbEntryWidth - kSelectorWidth) / 2;
      const wxRect selector(sx, entry.image.GetBottom() + 6, kSelectorWidth, 20);
      if (selector.Contains(p)) {
        *part = p.x < sx + 20 ? 1 : p.x >= sx + kSelectorWidth - 20 ? 3 : 2;
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

void CViewerThumbPane::StepAndShow(int delta) {
  if (!m_current || !m_current->IsStack()) return;
  StepPage(delta);
  // In a spread only image pages are shown: skip the others.
  if (m_viewer && m_viewer->GetPaneMode() == 4) {
    const LONG count = m_current->document.PageCount;
    while (!IsImageType(m_current->page.ItemType) && m_current->document.PageNo > 1 &&
           m_current->document.PageNo < count)
      StepPage(delta);
  }
  ShowCurrentEntry();
}

void CViewerThumbPane::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  const wxPoint p = CalcUnscrolledPosition(event.GetPosition());
  // A click on the current entry's title band edits that title; on another
  // entry's it selects the entry.
  for (size_t i = 0; i < m_entries.size(); ++i) {
    ViewerThumbEntry& entry = *m_entries[i];
    const bool onTitle = TitleBand(entry, false).Contains(p);
    const bool onStackTitle = entry.IsStack() && TitleBand(entry, true).Contains(p);
    if (!onTitle && !onStackTitle) continue;
    if (&entry != m_current)
      SelectEntry(static_cast<int>(i));
    else if (onTitle)
      BeginTitleEdit();
    else
      BeginStackTitleEdit();
    return;
  }
  int part = 0;
  const int index = EntryAt(p, &part);
  if (index < 0) return;
  ViewerThumbEntry* entry = m_entries[static_cast<size_t>(index)].get();
  if (part == 0) {
    if (entry != m_current) SelectEntry(index);
    return;
  }
  if (entry != m_current) {
    m_current = entry;
    Refresh();
  }
  const LONG pageNo = entry->document.PageNo;
  if (part == 1 && pageNo > 1)
    StepAndShow(-1);
  else if (part == 3 && pageNo < entry->document.PageCount)
    StepAndShow(1);
  else if (part == 2)
    ExpandStack();
}

void CViewerThumbPane::OnLeftDoubleClick(wxMouseEvent& event) {
  const wxPoint p = CalcUnscrolledPosition(event.GetPosition());
  int part = 0;
  const int index = EntryAt(p, &part);
  if (index < 0 || part != 0) return;
  const ItemRecord& shown = m_entries[static_cast<size_t>(index)]->Shown();
  if (!IsImageType(shown.ItemType)) OpenWithApplication(shown.ItemNo);
}

void CViewerThumbPane::OnKeyDown(wxKeyEvent& event) {
  const int index = CurrentIndex();
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      if (m_current && !IsImageType(m_current->Shown().ItemType))
        OpenWithApplication(m_current->Shown().ItemNo);
      break;
    case WXK_SPACE:
      if (m_expanded)
        BackToFolder();
      else
        ExpandStack();
      break;
    // Page Up and Page Down turn the pages as Left and Right do.
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
    case WXK_LEFT:
      if (m_current && m_current->IsStack() && m_current->document.PageNo > 1) StepAndShow(-1);
      break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
    case WXK_RIGHT:
      if (m_current && m_current->IsStack() &&
          m_current->document.PageNo < m_current->document.PageCount)
        StepAndShow(1);
      break;
    case WXK_UP:
      if (index > 0) SelectEntry(index - 1);
      break;
    case WXK_DOWN:
      if (index >= 0 && index + 1 < static_cast<int>(m_entries.size())) SelectEntry(index + 1);
      break;
    default:
      event.Skip();
      break;
  }
}
