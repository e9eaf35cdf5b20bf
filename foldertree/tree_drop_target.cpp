/*
 * Decides what a drag over the folder tree may do and carries out the drop. The toolkit callbacks
 * turn positions and pressed keys into calls of DragEnter, DragOver and DragScroll, and the effect
 * last shown stays in m_lastEffect. OnDrop judges from it whether the data is wanted; OnData then
 * hands the data to DropEx, which tests the node again, resolves the target folder and starts the
 * transfer. The offer and the entry keys are recorded on entering, so OnEnter has to come first.
 */
#include "foldertree/tree_drop_target.h"

#include <wx/app.h>
#include <wx/time.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "foldertree/folder_tree.h"
#include "foldertree/node_kinds.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"

using namespace foldertree;

namespace {

constexpr char kImportCaption[] = "インポート";
// The effects the tree carries out: documents copied or moved, files
// copied.
constexpr int kTreeEffects = DROP_COPY | DROP_MOVE;

// DropEx tests the same three bits one at a time, so that it can name the reason for a refusal.
bool TakesDrops(LONG kind) {
  return !(kind & NODE_SEARCH) && !(kind & NODE_LEVEL_ROOT) && (kind & NODE_GROUP_FOLDERS);
}

}  // namespace

CFolderTreeDropTarget::CFolderTreeDropTarget(CFolderTree* tree)
    : wxDropTarget(MakeDocumentDropFormats()), m_tree(tree) {}

// Keeps at most one item highlighted. The old item is looked up with HasNodeItem first, because it
// may have left the tree since it was lit; an invalid item just clears the highlight.
void CFolderTreeDropTarget::Highlight(const wxTreeItemId& item) {
  if (m_highlighted == item) return;
  if (m_highlighted.IsOk() && m_tree->HasNodeItem(m_highlighted))
    m_tree->SetItemDropHighlight(m_highlighted, false);
  m_highlighted = item;
  if (item.IsOk()) m_tree->SetItemDropHighlight(item, true);
}

int CFolderTreeDropTarget::DragEnter(DWORD keyState, const DropOffer& offer, POINT point) {
  // The mouse button is already up when a drop arrives, so a right-button drag is recognised later
  // by the keys kept here.
  m_entryKeys = keyState;
  m_offer = offer;
  AllowScrollStep();
  return DragOver(keyState, offer, point);
}

int CFolderTreeDropTarget::DragOver(DWORD keyState, const DropOffer& offer, POINT point) {
  int flags = 0;
  wxTreeItemId node = m_tree->HitTest(wxPoint(point.x, point.y), flags);
  if (!node.IsOk()) node = m_tree->GetSelection();
  Highlight(node);
  if (!node.IsOk()) return 0;
  const LONG kind = KindOf(m_tree->GetNodeData(node));
  if (!TakesDrops(kind)) return 0;
  FolderNodeInfo info;
  if (m_tree->GetNodeInfo(node, &info) != 0) return 0;
  if ((info.desktopKind & NODE_PLACE_REMOVABLE) && info.registration.ReadOnly) return 0;
  int move = 0, standard = 0;
  if (offer.documents) {
    move = DROP_MOVE;
    CFilingStore& store = TheFilingStore();
    LONG currentKind = 0, number = 0;
    BYTE remember = 0;
    store.GetCurrentDesktop(&currentKind, &number, &remember);
    const bool realFolders = remember || (currentKind & NODE_GROUP_FOLDERS);
    const bool bothLocal =
        (currentKind & NODE_PLACE_LOCAL) && (info.desktopKind & NODE_PLACE_LOCAL);
    const bool sameDesktop =
        (currentKind & 0xFFFF) == (info.desktopKind & 0xFFFF) && number == info.number;
    // Documents move by default within one desktop or between two local ones, else they are
    // copied. From network desktop 1 to network desktop 2 bothLocal is false and the numbers
    // differ, which gives a copy.
    standard = realFolders && (bothLocal || sameDesktop) ? DROP_MOVE : DROP_COPY;
  } else if (offer.files) {
    move = standard = DROP_COPY;
  } else {
    return 0;
  }
  int effect = standard;
  // Control is tested first and wins when Shift is held as well.
  if (keyState & TREE_DROP_KEY_CONTROL)
    effect = DROP_COPY;
  else if (keyState & TREE_DROP_KEY_SHIFT)
    effect = move;
  // What the drag does not allow shows no drop (a drag from a read-only
  // desktop offers no move).
  return effect & DragSourceEffects(offer);
}

void CFolderTreeDropTarget::DragLeave() {
  Highlight(wxTreeItemId());
  AllowScrollStep();
}

int CFolderTreeDropTarget::DragScroll(POINT point) {
  const long long now = wxGetLocalTimeMillis().GetValue();
  // Zero lets a step through at once. After a step at 1000 ms, a call at 1299 is turned away and
  // one at 1300 may scroll.
  if (m_lastScroll != 0 && now - m_lastScroll < 300) return 0;
  const wxSize size = m_tree->GetClientSize();
  // The band is as high as a horizontal scroll bar: with a client height of 400 and a band of 17,
  // y from 383 on scrolls down and y below 17 scrolls up.
  const int band = GetSystemMetrics(SM_CYHSCROLL);
  int flags = 0;
  const wxTreeItemId hit = m_tree->HitTest(wxPoint(point.x, point.y), flags);
  if (!hit.IsOk()) return 0;
  wxTreeItemId next;
  if (point.y >= size.y - band)
    next = m_tree->GetNextVisible(hit);
  else if (point.y < band)
    next = m_tree->GetPrevVisible(hit);
  if (next.IsOk()) {
    m_lastScroll = now;
    m_tree->EnsureVisible(next);
  }
  return 0;
}

