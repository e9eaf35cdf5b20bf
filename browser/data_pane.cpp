/*
 * Hosts three interchangeable child views over the displayed items and shows the one that fits the
 * view mode: modes 1 to 5 share the thumbnail view, 6 takes thumbnails with a list and 7 the
 * document list. CreateViews builds all three hidden, SetViewMode switches between them, and the
 * forwarders reach the active one through CurrentView. Cell sizes come from a constant table
 * indexed by the mode. Selection changes are gathered behind one posted message before the quick
 * property pane is told, and results leave through optional callbacks in m_host.
 */
#include "browser/data_pane.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/app_globals.h"
#include "browser/plain_views.h"
#include "common/local_time.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "views/thumb_view.h"

namespace {

// The static lives inside the function, so it is constructed at the first call and can be set or
// read from any other static initialiser.
PaneViewFactory& ViewFactory() {
  static PaneViewFactory factory;
  return factory;
}

// One row per metric, one column per view mode 1 to 7.
struct ModeMetrics {
  // The rows of kMetrics are filled by position, so a field added or moved here has to be added or
  // moved in each row too. The fields grid and mixed are flags held as 0 or 1.
  int cellWidth, cellHeight, gridMargin, gridGap, titleBand, caption, textWidth, mixedInfoWidth,
      mixedInfoHeight, thumbBox, thumbBoxAlt, imageInset, markIcon, markInset, grid, titleLines,
      rowExtra, mixed;
};
// Row n holds mode n + 1. In modes 2 to 5 the cell height is the cell width plus the caption of
// 22, and the thumbnail box is 3 less than the width: mode 3 has 120 + 22 = 142 and 120 - 3 = 117.
// Mode 7 is all zero, since it shows the document list instead of cells.
constexpr ModeMetrics kMetrics[7] = {
    {222, 281, 10, 16, 22, 22, 212, 101, 20, 210, 97, 4, 0, 0, 0, 1, 0, 1},
    {100, 122, 10, 16, 0, 22, 100, 0, 0, 97, 97, 0, 16, 4, 1, 1, 0, 0},
    {120, 142, 10, 16, 0, 22, 120, 0, 0, 117, 117, 0, 16, 4, 1, 1, 0, 0},
    {160, 182, 10, 16, 0, 22, 160, 0, 0, 157, 157, 0, 16, 4, 1, 1, 0, 0},
    {240, 262, 10, 16, 0, 22, 240, 0, 0, 237, 237, 0, 16, 4, 1, 1, 0, 0},
    {340, 68, 10, 20, 16, 20, 266, 0, 0, 64, 64, 4, 16, 0, 1, 2, 40, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// A mode outside 1 to 7, such as 0, gets the row of mode 1, so the index stays inside the table.
const ModeMetrics& MetricsOf(int mode) { return kMetrics[(mode >= 1 && mode <= 7) ? mode - 1 : 0]; }

}  // namespace

// Has to be called before CreateViews, which reads the factory once; a pane that already has its
// views keeps them.
void SetPaneViewFactory(PaneViewFactory factory) { ViewFactory() = std::move(factory); }
const PaneViewFactory& GetPaneViewFactory() { return ViewFactory(); }

// Returns 0, which is no view mode, for an id that is not one of the view commands.
int ViewModeOfCommand(int id) {
  switch (id) {
    case ID_VIEW_MIXED:
      return 1;
    case ID_VIEW_SMALL:
      return 2;
    case ID_VIEW_MEDIUM:
      return 3;
    case ID_VIEW_LARGE:
      return 4;
    case ID_VIEW_EXTRA_LARGE:
      return 5;
    case ID_VIEW_THUMB_LIST:
      return 6;
    case ID_VIEW_LIST:
      return 7;
    default:
      return 0;
  }
}

int CategoryOfCommand(int id) {
  switch (id) {
    case ID_CATEGORY_NONE:
      return CATEGORY_NONE;
    case ID_CATEGORY_EXTENSION:
      return CATEGORY_EXTENSION;
    case ID_CATEGORY_KIND:
      return CATEGORY_KIND;
    case ID_CATEGORY_CONTENT:
      return CATEGORY_CONTENT;
    default:
      return 0;
  }
}

// The store owns the list. When it holds none, or one of another type, a new empty array takes its
// place, so the caller gets a usable reference in either case. The reference lasts only until the
// store is given another list.
CThumbItemArray& DisplayedItems() {
  CFilingStore& store = TheFilingStore();
  auto* items = dynamic_cast<CThumbItemArray*>(store.DisplayedItems());
  if (!items) {
    store.SetDisplayedItems(std::make_unique<CThumbItemArray>());
    items = static_cast<CThumbItemArray*>(store.DisplayedItems());
  }
  return *items;
}

// clang-format off
wxBEGIN_EVENT_TABLE(CDataShowPane, wxWindow)
  EVT_SIZE(CDataShowPane::OnSize)
  EVT_SET_FOCUS(CDataShowPane::OnSetFocus)
  ON_MESSAGE(WM_DATAPANE_OP, CDataShowPane::OnDataPaneOp)
  ON_MESSAGE(WM_DATAPANE_SELECTION, CDataShowPane::OnSelectionChanged)
wxEND_EVENT_TABLE()
    // clang-format on

    CDataShowPane::CDataShowPane() = default;

CDataShowPane::~CDataShowPane() {
  // The target is cleared only if it is still this pane, so that a different target registered
  // since then stays in place.
  if (TheFilingStore().GetNotifyTarget() == this) TheFilingStore().SetNotifyTarget(nullptr);
  // The views are child windows: the toolkit destroys them with the pane.
  // Their interface objects go first so nothing refers to them afterwards.
  m_docList.reset();
  m_thumbListView.reset();
  m_thumbView.reset();
}

// Returns false when the window cannot be created; the three view pointers are then still null,
// which is why other methods test them.
bool CDataShowPane::CreateViews(bool autoSort, int fontSize, const std::string& name, long style,
                                wxWindow* parent, int id) {
  m_autoSort = autoSort;
  // The three WS_ flags are Win32 bits that mean something else as wxWidgets styles (WS_CHILD has
  // the value of wxHSCROLL), so they are masked out and wxCLIP_CHILDREN is given instead.
  if (!Create(parent, id, wxDefaultPosition, wxDefaultSize,
              (style & ~static_cast<long>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) |
                  wxCLIP_CHILDREN | wxWANTS_CHARS,
              wxString::FromUTF8(name.c_str())))
    return false;
  SetBackgroundStyle(wxBG_STYLE_SYSTEM);
  // The drop of files is its own part of the program; the pane accepts
  // drops so that it can be registered as their target.
  DragAcceptFiles(true);
  const PaneViewFactory& factory = ViewFactory();
  // The factory may be unset or may return null for a kind; the plain view then steps in. Each
  // view starts hidden until SetViewMode picks one.
  auto make = [&](PaneViewKind kind) {
    std::unique_ptr<IPaneView> view;
    if (factory) view = factory(kind, this);
    if (!view) view = MakePlainPaneView(kind, this);
    view->Window()->Hide();
    return view;
  };
  m_thumbView = make(PaneViewKind::Thumbnails);
  m_thumbListView = make(PaneViewKind::ThumbnailsWithList);
  m_docList = make(PaneViewKind::DocumentList);
  m_fontSize = fontSize;
  m_thumbView->SetFontSize(fontSize);
  m_thumbListView->SetFontSize(fontSize);
  return true;
}

// The document list takes no font size, here or in CreateViews.
void CDataShowPane::ApplyDisplaySettings(int fontSize) {
  m_fontSize = fontSize;
  if (m_thumbView) m_thumbView->SetFontSize(fontSize);
  if (m_thumbListView) m_thumbListView->SetFontSize(fontSize);
}

void CDataShowPane::OnSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = GetClientSize();
  // Hidden views are sized as well, so a later switch of mode needs no layout. A size event can
  // arrive before the views exist, hence the null test.
  for (IPaneView* view : {m_thumbView.get(), m_thumbListView.get(), m_docList.get()}) {
    if (!view) continue;
    view->Window()->SetSize(0, 0, size.x, size.y);
    view->Window()->Refresh();
  }
}

void CDataShowPane::OnSetFocus(wxFocusEvent& event) {
  event.Skip();
  if (IPaneView* view = CurrentView()) view->Window()->SetFocus();
}

// Null for a mode outside 1 to 7 and before CreateViews has made the views, so callers test the
// result before using it.
IPaneView* CDataShowPane::CurrentView() const {
  if (m_viewMode >= 1 && m_viewMode <= 5) return m_thumbView.get();
  if (m_viewMode == 6) return m_thumbListView.get();
  if (m_viewMode == 7) return m_docList.get();
  return nullptr;
}

void CDataShowPane::SetViewMode(int mode, int category, bool singleSelection) {
  // Handled before the test for an unchanged mode, so that a new category alone still resets the
  // groups.
  if (category != m_categoryMode) {
    m_categoryMode = category;
    ResetCategoryGroups();
  }
  // With the mode unchanged, only the single selection flag can still matter, and only the
  // document list has one.
  if (mode == m_viewMode) {
    if (mode == 7 && m_docList) m_docList->SetSingleSelection(singleSelection);
    return;
  }
  m_viewMode = mode;
  if (!m_thumbView) return;
  // Going from one of the modes 1 to 5 to another keeps the same view and its items; only the
  // metrics differ. The views left behind are hidden and emptied, except the thumbnail list view,
  // which is only hidden, just as ClearView does not empty it.
  if (mode >= 1 && mode <= 5) {
    m_thumbView->Window()->Show();
    m_thumbListView->Window()->Hide();
    m_docList->Window()->Hide();
    m_docList->RemoveAllItems();
  } else if (mode == 6) {
    m_thumbListView->Window()->Show();
    m_thumbView->Window()->Hide();
    m_thumbView->RemoveAllItems();
    m_docList->Window()->Hide();
    m_docList->RemoveAllItems();
  } else if (mode == 7) {
    m_docList->SetSingleSelection(singleSelection);
    m_docList->Window()->Show();
    m_thumbView->Window()->Hide();
    m_thumbView->RemoveAllItems();
    m_thumbListView->Window()->Hide();
  }
}

// ---- metrics ----

int CDataShowPane::GetCellWidth() const { return MetricsOf(m_viewMode).cellWidth; }
int CDataShowPane::GetCellHeight() const { return MetricsOf(m_viewMode).cellHeight; }
int CDataShowPane::GetGridMargin() const { return MetricsOf(m_viewMode).gridMargin; }
int CDataShowPane::GetGridGap() const { return MetricsOf(m_viewMode).gridGap; }
int CDataShowPane::GetTitleBandHeight() const { return MetricsOf(m_viewMode).titleBand; }
int CDataShowPane::GetCaptionHeight() const { return MetricsOf(m_viewMode).caption; }
int CDataShowPane::GetTextAreaWidth() const { return MetricsOf(m_viewMode).textWidth; }
int CDataShowPane::GetMixedInfoWidth() const { return MetricsOf(m_viewMode).mixedInfoWidth; }
int CDataShowPane::GetMixedInfoHeight() const { return MetricsOf(m_viewMode).mixedInfoHeight; }
int CDataShowPane::GetThumbBoxSize() const { return MetricsOf(m_viewMode).thumbBox; }
int CDataShowPane::GetThumbBoxSizeAlt() const { return MetricsOf(m_viewMode).thumbBoxAlt; }
int CDataShowPane::GetImageInset() const { return MetricsOf(m_viewMode).imageInset; }
int CDataShowPane::GetMarkIconSize() const { return MetricsOf(m_viewMode).markIcon; }
int CDataShowPane::GetMarkIconInset() const { return MetricsOf(m_viewMode).markInset; }
bool CDataShowPane::UsesGridLayout() const { return MetricsOf(m_viewMode).grid != 0; }
int CDataShowPane::GetTitleLineCount() const { return MetricsOf(m_viewMode).titleLines; }
int CDataShowPane::GetListRowExtra() const { return MetricsOf(m_viewMode).rowExtra; }
// True for mode 1 and, through the fallback in MetricsOf, for a mode outside the table.
bool CDataShowPane::IsMixedMode() const { return MetricsOf(m_viewMode).mixed != 0; }

// ---- forwarders ----

int CDataShowPane::GetFirstSelectedId() {
  IPaneView* view = CurrentView();
  return view ? view->GetFirstSelectedId() : 0;
}

ThumbItem* CDataShowPane::GetFirstSelectedItem() {
  IPaneView* view = CurrentView();
  return view ? view->GetFirstSelectedItem() : nullptr;
}

int CDataShowPane::GetSelectedIds(int* out, int capacity) {
  IPaneView* view = CurrentView();
  return view ? view->GetSelectedIds(out, capacity) : 0;
}

int CDataShowPane::GetSelectedItems(ThumbItem** out, int capacity) {
  IPaneView* view = CurrentView();
  return view ? view->GetSelectedDocs(out, capacity) : 0;
}

void CDataShowPane::ClearView() {
  // The documents shown go: so does the one the quick property pane shows
  // (a folder without documents fills none that would tell it).
  RefreshQuickProperty(-2);
  IPaneView* view = CurrentView();
  if (!view) return;
  // The thumbnail list view is not emptied, only repainted. A view that repaints itself when
  // cleared returns early, which saves a second painting.
  if (view != m_thumbListView.get()) {
    view->RemoveAllItems();
    if (view->RepaintsWhenCleared()) return;
  }
  view->Window()->Refresh();
  // Paints at once instead of waiting for the next paint message, so the old documents do not
  // linger during a long load.
  view->Window()->Update();
}

void CDataShowPane::SelectAll() {
  // Search results are not selected as a whole.
  if (TheFilingStore().CurrentFolder().NodeKind == NODE_SEARCH_RESULTS) return;
  if (IPaneView* view = CurrentView()) view->SelectAll();
}

// Scrolls to the item even when select is false; the flag decides only whether it becomes the sole
// selection.
void CDataShowPane::SelectItem(int id, bool select) {
  IPaneView* view = CurrentView();
  if (!view) return;
  CWaitCursor wait;
  view->ScrollIntoView(id);
  if (select) view->SelectOnly(id);
}

// Covers modes 1 to 6 only; an id that is not among the displayed items is ignored.
void CDataShowPane::RefreshItem(int id) {
  if (m_viewMode < 1 || m_viewMode > 6) return;
  ThumbItem* item = DisplayedItems().FindById(id);
  if (item) CurrentView()->RefreshItem(item);
}

void CDataShowPane::ReloadItem(int id) {
  if (m_viewMode >= 1 && m_viewMode <= 5) m_thumbView->ReloadItem(id);
}

void CDataShowPane::RedrawItem(int id) {
  if (IPaneView* view = CurrentView()) view->RedrawItem(id);
}

// Posted rather than sent, so the call returns before the view has arranged anything.
void CDataShowPane::ArrangeEvenly() {
  if (m_viewMode >= 1 && m_viewMode <= 5)
    PostMessage(platform::ui::GetHwnd(m_thumbView->Window()), WM_COMMAND, ID_ARRANGE_EVENLY, 0);
}

// For a stack, the date is set and stored on StackRecord, while the document opened is the one in
// ShownRecord.
void CDataShowPane::OpenItem(int id) {
  ThumbItem* item = DisplayedItems().FindById(id);
  if (!item) return;
  if (item->IsStack) {
    // The stack's reference date: today at midnight.
    item->StackRecord.AccessDateTime = TodayAtMidnight();
    TheFilingStore().Db().UpdateItemFields(8, item->StackRecord);
  }
  if (m_host.openDocument) m_host.openDocument(item->ShownRecord.ItemNo);
}

void CDataShowPane::RefreshQuickProperty(int id) {
  // What the pane is told now (the document under the pointer) is newer
  // than a change of the selection still waiting to be shown.
  m_selectionPending = false;
  if (m_host.updateQuickProperty) m_host.updateQuickProperty(id);
}

void CDataShowPane::ShowQuickPropertyAgain(int id) {
  if (m_host.showQuickPropertyAgain) {
    m_host.showQuickPropertyAgain(id);
    return;
  }
  // The frame shows a document again only for another id: passing through
  // none makes it show the new title. A change of the selection waiting to
  // be shown is still shown after it.
  if (!m_host.updateQuickProperty) return;
  // Calls the host directly, because RefreshQuickProperty would drop the waiting selection.
  m_host.updateQuickProperty(0);
  m_host.updateQuickProperty(id);
}

// Gathers a burst of changes into one message. m_selectionPosted says that a message is in the
// queue, m_selectionPending that there is still something to show. An id of 0 keeps the newest id
// known so far: calls with 5, 0 and 7 post one message and leave 7, while 5 and then 0 leave 5.
void CDataShowPane::SelectionChanged(int selectedId) {
  if (!m_selectionPending) m_newlySelected = 0;
  if (selectedId) m_newlySelected = selectedId;
  m_selectionPending = true;
  if (m_selectionPosted) return;
  m_selectionPosted = true;
  PostMessage(platform::ui::GetHwnd(this), WM_DATAPANE_SELECTION, 0, 0);
}

LRESULT CDataShowPane::OnSelectionChanged(WPARAM, LPARAM) {
  // Cleared first, so that a change arriving while this one is handled posts a message of its own.
  m_selectionPosted = false;
  if (!m_selectionPending) return 0;
  const int newest = std::exchange(m_newlySelected, 0);
  IPaneView* view = CurrentView();
  // Room for every displayed item, and for at least one, so the buffer is never empty.
  std::vector<int> selected(static_cast<size_t>(std::max(DisplayedItems().GetSize(), 1)));
  const int count =
      view ? view->GetSelectedIds(selected.data(), static_cast<int>(selected.size())) : 0;
  selected.resize(static_cast<size_t>(std::max(count, 0)));
  if (selected.empty()) {
    RefreshQuickProperty(0);
    return 0;
  }
  // The newest item may have been deselected before the message arrived. With 3 and 5 selected and
  // 7 as the newest, 3 is shown. RefreshQuickProperty also clears the pending flag.
  const bool newestKept = std::find(selected.begin(), selected.end(), newest) != selected.end();
  RefreshQuickProperty(newestKept ? newest : selected.front());
  return 0;
}

void CDataShowPane::ShowItemCount(int count) {
  if (m_host.showItemCount) m_host.showItemCount(count);
}

std::string CDataShowPane::Caption() const {
  return m_host.appTitle ? m_host.appTitle() : std::string("Quillary");
}

void CDataShowPane::MessageBoxText(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK); }

