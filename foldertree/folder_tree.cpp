/*
 * Builds and serves the tree control that shows desktops, their folders and groupings of their
 * documents. A node's data is one DWORD holding a registration number and kind bits; paths are put
 * together again from the node texts by GetNodeInfo, which climbs to the desktop node. RebuildTree
 * inserts the top levels, and ExpandNodeWorker reads further children when a node opens;
 * collapsing discards them, so the look-ups expand on their way down. Desktop nodes refer to
 * registrations by number and must be renumbered when one is removed. m_filling and m_notify keep
 * the tree's own changes from reaching the browser as selections.
 */
#include "foldertree/folder_tree.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/desktop_registration.h"
#include "app/frame_client.h"
#include "app/import_requests.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/node_kinds.h"
#include "foldertree/node_pictures.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"

using namespace foldertree;

namespace {

using platform::ui::FromWx;
using platform::ui::ToWx;

// Holds the tree constructed last, or null before the first one and after that one is destroyed.
// The function-local static is returned by reference so that the constructor and destructor can
// assign it.
CFolderTree*& LastTree() {
  static CFolderTree* tree = nullptr;
  return tree;
}

// The data word attached to an item. The tree control owns the object and deletes it with its
// item.
class CNodeData : public wxTreeItemData {
 public:
  explicit CNodeData(DWORD data) : m_data(data) {}
  DWORD m_data;
};

// The position of the last "\" (double-byte aware), or npos.
size_t LastBackslash(const std::string& text) { return common::FindLastSjis(text, '\\'); }

// The position of the first "\" at or after `from` (double-byte aware).
size_t NextBackslash(const std::string& text, size_t from) {
  return common::FindSjis(text, '\\', from);
}

// The node text of a desktop: the last folder name of a drive path, the
// whole Volume otherwise.
std::string DesktopNodeText(LONG kind, const DesktopRegistration& registration) {
  const std::string& volume = registration.Volume;
  bool local = (kind & NODE_PLACE_LOCAL) != 0;
  if (kind & NODE_PLACE_NETWORK)
    local = volume.size() >= 3 && volume[1] == ':' && volume[2] == '\\';
  // "C:\Docs\Desk" is shown as "Desk", while "C:\" has nothing behind its last backslash and stays
  // whole. A network registration on a drive letter is treated like a local one;
  // "\\server\share\x" is shown in full.
  if (!local) return volume;
  const size_t last = LastBackslash(volume);
  if (last == std::string::npos || last + 1 == volume.size()) return volume;
  return volume.substr(last + 1);
}

int ColourOf(LONG extFlag) { return KindPlaceToNumber(extFlag); }

// The whole-day number as year, month and day.
void DayToDate(LONG day, int* year, int* month, int* dayOfMonth) {
  // Days from 1899-12-30, turned into days from 1970-01-01 (25569).
  long z = static_cast<long>(day) - 25569 + 719468;
  // The added 719468 moves the start to 1 March of year 0, so that a leap day falls at the end of
  // its year, and 146097 is the number of days in 400 years. Day 25569 gives 719468: era 4, day
  // 135080 of the era, year 369 of the era, day 306 of the year, which comes out as 1970-01-01.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March as 0, so 10 and 11 are January and February; these belong to the
  // next calendar year, for which one is added below.
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *dayOfMonth = static_cast<int>(d);
}

COleDateTime At(int y, int m, int d, int hh, int mm, int ss) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(hh);
  st.wMinute = static_cast<WORD>(mm);
  st.wSecond = static_cast<WORD>(ss);
  return COleDateTime(st);
}

int LastDayOf(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leap years follow the Gregorian rule: February has 29 days in 2024 and 2000, but 28 in 1900.
  // The month counts from 1.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[(month - 1) % 12];
}

// The folders below `directory` that a walk shows; false when it cannot be
// listed. Only folders are looked at: the files of a big folder are passed
// over by their directory entries, without reading their facts. With
// `firstOnly` the listing stops at the first folder shown (whether a node
// has children).
bool ListFolders(const std::string& directory, bool local, std::vector<std::string>& names,
                 bool firstOnly = false) {
  WIN32_FIND_DATA entry;
  // The directory must already end in a backslash, since the pattern is put straight behind it.
  // Limiting the search to directories is only a hint to the file system, so the entries are still
  // filtered below.
  HANDLE find = FindFirstFileEx((directory + "*.*").c_str(), FindExInfoBasic, &entry,
                                FindExSearchLimitToDirectories, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (FilterFolderWalkEntry(entry) != 0) continue;
    if (local) {
      // On local desktops, folders standing in certain relations to the system folders are left
      // out. The test needs the full path and is made only for entries that passed the filter.
      const int relation = GetSystemFolderRelation(directory + entry.cFileName);
      if (relation == 1 || relation == 3 || relation == 4 || relation == 6 || relation == -1)
        continue;
    }
    names.emplace_back(entry.cFileName);
    // Leaving by break and not by return lets the search handle be closed below.
    if (firstOnly) break;
  } while (FindNextFile(find, &entry));
  FindClose(find);
  return true;
}

}  // namespace

// The order here is the order on the screen, because InsertNode puts children of this grouping
// last. The list is built once, on the first call.
const std::vector<std::string>& DocumentKindNodeTexts() {
  static const std::vector<std::string> texts = {
      "テキスト", "ＨＴＭＬ", "ドキュメント", "画像",
      "動画",     "音声",     "リンク",       "インターネットショートカット",
      "メモ",     "その他"};
  return texts;
}

CFolderTree::CFolderTree(wxWindow* parent, int id, std::function<void()> onSelChanged)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE |
                     wxTR_EDIT_LABELS | wxBORDER_NONE),
      m_onSelChanged(std::move(onSelChanged)) {
  // The control takes over the image list and deletes it, which is why the smart pointer gives it
  // up.
  AssignImageList(MakeNodeImageList().release());
  // The root is hidden by the window style; the places, the search results and the other top-level
  // nodes hang below it.
  AddRoot("");
  Bind(wxEVT_TREE_SEL_CHANGED, &CFolderTree::OnSelChanged, this);
  Bind(wxEVT_TREE_ITEM_EXPANDING, &CFolderTree::OnItemExpanding, this);
  Bind(wxEVT_TREE_ITEM_COLLAPSED, &CFolderTree::OnItemCollapsed, this);
  Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &CFolderTree::OnRightClick, this);
  Bind(wxEVT_KEY_UP, &CFolderTree::OnKeyUp, this);
  Bind(wxEVT_MENU, &CFolderTree::OnDeleteCommand, this, ID_TREE_DELETE);
  Bind(wxEVT_MENU, &CFolderTree::OnNewFolderCommand, this, ID_TREE_NEW_FOLDER);
  Bind(wxEVT_MENU, &CFolderTree::OnColourCommand, this, ID_TREE_COLOR);
  Bind(wxEVT_MENU, &CFolderTree::OnExportCommand, this, ID_TREE_EXPORT);
  Bind(wxEVT_MENU, &CFolderTree::OnEncryptCommand, this, ID_TREE_ENCRYPT);
  Bind(wxEVT_MENU, &CFolderTree::OnEncryptCommand, this, ID_TREE_DECRYPT);
  Bind(wxEVT_MENU, &CFolderTree::OnForwardToFrame, this, ID_ADD_DESKTOP);
  Bind(wxEVT_MENU, &CFolderTree::OnForwardToFrame, this, ID_ADD_NETWORK_DESKTOP);
  BindEditHandlers();
  // A command that opens a window ends an open name edit first, as the
  // loss of the focus to that window would: the typed name is taken, or
  // refused with its message, before the command goes on.
  platform::ui::AddInPlaceEditor(
      this,
      [this](bool cancel) {
        if (!GetEditControl()) return false;
        // Set just around the end of the edit, so that code running during it can tell this case
        // from an edit the user ended.
        m_endingForCommand = true;
        EndEditLabel(m_editNode.IsOk() ? m_editNode : GetFocusedItem(), cancel);
        m_endingForCommand = false;
        return true;
      },
      [this] { return GetEditControl() != nullptr; });
  LastTree() = this;
}

CFolderTree::~CFolderTree() {
  // A tree created later may have taken the place already, and then it must stay.
  if (LastTree() == this) LastTree() = nullptr;
}

CFolderTree* TheFolderTree() { return LastTree(); }

// ---- item access ----

DWORD CFolderTree::GetNodeData(const wxTreeItemId& item) const {
  // Gives 0 for an invalid item and for one without data, such as the hidden root. GetNodeInfo
  // treats the kind 0 as an error.
  if (!item.IsOk()) return 0;
  auto* data = static_cast<CNodeData*>(GetItemData(item));
  return data ? data->m_data : 0;
}

void CFolderTree::SetNodeData(const wxTreeItemId& item, DWORD value) {
  auto* data = static_cast<CNodeData*>(GetItemData(item));
  if (data) data->m_data = value;
}

std::string CFolderTree::GetNodeText(const wxTreeItemId& item) const {
  if (!item.IsOk()) return std::string();
  std::string text = FromWx(GetItemText(item));
  if (text.size() > 1024) text.resize(1024);
  return text;
}

