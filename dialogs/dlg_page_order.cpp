/*
 * Lets the user reorder a stack's pages in a drag list and shows a thumbnail of the selected one.
 * Each row keeps the index of its page in m_pages as item data, and that index links the row to
 * the preview cache and, on OK, to the resulting order. Selecting a row only invalidates the
 * preview area; painting then fetches the picture, which is made on first use.
 */
#include "dialogs/dlg_page_order.h"

#include <wx/dcbuffer.h>
#include <wx/imaglist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/system_utils.h"
#include "dialogs/date_fields.h"
#include "dialogs/imaging.h"
#include "dialogs/title_rules.h"
#include "platform/imaging/global_memory.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/filing_store.h"
#include "views/drag_list_ctrl.h"

using namespace resources::dlg;
using platform::ui::ToWx;

CDlgPageOrder::CDlgPageOrder(wxWindow* parent) : CDialog(IDD_PAGE_ORDER, parent) {
  Bind(wxEVT_PAINT, &CDlgPageOrder::OnPaint, this);
}

wxRect CDlgPageOrder::GetPreviewRect() const {
  wxWindow* frame = FindWindow(IDC_PREVIEW_FRAME);
  // Without a frame control the rectangle is empty, and MakePreview then leaves the thumbnail's
  // size alone.
  return frame && frame != this ? frame->GetRect() : wxRect();
}

BOOL CDlgPageOrder::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list = new CDragListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxLC_REPORT | wxBORDER_SUNKEN);
  ReplaceDlgItem(IDC_PAGE_LIST, m_list);
  m_list->LoadDragCursors();
  // The date and page columns are at least as wide as their texts in the
  // font the list has here (the system's font may be wider than the one
  // the widths were chosen for).
  const int dateWidth = std::max(110, m_list->GetTextExtent(ToWx("0000年 00月 00日")).x + 16);
  const int pageWidth = std::max(36, m_list->GetTextExtent(ToWx("頁0000")).x);
  m_list->InsertColumn(0, ToWx("タイトル"), wxLIST_FORMAT_LEFT, 40);
  m_list->InsertColumn(1, ToWx("日付"), wxLIST_FORMAT_LEFT, dateWidth);
  m_list->InsertColumn(2, ToWx("頁"), wxLIST_FORMAT_RIGHT, pageWidth);
  // The title takes what the other columns leave, now and whenever the
  // list is laid out again: its final size is known only once the dialog
  // is shown.
  FitTitleColumn();
  m_list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    FitTitleColumn();
  });

  const FolderRecord& folder = TheFilingStore().CurrentFolder();
  const bool searchNode = MatchNodeKind(static_cast<WORD>(folder.NodeKind), NODE_SEARCH, 0);
  m_list->AssignImageList(CreateDocKindImageList(true, searchNode ? 32 : 16), wxIMAGE_LIST_SMALL);
  for (int i = 0; i < m_pages.GetSize(); ++i) {
    const ItemRecord& page = *m_pages.GetAt(i);
    std::string text = page.Title;
    if (m_showExtension) text += "." + page.Ext;
    int icon = GetDocKindIconIndex(page);
    LONG hit = 0;
    // In a search node a hit uses the icon 16 places further on, so 3 becomes 19; that is why 32
    // is passed for the image list there instead of 16.
    if (searchNode && TheFilingStore().Db().IsHit(page.ItemNo, &hit) && hit) icon += 16;
    const long row = m_list->InsertItem(static_cast<long>(i), ToWx(text), icon);
    int year = -1, month = -1, day = -1;
    GetDateParts(page.ItemDateTime, year, month, day);
    char date[64];
    std::snprintf(date, sizeof date, "%4d年 %2d月 %2d日", year, month, day);
    m_list->SetItem(row, 1, ToWx(date));
    m_list->SetItem(row, 2, wxString::Format("%d", static_cast<int>(i + 1)));
    // The index travels with the row, so it still names the same page after dragging or sorting.
    // Change it and the order, preview and cache lookups all break.
    m_list->SetItemData(row, static_cast<long>(i));
  }
  // One unfilled slot per page, at the same index as in m_pages; GetPreview fills them on demand.
  m_cache.RemoveAll();
  for (int i = 0; i < m_pages.GetSize(); ++i) m_cache.Add();
  if (m_selectedRow >= 0 && m_selectedRow < m_list->GetItemCount()) {
    m_list->SetItemState(m_selectedRow, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(m_selectedRow);
  }
  // Bound after the rows and the first selection are set, so that filling the list does not call
  // these handlers.
  m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CDlgPageOrder::OnItemChanged, this);
  m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CDlgPageOrder::OnItemChanged, this);
  m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CDlgPageOrder::OnItemActivated, this);
  m_list->SetFocus();
  return FALSE;
}

void CDlgPageOrder::FitTitleColumn() {
  if (!m_list || m_list->GetColumnCount() < 3) return;
  // With a client width of 400 and columns of 110 and 36, the title gets 254. The width is set
  // only when it changes and is positive, which spares needless layout.
  const int width =
      m_list->GetClientSize().x - m_list->GetColumnWidth(1) - m_list->GetColumnWidth(2);
  if (width > 0 && width != m_list->GetColumnWidth(0)) m_list->SetColumnWidth(0, width);
}

