/*
 * Draws a scrollable document view and a folder tree with stock wxWidgets controls, behind the
 * interfaces the browser works through. In the view, a layout pass stores rectangles in unscrolled
 * pixels, and painting, hit testing and scrolling read them back. Adding an item only records its
 * id, so an arrange or another relayout must follow before it appears. Selection, group and
 * picture live in the shared displayed items. The tree is filled from the filing store's desktop
 * registrations, loaded from the registry profile when there are none, and the nodes below the
 * hidden root carry the data that answers queries.
 */
#include "browser/plain_views.h"

#include <wx/dcbuffer.h>
#include <wx/scrolwin.h>
#include <wx/treectrl.h>

#include <algorithm>

#include "browser/data_pane.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/profile.h"
#include "platform/ui/font.h"
#include "platform/ui/wx_text.h"

namespace {

// A heading's text sits 8 pixels down and its rule 26 pixels down (30 - 4), both inside this
// height, so the cells below do not cover them.
constexpr int kHeadingHeight = 30;
constexpr int kListRowHeight = 20;

wxString Wx(const std::string& cp932) { return platform::ui::ToWx(cp932); }

// Window and interface object in one. m_cells and m_headings are derived data: Relayout builds
// them, and they are stale from a change of documents until it runs again.
class CPlainPaneView : public wxScrolledCanvas, public IPaneView {
 public:
  CPlainPaneView(PaneViewKind kind, CDataShowPane* pane)
      : wxScrolledCanvas(pane, static_cast<int>(kind), wxDefaultPosition, wxDefaultSize,
                         wxVSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
        m_kind(kind),
        m_pane(pane) {
    // wxAutoBufferedPaintDC requires this style; OnPaint fills the whole background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // One vertical scroll unit is 10 pixels, which is why view positions are multiplied by 10 and
    // scroll targets divided by 10 below. A horizontal rate of 0 turns sideways scrolling off.
    SetScrollRate(0, 10);
    Bind(wxEVT_PAINT, &CPlainPaneView::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CPlainPaneView::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CPlainPaneView::OnDoubleClick, this);
    // The column count depends on the client width, so a resize needs a new layout and not just a
    // repaint. Skip lets the scrolled window handle the event as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
      e.Skip();
      Relayout();
    });
  }

  wxWindow* Window() override { return this; }

  // Returns the index at which the id was appended. The position arguments are ignored because
  // Relayout works out the places itself.
  int AddItem(ThumbItem* item, int, int, int, int) override {
    m_ids.push_back(item->Id);
    return static_cast<int>(m_ids.size()) - 1;
  }
  void RemoveAllItems() override {
    m_ids.clear();
    m_cells.clear();
    Refresh();
  }
  // Unlike RemoveAllItems, this also takes the documents out of the shared displayed array. The
  // erase-remove pair drops an id wherever it occurs in m_ids, and an id that is not there changes
  // nothing.
  void RemoveItems(const int* ids, int count) override {
    for (int i = 0; i < count; ++i) {
      m_ids.erase(std::remove(m_ids.begin(), m_ids.end(), ids[i]), m_ids.end());
      DisplayedItems().RemoveById(ids[i]);
    }
    Relayout();
  }
  void Arrange(int, int scrollToId) override {
    Relayout();
    if (scrollToId) Scroll(0, 0);
  }
  void PlaceNewItems() override {}
  void UpdateScrollBars(int) override { Relayout(); }

