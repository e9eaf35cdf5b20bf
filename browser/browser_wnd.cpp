/*
 * Builds and runs the window that holds the folder tree, its mode box, the data pane, the quick
 * property pane and the hidden viewer. Create makes the children in a fixed order and joins them
 * with callbacks, so a tree selection leads to the pane and a pane operation comes back through a
 * chain of handlers. The splitter position is the shared state of layout, painting and mouse
 * handling: a drag only moves a bar, and the layout follows on release. Menu commands are mostly
 * posted to the pane as numbered operations, not carried out here. Viewer mode hands the whole
 * client area to the viewer, and the settings are saved once, when the window goes.
 */
#include "browser/browser_wnd.h"
#include "browser/mail_send.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "app/app_globals.h"
#include "browser/doc_duplicate.h"
#include "browser/doc_operations.h"
#include "browser/drop_target.h"
#include "browser/ocr_command.h"
#include "browser/launch_send.h"
#include "browser/list_pane_view.h"
#include "browser/quick_prop_pane.h"
#include "browser/plain_views.h"
#include "browser/thumb_pane_view.h"
#include "common/file_utils.h"
#include "common/folder_lock.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "dialogs/dlg_work_progress.h"
#include "dialogs/refresh_dialog.h"
#include "output/ui/keyword_command.h"
#include "platform/registry/profile.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "views/small_controls.h"
#include "views/tree_mode_combo.h"