void CDlgPageOrder::OnItemChanged(wxListEvent& event) {
  event.Skip();
  RefreshRect(GetPreviewRect(), true);
}

void CDlgPageOrder::OnItemActivated(wxListEvent& event) {
  event.Skip();
  if (m_list->GetSelectedItemCount() > 0) OnOK();
}

void CDlgPageOrder::OnOK() {
  UpdateData(TRUE);
  m_order.clear();
  // Dragging the third of three pages to the top gives the order 2, 0, 1.
  for (long data : m_list->GetRowOrder()) m_order.push_back(static_cast<unsigned>(data));
  // This is a row in the new order, not an index into m_pages.
  m_selectedRow = static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
  EndDialog(IDOK);
}

const ThumbImage* CDlgPageOrder::GetPreview(int page) {
  if (page < 0 || page >= m_cache.GetSize() || page >= m_pages.GetSize()) return nullptr;
  ThumbImage* picture = m_cache.GetAt(page);
  // A page whose thumbnail failed to load stays unfilled, so the next call tries it again.
  if (!picture->IsFilled()) MakePreview(*m_pages.GetAt(page), *picture);
  return picture;
}

void CDlgPageOrder::MakePreview(const ItemRecord& page, ThumbImage& picture) const {
  std::string path;
  // Without a folder path the icon lookups below get the bare file name.
  if (!TheFilingStore().GetFolderPathByNo(page.FolderNo, path, false)) path.clear();
  path += page.Title + "." + page.Ext;
  // An encrypted page never shows its thumbnail.
  if (page.ExtFlag & 1) {
    picture.SetResourceIcon(IDI_ENCRYPTED_PAGE);
    return;
  }
  ThumbRecord thumb;
  thumb.ItemNo = page.ItemNo;
  LONG found = 0;
  // A failed read, a missing record and empty data all end in the file's icon.
  if (!TheFilingStore().Db().ReadThumbnail(thumb, &found) || !found || thumb.ThumbData.empty()) {
    picture.SetFileIcon(path);
    return;
  }
  CLead& lead = ApplicationImaging();
  const auto size = static_cast<std::int32_t>(thumb.ThumbData.size());
  // A movable block has no fixed address, so it must be locked before the copy and unlocked after
  // it. This method owns it and frees it once the load is done.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, thumb.ThumbData.size());
  if (!block) return;
  std::memcpy(GlobalLock(block), thumb.ThumbData.data(), thumb.ThumbData.size());
  GlobalUnlock(block);
  const short loaded = lead.LoadFromMemory(block, 0, 1, 1, size);
  GlobalFree(block);
  if (loaded != 0) return;
  const wxRect frame = GetPreviewRect();
  const double c = thumb.ThumbSizeX, d = thumb.ThumbSizeY;
  // The thumbnail is scaled to fit the frame with its proportions kept. For a 400 x 300 thumbnail
  // in a 200 x 100 frame the height is the tighter side, so it becomes 133 x 100.
  if (c > 0 && d > 0 && frame.width > 0 && frame.height > 0) {
    const double fw = frame.width, fh = frame.height;
    double width = fw, height = fh;
    if (fw / c > fh / d) {
      width = std::round(c * fh / d);
    } else {
      height = std::round(d * fw / c);
    }
    lead.Resize(static_cast<float>(width), static_cast<float>(height), 2);
  }
  // SaveToMemory hands back a block that has to be freed here.
  HGLOBAL saved = nullptr;
  std::int32_t savedSize = 0;
  if (lead.SaveToMemory(&saved, 6, 8, 0, &savedSize) == 0 && saved) {
    picture.SetDib(static_cast<const BYTE*>(GlobalLock(saved)), static_cast<size_t>(savedSize));
    GlobalUnlock(saved);
    GlobalFree(saved);
    if (page.ItemType != 5) picture.SetOverlayIcon(path);
  }
  // The imaging object is held by reference and outlives this call, so the bitmap is taken out of
  // it at the end.
  lead.SetBitmap(0);
}

void CDlgPageOrder::OnPaint(wxPaintEvent&) {
  // The paint context must be created even when nothing is drawn, or the area stays invalid and
  // paint events keep coming. The list can still be null, as the handler is bound in the
  // constructor.
  wxPaintDC dc(this);
  if (!m_list) return;
  const long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;
  const ThumbImage* picture = GetPreview(static_cast<int>(m_list->GetItemData(row)));
  if (!picture || !picture->IsFilled()) return;
  const wxRect frame = GetPreviewRect();
  const int w = picture->GetWidth(0), h = picture->GetHeight(0);
  wxRect area = frame;
  // A smaller picture is centred: 133 pixels in a frame of 200 start 33 from its left edge. A
  // larger one is given the whole frame.
  if (w < frame.width) {
    area.x += (frame.width - w) / 2;
    area.width = w;
  }
  if (h < frame.height) {
    area.y += (frame.height - h) / 2;
    area.height = h;
  }
  dc.SetClippingRegion(frame);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  picture->Draw(dc, area.x, area.y, area.width, area.height);
}