// Copies the direct children into a list, so callers can insert or delete nodes while they go
// through it.
std::vector<wxTreeItemId> CFolderTree::Children(const wxTreeItemId& parent) const {
  std::vector<wxTreeItemId> items;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk();
       child = GetNextChild(parent, cookie)) {
    items.push_back(child);
  }
  return items;
}

wxTreeItemId CFolderTree::FindChildByText(const wxTreeItemId& parent, const std::string& text) {
  // Compared in upper case, as folder names do not differ by case; the first match wins and an
  // invalid item means none.
  const std::string wanted = MakeUpperSjis(text);
  for (const wxTreeItemId& child : Children(parent)) {
    if (MakeUpperSjis(GetNodeText(child)) == wanted) return child;
  }
  return wxTreeItemId();
}

void CFolderTree::SelectNode(const wxTreeItemId& item) {
  if (!item.IsOk()) return;
  EnsureVisible(item);
  // Selecting raises the selection event, which tells the browser unless m_notify or m_filling
  // holds it back.
  SelectItem(item);
}

// ---- IFolderTree ----

bool CFolderTree::GetSelectedData(DWORD* data) {
  const wxTreeItemId item = GetSelection();
  if (!item.IsOk()) return false;
  *data = GetNodeData(item);
  return true;
}

bool CFolderTree::GetSelectedInfo(TreeNodeInfo* info) {
  FolderNodeInfo node;
  // On failure the caller's structure is left as it was.
  if (GetNodeInfo(GetSelection(), &node) != 0) return false;
  info->desktopKind = node.desktopKind;
  info->desktopNumber = node.number;
  info->registration = node.registration;
  info->nodeKind = node.ownKind;
  info->relativePath = node.relativePath;
  return true;
}

std::string CFolderTree::GetSelectedText() { return GetNodeText(GetSelection()); }

bool CFolderTree::GetSelectedDate(TreeNodeDate* date) {
  int y = 0, m = 0, d = 0;
  const int level = GetNodeDate(GetSelection(), &y, &m, &d);
  // Level 1 is a year, 2 a month and 3 a day. A desktop node (0) and a node outside the date
  // groupings (-1) have no date to give.
  if (level < 1) return false;
  date->level = level;
  date->year = y;
  date->month = m;
  date->day = d;
  return true;
}

// The meaning of the id depends on the kind: a medium's MediaID for removable desktops, a
// registration number otherwise. Local and network desktops are looked for by path first, and by
// number only when that finds nothing and the id is above 0.
void CFolderTree::SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) {
  if (Matches(kind, KIND_REMOVABLE_DESKTOP)) {
    FindRemovableDesktopNode(static_cast<LONG>(id), "");
  } else if (Matches(kind, KIND_EXTENDED_DESKTOP)) {
    FindExtendedDesktopNode(static_cast<LONG>(id), "");
  } else if (Matches(kind, KIND_NETWORK_DESKTOP)) {
    if (FindNetworkDesktopNode(path) != 0 && id > 0)
      FindDesktopNode(kind, static_cast<LONG>(id), "");
  } else if (FindLocalDesktopNode(path) != 0 && id > 0) {
    FindDesktopNode(kind, static_cast<LONG>(id), "");
  }
}

void CFolderTree::SelectFolderNode(const FolderRecord& folder) {
  // A folder picked from the history or a search hit is shown among the
  // folders even when the tree groups by kind or date.
  const LONG kind = StoreDesktopKind(folder.NodeKind);
  // Without the mode box (a tree on its own) the node is looked for as it is.
  if (ShowFolderNode(kind, folder.RegistrationNo, folder.Path) != 0)
    FindDesktopNode(kind, folder.RegistrationNo, folder.Path);
}

void CFolderTree::SelectSearchResultsNode() {
  for (const wxTreeItemId& item : Children(GetRootItem())) {
    if (KindOf(GetNodeData(item)) & NODE_SEARCH) {
      SelectItem(item);
      return;
    }
  }
}

void CFolderTree::RemoveVanishedNodes() { PruneMissingFolders(); }

// ---- population ----

int CFolderTree::RebuildTree(DWORD mode, bool reload) {
  // If the registrations cannot be loaded, the tree is left untouched.
  if (reload && LoadDesktopRegistrations() != 0) return 1;
  // An unchanged mode rebuilds nothing, even after a reload. A caller that wants a rebuild in the
  // same mode has to pass through another mode first, as RenumberAfterRemoval does with 0.
  if (mode == m_mode) return 0;
  m_mode = mode;
  m_commandNode = wxTreeItemId();
  // Removing the nodes can raise selection events for items about to go. They are ignored, and the
  // store is reset and the change announced once below.
  m_filling = true;
  Unselect();
  DeleteChildren(GetRootItem());
  m_filling = false;
  CFilingStore& store = TheFilingStore();
  store.SelectSpecialNode(0);
  store.ClearThumbItems();
  store.NotifyCurrentChanged(0, false);

  const wxTreeItemId root = GetRootItem();
  if (mode & TREE_MODE_MEMO) {
    const wxTreeItemId memo = InsertNode(root, "メモ", 14, 0, false, 0x10182, false);
    UpdateChildrenFlag(memo, true);
  }
  if (mode & TREE_MODE_FAVORITES) {
    const wxTreeItemId favorites = InsertNode(root, "お気に入り", 12, 0, false, 0x20182, false);
    UpdateChildrenFlag(favorites, true);
  }
  static const LONG groupings[] = {NODE_GROUP_FOLDERS,     NODE_GROUP_KINDS,
                                   NODE_GROUP_EXTENSIONS,  NODE_GROUP_CREATORS,
                                   NODE_GROUP_ISSUE_DATES, NODE_GROUP_REFERENCE_DATES};
  for (int g = 0; g < 6; ++g) {
    // Bit g of the mode switches groupings[g], so the order of the array must agree with the six
    // lowest bits. Mode 0x70001 has only bit 0 among them and shows the folder grouping.
    if (!(mode & (1u << g))) continue;
    const LONG grouping = groupings[g];
    struct Root {
      const char* text;
      int icon;
      LONG place;
    };
    static const Root roots[] = {{"デスクトップ", 1, NODE_PLACE_LOCAL},
                                 {"ネットワーク", 4, NODE_PLACE_NETWORK},
                                 {"リムーバブル", 7, NODE_PLACE_REMOVABLE}};
    for (const Root& r : roots) {
      const LONG rootKind = grouping | r.place | NODE_LEVEL_ROOT;
      const wxTreeItemId rootItem = InsertNode(root, r.text, r.icon, 0, false, rootKind, false);
      const LONG desktopKind = grouping | r.place | NODE_LEVEL_DESKTOP;
      const int count = store.GetDesktopCount(desktopKind);
      bool any = false;
      // Registrations are numbered from 1. One that is missing is passed over, and the later ones
      // keep their numbers, which is what the node data relies on.
      for (int n = 1; n <= count; ++n) {
        const DesktopRegistration* reg = store.GetDesktopRegistration(desktopKind, n);
        if (!reg) continue;
        const std::string text = DesktopNodeText(desktopKind, *reg);
        wxTreeItemId node;
        if (r.place == NODE_PLACE_LOCAL) {
          node = InsertNode(rootItem, text, 2, ColourOf(reg->Color), true, NodeData(n, desktopKind),
                            false);
          UpdateChildrenFlag(node, true);
        } else if (r.place == NODE_PLACE_NETWORK) {
          node = InsertNode(rootItem, text, 5, 0, true, NodeData(n, desktopKind), false);
          // The button is set without a test, so that filling the tree does not have to reach the
          // share of each network desktop; the connection is tried when the node is opened.
          if (node.IsOk()) SetItemHasChildren(node, true);
        } else {
          node = InsertNode(rootItem, text, reg->ReadOnly ? 9 : 8, ColourOf(reg->Color),
                            !reg->ReadOnly, NodeData(n, desktopKind), false);
          UpdateChildrenFlag(node, true);
        }
        any = any || node.IsOk();
      }
      if (any) SetItemHasChildren(rootItem, true);
    }
  }
  if (mode & TREE_MODE_SEARCH)
    InsertNode(root, "検索結果", 11, 0, false, NODE_SEARCH_RESULTS, false);
  return 0;
}