  int GetFirstSelectedId() override {
    ThumbItem* item = GetFirstSelectedItem();
    return item ? item->Id : 0;
  }
  ThumbItem* GetFirstSelectedItem() override {
    for (ThumbItem* item : Shown())
      if (item->Selected) return item;
    return nullptr;
  }
  // Writes the ids in display order. When more are selected than fit, the result is -1 although
  // out has been filled: with capacity 2 and three selected documents, two ids are written first.
  int GetSelectedIds(int* out, int capacity) override {
    int n = 0;
    for (ThumbItem* item : Shown()) {
      if (!item->Selected) continue;
      if (n >= capacity) return -1;
      out[n++] = item->Id;
    }
    return n;
  }
  // Follows the overflow rule of GetSelectedIds, but hands out pointers to the displayed items
  // themselves.
  int GetSelectedDocs(ThumbItem** out, int capacity) override {
    int n = 0;
    for (ThumbItem* item : Shown()) {
      if (!item->Selected) continue;
      if (n >= capacity) return -1;
      out[n++] = item;
    }
    return n;
  }
  void SelectAll() override {
    for (ThumbItem* item : Shown()) item->Selected = 1;
    Refresh();
  }
  // The flag of each shown item is written, not just that of the match, so an id that is not shown
  // clears the selection.
  void SelectOnly(int id) override {
    for (ThumbItem* item : Shown()) item->Selected = item->Id == id ? 1 : 0;
    Refresh();
  }
  void SelectIds(const std::vector<int>& ids) override {
    for (ThumbItem* item : Shown())
      item->Selected = std::find(ids.begin(), ids.end(), item->Id) != ids.end() ? 1 : 0;
    Refresh();
  }
  // Works from the last layout, so an id without a cell does nothing. A cell fully in view leaves
  // the position alone. Otherwise its top goes to the top of the window, rounded down to a scroll
  // unit: y 137 becomes unit 13, pixel 130, which keeps the upper edge visible.
  void ScrollIntoView(int id) override {
    for (const Cell& cell : m_cells) {
      if (cell.id != id) continue;
      int x = 0, y = 0;
      GetViewStart(&x, &y);
      const int top = y * 10;
      const int height = GetClientSize().y;
      if (cell.rect.y < top || cell.rect.GetBottom() > top + height) Scroll(0, cell.rect.y / 10);
      return;
    }
  }
  // Emptying the picture is what forces the reload: the next paint of the cell finds it unfilled
  // and EnsurePicture fetches it again.
  void RefreshItem(ThumbItem* item) override {
    item->Picture.Clear();
    Refresh();
  }
  void ReloadItem(int) override { Refresh(); }
  void RedrawItem(int) override { Relayout(); }
  // Answers from the headings of the last layout, so it returns false for a group without shown
  // documents and for the text rows, which have no headings.
  bool ScrollToGroupHeading(int group) override {
    for (const Heading& heading : m_headings) {
      if (heading.group != group) continue;
      // Scroll clamps at the end of the range itself.
      Scroll(0, heading.y / 10);
      return true;
    }
    return false;
  }
  void SetFontSize(int tenths) override {
    SetFont(platform::ui::CreatePointFont(tenths, "ＭＳ Ｐゴシック"));
  }
  // Only mouse clicks honour the flag; SelectAll and SelectIds can still mark several documents.
  void SetSingleSelection(bool single) override { m_single = single; }

 private:
  // Keeps an id and no pointer, so a document removed since the layout shows up as a failed lookup
  // and not as a dangling pointer.
  struct Cell {
    int id = 0;
    wxRect rect;
  };
  struct Heading {
    std::string name;
    int y = 0;
    int group = -1;  // -1 the ungrouped documents
  };

  // The documents this view shows, in display order.
  std::vector<ThumbItem*> Shown() const {
    std::vector<ThumbItem*> out;
    CThumbItemArray& items = DisplayedItems();
    // This kind shows the whole displayed array. The others show the ids given to AddItem, in that
    // order, and pass over ids the array no longer has.
    if (m_kind == PaneViewKind::ThumbnailsWithList) {
      for (int i = 0; i < items.GetSize(); ++i) out.push_back(items.GetAt(i));
    } else {
      for (int id : m_ids)
        if (ThumbItem* item = items.FindById(id)) out.push_back(item);
    }
    if (!TheFilingStore().GroupNames().empty() && m_kind != PaneViewKind::DocumentList) {
      // A stable sort keeps the earlier order within each group. As unsigned, the -1 of the
      // ungrouped documents becomes the largest value, so groups 2, -1, 0 come out as 0, 2, -1.
      std::stable_sort(out.begin(), out.end(), [](ThumbItem* a, ThumbItem* b) {
        const unsigned ga = static_cast<unsigned>(a->Group);
        const unsigned gb = static_cast<unsigned>(b->Group);
        return ga < gb;
      });
    }
    return out;
  }

