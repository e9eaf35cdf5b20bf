// The strip's context menu and its orders: by title, issue date or
// reference date, kept as the viewer's setting.
#include <wx/menu.h>

#include "app/main_frame.h"
#include "platform/registry/profile.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "store/displayed_items.h"
#include "viewer/viewer_thumb_pane.h"
#include "views/thumb_view_host.h"

using platform::ui::ToWx;

// clang-format off
wxBEGIN_EVENT_TABLE(CViewerThumbPane, wxScrolledCanvas)
  ON_MESSAGE(WM_TITLEEDIT_END, CViewerThumbPane::OnTitleEdited)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

constexpr const char* kSection = "Viewer";
constexpr const char* kSortKey = "ViewerThumbSort";

int FlagsOfCode(int code) {
  switch (code) {
    case 7:
      return 2;
    case 8:
      return 2 | 0x1000;
    case 11:
      return 4;
    case 12:
      return 4 | 0x1000;
    case 2:
      return 1 | 0x1000;
    default:
      return 1;
  }
}

}  // namespace

int CViewerThumbPane::GetSortCode() {
  const int code = FrameProfile().GetProfileInt(kSection, kSortKey, 1);
  return code == 7 || code == 11 ? code : 1;
}

void CViewerThumbPane::SetSortCode(int code) {
  FrameProfile().WriteProfileInt(kSection, kSortKey, code);
}

void CViewerThumbPane::SortEntries(int flags) {
  int code = flags & 2 ? 7 : flags & 4 ? 11 : 1;
  if (flags & 0x1000) ++code;
  CItemSortIndex index;
  index.Reset();
  CItemSortIndex::SetSortKey(code, showExtension && showExtension());
  for (const auto& entry : m_entries) CItemSortIndex::Records().push_back(&entry->document);
  index.Sort();
  std::vector<std::unique_ptr<ViewerThumbEntry>> sorted;
  sorted.reserve(m_entries.size());
  for (unsigned i : index.Indices()) sorted.push_back(std::move(m_entries[i]));
  // The records are not the index's to keep.
  CItemSortIndex::Records().clear();
  m_entries = std::move(sorted);
  LayOutFromTop();
}

void CViewerThumbPane::LayOutFromTop() {
  int y = m_expanded ? 22 : 0;
  for (auto& entry : m_entries) {
    entry->image.y = y + 60;
    y = entry->image.GetBottom() + 1 + (entry->IsStack() ? 20 : 0);
  }
  m_bottom = y;
  UpdateScrollRange();
  Refresh();
}

std::unique_ptr<wxMenu> CViewerThumbPane::BuildContextMenu(const wxPoint& client) {
  int part = 0;
  const int index = EntryAt(CalcUnscrolledPosition(client), &part);
  auto menu = std::make_unique<wxMenu>();
  if (index >= 0) {
    menu->Append(ID_THUMB_CHANGE_TITLE, ToWx("タイトルの変更(&R)..."));
    if (m_entries[static_cast<size_t>(index)]->IsStack())
      menu->Append(ID_THUMB_EXPAND_STACK, ToWx("サムネイルの展開(&E)"));
    return menu;
  }
  if (m_expanded) return nullptr;
  const int code = GetSortCode();
  menu->AppendCheckItem(ID_THUMB_SORT_TITLE, ToWx("タイトル順(&T)"))->Check(code != 7 && code != 11);
  menu->AppendCheckItem(ID_THUMB_SORT_ISSUE_DATE, ToWx("発行日順(&D)"))->Check(code == 7);
  menu->AppendCheckItem(ID_THUMB_SORT_REFERENCE_DATE, ToWx("参照日順(&R)"))->Check(code == 11);
  return menu;
}

void CViewerThumbPane::ShowContextMenu(const wxPoint& client) {
  std::unique_ptr<wxMenu> menu = BuildContextMenu(client);
  if (menu) PopupMenu(menu.get(), client);
}

void CViewerThumbPane::OnRightDown(wxMouseEvent& event) {
  SetFocus();
  int part = 0;
  const int index = EntryAt(CalcUnscrolledPosition(event.GetPosition()), &part);
  if (index >= 0 && m_entries[static_cast<size_t>(index)].get() != m_current) SelectEntry(index);
  event.Skip();  // the context menu follows
}

void CViewerThumbPane::OnContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  at = at == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(at);
  ShowContextMenu(at);
}

void CViewerThumbPane::OnMenuCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_THUMB_SORT_TITLE:
      SetSortCode(1);
      SortEntries(1);
      break;
    case ID_THUMB_SORT_ISSUE_DATE:
      SetSortCode(7);
      SortEntries(2);
      break;
    case ID_THUMB_SORT_REFERENCE_DATE:
      SetSortCode(11);
      SortEntries(4);
      break;
    case ID_THUMB_CHANGE_TITLE:
      ChangeTitleCommand();
      break;
    case ID_THUMB_EXPAND_STACK:
      ExpandStack();
      break;
    default:
      event.Skip();
      break;
  }
}

void CViewerThumbPane::SortByStoredOrder() { SortEntries(FlagsOfCode(GetSortCode())); }
