// The browser window's viewer mode: entering it for an image document (the
// folder and item locks of a shared desktop, the viewer's bars, menu and
// keys, the thumbnail strip's list), the viewer's commands while it lasts,
// and the return to the browser.
#include <cstdio>

#include "app/app_globals.h"
#include "app/awaiting_commands.h"
#include "browser/browser_wnd.h"
#include "common/folder_lock.h"
#include "common/system_utils.h"
#include "platform/registry/profile.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_info_pane.h"
#include "viewer/viewer_preview_wnd.h"
#include "viewer/viewer_thumb_pane.h"
#include "views/tree_mode_combo.h"

namespace {

namespace cmd = resources::cmd;

constexpr int kMainBarId = 59392;
constexpr int kAppBarId = 59424;
constexpr int ID_BACK_TO_BROWSER = 3134;
constexpr const char* kBarKeys[] = {"ViewerToolBarPreviewShow", "ViewerSpreadToolBarShow",
                                    "ViewerImageBarShow", "ViewerAnnBarShow", "ViewerEditBarShow"};
constexpr const char* kDeleted = "文書が存在していません。他のユーザーに消された可能性があります。";

// The canvas carries out its commands while it shows the page: edit view
// with the image in the image or tile layout.
bool CanvasTakesCommands(CViewerWnd* viewer) {
  const int mode = viewer->GetPaneMode();
  return !viewer->IsBrowseView() && (mode == 1 || mode == 3);
}

// The commands browse view hands to the preview pane: the view tools, the
// fits and the grey view.
bool IsPreviewViewCommand(int id) {
  switch (id) {
    case 3010:
    case 3046:
    case 3014:
    case 3047:
    case 3011:
    case 3048:
    case cmd::ID_MENU_FIT_WIDTH:
    case cmd::ID_IMAGE_FIT_WIDTH:
    case cmd::ID_MENU_FIT_HEIGHT:
    case cmd::ID_IMAGE_FIT_HEIGHT:
    case cmd::ID_IMAGE_GREY_VIEW:
      return true;
    default:
      return false;
  }
}

// The commands shown as check buttons on the viewer's bars (the menu items
// of the same commands are plain ones).
bool HasCheckMark(int id) {
  return id == 3046 || id == 3047 || id == cmd::ID_IMAGE_GREY_VIEW || (id >= 3058 && id <= 3061) ||
         id == 3065 || (id >= 3068 && id <= 3073);
}

}  // namespace

int CBrowserWnd::ViewerBarId(int bar) {
  static const int kIds[] = {59426, 59429, 59430, 59431, 59432};
  return bar >= 0 && bar < 5 ? kIds[bar] : 0;
}

bool CBrowserWnd::CanUndo() const { return m_viewer ? m_viewer->CanUndo() : true; }

void CBrowserWnd::ShowViewerBars() {
  if (!m_host.showBar) return;
  const int mode = m_viewer->GetPaneMode();
  const bool browse = m_viewer->IsBrowseView();
  bool shown[5] = {false, false, false, false, false};
  if (mode == 4) {
    shown[kViewerSpreadBar] = true;
  } else if (mode == 2) {
    shown[kViewerMainBar] = true;
  } else {
    shown[kViewerMainBar] = shown[kViewerImageBar] = true;
    if (!browse) shown[kViewerAnnBar] = shown[kViewerEditBar] = true;
  }
  for (int bar = 0; bar < 5; ++bar)
    m_host.showBar(ViewerBarId(bar), shown[bar] && m_viewerBars[static_cast<size_t>(bar)] != 0);
}

void CBrowserWnd::EnableViewerMenus() {
  if (!m_host.enableTopMenu) return;
  const int mode = m_viewer->GetPaneMode();
  const bool browse = m_viewer->IsBrowseView();
  const bool edit = mode != 4;
  const bool image = mode != 4 && mode != 2 && !browse;
  m_host.enableTopMenu(1, edit);
  m_host.enableTopMenu(2, true);
  m_host.enableTopMenu(3, image);
  m_host.enableTopMenu(4, image);
}

