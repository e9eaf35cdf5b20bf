#include "browser/launch_send.h"

#include <wx/window.h>

#include <algorithm>
#include <cstdio>

#include "app/app_globals.h"
#include "app/frame_access.h"
#include "app/settings.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/doc_pane_ops.h"
#include "browser/mail_send.h"
#include "common/file_utils.h"
#include "common/name_rules.h"
#include "common/node_kinds.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "dialogs/picture_read.h"
#include "docfiles/imaging_ctrl.h"
#include "output/ocr_session.h"
#include "output/ui/print_forward_dlg.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr char kCaption[] = "アプリケーションの起動";
constexpr char kStartFailed[] = "アプリケーションの起動に失敗しました。";
constexpr int kFormatBmp = 6;

void Tell(const std::string& text, const char* caption = kCaption) {
  MessageBox(nullptr, text.c_str(), caption, MB_OK);
}

bool IsEncrypted(const ItemRecord& item) { return (item.ExtFlag & 1) != 0; }

std::vector<int> SelectedIds(CDataShowPane& pane) {
  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<int> ids(static_cast<size_t>(room));
  const int count = std::max(pane.GetSelectedIds(ids.data(), room), 0);
  ids.resize(static_cast<size_t>(count));
  return ids;
}

// The pages of a stack in page order, no more than its page count; false
// when its page cursor cannot be opened.
bool StackPages(CDesktopDb& db, const ThumbItem& stack, std::vector<ItemRecord>& pages) {
  if (!db.OpenStackPages(stack.StackRecord.ItemNo)) return false;
  std::vector<ItemRecord> read;
  const LONG limit = stack.StackRecord.PageCount;
  while (limit <= 0 || static_cast<LONG>(read.size()) < limit) {
    ItemRecord page;
    LONG end = 0;
    if (!db.FetchItem(page, &end) || end) break;
    read.push_back(page);
  }
  db.CloseItemCursor();
  std::stable_sort(read.begin(), read.end(),
                   [](const ItemRecord& a, const ItemRecord& b) { return a.PageNo < b.PageNo; });
  pages.insert(pages.end(), read.begin(), read.end());
  return true;
}

// The first selected document that is encrypted: a document, a stack's
// shown page when only that page goes, else any page of a stack.
bool SelectionHoldsEncrypted(CDataShowPane& pane, bool shownPageOnly) {
  CDesktopDb& db = TheFilingStore().Db();
  for (int id : SelectedIds(pane)) {
    const ThumbItem* item = DisplayedItems().FindById(id);
    if (!item) continue;
    if (!item->IsStack || shownPageOnly) {
      if (IsEncrypted(item->ShownRecord)) return true;
      continue;
    }
    std::vector<ItemRecord> pages;
    if (!StackPages(db, *item, pages)) continue;
    for (const ItemRecord& page : pages)
      if (IsEncrypted(page)) return true;
  }
  return false;
}

// The rows to hand over, in selection order; false after a message.
bool CollectRows(CDataShowPane& pane, bool shownPageOnly, std::vector<ItemRecord>& rows,
                 const char* errorCode) {
  CDesktopDb& db = TheFilingStore().Db();
  for (int id : SelectedIds(pane)) {
    const ThumbItem* item = DisplayedItems().FindById(id);
    if (!item) continue;
    if (item->IsStack && !shownPageOnly) {
      if (!StackPages(db, *item, rows)) {
        Tell(std::string("エラーが発生しました。\n処理を中止します。\n(") + errorCode + ":01)");
        return false;
      }
      continue;
    }
    ItemRecord row;
    row.ItemNo = item->ShownRecord.ItemNo;
    if (!db.GetItem(row) || row.ItemNo == 0) {
      Tell(std::string("エラーが発生しました。\n処理を中止します。\n(") + errorCode + ":02)");
      return false;
    }
    rows.push_back(row);
  }
  return true;
}

