/*
 * Shows a folder's documents as a five-column report list inside the data pane. CDocListView turns
 * the pane's generic view calls into calls on CDocListCtrl, a virtual control that draws its rows
 * from maps keyed by document id; the documents themselves stay in DisplayedItems(). Mouse, key
 * and menu events either act on the list at once or are posted as operation codes to the pane, and
 * the pane's operations 11 and 12 come back in through RunDocListOperation. An id of 0 means "no
 * document" and a row of -1 "no row" throughout. The row order, the id-to-row map and the cached
 * texts must change together, since painting can ask for a cell at any time after the row count is
 * set.
 */
#include "browser/list_pane_view.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/doc_clipboard_fill.h"
#include "browser/doc_pane_ops.h"
#include "browser/drop_target.h"
#include "browser/item_drag.h"
#include "browser/list_view_menu.h"
#include "browser/list_view_rules.h"
#include "browser/title_change.h"
#include "common/sjis_text.h"
#include "platform/registry/profile.h"
#include "platform/ui/draw.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/displayed_items.h"
#include "views/drag_list_ctrl.h"

namespace {

namespace ui = platform::ui;

// Number of document kinds with an icon. The image list holds twice as many: 0 to 15 plain, 16 to
// 31 the same kinds half transparent, so adding this number to an index gives the selected form.
constexpr int kIconCount = 16;
constexpr int kIconWidth = 19;  // the icon and its gap before column 0's text
constexpr UINT WM_LIST_REEDIT = WM_USER + 17;

// The browser's profile: the widths and settings live beside the pane's.
CProfile& Profile() { return BrowserProfile(); }

// Column order is fixed by this table: the sort commands pass 0, 3 and 4 as column numbers, and
// columns from 3 on are treated as dates.
const char* const kHeadings[kListColumnCount] = {"タイトル", "表示頁のタイトル", "頁数",
                                                 "正式発行日", "最終参照日"};
// Four names serve five columns: an index is limited to 3, so both date columns start from the
// width kept under the last name.
const char* const kWidthNames[4] = {"ListPaneWidth0", "ListPaneWidth1", "ListPaneWidth2",
                                    "ListPaneWidth3"};
constexpr int kWidthDefaults[4] = {150, 50, 50, 70};

// The colour of a document kind's small icon (any 16 x 16 picture serves).
constexpr unsigned kIconColours[kIconCount] = {
    0x996633, 0x3366CC, 0x339966, 0x666666, 0xCC6633, 0x9933CC, 0xCC3399, 0xCC0000,
    0x888888, 0x2255AA, 0x227733, 0x0077AA, 0xDD6600, 0x444444, 0x0099CC, 0xDDBB00};

// Draws a bordered sheet 12 pixels wide and 14 high in the middle of a 16 x 16 picture. The colour
// is split by bytes: 0x996633 gives red 0x99, green 0x66 and blue 0x33. Index must be below
// kIconCount, as it is not checked here.
wxBitmap KindIcon(int index, bool blended) {
  wxImage image(16, 16);
  image.InitAlpha();
  const unsigned c = kIconColours[index];
  const unsigned char r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // These tests also hold for points beyond the sheet's corners, such as x = 2, y = 0. That
      // does no harm, because the alpha below is 0 outside the sheet.
      const bool edge = x == 2 || x == 13 || y == 1 || y == 14;
      const bool inside = x >= 2 && x <= 13 && y >= 1 && y <= 14;
      image.SetRGB(x, y, edge ? 0 : r, edge ? 0 : g, edge ? 0 : b);
      // A selected row's icon is drawn half transparent, as a cut item looks.
      image.SetAlpha(x, y, inside ? (blended ? 128 : 255) : 0);
    }
  return wxBitmap(image);
}

class CDocListCtrl;
// The lists now alive, so that ListOf can find the one belonging to a pane. The pointers do not
// own anything: a list enters itself at the end of its constructor and takes itself out in its
// destructor.
std::vector<CDocListCtrl*>& AllLists() {
  static std::vector<CDocListCtrl*> lists;
  return lists;
}

