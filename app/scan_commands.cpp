/*
 * Runs the external scan program, waits for it while messages keep flowing, and files the page
 * images it leaves under numbered names in the output folder. RunScanCommand and
 * ScanForImportRequest first write the scan mode and page limit to the profile, then call the
 * runner, then ImportScannedPages, then EndImportOcr. ReceiveScannedPage is the other way in: it
 * writes pages to the same folder under the same numbering, so the next import takes them too. The
 * page counter and the folder count are shared between these paths, and the import sets the page
 * counter back to 1. Title recognition, turning, PDF conversion and deletion go through
 * TheScanServices, where a function that is not set is simply skipped.
 */
#include "app/scan_commands.h"

#include <wx/window.h>

#include <cstdio>
#include <cstring>

#include "app/app_globals.h"
#include "app/frame_client.h"
#include "app/import_progress_window.h"
#include "app/import_requests.h"
#include "app/main_frame.h"
#include "app/requests.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/node_kinds.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "dialogs/dlg_import_progress.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "output/print_pages.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/process/process.h"
#include "platform/registry/profile.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window_owner.h"
#include "platform/ui/winuser.h"
#include "scanner/new_scanner.h"
#include "scanner/scriptwain.h"
#include "scanprobe/scanprobe_app.h"
#include "store/filing_store.h"
#include "store/intent_record.h"
#include "store/stack_row.h"

namespace {

constexpr const char* kCaption = "スキャン";
// Room that must remain on the drive beyond the page itself: a block of 8 MB is written only when
// at least 10 MB are free.
constexpr std::uint64_t kSpareBytes = 2ull * 1024 * 1024;

// Pages a scanner library sends to the frame itself are numbered from 1 in
// the output folder, until the next import takes them.
int g_pageCounter = 1;
// Documents in the current folder as counted by RunScanCommand before the scan; ReceiveScannedPage
// adds one for each page it is about to write and compares the sum with the folder limit.
LONG g_folderCount = 0;

// Blocks its caller until the scan program ends, yet handles messages in between, so handlers of
// the frame can run during this call. The result tells only whether the program started; its exit
// code is not read.
bool DefaultRunner(CMainFrame& frame, const std::string& program) {
  // The path is quoted so that a folder name with blanks stays one argument. CreateProcess wants a
  // writable command line, which is why the string's own buffer is passed.
  std::string line = platform::process::QuoteArgument(program);
  // The scan program's windows stay above the frame, which waits for it.
  const std::string owner = platform::ui::WindowNameForOtherPrograms(frame.GetSafeHwnd());
  if (!owner.empty()) line += " " + std::string(kScanprobeOwnerArgument) + owner;
  STARTUPINFO startup;
  // wShowWindow counts only when this flag is set.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  if (!CreateProcess(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup,
                     &info)) {
    return false;
  }
  // No time limit: the user may keep the scanner's sheet open as long as
  // needed. The program stays responsive meanwhile.
  while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT)
    platform::ui::PumpWaitingMessages();
  // Both handles belong to the caller of CreateProcess and would leak with each scan if they were
  // not closed here.
  CloseHandle(info.hProcess);
  if (info.hThread) CloseHandle(info.hThread);
  return true;
}

// The runner in use, made with the default at the first call. It is returned by reference so that
// SetScanProgramRunner can replace it in place.
ScanProgramRunner& Runner() {
  static ScanProgramRunner runner = DefaultRunner;
  return runner;
}

int Box(CMainFrame& frame, const char* text, UINT type) {
  return MessageBox(frame.GetSafeHwnd(), text, kCaption, type);
}

// True for folders as well as files, since any attributes will do; it is used for page files and
// for the output folder itself.
bool Exists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The current folder can take documents, and its folder is there to
// receive them.
bool IsCurrentImportTarget() { return TheFilingStore().CurrentFolderTakesImports(true); }

// Has to come before the runner is called. RunScanCommand writes mode 0 with the room left in the
// folder, ScanForImportRequest mode 1 with a single page.
void WriteScanRequest(int mode, int maxCount) {
  CProfile& profile = FrameProfile();
  profile.WriteProfileInt(kBrowserSection, "ScanprobeMode", mode);
  profile.WriteProfileInt(kBrowserSection, "ScanprobeMaxCount", maxCount);
}