// The document's file; false when its folder cannot be resolved (the
// resolution tells the user what it has to).
bool DocumentPath(const ItemRecord& row, std::string& path) {
  std::string directory;
  if (!TheFilingStore().GetFolderPathByNo(row.FolderNo, directory, true) || directory.empty())
    return false;
  if (!common::EndsWithCharSjis(directory, '\\')) directory += '\\';
  path = directory + row.Title + "." + row.Ext;
  return true;
}

// A free name in the work folder for a document's work file.
std::string WorkFileName(const std::string& folder, const std::string& title,
                         const std::string& extension) {
  std::string name = folder + WorkFileTitle(title) + extension;
  if (GetFileAttributes(name.c_str()) != INVALID_FILE_ATTRIBUTES) name = MakeUniqueFileName(name);
  return name;
}

// A picture that could not be read: damaged, or why the reading ended it.
void TellBrokenFile(const std::string& path, const std::string& reason = {}) {
  if (wxWindow* main = AfxGetMainWnd()) SetForegroundWindow(platform::ui::GetHwnd(main));
  const std::string text =
      "エラーが発生しました。\n" +
      (reason.empty() ? "ファイル「" + platform::fs::PathForUser(path) + "」は壊れています。"
                      : reason);
  AfxMessageBox(text.c_str(), MB_OK);
}

// A BMP copy of a picture in the work folder: of its own depth, or of one
// bit; empty after telling that the picture cannot be read, or when its
// read (one of `reads`) was cancelled.
std::string BmpCopy(CPictureReadRun& reads, const std::string& path, const std::string& folder,
                    const std::string& title, bool oneBit) {
  const std::string target = WorkFileName(folder, title, ".bmp");
  CImagingCtrl& control = theImagingCtrl;
  if (control.GetBitmap()) control.SetBitmap(0);
  bool done = false;
  try {
    if (reads.Info(control, path, 0) == 0) {
      const short format = control.GetInfoFormat();
      const short bits = control.GetInfoBits();
      if (format == kFormatBmp && (!oneBit || bits == 1)) {
        done = CopyFile(path.c_str(), target.c_str(), TRUE) != FALSE;
      } else if (reads.Load(control, path, 0) == 0) {
        short depth = 1;
        if (!oneBit) {
          depth = control.GetNormalizedBits();
          if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
            depth = 8;
        }
        done = control.SaveImageFile(target.c_str(), kFormatBmp, depth, 0, 0) == 0;
      }
    }
  } catch (...) {
    done = false;
  }
  if (control.GetBitmap()) control.SetBitmap(0);
  if (!done) {
    DeleteFile(target.c_str());
    reads.Close();
    if (!reads.Cancelled()) TellBrokenFile(path, reads.Reason());
    return {};
  }
  return target;
}

SYSTEMTIME NowLocal() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now;
}

// The recognised text of a picture document: the stored one, else what the
// engine reads now (the picture read as one of `reads`), which is then
// stored and the document shown again. Nothing is stored when the read was
// cancelled.
std::string TextOfPicture(CPictureReadRun& reads, CDataShowPane& pane, const ItemRecord& row,
                          const std::string& path) {
  CDesktopDb& db = TheFilingStore().Db();
  TextRecord stored;
  stored.ItemNo = row.ItemNo;
  LONG found = 0;
  if (db.ReadText(stored, &found) && found && !stored.TextData.empty()) return stored.TextData;

  COcrSession& ocr = TheOcrSession();
  std::string text;
  reads.Read(theImagingCtrl, path, [&] {
    ocr.SelectOcrEngine(false);
    ocr.OcrImageFile(path, 1, &text, nullptr);
    ocr.EndOcrEngine();
    return true;
  });
  if (reads.Cancelled()) return {};
  // A picture the reading ended gives no text: the user hears why, and
  // nothing is stored for it.
  if (!reads.Reason().empty()) {
    reads.Close();
    TellBrokenFile(path, reads.Reason());
    return {};
  }
  TextRecord record;
  record.ItemNo = row.ItemNo;
  record.TextDateTime = COleDateTime(NowLocal());
  record.TextData = text;
  db.WriteText(record);
  const int id = TheFilingStore().FindThumbItemId(row.ItemNo);
  const int mode = pane.GetViewMode();
  if (id != 0 && mode >= VIEW_MIXED && mode <= VIEW_EXTRA_LARGE) {
    PostMessage(platform::ui::GetHwnd(&pane), WM_DATAPANE_OP, 37, id);
  } else if (id != 0 && mode == VIEW_THUMB_LIST) {
    pane.RedrawItem(id);
  }
  return text;
}

