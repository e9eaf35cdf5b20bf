#include "output/ui/search_command.h"

#include <wx/app.h>

#include <string>

#include "app/app_globals.h"
#include "app/frame_client.h"
#include "app/main_frame.h"
#include "dialogs/dlg_work_progress.h"
#include "output/ui/search_sheet.h"
#include "platform/fs/path_map.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr LONG kDesktopKinds[] = {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP, KIND_REMOVABLE_DESKTOP,
                                  KIND_EXTENDED_DESKTOP};

wxWindow* MainWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

void Tell(const char* text, UINT icon) {
  MessageBox(platform::ui::GetHwnd(MainWindow()), text, "検索", MB_OK | icon);
}

// The run's progress in the work progress dialog. The run asks after every
// document; the window system's waiting events (a click on Cancel, the
// repaint of the count and the bar) are let through 150 ms after the run
// began and then every few hundredths of a second, which keeps the dialog as
// lively as a per-document pass without spending the search's time on it.
// The dialog comes up with that first pass (no event reaches the program
// before it): bringing it up, taking the main window's input and giving it
// back, and the repaint of the main window where the search sheet was cost
// as much as a third of a short search, which ends before it and shows its
// result at once; one that goes on shows its first count well within a
// third of a second.
class CSearchProgressDialog : public ISearchProgress {
 public:
  CSearchProgressDialog() {
    m_lastPump = GetTickCount() + kFirstPumpMilliseconds - kPumpMilliseconds;
  }
  ~CSearchProgressDialog() override {
    if (m_up) m_dialog.DestroyWindow();
  }
  void SetRange(int low, int high) override {
    m_low = low;
    m_high = high;
    if (m_up) m_dialog.SetRange32(low, high);
  }
  void SetPos(int pos) override {
    m_pos = pos;
    if (!Due()) return;
    BringUp();
    m_dialog.SetPos(pos);
  }
  void OffsetPos(int delta) override { SetPos(m_pos + delta); }
  // The dialog shows a message only when a pass lets its repaint through:
  // the run sets one for every hit, and the label's text goes to the
  // window system only with the pass.
  void SetMessage(const std::string& text) override {
    m_message = text;
    m_messageChanged = true;
  }
  bool Cancelled() override {
    // The cancel flag is only ever set while waiting events are handled; a
    // Cancel seen by a pass of SetPos stays set until asked here.
    if (!Due()) return false;
    BringUp();
    return m_dialog.IsCancelled();
  }

 private:
  static constexpr DWORD kFirstPumpMilliseconds = 150;
  static constexpr DWORD kPumpMilliseconds = 25;
  // True when the last pass over the waiting events is long enough ago (and
  // then counts this call as the next one).
  bool Due() {
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(now - m_lastPump) < static_cast<LONG>(kPumpMilliseconds)) return false;
    m_lastPump = now;
    return true;
  }
  // Before a pass: the dialog up with the run's range, and the latest
  // message in it.
  void BringUp() {
    if (!m_up) {
      m_up = true;
      m_dialog.Create(MainWindow());
      m_dialog.SetRange32(m_low, m_high);
    }
    if (!m_messageChanged) return;
    m_dialog.SetMessage(m_message);
    m_messageChanged = false;
  }
  CDlgWorkProgress m_dialog;
  bool m_up = false;
  int m_low = 0, m_high = 0;
  int m_pos = 0;
  DWORD m_lastPump = 0;
  std::string m_message;
  bool m_messageChanged = false;
};

// The folder paths of a desktop for the sheet's folder choice: those of the
// current desktop's open database.
std::vector<std::string> CurrentDesktopFolders(LONG kind, LONG number) {
  CFilingStore& store = TheFilingStore();
  LONG currentKind = 0, currentNumber = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&currentKind, &currentNumber, &flag);
  std::vector<std::string> paths;
  if (CFilingStore::DesktopKindOf(currentKind) != kind || currentNumber != number) return paths;
  CDesktopDb& db = store.Db();
  if (!db.OpenFolderCursor()) return paths;
  FolderRecord folder;
  LONG end = 0;
  while (db.FetchFolder(folder, &end) && end == 0)
    if (!folder.Path.empty()) paths.push_back(folder.Path);
  db.CloseFolderCursor();
  return paths;
}

}  // namespace

bool ChooseTargetDesktop(LONG* kind, LONG* number) {
  CFilingStore& store = TheFilingStore();
  LONG currentKind = 0, currentNumber = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&currentKind, &currentNumber, &flag);
  for (LONG desktopKind : kDesktopKinds) {
    if (currentKind == desktopKind) {
      *kind = desktopKind;
      *number = currentNumber;
      return true;
    }
  }
  FolderRecord root;
  store.GetDesktopRootFolder(&root);
  const LONG rootKind = CFilingStore::DesktopKindOf(root.NodeKind);
  for (LONG desktopKind : kDesktopKinds) {
    if (rootKind == desktopKind && root.RegistrationNo > 0 &&
        store.GetDesktopRegistration(desktopKind, root.RegistrationNo)) {
      *kind = desktopKind;
      *number = root.RegistrationNo;
      return true;
    }
  }
  for (LONG desktopKind : kDesktopKinds) {
    if (store.GetDesktopCount(desktopKind) > 0) {
      *kind = desktopKind;
      *number = 1;
      return true;
    }
  }
  return false;
}