// Page 3 is "3.bmp" in the output folder, without leading zeros. ReceiveScannedPage writes and
// ImportScannedPages reads through this one function, so the two cannot disagree on a name.
std::string PagePath(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "\\%d.bmp", number);
  return ScanOutputFolder() + name;
}

// The title of a page by its recognised text; empty when recognition is
// off or could not read it (then the caller decides).
std::string RecognisedTitle(CMainFrame& frame, const std::string& page, bool onePage) {
  // Turning serves the recognition only: the turned copy goes to "tmp.bmp" in the store's
  // temporary folder and the page file keeps its orientation. ScanSpinR picks the angle in
  // hundredths of a degree, so 0 turns by 270 degrees, 1 by 90 and 2 by 180. When turning fails,
  // the page is recognised as it is.
  const AppSettings& s = frame.Settings();
  ScanServices& services = TheScanServices();
  if (!services.recognizeTitle) return {};
  std::string image = page;
  bool orientation = false;
  if (s.ScanSpin == 1 && s.ScanSpinR >= 0 && s.ScanSpinR <= 2 && services.rotatePage) {
    static const int kAngles[] = {27000, 9000, 18000};
    std::string tmp = TheFilingStore().GetTmpFolder();
    if (!common::EndsWithCharSjis(tmp, '\\')) tmp += '\\';
    tmp += "tmp.bmp";
    if (services.rotatePage(page, kAngles[s.ScanSpinR], tmp)) image = tmp;
  } else if (s.ScanSpin == 1 && s.ScanSpinR == 3 && onePage) {
    // Choice 3 leaves the turning to the recogniser's own detection, and only for a single page;
    // in a run of several pages it has no effect here.
    orientation = true;
  }
  std::string text;
  // Only a failed recognition returns an empty title. One that succeeds without usable text gives
  // "無題" through CleanRecognisedTitle, and the page loop then keeps that title instead of trying
  // the next page.
  if (services.recognizeTitle(frame, image, orientation, &text) != IDOK) return {};
  return CleanRecognisedTitle(text);
}

// Empty has two causes: recognition gave nothing, or base text, date and time are all switched off
// in the settings. Callers must be ready for it.
std::string WorkOutTitle(CMainFrame& frame, const std::string& page, bool onePage) {
  if (frame.Settings().ScanOcrName != 1) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return MakeScanTitle(frame.Settings(), now);
  }
  return RecognisedTitle(frame, page, onePage);
}

// Registers one page; a title the import refuses is tried once more under
// the page file's own name, so that no page is lost for its title.
int RegisterPage(CMainFrame& frame, const FolderRecord& folder, const std::string& directory,
                 const std::string& page, const std::string& title, IImportProgress* progress,
                 ItemRecord* item) {
  // outItem points at the caller's record, which therefore has to outlive both attempts.
  ImportRequest request;
  request.progress = progress;
  request.outItem = item;
  request.path = page;
  request.folderPath = directory;
  request.title = title;
  request.fromScanner = true;
  FolderRecord target = folder;
  int result = ImportFileByKind(request, target);
  // The second attempt is made only for a refusal that left no item number, as a repeat after a
  // registered item would file the page twice. The folder record is copied again because the first
  // attempt was given a modifiable one.
  if (result == IMPORT_REFUSED && item->ItemNo <= 0 && !title.empty()) {
    request.title.clear();
    target = folder;
    result = ImportFileByKind(request, target);
  }
  (void)frame;
  return result;
}

// The folder shown again, the new document selected and in view.
void ShowCurrentFolder(LONG itemNo) {
  // Does nothing while no notify target is set. An itemNo of 0 stands for no new document.
  CFilingStore& store = TheFilingStore();
  if (IStoreNotifyTarget* target = store.GetNotifyTarget()) {
    NodeLocation node;
    FolderRecord current;
    store.GetCurrentRecords(&current, &node);
    target->ShowFolder(current, &node, static_cast<int>(itemNo), false);
  }
}

}  // namespace

ScanServices& TheScanServices() {
  static ScanServices services;
  return services;
}