// Writes a text file of the work folder; empty after telling the user
// when it cannot be made: a name that does not exist is never handed on.
std::string WriteTextFile(const std::string& folder, const std::string& title,
                          const std::string& text) {
  const std::string name = WorkFileName(folder, title, ".txt");
  HANDLE file = name.empty() ? INVALID_HANDLE_VALUE
                             : CreateFile(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Tell("ファイル「" + name + "」を作成できませんでした。\n処理を中止します。");
    return {};
  }
  DWORD written = 0;
  // A short write leaves a shorter text; the file itself exists.
  if (!text.empty())
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return name;
}

// Starts the program once per argument, each awaited; false after the
// message when one cannot be started.
bool StartEach(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory) {
  for (const std::string& argument : arguments) {
    HANDLE process = platform::process::StartProgramWithFiles(program, {argument}, directory);
    const bool ready = process && WaitForInputIdle(process, kLaunchReadyMs) == 0;
    if (process) CloseHandle(process);
    if (!ready) {
      AfxMessageBox(kStartFailed, MB_OK);
      return false;
    }
  }
  return true;
}

// Starts the program once with every argument. A program that cannot be
// started is told: the user would otherwise wait for nothing.
bool StartOnce(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory) {
  HANDLE process = platform::process::StartProgramWithFiles(program, arguments, directory);
  if (!process) {
    AfxMessageBox(kStartFailed, MB_OK);
    return false;
  }
  CloseHandle(process);
  return true;
}

std::function<void(CDataShowPane&, int)>& OutsideProductLauncher() {
  static std::function<void(CDataShowPane&, int)> launcher;
  return launcher;
}

bool IsImage(const ItemRecord& r) {
  return !IsEncrypted(r) && (r.ItemType == 5 || r.ItemType == 9);
}
bool IsPdf(const ItemRecord& r) { return !IsEncrypted(r) && r.ItemType == 8; }

}  // namespace

std::string ProgramWorkingFolder(const std::string& program) {
  const size_t slash = common::FindLastSjis(program, '\\');
  if (slash == std::string::npos) return {};
  return program.substr(0, slash == 2 ? 3 : slash);
}

std::string WorkFileTitle(const std::string& title) {
  std::string out;
  for (size_t i = 0; i < title.size();) {
    const size_t length = common::CharLengthAt(title, i);
    const std::string one = title.substr(i, length);
    out += FindForbiddenNameChar(one) != 0 ? std::string("_") : one;
    i += length;
  }
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "無題";
  return out;
}

void SetOutsideProductLauncher(std::function<void(CDataShowPane& pane, int code)> launcher) {
  OutsideProductLauncher() = std::move(launcher);
}

