#include "views/drag_list_ctrl.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/statbmp.h>

#include <algorithm>

#include "common/sjis_text.h"
#include "platform/ui/draw.h"
#include "platform/ui/wx_text.h"

std::vector<std::string> CDragListCtrl::s_sortKeys;

CDragListCtrl::CDragListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style | wxLC_REPORT) {
  Bind(wxEVT_LIST_COL_CLICK, &CDragListCtrl::OnColumnClick, this);
  Bind(wxEVT_LIST_BEGIN_DRAG, &CDragListCtrl::OnBeginDrag, this);
  Bind(wxEVT_MOTION, &CDragListCtrl::OnMouseMove, this);
  Bind(wxEVT_LEFT_UP, &CDragListCtrl::OnLeftUp, this);
  Bind(wxEVT_RIGHT_DOWN, &CDragListCtrl::OnRightButton, this);
  Bind(wxEVT_RIGHT_UP, &CDragListCtrl::OnRightButton, this);
  Bind(wxEVT_SIZE, &CDragListCtrl::OnSize, this);
}

CDragListCtrl::~CDragListCtrl() = default;

void CDragListCtrl::LoadDragCursors() {
  m_arrowCursor = wxCursor(wxCURSOR_ARROW);
  m_noDropCursor = wxCursor(wxCURSOR_NO_ENTRY);
}

// ---- sorting ----

void CDragListCtrl::SortByColumn(int column) {
  m_descending = column == m_sortColumn && !m_descending;
  m_sortColumn = column;
  const int count = GetItemCount();
  s_sortKeys.assign(count, std::string());
  for (long row = 0; row < count; ++row) {
    std::string key = platform::ui::FromWx(GetItemText(row, column));
    if (column == 2) key = "00000" + (key.size() > 6 ? key.substr(key.size() - 6) : key);
    const long data = static_cast<long>(GetItemData(row));
    if (data >= 0 && data < count) s_sortKeys[data] = key;
  }
  SortItems(&CDragListCtrl::CompareItems, m_descending ? 1 : 0);
  s_sortKeys.clear();
}

int wxCALLBACK CDragListCtrl::CompareItems(wxIntPtr a, wxIntPtr b, wxIntPtr descending) {
  const size_t n = s_sortKeys.size();
  const std::string& ka = static_cast<size_t>(a) < n ? s_sortKeys[a] : std::string();
  const std::string& kb = static_cast<size_t>(b) < n ? s_sortKeys[b] : std::string();
  const int r = CompareNamesNatural(ka, kb);
  return descending ? -r : r;
}

void CDragListCtrl::OnColumnClick(wxListEvent& event) { SortByColumn(event.GetColumn()); }

std::vector<long> CDragListCtrl::GetRowOrder() const {
  std::vector<long> order;
  for (long row = 0; row < GetItemCount(); ++row) {
    order.push_back(static_cast<long>(GetItemData(row)));
  }
  return order;
}

// ---- dragging ----

bool CDragListCtrl::IsSelectedRow(long row) const {
  return GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED;
}

int CDragListCtrl::GapAt(const wxPoint& point) const {
  const wxSize client = GetClientSize();
  if (point.x < 0 || point.y < 0 || point.x >= client.x || point.y >= client.y) return -1;
  const int count = GetItemCount();
  if (count == 0) return -1;
  wxRect first;
  GetItemRect(0, first);
  const int h = first.height;
  auto rowAt = [&](int y) -> long {
    for (long row = std::max(0L, GetTopItem()); row < count; ++row) {
      wxRect r;
      if (!GetItemRect(row, r)) continue;
      if (r.y > client.y) break;
      if (y >= r.y && y < r.y + r.height) return row;
    }
    return -1;
  };
  long row = rowAt(point.y + h / 2);
  if (row >= 0) return static_cast<int>(row);
  row = rowAt(point.y - h / 2);
  if (row >= 0) return static_cast<int>(row + 1);
  return -1;
}

// ---- drag images ----