// The list is virtual: it keeps the displayed documents' ids in their
// shown order and gives the control a row's texts and icon only when the
// row is painted, so a folder of thousands of documents is shown without
// fitting every cell of every row to its column first.
class CDocListCtrl : public wxListCtrl {
 public:
  // The view kind doubles as the window id. Profile and settings are read here for the column
  // widths, so both must be usable before a list is made.
  CDocListCtrl(CDataShowPane* pane, const ThumbPaneSettings& settings)
      : wxListCtrl(pane, static_cast<int>(PaneViewKind::DocumentList), wxDefaultPosition,
                   wxDefaultSize, wxLC_REPORT | wxLC_EDIT_LABELS | wxLC_VIRTUAL),
        m_pane(pane),
        m_settings(settings),
        m_images(16, 16, true, 2 * kIconCount) {
    // The order of the loops matters: all plain icons go in first, then all blended ones, which is
    // what OnGetItemColumnImage counts on when it adds kIconCount.
    for (int blended = 0; blended < 2; ++blended)
      for (int i = 0; i < kIconCount; ++i) m_images.Add(KindIcon(i, blended != 0));
    // SetImageList leaves the ownership with the caller, which is why the image list is a member
    // and not a local.
    SetImageList(&m_images, wxIMAGE_LIST_SMALL);
    for (int col = 0; col < kListColumnCount; ++col) {
      const int w = std::min(col, 3);
      // A missing width reads as -1. Both that and a stored 0 fall through to FirstWidth, so a
      // column never starts invisible because of the profile.
      const int kept = Profile().GetProfileInt("Browser", kWidthNames[w], -1);
      InsertColumn(col, ui::ToWx(kHeadings[col]), wxLIST_FORMAT_LEFT,
                   kept > 0 ? kept : FirstWidth(col));
    }
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { Sort(e.GetColumn()); });
    // The recut waits until the control has finished handling the drag, so that the repaint
    // measures against the new width.
    Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& e) {
      e.Skip();
      CallAfter([this] { ReshortenAll(); });
    });
    // A double click or Enter on a row opens its document. IdAt gives 0 for a row outside the
    // list, and then nothing is opened.
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
      const int id = IdAt(e.GetIndex());
      if (id) m_pane->OpenItem(id);
    });
    Bind(wxEVT_LIST_BEGIN_DRAG, [this](wxListEvent& e) { RunDrag(e.GetPoint()); });
    Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &CDocListCtrl::OnBeginEdit, this);
    Bind(wxEVT_LIST_END_LABEL_EDIT, &CDocListCtrl::OnEndEdit, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent& e) { ShowRowMenu(e.GetIndex()); });
    // Every change of the selection (a click, a key, a command) comes here:
    // the pane learns of it (its quick property pane follows the selection).
    Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
      e.Skip();
      m_pane->SelectionChanged(IdAt(e.GetIndex()));
    });
    // Losing a selected row reports 0, so the pane does not go on describing a document that is no
    // longer selected.
    Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) {
      e.Skip();
      m_pane->SelectionChanged(0);
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
    wxWindow* rows = RowsWindow();
    // The quick property pane also follows the pointer: it gets the document under it, or 0 over
    // the empty part of the list. Skip lets the control have the movement too, which it needs to
    // notice a drag.
    rows->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
      e.Skip();
      int flags = 0;
      const long row = HitTest(e.GetPosition(), flags);
      m_pane->RefreshQuickProperty(row >= 0 ? IdAt(row) : 0);
    });
    rows->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
      e.Skip();
      if (e.GetKeyCode() == WXK_DELETE) PostOp(1, 0);
    });
    // Only a click below the rows opens the view menu here. A click on a row is left to the list's
    // own right-click event, otherwise two menus would open for it.
    rows->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
      e.Skip();
      int flags = 0;
      if (HitTest(e.GetPosition(), flags) < 0) ShowViewMenu();
    });
    // A command that opens a window ends an open title edit first, as the
    // loss of the focus to that window would, and the new title is taken
    // (or refused with its message) before the command goes on.
    ui::AddInPlaceEditor(
        this,
        [this](bool cancel) {
          // An edit that ended already may still wait for its rename.
          const bool open = GetEditControl() != nullptr;
          // False tells the caller there was nothing to end: no field is open and no rename is
          // waiting.
          if (!open && !m_pendingRename) return false;
          // Ending the edit runs OnEndEdit, which only stores the rename; it is then carried out
          // directly, inside this flag, so that a refused title gives its message but does not
          // reopen the field. The call OnEndEdit queued finds nothing left to do later.
          m_endingForCommand = true;
          if (open) EndEditLabel(cancel);
          RunPendingRename();
          m_endingForCommand = false;
          return true;
        },
        [this] { return GetEditControl() != nullptr || m_pendingRename.has_value(); });
    AllLists().push_back(this);
  }

  // Writes the widths of the first four columns, whether or not the user changed them. From then
  // on the kept values win over FirstWidth.
  ~CDocListCtrl() override {
    for (int col = 0; col < 4; ++col)
      Profile().WriteProfileInt("Browser", kWidthNames[col], GetColumnWidth(col));
    auto& all = AllLists();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }

  CDataShowPane* Pane() const { return m_pane; }

  // The width of a column no user has set: its heading whole at the list's
  // font (with the room of the sort mark), a date whole in the date columns.
  int FirstWidth(int col) const {
    // Takes the widest of the needs. If a date heading measures 60 and the sample date 72, the
    // needs are 88 and 88 against the default 70, so the column gets 88.
    int need = GetTextExtent(ui::ToWx(kHeadings[col])).x + 28;
    if (col >= 3) need = std::max(need, GetTextExtent("8888/88/88").x + 16);
    return std::max(kWidthDefaults[std::min(col, 3)], need);
  }

  // The window of the rows (the heading is a window of its own): the mouse
  // and keys of the rows arrive there.
  wxWindow* RowsWindow() const {
    // The match is by address alone. If no child is the rows' window, the list itself is returned,
    // so callers can bind and measure without a null check.
    for (wxWindow* child : GetChildren())
      if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin)) return child;
    return const_cast<CDocListCtrl*>(this);
  }

  // The host's setting is asked each time when it supplies one, otherwise the profile is read.
  // Texts already made keep the old mode until SetItemRow makes them again.
  bool ShowExtension() const {
    return m_settings.showExtension
               ? m_settings.showExtension()
               : Profile().GetProfileInt("Browser", "KankyoShowExtMode", 0) != 0;
  }
  int SortSetting() const {
    return m_settings.sortKey ? m_settings.sortKey()
                              : Profile().GetProfileInt("Browser", "LastSort", 0);
  }
  // Must write to the same place SortSetting reads from; both choose by whether the host supplied
  // the matching function.
  void SetSortSetting(int value) {
    if (m_settings.setSortKey)
      m_settings.setSortKey(value);
    else
      Profile().WriteProfileInt("Browser", "LastSort", value);
  }

  // The row of a document, or -1 when it is not in the list. Rows move with sorting and removal,
  // so code that waits for something should keep the id and ask again.
  long RowOf(int id) const {
    const auto it = m_rowOf.find(id);
    return it == m_rowOf.end() ? -1 : it->second;
  }
  int IdAt(long row) const {
    return row >= 0 && row < static_cast<long>(m_rows.size()) ? m_rows[static_cast<size_t>(row)]
                                                              : 0;
  }
  // Null for a row outside the list and also for a row whose document has left DisplayedItems(),
  // so callers have to test the result.
  ThumbItem* ItemAt(long row) {
    const int id = IdAt(row);
    return id ? DisplayedItems().FindById(id) : nullptr;
  }
  const ListRowTexts* TextsOf(int id) const {
    auto it = m_texts.find(id);
    return it == m_texts.end() ? nullptr : &it->second;
  }

  // ---- rows ----
  int SetItemRow(ThumbItem* item) {
    long row = RowOf(item->Id);
    const bool added = row < 0;
    if (added) {
      row = static_cast<long>(m_rows.size());
      m_rows.push_back(item->Id);
      m_rowOf[item->Id] = row;
    }
    m_texts[item->Id] = MakeListRowTexts(*item, ShowExtension());
    m_icons[item->Id] = ListIconIndex(*item);
    // Drops the cut cells made from the old texts; the next paint makes them again.
    m_shown.erase(item->Id);
    // The count is raised only after the maps are filled, because the control may ask for the new
    // row as soon as it knows of it.
    if (added)
      SetItemCount(static_cast<long>(m_rows.size()));
    else
      RefreshItem(row);
    return static_cast<int>(row);
  }

  // Takes documents out of the list and out of DisplayedItems() as well. An id without a row, or
  // one given twice, skips the row part and does no harm.
  void RemoveRows(const int* ids, int count) {
    for (int i = 0; i < count; ++i) {
      const long row = RowOf(ids[i]);
      if (row >= 0) {
        // The control asks for the row's texts while it lets the row go.
        DeleteItem(row);
        // Rows behind the gap move up and are numbered again. With ids 7, 4, 9, removing 4 leaves
        // 7, 9, and the row of 9 goes from 2 to 1.
        m_rows.erase(m_rows.begin() + row);
        m_rowOf.erase(ids[i]);
        for (size_t r = static_cast<size_t>(row); r < m_rows.size(); ++r)
          m_rowOf[m_rows[r]] = static_cast<long>(r);
      }
      m_texts.erase(ids[i]);
      m_icons.erase(ids[i]);
      m_shown.erase(ids[i]);
      DisplayedItems().RemoveById(ids[i]);
    }
  }

  // Empties the list only. Unlike RemoveRows it leaves DisplayedItems() as it is.
  void DeleteAllRows() {
    DeleteAllItems();
    m_rows.clear();
    m_rowOf.clear();
    m_texts.clear();
    m_icons.clear();
    m_shown.clear();
  }

  // The cell texts cut to their columns' widths, made when the row is
  // first painted and kept until a column's width changes.
  wxString OnGetItemText(long row, long col) const override {
    if (col < 0 || col >= kListColumnCount) return wxString();
    const ShownTexts* shown = ShownTextsOf(IdAt(row));
    return shown ? shown->cells[col] : wxString();
  }
  // Column 0 carries the kind's icon; a selected row's is the blended form.
  int OnGetItemColumnImage(long row, long col) const override {
    if (col != 0) return -1;
    const auto it = m_icons.find(IdAt(row));
    // A row without a stored kind gets icon 8. A selected row of kind 3 gets 3 + 16 = 19.
    const int icon = it == m_icons.end() ? 8 : it->second;
    return icon + (GetItemState(row, wxLIST_STATE_SELECTED) != 0 ? kIconCount : 0);
  }
  int OnGetItemImage(long row) const override { return OnGetItemColumnImage(row, 0); }

  void ReshortenAll() {
    m_shown.clear();
    Refresh(false);
  }

  // ---- selection ----
  template <class T, class Get>
  int Selected(T* out, int capacity, Get get) {
    // Slots not reached stay 0 or null, so the caller's array never holds old contents. The walk
    // gives at most as many rows as there are displayed documents, and -1 when more are selected
    // than fit: three selected with room for two fills both slots and returns -1.
    std::fill(out, out + capacity, T{});
    int n = 0;
    const int limit = DisplayedItems().GetSize();
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0 && n < limit;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
      if (n >= capacity) return -1;
      out[n++] = get(row);
    }
    return n;
  }
  int FirstSelectedId() const {
    return IdAt(GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
  }
  int SelectedCount() const { return GetSelectedItemCount(); }
  void SelectAllRows() {
    for (long row = 0; row < GetItemCount(); ++row)
      SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  // Makes the selection exactly these documents; ids not in the list are ignored. The focus goes
  // to the first id given, not to the topmost row.
  void SelectRows(const std::vector<int>& ids) {
    for (long row = 0; row < GetItemCount(); ++row) {
      const bool wanted = std::find(ids.begin(), ids.end(), IdAt(row)) != ids.end();
      SetItemState(row, wanted ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
    const long first = ids.empty() ? -1 : RowOf(ids.front());
    if (first >= 0) SetItemState(first, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  }
  // Clears selection and focus everywhere first, so an id that is not in the list leaves nothing
  // selected.
  void SelectOnly(int id) {
    for (long row = 0; row < GetItemCount(); ++row)
      SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    const long row = RowOf(id);
    if (row >= 0)
      SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }

  // ---- sorting ----
  void Sort(int column) {
    // A column number means a click on its heading: the next setting is worked out from the
    // present one and stored. With -1 the stored setting is just applied again, as after a folder
    // was filled.
    int setting = SortSetting();
    if (column >= 0) {
      setting = NextListSortSetting(setting, column);
      if (column <= 4) SetSortSetting(setting);
    }
    const ListSortOrder order = ListSortOrderOf(setting);
    struct Keys {
      std::string primary, tie;
    };
    // The keys are made once per document before sorting, not in each comparison. A document
    // without item or texts keeps empty keys but still has an entry, so the lookups in the
    // comparison never insert.
    std::unordered_map<int, Keys> keys;
    keys.reserve(m_rows.size());
    for (const int id : m_rows) {
      const ThumbItem* item = DisplayedItems().FindById(id);
      const ListRowTexts* texts = TextsOf(id);
      Keys& k = keys[id];
      if (!item || !texts) continue;
      k.primary = ListSortKey(*item, *texts, order.column);
      // Equal pages or dates fall back on the title.
      if (order.column >= 2) k.tie = texts->cells[0];
    }
    // Descending turns the sign of the result, including the title tie-break. Full equals give 0
    // both ways, and the stable sort then leaves them in their present order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) {
      const Keys& ka = keys[a];
      const Keys& kb = keys[b];
      int result = CompareNamesNatural(ka.primary, kb.primary);
      if (result == 0) result = CompareNamesNatural(ka.tie, kb.tie);
      return (order.descending ? -result : result) < 0;
    });
    // The id-to-row map must follow the new order before anything below makes the control ask for
    // rows.
    for (size_t r = 0; r < m_rows.size(); ++r) m_rowOf[m_rows[r]] = static_cast<long>(r);
    // A sort leaves no row selected or focused: the rows moved under them.
    if (GetItemCount() > 0) SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    const long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (focused >= 0) SetItemState(focused, 0, wxLIST_STATE_FOCUSED);
    Refresh(false);
  }

  // ---- operations ----
  void PostOp(int code, LPARAM argument) {
    // The operation is posted, not called, so it starts only after the present event handler has
    // returned. This matters for operations that remove rows the control is still working on.
    PostMessage(ui::GetHwnd(m_pane), WM_DATAPANE_OP, static_cast<WPARAM>(code), argument);
  }

  // Takes the choice from both popup menus. Ids 2200 to 2263 go to the top window and view mode
  // changes to the pane's parent; selecting and sorting are done here, and what remains is turned
  // into a pane operation, with 0 meaning not ours.
  void RunCommand(int id) {
    if (id >= 2200 && id <= 2263) {
      if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
        PostMessage(ui::GetHwnd(top), WM_COMMAND, static_cast<WPARAM>(id), 0);
      return;
    }
    if (ViewModeOfCommand(id) != 0) {
      PostMessage(ui::GetHwnd(m_pane->GetParent()), WM_COMMAND, static_cast<WPARAM>(id), 0);
      return;
    }
    switch (id) {
      case kListSelectAll:
        SelectAllRows();
        return;
      case kListSortTitle:
        Sort(0);
        return;
      case kListSortIssueDate:
        Sort(3);
        return;
      case kListSortReferenceDate:
        Sort(4);
        return;
      default:
        break;
    }
    const int op = ListCommandOperation(id);
    if (op == 0) return;
    // Some operations work on one document and get the first selected id; the others get 0.
    PostOp(op, ListCommandTakesId(id) ? FirstSelectedId() : 0);
  }

  // The clicked row joins the selection before anything is counted, so the menu's counts include
  // it. Other selected rows stay selected.
  void ShowRowMenu(long row) {
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ThumbItem* item = ItemAt(row);
    if (!item) return;
    // Room for as many entries as there are rows means Selected cannot run out of space, and at
    // least one slot keeps the array from being empty.
    std::vector<ThumbItem*> selected(static_cast<size_t>(std::max(GetItemCount(), 1)));
    const int n = Selected(selected.data(), static_cast<int>(selected.size()),
                           [this](long r) { return ItemAt(r); });
    selected.resize(static_cast<size_t>(std::max(n, 0)));
    ListMenuState state = CurrentMenuState();
    state.selectedCount = SelectedCount();
    state.imageCount = CountSelected(*m_pane, 0x81);
    state.convertibleCount = CountSelected(*m_pane, 0x861);
    CountEncryption(TheFilingStore(), selected, &state.encrypted, &state.plain);
    std::unique_ptr<wxMenu> menu(BuildListItemMenu(item->IsStack != 0, state, LaunchNames()));
    if (menu) PopupMenu(menu.get());
  }

  void ShowViewMenu() {
    ListMenuState state = CurrentMenuState();
    state.rowCount = GetItemCount();
    state.sortSetting = SortSetting();
    state.canPaste = m_settings.canPaste && m_settings.canPaste();
    std::unique_ptr<wxMenu> menu(BuildListViewMenu(state));
    if (menu) PopupMenu(menu.get());
  }

  std::vector<std::string> LaunchNames() const {
    std::vector<std::string> names;
    const int count = m_settings.launchCount ? m_settings.launchCount() : 0;
    for (int i = 0; i < count; ++i)
      names.push_back(m_settings.launchName ? m_settings.launchName(i) : std::string());
    return names;
  }

  // ---- drag ----
  // While documents are dragged over the list: the image of a drag that
  // started here follows the pointer; no row takes a drop.
  int TrackDragOver(int x, int y) {
    m_dragImage.Show(true);
    m_dragImage.Move(wxPoint(x, y));
    return 0;
  }
  void EndDragOver() { m_dragImage.Show(false); }
  const CListDragImage& DragImage() const { return m_dragImage; }

  // Starts a drag of the selected documents. The allowed effects depend on the folder's kind, on a
  // search desktop and on a read-only registration; a desktop without registration counts as
  // writable.
  void RunDrag(const wxPoint& point) {
    CFilingStore& store = TheFilingStore();
    LONG kind = 0, number = 0;
    BYTE searchDesktop = 0;
    store.GetCurrentDesktop(&kind, &number, &searchDesktop);
    const DesktopRegistration* reg =
        store.GetDesktopRegistration(CFilingStore::DesktopKindOf(kind), number);
    const int allowed =
        DragEffectsFor(store.CurrentFolder().NodeKind, searchDesktop != 0, reg && reg->ReadOnly);
    std::vector<ThumbItem*> items(static_cast<size_t>(std::max(GetItemCount(), 1)));
    const int n = Selected(items.data(), static_cast<int>(items.size()),
                           [this](long r) { return ItemAt(r); });
    items.resize(static_cast<size_t>(std::max(n, 0)));
    // Rows whose document is gone give null and are left out. When nothing remains, or the
    // clipboard entries cannot be built, no drag begins.
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    std::vector<DocumentClipboardEntry> entries;
    std::vector<std::string> paths;
    if (items.empty() || !CollectDocumentClipboard(store, items, entries, paths)) return;
    // Begin must come before the drag runs and End after it, because TrackDragOver moves this
    // image while the drag is under way.
    m_dragImage.Begin(*this, point);
    RunDocumentDrag(this, entries, paths, allowed);
    m_dragImage.End();
  }

  // ---- in-place title edit ----
  void StartTitleEdit(int id) {
    const long row = RowOf(id);
    if (row >= 0) EditLabel(row);
  }

  // Refuses the edit for a row without item or texts and where the title rules give no text to
  // start from. Only an edit that really opens sets m_editing.
  void OnBeginEdit(wxListEvent& event) {
    const long row = event.GetIndex();
    ThumbItem* item = ItemAt(row);
    const ListRowTexts* texts = item ? TextsOf(item->Id) : nullptr;
    std::string start;
    if (!item || !texts ||
        !ListEditStartText(texts->cells[0], item->IsStack != 0, ShowExtension(), &start)) {
      event.Veto();
      return;
    }
    m_editing = true;
    // The control fills its field with the shown (perhaps cut) label: the
    // whole title replaces it once the field exists.
    CallAfter([this, start] {
      if (wxTextCtrl* edit = GetEditControl()) {
        edit->SetValue(ui::ToWx(start));
        edit->SelectAll();
      }
    });
  }

  void OnEndEdit(wxListEvent& event) {
    m_editing = false;
    // The label is always written here from the stored texts.
    event.Veto();
    if (event.IsEditCancelled()) return;
    const long row = event.GetIndex();
    ThumbItem* item = ItemAt(row);
    if (!item) return;
    // The values are copied out now, since the item may no longer exist when the rename runs.
    const int id = item->Id;
    const bool stack = item->IsStack != 0;
    const ListRowTexts* texts = TextsOf(id);
    std::string oldText, newText;
    if (!texts || !ListEditEndTexts(texts->cells[0], ui::FromWx(event.GetLabel()), stack,
                                    ShowExtension(), item->ShownRecord.Ext, &oldText, &newText))
      return;
    // The rename may show dialogs and reload the folder: it runs once the
    // control is done with its edit, and looks the row up again.
    m_pendingRename = PendingRename{id, stack, oldText, newText};
    CallAfter([this] { RunPendingRename(); });
  }

  // Reached from the queued call or earlier from a command that ended the edit, whichever comes
  // first. The stored rename is cleared before it is carried out, so a second arrival, even during
  // one of its message boxes, does nothing.
  void RunPendingRename() {
    if (!m_pendingRename) return;
    const PendingRename rename = *m_pendingRename;
    m_pendingRename.reset();
    FinishRename(rename.id, rename.stack, rename.oldText, rename.newText);
  }

  // A stack changes only its title; a document changes its title and file together. Code 0 is
  // success, -1 ends without a message, and other codes are told to the user, with positive ones
  // offering the edit again.
  void FinishRename(int id, bool stack, const std::string& oldText, const std::string& newText) {
    TitleChangeContext context;
    context.store = &TheFilingStore();
    context.items = &DisplayedItems();
    context.showExtension = ShowExtension();
    context.owner = ui::GetHwnd(this);
    context.caption = m_pane->Host().appTitle ? m_pane->Host().appTitle() : "Quillary";
    const int code = stack ? ChangeTitle(context, id, oldText, newText)
                           : ChangeTitleAndFile(context, id, oldText, newText);
    if (code == 0) {
      // The row is rebuilt from a fresh lookup by id, as the change may have replaced the item.
      if (ThumbItem* item = DisplayedItems().FindById(id)) SetItemRow(item);
      // The new title shows in the quick property pane where it shows the
      // document (the selection may have moved on while the edit ended).
      m_pane->ShowQuickPropertyAgain(id);
      return;
    }
    if (code == -1) return;
    MessageBox(ui::GetHwnd(this), TitleErrorText(code, newText).c_str(), "タイトルの変更",
               MB_OK | MB_ICONWARNING);
    // An edit a command ended is not offered again: the command goes on.
    if (code > 0 && !m_endingForCommand) {
      const long row = RowOf(id);
      if (row >= 0) CallAfter([this, row] { EditLabel(row); });
    }
  }

  bool IsEditing() const { return m_editing; }

  // ---- page order ----
  void ReorderStack(int id);

 private:
  // The part both menus share: the folder's kind and whether the desktop is read-only. A desktop
  // without registration counts as not read-only. The callers add their own counts.
  ListMenuState CurrentMenuState() const {
    CFilingStore& store = TheFilingStore();
    ListMenuState state;
    state.nodeKind = store.CurrentFolder().NodeKind;
    LONG kind = 0, number = 0;
    BYTE flag = 0;
    store.GetCurrentDesktop(&kind, &number, &flag);
    const DesktopRegistration* reg = store.GetDesktopRegistration(kind, number);
    state.readOnly = reg && reg->ReadOnly;
    return state;
  }

  CListDragImage m_dragImage;
  CDataShowPane* m_pane;
  ThumbPaneSettings m_settings;
  // The shortened cells of a row and the column widths they were cut to.
  struct ShownTexts {
    wxString cells[kListColumnCount];
  };
  // Gives a row's cut cells, making them on first use. It runs while painting, which is const, so
  // the cache is mutable. The pointer holds only until the cache is next cleared or the id is
  // erased.
  const ShownTexts* ShownTextsOf(int id) const {
    const ListRowTexts* texts = TextsOf(id);
    if (!texts) return nullptr;
    int widths[kListColumnCount];
    for (int col = 0; col < kListColumnCount; ++col) widths[col] = GetColumnWidth(col);
    // A column of another width (dragged or set) cuts every row again.
    if (!std::equal(widths, widths + kListColumnCount, m_shownWidths)) {
      m_shown.clear();
      std::copy(widths, widths + kListColumnCount, m_shownWidths);
    }
    auto it = m_shown.find(id);
    if (it != m_shown.end()) return &it->second;
    // Measures on the rows' window in the list's own font, so the cut fits what will be drawn.
    wxClientDC dc(RowsWindow());
    dc.SetFont(GetFont());
    const std::function<int(std::string_view)> measure = [&dc](std::string_view text) {
      return static_cast<int>(ui::GetTextExtent(dc, std::string(text)).cx);
    };
    ShownTexts shown;
    for (int col = 0; col < kListColumnCount; ++col) {
      // Four pixels are kept free, and column 0 also gives up the icon's 19: a width of 150 leaves
      // 127 there, a width of 50 in another column leaves 46.
      const int room = widths[col] - 4 - (col == 0 ? kIconWidth : 0);
      shown.cells[col] = ui::ToWx(ShortenListText(texts->cells[col], room, measure));
    }
    return &m_shown.emplace(id, std::move(shown)).first->second;
  }

  wxImageList m_images;
  // The ids of the rows in their shown order, and each id's row.
  std::vector<int> m_rows;
  // The inverse of m_rows: m_rowOf[m_rows[r]] is r. Each change to the order of m_rows has to
  // renumber it.
  std::unordered_map<int, long> m_rowOf;
  std::unordered_map<int, ListRowTexts> m_texts;
  std::unordered_map<int, int> m_icons;
  mutable std::unordered_map<int, ShownTexts> m_shown;
  // The widths all entries of m_shown were cut to. They start at 0, so the first paint normally
  // finds a difference and stores the real ones.
  mutable int m_shownWidths[kListColumnCount] = {};
  bool m_editing = false;
  struct PendingRename {
    int id;
    bool stack;
    std::string oldText, newText;
  };
  // A finished edit whose rename has not run yet. While it is set, the list still counts as having
  // an open editor for commands.
  std::optional<PendingRename> m_pendingRename;
  bool m_endingForCommand = false;
};

// Lets the user put a stack's pages in another order; an id that is unknown or not a stack is
// ignored. The item is looked up again afterwards, not kept across the dialog, and its row is
// renewed.
void CDocListCtrl::ReorderStack(int id) {
  ThumbItem* item = DisplayedItems().FindById(id);
  if (!item || !item->IsStack) return;
  const std::string caption = m_pane->Host().appTitle ? m_pane->Host().appTitle() : "Quillary";
  ReorderStackPages(TheFilingStore().Db(), ui::GetHwnd(this), caption, id,
                    [this](const std::vector<ItemRecord>& pages, int current,
                           std::vector<unsigned>* order, int* chosen) {
                      return AskListPageOrder(this, pages, current, ShowExtension(), order, chosen);
                    });
  if (ThumbItem* after = DisplayedItems().FindById(id)) SetItemRow(after);
}

// Null when the pane has no document list at present, so callers must test it.
CDocListCtrl* ListOf(CDataShowPane* pane) {
  for (CDocListCtrl* list : AllLists())
    if (list->Pane() == pane) return list;
  return nullptr;
}

// What the pane's drop target asks of the list: only the drag image.
class CDocListDropView : public IDropView {
 public:
  explicit CDocListDropView(CDocListCtrl* list) : m_list(list) {}
  wxWindow* Window() override { return m_list; }
  int TrackDragOver(int x, int y) override { return m_list->TrackDragOver(x, y); }
  void EndDragOver() override { m_list->EndDragOver(); }
  void HideDragFrames(int, int) override { m_list->EndDragOver(); }
  void MoveDraggedItems(int, int) override {}
  int DropTargetId() override { return 0; }
  POINT ScrollPosition() override { return POINT{0, 0}; }
  bool HasVScroll() override { return false; }
  bool HasHScroll() override { return false; }

 private:
  CDocListCtrl* m_list;
};

// Forwards the pane's calls to the list. Positions, scroll bars and font size have no meaning
// here, so those calls do nothing. The list is a child window of the pane and goes with it; this
// class only keeps a pointer and does not delete it.
class CDocListView : public IPaneView {
 public:
  CDocListView(CDataShowPane* pane, const ThumbPaneSettings& settings)
      : m_list(new CDocListCtrl(pane, settings)) {
    m_list->Sort(-1);
    // The window takes ownership of the drop target, which in turn owns the small view object
    // handed to it.
    m_list->SetDropTarget(
        new CDataPaneDropTarget(pane, m_list, std::make_unique<CDocListDropView>(m_list)));
  }

  wxWindow* Window() override { return m_list; }
  int AddItem(ThumbItem* item, int, int, int, int) override { return m_list->SetItemRow(item); }
  void RemoveAllItems() override { m_list->DeleteAllRows(); }
  void RemoveItems(const int* ids, int count) override { m_list->RemoveRows(ids, count); }
  // Sorts by the stored setting, which also clears the selection; a caller that wants to keep it
  // has to take the ids first and give them back with SelectIds.
  void Arrange(int, int) override { m_list->Sort(-1); }
  void PlaceNewItems() override {}
  void UpdateScrollBars(int) override {}
  int GetFirstSelectedId() override { return m_list->FirstSelectedId(); }
  ThumbItem* GetFirstSelectedItem() override {
    return DisplayedItems().FindById(m_list->FirstSelectedId());
  }
  int GetSelectedIds(int* out, int capacity) override {
    return m_list->Selected(out, capacity, [this](long row) { return m_list->IdAt(row); });
  }
  int GetSelectedDocs(ThumbItem** out, int capacity) override {
    return m_list->Selected(out, capacity, [this](long row) { return m_list->ItemAt(row); });
  }
  void SelectAll() override { m_list->SelectAllRows(); }
  void SelectOnly(int id) override { m_list->SelectOnly(id); }
  void SelectIds(const std::vector<int>& ids) override { m_list->SelectRows(ids); }
  void ScrollIntoView(int id) override {
    const long row = m_list->RowOf(id);
    if (row >= 0) m_list->EnsureVisible(row);
  }
  void RefreshItem(ThumbItem* item) override { m_list->SetItemRow(item); }
  void ReloadItem(int id) override {
    if (ThumbItem* item = DisplayedItems().FindById(id)) m_list->SetItemRow(item);
  }
  void RedrawItem(int id) override { ReloadItem(id); }
  void SetFontSize(int) override {}
  void SetSingleSelection(bool single) override { m_list->SetSingleStyle(wxLC_SINGLE_SEL, single); }

 private:
  CDocListCtrl* m_list;
};

}  // namespace

// Null for a kind other than the document list, so the caller can tell that this maker does not
// serve it.
std::unique_ptr<IPaneView> MakeDocListPaneView(PaneViewKind kind, CDataShowPane* pane,
                                               const ThumbPaneSettings& settings) {
  if (kind != PaneViewKind::DocumentList) return nullptr;
  return std::make_unique<CDocListView>(pane, settings);
}

// Carries out operation 11 (page order of a stack) or 12 (title edit), with the document's id as
// the argument. False means the operation was not taken: another code, another view mode, or a
// pane without a list.
bool RunDocListOperation(CDataShowPane* pane, int code, LPARAM argument) {
  if (pane->GetViewMode() != VIEW_LIST || (code != 11 && code != 12)) return false;
  CDocListCtrl* list = ListOf(pane);
  if (!list) return false;
  const int id = static_cast<int>(argument);
  if (code == 12) {
    list->StartTitleEdit(id);
    return true;
  }
  // The program is marked busy while the page order is being changed. If it was already busy, the
  // mark is left for whoever set it. Otherwise the import queue is processed, or, without such a
  // function from the host, the mark is cleared here.
  const BYTE wasBusy = AppBusy;
  AppBusy = 1;
  list->ReorderStack(id);
  if (!wasBusy) {
    if (pane->Host().processImportQueue)
      pane->Host().processImportQueue();
    else
      AppBusy = 0;
  }
  return true;
}

wxListCtrl* DocListControl(CDataShowPane* pane) { return ListOf(pane); }
