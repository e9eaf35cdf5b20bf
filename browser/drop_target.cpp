#include "browser/drop_target.h"

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/item_drag.h"
#include "common/file_transfer.h"
#include "dialogs/dlg_fileop_progress.h"
#include "docfiles/doc_clipboard.h"
#include "docfiles/doc_import.h"
#include "docfiles/doc_transfer.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"

namespace {

constexpr char kImportCaption[] = "インポート";
// Every effect the pane carries out.
constexpr int kPaneEffects = DROP_COPY | DROP_SHORTCUT | DROP_MOVE | DROP_PLACE | DROP_STACK;

DropStackHook& StackHook() {
  static DropStackHook hook;
  return hook;
}

DropMenuChooser& MenuChooser() {
  static DropMenuChooser chooser;
  return chooser;
}

bool IsDescendant(wxWindow* window, wxWindow* ancestor) {
  for (wxWindow* w = window; w; w = w->GetParent())
    if (w == ancestor) return true;
  return false;
}

// The node shown does not take drops: none, search results, a root
// category, or a node outside the real-folder tree.
bool IsClosedNode(LONG node) {
  return node == 0 || (node & NODE_SEARCH) != 0 || (node & NODE_LEVEL_ROOT) != 0 ||
         (node & NODE_GROUP_FOLDERS) == 0;
}

// Posts one line of scrolling to a view: the thumbnail view takes the
// scroll messages; a scrolled toolkit window scrolls by one unit.
void ScrollOneLine(wxWindow* window, bool takesMessages, bool vertical, int code) {
  if (takesMessages) {
    PostMessage(platform::ui::GetHwnd(window), vertical ? WM_VSCROLL : WM_HSCROLL,
                static_cast<WPARAM>(code), 0);
    return;
  }
  auto* scrolled = dynamic_cast<wxScrollHelper*>(window);
  if (!scrolled) return;
  const int step = code == SB_LINEDOWN ? 1 : -1;
  window->CallAfter([window, scrolled, vertical, step] {
    (void)window;
    int x = 0, y = 0;
    scrolled->GetViewStart(&x, &y);
    if (vertical)
      scrolled->Scroll(x, std::max(y + step, 0));
    else
      scrolled->Scroll(std::max(x + step, 0), y);
  });
}

// The command the user picks from the menu shown over `window` at `point`,
// 0 when none; the test chooser answers instead, and with message boxes
// scripted nothing is shown.
int ShowDropMenu(wxWindow* window, POINT point, const std::vector<DropMenuItem>& items) {
  if (MenuChooser()) return MenuChooser()(items);
  if (platform::ui::IsModalScriptingEnabled()) return DROP_NONE;
  wxMenu menu;
  constexpr int kBase = 1000;
  for (const DropMenuItem& item : items) {
    if (item.command < 0)
      menu.AppendSeparator();
    else
      menu.Append(kBase + item.command, platform::ui::ToWx(item.text));
  }
  const int chosen = window->GetPopupMenuSelectionFromUser(menu, wxPoint(point.x, point.y));
  return chosen >= kBase ? chosen - kBase : DROP_NONE;
}

}  // namespace

void SetDropStackHook(DropStackHook hook) { StackHook() = std::move(hook); }
void SetDropMenuChooserForTesting(DropMenuChooser chooser) { MenuChooser() = std::move(chooser); }

std::vector<DropMenuItem> BuildDropMenu(int allowedEffects) {
  static const struct {
    int code;
    const char* text;
  } kItems[] = {
      {DROP_COPY, "ここにコピー(&C)"}, {DROP_SHORTCUT, "ショートカットをここに作成(&S)"},
      {DROP_MOVE, "ここに移動(&M)"},   {DROP_PLACE, "ここに移動(&P)"},
      {DROP_STACK, "スタック(&S)"},
  };
  std::vector<DropMenuItem> items;
  for (const auto& item : kItems)
    if (allowedEffects & item.code) items.push_back({item.code, item.text});
  if (items.empty()) return items;
  items.push_back({-1, ""});
  items.push_back({0, "キャンセル"});
  return items;
}

CDataPaneDropTarget::CDataPaneDropTarget(CDataShowPane* pane, wxWindow* window,
                                         std::unique_ptr<IDropView> view)
    : wxDropTarget(MakeDocumentDropFormats()),
      m_pane(pane),
      m_window(window),
      m_view(std::move(view)) {}