wxTreeItemId CFolderTree::InsertNode(const wxTreeItemId& parent, const std::string& text,
                                     int iconKind, int colour, bool /*clearDropHighlight*/,
                                     DWORD data, bool lookUp) {
  // With lookUp set, a child of the same name is returned as it stands, without changing its
  // picture or data. This keeps a second filling of the same node from producing duplicates.
  if (lookUp) {
    const wxTreeItemId existing = FindChildByText(parent, text);
    if (existing.IsOk()) return existing;
  }
  int normal = 0, selected = 0;
  if (!NodeImagesOf(iconKind, colour, &normal, &selected)) return wxTreeItemId();

  // The position: desktops sorted by their Volume, real folders below a
  // desktop by their texts, everything else last.
  const LONG kind = KindOf(data);
  // Last place is the default. The loops below replace it with the place of the first sibling that
  // sorts after the new node, so a node with an equal name goes behind the existing one.
  size_t position = Children(parent).size();
  const bool special =
      (kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) || Matches(kind, KIND_EXTENDED_DESKTOP);
  if (!special && (kind & NODE_LEVEL_DESKTOP)) {
    CFilingStore& store = TheFilingStore();
    // Desktops sort by the Volume of their registrations and not by the node text, which for a
    // drive path is just the last folder name.
    const DesktopRegistration* mine = store.GetDesktopRegistration(kind, NumberOf(data));
    const std::string volume = mine ? mine->Volume : text;
    size_t index = 0;
    for (const wxTreeItemId& child : Children(parent)) {
      const DWORD childData = GetNodeData(child);
      const DesktopRegistration* other =
          store.GetDesktopRegistration(KindOf(childData), NumberOf(childData));
      if (other && CompareNamesNatural(other->Volume, volume) > 0) {
        position = index;
        break;
      }
      ++index;
    }
  } else if (!special && (kind & NODE_LEVEL_FOLDER) && (kind & NODE_GROUP_FOLDERS)) {
    size_t index = 0;
    for (const wxTreeItemId& child : Children(parent)) {
      if (CompareNamesNatural(GetNodeText(child), text) > 0) {
        position = index;
        break;
      }
      ++index;
    }
  }
  const wxTreeItemId item =
      InsertItem(parent, position, ToWx(text), normal, selected, new CNodeData(data));
  if (item.IsOk()) {
    SetItemImage(item, selected, wxTreeItemIcon_Expanded);
    SetItemImage(item, selected, wxTreeItemIcon_SelectedExpanded);
    // A new node starts without a button; the caller has to set it, as a rule through
    // UpdateChildrenFlag.
    SetItemHasChildren(item, false);
  }
  return item;
}

void CFolderTree::UpdateChildrenFlag(const wxTreeItemId& item, bool test) {
  if (!item.IsOk()) return;
  if (!test) {
    SetItemHasChildren(item, true);
    return;
  }
  FolderNodeInfo info;
  if (GetNodeInfo(item, &info) != 0) return;
  bool children;
  if (info.ownKind & (NODE_GROUP_ISSUE_DATES | NODE_GROUP_REFERENCE_DATES)) {
    int y, m, d;
    // No database is read for dates: a desktop, a year or a month gets the button, and a day,
    // level 3, does not.
    children = GetNodeDate(item, &y, &m, &d) != 3;
  } else {
    const int result = TestForChildren(info.desktopKind, info.number, info.ownKind, info.rootText,
                                       info.folderText, info.relativePath);
    // The answer -1 means that it cannot be told without opening another database. The node then
    // gets a button, and its expansion settles the matter. The answers -2 and -3 take the button
    // away.
    children = result == 1 || result == -1;
  }
  SetItemHasChildren(item, children);
}

int CFolderTree::TestForChildren(LONG desktopKind, LONG number, LONG ownKind,
                                 const std::string& rootText, const std::string& folderText,
                                 const std::string& relativePath) {
  // 1 means there are children, 0 none, -1 unknown, -2 an unreadable network folder and -3 an
  // unreadable local or extended one. In the groupings that are not folders, only the desktop node
  // has children; UpdateChildrenFlag handles dates before it gets here.
  if (!(desktopKind & NODE_GROUP_FOLDERS)) return (ownKind & NODE_LEVEL_DESKTOP) ? 1 : 0;
  // For drive and share paths the folder text begins with a backslash, so the pieces join
  // directly: root "C:", folder "\Docs\Desk" and relative path "A" give "C:\Docs\Desk\A".
  const std::string relative = relativePath.empty() ? folderText : folderText + "\\" + relativePath;
  const std::string full = rootText + relative;
  std::vector<std::string> names;
  if (desktopKind & NODE_PLACE_LOCAL) {
    if (relative.empty()) {
      // An empty rest means that the desktop is the drive root itself, and then the drive must be
      // a fixed one.
      if (GetDriveType((rootText + "\\").c_str()) != DRIVE_FIXED) return -3;
    } else if (GetFileAttributes(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return -3;
    }
    if (!ListFolders(full + "\\", true, names, true)) return -3;
    return names.empty() ? 0 : 1;
  }
  if (desktopKind & NODE_PLACE_NETWORK) {
    if (!relative.empty() && GetFileAttributes(full.c_str()) == INVALID_FILE_ATTRIBUTES) return -2;
    if (!ListFolders(full + "\\", false, names, true)) return -2;
    return names.empty() ? 0 : 1;
  }
  if (desktopKind & NODE_PLACE_REMOVABLE) {
    LONG currentKind = 0, currentNumber = 0;
    BYTE flag = 0;
    CFilingStore& store = TheFilingStore();
    store.GetCurrentDesktop(&currentKind, &currentNumber, &flag);
    // The rows are read through the store's own open database, so the question can be answered for
    // the current removable desktop only.
    if (!(currentKind & NODE_PLACE_REMOVABLE) || currentNumber != number) {
      return -1;
    }
    const std::string prefix =
        relative.empty() ? std::string() : MakeUpperSjis(relative.substr(1)) + "\\";
    CDesktopDb& db = store.Db();
    if (!db.OpenFolderCursor()) return 0;
    int result = 0;
    FolderRecord row;
    LONG end = 0;
    while (db.FetchFolder(row, &end) && !end) {
      const std::string path = MakeUpperSjis(row.Path) + "\\";
      // A direct child is longer than the prefix, starts with it and has its next backslash at the
      // very end: below "A\" the path "A\B\" counts and "A\B\C\" does not.
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
          NextBackslash(path, prefix.size()) == path.size() - 1) {
        result = 1;
        break;
      }
    }
    db.CloseFolderCursor();
    return result;
  }
  if (desktopKind & NODE_PLACE_EXTENDED) {
    const std::string base = GetExtendedDesktopFolder(number);
    if (base.empty()) return -3;
    const std::string folder = base + "\\" + (relativePath.empty() ? "" : relativePath + "\\");
    if (!ListFolders(folder, false, names, true)) return -3;
    return names.empty() ? 0 : 1;
  }
  return 0;
}

int CFolderTree::GetNodeDate(const wxTreeItemId& item, int* year, int* month, int* day) {
  *year = *month = *day = 0;
  const LONG kind = KindOf(GetNodeData(item));
  if (!item.IsOk() || (kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) ||
      !(kind & (NODE_GROUP_ISSUE_DATES | NODE_GROUP_REFERENCE_DATES))) {
    return -1;
  }
  // The result is the depth below the desktop. The climb starts by reading the item as a year and
  // moves the values down a place for each further level: for "5日" below "3月" below "2024年" the 5
  // is first the year, then the month and at last the day. The leading digits of each text are
  // enough for atoi.
  if (kind & NODE_LEVEL_DESKTOP) return 0;
  auto isDesktop = [&](const wxTreeItemId& node) {
    return node.IsOk() && (KindOf(GetNodeData(node)) & NODE_LEVEL_DESKTOP);
  };
  *year = std::atoi(GetNodeText(item).c_str());
  wxTreeItemId parent = GetItemParent(item);
  if (isDesktop(parent)) return 1;
  *month = *year;
  *year = std::atoi(GetNodeText(parent).c_str());
  parent = GetItemParent(parent);
  if (isDesktop(parent)) return 2;
  *day = *month;
  *month = *year;
  *year = std::atoi(GetNodeText(parent).c_str());
  parent = GetItemParent(parent);
  if (isDesktop(parent)) return 3;
  // More than three levels below a desktop is not a date node.
  return -1;
}

void CFolderTree::OnItemExpanding(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  const LONG kind = KindOf(GetNodeData(item));
  // The desktops below a place are inserted by RebuildTree and stay there, so opening such a node
  // reads nothing.
  if (kind & NODE_LEVEL_ROOT) return;
  if (kind & NODE_SEARCH) {
    event.Veto();
    return;
  }
  // Runs before the node opens, so the children are in place when it is drawn open.
  ExpandNodeWorker(item);
}

void CFolderTree::OnItemCollapsed(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  const LONG kind = KindOf(GetNodeData(item));
  if ((kind & NODE_LEVEL_ROOT) || (kind & NODE_SEARCH)) return;
  // The children are read again by the next expansion; the button stays.
  if (GetChildrenCount(item, false) > 0) {
    // Deleting is put off until the collapse event has been dealt with, and left out if the node
    // was opened again in the meantime. m_filling hides the selection change that deleting a
    // selected child can bring.
    CallAfter([this, item] {
      if (!IsExpanded(item)) {
        m_filling = true;
        DeleteChildren(item);
        m_filling = false;
        SetItemHasChildren(item, true);
      }
    });
  }
}

bool CFolderTree::ConnectShareForExpansion(const FolderNodeInfo& info) {
  const std::string share = info.rootText;
  // A share that already shows entries needs no login. Otherwise the login is tried, with the same
  // look at the share as the test of its success.
  if (FolderHasEntries(share)) return true;
  return ConnectShareWithLogin(share, info.registration.Volume,
                               [&] { return FolderHasEntries(share); });
}