  // Rebuilds cells and headings from the current client width, then sets the scroll range and asks
  // for a repaint. After a change of documents, groups or cell metrics this has to run before hit
  // testing and scrolling are right again.
  void Relayout() {
    m_cells.clear();
    m_headings.clear();
    const std::vector<ThumbItem*> shown = Shown();
    const int width = GetClientSize().x;
    if (m_kind == PaneViewKind::DocumentList) {
      // Rows start below the header, so three documents take 20 + 3 * 20 = 80 pixels.
      int y = kListRowHeight;  // header row
      for (ThumbItem* item : shown) {
        m_cells.push_back({item->Id, wxRect(0, y, width, kListRowHeight)});
        y += kListRowHeight;
      }
      SetVirtualSize(width, y);
      Refresh();
      return;
    }
    const int margin = m_pane->GetGridMargin();
    const int gap = m_pane->GetGridGap();
    const int cellW = m_pane->GetCellWidth();
    const int cellH = m_pane->GetCellHeight();
    // n columns need n cells, n - 1 gaps and two margins, hence the one gap added to the width.
    // Width 500 with margin 10, gap 10 and cells of 100 gives 490 / 110 = 4. The lower bound
    // covers a window narrower than one cell: with 0 columns the row would never wrap.
    const int columns = std::max(1, (width + gap - 2 * margin) / (cellW + gap));
    const std::vector<std::string>& names = TheFilingStore().GroupNames();
    int y = margin;
    int column = 0;
    // Differs from the -1 of ungrouped documents, so that a list starting with one of them still
    // gets its heading.
    int group = -2;
    for (ThumbItem* item : shown) {
      if (!names.empty() && item->Group != group) {
        // Closes a partly filled row, or the heading would land on top of it. A full row has
        // already moved y on and set column back to 0.
        if (column != 0) y += cellH + gap;
        column = 0;
        group = item->Group;
        // A number outside the name list gets the ungrouped heading and is recorded as -1.
        const bool named = group >= 0 && group < static_cast<int>(names.size());
        const std::string name = named ? names[static_cast<size_t>(group)] : std::string("未分類");
        m_headings.push_back({name, y, named ? group : -1});
        // The heading's position is also written to the store's shared list. That list has its own
        // size check because its length is not tied to that of the names here.
        if (group >= 0 && group < static_cast<int>(TheFilingStore().GroupList2().size()))
          TheFilingStore().GroupList2()[static_cast<size_t>(group)] = static_cast<DWORD>(y);
        y += kHeadingHeight;
      }
      m_cells.push_back({item->Id, wxRect(margin + column * (cellW + gap), y, cellW, cellH)});
      if (++column == columns) {
        column = 0;
        y += cellH + gap;
      }
    }
    // Brings the last, partly filled row into the scroll range: with 4 columns and 6 cells, the
    // row holding 2 is added here.
    if (column != 0) y += cellH + gap;
    SetVirtualSize(width, y + margin);
    Refresh();
  }