CDataPaneDropTarget::~CDataPaneDropTarget() = default;

int CDataPaneDropTarget::ForeignAllowedEffects(const DropOffer& offer) {
  if (offer.documents) return DROP_COPY | DROP_MOVE;
  if (offer.files) return DROP_COPY | DROP_STANDARD_MOVE | DROP_SHORTCUT;
  return 0;
}

IDropView* CDataPaneDropTarget::ActiveView() const {
  return m_view ? m_view.get() : ThumbDropViewOf(m_pane);
}

bool CDataPaneDropTarget::IsOwnDrag() const {
  wxWindow* source = CurrentDragSource();
  return source && IsDescendant(source, m_pane);
}

POINT CDataPaneDropTarget::ToView(POINT point) const {
  IDropView* view = ActiveView();
  if (!view || view->Window() == m_window) return point;
  const wxPoint screen = m_window->ClientToScreen(wxPoint(point.x, point.y));
  const wxPoint client = view->Window()->ScreenToClient(screen);
  return POINT{client.x, client.y};
}

wxWindow* CDataPaneDropTarget::ScrollWindow() const {
  IPaneView* view = nullptr;
  switch (m_pane->GetViewMode()) {
    case VIEW_THUMB_LIST:
      view = m_pane->ThumbListView();
      break;
    case VIEW_LIST:
      view = m_pane->DocListView();
      break;
    default:
      view = m_pane->ThumbView();
      break;
  }
  return view ? view->Window() : nullptr;
}

int CDataPaneDropTarget::DragEnter(DWORD keyState, const DropOffer& offer, POINT point) {
  m_keyState = keyState;
  m_offer = offer;
  return DragOver(offer, point);
}

int CDataPaneDropTarget::DragOver(const DropOffer& offer, POINT point) {
  const int mode = m_pane->GetViewMode();
  int code = DROP_NONE;
  if (offer.documents) {
    if (mode < VIEW_MIXED || mode > VIEW_LIST) return DROP_NONE;
    if (IsOwnDrag()) {
      // The pane's own documents: placed or stacked by the thumbnail view;
      // the other views take no drop of them.
      IDropView* view = mode <= VIEW_LIST ? ActiveView() : nullptr;
      if (view) {
        const POINT at = ToView(point);
        code = view->TrackDragOver(at.x, at.y);
      }
    } else {
      // Documents of another window or program are copied into the folder:
      // the view's placement and stacking concern only its own thumbnails.
      code = DROP_COPY;
    }
  } else if (offer.files) {
    code = DROP_COPY;
  } else {
    return DROP_NONE;
  }

  CFilingStore& store = TheFilingStore();
  LONG kind = 0, number = 0;
  BYTE searchDesktop = 0;
  store.GetCurrentDesktop(&kind, &number, &searchDesktop);
  if (searchDesktop || IsClosedNode(store.CurrentFolder().NodeKind)) return DROP_NONE;
  if ((kind & NODE_PLACE_MASK) == NODE_PLACE_REMOVABLE) {
    const DesktopRegistration* registration =
        store.GetDesktopRegistration(CFilingStore::DesktopKindOf(kind), number);
    if (!registration || registration->ReadOnly) {
      if (code == DROP_COPY || code == DROP_STANDARD_MOVE || code == DROP_MOVE) code = DROP_NONE;
    }
  }
  return code;
}

void CDataPaneDropTarget::DragLeave() {
  const int mode = m_pane->GetViewMode();
  if (mode >= VIEW_MIXED && mode <= VIEW_LIST) {
    if (IDropView* view = ActiveView()) view->EndDragOver();
  }
}

int CDataPaneDropTarget::DragScroll(POINT point) {
  wxWindow* window = ScrollWindow();
  if (!window || !window->IsShown()) return 0;
  IDropView* view = ActiveView();
  const bool thumbView =
      view && view->Window() == window && m_pane->GetViewMode() <= VIEW_THUMB_LIST;
  bool hasV = false, hasH = false;
  if (thumbView) {
    hasV = view->HasVScroll();
    hasH = view->HasHScroll();
  } else if (auto* scrolled = dynamic_cast<wxScrollHelper*>(window)) {
    const wxSize virt = scrolled->GetTargetWindow()->GetVirtualSize();
    const wxSize client = window->GetClientSize();
    hasV = virt.y > client.y;
    hasH = virt.x > client.x;
  }
  const wxPoint at = window->ScreenToClient(m_window->ClientToScreen(wxPoint(point.x, point.y)));
  const wxSize size = window->GetClientSize();
  const int band = GetSystemMetrics(SM_CYHSCROLL);
  const int side = GetSystemMetrics(SM_CXVSCROLL);
  if (hasV) {
    if (at.y >= size.y - band)
      ScrollOneLine(window, thumbView, true, SB_LINEDOWN);
    else if (at.y < band)
      ScrollOneLine(window, thumbView, true, SB_LINEUP);
  }
  if (hasH) {
    if (at.x >= size.x - side)
      ScrollOneLine(window, thumbView, false, SB_LINERIGHT);
    else if (at.x < side)
      ScrollOneLine(window, thumbView, false, SB_LINELEFT);
  }
  return 0;
}