FolderRecord FolderRecordOfNode(const FolderNodeInfo& info) {
  FolderRecord record;
  // The medium's fields come from the registration and apply to the desktop node alone; a folder
  // is identified by its path and registration number.
  if (info.ownKind & NODE_LEVEL_DESKTOP) {
    record.MediaID = info.registration.MediaID;
    record.Label = info.registration.Volume;
    record.Desktop = 1;
    record.ReadOnly = info.registration.ReadOnly;
  }
  record.Path = info.relativePath;
  record.NodeKind = info.ownKind;
  record.RegistrationNo = info.number;
  return record;
}

// The node being expanded and what its children share.
struct CFolderTree::NodeExpansion {
  wxTreeItemId item;
  FolderNodeInfo info;
  std::string prefix;  // the node's relative path with its backslash, or ""
  LONG childKind = 0;
  bool isDesktop = false;
  int icon = 0;
  int candidates = 0;  // children inserted
};

namespace {

// Folder rows for the names of a folder's subfolders, to be resolved.
std::vector<FolderRecord> RecordsOfNames(const std::vector<std::string>& names,
                                         const std::string& prefix, LONG childKind, LONG number) {
  // One record for each name, in the same order. ExpandDiskFolders depends on this when it pairs
  // records[i] with names[i].
  std::vector<FolderRecord> records;
  for (const std::string& name : names) {
    FolderRecord record;
    record.Path = prefix + name;
    record.NodeKind = childKind;
    record.RegistrationNo = number;
    records.push_back(record);
  }
  return records;
}

// A folder row of a removable desktop's database.
struct MediumRow {
  std::string path;
  LONG folderNo;
  LONG extFlag;
};

// Copies the rows and closes the cursor before returning, so the caller may delete rows from the
// same database afterwards.
std::vector<MediumRow> ReadMediumRows(CDesktopDb& db) {
  std::vector<MediumRow> rows;
  if (db.OpenFolderCursor()) {
    FolderRecord row;
    LONG end = 0;
    while (db.FetchFolder(row, &end) && !end) rows.push_back({row.Path, row.FolderNo, row.ExtFlag});
    db.CloseFolderCursor();
  }
  return rows;
}

// Whether `upperPath` (upper case, ending in a backslash) names a folder
// directly below `upperPrefix`.
bool IsDirectlyBelow(const std::string& upperPath, const std::string& upperPrefix) {
  return upperPath.size() > upperPrefix.size() &&
         upperPath.compare(0, upperPrefix.size(), upperPrefix) == 0 &&
         NextBackslash(upperPath, upperPrefix.size()) == upperPath.size() - 1;
}

// The path given is in upper case and ends in a backslash, so for "A\" the row "A\B" counts, while
// "AB" and "A" itself do not.
bool HasRowBelow(const std::vector<MediumRow>& rows, const std::string& upperPath) {
  for (const MediumRow& other : rows) {
    const std::string otherUpper = MakeUpperSjis(other.path) + "\\";
    if (otherUpper.size() > upperPath.size() &&
        otherUpper.compare(0, upperPath.size(), upperPath) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

CFolderTree::Expansion CFolderTree::ExpandNodeWorker(const wxTreeItemId& item) {
  NodeExpansion expansion;
  FolderNodeInfo& info = expansion.info;
  if (GetNodeInfo(item, &info) != 0) return Expansion::kNoNode;
  // Checked before a database is opened or a folder listed, since both lie on the share.
  if ((info.desktopKind & NODE_PLACE_NETWORK) && !ConnectShareForExpansion(info))
    return Expansion::kShareUnreachable;
  expansion.item = item;
  expansion.prefix = info.relativePath.empty() ? "" : info.relativePath + "\\";
  // Clears the two lowest level bits and sets the folder level, so children keep the grouping and
  // the place of their desktop.
  expansion.childKind = (info.desktopKind & ~3) | NODE_LEVEL_FOLDER;
  expansion.isDesktop = (info.ownKind & NODE_LEVEL_DESKTOP) != 0;
  expansion.icon = IconKindOfChild(info.desktopKind, info.number);

  Expansion result = Expansion::kFilled;
  const LONG kind = info.desktopKind;
  // Disk folders are the truth for local, network and extended desktops. A removable desktop is
  // read from its database, because its medium may not be in a drive.
  if ((kind & NODE_GROUP_FOLDERS) && !(kind & NODE_PLACE_REMOVABLE)) {
    result = ExpandDiskFolders(expansion);
  } else if (kind & NODE_GROUP_FOLDERS) {
    result = ExpandRemovableFolders(expansion);
  } else if (kind & NODE_GROUP_KINDS) {
    if (expansion.isDesktop)
      for (const std::string& text : DocumentKindNodeTexts()) InsertGroupChild(expansion, text);
  } else if (kind & (NODE_GROUP_EXTENSIONS | NODE_GROUP_CREATORS)) {
    if (expansion.isDesktop) result = ExpandValueGroup(expansion);
  } else if (kind & (NODE_GROUP_ISSUE_DATES | NODE_GROUP_REFERENCE_DATES)) {
    result = ExpandDateGroup(expansion);
  }
  // After a failure the button is left as it was, so the user can try to open the node again.
  if (result != Expansion::kFilled) return result;
  SetItemHasChildren(item, expansion.candidates > 0);
  return Expansion::kFilled;
}

void CFolderTree::InsertGroupChild(NodeExpansion& expansion, const std::string& text) {
  // Counted whether or not a node results, because InsertNode may return one that was there
  // already. The count decides on the parent's button.
  ++expansion.candidates;
  const wxTreeItemId child = InsertNode(expansion.item, text, expansion.icon, 0, false,
                                        NodeData(expansion.info.number, expansion.childKind), true);
  UpdateChildrenFlag(child, true);
}

// Local, network and extended desktops: the subfolders on disk, coloured by
// their rows.
CFolderTree::Expansion CFolderTree::ExpandDiskFolders(NodeExpansion& expansion) {
  const FolderNodeInfo& info = expansion.info;
  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) {
    AfxMessageBox("管理ファイルを開けませんでした。", MB_OK);
    return Expansion::kDesktopUnopened;
  }
  std::string folder;
  if (info.desktopKind & NODE_PLACE_EXTENDED) {
    const std::string base = GetExtendedDesktopFolder(info.number);
    if (base.empty()) return Expansion::kFolderUnreadable;
    // Built to end in a backslash, as ListFolders needs: the prefix is either empty or ends in one
    // itself, so base "D:\X" with prefix "A\" gives "D:\X\A\".
    folder = base + "\\" + expansion.prefix;
  } else {
    folder = info.rootText + info.folderText + "\\" + expansion.prefix;
  }
  std::vector<std::string> names;
  if (!ListFolders(folder, (info.desktopKind & NODE_PLACE_LOCAL) != 0, names))
    return Expansion::kFolderUnreadable;
  std::vector<FolderRecord> records =
      RecordsOfNames(names, expansion.prefix, expansion.childKind, info.number);
  // Fills in the row data for the names found on the disk. An empty folder skips the call and
  // simply ends up without children.
  if (!records.empty() &&
      TheFilingStore().ResolveFoldersByPath(session.GetDb(), records, false) != 0) {
    return Expansion::kFoldersUnresolved;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    // A folder without a row has the number -1 and is shown in colour 0.
    const LONG ext = records[i].FolderNo == -1 ? 0 : records[i].ExtFlag;
    ++expansion.candidates;
    const wxTreeItemId child = InsertNode(expansion.item, names[i], expansion.icon, ColourOf(ext),
                                          true, NodeData(info.number, expansion.childKind), true);
    UpdateChildrenFlag(child, true);
  }
  return Expansion::kFilled;
}

// Removable desktops: the folder rows of the medium's database, with the
// medium's own folders added when it is in a drive (and the rows of folders
// gone from it removed).
CFolderTree::Expansion CFolderTree::ExpandRemovableFolders(NodeExpansion& expansion) {
  const FolderNodeInfo& info = expansion.info;
  const std::string& prefix = expansion.prefix;
  CFilingStore& store = TheFilingStore();
  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) return Expansion::kDesktopUnopened;
  CDesktopDb* db = session.GetDb();
  FolderRecord node = FolderRecordOfNode(info);
  std::string directory;
  bool walked = false;
  // Resolving the directory succeeds when the medium can be reached. Otherwise the saved rows
  // alone are shown and none of them is removed.
  if (store.ResolveFolderPath(node, &directory, false) == 0) {
    std::vector<std::string> names;
    if (!ListFolders(directory + "\\", false, names)) return Expansion::kFolderUnreadable;
    std::vector<FolderRecord> records =
        RecordsOfNames(names, prefix, expansion.childKind, info.number);
    if (!records.empty()) store.ResolveFoldersByPath(db, records, false);
    walked = true;
  }
  // Read after the names on the medium were resolved, so that rows added for them are included.
  std::vector<MediumRow> rows = ReadMediumRows(*db);
  const std::string upperPrefix = MakeUpperSjis(prefix);
  // Going backwards makes it safe to erase the current entry: the ones still to be visited keep
  // their positions. The order on the screen is not affected, as InsertNode sorts the folders.
  for (size_t i = rows.size(); i-- > 0;) {
    if (rows[i].path.empty()) continue;
    const std::string upper = MakeUpperSjis(rows[i].path) + "\\";
    if (!IsDirectlyBelow(upper, upperPrefix)) continue;
    const std::string name = rows[i].path.substr(prefix.size());
    // The row is dropped from the database and from the list in one go, so HasRowBelow no longer
    // sees it. This happens only after the medium itself was listed.
    if (walked && GetFolderState(directory + "\\" + name) != 0) {
      store.DeleteFolderRows(*db, rows[i].folderNo);
      rows.erase(rows.begin() + static_cast<long>(i));
      continue;
    }
    ++expansion.candidates;
    const wxTreeItemId child =
        InsertNode(expansion.item, name, 10, ColourOf(rows[i].extFlag), !info.registration.ReadOnly,
                   NodeData(info.number, expansion.childKind), true);
    // Answered from the rows already in memory, without another look at the database or the
    // medium.
    if (child.IsOk()) SetItemHasChildren(child, HasRowBelow(rows, upper));
  }
  return Expansion::kFilled;
}

// The extensions or the creators of a desktop's documents.
CFolderTree::Expansion CFolderTree::ExpandValueGroup(NodeExpansion& expansion) {
  const FolderNodeInfo& info = expansion.info;
  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) return Expansion::kDesktopUnopened;
  std::vector<std::string> values;
  if (info.desktopKind & NODE_GROUP_EXTENSIONS) {
    session.GetDb()->ListExtensions(values);
    // Values that differ only by case fall together: for "TXT" and "txt" the second
    // InsertGroupChild finds the node "txt" already there.
    for (std::string& value : values) value = MakeLowerSjis(value);
  } else {
    session.GetDb()->ListCreators(values);
  }
  for (const std::string& value : values) InsertGroupChild(expansion, value);
  return Expansion::kFilled;
}

// Issue or reference dates: the years below the desktop, the months below a
// year, the days below a month.
CFolderTree::Expansion CFolderTree::ExpandDateGroup(NodeExpansion& expansion) {
  const FolderNodeInfo& info = expansion.info;
  int level = 0, year = 0, month = 0, day = 0;
  // At the desktop level the range spans years 100 to 9999, the whole range of COleDateTime, so
  // that no date is left out.
  COleDateTime from = At(100, 1, 1, 0, 0, 0), to = At(9999, 12, 31, 23, 59, 59);
  // The desktop counts as level 0 without being asked; for the rest the level found decides which
  // span of dates is read and which part of a date becomes the text.
  const int date = expansion.isDesktop ? 0 : GetNodeDate(expansion.item, &year, &month, &day);
  if (date == 1) {
    level = 1;
    from = At(year, 1, 1, 0, 0, 0);
    to = At(year, 12, 31, 23, 59, 59);
  } else if (date == 2) {
    level = 2;
    from = At(year, month, 1, 0, 0, 0);
    // The end is the last second of the month, so documents of its last day are still inside:
    // February 2024 runs to the 29th, 23:59:59.
    to = At(year, month, LastDayOf(year, month), 23, 59, 59);
  } else if (date != 0) {
    return Expansion::kFilled;  // a day has no children
  }
  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) return Expansion::kDesktopUnopened;
  std::vector<LONG> days;
  if (info.desktopKind & NODE_GROUP_ISSUE_DATES)
    session.GetDb()->ListItemDates(from, to, days);
  else
    session.GetDb()->ListAccessDates(from, to, days);
  std::vector<int> values;
  for (LONG value : days) {
    int y, m, d;
    DayToDate(value, &y, &m, &d);
    values.push_back(level == 0 ? y : level == 1 ? m : d);
  }
  // Many days fall into the same year or month, so repeats are removed after sorting: 1 and 15
  // March both give 3 below a year and make one node.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // GetNodeDate reads these texts back with atoi, so the number has to stay in front.
  const char* format = level == 0 ? "%d年" : level == 1 ? "%d月" : "%d日";
  for (int value : values) {
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    InsertGroupChild(expansion, text);
  }
  return Expansion::kFilled;
}