void CBrowserWnd::OpenInViewer(LONG itemNo, const std::string& password, bool fromHistory) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  m_viewer->GetPreview(0)->ForgetPageKey();
  m_viewer->GetPreview(1)->ForgetPageKey();
  bool readOnly = false;
  const bool shared = db.GetUseLocal();
  std::string lockFolder;
  auto releaseFolderLock = [&] {
    if (!lockFolder.empty()) ReleaseFolderLock(lockFolder);
  };

  // 2. A shared desktop: the folder lock while entering, the item lock for
  // the whole mode.
  if (shared) {
    lockFolder = store.GetDesktopSettingsFolder();
    std::string other;
    if (!lockFolder.empty() && !AcquireFolderLock(lockFolder, &other)) {
      char text[512];
      std::snprintf(text, sizeof text, "現在%sが作業中です。しばらくしてから再試行してください。",
                    other.c_str());
      AfxMessageBox(text);
      return;
    }
    if (!db.LockItem(itemNo)) {
      Sleep(1000);
      ItemRecord again;
      again.ItemNo = itemNo;
      if (!db.GetItem(again) || again.ItemNo == 0) {
        AfxMessageBox(kDeleted);
        db.UnlockAllItems();
        store.NotifyCurrentChanged(0, false);
        releaseFolderLock();
        return;
      }
      std::string holder;
      db.GetLockHolderName(itemNo, holder);
      if (!holder.empty()) {
        char text[512];
        std::snprintf(text, sizeof text, "この文書は%sが編集中です。読み込み専用でオープンします。",
                      holder.c_str());
        AfxMessageBox(text);
      } else {
        AfxMessageBox("この文書は他のユーザーが編集中です。読み込み専用でオープンします。");
      }
      readOnly = true;
    }
    ItemRecord again;
    again.ItemNo = itemNo;
    if (!db.GetItem(again) || again.ItemNo == 0) {
      AfxMessageBox(kDeleted);
      db.UnlockAllItems();
      releaseFolderLock();
      return;
    }
  }

  // 3. The record and its folder.
  ItemRecord item;
  std::string folder;
  if (!store.GetItemFilePath(itemNo, &item, folder, true)) {
    db.UnlockAllItems();
    releaseFolderLock();
    return;
  }

  // 4.-8., 10.-15. The mode, the bars, the menu and keys, the thumbnail
  // strip's list and the viewer in place of the tree and the data pane,
  // before the document is read (9.): from here the frame is the viewer's
  // whole. Each bar shown or hidden lays the frame out again, and the
  // page's formats go to the status bar: the frame's painting is held to
  // the end, and it paints once, with the page in place. A read that takes
  // long ends the hold when its progress comes, and the frame then shows
  // the viewer as it is, never half the browser's.
  if (m_host.lockFrameUpdates) m_host.lockFrameUpdates(true);
  m_viewerMode = true;
  if (m_host.pane.showItemCount) m_host.pane.showItemCount(-1);
  if (m_host.isBarVisible && m_host.showBar) {
    m_mainBarWasShown = m_host.isBarVisible(kMainBarId);
    m_appBarWasShown = m_host.isBarVisible(kAppBarId);
    if (m_mainBarWasShown) m_host.showBar(kMainBarId, false);
    if (m_appBarWasShown) m_host.showBar(kAppBarId, false);
  }
  CProfile& profile = BrowserProfile();
  for (size_t bar = 0; bar < 5; ++bar)
    m_viewerBars[bar] = profile.GetProfileInt("Browser", kBarKeys[bar], 1) != 0 ? 1 : 0;
  m_viewer->BarFlags() = m_viewerBars;
  m_viewer->LoadViewerSettings();
  ShowViewerBars();

  // 10.-13. Menu and keys.
  if (m_host.switchMenu) m_host.switchMenu(true);
  EnableViewerMenus();

  // 14. The thumbnail strip's list.
  FolderRecord current;
  NodeLocation condition;
  store.GetCurrentRecords(&current, &condition);
  CViewerThumbPane* thumbs = m_viewer->GetThumbPane();
  const WORD kind = static_cast<WORD>(current.NodeKind);
  if (fromHistory) {
    thumbs->m_source = 0;
  } else if (MatchNodeKind(kind, NODE_SEARCH, 0)) {
    thumbs->m_source = 1;
  } else if (kind & 0x100) {
    thumbs->m_source = 0;
  } else {
    thumbs->m_source = 2;
    thumbs->m_condition = condition;
  }
  thumbs->m_folderNo = item.FolderNo;
  thumbs->m_currentItemNo = item.ItemNo;
  thumbs->m_expanded = false;
  thumbs->LoadItems();

  // 15. The viewer in place of the tree and the data pane.
  m_tree->Window()->Hide();
  m_combo->Hide();
  m_pane->Hide();
  m_quickProperty->Hide();
  m_viewer->Raise();
  m_viewer->Show();
  RecalcLayout();
  m_viewer->RecalcPaneLayout();
  thumbs->SetFocus();

  // 9. The document.
  m_viewer->LoadDocumentImage(item, folder, password, readOnly);

  // 16. A removable desktop's medium stays in its drive meanwhile.
  m_viewer->LockMediumOf(folder);

  // 17. The folder lock was only for the entry.
  releaseFolderLock();

  // 18.-19.
  if (m_viewer->GetPaneMode() == 4) {
    m_viewer->ShowPageInPane(1);
  }
  m_viewer->RecalcPaneLayout();
  if (m_host.lockFrameUpdates) m_host.lockFrameUpdates(false);
  m_viewer->Refresh();
  m_viewer->Update();
}