void CDataPaneDropTarget::Refuse(const char* text) {
  wxWindow* top = wxGetTopLevelParent(m_pane);
  MessageBox(platform::ui::GetHwnd(top), text, kImportCaption, MB_OK);
}

int CDataPaneDropTarget::CarryOutInView(int effect, POINT point) {
  const int mode = m_pane->GetViewMode();
  if (mode < VIEW_MIXED || mode > VIEW_THUMB_LIST) return effect;
  IDropView* view = ActiveView();
  // Only the pane's own drag has thumbnails here to place or stack.
  if (!view || !IsOwnDrag()) return DROP_NONE;
  const POINT at = ToView(point);
  view->HideDragFrames(at.x, at.y);
  bool done = false;
  if (effect == DROP_PLACE) {
    view->MoveDraggedItems(at.x, at.y);
    done = true;
  } else {
    const int target = view->DropTargetId();
    done = target != 0 && StackHook() && StackHook()(m_pane, target);
  }
  view->EndDragOver();
  m_pane->ArrangeItems(0, true);
  if (!done) return DROP_NONE;
  m_carriedOut = true;
  SetDragDropEffect(effect);
  return effect;
}

void CDataPaneDropTarget::ExpandTreeAndShowFolder() {
  ExpandSelectedTreeNodeAgain(m_pane);
  TheFilingStore().NotifyCurrentChanged(0, false);
}

int CDataPaneDropTarget::DropEx(int defaultEffect, int allowedEffects, POINT point,
                                const DroppedData& data) {
  m_carriedOut = false;
  const int effect =
      ChooseDropEffect(m_window, point, m_keyState, defaultEffect, allowedEffects, kPaneEffects);
  if (effect == DROP_CANCELLED || (!data.documents && data.files.empty())) {
    DragLeave();
    return DROP_NONE;
  }
  if (effect == DROP_PLACE || effect == DROP_STACK) return CarryOutInView(effect, point);
  DragLeave();

  CFilingStore& store = TheFilingStore();
  if (wxWindow* top = wxGetTopLevelParent(m_pane)) SetForegroundWindow(platform::ui::GetHwnd(top));
  FolderRecord folder;
  NodeLocation condition;
  store.GetCurrentRecords(&folder, &condition);
  const LONG node = folder.NodeKind;
  if (node == 0) {
    Refuse("最初にインポート先を選択してください。");
    return DROP_NONE;
  }
  if (node & NODE_SEARCH) {
    Refuse("検索結果にはインポートできません。");
    return DROP_NONE;
  }
  if ((node & NODE_LEVEL_ROOT) || !(node & NODE_GROUP_FOLDERS)) {
    Refuse("ここにはインポートできません。");
    return DROP_NONE;
  }
  LONG kind = 0, number = 0;
  store.GetCurrentDesktop(&kind, &number, nullptr);
  if ((kind & NODE_PLACE_MASK) == NODE_PLACE_REMOVABLE) {
    const DesktopRegistration* registration =
        store.GetDesktopRegistration(CFilingStore::DesktopKindOf(kind), number);
    if (!registration) return DROP_NONE;
    if (registration->ReadOnly) {
      Refuse("このメディアにはインポートできません。");
      return DROP_NONE;
    }
  }

  // Files dropped on a freely arranged view take the drop point.
  bool hasPosition = false;
  POINT position{0, 0};
  const int mode = m_pane->GetViewMode();
  if (mode >= VIEW_MIXED && mode <= VIEW_EXTRA_LARGE) {
    if (IDropView* view = ActiveView()) {
      const POINT at = ToView(point);
      const POINT scroll = view->ScrollPosition();
      position = POINT{at.x + scroll.x, at.y + scroll.y};
      hasPosition = true;
    }
  }
  const int operation = DropOperationOf(effect);
  if (operation == 0 || !TransferDrop(operation, folder, data, hasPosition ? &position : nullptr))
    return DROP_NONE;
  m_carriedOut = true;
  if (IsOwnDrag()) SetDragDropEffect(effect);
  ExpandTreeAndShowFolder();
  return DROP_NONE;
}