int CFolderTreeDropTarget::DropEx(int defaultEffect, int allowedEffects, POINT point,
                                  const DroppedData& data) {
  Highlight(wxTreeItemId());
  AllowScrollStep();
  const int effect =
      ChooseDropEffect(m_tree, point, m_entryKeys, defaultEffect, allowedEffects, kTreeEffects);
  if (effect == DROP_CANCELLED || (!data.documents && data.files.empty())) return 0;
  if (wxWindow* top = wxGetTopLevelParent(m_tree)) SetForegroundWindow(platform::ui::GetHwnd(top));

  auto refuse = [&](const char* text) {
    MessageBox(platform::ui::GetHwnd(m_tree), text, kImportCaption, MB_OK);
    return 0;
  };
  int flags = 0;
  const wxTreeItemId node = m_tree->HitTest(wxPoint(point.x, point.y), flags);
  if (!node.IsOk()) return refuse("ここにはインポートできません。");
  const LONG kind = KindOf(m_tree->GetNodeData(node));
  if (kind & NODE_SEARCH) return refuse("検索結果にはインポートできません。");
  if (!(kind & NODE_GROUP_FOLDERS)) return refuse("仮想フォルダにはインポートできません。");
  if (kind & NODE_LEVEL_ROOT) {
    if (kind & NODE_PLACE_LOCAL) return refuse("ローカルのルートにはインポートできません。");
    if (kind & NODE_PLACE_NETWORK) return refuse("ネットワークのルートにはインポートできません。");
    if (kind & NODE_PLACE_REMOVABLE)
      return refuse("リムーバブルのルートにはインポートできません。");
    return 0;
  }
  FolderNodeInfo info;
  if (m_tree->GetNodeInfo(node, &info) != 0) return 0;
  if ((info.desktopKind & NODE_PLACE_REMOVABLE) && info.registration.ReadOnly)
    return refuse("このメディアにはインポートできません。");

  FolderRecord folder = FolderRecordOfNode(info);
  CFilingStore& store = TheFilingStore();
  {
    // The target folder has to be found in its own desktop's database before the transfer. The
    // session object ends with this block, before TransferDrop runs.
    CDesktopSession session;
    if (session.Open(info.desktopKind, info.number) != 0 ||
        store.FindFolderByPath(session.GetDb(), folder, false) != 0)
      return 0;
  }
  const int operation = DropOperationOf(effect);
  if (operation == 0 || !TransferDrop(operation, folder, data)) return 0;
  if (!data.documents) {
    // New folders of the files show below the node.
    if (info.desktopKind & NODE_PLACE_NETWORK)
      m_tree->SetItemHasChildren(node, true);
    else
      m_tree->UpdateChildrenFlag(node, true);
    // Expand does nothing on an expanded node, so it is collapsed first.
    if (m_tree->IsExpanded(node)) m_tree->Collapse(node);
    m_tree->Expand(node);
  }
  store.NotifyCurrentChanged(0, false);
  return effect;
}

DropOffer CFolderTreeDropTarget::ProbeOffer() { return ProbeDropOffer(*this); }

namespace {

DWORD CurrentKeys() {
  const wxMouseState state = wxGetMouseState();
  DWORD keys = 0;
  if (state.RightIsDown()) keys |= DROP_KEY_RBUTTON;
  if (state.ShiftDown()) keys |= TREE_DROP_KEY_SHIFT;
  if (state.ControlDown()) keys |= TREE_DROP_KEY_CONTROL;
  return keys;
}

}  // namespace

wxDragResult CFolderTreeDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult) {
  // The offer is probed once on entering and reused by OnDragOver.
  m_offer = ProbeOffer();
  m_keys = CurrentKeys();
  m_lastEffect = DragEnter(m_keys, m_offer, POINT{x, y});
  return DropCodeToToolkit(m_lastEffect);
}

wxDragResult CFolderTreeDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
  // Scrolling comes first, so that DragOver tests the node now under the cursor.
  DragScroll(POINT{x, y});
  m_keys = CurrentKeys();
  m_lastEffect = DragOver(m_keys, m_offer, POINT{x, y});
  return DropCodeToToolkit(m_lastEffect);
}

void CFolderTreeDropTarget::OnLeave() { DragLeave(); }

bool CFolderTreeDropTarget::OnDrop(wxCoord, wxCoord) {
  // A right-button drag is accepted even at effect 0, since DropEx settles the effect afterwards.
  // After a refusal the toolkit does not call OnData, so the highlight must be cleared here.
  const bool wanted = m_lastEffect != 0 ||
                      ((m_entryKeys & DROP_KEY_RBUTTON) && (m_offer.documents || m_offer.files));
  if (!wanted) DragLeave();
  return wanted;
}

wxDragResult CFolderTreeDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
  DroppedData data = ReadDroppedData(*this);
  const int allowed = DragSourceEffects(m_offer);
  if (!IsOwnDocumentDrag()) {
    // Another program's drag: its source is told the end of its drag now;
    // the drop menu and the import run after the toolkit's drop handler.
    const int effect = m_lastEffect;
    // Copied because another drag may enter and overwrite m_entryKeys before the deferred call
    // runs.
    const DWORD keys = m_entryKeys;
    m_tree->CallAfter([this, effect, allowed, keys, at = POINT{x, y}, data = std::move(data)] {
      m_entryKeys = keys;
      DropEx(effect, allowed, at, data);
    });
    return DropCodeToToolkit(effect);
  }
  // A drag of the program's own is finished at once. A move is reported as wxDragCopy too, so this
  // result tells just whether something was done.
  const int effect = DropEx(m_lastEffect, allowed, POINT{x, y}, data);
  return effect ? wxDragCopy : wxDragNone;
}