wxBitmap MakeRowDragImage(const wxListCtrl& list, long row) {
  wxRect label;
  list.GetItemRect(row, label, wxLIST_RECT_LABEL);
  wxRect icon;
  const bool hasIcon = list.GetItemRect(row, icon, wxLIST_RECT_ICON) && icon.width > 0;
  wxRect all = hasIcon ? label.Union(icon) : label;
  const int width =
      std::min(all.width, list.GetColumnWidth(0) > 0 ? list.GetColumnWidth(0) : all.width);
  wxBitmap bitmap(std::max(width, 8), std::max(all.height, 8));
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetFont(list.GetFont());
  wxImageList* images = list.GetImageList(wxIMAGE_LIST_SMALL);
  wxListItem item;
  item.SetId(row);
  item.SetMask(wxLIST_MASK_IMAGE);
  if (images && hasIcon && list.GetItem(item) && item.GetImage() >= 0) {
    images->Draw(item.GetImage(), dc, icon.x - all.x, icon.y - all.y, wxIMAGELIST_DRAW_TRANSPARENT);
  }
  // A text too wide for its label is cut one byte at a time and "..." added
  // (never inside a double-byte character).
  std::string text = platform::ui::FromWx(list.GetItemText(row)).substr(0, 260);
  const int room = label.width - 4;
  if (platform::ui::GetTextExtent(dc, text).cx > room) {
    int fit = platform::ui::GetTextFit(dc, text, room - platform::ui::GetTextExtent(dc, "...").cx);
    text = text.substr(0, std::max(fit, 0)) + "...";
  }
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  dc.SetClippingRegion(label.x - all.x, 0, label.width, all.height);
  dc.DrawText(platform::ui::ToWx(text), label.x - all.x + 2, label.y - all.y + 3);
  dc.DestroyClippingRegion();
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

wxBitmap MakeSelectionDragImage(const wxListCtrl& list) {
  wxRect all;
  std::vector<std::pair<wxRect, wxRect>> rows;
  for (long row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = list.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    wxRect icon, label;
    list.GetItemRect(row, icon, wxLIST_RECT_ICON);
    list.GetItemRect(row, label, wxLIST_RECT_LABEL);
    all = all.IsEmpty() ? label.Union(icon) : all.Union(label).Union(icon);
    rows.emplace_back(icon, label);
  }
  wxBitmap bitmap(std::max(all.width, 8), std::max(all.height, 8));
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(128, 128, 128), 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  for (const auto& [icon, label] : rows) {
    dc.DrawRectangle(icon.x - all.x, icon.y - all.y, icon.width, icon.height);
    const int y = label.y - all.y + label.height / 2;
    dc.DrawLine(label.x - all.x, y, label.GetRight() - all.x, y);
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

namespace {

// The union of the label and icon rectangles of a row.
wxRect RowImageRect(const wxListCtrl& list, long row) {
  wxRect rect;
  list.GetItemRect(row, rect, wxLIST_RECT_LABEL);
  wxRect icon;
  if (list.GetItemRect(row, icon, wxLIST_RECT_ICON) && icon.width > 0) rect = rect.Union(icon);
  return rect;
}

}  // namespace

void CListDragImage::Begin(wxListCtrl& list, const wxPoint& point) {
  End();
  const long first = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (first < 0) return;
  const bool several = list.GetSelectedItemCount() > 1;
  const wxBitmap image = several ? MakeSelectionDragImage(list) : MakeRowDragImage(list, first);
  wxRect origin = RowImageRect(list, first);
  if (several) {
    for (long row = first; row >= 0;
         row = list.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      origin = origin.Union(RowImageRect(list, row));
  }
  m_list = &list;
  m_hotSpot = point - origin.GetTopLeft();
  m_window = new wxPopupWindow(&list);
  new wxStaticBitmap(m_window, wxID_ANY, image);
  m_window->SetClientSize(image.GetSize());
  // The image may lie under the pointer: the drag is let go over what lies
  // below it.
  platform::ui::LetPointerThrough(m_window);
  Move(point);
  m_window->Show();
}

void CListDragImage::Move(const wxPoint& point) {
  if (!m_window) return;
  // Beside the pointer, so the pointer keeps pointing at the list.
  m_window->Move(m_list->ClientToScreen(point - m_hotSpot) + wxPoint(12, 12));
}

void CListDragImage::Show(bool show) {
  if (m_window && m_window->IsShown() != show) m_window->Show(show);
}

bool CListDragImage::IsShown() const { return m_window && m_window->IsShown(); }

void CListDragImage::End() {
  if (!m_window) return;
  m_window->Destroy();
  m_window = nullptr;
}

void CDragListCtrl::BeginRowDrag(const wxPoint& point) {
  const long first = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (first < 0) return;
  if (!m_rowDrag.Begin(this)) return;
  m_dragging = true;
  m_dragImage.Begin(*this, point);
  m_dropIndex = -1;
  m_dropAllowed = false;
}

void CDragListCtrl::ShowInsertionLine(bool show) {
  if (!show) {
    if (m_insertionLine) m_insertionLine->Hide();
    return;
  }
  const int count = GetItemCount();
  wxRect r;
  int y = 0;
  if (m_dropIndex < count) {
    GetItemRect(m_dropIndex, r);
    y = r.y;
  } else {
    GetItemRect(count - 1, r);
    y = r.GetBottom() + 1;
  }
  if (!m_insertionLine) {
    m_insertionLine = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(1, 2), wxBORDER_NONE);
    m_insertionLine->SetBackgroundColour(wxColour(255, 255, 0));
  }
  m_insertionLine->SetSize(0, std::max(0, y - 1), GetClientSize().x, 2);
  m_insertionLine->Show();
  m_insertionLine->Raise();
}

void CDragListCtrl::TrackRowDrag(const wxPoint& point) {
  if (!m_dragging) return;
  const int gap = GapAt(point);
  const int count = GetItemCount();
  bool allowed = gap >= 0;
  if (allowed && gap < count && IsSelectedRow(gap)) allowed = false;
  if (allowed && gap > 0 && IsSelectedRow(gap - 1)) allowed = false;
  if (gap != m_dropIndex) {
    ShowInsertionLine(false);
    m_dropIndex = gap;
    m_dropAllowed = allowed;
    if (gap >= 0) {
      if (gap < count) EnsureVisible(gap);
      if (gap > 0) EnsureVisible(gap - 1);
    }
    Update();
    if (m_dropAllowed) ShowInsertionLine(true);
  }
  m_dragImage.Move(point);
  SetCursor(m_dropAllowed ? m_arrowCursor : m_noDropCursor);
}

void CDragListCtrl::CancelRowDrag() {
  if (m_dragging) {
    m_dragImage.End();
    ShowInsertionLine(false);
    m_dragging = false;
    SetCursor(wxNullCursor);
  }
  m_dropIndex = -1;
  m_dropAllowed = false;
}

void CDragListCtrl::EndRowDrag() {
  if (!m_dragging) return;
  const int gap = m_dropIndex;
  const bool drop = m_rowDrag.End() && m_dropAllowed;
  CancelRowDrag();
  if (!drop) return;
  // Unselected rows above the gap, the selected rows, then the rest.
  std::vector<long> above, selected, below;
  for (long row = 0; row < GetItemCount(); ++row) {
    const long data = static_cast<long>(GetItemData(row));
    if (IsSelectedRow(row)) {
      selected.push_back(data);
    } else if (row < gap) {
      above.push_back(data);
    } else {
      below.push_back(data);
    }
  }
  std::vector<long> order = above;
  order.insert(order.end(), selected.begin(), selected.end());
  order.insert(order.end(), below.begin(), below.end());
  // Position of each item data in the new order, for the comparison.
  std::vector<long> position(order.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] >= 0 && static_cast<size_t>(order[i]) < position.size()) {
      position[order[i]] = static_cast<long>(i);
    }
  }
  SortItems(&CDragListCtrl::OrderCompare, reinterpret_cast<wxIntPtr>(&position));
  // The moved rows stay selected where they landed.
  for (long row = 0; row < GetItemCount(); ++row) {
    const long data = static_cast<long>(GetItemData(row));
    const bool moved = std::find(selected.begin(), selected.end(), data) != selected.end();
    SetItemState(row, moved ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  }
}

int wxCALLBACK CDragListCtrl::OrderCompare(wxIntPtr a, wxIntPtr b, wxIntPtr order) {
  const auto& position = *reinterpret_cast<const std::vector<long>*>(order);
  const long pa = static_cast<size_t>(a) < position.size() ? position[a] : 0;
  const long pb = static_cast<size_t>(b) < position.size() ? position[b] : 0;
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

void CDragListCtrl::OnBeginDrag(wxListEvent& event) {
  BeginRowDrag(ScreenToClient(wxGetMousePosition()));
  (void)event;
}

void CDragListCtrl::OnMouseMove(wxMouseEvent& event) {
  if (m_dragging) TrackRowDrag(event.GetPosition());
  event.Skip();
}

void CDragListCtrl::OnLeftUp(wxMouseEvent& event) {
  EndRowDrag();
  event.Skip();
}

void CDragListCtrl::OnRightButton(wxMouseEvent& event) {
  if (!m_dragging) event.Skip();
}

void CDragListCtrl::OnSize(wxSizeEvent& event) {
  event.Skip();
  // A one-column list fills its width. With more columns the owner's widths
  // stay: the toolkit sizes a window after its owner laid out the columns,
  // and the first column would push the others out of sight.
  if (GetColumnCount() == 1) SetColumnWidth(0, GetClientSize().x);
}