namespace {

// Held in a function so that it is constructed on first use, whatever the order in which static
// objects elsewhere are initialised.
FolderTreeFactory& TreeFactory() {
  static FolderTreeFactory factory;
  return factory;
}

constexpr int kDefaultSplitter = 230;
// Least width in pixels kept on either side of the splitter, both while dragging and in the
// layout.
constexpr int kMinSide = 200;

const char* const kBrowser = "Browser";

// A COLORREF has red in its lowest byte: RGB(127, 157, 185) is 0xB99D7F and comes apart again as
// 127, 157 and 185.
wxColour ToColour(COLORREF c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

// Create reads the factory once, so it has to be set before the window is created; later changes
// do not affect a tree that exists.
void SetFolderTreeFactory(FolderTreeFactory factory) { TreeFactory() = std::move(factory); }
const FolderTreeFactory& GetFolderTreeFactory() { return TreeFactory(); }

// One profile object serves all calls. It is configured inside the initialiser, so no caller can
// see it without its registry key.
CProfile& BrowserProfile() {
  static CProfile profile = [] {
    CProfile p("Quillfile7");
    p.SetRegistryKey("Veltrasoft");
    return p;
  }();
  return profile;
}

// clang-format off
wxBEGIN_EVENT_TABLE(CBrowserWnd, wxWindow)
  EVT_SIZE(CBrowserWnd::OnSize)
  EVT_PAINT(CBrowserWnd::OnPaint)
  EVT_SET_FOCUS(CBrowserWnd::OnSetFocus)
  EVT_MOTION(CBrowserWnd::OnMouseMove)
  EVT_LEFT_DOWN(CBrowserWnd::OnLeftDown)
  EVT_LEFT_UP(CBrowserWnd::OnLeftUp)
  EVT_SET_CURSOR(CBrowserWnd::OnSetCursor)
  EVT_MENU_RANGE(ID_VIEW_LIST, ID_VIEW_THUMB_LIST, CBrowserWnd::OnDisplayCommand)
  EVT_UPDATE_UI_RANGE(ID_VIEW_LIST, ID_VIEW_THUMB_LIST, CBrowserWnd::OnUpdateDisplayCommand)
  EVT_MENU_RANGE(ID_CATEGORY_NONE, ID_CATEGORY_KIND, CBrowserWnd::OnDisplayCommand)
  EVT_UPDATE_UI_RANGE(ID_CATEGORY_NONE, ID_CATEGORY_KIND, CBrowserWnd::OnUpdateDisplayCommand)
  EVT_MENU(ID_REFRESH, CBrowserWnd::OnRefreshCommand)
  EVT_MENU(ID_REFRESH_ADDED_DESKTOP, CBrowserWnd::OnRefreshAddedDesktopCommand)
  EVT_MENU(ID_UPDATE_ALL_THUMBNAILS, CBrowserWnd::OnUpdateAllThumbnailsCommand)
  EVT_MENU(ID_COPY_DOCUMENTS, CBrowserWnd::OnClipboardCommand)
  EVT_MENU(ID_PASTE_DOCUMENTS, CBrowserWnd::OnClipboardCommand)
  EVT_MENU(ID_OCR_DOCUMENTS, CBrowserWnd::OnOcrCommand)
  EVT_MENU(ID_CONVERT_TO_PDF, CBrowserWnd::OnConvertToPdfCommand)
  EVT_MENU(ID_CONVERT_TO_IMAGES, CBrowserWnd::OnConvertToImagesCommand)
  EVT_MENU(ID_KEYWORD_SEARCH, CBrowserWnd::OnKeywordSearchCommand)
  EVT_MENU(ID_SEND_MAIL, CBrowserWnd::OnSendMailCommand)
  EVT_MENU_RANGE(ID_CATEGORY_FIRST, ID_CATEGORY_LAST, CBrowserWnd::OnJumpToCategory)
  // The document commands and their states (browser_commands.cpp).
  EVT_MENU(resources::cmd::ID_DELETE, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_EDIT_SELECT_ALL, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_EXPORT, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_PROPERTIES, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_DUPLICATE, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_UNSTACK_ONE_PAGE, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_UNSTACK_ALL_PAGES, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_STACK, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_ROTATE_RIGHT, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_ROTATE_180, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_ROTATE_LEFT, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_UPDATE_THUMBNAILS, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_PAGE_ORDER, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_ARRANGE_EVENLY, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_ENCRYPT, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_DECRYPT, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_OPEN, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_CHANGE_TITLE, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_JOIN_IMAGES, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_CATEGORY_JUMP, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_AUTO_ARRANGE, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_SORT_TITLE, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_SORT_ISSUE_DATE, CBrowserWnd::OnDocumentCommand)
  EVT_MENU(resources::cmd::ID_SORT_REFERENCE_DATE, CBrowserWnd::OnDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_DELETE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_EDIT_SELECT_ALL, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_EXPORT, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_PROPERTIES, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_DUPLICATE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_UNSTACK_ONE_PAGE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_UNSTACK_ALL_PAGES, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_STACK, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_ROTATE_RIGHT, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_ROTATE_180, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_ROTATE_LEFT, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_UPDATE_THUMBNAILS, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_PAGE_ORDER, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_ARRANGE_EVENLY, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_ENCRYPT, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_DECRYPT, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_OPEN, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_CHANGE_TITLE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_JOIN_IMAGES, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_CATEGORY_JUMP, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_AUTO_ARRANGE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_SORT_TITLE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_SORT_ISSUE_DATE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_SORT_REFERENCE_DATE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_COPY, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_PASTE, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_SEND_MAIL, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_OCR, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_TO_PDF, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_TO_IMAGES, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_KEYWORD_SEARCH, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_REFRESH, CBrowserWnd::OnUpdateDocumentCommand)
  EVT_UPDATE_UI(resources::cmd::ID_UPDATE_ALL_THUMBNAILS, CBrowserWnd::OnUpdateDocumentCommand)
wxEND_EVENT_TABLE()
    // clang-format on

    CBrowserWnd::CBrowserWnd() = default;

// Undoes what Create installed outside this window. The store's notify target is cleared only if
// it is still this pane, so a target set since then is kept. SaveSettings has no effect if the
// destroy event has already saved.
CBrowserWnd::~CBrowserWnd() {
  SaveSettings();
  if (TheFilingStore().GetNotifyTarget() == m_pane) TheFilingStore().SetNotifyTarget(nullptr);
  InstallSameFolderDuplicate(nullptr);
  // The tree's window is a child; its interface goes before the children.
  m_tree.release();
}

// Creates the children in an order the later steps rely on: the box copies the tree's font, the
// operation handlers use the pane, and the splitter position is loaded once all the panes exist.
// False means the window, the pane's views or the viewer could not be created, and the remaining
// steps are not done.
bool CBrowserWnd::Create(wxWindow* parent, int id, BrowserHost host) {
  m_host = std::move(host);
  // The toolkit takes window ids up to 32767; the frame's pane id (59648)
  // names no command, so such an id is left to the toolkit.
  if (id > 32767) id = wxID_ANY;
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                        wxBORDER_SUNKEN | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE))
    return false;
  // wxWidgets then leaves the background to the paint handler, which clears it itself; erasing it
  // beforehand would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  DisplayedItems();  // the collection the store holds

