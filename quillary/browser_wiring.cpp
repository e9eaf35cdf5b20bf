/*
 * Connects the browser window to the main frame through sets of callbacks, by which the browser
 * asks for settings and search state and triggers the frame's actions. The callbacks hold the
 * frame pointer and read its values when called, so a changed setting counts without new wiring,
 * but the frame has to outlive them. InstallBrowserWindow registers the factory and the launcher
 * loader. When the frame calls the factory, it sets up the thumbnail view, fills a host with the
 * data pane's and viewer's callbacks and passes it to the new window.
 */
#include "quillary/browser_wiring.h"

#include <memory>
#include <vector>

#include "app/main_frame.h"
#include "app/open_document.h"
#include "app/settings.h"
#include "browser/browser_wnd.h"
#include "browser/doc_paste.h"
#include "browser/launch_bar_drop.h"
#include "browser/launch_menu.h"
#include "browser/launch_send.h"
#include "browser/outside_products.h"
#include "browser/thumb_pane_view.h"
#include "output/ui/classify_command.h"
#include "platform/ui/paint_hold.h"
#include "platform/ui/window.h"
#include "resources/quillary/command_ids.h"

namespace {

// The data pane's questions: the frame's counts, defaults and search state.
void WireDataPane(CMainFrame* frame, DataPaneHost& pane) {
  pane.showItemCount = [frame](int count) { frame->ShowItemCount(count); };
  pane.updateQuickProperty = [frame](LONG id) { frame->UpdateQuickProperty(id); };
  pane.showQuickPropertyAgain = [frame](LONG id) { frame->ShowQuickPropertyAgain(id); };
  pane.processImportQueue = [frame] { frame->ProcessImportQueue(); };
  pane.defaultViewMode = [frame] { return frame->Settings().ShowRightPaneDefault; };
  pane.defaultCategory = [frame] { return frame->Settings().ShowRightPaneDefault2; };
  pane.searchFolderExtFlag = [frame] { return frame->SearchState().searchFolderExtFlag; };
  // The flag goes to two places: the search state, which the callback above reads, and the
  // profile, written at once.
  pane.saveSearchFolderExtFlag = [frame](LONG flag) {
    frame->SearchState().searchFolderExtFlag = flag;
    SaveSearchFolderExtFlag(BrowserProfile(), flag);
  };
  pane.openDocument = [frame](LONG itemNo) { frame->OpenDocument(itemNo); };
  pane.appTitle = [frame] { return frame->GetBaseTitle(); };
  // Captures nothing, because the folder to classify arrives as an argument.
  pane.classifyByContent = [](const FolderRecord& folder, bool reclassify) {
    return ClassifyShownFolderByContent(folder, reclassify);
  };
}

// The viewer's owner, status panes and display settings.
void WireViewer(CMainFrame* frame, ViewerHost& viewer) {
  viewer.owner = frame;
  viewer.setStatusText = [frame](int pane, const std::string& text) {
    frame->SetStatusPaneText(pane, text);
  };
  // The same setting colours the browser's background. The preferences sheet changes it live, so a
  // call made while that sheet is open already gets the previewed colour.
  viewer.backgroundColour = [frame] {
    return static_cast<unsigned long>(frame->Settings().ShowGradient1);
  };
  viewer.confirmSave = [frame] { return frame->Settings().ViewerConfirm != 0; };
  viewer.jpegQualityChoice = [frame] { return frame->Settings().ImportJpegComp; };
  viewer.showExtension = [frame] { return frame->Settings().ShowExtMode != 0; };
  viewer.openWithApplication = [frame](LONG itemNo) { OpenItemWithApplication(frame, itemNo); };
}

BrowserHost FrameBrowserHost(CMainFrame* frame) {
  BrowserHost host;
  host.frame = frame;
  host.autoRegister = [frame] { return frame->Settings().ShowAutoReg != 0; };
  host.backgroundColour = [frame] {
    return static_cast<COLORREF>(frame->Settings().ShowGradient1);
  };
  // 0 stands for a hidden pane, while the stored height is kept: with a height of 120 and the flag
  // off the answer is 0, and 120 again once the flag is on.
  host.quickPropertyHeight = [frame] {
    const SearchSettings& state = frame->SearchState();
    return state.showQuickProperty ? state.sizeQuickProperty : 0;
  };
  host.updateQuickProperty = [frame](LONG id) { frame->UpdateQuickProperty(id); };
  host.setQuickPropertyHeight = [frame](int height) {
    frame->SearchState().sizeQuickProperty = height;
  };
  host.hideQuickProperty = [frame] {
    // The flag is cleared before the update, so quickPropertyHeight already answers 0 if it is
    // asked meanwhile.
    frame->SearchState().showQuickProperty = 0;
    frame->UpdateQuickProperty(0);
  };
  host.thumbExtensions = [frame] { return frame->Settings().ThumbExt; };
  host.switchMenu = [frame](bool viewer) { frame->SwitchMenu(viewer); };
  host.enableTopMenu = [frame](int position, bool enable) {
    frame->EnableTopMenu(position, enable);
  };
  host.showBar = [frame](int id, bool show) { frame->ShowBar(id, show); };
  host.isBarVisible = [frame](int id) { return frame->IsBarVisible(id); };
  // The thumbnail settings below use the same lastSort field, so both views share one sort order.
  host.lastSort = [frame] { return frame->SearchState().lastSort; };
  host.setLastSort = [frame](int key) { frame->SearchState().lastSort = key; };
  // The frame's painting held while the browser exchanges its panes and
  // bars for the viewer's; a progress or message that comes meanwhile ends
  // the hold early (see platform/ui/paint_hold.h).
  auto holds = std::make_shared<std::vector<std::unique_ptr<platform::ui::CPaintHold>>>();
  // std::function needs a copyable callable and a vector of unique_ptr is not copyable, so the
  // holds sit behind a shared_ptr. Copies of the host then share one stack of holds.
  host.lockFrameUpdates = [frame, holds](bool lock) {
    if (lock) {
      // Locks nest: each one adds a hold and each unlock destroys the newest, so two locks and one
      // unlock leave one hold. An unlock with no hold left is ignored.
      holds->push_back(std::make_unique<platform::ui::CPaintHold>(frame));
    } else if (!holds->empty()) {
      holds->pop_back();
    }
  };
  host.launchEntry = [frame](int entry, LaunchTarget& target) {
    // With three entries, 0 to 2 fill `target`; -1 or 3 returns false and leaves it untouched.
    if (entry < 0 || entry >= frame->GetLaunchCount()) return false;
    target = LaunchTarget{frame->GetLaunchName(entry), frame->GetLaunchProgram(entry),
                          frame->GetLaunchCode(entry)};
    return true;
  };
  host.searchEngine = [frame] { return frame->Settings().ViewerSearchEngine; };
  host.startSearch = [frame](const std::string& words) {
    // The words have to be in place before the command is queued, because its handler runs later
    // from the event loop, after this call has returned. The queue takes ownership of the event.
    frame->PendingSearchText() = words;
    wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, resources::cmd::ID_SEARCH));
  };
  WireDataPane(frame, host.pane);
  WireViewer(frame, host.viewer);
  return host;
}