LONG SearchDesktop(SearchRequest request, const SearchFolderChoice& folders, LONG kind, LONG number,
                   const std::function<void()>& selectResultNode) {
  CFilingStore& store = TheFilingStore();
  if (kind == 0 && !ChooseTargetDesktop(&kind, &number)) {
    Tell("検索対象となるデスクトップがありません。", MB_ICONINFORMATION);
    return -1;
  }
  // The node shown before, shown again when nothing is found.
  LONG previousKind = 0, previousNumber = 0;
  BYTE previousFlag = 0;
  store.GetCurrentDesktop(&previousKind, &previousNumber, &previousFlag);
  FolderRecord previousFolder;
  NodeLocation previousLocation;
  store.GetCurrentRecords(&previousFolder, &previousLocation);

  FolderRecord empty;
  NodeLocation none;
  store.SelectFolder(&empty, &none);
  if (IDisplayedItems* items = store.DisplayedItems()) items->RemoveAll();
  store.NotifyCurrentChanged(0, false);
  store.OpenDesktop(kind, number, 1);
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  if (!registration || !store.Db().IsOpen()) {
    Tell("データベースを開けませんでした。", MB_ICONSTOP);
    return -1;
  }
  FolderRecord root;
  root.FolderNo = 0;
  root.MediaID = registration->MediaID;
  root.Label = registration->Volume;
  root.ReadOnly = 1;
  root.NodeKind = kind;
  root.RegistrationNo = number;
  SearchPlace place;
  std::string rootDir;
  if (store.ResolveFolderPath(root, &rootDir, false) == 0) place.desktopDir = rootDir;
  place.removable = (kind & NODE_PLACE_REMOVABLE) != 0;
  CDesktopDb& db = store.Db();
  ChooseSearchFolders(db, place, folders, request);

  LONG found = 0;
  {
    CSearchProgressDialog progress;
    RunSearch(db, request, place, progress, &found);
  }
  const LONG hits = db.CountHits();
  if (hits > 0) {
    FolderRecord results;
    results.NodeKind = NODE_SEARCH_RESULTS;
    results.RegistrationNo = number;
    store.SelectFolder(&results, nullptr);
    store.NotifyCurrentChanged(0, false);
    if (selectResultNode) selectResultNode();
    return found;
  }
  Tell("対象ファイルが見つかりません", MB_ICONINFORMATION);
  if (previousKind == 0 || (previousKind & NODE_LEVEL_ROOT)) {
    store.CloseDesktop(previousKind);
  } else if (previousKind & NODE_LEVEL_DESKTOP) {
    store.OpenDesktop(previousKind, previousNumber, previousFlag);
  } else {
    store.CloseDesktop(0);
  }
  store.SelectFolder(&previousFolder, &previousLocation);
  store.NotifyCurrentChanged(0, false);
  return 0;
}

SearchSheetHost MakeSearchSheetHost() {
  CFilingStore& store = TheFilingStore();
  SearchSheetHost host;
  LONG currentKind = 0, currentNumber = 0;
  const bool haveCurrent = ChooseTargetDesktop(&currentKind, &currentNumber);
  for (LONG kind : kDesktopKinds) {
    const int count = store.GetDesktopCount(kind);
    for (int n = 1; n <= count; ++n) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, n);
      if (!registration) continue;
      if (haveCurrent && kind == currentKind && n == currentNumber)
        host.currentDesktop = static_cast<int>(host.desktops.size());
      host.desktops.push_back({kind, n, platform::fs::NameOrPathForUser(registration->Volume)});
    }
  }
  store.GetRememberedDesktop(&host.rememberedKind, &host.rememberedNumber);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  host.today = {now.wYear, now.wMonth, now.wDay};
  host.folderPaths = &CurrentDesktopFolders;
  return host;
}

void RunSearchCommand(CMainFrame& frame) {
  AppBusy = 1;
  CDlgSearchPropertySheet sheet(FrameProfile(), MakeSearchSheetHost(), &frame);
  sheet.m_pendingWords = frame.PendingSearchText();
  frame.PendingSearchText().clear();
  if (sheet.DoModal() == IDOK) {
    SearchRequest request;
    SearchFolderChoice folders;
    LONG kind = 0, number = 0;
    sheet.FillRequest(request, folders, &kind, &number);
    SearchDesktop(std::move(request), folders, kind, number, [&frame] {
      if (IBrowserWindow* browser = frame.GetBrowserWnd()) browser->SelectSearchResultsNode();
    });
  }
  frame.ProcessImportQueue();
}