  // 2. The folder tree.
  auto onSelChanged = [this] { OnTreeSelChanged(); };
  // The plain tree steps in both when no factory is set and when the factory returns nothing, so
  // m_tree is used without a test from here on.
  if (TreeFactory()) m_tree = TreeFactory()(this, IDC_FOLDER_TREE, onSelChanged);
  if (!m_tree) m_tree = MakePlainFolderTree(this, IDC_FOLDER_TREE, onSelChanged);

  // 3. The tree-mode combo box with the tree's font.
  m_combo = new CTreeModeCombo(this, IDC_TREE_MODE_COMBO);
  m_combo->FillModes();
  m_combo->SetFontCopy(m_tree->Window()->GetFont());
  TreeModeComboHost comboHost;
  // These callbacks look up m_tree when they are called, so they work on the tree this window
  // holds at that time.
  comboHost.rebuild = [this](DWORD mode) { m_tree->Rebuild(static_cast<int>(mode), false); };
  comboHost.selectDesktop = [this](LONG kind, LONG number) {
    m_tree->SelectDesktopNode(kind, "", number);
  };
  comboHost.currentNode = [](LONG* kind, LONG* number) {
    BYTE flag = 0;
    TheFilingStore().GetCurrentDesktop(kind, number, &flag);
  };
  m_combo->SetHost(std::move(comboHost));

  // 4-5. The data pane.
  CProfile& profile = BrowserProfile();
  const bool autoSort = profile.GetProfileInt(kBrowser, "AutoSort", 0) != 0;
  const int fontSize = profile.GetProfileInt(kBrowser, "KankyoShowFontSize", 120);
  m_pane = new CDataShowPane;
  // A copy is changed, and m_host.pane keeps the host's own runOperation. That original is
  // captured as next and is asked last.
  DataPaneHost paneHost = m_host.pane;
  paneHost.runOperation = [this, next = m_host.pane.runOperation](int code, LPARAM argument) {
    // Operation 42 is taken here because the keyword search needs the window's host callbacks. Any
    // other code is offered to the handlers in turn, and the first that returns true ends the
    // chain; a code that none accepts goes to the host.
    if (code == 42) {
      KeywordSearch();
      return;
    }
    if (RunDocumentOperation(*m_pane, code, argument)) return;
    if (RunOcrOperation(*m_pane, code, argument)) return;
    if (RunThumbPaneOperation(m_pane, code, argument)) return;
    if (RunDocListOperation(m_pane, code, argument)) return;
    if (next) next(code, argument);
  };
  m_pane->SetHost(std::move(paneHost));
  InstallSameFolderDuplicate(m_pane);
  if (!m_pane->CreateViews(autoSort, fontSize, "DataShowPane", 0, this, IDC_DATA_PANE))
    return false;
  InstallDataPaneDropTargets(m_pane);
  // Documents dropped onto a document of the thumbnail view stack onto it.
  SetDropStackHook(DropStackOnThumbItem);

  // 6. The quick property pane.
  QuickPropertyHost quick;
  // The host keeps the height and the shown state of the quick property pane. The callbacks
  // therefore tell the host first and lay out afterwards, when RecalcLayout can read the new
  // height.
  quick.background = m_host.backgroundColour;
  quick.setHeight = [this](int height) {
    if (m_host.setQuickPropertyHeight) m_host.setQuickPropertyHeight(height);
    RecalcLayout();
  };
  quick.hide = [this] {
    if (m_host.hideQuickProperty) m_host.hideQuickProperty();
    RecalcLayout();
  };
  quick.focusDataPane = [this] { m_pane->SetFocus(); };
  quick.pointerLeftDocuments = [this] {
    if (m_host.updateQuickProperty) m_host.updateQuickProperty(0);
  };
  quick.browserHeight = [this] { return GetClientSize().y; };
  m_quickProperty = new CQuickPropertyPane(this, std::move(quick));