void CFolderTree::RenumberAfterRemoval(LONG kind, LONG removed) {
  bool any = false;
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    const LONG rootKind = KindOf(GetNodeData(root));
    if (!(rootKind & NODE_LEVEL_ROOT) || !(rootKind & kind & NODE_PLACE_MASK)) continue;
    any = true;
    for (const wxTreeItemId& child : Children(root)) {
      const DWORD data = GetNodeData(child);
      // The store has closed the gap left by the removed registration, and the nodes must follow:
      // after the removal of 2, the nodes 3 and 4 become 2 and 3. The removed node keeps its 2 and
      // has to be deleted by the caller.
      if (NumberOf(data) > removed) SetNodeData(child, NodeData(NumberOf(data) - 1, KindOf(data)));
    }
  }
  if (!any) {
    // Without a root of this place the tree is built anew. Mode 0 comes first because RebuildTree
    // does nothing when the mode stays the same; then follows the browser's mode, or 0x70001 when
    // no source is set.
    RebuildTree(0, false);
    RebuildTree(m_comboMode ? m_comboMode() : 0x70001, true);
  }
}

void CFolderTree::RefreshDesktopLabels() {
  CFilingStore& store = TheFilingStore();
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    const LONG rootKind = KindOf(GetNodeData(root));
    if (!(rootKind & NODE_LEVEL_ROOT) || !(rootKind & NODE_PLACE_REMOVABLE)) continue;
    for (const wxTreeItemId& child : Children(root)) {
      const DWORD data = GetNodeData(child);
      const LONG number = NumberOf(data);
      // A node whose number no longer fits the list of registrations keeps its old text.
      if (number < 1 || number > store.GetDesktopCount(KIND_REMOVABLE_DESKTOP)) continue;
      const DesktopRegistration* reg = store.GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, number);
      if (reg) SetItemText(child, ToWx(reg->Volume));
    }
  }
}

void CFolderTree::RefreshRemovableIcons() {
  CFilingStore& store = TheFilingStore();
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    const LONG rootKind = KindOf(GetNodeData(root));
    if (!(rootKind & NODE_LEVEL_ROOT) || !(rootKind & NODE_PLACE_REMOVABLE)) continue;
    for (const wxTreeItemId& child : Children(root)) {
      const LONG number = NumberOf(GetNodeData(child));
      const DesktopRegistration* reg = store.GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, number);
      if (!reg) continue;
      const bool readOnly = reg->ReadOnly != 0;
      int colour = 0;
      {
        // The session lives only in this block and is closed before the next medium is opened. A
        // record without a path stands for the desktop itself, whose row carries the colour; if it
        // cannot be read, the colour is 0.
        CDesktopSession session;
        FolderRecord row;
        row.NodeKind = KIND_REMOVABLE_DESKTOP;
        row.RegistrationNo = number;
        if (session.Open(KIND_REMOVABLE_DESKTOP, number) == 0 &&
            store.FindFolderByPath(session.GetDb(), row, true) == 0) {
          colour = ColourOf(row.ExtFlag);
        }
      }
      // The pictures of the colours follow one another, with a separate row for read-only media:
      // colour 3 is picture 114, or 132 when read-only. All four states of the item get the same
      // one.
      const int image = (readOnly ? 129 : 111) + colour;
      SetItemImage(child, image, wxTreeItemIcon_Normal);
      SetItemImage(child, image, wxTreeItemIcon_Selected);
      SetItemImage(child, image, wxTreeItemIcon_Expanded);
      SetItemImage(child, image, wxTreeItemIcon_SelectedExpanded);
    }
  }
}

// The leading colons choose the free function; without them the method would call itself.
void CFolderTree::SaveDesktopRegistrations() { ::SaveDesktopRegistrations(); }

// ---- node information and look-ups ----