// ---- the toolkit ----

DropOffer CDataPaneDropTarget::ProbeOffer() { return ProbeDropOffer(*this); }

wxDragResult CDataPaneDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult) {
  m_leavePending = false;
  m_dropping = false;
  m_offer = ProbeOffer();
  const DWORD keys = wxGetMouseState().RightIsDown() ? DROP_KEY_RBUTTON : 0;
  DragScroll(POINT{x, y});
  m_lastCode = DragEnter(keys, m_offer, POINT{x, y});
  return DropCodeToToolkit(m_lastCode);
}

wxDragResult CDataPaneDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
  DragScroll(POINT{x, y});
  m_lastCode = DragOver(m_offer, POINT{x, y});
  return DropCodeToToolkit(m_lastCode);
}

void CDataPaneDropTarget::OnLeave() {
  // The toolkit tells a leave just before every drop too: the view keeps its
  // drop target marked until it is clear that no drop follows.
  m_leavePending = true;
  m_window->CallAfter([this] {
    if (m_leavePending && !m_dropping) DragLeave();
    m_leavePending = false;
  });
}

bool CDataPaneDropTarget::OnDrop(wxCoord, wxCoord) {
  // A right-button drop is asked about (and refused with its reason) even
  // where the pointer showed no drop.
  const bool wanted = m_lastCode != DROP_NONE ||
                      ((m_keyState & DROP_KEY_RBUTTON) && (m_offer.documents || m_offer.files));
  if (!wanted) DragLeave();
  return wanted;
}

wxDragResult CDataPaneDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
  DroppedData data = ReadDroppedData(*this);
  const int allowed = DragSourceEffects(m_offer);
  if (!IsOwnDocumentDrag()) {
    // Another program's drag: the data is here, and its source is told the
    // end of its drag now. The drop menu, the messages and the import run
    // after the toolkit's drop handler, with the drag over: none of their
    // windows and loops runs inside the handler.
    const int code = m_lastCode;
    const DWORD keys = m_keyState;
    m_window->CallAfter([this, code, allowed, keys, at = POINT{x, y}, data = std::move(data)] {
      m_keyState = keys;
      DropEx(code, allowed, at, data);
    });
    return DropCodeToToolkit(code);
  }
  DropEx(m_lastCode, allowed, POINT{x, y}, data);
  m_dropping = false;
  // Whatever the drop did, the source removes nothing itself: a move was
  // carried out here.
  return m_carriedOut ? wxDragCopy : wxDragNone;
}

// ---- installation and helpers ----

void ExpandSelectedTreeNodeAgain(CDataShowPane* pane) {
  auto* browser = pane ? dynamic_cast<CBrowserWnd*>(pane->GetParent()) : nullptr;
  IFolderTree* tree = browser ? browser->GetFolderTree() : nullptr;
  auto* control = tree ? dynamic_cast<wxTreeCtrl*>(tree->Window()) : nullptr;
  if (!control) return;
  const wxTreeItemId item = control->GetSelection();
  if (!item.IsOk() || item == control->GetRootItem()) return;
  control->CollapseAndReset(item);
  control->SetItemHasChildren(item, true);
  control->Expand(item);
}

IDropView* ThumbDropViewOf(CDataShowPane* pane) {
  IPaneView* view = nullptr;
  if (pane)
    view = pane->GetViewMode() == VIEW_THUMB_LIST
               ? pane->ThumbListView()
               : (pane->GetViewMode() == VIEW_LIST ? pane->DocListView() : pane->ThumbView());
  if (!view || !view->Window()) return nullptr;
  auto* target = dynamic_cast<CDataPaneDropTarget*>(view->Window()->GetDropTarget());
  return target ? target->OwnView() : nullptr;
}