void CBrowserWnd::LeaveViewerMode() {
  if (!m_viewerMode) return;
  CFilingStore& store = TheFilingStore();
  m_viewer->UnlockMedium();
  // 2.-3. Save and close, release the locks.
  m_viewer->SaveAndCloseDocument();
  store.Db().UnlockAllItems();
  if (m_host.lockFrameUpdates) m_host.lockFrameUpdates(true);
  if (m_host.pane.showItemCount) m_host.pane.showItemCount(-1);
  if (m_host.pane.updateQuickProperty) m_host.pane.updateQuickProperty(0);
  m_viewerMode = false;
  // The viewer's texts (zoom, format, colours) go with it.
  if (m_host.viewer.setStatusText)
    for (int pane : {2100, 2101, 2102}) m_host.viewer.setStatusText(pane, "");

  // 6.-9. The bars: a bar the current pane mode shows keeps its present
  // state, the others the viewer's remembered flag.
  const int mode = m_viewer->GetPaneMode();
  const bool browse = m_viewer->IsBrowseView();
  std::array<int, 5> copy = m_viewer->BarFlags();
  auto shown = [this](int bar) {
    return m_host.isBarVisible && m_host.isBarVisible(ViewerBarId(bar)) ? 1 : 0;
  };
  std::array<int, 5> flags = copy;
  if (mode == 4) {
    flags[kViewerSpreadBar] = shown(kViewerSpreadBar);
  } else if (mode == 2) {
    flags[kViewerMainBar] = shown(kViewerMainBar);
  } else {
    flags[kViewerMainBar] = shown(kViewerMainBar);
    flags[kViewerImageBar] = shown(kViewerImageBar);
    if (!browse) {
      flags[kViewerAnnBar] = shown(kViewerAnnBar);
      flags[kViewerEditBar] = shown(kViewerEditBar);
    }
  }
  m_viewerBars = flags;
  if (m_host.showBar)
    for (int bar = 0; bar < 5; ++bar) m_host.showBar(ViewerBarId(bar), false);
  CProfile& profile = BrowserProfile();
  for (size_t bar = 0; bar < 5; ++bar)
    profile.WriteProfileInt("Browser", kBarKeys[bar], flags[bar]);
  if (m_host.showBar) {
    if (m_mainBarWasShown) m_host.showBar(kMainBarId, true);
    if (m_appBarWasShown) m_host.showBar(kAppBarId, true);
  }

  // 10.-12. Menu, keys, layout.
  if (m_host.switchMenu) m_host.switchMenu(false);
  RecalcLayout();

  // 13.-14. The folder again, with the viewed document selected.
  store.NotifyCurrentChanged(0, false);
  CViewerThumbPane* thumbs = m_viewer->GetThumbPane();
  LONG viewed = 0;
  if (thumbs->m_expanded) {
    viewed = thumbs->m_expandedStack.ItemNo;
  } else if (ViewerThumbEntry* entry = thumbs->CurrentEntry()) {
    viewed = entry->document.ItemNo;
  }
  if (viewed != 0) {
    const int id = store.FindThumbItemId(viewed);
    if (id != 0) m_pane->SelectItem(id, true);
  }

  // 15.-17.
  m_viewer->Hide();
  m_pane->Raise();
  m_pane->Show();
  m_tree->Window()->Raise();
  m_tree->Window()->Show();
  m_combo->Show();
  m_quickProperty->Show(IsQuickPropertyShown());
  m_pane->SetFocus();
  thumbs->ClearItems();
  RecalcLayout();
  if (m_host.lockFrameUpdates) m_host.lockFrameUpdates(false);
  Refresh();

  // 18. What other programs asked meanwhile.
  ProcessImportQueue();
}