int CFolderTree::GetNodeInfo(const wxTreeItemId& item, FolderNodeInfo* info) const {
  *info = FolderNodeInfo();
  const LONG own = KindOf(GetNodeData(item));
  info->ownKind = own;
  // Returns 2 for a node that is neither a desktop nor a folder and 3, below, for a desktop
  // without a registration. The node's own kind is filled in even then.
  if (own == 0 || (own & NODE_SEARCH) || (own & NODE_LEVEL_ROOT) ||
      !(own & (NODE_LEVEL_DESKTOP | NODE_LEVEL_FOLDER))) {
    info->folderText = "エラー";
    return 2;
  }
  std::string relative;
  wxTreeItemId node = item;
  while (node.IsOk() && (KindOf(GetNodeData(node)) & NODE_LEVEL_FOLDER)) {
    // Each parent goes in front: from "B" below "A" this makes "B\" and then "A\B\", and the last
    // backslash is taken off after the loop. The node reached at the end is the desktop, which
    // supplies the number and the desktop kind.
    relative = GetNodeText(node) + "\\" + relative;
    node = GetItemParent(node);
  }
  if (!relative.empty()) relative.pop_back();
  info->relativePath = relative;
  const DWORD desktopData = GetNodeData(node);
  info->number = NumberOf(desktopData);
  info->desktopKind = KindOf(desktopData);
  const DesktopRegistration* reg =
      TheFilingStore().GetDesktopRegistration(info->desktopKind, info->number);
  if (!reg) return 3;
  info->registration = *reg;
  const std::string& path = reg->Path;
  const size_t last = LastBackslash(path);
  const std::string folder = last == std::string::npos ? path : path.substr(0, last);
  if (Matches(info->desktopKind, 18) ||
      (Matches(info->desktopKind, 34) && path.size() > 1 && path[1] == ':')) {
    // A drive path is split behind the colon: the registration "C:\Desk\x.mdb" gives the root "C:"
    // and the folder text "\Desk".
    info->rootText = folder.substr(0, std::min<size_t>(2, folder.size()));
    info->folderText = folder.size() > 2 ? folder.substr(2) : "";
  } else if (Matches(info->desktopKind, 34)) {
    // "\\server\share" and the rest.
    const size_t server = NextBackslash(folder, 2);
    const size_t share =
        server == std::string::npos ? std::string::npos : NextBackslash(folder, server + 1);
    // A share is split behind its second name: "\\srv\share\Desk" gives "\\srv\share" and "\Desk".
    // With nothing behind the share, the folder text is empty.
    info->rootText = share == std::string::npos ? folder : folder.substr(0, share);
    info->folderText = share == std::string::npos ? "" : folder.substr(share);
  } else {
    info->rootText = reg->Volume;
  }
  return 0;
}

int CFolderTree::FindNodeByPath(const wxTreeItemId& desktopNode, const std::string& relativePath) {
  wxTreeItemId node = desktopNode;
  size_t start = 0;
  while (start < relativePath.size()) {
    size_t end = NextBackslash(relativePath, start);
    if (end == std::string::npos) end = relativePath.size();
    const std::string name = relativePath.substr(start, end - start);
    start = end + 1;
    // Skips the empty parts that a doubled backslash would produce.
    if (name.empty()) continue;
    // Children exist only while a node is open, so each level is opened before the next name is
    // looked for. When a name is missing the selection stays as it was, but the levels opened so
    // far remain open.
    if (!IsExpanded(node)) Expand(node);
    const wxTreeItemId child = FindChildByText(node, name);
    if (!child.IsOk()) return 1;
    node = child;
  }
  SelectNode(node);
  // With an empty path the desktop itself is the goal, and it is opened as well.
  if (node == desktopNode && ItemHasChildren(node)) Expand(node);
  return 0;
}

int CFolderTree::FindDesktopNode(LONG kind, LONG number, const std::string& path) {
  CFilingStore& store = TheFilingStore();
  // Removable desktops are found by the MediaID of their registration and extended ones directly
  // below the hidden root, so both have searches of their own.
  if (Matches(kind, 322)) {
    const DesktopRegistration* reg = store.GetDesktopRegistration(kind, number);
    return reg ? FindRemovableDesktopNode(reg->MediaID, path) : 1;
  }
  if (Matches(kind, 386)) {
    return store.GetDesktopRegistration(kind, number) ? FindExtendedDesktopNode(number, path) : 1;
  }
  // The root of the same grouping comes first. If that root exists but lacks the desktop, the
  // search ends there; roots of other groupings of the same place are tried only when it is not
  // shown at all.
  const LONG rootKind = (kind & ~NODE_LEVEL_MASK) | NODE_LEVEL_ROOT;
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    if (KindOf(GetNodeData(root)) != rootKind) continue;
    if (!IsExpanded(root)) Expand(root);
    for (const wxTreeItemId& child : Children(root)) {
      const DWORD data = GetNodeData(child);
      if (KindOf(data) == kind && NumberOf(data) == number) return FindNodeByPath(child, path);
    }
    return 1;
  }
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    const LONG rk = KindOf(GetNodeData(root));
    if (!(rk & NODE_LEVEL_ROOT) || !(rk & kind & NODE_PLACE_MASK)) continue;
    if (!IsExpanded(root)) Expand(root);
    for (const wxTreeItemId& child : Children(root)) {
      const DWORD data = GetNodeData(child);
      if ((KindOf(data) & kind & NODE_PLACE_MASK) && NumberOf(data) == number)
        return FindNodeByPath(child, path);
    }
    return 1;
  }
  return 1;
}

namespace {
// The registration number of the desktop holding `path` and the rest of
// the path below its folder; 0 when none does.
LONG FindDesktopByPath(LONG kind, const std::string& path, std::string* rest) {
  CFilingStore& store = TheFilingStore();
  const std::string upper = MakeUpperSjis(path);
  LONG best = 0;
  size_t bestLength = 0;
  for (int n = 1; n <= store.GetDesktopCount(kind); ++n) {
    const DesktopRegistration* reg = store.GetDesktopRegistration(kind, n);
    if (!reg) continue;
    const size_t last = LastBackslash(reg->Path);
    if (last == std::string::npos) continue;
    const std::string folder = MakeUpperSjis(reg->Path.substr(0, last));
    // Either the folder itself or something below it. The backslash is checked so that "C:\D"
    // holds "C:\D\x" but not "C:\DX".
    if (upper == folder ||
        (upper.size() > folder.size() && upper.compare(0, folder.size(), folder) == 0 &&
         upper[folder.size()] == '\\')) {
      // The deepest folder wins: with desktops in "C:\D" and "C:\D\E", the path "C:\D\E\F" belongs
      // to the second, and the rest is "F". Between equal folders the later number wins.
      if (folder.size() >= bestLength) {
        best = n;
        bestLength = folder.size();
      }
    }
  }
  if (best) *rest = path.size() > bestLength ? path.substr(bestLength + 1) : "";
  return best;
}
}  // namespace

int CFolderTree::FindLocalDesktopNode(const std::string& fullPath) {
  if (fullPath.empty()) return 1;
  std::string rest;
  const LONG number = FindDesktopByPath(KIND_LOCAL_DESKTOP, fullPath, &rest);
  return number ? FindDesktopNode(KIND_LOCAL_DESKTOP, number, rest) : 1;
}

int CFolderTree::FindNetworkDesktopNode(const std::string& fullPath) {
  if (fullPath.empty()) return 1;
  std::string rest;
  const LONG number = FindDesktopByPath(KIND_NETWORK_DESKTOP, fullPath, &rest);
  return number ? FindDesktopNode(KIND_NETWORK_DESKTOP, number, rest) : 1;
}

int CFolderTree::FindRemovableDesktopNode(LONG mediaId, const std::string& path) {
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    // Just the first root of this kind is searched, whatever the number of groupings shown.
    if (!Matches(KindOf(GetNodeData(root)), 321)) continue;
    Expand(root);
    for (const wxTreeItemId& child : Children(root)) {
      const DWORD data = GetNodeData(child);
      const DesktopRegistration* reg =
          TheFilingStore().GetDesktopRegistration(KindOf(data), NumberOf(data));
      if (!reg) return 1;
      if (reg->MediaID == mediaId) return FindNodeByPath(child, path);
    }
    return 1;
  }
  return 1;
}

int CFolderTree::FindExtendedDesktopNode(LONG number, const std::string& path) {
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    // Extended desktops are top-level nodes themselves, with no place node above them.
    const DWORD data = GetNodeData(root);
    if (Matches(KindOf(data), 386) && NumberOf(data) == number) return FindNodeByPath(root, path);
  }
  return 1;
}

bool CFolderTree::IsCurrentImportTarget() {
  return TheFilingStore().CurrentFolderTakesImports(false);
}

bool CFolderTree::IsCurrentLocalImportTarget() {
  FolderRecord folder;
  NodeLocation node;
  TheFilingStore().GetCurrentRecords(&folder, &node);
  if (!(folder.NodeKind & NODE_PLACE_LOCAL)) return false;
  return !(folder.NodeKind & NODE_PLACE_REMOVABLE) && IsCurrentImportTarget();
}

// ---- registrations ----