  // 7.
  m_tree->Window()->Show();
  m_combo->Show();
  m_quickProperty->Show(IsQuickPropertyShown());
  // Hidden until LoadSplitterPos has set its view mode, which then shows it.
  m_pane->Hide();

  // 8. The store shows folders through the data pane.
  TheFilingStore().SetNotifyTarget(m_pane);

  // 9.
  LoadSplitterPos();

  // 10. The viewer window (its own part of the program), hidden.
  m_viewer = new CViewerWnd;
  // The viewer's host is a copy in which only the empty entries are filled from the browser's
  // host, so whatever the caller set for the viewer wins. Bar numbers pass through ViewerBarId,
  // because the frame and the viewer number the bars differently.
  ViewerHost viewerHost = m_host.viewer;
  if (!viewerHost.owner) viewerHost.owner = m_host.frame;
  if (!viewerHost.showBar && m_host.showBar)
    viewerHost.showBar = [show = m_host.showBar](int bar, bool on) { show(ViewerBarId(bar), on); };
  if (!viewerHost.isBarVisible && m_host.isBarVisible)
    viewerHost.isBarVisible = [shown = m_host.isBarVisible](int bar) { return shown(ViewerBarId(bar)); };
  if (!viewerHost.enableMenu) viewerHost.enableMenu = m_host.enableTopMenu;
  if (!m_viewer->Create(this, wxID_ANY, std::move(viewerHost))) return false;
  m_viewer->Hide();
  // The viewer's commands, while viewer mode lasts.
  namespace cmd = resources::cmd;
  // Each pair is an inclusive id range; equal ends bind a single command. wxWidgets asks handlers
  // attached with Bind before those in the static event table, so an id found in both reaches the
  // viewer's handler first.
  for (const auto& [first, last] :
       {std::pair{cmd::ID_VIEWER_COMMAND_FIRST, cmd::ID_VIEWER_COMMAND_LAST},
        std::pair{cmd::ID_VIEWER_NAVIGATION_FIRST, cmd::ID_VIEWER_NAVIGATION_LAST},
        std::pair{cmd::ID_VIEWER_SHOW_IMAGE, cmd::ID_VIEWER_SHOW_TILED},
        std::pair{ID_TOGGLE_MAIN_BAR, ID_TOGGLE_MAIN_BAR},
        std::pair{cmd::ID_VIEWER_THUMBNAILS, cmd::ID_VIEWER_THUMBNAILS},
        std::pair{cmd::ID_SPREAD_BIND_LEFT, cmd::ID_SPREAD_TURN_RIGHT},
        std::pair{cmd::ID_VIEWER_READ_MODE, cmd::ID_VIEWER_SPREAD_MODE},
        std::pair{cmd::ID_VIEWER_EDIT_MODE, cmd::ID_VIEWER_EDIT_MODE},
        std::pair{ID_TOGGLE_EDIT_BAR, ID_TOGGLE_IMAGE_BAR}}) {
    Bind(wxEVT_MENU, &CBrowserWnd::OnViewerCommand, this, first, last);
    Bind(wxEVT_UPDATE_UI, &CBrowserWnd::OnUpdateViewerCommand, this, first, last);
  }
  Bind(wxEVT_DESTROY, &CBrowserWnd::OnWindowDestroy, this);
  return true;
}

// Destroy events of child windows travel up to their parents, so the sender is compared with this
// window; otherwise the first child to go would trigger the saving.
void CBrowserWnd::OnWindowDestroy(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() == this) SaveSettings();
}

// Runs at most once, from the destroy event or the destructor, whichever comes first. The flag is
// set only when a pane exists, since its sort setting is read here.
void CBrowserWnd::SaveSettings() {
  if (m_settingsSaved || !m_pane) return;
  m_settingsSaved = true;
  CProfile& profile = BrowserProfile();
  profile.WriteProfileInt(kBrowser, "SeparatePos", m_splitterPos);
  profile.WriteProfileInt(kBrowser, "AutoSort", m_pane->GetAutoSort() ? 1 : 0);
}