// An empty runner restores the default one, so Runner() never holds a function that cannot be
// called.
void SetScanProgramRunner(ScanProgramRunner runner) {
  Runner() = runner ? std::move(runner) : ScanProgramRunner(DefaultRunner);
}

std::string ScanOutputFolder() { return StandardFolders().data + "scanout"; }
std::string ScanProgramPath() { return StandardFolders().program + "scanprobe.exe"; }

// The separator is added only when something already stands before a part, so an empty base text
// leaves no leading "／". With all parts off the result is empty, and the callers that need a title
// fall back to "無題".
std::string MakeScanTitle(const AppSettings& s, const SYSTEMTIME& now) {
  std::string title = s.ScanNameBase;
  char part[64] = {};
  auto add = [&](const char* text) {
    if (!title.empty()) title += "／";
    title += text;
  };
  if (s.ScanNameDate == 1) {
    std::snprintf(part, sizeof part, "%d年%d月%d日", now.wYear, now.wMonth, now.wDay);
    add(part);
  } else if (s.ScanNameDate == 2) {
    std::snprintf(part, sizeof part, "%d月%d日", now.wMonth, now.wDay);
    add(part);
  }
  if (s.ScanNameTime == 1) {
    std::snprintf(part, sizeof part, "%d時%d分", now.wHour, now.wMinute);
    add(part);
  } else if (s.ScanNameTime == 2) {
    // Twelve-hour form with numbers that are not padded: 14:05 becomes "午後2時5分", 12:30 becomes
    // "午後0時30分" and 0:30 becomes "午前0時30分".
    if (now.wHour >= 12)
      std::snprintf(part, sizeof part, "午後%d時%d分", now.wHour - 12, now.wMinute);
    else
      std::snprintf(part, sizeof part, "午前%d時%d分", now.wHour, now.wMinute);
    add(part);
  }
  return title;
}

// Works in two passes: forbidden characters go first, then blanks at both ends, so a blank that
// stood behind a removed character is trimmed as well. For example "* A:B " becomes " AB " and
// then "AB".
std::string CleanRecognisedTitle(const std::string& text) {
  static const char kFullWidthSpace[] = "　";
  std::string kept;
  for (size_t i = 0; i < text.size();) {
    const size_t length = common::CharLengthAt(text, i);
    // Only one-byte characters are tested. The second byte of a Shift-JIS character can have the
    // value of "\", and removing it would break the character.
    if (length == 1 && std::strchr("\"\\/:<>*?|", text[i])) {
      ++i;
      continue;
    }
    kept.append(text, i, length);
    i += length;
  }
  // Blanks at both ends, whole characters only.
  size_t begin = 0;
  while (begin < kept.size()) {
    if (kept[begin] == ' ' || kept[begin] == '\t' || kept[begin] == '\r' || kept[begin] == '\n')
      ++begin;
    else if (kept.compare(begin, 2, kFullWidthSpace) == 0)
      begin += 2;
    else
      break;
  }
  std::string rest = kept.substr(begin);
  // The end is found by walking forward, because a byte looked at from the back could be the
  // second half of a character. lastKept moves behind each character that is not blank, so blanks
  // inside the title survive and only those after the last kept character are cut.
  size_t end = 0, lastKept = 0;
  while (end < rest.size()) {
    const size_t length = common::CharLengthAt(rest, end);
    const bool blank = (length == 1 && std::strchr(" \t\r\n", rest[end])) ||
                       (length == 2 && rest.compare(end, 2, kFullWidthSpace) == 0);
    end += length;
    if (!blank) lastKept = end;
  }
  rest.resize(lastKept);
  return rest.empty() ? std::string("無題") : rest;
}