bool CFolderTree::AddDesktopNode(LONG kind, LONG number) {
  std::vector<wxTreeItemId> roots;
  for (const wxTreeItemId& root : Children(GetRootItem())) {
    const LONG rk = KindOf(GetNodeData(root));
    if ((rk & NODE_LEVEL_ROOT) && Matches(rk, kind & NODE_PLACE_MASK)) roots.push_back(root);
  }
  // The tree does not show this kind of place, so there is nothing to add. The answer true is the
  // same one the installed hook gives when there is no tree.
  if (roots.empty()) return true;
  for (const wxTreeItemId& root : roots) SetItemHasChildren(root, true);
  CFilingStore& store = TheFilingStore();
  const DesktopRegistration* reg = store.GetDesktopRegistration(kind, number);
  if (!reg) return false;
  // A copy, so that the values used for the nodes do not hang on the store's pointer while
  // sessions are opened below.
  const DesktopRegistration registration = *reg;
  FolderRecord record;
  record.MediaID = registration.MediaID;
  record.Label = registration.Volume;
  record.Desktop = 1;
  record.ReadOnly = registration.ReadOnly;
  record.NodeKind = kind;
  record.RegistrationNo = number;
  {
    CDesktopSession session;
    // A successful look-up fills in the colour flags of the desktop's own row; when it fails they
    // are cleared, so the node gets colour 0.
    if (session.Open(kind, number) == 0 &&
        store.FindFolderByPath(session.GetDb(), record, true) != 0)
      record.ExtFlag = 0;
  }
  const int colour = ColourOf(record.ExtFlag);
  // The node is selected once for each root it is added to. The browser is not told of these
  // selections; ShowSelectedNode makes up for it later through the selectDesktopNode hook.
  m_notify = false;
  for (const wxTreeItemId& root : roots) {
    const LONG desktopKind = (KindOf(GetNodeData(root)) & ~NODE_LEVEL_MASK) | NODE_LEVEL_DESKTOP;
    int icon = 2;
    if (kind & NODE_PLACE_NETWORK) icon = 5;
    if (kind & NODE_PLACE_REMOVABLE) icon = registration.ReadOnly ? 9 : 8;
    const wxTreeItemId node =
        InsertNode(root, DesktopNodeText(desktopKind, registration), icon,
                   (kind & NODE_PLACE_NETWORK) ? 0 : colour, !registration.ReadOnly,
                   NodeData(number, desktopKind), false);
    Expand(root);
    UpdateChildrenFlag(node, true);
    // Overrides the test just made: a network desktop keeps its button even if its share cannot be
    // read now.
    if (kind & NODE_PLACE_NETWORK) SetItemHasChildren(node, true);
    SelectNode(node);
  }
  m_notify = true;
  return false;
}

void CFolderTree::RemoveDesktopRegistration(const wxTreeItemId& node, LONG kind, LONG number) {
  const char* text = (kind & NODE_PLACE_LOCAL)
                         ? "ローカルデスクトップの登録情報を削除します。\n（フォルダとファイルは削"
                           "除されません。）\nよろしいですか？"
                     : (kind & NODE_PLACE_NETWORK)
                         ? "ネットワークデスクトップの登録情報を削除します。\n（フォルダとファイル"
                           "は削除されません。）\nよろしいですか？"
                         : "リムーバブルデスクトップの登録情報を削除します。\n（メディアに記録され"
                           "ているファイルは削除されません。）\nよろしいですか？";
  if (MessageBox(nullptr, text, "デスクトップの削除", MB_YESNO) != IDYES) return;
  CFilingStore& store = TheFilingStore();
  LONG currentKind = 0, currentNumber = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&currentKind, &currentNumber, &flag);
  const bool wasCurrent = currentNumber == number &&
                          Matches(currentKind, (kind & NODE_PLACE_MASK) | NODE_LEVEL_DESKTOP);
  const wxTreeItemId parent = GetItemParent(node);
  if (wasCurrent) {
    // The current desktop has to be closed before its registration goes. The selection moves up to
    // the place node, so that it does not rest on the node to be deleted.
    store.CloseDesktop(0);
    SelectNode(parent);
  }
  if (store.RemoveDesktopRegistration(kind, number) != 0) {
    MessageBox(nullptr, "デスクトップの削除に失敗しました。", "デスクトップの削除", MB_OK);
    // The desktop was closed above although its registration remains, so the view is told of the
    // change.
    if (wasCurrent) store.NotifyCurrentChanged(0, false);
    return;
  }
  // Comes after the store's removal, because the nodes are matched to the list with the gap
  // already closed.
  RenumberAfterRemoval(kind, number);
  // The store's note of the current desktop is a number too: with desktop 4 current and 2 removed,
  // it becomes 3.
  if (!wasCurrent && currentNumber > number &&
      Matches(currentKind, (kind & NODE_PLACE_MASK) | NODE_LEVEL_DESKTOP)) {
    store.SetCurrentDesktop(currentKind, currentNumber - 1, flag);
  }
  // The node: by its data after the renumbering it still carries its old
  // number, so delete the item itself.
  if (node.IsOk() && GetItemParent(node).IsOk()) {
    if (m_commandNode == node) m_commandNode = wxTreeItemId();
    Delete(node);
    // A place that lost its last desktop is closed and loses its button.
    if (parent.IsOk() && parent != GetRootItem() && GetChildrenCount(parent, false) == 0) {
      Collapse(parent);
      SetItemHasChildren(parent, false);
    }
  }
  FolderRecord folder;
  NodeLocation location;
  store.GetCurrentRecords(&folder, &location);
  if (Matches(folder.NodeKind, NODE_SEARCH) || wasCurrent) store.NotifyCurrentChanged(0, false);
  // Saved at the end, when the store, the tree and the current desktop agree again.
  SaveDesktopRegistrations();
}

// ---- context menu and keys ----

std::vector<TreeMenuItem> CFolderTree::BuildContextMenu(const wxTreeItemId& node) {
  // Starts from the complete list for a folder and then disables or renames entries for the kind
  // of node. An empty result means that no menu is shown.
  std::vector<TreeMenuItem> items;
  if (!node.IsOk()) return items;
  const LONG kind = KindOf(GetNodeData(node));
  const bool selected = node == GetSelection();
  // Renaming is offered only for a real folder that is also the selected node.
  const bool current = selected && !(kind & NODE_SEARCH) && (kind & NODE_GROUP_FOLDERS) &&
                       !(kind & (NODE_LEVEL_ROOT | NODE_LEVEL_DESKTOP));
  items = {{ID_TREE_NEW_FOLDER, "フォルダの新規作成(&N)"},
           {ID_TREE_DELETE, "フォルダの削除(&D)"},
           {ID_TREE_COLOR, "色の変更(&C)..."}};
  if (current) items.push_back({ID_TREE_RENAME, "フォルダ名の変更(&M)"});
  items.insert(items.end(), {{ID_TREE_ENCRYPT, "暗号化(&E)"},
                             {ID_TREE_DECRYPT, "暗号化解除(&K)"},
                             {ID_TREE_BACKUP, "バックアップ(&B)..."},
                             {ID_TREE_RESTORE, "復元(&V)"},
                             {ID_TREE_MAKE_DISC, "リムーバブルデスクトップCD/DVD作成(&R)..."},
                             {ID_TREE_EXPORT, "フォルダのエクスポート(&X)..."},
                             {ID_TREE_PROPERTIES, "フォルダのプロパティ(&P)..."}});
  auto find = [&](int id) -> TreeMenuItem* {
    for (TreeMenuItem& item : items)
      if (item.id == id) return &item;
    return nullptr;
  };
  // Entries not in the list are passed over, so the rename entry can be named here even where it
  // was not added.
  auto disable = [&](std::initializer_list<int> ids) {
    for (int id : ids)
      if (TreeMenuItem* item = find(id)) item->enabled = false;
  };
  auto relabel = [&](int id, const char* text) {
    if (TreeMenuItem* item = find(id)) item->text = text;
  };
  // Encrypting and decrypting work on the store's current folder and not on the clicked node, so
  // they are offered on the selected node alone.
  if (!selected) disable({ID_TREE_ENCRYPT, ID_TREE_DECRYPT});

  const bool isRoot = !(kind & NODE_SEARCH) && (kind & NODE_LEVEL_ROOT);
  // On a place node the first entry becomes the one for adding a desktop. It has a new identifier,
  // so disabling ID_TREE_NEW_FOLDER below does not reach it and it stays usable.
  if (isRoot) {
    TreeMenuItem* item = find(ID_TREE_NEW_FOLDER);
    if (kind & NODE_PLACE_NETWORK) {
      *item = {ID_ADD_NETWORK_DESKTOP, "ネットワークデスクトップ登録の追加(&A)...", true};
    } else {
      *item = {ID_ADD_DESKTOP, "デスクトップ登録の追加(&A)...", true};
    }
  }
  const std::initializer_list<int> allButRestore = {
      ID_TREE_NEW_FOLDER, ID_TREE_DELETE,     ID_TREE_COLOR,     ID_TREE_BACKUP, ID_TREE_ENCRYPT,
      ID_TREE_DECRYPT,    ID_TREE_PROPERTIES, ID_TREE_MAKE_DISC, ID_TREE_EXPORT};
  FolderNodeInfo info;
  if ((kind & NODE_SEARCH) || isRoot) {
    disable(allButRestore);
  } else if (Matches(kind, 18)) {
    relabel(ID_TREE_DELETE, "ローカル登録情報の削除(&D)");
    relabel(ID_TREE_PROPERTIES, "デスクトップのプロパティ(&P)...");
  } else if (Matches(kind, 34)) {
    relabel(ID_TREE_DELETE, "ネットワーク登録情報の削除(&D)");
    relabel(ID_TREE_PROPERTIES, "デスクトップのプロパティ(&P)...");
    disable({ID_TREE_COLOR, ID_TREE_BACKUP, ID_TREE_PROPERTIES, ID_TREE_MAKE_DISC, ID_TREE_EXPORT});
  } else if (Matches(kind, 66)) {
    if (GetNodeInfo(node, &info) != 0) return {};
    if (info.registration.ReadOnly) disable({ID_TREE_NEW_FOLDER, ID_TREE_RENAME});
    disable({ID_TREE_BACKUP});
    relabel(ID_TREE_PROPERTIES, "デスクトップのプロパティ(&P)...");
    relabel(ID_TREE_DELETE, "リムーバブル登録情報の削除(&D)");
  } else if (!Matches(kind, 130)) {
    if (!(kind & NODE_LEVEL_FOLDER)) return {};
    if (kind & NODE_PLACE_REMOVABLE) {
      if (GetNodeInfo(node, &info) != 0) return {};
      // A read-only medium takes no new, deleted or renamed folders. For the desktop node above,
      // deleting stays enabled because it removes just the registration.
      if (info.registration.ReadOnly) disable({ID_TREE_NEW_FOLDER, ID_TREE_DELETE, ID_TREE_RENAME});
    }
    if (kind & NODE_PLACE_NETWORK) disable({ID_TREE_COLOR, ID_TREE_EXPORT, ID_TREE_PROPERTIES});
    disable({ID_TREE_BACKUP, ID_TREE_MAKE_DISC});
  } else {
    disable({ID_TREE_DELETE, ID_TREE_COLOR, ID_TREE_BACKUP, ID_TREE_ENCRYPT, ID_TREE_DECRYPT,
             ID_TREE_PROPERTIES, ID_TREE_MAKE_DISC, ID_TREE_EXPORT});
  }
  // Nodes of the other groupings are not directories, so the folder commands are off; this comes
  // after the cases above and overrules them.
  if (!(kind & NODE_SEARCH) && !(kind & NODE_GROUP_FOLDERS)) disable(allButRestore);
  if (Matches(kind, 54)) {
    bool usable = GetNodeInfo(node, &info) == 0;
    if (usable) {
      FolderRecord desktop;
      desktop.NodeKind = info.desktopKind;
      desktop.RegistrationNo = info.number;
      std::string path;
      usable = TheFilingStore().ResolveFolderPath(desktop, &path, false) == 0 &&
               GetFolderState(path) == 0;
    }
    // Deleting is not in this list: when the desktop's folder cannot be found, its registration
    // can still be removed.
    if (!usable) {
      disable({ID_TREE_NEW_FOLDER, ID_TREE_COLOR, ID_TREE_BACKUP, ID_TREE_ENCRYPT, ID_TREE_DECRYPT,
               ID_TREE_PROPERTIES, ID_TREE_MAKE_DISC, ID_TREE_EXPORT});
    }
  }
  return items;
}