// ---- the viewer's commands ----

void CBrowserWnd::OnViewerCommand(wxCommandEvent& event) {
  if (!m_viewerMode) {
    event.Skip();
    return;
  }
  const int id = event.GetId();
  if (id == ID_BACK_TO_BROWSER) {
    LeaveViewerMode();
    return;
  }
  if (id == ID_TOGGLE_MAIN_BAR || id == ID_TOGGLE_IMAGE_BAR || id == ID_TOGGLE_ANN_BAR ||
      id == ID_TOGGLE_EDIT_BAR) {
    int bar = kViewerImageBar;
    if (id == ID_TOGGLE_MAIN_BAR)
      bar = m_viewer->GetPaneMode() == 4 ? kViewerSpreadBar : kViewerMainBar;
    else if (id == ID_TOGGLE_ANN_BAR)
      bar = kViewerAnnBar;
    else if (id == ID_TOGGLE_EDIT_BAR)
      bar = kViewerEditBar;
    const bool show = !(m_host.isBarVisible && m_host.isBarVisible(ViewerBarId(bar)));
    if (m_host.showBar) m_host.showBar(ViewerBarId(bar), show);
    m_viewer->BarFlags()[static_cast<size_t>(bar)] = show ? 1 : 0;
    return;
  }
  if (id >= ID_VIEWER_UNDO && id <= ID_VIEWER_SELECT_ALL) {
    if (m_viewer->GetInfoPane()->HasEditFocus())
      m_viewer->GetInfoPane()->OnEditCommand(id);
    else if (CanvasTakesCommands(m_viewer))
      m_viewer->GetCanvas()->OnEditCommand(id);
    return;
  }
  // The whole-page OCR and the smooth view are the viewer's, beside the
  // canvas's commands.
  if (id == cmd::ID_VIEWER_PAGE_OCR || id == cmd::ID_VIEWER_SMOOTH_VIEW) {
    m_viewer->RunPageCommand(id);
    return;
  }
  if (id >= cmd::ID_VIEWER_COMMAND_FIRST && id <= cmd::ID_VIEWER_COMMAND_LAST) {
    OnCanvasCommand(id);
    return;
  }
  m_viewer->GetEventHandler()->ProcessEventLocally(event);
}