void SendSelectionToApplication(CDataShowPane& pane, const LaunchTarget& target) {
  const int code = target.code;
  const bool builtIn = code < 0;
  const bool oneOnly = !builtIn && (code & LAUNCH_ONE_ONLY) != 0;
  if (SelectionHoldsEncrypted(pane, oneOnly)) {
    Tell("暗号化されたファイルは他のアプリケーションに渡せません。");
    return;
  }
  if (builtIn) {
    RunBuiltInTarget(pane, code);
    return;
  }
  const bool alone = (code & LAUNCH_ALONE) != 0;
  if (!alone) {
    const std::vector<int> ids = SelectedIds(pane);
    if (ids.empty()) {
      Tell("データを選択してください");
      return;
    }
    if (ids.size() >= 2 && oneOnly) {
      Tell("このアプリケーションは複数のファイルに対応していません");
      return;
    }
  }
  const std::string directory = ProgramWorkingFolder(target.program);
  if (alone) {
    StartOnce(target.program, {}, directory);
    return;
  }

  CFilingStore& store = TheFilingStore();
  store.ClearTempFolders();
  std::string tmp = store.GetTmpFolder();
  if (!common::EndsWithCharSjis(tmp, '\\')) tmp += '\\';

  std::vector<ItemRecord> rows;
  if (!CollectRows(pane, oneOnly, rows, "DSPSA")) return;
  std::vector<std::string> arguments;
  // The pictures copied or read on the way are read as a picture a user
  // opens is: Cancel of a slow one ends the command, nothing started.
  CPictureReadRun reads(&pane);
  for (const ItemRecord& row : rows) {
    std::string path;
    if (!DocumentPath(row, path)) return;
    if (row.ItemType != 5) {
      arguments.push_back(path);
      continue;
    }
    switch (code & LAUNCH_IMAGE_MASK) {
      case LAUNCH_IMAGE_FILE:
        arguments.push_back(path);
        break;
      case LAUNCH_IMAGE_BMP:
      case LAUNCH_IMAGE_BMP1:
        arguments.push_back(
            BmpCopy(reads, path, tmp, row.Title, (code & LAUNCH_IMAGE_MASK) == LAUNCH_IMAGE_BMP1));
        break;
      case LAUNCH_IMAGE_TEXT: {
        const std::string text = TextOfPicture(reads, pane, row, path);
        if (reads.Cancelled()) return;
        reads.Close();
        const std::string file = WriteTextFile(tmp, row.Title, text);
        if (file.empty()) return;
        arguments.push_back(file);
        break;
      }
      default:
        arguments.push_back(std::string());
        break;
    }
    if (reads.Cancelled()) return;
  }
  reads.Close();
  if (code & LAUNCH_EACH)
    StartEach(target.program, arguments, directory);
  else
    StartOnce(target.program, arguments, directory);
}