// Counts the files, files them as one document or as a stack, converts to PDF if asked, and
// deletes what was taken. Without a usable current folder nothing is imported; the pages stay and
// the closing message names their folder.
void ImportScannedPages(CMainFrame& frame) {
  CFilingStore& store = TheFilingStore();
  FolderRecord folder;
  std::string directory;
  const bool haveFolder = store.ResolveCurrentFolder(&folder, &directory);
  const std::string output = ScanOutputFolder();
  int files = 0;
  WIN32_FIND_DATA found;
  HANDLE find = FindFirstFile((output + "\\*.bmp").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFile(find, &found));
    FindClose(find);
  }
  // `made` holds the item numbers to show or stack, `imported` the page files that may be deleted
  // at the end. A page enters both together and only after it was registered with a number.
  std::vector<LONG> made;
  std::vector<std::string> imported;
  // A lone file counts only when it is "1.bmp"; under another name it is left alone and reported
  // at the end.
  if (haveFolder && files == 1 && Exists(PagePath(1))) {
    const std::string page = PagePath(1);
    const std::string title = WorkOutTitle(frame, page, true);
    ImportProgressWindow progress(frame, 1);
    if (progress.created) progress.dialog.SetFileName("インポート中です。");
    ItemRecord item;
    if (RegisterPage(frame, folder, directory, page, title + ".bmp", progress.sink(), &item) ==
            IMPORT_DONE &&
        item.ItemNo > 0) {
      made.push_back(item.ItemNo);
      imported.push_back(page);
    }
  } else if (haveFolder && files >= 2) {
    ImportProgressWindow progress(frame, files);
    // Telling the recognition of the pages starts it, which at a program's
    // first import takes a while: the window has its line before that.
    if (progress.created) progress.dialog.SetFileName("インポート中です。");
    // The pages are recognised side by side while they are filed one by one.
    std::vector<std::pair<std::string, int>> pages;
    // The pages must be numbered without a gap: with 1, 2 and 4 present, both this loop and the
    // import stop after 2, and 4 stays behind and is reported.
    for (int n = 1; Exists(PagePath(n)); ++n) pages.emplace_back(PagePath(n), 1);
    AnnounceImportPages(pages, true);
    std::string title;
    // The run's record: each page as it arrives, so that the pages of a
    // run that dies before they are stacked become its stack at the next
    // open of the desktop.
    CIntentRecord run;
    IntentRecord plan;
    plan.operation = IntentOperation::Stack;
    plan.sourceDb = store.Db().GetMainDbPath();
    plan.sourceFolderNo = folder.FolderNo;
    for (int n = 1;; ++n) {
      const std::string page = PagePath(n);
      if (!Exists(page)) break;
      // An empty title is tried again on each following page until one gives a title, which then
      // serves the rest of the run.
      if (title.empty()) title = WorkOutTitle(frame, page, false);
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "の%d頁目.bmp", n);
      const std::string pageTitle = title + suffix;
      progress.dialog.m_fileIndex = n;
      if (progress.created) {
        progress.dialog.SetFileName(pageTitle);
        progress.dialog.SetPos(0);
      }
      ItemRecord item;
      const int result =
          RegisterPage(frame, folder, directory, page, pageTitle, progress.sink(), &item);
      // A stop ends the run, but the pages filed so far are still stacked below. Another failure
      // skips just this page, whose file then stays in the output folder.
      if (result == IMPORT_STOP) break;
      if (result != IMPORT_DONE || item.ItemNo <= 0) continue;
      made.push_back(item.ItemNo);
      imported.push_back(page);
      const std::string name = item.Title + "." + item.Ext;
      plan.pages.push_back({item.ItemNo, {ReadIntentIdentity(directory + "\\" + name), name}});
      // Set once, at the first page filed, and kept even if a later page yields a recognised title
      // for the stack itself.
      if (plan.title.empty()) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        plan.title = !title.empty() ? title : MakeScanTitle(frame.Settings(), now);
        if (plan.title.empty()) plan.title = "無題";
        // One line of the record: a recognised title may hold line breaks.
        for (char& c : plan.title) {
          if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
      }
      // The first page with an identity begins the record; later ones rewrite it with the longer
      // page list. A page without an identity causes no write of its own.
      if (!plan.pages.back().file.identity.empty()) {
        if (run.Active())
          run.Update(plan);
        else
          run.Begin(plan, {plan.sourceDb});
      }
      // Checked after the page was entered in `made` and the record, so a cancel keeps the page
      // just finished.
      if (progress.created && progress.dialog.IsCancelled()) break;
    }
    // A single surviving page stays a plain document.
    if (made.size() >= 2) {
      // A stack needs a title: when no page gave one, the default title,
      // else "無題".
      if (title.empty()) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        title = MakeScanTitle(frame.Settings(), now);
        if (title.empty()) title = "無題";
      }
      ItemRecord stack = NewStackRow(title, folder.FolderNo, static_cast<LONG>(made.size()));
      // After success the stack takes the place of its pages in `made`, so the code below shows
      // and converts the stack. After failure the pages remain as separate documents and `made`
      // still starts with the first of them.
      if (store.Db().StackItems(made.data(), static_cast<LONG>(made.size()), stack)) {
        ThumbPosRecord position;
        position.ItemNo = stack.ItemNo;
        store.Db().WriteThumbPos(position);
        made.assign(1, stack.ItemNo);
      } else {
        Box(frame, "スタックを作成できませんでした。", MB_OK | MB_ICONEXCLAMATION);
      }
    }
    // Must come after the stacking: if the record ended earlier, a crash in between would leave
    // loose pages that nothing joins at the next open.
    run.Finish();
  }
  ScanServices& services = TheScanServices();
  const LONG newItem = made.empty() ? 0 : made.front();
  ShowCurrentFolder(newItem);
  if (files > 0 && newItem > 0 && frame.Settings().ScanTopdf == 1 && services.convertToPdf) {
    static const double kScales[] = {1.0, 0.5, 0.25};
    static const int kQualities[] = {100, 70, 30};
    const AppSettings& s = frame.Settings();
    // Values outside 0 to 2 fall back to full size here and to quality 70 below. Size 2 with
    // quality 0 gives scale 0.25 and quality 100.
    const double scale =
        kScales[s.ScanTopdfSize >= 0 && s.ScanTopdfSize <= 2 ? s.ScanTopdfSize : 0];
    const int quality =
        kQualities[s.ScanTopdfQuality >= 0 && s.ScanTopdfQuality <= 2 ? s.ScanTopdfQuality : 1];
    const std::vector<std::string> pdfs =
        services.convertToPdf(frame, newItem, scale, quality, directory + "\\");
    // The document is deleted only when at least one PDF was made, otherwise the scan would be
    // lost. The first PDF is queued as a quoted path, and it is worked when the queue is next
    // processed.
    if (!pdfs.empty()) {
      TheRequestQueues().commandLine.push_back("\"" + pdfs.front() + "\"");
      if (s.ScanTopdfMode == 1 && services.deleteDocuments)
        services.deleteDocuments(frame, {newItem});
    }
  }
  // Only the pages now in the folder go; a page that was not taken stays
  // where it is, and the user is told where.
  for (const std::string& page : imported) DeleteFileForced(page);
  // Counted afresh after the deletion, so it covers pages that were refused, skipped, cut off by a
  // cancel or not numbered in sequence.
  int left = 0;
  find = FindFirstFile((output + "\\*.bmp").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++left;
    } while (FindNextFile(find, &found));
    FindClose(find);
  }
  if (left > 0 && files > 0) {
    const std::string text = "取り込めなかったスキャン画像があります。\n" + output;
    Box(frame, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
  // The next page from a scanner library starts at "1.bmp" again.
  g_pageCounter = 1;
  ShowCurrentFolder(newItem);
}

// Checks the target folder and its document limit, then scans and imports. When a check refuses,
// the import queue is still processed, so requests that waited meanwhile are not held up.
void RunScanCommand(CMainFrame& frame) {
  AppBusy = TRUE;
  platform::ui::CFocusKeeper focus;
  auto finish = [&] {
    WriteScannerButtonSuspend(0);
    focus.Restore();
  };
  if (!IsCurrentImportTarget()) {
    Box(frame, "このフォルダにはインポートできません。\n書き込み可能なフォルダに移動してください。",
        MB_OK);
    finish();
    frame.ProcessImportQueue();
    return;
  }
  FolderRecord folder;
  std::string directory;
  TheFilingStore().ResolveCurrentFolder(&folder, &directory);
  LONG count = 0;
  TheFilingStore().Db().CountFolderDocuments(folder.FolderNo, &count);
  const int limit = frame.Settings().ShowFolderMax2000;
  if (count >= limit) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "データの登録は、各フォルダ %d 件までです\n他のフォルダに移動してください",
                  limit);
    Box(frame, text, MB_OK);
    finish();
    frame.ProcessImportQueue();
    return;
  }
  g_folderCount = count;
  // Tells how many pages still fit: with a limit of 2000 and 1990 documents the limit is 10. The
  // check above guarantees at least 1.
  WriteScanRequest(0, limit - static_cast<int>(count));
  // The frame takes no input while the scan program runs.
  platform::ui::CInputOff input(frame.GetSafeHwnd());
  const bool ran = Runner()(frame, ScanProgramPath());
  // Released before the frame is brought to the front and the import opens its windows, so the
  // block covers only the run of the scan program.
  input.Release();
  if (!ran) {
    AppBusy = FALSE;
    return;
  }
  SetForegroundWindow(frame.GetSafeHwnd());
  ImportScannedPages(frame);
  EndImportOcr();
  finish();
  // Scan requests that arrived during this scan count as served. They are cleared before the queue
  // is processed, which would otherwise start another scan at once.
  TheRequestQueues().hotScan = 0;
  TheRequestQueues().scannerButton = 0;
  frame.ProcessImportQueue();
}