std::unique_ptr<wxMenu> CFolderTree::MakeContextMenu(const wxTreeItemId& node) {
  // The command handlers learn from this member which node the menu was opened for, since it need
  // not be the selected one.
  m_commandNode = node;
  m_menuItems = BuildContextMenu(node);
  if (m_menuItems.empty()) return nullptr;
  auto menu = std::make_unique<wxMenu>();
  for (const TreeMenuItem& item : m_menuItems) {
    if (item.id == ID_TREE_COLOR || item.id == ID_TREE_ENCRYPT || item.id == ID_TREE_BACKUP ||
        item.id == ID_TREE_EXPORT) {
      menu->AppendSeparator();
    }
    menu->Append(item.id, ToWx(item.text));
    menu->Enable(item.id, item.enabled);
  }
  return menu;
}

void CFolderTree::OnRightClick(wxTreeEvent& event) {
  const wxTreeItemId node = event.GetItem();
  if (!node.IsOk()) return;
  m_commandNode = node;
  std::unique_ptr<wxMenu> menu = MakeContextMenu(node);
  if (!menu) return;
  SetItemDropHighlight(node, true);
  // The tip of the node under the pointer would come up over the menu and
  // over a window its command opens (some open after the menu has gone):
  // the tree's tip is off from here until the pointer moves over the tree
  // while the tree takes input again.
  if (m_tipAfterMenu.empty()) m_tipAfterMenu = GetToolTipText();
  // The tip was saved only if none was waiting already, so a second right click before the tip
  // returns does not replace the saved text with an empty one.
  UnsetToolTip();
  PopupMenu(menu.get());
  m_menuItems.clear();
  // The chosen command may have removed the node (or rebuilt the tree),
  // which then cleared the command node.
  if (m_commandNode == node) SetItemDropHighlight(node, false);
}

void CFolderTree::RestoreTipAfterMenu() {
  if (m_tipAfterMenu.empty()) return;
  // Under a modal window the top window takes no input.
  const wxWindow* top = wxGetTopLevelParent(this);
  if (top && !top->IsEnabled()) return;
  // A tip the tree set meanwhile (the pointer on another node) stays.
  if (!GetToolTip()) SetToolTip(m_tipAfterMenu);
  // An empty text marks that nothing is waiting, so later calls return at once.
  m_tipAfterMenu.clear();
}

void CFolderTree::HandleDeleteKey(const wxTreeItemId& node) {
  if (!node.IsOk()) return;
  m_commandNode = node;
  const LONG kind = KindOf(GetNodeData(node));
  const char* caption = "フォルダの削除";
  const char* refusal = nullptr;
  if (kind & NODE_SEARCH) {
    refusal = "検索結果は削除できません。";
  } else if (kind & NODE_LEVEL_ROOT) {
    refusal = (kind & NODE_PLACE_NETWORK)     ? "ネットワークは削除できません。"
              : (kind & NODE_PLACE_REMOVABLE) ? "リムーバブルは削除できません。"
                                              : "ローカルは削除できません。";
  } else if ((kind & NODE_LEVEL_FOLDER) && !(kind & NODE_GROUP_FOLDERS)) {
    MessageBox(nullptr, "仮想フォルダは削除できません。", caption, MB_OK);
    return;
  }
  if (refusal) {
    MessageBox(nullptr, refusal, caption, MB_OK);
    SetFocus();
    return;
  }
  // From here the key goes the same way as the menu entry. The command is posted, not called, so
  // it runs after the key event has been handled.
  wxCommandEvent command(wxEVT_MENU, ID_TREE_DELETE);
  command.SetEventObject(this);
  wxPostEvent(this, command);
}

void CFolderTree::OnKeyUp(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_DELETE) {
    const wxTreeItemId node = GetSelection();
    if (node.IsOk()) HandleDeleteKey(node);
  }
  // Passed on so that other keys, and the control's own handling, still work.
  event.Skip();
}

void CFolderTree::OnForwardToFrame(wxCommandEvent& event) {
  wxWindow* top = wxGetTopLevelParent(this);
  if (!top) return;
  // A new event carrying just the identifier goes to the top-level window, which handles the
  // adding of desktops.
  wxCommandEvent command(wxEVT_MENU, event.GetId());
  wxPostEvent(top, command);
}

void CFolderTree::ShowSelectedNode() {
  // Reports a selection made earlier while m_notify was off. The guards are those of OnSelChanged,
  // with a check that something is selected.
  if (m_filling || !m_notify || !GetSelection().IsOk()) return;
  if (m_onSelChanged) m_onSelChanged();
}

void CFolderTree::OnSelChanged(wxTreeEvent&) {
  if (m_filling || !m_notify) return;
  if (m_onSelChanged) m_onSelChanged();
}

// ---- installation ----

void InstallFolderTree() {
  SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> onSelChanged) {
    auto tree = std::make_unique<CFolderTree>(parent, id, std::move(onSelChanged));
    CFolderTree* raw = tree.get();
    // The function is kept by the tree it points to, so the plain pointer lives as long as it is
    // needed. It is read at the time of each call and so follows the browser's present mode.
    raw->SetComboModeSource([raw]() -> DWORD {
      wxWindow* parentWindow = raw->GetParent();
      if (auto* browser = dynamic_cast<IBrowserWindow*>(parentWindow))
        return static_cast<DWORD>(browser->GetTreeMode());
      return 0x70001;
    });
    return std::unique_ptr<IFolderTree>(std::move(tree));
  });
  DesktopRegistrationHooks hooks;
  hooks.addDesktopNode = [](LONG kind, LONG number) {
    CFolderTree* tree = TheFolderTree();
    // True without a tree, as AddDesktopNode answers when it has no place to show the desktop.
    return tree ? tree->AddDesktopNode(kind, number) : true;
  };
  hooks.saveRegistrations = [] { SaveDesktopRegistrations(); };
  // Requests that come without a folder go where the tree says.
  TheRequestWorkers().selectDestination = [](CMainFrame& frame, bool localOnly) {
    CFolderTree* tree = TheFolderTree();
    // Without a tree the request falls back on the default choice of destination; with one, only
    // the result 1 counts as a folder chosen.
    if (!tree) return DefaultRequestWorkers().selectDestination(frame, localOnly);
    return tree->SelectImportTarget(localOnly) == 1;
  };
  hooks.selectDesktopNode = [](LONG kind, LONG number) {
    // The new node was selected when it was added, without the browser
    // being told; it is shown now, so that the store's current folder is
    // the new desktop that the command's refresh goes on to read.
    CFolderTree* tree = TheFolderTree();
    // Finding the node may leave the selection unchanged, in which case no event is raised; the
    // browser is therefore told explicitly.
    if (tree && tree->FindDesktopNode(kind, number, "") == 0) tree->ShowSelectedNode();
  };
  SetDesktopRegistrationHooks(std::move(hooks));
}