// ---- thumbnails ----

void CDataShowPane::FitThumbSize(int w, int h, int* outW, int* outH) const {
  *outW = w;
  *outH = h;
  // Modes 1 and 7 and sizes that are not positive come back unchanged.
  if (w <= 0 || h <= 0 || m_viewMode < 2 || m_viewMode > 6) return;
  const double box = GetThumbBoxSize();
  const double rx = box / w;
  const double ry = box / h;
  // The smaller ratio wins, so the whole image fits the box and keeps its proportions; small
  // images are enlarged. In mode 3 the box is 117: for 234 x 100, rx is 0.5 and ry 1.17, which
  // gives 117 x 50.
  if (rx > ry) {
    *outW = static_cast<int>(w * ry + 0.5);
    *outH = static_cast<int>(box);
  } else {
    *outW = static_cast<int>(box);
    *outH = static_cast<int>(h * rx + 0.5);
  }
}

// Each failure returns before the last line, so the target keeps the picture it had.
void CDataShowPane::DecodeThumbnail(ThumbItem* target, const ThumbRecord& record, int) {
  namespace img = platform::imaging;
  if (!target || record.ThumbData.empty()) return;
  img::CImage picture;
  if (img::LoadMemory(record.ThumbData.data(), record.ThumbData.size(), 0, 0, picture) != 0) return;
  int width = record.ThumbSizeX;
  int height = record.ThumbSizeY;
  // If either recorded dimension is 0, the picture keeps its decoded size.
  const bool resize = width != 0 && height != 0;
  if (resize) FitThumbSize(width, height, &width, &height);
  // A greyscale picture is resized first and then brought to 8 bits. A colour picture below 16
  // bits is raised to 24 before the resize; deeper ones keep their depth.
  if (picture.IsGreyscale()) {
    if (resize && img::Resize(picture, width, height, 2) != 0) return;
    if (picture.Bits() != 8 && img::ToGreyscale(picture) != 0) return;
  } else {
    if (picture.Bits() < 16 && img::ConvertDepth(picture, 24) != 0) return;
    if (resize && img::Resize(picture, width, height, 2) != 0) return;
  }
  // The picture is handed over as a BMP in memory, written at its current depth.
  std::vector<std::uint8_t> bmp;
  if (img::SaveMemory(picture, img::kFormatBmp, picture.Bits(), 0, bmp) != 0) return;
  target->Picture.SetDib(bmp.data(), bmp.size());
}