// ---- IBrowserWindow ----

void CBrowserWnd::RebuildFolderTree(int mode, bool reload) {
  if (m_tree) m_tree->Rebuild(mode, reload);
}

void CBrowserWnd::SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) {
  if (m_tree) m_tree->SelectDesktopNode(kind, path, id);
}

void CBrowserWnd::ShowFolderNode(const FolderRecord& folder) {
  if (m_tree) m_tree->SelectFolderNode(folder);
}

void CBrowserWnd::SelectSearchResultsNode() {
  if (m_tree) m_tree->SelectSearchResultsNode();
}

// Item numbers of the selected documents that can be printed. Types 5 and 9 count as images and
// depend on the images flag alone; the rest need the others flag and a listed extension. The
// selected output counts the whole selection, so with one image and one other document, images set
// and others not, it holds 2 while one number is returned.
std::vector<LONG> CBrowserWnd::GetPrintableSelection(const std::string& printExtensions,
                                                     bool images, bool others, int* selected) {
  std::vector<LONG> out;
  const int room = std::max(1, DisplayedItems().GetSize());
  std::vector<ThumbItem*> items(static_cast<size_t>(room));
  int count = m_pane->GetSelectedItems(items.data(), room);
  if (count < 0) count = 0;
  if (selected) *selected = count;
  for (int i = 0; i < count; ++i) {
    const ThumbItem* item = items[static_cast<size_t>(i)];
    const ItemRecord& shown = item->ShownRecord;
    const bool image = shown.ItemType == 5 || shown.ItemType == 9;
    const bool listed = IsThumbnailExtension(printExtensions, shown.Ext);
    // The page on view decides whether a stack qualifies, but the stack's own number is returned.
    if ((image && images) || (!image && others && listed))
      out.push_back(item->IsStack ? item->StackRecord.ItemNo : shown.ItemNo);
  }
  return out;
}

// The host fills in the target for the entry; if it has no such callback or returns false, nothing
// is sent.
void CBrowserWnd::SendToApplication(int entry) {
  LaunchTarget target;
  if (!m_pane || !m_host.launchEntry || !m_host.launchEntry(entry, target)) return;
  SendSelectionToApplication(*m_pane, target);
}

void CBrowserWnd::SelectDocument(LONG itemNo) {
  // An id of 0 or less means the document is not among the displayed ones, and the selection is
  // left alone.
  const int id = TheFilingStore().FindThumbItemId(itemNo);
  if (id > 0 && m_pane) m_pane->SelectItem(id, true);
}

// Returns item numbers, not display ids, in the form SelectDocuments takes back. An empty display
// is answered without asking the pane, as there would be no buffer to give it.
std::vector<LONG> CBrowserWnd::GetSelectedDocuments() {
  std::vector<LONG> itemNos;
  if (!m_pane) return itemNos;
  // Room for every displayed document: no view selects more.
  std::vector<ThumbItem*> items(static_cast<size_t>(DisplayedItems().GetSize()), nullptr);
  const int count =
      items.empty() ? 0 : m_pane->GetSelectedItems(items.data(), static_cast<int>(items.size()));
  for (int i = 0; i < count; ++i) {
    if (items[static_cast<size_t>(i)]) itemNos.push_back(items[static_cast<size_t>(i)]->OwnRecord().ItemNo);
  }
  return itemNos;
}

// Looks up the present id of each number and passes over documents that are not displayed. The
// first one found is scrolled into view, so the order of the list matters. The view gets the list
// even when it is empty.
void CBrowserWnd::SelectDocuments(const std::vector<LONG>& itemNos) {
  if (!m_pane) return;
  std::vector<int> ids;
  for (const LONG itemNo : itemNos) {
    if (const int id = TheFilingStore().FindThumbItemId(itemNo); id > 0) ids.push_back(id);
  }
  if (IPaneView* view = m_pane->CurrentView()) {
    if (!ids.empty()) view->ScrollIntoView(ids.front());
    view->SelectIds(ids);
  }
}

