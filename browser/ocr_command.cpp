#include "browser/ocr_command.h"

#include <algorithm>
#include <cstdio>

#include "app/app_globals.h"
#include "app/frame_access.h"
#include "app/settings.h"
#include "app/startup_steps.h"
#include "browser/data_pane.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_bar_progress.h"
#include "dialogs/picture_read.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/lead_ctrl.h"
#include "output/ocr_outside.h"
#include "output/ocr_pages.h"
#include "output/output_file.h"
#include "output/ui/dlg_ocr.h"
#include "platform/fs/fileapi.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr const char* kCaption = "OCR";

std::string OcrInFolder() { return StandardFolders().data + "ocrin"; }

// The base name of a path: its file name without the last extension.
std::string BaseNameOf(const std::string& path) {
  const std::string name = common::FileNameOfPath(path);
  const size_t dot = common::FindLastSjis(name, '.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

COleDateTime LocalNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

// The text an engine wrote for an input file: ".TXT" or ".txt" after its path.
bool ReadRecognisedText(const std::string& inputPath, std::string& text) {
  for (const char* suffix : {".TXT", ".txt"}) {
    std::vector<std::uint8_t> bytes;
    if (!output::ReadWholeFile((inputPath + suffix).c_str(), bytes)) continue;
    text.assign(bytes.begin(), bytes.end());
    text.resize(std::min(text.size(), text.find('\0')));
    return true;
  }
  return false;
}

// Reloads the displayed item that shows the document.
void ReloadShownDocument(CDataShowPane& pane, LONG itemNo) {
  CThumbItemArray& items = DisplayedItems();
  for (int i = 0; i < items.GetSize(); ++i) {
    ThumbItem* item = items.GetAt(i);
    if (item && item->ShownRecord.ItemNo == itemNo) {
      PostMessage(platform::ui::GetHwnd(&pane), WM_DATAPANE_OP, 37, item->Id);
      return;
    }
  }
}

}  // namespace

int ChooseOcrRunEngine(int& program, double scriptoraVersion, double glyphraVersion) {
  switch (program) {
    case 1:
      return scriptoraVersion >= 8 ? 1 : 0;
    case 2:
      return glyphraVersion >= 10 ? 2 : 0;
    case -1:
      if (scriptoraVersion >= 8) return program = 1;
      if (glyphraVersion >= 10) return program = 2;
      return 0;
    default:
      return 0;
  }
}

int OcrRunLimit(int kind) { return kind == 1 ? 100 : kind == 2 ? 2000 : 50; }

bool MakeOcrInputImage(CPictureReadRun& reads, const std::string& folder,
                       const std::string& sourcePath, std::string& inputPath,
                       unsigned& resolution) {
  CImagingCtrl& control = theImagingCtrl;
  if (reads.Load(control, sourcePath) != 0) return false;
  control.EqualizeResolution();
  if (control.GetFileInfo(sourcePath.c_str(), 1, 0) == 0 && control.GetInfoFormat() == 6 &&
      control.GetXResolution() == 150 && GetBmpFileDpi(sourcePath.c_str()) == 0) {
    const short dpi = static_cast<short>(GetImportBmpResolution());
    control.SetXResolution(dpi);
    control.SetYResolution(dpi);
  }
  resolution = static_cast<unsigned>(std::clamp<int>(control.GetXResolution(), 200, 400));
  short bits = control.GetBitsPerPixel();
  if (bits == 16 || bits == 24 || bits == 32)
    bits = 24;
  else if (bits != 1 && bits != 4 && bits != 8)
    bits = 8;
  std::string target = folder + "\\" + BaseNameOf(sourcePath) + (bits == 24 ? ".jpg" : ".bmp");
  if (GetFileAttributes(target.c_str()) != INVALID_FILE_ATTRIBUTES)
    target = MakeUniqueFileName(target);
  const short saved = bits == 24 ? control.SaveImageFile(target.c_str(), 10, 24, 2, 0)
                                 : control.SaveImageFile(target.c_str(), 6, bits, 0, 0);
  control.SetBitmap(0);
  if (saved != 0) return false;
  inputPath = target;
  return true;
}

int PrepareOcrSelection(CDataShowPane& pane, std::vector<std::string>& paths,
                        std::vector<unsigned>& resolutions, std::vector<LONG>& itemNos,
                        std::vector<std::string>& names, int limit) {
  const std::string folder = OcrInFolder();
  if (GetFileAttributes(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
    CreateDirectory(folder.c_str(), nullptr);
  ClearFolderTree(folder);

  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<ThumbItem*> selected(static_cast<size_t>(room));
  const int count = pane.GetSelectedItems(selected.data(), room);
  if (count <= 0) return 0;
  selected.resize(static_cast<size_t>(count));

  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  std::vector<LONG> collected;
  for (ThumbItem* item : selected) {
    if (item->IsStack) {
      if (!db.OpenStackPages(item->StackRecord.ItemNo)) continue;
      for (;;) {
        ItemRecord page;
        LONG end = 0;
        if (!db.FetchItem(page, &end) || end) break;
        if (page.ItemType == 5) collected.push_back(page.ItemNo);
      }
      db.CloseItemCursor();
    } else if (item->ShownRecord.ItemType == 5) {
      collected.push_back(item->ShownRecord.ItemNo);
    }
  }
  const int n = static_cast<int>(collected.size());
  if (n > limit) return n;

  CDlgBarProgress progress;
  progress.Create(&pane);
  progress.SetWindowText("OCR準備中です。");
  progress.SetRange(0, n);
  progress.SetPos(0);
  // The images are read as a picture a user opens is: Cancel of a slow one
  // ends the command.
  CPictureReadRun reads(&pane);
  for (int i = 0; i < n; ++i) {
    ItemRecord item;
    std::string directory;
    if (!store.GetItemFilePath(collected[i], &item, directory, true)) {
      progress.DestroyWindow();
      return -1;
    }
    std::string input;
    unsigned resolution = 200;
    MakeOcrInputImage(reads, folder, directory + item.Title + "." + item.Ext, input, resolution);
    if (reads.Cancelled()) {
      progress.DestroyWindow();
      return -1;
    }
    // A picture the reading ended is named with why; the others go on.
    if (input.empty() && !reads.Reason().empty()) {
      reads.Close();
      MessageBox(nullptr, reads.Reason().c_str(), kCaption, MB_OK | MB_ICONWARNING);
    }
    paths.push_back(input);
    resolutions.push_back(resolution);
    itemNos.push_back(collected[i]);
    names.push_back(item.Title + "." + item.Ext);
    progress.SetPos(i + 1);
  }
  progress.DestroyWindow();
  return n;
}

void RunOcr(CDataShowPane& pane) {
  AppBusy = 1;
  AppSettings fallback;
  AppSettings* frameSettings = MainFrameSettings();
  AppSettings& settings = frameSettings ? *frameSettings : fallback;
  const int kind =
      ChooseOcrRunEngine(settings.OCRProgram, GetScriptoraVersion(), GetGlyphraVersion());
  const int limit = OcrRunLimit(kind);
  const HWND owner = platform::ui::GetHwnd(&pane);

  std::vector<std::string> paths;
  std::vector<unsigned> resolutions;
  std::vector<LONG> itemNos;
  std::vector<std::string> names;
  const int n = PrepareOcrSelection(pane, paths, resolutions, itemNos, names, limit);
  bool succeeded = false;
  if (n == 0) {
    MessageBox(owner, "画像データが選択されていません。", kCaption, MB_OK);
  } else if (n > limit) {
    char text[128];
    std::snprintf(text, sizeof text, "一度には %d画像までしかOCRできません。", limit);
    MessageBox(owner, text, kCaption, MB_OK);
  } else if (n > 0 && kind == 0) {
    CDlgOcr dialog(&pane);
    dialog.m_paths = paths;
    dialog.m_names = names;
    dialog.m_resolutions = resolutions;
    // The texts the documents have already (read at their import, say).
    CDesktopDb& db = TheFilingStore().Db();
    for (LONG itemNo : itemNos) {
      TextRecord stored;
      stored.ItemNo = itemNo;
      LONG found = 0;
      if (!db.ReadText(stored, &found) || !found) stored.TextData.clear();
      dialog.m_storedTexts.push_back(stored.TextData);
    }
    dialog.m_language = settings.OCRLanguage;
    dialog.m_accurate = settings.OCRMode;
    dialog.m_halfWidth = settings.OCRStringType;
    succeeded = dialog.DoModal() == IDOK;
  }
  // The outside products (kinds 1 and 2) are not installed on this system,
  // so no run of theirs succeeds.

  if (succeeded) {
    CDesktopDb& db = TheFilingStore().Db();
    for (size_t v = 0; v < itemNos.size() && v < paths.size(); ++v) {
      std::string text;
      if (paths[v].empty() || !ReadRecognisedText(paths[v], text)) continue;
      LONG has = 0;
      if (db.HasText(itemNos[v], &has) && has) {
        char question[512];
        // The document by its own name: the input file may have another
        // form (a PNG is read from a BMP copy).
        std::snprintf(
            question, sizeof question,
            "すでに 文書「 %s 」にはテキストデータが存在します。\n上書きしてもよろしいですか？",
            v < names.size() ? names[v].c_str() : common::FileNameOfPath(paths[v]).c_str());
        RaiseMainFrame();
        if (MessageBox(owner, question, kCaption, MB_OKCANCEL) != IDOK) continue;
      }
      TextRecord record;
      record.ItemNo = itemNos[v];
      record.TextDateTime = LocalNow();
      record.TextData = text;
      if (db.WriteText(record)) ReloadShownDocument(pane, itemNos[v]);
    }
  }
  PrepareOcrInFolder();
  if (pane.Host().processImportQueue)
    pane.Host().processImportQueue();
  else
    AppBusy = 0;
}

bool RunOcrOperation(CDataShowPane& pane, int code, LPARAM) {
  if (code != 5) return false;
  RunOcr(pane);
  return true;
}