void ScanForImportRequest(CMainFrame& frame) {
  // The destination has to be settled first, because ImportScannedPages files into whatever folder
  // is current.
  if (!TheRequestWorkers().selectDestination(frame, false)) {
    Box(frame, "書き込み可能なデスクトップが存在しません。", MB_OK | MB_ICONWARNING);
    return;
  }
  AppBusy = TRUE;
  WriteScanRequest(1, 1);
  if (!Runner()(frame, ScanProgramPath())) return;
  ImportScannedPages(frame);
  EndImportOcr();
}

void RunSelectScannerCommand(CMainFrame& frame) {
  (void)frame;
  CNewScanner::UseSettingsFile();
  CNewScanner().SelectScanner();
}

// For SCAN_PAGE the block belongs to this function, and each path from here on frees it exactly
// once. 1 lets the scan go on, -1 reports that the page was not saved.
LRESULT ReceiveScannedPage(CMainFrame& frame, WPARAM code, LPARAM lParam) {
  auto block = reinterpret_cast<HGLOBAL>(lParam);
  if (code == SCAN_FREE_BLOCK) {
    if (block) GlobalFree(block);
    return 1;
  }
  if (code != SCAN_PAGE || !block) return 1;
  const std::string output = ScanOutputFolder();
  // The folder must exist before the next call, which asks for the free space by this path.
  if (!Exists(output)) CreateDirectory(output.c_str(), nullptr);
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceEx(output.c_str(), &free, nullptr, nullptr)) {
    SetForegroundWindow(frame.GetSafeHwnd());
    MessageBox(frame.GetSafeHwnd(), "ﾄﾞﾗｲﾌﾞ情報が取得できませんでした。", nullptr, MB_OK);
    GlobalFree(block);
    return -1;
  }
  if (free.QuadPart < static_cast<std::uint64_t>(GlobalSize(block)) + kSpareBytes) {
    MessageBox(frame.GetSafeHwnd(), "tmpの空き容量が不足しています。\n画像を保存できません。",
               nullptr, MB_OK);
    GlobalFree(block);
    return -1;
  }
  if (++g_folderCount > frame.Settings().ShowFolderMax2000) {
    SetForegroundWindow(frame.GetSafeHwnd());
    MessageBox(frame.GetSafeHwnd(),
               "フォルダの登録上限を超えています。\n他のフォルダに移動してください。", nullptr,
               MB_OK);
  }
  // A page that cannot be written is not counted and stops the scan.
  const std::size_t size = GlobalSize(block);
  const auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
  const bool saved = data && SaveDibAsBmp(PagePath(g_pageCounter).c_str(), data, size,
                                          frame.Settings().PrintTimeoutBmp);
  // The lock ends and the block goes only after SaveDibAsBmp has returned, as `data` points into
  // it.
  GlobalUnlock(block);
  GlobalFree(block);
  if (!saved) {
    MessageBox(frame.GetSafeHwnd(), "画像を保存できません。", nullptr, MB_OK);
    return -1;
  }
  ++g_pageCounter;
  return 1;
}