// The height the host reports is the only record of this state: a height of 0, or no callback,
// means hidden.
bool CBrowserWnd::IsQuickPropertyShown() const {
  return m_host.quickPropertyHeight && m_host.quickPropertyHeight() > 0;
}

HWND CBrowserWnd::GetQuickPropertyHwnd() const { return platform::ui::GetHwnd(m_quickProperty); }

int CBrowserWnd::GetComboSelItemData() const {
  return m_combo ? static_cast<int>(m_combo->GetSelectedMode()) : 0;
}

// ---- layout ----

void CBrowserWnd::LoadSplitterPos() {
  m_splitterPos = BrowserProfile().GetProfileInt(kBrowser, "SeparatePos", kDefaultSplitter);
  // Zero is replaced because RecalcLayout takes it to mean that no position is loaded yet, and
  // would never lay out the window.
  if (m_splitterPos == 0) m_splitterPos = kDefaultSplitter;
  m_pane->ClearModes();
  m_pane->SetViewMode(1, CATEGORY_NONE, false);
  m_pane->Show();
  // The first layout runs from the message loop, once the frame has sized
  // this window.
  CallAfter([this] { RecalcLayout(); });
}

void CBrowserWnd::RecalcLayout() {
  const wxSize client = GetClientSize();
  const int w = client.x;
  const int h = client.y;
  // In viewer mode the viewer fills the client area, and the other children keep their places
  // until the mode ends.
  if (m_viewerMode) {
    m_viewer->SetSize(0, 0, w, h);
    return;
  }
  // Size events can arrive while Create is still making the children. A position of 0 returns
  // here, before any child is used.
  if (m_splitterPos == 0 || w <= 0 || h <= 0) return;
  // With a width of 1000 a position of 900 becomes 800. Below twice the minimum the left side
  // wins: at 300, 230 is first cut to 100 and then raised to 200. The result is stored in the
  // member, so a position reduced by a narrow window stays reduced and is the one saved.
  m_splitterPos = std::max(std::min(m_splitterPos, w - kMinSide), kMinSide);
  const int s = m_splitterPos;
  Refresh(true);
  const int q = IsQuickPropertyShown() ? m_host.quickPropertyHeight() : 0;
  const int c = m_combo->GetSize().y;
  // With the splitter at 230, a box 24 high and a client height of 600, the tree starts at (9, 40)
  // and is 216 wide and 551 high. The strip left between it and the pane, which starts at 234, is
  // where the splitter is gripped.
  m_tree->Window()->SetSize(9, c + 16, std::max(0, s - 5 - 9), std::max(0, h - 9 - (c + 16)));
  // The pane keeps at least 100 pixels of height, and the quick property pane gets what is left.
  // At 600 with a wanted 150 the pane is 450 high; with a wanted 550 it stays at 100 and the other
  // gets 500.
  const int paneBottom = std::max(h - q, 100);
  m_pane->SetSize(s + 4, 0, std::max(0, w - (s + 4)), paneBottom);
  m_quickProperty->Show(q > 0);
  if (q > 0) m_quickProperty->SetSize(s + 4, paneBottom, std::max(0, w - (s + 4)), h - paneBottom);
  m_combo->SetSize(8, 8, std::max(0, s - 4 - 8), wxDefaultCoord);
}

// Eight pixels wide, with the right end excluded: a splitter at 230 is hit from 226 to 233. The
// strip stops 8 pixels short of the top and bottom edges.
bool CBrowserWnd::IsOnSplitter(int x, int y) const {
  const int h = GetClientSize().y;
  return x >= m_splitterPos - 4 && x < m_splitterPos + 4 && y >= 8 && y <= h - 8;
}

// The bar is 6 pixels wide and centred on x, so 230 covers 227 to 232.
void CBrowserWnd::ShowSplitBar(int x) {
  m_splitBar.Show(this, wxRect(x - 3, 9, 6, std::max(0, GetClientSize().y - 18)));
}

void CBrowserWnd::OnSize(wxSizeEvent& event) {
  event.Skip();
  RecalcLayout();
}