void RunBuiltInTarget(CDataShowPane& pane, int code) {
  CFilingStore& store = TheFilingStore();
  if (code == -5) {
    const LONG kind = store.CurrentFolder().NodeKind;
    if (kind & NODE_SEARCH) {
      Tell("検索結果の表示からはPDFファイルの作成はできません。", "PDFファイルを作成");
      return;
    }
    if (!(kind & NODE_GROUP_FOLDERS)) {
      Tell("仮想フォルダではPDFファイルを作成できません。", "PDFファイルを作成");
      return;
    }
  }
  const std::vector<int> ids = SelectedIds(pane);
  if (ids.empty()) {
    Tell("データを選択してください。");
    return;
  }
  std::vector<const ThumbItem*> items;
  for (int id : ids)
    if (const ThumbItem* item = DisplayedItems().FindById(id)) items.push_back(item);
  const auto any = [&items](auto test) {
    return std::any_of(items.begin(), items.end(), [&](const ThumbItem* i) { return test(*i); });
  };
  const auto image = [](const ThumbItem& i) { return IsImage(i.ShownRecord); };
  const auto imageOrPdf = [](const ThumbItem& i) {
    return IsImage(i.ShownRecord) || IsPdf(i.ShownRecord);
  };
  // The requirement of a target and its caption when it is not met.
  const auto require = [&](bool met, const char* caption) {
    if (!met) Tell("画像がありません。", caption);
    return met;
  };
  wxWindow* main = AfxGetMainWnd();
  switch (code) {
    case -1:
      if (!any([](const ThumbItem& i) { return IsItemPrintable(i); })) {
        Tell("印刷する対象のファイルがありません。", "印刷");
        return;
      }
      if (main)
        PostMessage(platform::ui::GetHwnd(main), WM_COMMAND, resources::cmd::ID_FILE_PRINT, 0);
      return;
    case -3:
      SendSelectionByMail(pane);
      return;
    case -4:
      if (require(any(image), "OCR"))
        PostMessage(platform::ui::GetHwnd(&pane), WM_DATAPANE_OP, 5, 0);
      return;
    case -5:
      if (require(any(image), "PDFファイルを作成") && pane.GetParent())
        PostMessage(platform::ui::GetHwnd(pane.GetParent()), WM_COMMAND, resources::cmd::ID_TO_PDF,
                    0);
      return;
    case -13:
    case -14: {
      // The frame's preferences; read from the profile when no frame holds them.
      AppSettings settings;
      if (const AppSettings* frameSettings = FrameSettingsOf(main))
        settings = *frameSettings;
      else
        LoadSettings(FrameProfile(), settings);
      std::vector<LONG> qualifying;
      for (const ThumbItem* item : items) {
        const bool fits =
            code == -13 ? IsItemPdfFactoryPrintable(*item) : IsItemFinePrintPrintable(*item);
        if (fits) qualifying.push_back(item->OwnRecord().ItemNo);
      }
      store.ClearTempFolders();
      RunForwardToPdfPrinter(main, settings, code == -13 ? 2 : 3, static_cast<int>(items.size()),
                             qualifying);
      return;
    }
    case -9003:
      require(any(image), "Glyphra Hand");
      return;
    case -9021:
    case -9022:
    case -9023:
      SendSelectionToOffice(pane, -9020 - code);
      return;
    default:
      break;
  }
  const char* product = nullptr;
  bool met = false;
  switch (code) {
    case -11:
      product = "画像をMS Wordに転送";
      met = any(image);
      break;
    case -12:
      product = "画像をMS Excelに転送";
      met = any(image);
      break;
    case -9001:
      product = "Scriptora";
      met = any(image);
      break;
    case -9002:
      product = "Cardwise";
      met = any(image);
      break;
    case -9004:
      product = "Quillform PRO";
      met = any(imageOrPdf);
      break;
    case -9005:
      product = "Quillform 編集・校正用";
      met = any(imageOrPdf);
      break;
    case -9006:
      product = "Quillform フォーム入力用";
      met = any(imageOrPdf);
      break;
    default:
      return;  // -2 and unknown codes do nothing
  }
  if (!require(met, product)) return;
  if (OutsideProductLauncher()) {
    OutsideProductLauncher()(pane, code);
  } else {
    Tell(std::string(product) + " を発見できませんでした。", product);
  }
}

void SendSelectionToOffice(CDataShowPane& pane, int kind) {
  if (SelectedIds(pane).empty()) {
    Tell("データを選択してください");
    return;
  }
  const int application = kind == 1 || kind == 2 ? kind : 3;
  const std::string program = GetOfficeAppExePath(application);
  if (program.empty()) {
    static const char* const kNames[] = {"Word", "Excel", "一太郎"};
    Tell(std::string(kNames[application - 1]) + " を発見できませんでした。");
    return;
  }
  const std::string directory = ProgramWorkingFolder(program);
  CFilingStore& store = TheFilingStore();
  store.ClearTempFolders();
  std::string tmp = store.GetTmpFolder();
  if (!common::EndsWithCharSjis(tmp, '\\')) tmp += '\\';

  std::vector<ItemRecord> rows;
  if (!CollectRows(pane, false, rows, "DSPSWEP")) return;
  std::vector<std::string> files;
  // The pictures are read as a picture a user opens is: Cancel of a slow
  // one ends the command, nothing started.
  CPictureReadRun reads(&pane);
  for (const ItemRecord& row : rows) {
    std::string path;
    if (!DocumentPath(row, path)) return;
    if (row.ItemType != 5) {
      files.push_back(path);
      continue;
    }
    const std::string text = TextOfPicture(reads, pane, row, path);
    if (reads.Cancelled()) return;
    reads.Close();
    const std::string file = WriteTextFile(tmp, row.Title, text);
    if (file.empty()) return;
    files.push_back(file);
  }
  reads.Close();
  if (application == 1 || application == 2)
    StartEach(program, files, directory);
  else
    StartOnce(program, files, directory);
}