// The thumbnail view shows modes 1 to 5 with the frame's display settings;
// its sort order is the frame's, which the frame keeps in the profile at
// exit.
ThumbPaneSettings FrameThumbSettings(CMainFrame* frame) {
  ThumbPaneSettings thumbs;
  thumbs.showExtension = [frame] { return frame->Settings().ShowExtMode != 0; };
  thumbs.itemColor = [frame] { return static_cast<COLORREF>(frame->Settings().ShowItemColor); };
  thumbs.backColor = [frame] { return static_cast<COLORREF>(frame->Settings().ShowBackColor); };
  thumbs.thumbExtensions = [frame] { return frame->Settings().ThumbExt; };
  thumbs.canPaste = [] { return CanPasteDocuments(); };
  thumbs.sortKey = [frame] { return frame->SearchState().lastSort; };
  thumbs.setSortKey = [frame](int key) { frame->SearchState().lastSort = key; };
  thumbs.launchCount = [frame] { return frame->GetLaunchCount(); };
  thumbs.launchName = [frame](int i) { return frame->GetLaunchName(i); };
  // The same launch code that launchEntry puts into its target, here as an unsigned value.
  thumbs.launchFlags = [frame](int i) { return static_cast<DWORD>(frame->GetLaunchCode(i)); };
  return thumbs;
}

}  // namespace

IBrowserWindow* CreateBrowserForFrame(CMainFrame* frame, int id) {
  InstallThumbPaneView(FrameThumbSettings(frame));
  // Documents dropped on a launch button go to its application, as the
  // launch entry of the document menus sends them. The bars come after
  // the browser window.
  frame->CallAfter([frame] {
    InstallLaunchBarDropTarget(frame->GetAppBar(), [frame](int index) {
      // Button 2 posts ID_LAUNCH_ENTRY_FIRST + 2. The message is posted, not sent, so the drop
      // handler returns before the command is handled.
      PostMessage(platform::ui::GetHwnd(frame), WM_COMMAND,
                  static_cast<WPARAM>(resources::cmd::ID_LAUNCH_ENTRY_FIRST + index), 0);
    });
  });
  auto* browser = new CBrowserWnd;
  // Construction and creation are separate steps. When Create fails, the window is ended with
  // Destroy, the wxWidgets way, and null tells the caller that there is no browser.
  if (!browser->Create(frame, id, FrameBrowserHost(frame))) {
    browser->Destroy();
    return nullptr;
  }
  return browser;
}

// Splits the launch entries of the profile into parallel lists, where index i means the same entry
// in each. That index is also the one launchEntry and the drop target work with, so the lists must
// keep equal length and order.
void LoadLauncher(CMainFrame& frame) {
  const std::vector<LaunchEntry> entries = LoadLaunchEntries(FrameProfile());
  std::vector<std::string> names, programs;
  std::vector<int> codes;
  std::vector<wxBitmap> icons;
  for (const LaunchEntry& entry : entries) {
    names.push_back(entry.menu);
    programs.push_back(entry.path);
    codes.push_back(entry.code);
    // One icon is pushed per entry without exception; leaving one out would shift the later
    // buttons against their programs.
    icons.push_back(LaunchEntryIcon(entry));
  }
  frame.SetLaunchEntries(names, programs, codes);
  frame.ShowLaunchButtons(icons);
}

// Only registers functions and opens no window itself, so it has to run before the frame asks the
// factory for its browser.
void InstallBrowserWindow() {
  CMainFrame::SetBrowserFactory(&CreateBrowserForFrame);
  CMainFrame::SetLauncherLoader(&LoadLauncher);
  InstallOutsideProductLauncher();
}