// The browser itself has nothing to type into: a focus that reaches it (the
// frame's, or a Tab from the folder tree) goes on to the viewer while it is
// shown, else to the data pane, which hands it to its current view.
void CBrowserWnd::OnSetFocus(wxFocusEvent& event) {
  event.Skip();
  // The shown test covers the time during creation when the pane is still hidden, and null covers
  // the time before it exists.
  wxWindow* next = m_viewerMode ? static_cast<wxWindow*>(m_viewer) : m_pane;
  if (next && next->IsShown()) next->SetFocus();
}

void CBrowserWnd::OnPaint(wxPaintEvent&) {
  // Made before the viewer-mode return as well: on Windows the paint DC is what marks the area as
  // painted, and without it paint messages would keep coming.
  wxPaintDC dc(this);
  if (m_viewerMode) return;
  const COLORREF background = m_host.backgroundColour ? m_host.backgroundColour() : 16775159;
  dc.SetBackground(wxBrush(ToColour(background)));
  dc.Clear();
  COLORREF border = RGB(127, 157, 185);
  CThemeHelper theme;
  COLORREF themed = 0;
  // The fixed colour stays in use unless the theme lookup succeeds.
  if (theme.GetClassThemeColor(this, "Listview", 1, 1, 3801, themed) == 1) border = themed;
  dc.SetPen(wxPen(ToColour(border)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // The frame is drawn one pixel outside the tree, on this window's own surface, because the area
  // under the children is clipped. The dividing line keeps one pixel left of the pane for the same
  // reason.
  const wxRect tree = m_tree->Window()->GetRect().Inflate(1);
  dc.DrawRectangle(tree);
  const int x = m_pane->GetPosition().x - 1;
  dc.DrawLine(x, 0, x, GetClientSize().y);
}

void CBrowserWnd::OnSetCursor(wxSetCursorEvent& event) {
  // Skipping the event elsewhere leaves the choice of pointer to the default handling.
  if (IsOnSplitter(event.GetX(), event.GetY()))
    event.SetCursor(wxCursor(wxCURSOR_SIZEWE));
  else
    event.Skip();
}

void CBrowserWnd::OnLeftDown(wxMouseEvent& event) {
  // Begin stands last in the condition, so a drag is started only over the splitter and outside
  // viewer mode. If it fails, the press is treated as an ordinary click.
  if (IsOnSplitter(event.GetX(), event.GetY()) && !m_viewerMode && m_splitterDrag.Begin(this)) {
    SetCursor(wxCursor(wxCURSOR_SIZEWE));
    m_dragging = true;
    m_dragPos = event.GetX();
    ShowSplitBar(m_dragPos);
  }
  event.Skip();
}

void CBrowserWnd::OnMouseMove(wxMouseEvent& event) {
  if (m_dragging) {
    // The drag position is kept within the same margins as the layout, so the bar does not offer a
    // place that the splitter could not take. The bar is redrawn only when the position changes,
    // and m_splitterPos stays untouched until release.
    int x = std::max(event.GetX(), kMinSide);
    x = std::min(x, GetClientSize().x - kMinSide);
    if (x != m_dragPos) {
      m_dragPos = x;
      ShowSplitBar(m_dragPos);
    }
  } else if (!m_viewerMode && m_host.updateQuickProperty) {
    // When no drag is on, the pointer over the browser's own surface has left the documents, and
    // the quick property pane is told so with 0.
    m_host.updateQuickProperty(0);
  }
  event.Skip();
}

// The bar goes, and the pointer the window showed during the drag: over the
// splitter it shows the resize pointer again by itself.
void CBrowserWnd::EndSplitterBar() {
  m_splitBar.Hide();
  m_dragging = false;
  SetCursor(wxNullCursor);
}

// The splitter stays where it was.
void CBrowserWnd::CancelSplitterDrag() {
  if (m_dragging) EndSplitterBar();
}

void CBrowserWnd::OnLeftUp(wxMouseEvent& event) {
  if (m_dragging) {
    // This clears m_dragging before End runs, so a CancelSplitterDrag arriving meanwhile does
    // nothing. The new position is taken over only if End reports that the drag was completed.
    EndSplitterBar();
    if (m_splitterDrag.End()) {
      m_splitterPos = m_dragPos;
      RecalcLayout();
    }
  }
  event.Skip();
}

// ---- commands ----

void CBrowserWnd::OnDisplayCommand(wxCommandEvent& event) {
  const int id = event.GetId();
  // The event table binds whole id ranges, and an id in them that names neither a view mode nor a
  // category is passed on.
  if (!ViewModeOfCommand(id) && !CategoryOfCommand(id)) {
    event.Skip();
    return;
  }
  m_pane->OnDisplayCommand(id);
}

void CBrowserWnd::OnUpdateDisplayCommand(wxUpdateUIEvent& event) {
  bool enabled = false, checked = false;
  // Both lookups return 0 for an id that is not theirs, so each command gets its state from
  // exactly one of the two pane methods.
  if (const int mode = ViewModeOfCommand(event.GetId())) {
    m_pane->UpdateViewModeCommand(mode, &enabled, &checked);
  } else if (const int category = CategoryOfCommand(event.GetId())) {
    m_pane->UpdateCategoryCommand(category, &enabled, &checked);
  } else {
    event.Skip();
    return;
  }
  event.Enable(enabled);
  event.Check(checked);
}

// Copy and paste of documents, from the keys or the menu: the data pane's
// operations 15 and 16, queued as the thumbnails' menus queue them.
void CBrowserWnd::OnClipboardCommand(wxCommandEvent& event) {
  if (!m_pane) return;
  // Only the two ids bound to this handler reach it, so whatever is not copy is paste.
  const WPARAM code = event.GetId() == ID_COPY_DOCUMENTS ? 15 : 16;
  PostMessage(platform::ui::GetHwnd(m_pane), WM_DATAPANE_OP, code, 0);
}

// OCR of the selection: the data pane's operation 5, which on a shared
// desktop runs under the documents' item locks.
void CBrowserWnd::OnOcrCommand(wxCommandEvent&) {
  if (m_pane) PostMessage(platform::ui::GetHwnd(m_pane), WM_DATAPANE_OP, 5, 0);
}

// The keyword search of the menu: the data pane's operation 42.
void CBrowserWnd::OnKeywordSearchCommand(wxCommandEvent&) {
  // The code comes back to this window through the operation chain set up in Create, which calls
  // KeywordSearch.
  if (m_pane) PostMessage(platform::ui::GetHwnd(m_pane), WM_DATAPANE_OP, 42, 0);
}

// Keywords of the selected documents' texts; the kept ones open the
// search sheet through the frame's search command.
void CBrowserWnd::KeywordSearch() {
  // One slot at least, so that the buffer exists even when nothing is displayed; only the first
  // count entries are passed on to the search.
  const int room = std::max(1, DisplayedItems().GetSize());
  std::vector<ThumbItem*> items(static_cast<size_t>(room));
  const int count = std::max(0, m_pane->GetSelectedItems(items.data(), room));
  std::vector<const ThumbItem*> selected(items.begin(), items.begin() + count);
  KeywordSearchHost host;
  if (m_host.searchEngine) host.engine = m_host.searchEngine();
  host.startSearch = m_host.startSearch;
  host.processImportQueue = [this] { ProcessImportQueue(); };
  RunKeywordSearch(selected, host);
}

// The selection's documents as the attachments of a new mail.
void CBrowserWnd::OnSendMailCommand(wxCommandEvent&) {
  if (m_pane && !m_viewerMode) SendSelectionByMail(*m_pane);
}

// A category of the views' menus: its heading scrolled into view.
void CBrowserWnd::OnJumpToCategory(wxCommandEvent& event) {
  // The ids follow the order of the categories, so the distance from the first id is the index:
  // the first gives 0.
  if (m_pane) m_pane->JumpToCategory(event.GetId() - ID_CATEGORY_FIRST);
}

std::string CBrowserWnd::Caption() const {
  return m_host.pane.appTitle ? m_host.pane.appTitle() : std::string("Quillary");
}

// Ends a busy stretch: methods that set AppBusy to 1 call this last. A host with an import queue
// gets the call and AppBusy is not touched here; without one the flag is cleared directly, or the
// program would stay busy.
void CBrowserWnd::ProcessImportQueue() {
  if (m_host.pane.processImportQueue)
    m_host.pane.processImportQueue();
  else
    AppBusy = 0;
}