void CBrowserWnd::OnUpdateViewerCommand(wxUpdateUIEvent& event) {
  // The viewer's commands have nothing to work on outside viewer mode.
  if (!m_viewerMode) {
    event.Enable(false);
    return;
  }
  const int id = event.GetId();
  const bool spread = m_viewer->GetPaneMode() == 4;
  if (id >= ID_VIEWER_UNDO && id <= ID_VIEWER_SELECT_ALL) {
    if (m_viewer->GetInfoPane()->HasEditFocus())
      m_viewer->GetInfoPane()->OnUpdateEditCommand(event);
    else
      event.Enable(CanvasTakesCommands(m_viewer) &&
                   m_viewer->GetCanvas()->IsEditCommandEnabled(id));
    return;
  }
  if (id == cmd::ID_VIEWER_PAGE_OCR || id == cmd::ID_VIEWER_SMOOTH_VIEW) {
    bool checked = false;
    event.Enable(m_viewer->IsPageCommandEnabled(id, &checked));
    if (id == cmd::ID_VIEWER_SMOOTH_VIEW) event.Check(checked);
    return;
  }
  if (id >= cmd::ID_VIEWER_COMMAND_FIRST && id <= cmd::ID_VIEWER_COMMAND_LAST) {
    OnUpdateCanvasCommand(event);
    return;
  }
  auto barShown = [this](int bar) {
    return m_host.isBarVisible && m_host.isBarVisible(ViewerBarId(bar));
  };
  switch (id) {
    case ID_BACK_TO_BROWSER:
      event.Enable(true);
      return;
    case ID_TOGGLE_MAIN_BAR:
      event.Check(barShown(spread ? kViewerSpreadBar : kViewerMainBar));
      return;
    case ID_TOGGLE_IMAGE_BAR:
      event.Check(barShown(kViewerImageBar));
      event.Enable(!spread);
      return;
    case ID_TOGGLE_ANN_BAR:
    case ID_TOGGLE_EDIT_BAR:
      event.Check(barShown(id == ID_TOGGLE_ANN_BAR ? kViewerAnnBar : kViewerEditBar));
      event.Enable(!spread && !m_viewer->IsBrowseView());
      return;
    default:
      break;
  }
  // The views, panes, bindings and page turns have no rule of their own for
  // being enabled: in viewer mode they are, whatever the update outside it
  // left on their buttons; the viewer's own rule may still turn one off.
  event.Enable(true);
  m_viewer->GetEventHandler()->ProcessEventLocally(event);
}

void CBrowserWnd::OnCanvasCommand(int id) {
  CViewerImageWnd* canvas = m_viewer->GetCanvas();
  if (CanvasTakesCommands(m_viewer)) {
    canvas->OnImageCommand(id);
    return;
  }
  const int mode = m_viewer->GetPaneMode();
  if (!m_viewer->IsBrowseView() || (mode != 1 && mode != 3) || !IsPreviewViewCommand(id)) return;
  // The preview pane shares the canvas's tool; it fits the page and
  // switches the grey view itself.
  if (!m_viewer->GetPreview(0)->OnViewCommand(id))
    canvas->SetTool(id == 3010 || id == 3046 ? ToolDrag : ToolZoom);
}

void CBrowserWnd::OnUpdateCanvasCommand(wxUpdateUIEvent& event) {
  const int id = event.GetId();
  // The commands whose work is not built stay off in every view.
  if (IsCommandAwaitingItsWork(id)) {
    event.Enable(false);
    return;
  }
  CViewerImageWnd* canvas = m_viewer->GetCanvas();
  if (CanvasTakesCommands(m_viewer)) {
    bool checked = false;
    event.Enable(canvas->IsImageCommandEnabled(id, &checked));
    if (HasCheckMark(id)) event.Check(checked);
    return;
  }
  const int mode = m_viewer->GetPaneMode();
  const bool preview = m_viewer->IsBrowseView() && (mode == 1 || mode == 3) &&
                       IsPreviewViewCommand(id) && m_viewer->GetPreview(0)->HasImage();
  const int tool = id == 3010 || id == 3046 ? ToolDrag : id == 3014 || id == 3047 ? ToolZoom : 0;
  bool checked = false;
  const bool enabled =
      preview && (tool != 0 || m_viewer->GetPreview(0)->IsViewCommandEnabled(id, &checked));
  if (tool != 0) checked = canvas->GetTool() == tool;
  event.Enable(enabled);
  if (HasCheckMark(id)) event.Check(enabled && checked);
}