void InstallDataPaneDropTargets(CDataShowPane* pane) {
  if (!pane) return;
  pane->SetDropTarget(new CDataPaneDropTarget(pane, pane, nullptr));
  for (IPaneView* view : {pane->ThumbView(), pane->ThumbListView(), pane->DocListView()}) {
    if (!view || !view->Window()) continue;
    if (dynamic_cast<CDataPaneDropTarget*>(view->Window()->GetDropTarget())) continue;
    view->Window()->SetDropTarget(new CDataPaneDropTarget(pane, view->Window(), nullptr));
  }
}

// ---- shared by the document drop targets ----

wxDataObject* MakeDocumentDropFormats() {
  auto* composite = new wxDataObjectComposite;
  composite->Add(new wxCustomDataObject(DocumentClipboardFormat()), true);
  composite->Add(new wxCustomDataObject(FileListFormat()));
  return composite;
}

DropOffer ProbeDropOffer(wxDropTarget& target) {
  DropOffer offer;
  target.SetDataObject(new wxCustomDataObject(DocumentClipboardFormat()));
  offer.documents = target.GetMatchingPair() != wxFormatInvalid;
  target.SetDataObject(new wxCustomDataObject(FileListFormat()));
  offer.files = target.GetMatchingPair() != wxFormatInvalid;
  // The data asked for at the drop: the private block when offered, else
  // the file list.
  if (offer.documents)
    target.SetDataObject(new wxCustomDataObject(DocumentClipboardFormat()));
  else if (!offer.files)
    target.SetDataObject(MakeDocumentDropFormats());
  return offer;
}

DroppedData ReadDroppedData(wxDropTarget& target) {
  DroppedData data;
  if (!target.GetData()) return data;
  auto* custom = dynamic_cast<wxCustomDataObject*>(target.GetDataObject());
  if (custom && custom->GetFormat() == DocumentClipboardFormat()) {
    const auto* bytes = static_cast<const std::uint8_t*>(custom->GetData());
    data.documents = true;
    data.block.assign(bytes, bytes + custom->GetSize());
  } else if (custom) {
    data.files =
        ParseUriList(std::string(static_cast<const char*>(custom->GetData()), custom->GetSize()));
  }
  return data;
}

bool IsOwnDocumentDrag() { return CurrentDragSource() != nullptr; }

int DragSourceEffects(const DropOffer& offer) {
  if (CurrentDragSource()) return CurrentDragAllowedEffects();
  return CDataPaneDropTarget::ForeignAllowedEffects(offer);
}

int ChooseDropEffect(wxWindow* window, POINT point, DWORD entryKeys, int defaultEffect,
                     int allowedEffects, int takenEffects) {
  const int offered = allowedEffects & takenEffects;
  if (!(entryKeys & DROP_KEY_RBUTTON)) return defaultEffect & offered;
  const std::vector<DropMenuItem> items = BuildDropMenu(offered);
  if (items.empty()) return DROP_CANCELLED;
  const int chosen = ShowDropMenu(window, point, items);
  // Only an item of the menu counts (Cancel and a closed menu are 0).
  return chosen != DROP_NONE && (chosen & offered) == chosen ? chosen : DROP_CANCELLED;
}

int DropOperationOf(int effect) {
  switch (effect) {
    case DROP_COPY:
      return DOC_OP_COPY;
    case DROP_MOVE:
      return DOC_OP_MOVE;
    case DROP_SHORTCUT:
      return DOC_OP_SHORTCUT;
    default:
      return 0;
  }
}

bool TransferDrop(int operation, const FolderRecord& folder, const DroppedData& data,
                  const POINT* position) {
  if (!data.documents) {
    ImportDroppedFiles(operation, folder, data.files, position != nullptr,
                       position ? position->x : 0, position ? position->y : 0);
    return true;
  }
  std::vector<DocumentClipboardEntry> entries;
  if (!ParseDocumentClipboardBlock(data.block.data(), data.block.size(), entries)) {
    // A block that does not hold what it says names no document of ours.
    AfxMessageBox(SourceNotFoundMessage(operation).c_str(), MB_OK);
    return false;
  }
  TransferDroppedDocuments(TheFilingStore(), operation, folder, std::move(entries));
  return true;
}

wxDragResult DropCodeToToolkit(int code) {
  switch (code) {
    case DROP_NONE:
      return wxDragNone;
    case DROP_SHORTCUT:
      return wxDragLink;
    case DROP_STANDARD_MOVE:
      return wxDragMove;
    default:
      // The program's own moves, placements and stacks of documents are
      // carried out here and told to the source through its own effect: the
      // toolkit sees a copy, the one effect a drag of documents offers.
      return wxDragCopy;
  }
}