  // Called only for cells being painted, so a document that is never scrolled into view costs no
  // database read. The result stays in the shared item, and later paints return at once.
  void EnsurePicture(ThumbItem* item) {
    if (item->Picture.IsFilled()) return;
    CDesktopDb& db = TheFilingStore().Db();
    ThumbRecord thumb;
    thumb.ItemNo = item->ShownRecord.ItemNo;
    LONG found = 0;
    if (db.IsOpen() && db.ReadThumbnail(thumb, &found) && found && !thumb.ThumbData.empty()) {
      // With this bit set a fixed icon stands in and the stored thumbnail is not decoded.
      if (item->ShownRecord.ExtFlag & 1) {
        item->Picture.SetResourceIcon(IDI_ENCRYPTED_DOCUMENT);
      } else {
        m_pane->DecodeThumbnail(item, thumb, 0);
        if (item->ShownRecord.ItemType != 5)
          item->Picture.SetOverlayIcon(m_pane->GetItemFilePath(item->ShownRecord));
      }
    }
    // Reached for a missing thumbnail and also for one that decoding left empty.
    if (!item->Picture.IsFilled())
      item->Picture.SetFileIcon(m_pane->GetItemFilePath(item->ShownRecord));
  }

  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // Moves the drawing origin by the scroll position, so that everything below can draw at the
    // stored, unscrolled coordinates.
    DoPrepareDC(dc);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(GetFont());
    int vx = 0, vy = 0;
    GetViewStart(&vx, &vy);
    // In unscrolled pixels like the cells, so that the intersection test below can skip those
    // outside the window.
    const wxRect visible(0, vy * 10, GetClientSize().x, GetClientSize().y);
    CThumbItemArray& items = DisplayedItems();
    if (m_kind == PaneViewKind::DocumentList) {
      dc.SetPen(*wxLIGHT_GREY_PEN);
      dc.SetBrush(wxBrush(wxColour(236, 236, 236)));
      dc.DrawRectangle(0, 0, GetClientSize().x, kListRowHeight);
      dc.DrawText(Wx("タイトル"), 24, 3);
      dc.DrawText(Wx("種類"), 300, 3);
      dc.DrawText(Wx("作成日"), 420, 3);
    }
    for (const Heading& heading : m_headings) {
      dc.SetTextForeground(wxColour(0, 0, 128));
      dc.DrawText(Wx(heading.name), 10, heading.y + 8);
      dc.SetPen(wxPen(wxColour(0, 0, 128)));
      dc.DrawLine(10, heading.y + kHeadingHeight - 4, GetClientSize().x - 10,
                  heading.y + kHeadingHeight - 4);
    }
    dc.SetTextForeground(*wxBLACK);
    for (const Cell& cell : m_cells) {
      if (!cell.rect.Intersects(visible)) continue;
      ThumbItem* item = items.FindById(cell.id);
      if (!item) continue;
      const std::string title = item->IsStack
                                    ? item->StackRecord.Title
                                    : item->ShownRecord.Title + "." + item->ShownRecord.Ext;
      // Painted first, so that picture and text come out on top of the highlight.
      if (item->Selected) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(200, 220, 255)));
        dc.DrawRectangle(cell.rect);
      }
      if (m_kind == PaneViewKind::DocumentList) {
        EnsurePicture(item);
        item->Picture.DrawFull(dc, cell.rect.x + 2, cell.rect.y + 2, 16, 16, 16, -1);
        std::string kind;
        int order = 0;
        KindGroupOf(*item, &kind, &order);
        dc.DrawText(Wx(title), cell.rect.x + 24, cell.rect.y + 3);
        dc.DrawText(Wx(kind), 300, cell.rect.y + 3);
        continue;
      }
      EnsurePicture(item);
      const int box = m_pane->GetThumbBoxSize();
      int w = item->Picture.GetWidth(32);
      int h = item->Picture.GetHeight(32);
      if (!item->Picture.HasDib()) w = h = 32;
      const int x = cell.rect.x + (cell.rect.width - std::min(w, box)) / 2;
      const int boxTop = cell.rect.y + m_pane->GetTitleBandHeight() + m_pane->GetImageInset();
      // Centres the picture in its box: 60 pixels high in a box of 100 leaves 20 above. A larger
      // picture is limited to the box size and gets offset 0.
      const int y = boxTop + (box - std::min(h, box)) / 2;
      // A second sheet showing 4 pixels to the right and below marks a stack. It must come before
      // the picture, which covers the rest of it.
      if (item->IsStack) {
        dc.SetPen(*wxGREY_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(x + 4, y + 4, std::min(w, box), std::min(h, box));
      }
      item->Picture.DrawFull(dc, x, y, std::min(w, box), std::min(h, box), 32, 16);
      dc.SetPen(*wxLIGHT_GREY_PEN);
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(x - 1, y - 1, std::min(w, box) + 2, std::min(h, box) + 2);
      const int captionTop = cell.rect.GetBottom() - m_pane->GetCaptionHeight();
      dc.SetClippingRegion(cell.rect.x, captionTop, cell.rect.width, m_pane->GetCaptionHeight());
      const wxString text = Wx(title);
      const int textW = dc.GetTextExtent(text).x;
      // A title wider than the cell would give a negative offset; 0 keeps its beginning visible
      // and lets the clipping cut the end.
      dc.DrawText(text, cell.rect.x + std::max(0, (cell.rect.width - textW) / 2), captionTop + 3);
      dc.DestroyClippingRegion();
    }
  }

  // The cells are stored unscrolled, so the mouse point is converted first. Returns null between
  // cells, on a heading, and when the document has left the displayed array.
  ThumbItem* HitTest(wxPoint client) {
    const wxPoint at = CalcUnscrolledPosition(client);
    for (const Cell& cell : m_cells)
      if (cell.rect.Contains(at)) return DisplayedItems().FindById(cell.id);
    return nullptr;
  }

  // Ctrl toggles the one document, and on blank space it changes nothing. A plain click, or any
  // click under single selection, selects the hit document alone; on blank space hit is null,
  // matches no item and so clears the selection.
  void OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    ThumbItem* hit = HitTest(event.GetPosition());
    if (event.ControlDown() && !m_single) {
      if (hit) hit->Selected = hit->Selected ? 0 : 1;
    } else {
      for (ThumbItem* item : Shown()) item->Selected = item == hit ? 1 : 0;
    }
    if (hit) m_pane->RefreshQuickProperty(hit->Id);
    Refresh();
  }

  void OnDoubleClick(wxMouseEvent& event) {
    if (ThumbItem* hit = HitTest(event.GetPosition())) m_pane->OpenItem(hit->Id);
  }

  PaneViewKind m_kind;
  CDataShowPane* m_pane;
  std::vector<int> m_ids;
  std::vector<Cell> m_cells;
  std::vector<Heading> m_headings;
  bool m_single = false;
};

}  // namespace

std::unique_ptr<IPaneView> MakePlainPaneView(PaneViewKind kind, CDataShowPane* pane) {
  // The window belongs to the pane (the toolkit destroys it); the interface
  // object is the window itself, so ownership is handed back without a
  // delete when the pane lets go of it.
  auto* view = new CPlainPaneView(kind, pane);
  return std::unique_ptr<IPaneView>(view);
}

// ---- the plain folder tree ----

namespace {

// Belongs to the tree control once attached to an item and is deleted with it, so a pointer to it
// must not be kept across Rebuild.
class CPlainTreeData : public wxTreeItemData {
 public:
  CPlainTreeData(DWORD data, LONG number, std::string relative)
      : m_data(data), m_number(number), m_relative(std::move(relative)) {}
  // Kind in the low 16 bits, desktop number above them: desktop 3 is 0x00030000 combined with the
  // kind.
  DWORD m_data;
  // Counts from 1; 0 marks the local root, which has no registration.
  LONG m_number;
  // Path below the desktop's volume without a leading backslash, empty for the root and the
  // desktops.
  std::string m_relative;
};

class CPlainFolderTree : public wxTreeCtrl, public IFolderTree {
 public:
  CPlainFolderTree(wxWindow* parent, int id, std::function<void()> onSelChanged)
      : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                   wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxBORDER_NONE),
        m_onSelChanged(std::move(onSelChanged)) {
    // Clearing and refilling the tree can raise selection events too; m_filling holds them back so
    // that the callback does not run on a half-built tree.
    Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent&) {
      if (!m_filling && m_onSelChanged) m_onSelChanged();
    });
    Rebuild(1, true);
  }

  wxWindow* Window() override { return this; }

  bool GetSelectedData(DWORD* data) override {
    const CPlainTreeData* node = Selected();
    if (!node) return false;
    *data = node->m_data;
    return true;
  }
  // Returns false and leaves info untouched when nothing is selected, on the local root, and when
  // the store has no registration for the number.
  bool GetSelectedInfo(TreeNodeInfo* info) override {
    const CPlainTreeData* node = Selected();
    if (!node || node->m_number == 0) return false;
    DesktopRegistration* reg =
        TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, node->m_number);
    if (!reg) return false;
    info->desktopKind = 274;
    info->desktopNumber = node->m_number;
    info->registration = *reg;
    info->nodeKind = static_cast<LONG>(node->m_data & 0xFFFF);
    info->relativePath = node->m_relative;
    return true;
  }
  std::string GetSelectedText() override {
    const wxTreeItemId item = GetSelection();
    return item.IsOk() ? platform::ui::FromWx(GetItemText(item)) : std::string();
  }
  bool GetSelectedDate(TreeNodeDate*) override { return false; }

  // The profile is read only while the store has no local desktops; otherwise the registrations
  // there are reused. The nodes are thrown away and built anew in either case, so the earlier
  // selection is lost.
  void Rebuild(int, bool reload) override {
    CFilingStore& store = TheFilingStore();
    if (reload && store.GetDesktopCount(KIND_LOCAL_DESKTOP) == 0) LoadLocalDesktops();
    m_filling = true;
    DeleteAllItems();
    const wxTreeItemId root = AddRoot("");
    const wxTreeItemId local =
        AppendItem(root, Wx("ローカル"), -1, -1, new CPlainTreeData(KIND_LOCAL_ROOT, 0, ""));
    for (int n = 1; n <= store.GetDesktopCount(KIND_LOCAL_DESKTOP); ++n) {
      DesktopRegistration* reg = store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, n);
      if (!reg) continue;
      const DWORD data = (static_cast<DWORD>(n) << 16) | KIND_LOCAL_DESKTOP;
      const wxTreeItemId desktop =
          AppendItem(local, Wx(reg->Volume), -1, -1, new CPlainTreeData(data, n, ""));
      AddFolders(desktop, n, reg->Volume, "");
    }
    ExpandAll();
    m_filling = false;
  }

  // Looks only at the desktops directly below the local node. Both paths are upper-cased, so case
  // does not matter, and an empty path takes the first registered desktop. A changed selection
  // reaches the callback, as m_filling is false here.
  void SelectDesktopNode(LONG, const std::string& path, LONGLONG) override {
    wxTreeItemIdValue cookie;
    const wxTreeItemId local = GetFirstChild(GetRootItem(), cookie);
    if (!local.IsOk()) return;
    wxTreeItemIdValue inner;
    for (wxTreeItemId item = GetFirstChild(local, inner); item.IsOk();
         item = GetNextChild(local, inner)) {
      auto* node = static_cast<CPlainTreeData*>(GetItemData(item));
      DesktopRegistration* reg =
          TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, node->m_number);
      if (reg && (path.empty() || MakeUpperSjis(reg->Path) == MakeUpperSjis(path))) {
        SelectItem(item);
        return;
      }
    }
  }
  void SelectFolderNode(const FolderRecord&) override {}
  void RemoveVanishedNodes() override {}

 private:
  const CPlainTreeData* Selected() const {
    const wxTreeItemId item = GetSelection();
    if (!item.IsOk()) return nullptr;
    return static_cast<const CPlainTreeData*>(GetItemData(item));
  }

  // Adds the subfolders depth first. With base C:\Docs and relative a, it searches C:\Docs\a\* and
  // gives a subfolder b the path a\b. A directory that cannot be searched adds nothing.
  void AddFolders(const wxTreeItemId& parent, int number, const std::string& base,
                  const std::string& relative) {
    const std::string directory = relative.empty() ? base : base + "\\" + relative;
    WIN32_FIND_DATA entry;
    HANDLE find = FindFirstFile((directory + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    // Names are collected and the search closed before recursing, so one search handle is open at
    // a time, however deep the folders go.
    std::vector<std::string> names;
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      if (FilterFolderWalkEntry(entry) != 0) continue;
      names.push_back(entry.cFileName);
    } while (FindNextFile(find, &entry));
    FindClose(find);
    for (const std::string& name : names) {
      const std::string path = relative.empty() ? name : relative + "\\" + name;
      const DWORD data = (static_cast<DWORD>(number) << 16) | KIND_LOCAL_FOLDER;
      const wxTreeItemId item =
          AppendItem(parent, Wx(name), -1, -1, new CPlainTreeData(data, number, path));
      AddFolders(item, number, base, path);
    }
  }

  // The local desktops as the profile stores them.
  static void LoadLocalDesktops() {
    CProfile profile("Quillfile7");
    profile.SetRegistryKey("Veltrasoft");
    // Entries count from 0 without gaps: the first index lacking a path or a database name ends
    // the load, and later ones are not read.
    for (int n = 0;; ++n) {
      const std::string index = std::to_string(n);
      auto reg = std::make_unique<DesktopRegistration>();
      reg->Path = profile.GetProfileString("Browser", ("LocalDesktopPath" + index).c_str(), "");
      reg->LocalDBName =
          profile.GetProfileString("Browser", ("LocalDesktopLocalDBName" + index).c_str(), "");
      if (reg->Path.empty() || reg->LocalDBName.empty()) break;
      // Searched by character because the backslash byte can also be the second half of a
      // double-byte Shift_JIS character. C:\Docs\main gives the volume C:\Docs.
      const size_t slash = common::FindLastSjis(reg->Path, '\\');
      reg->Volume = slash == std::string::npos ? std::string() : reg->Path.substr(0, slash);
      reg->Color = profile.GetProfileInt("Browser", ("LocalDesktopColor" + index).c_str(), 0);
      TheFilingStore().AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(reg));
    }
  }

  std::function<void()> m_onSelChanged;
  bool m_filling = false;
};

}  // namespace

std::unique_ptr<IFolderTree> MakePlainFolderTree(wxWindow* parent, int id,
                                                 std::function<void()> onSelChanged) {
  return std::make_unique<CPlainFolderTree>(parent, id, std::move(onSelChanged));
}
