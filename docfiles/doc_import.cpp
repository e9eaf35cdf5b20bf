#include "docfiles/doc_import.h"

#include <cstdio>
#include <cstring>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "docfiles/draw_file.h"
#include "docfiles/image_reduce.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_classify.h"
#include "docfiles/import_settings.h"
#include "docfiles/memo_file.h"
#include "docfiles/mht_packer.h"
#include "docfiles/outside_formats.h"
#include "docfiles/photo_info.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"
#include "store/intent_record.h"

ImportSettings& TheImportSettings() {
  static ImportSettings settings;
  return settings;
}

ImportServices& TheImportServices() {
  static ImportServices services;
  return services;
}

OutsideFormats& TheOutsideFormats() {
  static OutsideFormats formats;
  return formats;
}

namespace {

COleDateTime Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  st.wMilliseconds = 0;
  return COleDateTime(st);
}

COleDateTime Today() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
  return COleDateTime(st);
}

COleDateTime NoDate() {
  COleDateTime date;
  date.SetStatus(COleDateTime::null);
  return date;
}

CDesktopDb& DbOf(CDesktopDb* db) { return db ? *db : ImportStore().Db(); }

std::string StripSlash(std::string path) {
  if (common::EndsWithCharSjis(path, '\\')) path.pop_back();
  return path;
}

void Warn(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING); }

std::string ReadWholeFile(const std::string& path, bool exclusive, bool* opened = nullptr) {
  if (opened) *opened = false;
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, exclusive ? 0 : FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  if (opened) *opened = true;
  std::string content;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    content.append(buffer, read);
  CloseHandle(file);
  return content;
}

bool OpensForWriting(const std::string& path) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The text a registered file gets when its caller gave none.
void FindRegisteredText(const std::string& full, LONG itemType, bool callerGaveText,
                        TextRecord& text) {
  if (itemType == ITEM_IMAGE) {
    bool opened = false;
    const std::string companion = ReadWholeFile(full + ".txt", true, &opened);
    if (opened && !companion.empty()) {
      text.TextData = companion;
      text.TextDateTime = Now();
    }
    if (HasExifBlock(full) == 1) {
      text.TextData = MakeImportPhotoInfoText(full);
      text.TextDateTime = Now();
    } else if (TheImportSettings().ImportAutoOcr && !callerGaveText &&
               TheImportServices().ocrImageFile) {
      std::string recognised;
      int angle = 0;
      if (TheImportServices().ocrImageFile(full, 1, TheImportSettings().ImportOcrLng, true, false,
                                           recognised, angle)) {
        text.TextData = recognised;
        text.TextDateTime = Now();
      }
    }
    return;
  }
  std::string extracted;
  if (TheOutsideFormats().extractDocumentText &&
      TheOutsideFormats().extractDocumentText(full, extracted)) {
    text.TextData = extracted;
    COleDateTime date;
    text.TextDateTime = GetFileLastWriteTime(full, date) ? date : Now();
  }
}

}  // namespace

// ---- registration ----

bool ImportFilesToFolder(FolderRecord& folder, const std::string& folderPathIn,
                         const std::string& name, LONG& count, int limit,
                         const RegisterOptions& options) {
  const std::string folderPath = StripSlash(folderPathIn);
  if (IsSystemOrManagementFile(name)) return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  if (CheckFileNameParts(name.substr(0, dot), name.substr(dot + 1)) != 0) return false;
  const std::string full = folderPath + "\\" + name;
  if (full.size() > 260 || !OpensExclusively(full)) return false;
  const bool encrypted = HasEncryptionTag(full);
  int kind = IMPORT_OTHER;
  if (ClassifyImportFile(kind, full, false)) return false;
  const ImportSettings& settings = TheImportSettings();

  const auto expand = [&](bool deleteAfter) -> int {
    ImportRequest request;
    request.db = options.db;
    request.path = full;
    request.folderPath = folderPath;
    const int result = ImportFileByKind(request, folder);
    if (result == IMPORT_DONE) {
      if (deleteAfter) {
        DeleteFile(full.c_str());
      } else {
        const DWORD attributes = GetFileAttributes(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
          SetFileAttributes(full.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
      }
    }
    return result;
  };
  if (kind == IMPORT_IMAGE) {
    bool multiPage = false;
    try {
      multiPage = theImagingCtrl.GetFileInfo(full.c_str(), 1, 0) == 0 &&
                  theImagingCtrl.GetInfoPageCount() >= 2;
    } catch (...) {
    }
    if (multiPage) {
      if (settings.ImportMultiPage == 2) {
        kind = IMPORT_OTHER;
      } else if (OpensForWriting(full)) {
        return expand(settings.ImportMultiPage == 1) == IMPORT_STOP;
      }
    }
  } else if (kind == IMPORT_VIRTUAL_PRINTER) {
    const LONG desktopKind = CFilingStore::DesktopKindOf(folder.NodeKind);
    if (desktopKind == 0) return false;
    const DesktopRegistration* registration =
        ImportStore().GetDesktopRegistration(desktopKind, folder.RegistrationNo);
    if (registration && registration->ReadOnly) {
      kind = IMPORT_OTHER;
    } else {
      return expand(true) == IMPORT_STOP;
    }
  } else if (kind == IMPORT_DRAWING) {
    kind = IMPORT_OTHER;
  }

  if (count + 1 > limit) {
    const std::string text =
        folderPath + "\nこのフォルダは登録上限を超えました。\n追加登録できません。";
    AfxMessageBox(text.c_str(), MB_OK);
    return true;
  }
  ++count;

  ItemRecord row;
  row.Title = name.substr(0, dot);
  row.Ext = name.substr(dot + 1);
  row.ItemType = ItemTypeOfImportKind(kind);
  row.ItemDateTime = row.AccessDateTime = Today();
  row.FolderNo = folder.FolderNo;
  row.Creator = GetUserNameString();
  row.ExtFlag = encrypted ? 1 : 0;

  TextRecord text;
  const bool callerGaveText = options.text && !options.text->TextData.empty();
  if (callerGaveText) {
    text = *options.text;
  } else if (row.ItemType == ITEM_MEMO) {
    MemoRecord memo;
    if (ReadMemoFile(full.c_str(), memo) && !options.text) {
      text.TextData = memo.m_text;
      COleDateTime date;
      text.TextDateTime = GetFileLastWriteTime(full, date) ? date : Now();
    }
  } else if (!encrypted) {
    FindRegisteredText(full, row.ItemType, options.text != nullptr, text);
  }

  // The thumbnail is made before the rows are written so that the item,
  // its thumbnail and its text go into the database together.
  ThumbRecord thumb;
  bool haveThumb = false;
  if (options.thumb && !options.thumb->ThumbData.empty()) {
    thumb = *options.thumb;
    haveThumb = true;
  } else {
    if (options.fromControl && row.ItemType == ITEM_IMAGE) {
      haveThumb = RenderFileImage(options.renderMode, thumb, row, nullptr);
    }
    if (!haveThumb) {
      thumb = ThumbRecord{};
      haveThumb = RenderFileImage(options.renderMode, thumb, row, &full);
    }
    if (haveThumb && thumb.ItemNo == -1) haveThumb = false;
  }

  CDesktopDb& db = DbOf(options.db);
  if (!db.AddDocumentRows(row, haveThumb ? &thumb : nullptr,
                          text.TextData.empty() ? nullptr : &text)) {
    --count;
    return true;
  }
  ThumbPosRecord position;
  position.ItemNo = row.ItemNo;
  ImportStore().ResetThumbPos(db, position);
  if (options.outItem) *options.outItem = row;
  if (options.thumb) {
    if (haveThumb) {
      *options.thumb = thumb;
    } else {
      options.thumb->ItemNo = 0;
    }
  }
  if (options.text) {
    if (text.TextData.empty()) {
      options.text->ItemNo = 0;
    } else {
      *options.text = text;
    }
  }
  return false;
}

// ---- import of one file ----

namespace {

bool CancelledAt(IImportProgress* progress, int pos) {
  if (!progress) return false;
  progress->SetPos(pos);
  return progress->IsCancelled();
}

// Rotates the control's image by 90, 180 or 270 degrees, bringing in white.
void RotateDegrees(int degrees) { theImagingCtrl.Rotate(degrees * 100, 0, 0xFFFFFF); }

struct StoredPage {
  LONG itemNo = 0;
  std::string file;
};

// Removes the pages a multi-page import stored before it failed, so that
// the folder is as it was.
void RemoveStoredPages(CDesktopDb& db, const std::vector<StoredPage>& pages) {
  for (const StoredPage& page : pages) {
    if (page.itemNo > 0) db.DeleteItem(page.itemNo);
    if (!page.file.empty()) DeleteFileForced(page.file);
  }
}

}  // namespace

int ImportFileByKind(const ImportRequest& request, FolderRecord& folder) {
  IImportProgress* progress = request.progress;
  if (CancelledAt(progress, 0)) return IMPORT_STOP;
  CDesktopDb& db = DbOf(request.db);
  const ImportSettings& settings = TheImportSettings();
  const std::string folderPath = StripSlash(request.folderPath);
  const std::string prefix = folderPath + "\\";
  std::string path = request.path;
  std::string title = request.title;
  if (title.empty()) {
    title = common::FileNameOfPath(path);
  }
  // A scanned page is never thrown away for its name: a refused title
  // falls back to the page file's own name, then to "scan".
  if (request.fromScanner && !title.empty() && title[0] == '.') {
    title = common::FileNameOfPath(path);
    if (title.empty() || title[0] == '.') {
      const std::size_t dot = title.rfind('.');
      title = "scan" + (dot == std::string::npos ? std::string(".bmp") : title.substr(dot));
    }
  }
  std::size_t split = title.rfind('.');
  if (split == std::string::npos) {
    if (!request.asShortcut) {
      Warn(
          "拡張子のないファイルをインポートしようとしました。\nこのファイルはインポートできません。"
          "\n" +
          path);
      return IMPORT_REFUSED;
    }
    split = title.size();
  }
  if (!title.empty() && title[0] == '.') {
    Warn("ファイル名が不正です。\nこのファイルはインポートできません。\n" + path);
    return IMPORT_REFUSED;
  }
  if (IsSystemOrManagementFile(title)) {
    Warn("このファイルはインポートできません。\n" + path);
    return IMPORT_REFUSED;
  }
  const std::string tmp = ImportStore().GetTmpFolder();
  if (request.asShortcut) {
    std::string ext = split < title.size() ? title.substr(split + 1) : std::string();
    for (char& ch : ext) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (ext != "lnk") {
      title += " へのショートカット.lnk";
      const std::string link = tmp + "\\" + title;
      DeleteFile(link.c_str());
      if (SetShortcutTarget(link, path) < 0) {
        AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
        return IMPORT_STOP;
      }
      path = link;
      split = title.rfind('.');
    }
  }
  std::string base = title.substr(0, split);
  std::string ext = split < title.size() ? title.substr(split + 1) : std::string();
  const bool encrypted = HasEncryptionTag(path);
  int kind = IMPORT_OTHER;
  // A name holding a character the system refuses (":" "|" "?" ...) cannot
  // be opened: it is refused for its name, not reported as a file in use.
  if (CheckFileNameChars(title) > 0 && CheckImportName(title, 1)) return IMPORT_REFUSED;
  if (ClassifyImportFile(kind, path, true)) return IMPORT_REFUSED;

  int pageCount = 1;
  const bool imageKind =
      kind == IMPORT_IMAGE || kind == IMPORT_VIRTUAL_PRINTER || kind == IMPORT_DRAWING;
  if (kind == IMPORT_IMAGE) {
    try {
      if (theImagingCtrl.GetFileInfo(path.c_str(), 4000, 0) == 0) {
        pageCount = std::max(1, static_cast<int>(theImagingCtrl.GetInfoPageCount()));
      }
    } catch (...) {
      pageCount = 1;
    }
  } else if (kind == IMPORT_VIRTUAL_PRINTER) {
    // The virtual printer's output is expanded by its own converter, which
    // is not available here: the file cannot be expanded.
    if (progress) progress->SetText2(" の変換中です。");
    Warn("ファイルを展開できません。\n処理を中断します。\n" + path);
    return IMPORT_STOP;
  } else if (kind == IMPORT_DRAWING) {
    std::vector<BYTE> block;
    DWORD size = 0;
    if (LoadDrawFile(block, size, path.c_str()) != DRAWFILE_OK || size == 0) {
      Warn("ファイルをコンバートできません。\n処理を中断します。\n" + path);
      return IMPORT_STOP;
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    short loaded = -1;
    if (memory) {
      std::memcpy(GlobalLock(memory), block.data(), size);
      GlobalUnlock(memory);
      loaded = theImagingCtrl.LoadMemory(memory, 1, 1, 1, static_cast<std::int32_t>(size));
      GlobalFree(memory);
    }
    if (loaded != 0) {
      Warn("ファイルをコンバートできません。\n処理を中断します。\n" + path);
      return IMPORT_STOP;
    }
    if (split < title.size()) title = base + ".bmp";
    ext = "bmp";
    const std::string bmp = tmp + "\\" + title;
    if (theImagingCtrl.SaveImageFile(bmp.c_str(), 6, 1, 0, 0) != 0) {
      Warn("ファイルをコンバートできません。\n処理を中断します。\n" + path);
      return IMPORT_STOP;
    }
    path = bmp;
  } else if (kind == IMPORT_WEB) {
    std::string upper = title;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    const bool html = upper.size() >= 4 &&
                      (upper.compare(upper.size() - 4, 4, ".HTM") == 0 ||
                       (upper.size() >= 5 && upper.compare(upper.size() - 5, 5, ".HTML") == 0));
    if (html) {
      ext = "mht";
      const std::string mht = tmp + "\\" + base + ".mht";
      CMhtPacker packer;
      if (!packer.MakeMhtFromHtml(path.c_str(), mht.c_str(), (tmp + "\\").c_str())) {
        Warn("ファイルをコンバートできません。\n処理を中断します。\n" + path);
        return IMPORT_STOP;
      }
      path = mht;
    }
  }
  if (progress && progress->IsCancelled()) return IMPORT_STOP;

  if (!request.fromScanner) {
    LONG documents = 0;
    db.CountFolderDocuments(folder.FolderNo, &documents);
    if (documents + pageCount > settings.ShowFolderMax2000) {
      char text[128];
      std::snprintf(text, sizeof text, "データの登録は、各フォルダ %d 件までです",
                    settings.ShowFolderMax2000);
      Warn(text);
      return IMPORT_STOP;
    }
  }
  if (CheckImportName(title, pageCount)) return IMPORT_REFUSED;

  std::vector<StoredPage> pages;
  // Each page file is announced in the desktop's intent record before it is
  // stored: a process that dies half-way leaves a record from which the
  // next open of the desktop takes the import back (or keeps it, when only
  // the record's removal was missing).
  CIntentRecord intent;
  IntentRecord plan;
  plan.operation = IntentOperation::Import;
  plan.stack = pageCount != 1;
  plan.sourceDb = db.GetMainDbPath();
  plan.sourceFolderNo = folder.FolderNo;
  // A stop after some pages of a multi-page file were stored removes them.
  const auto fail = [&]() {
    if (pageCount > 1) RemoveStoredPages(db, pages);
    return IMPORT_STOP;
  };
  const std::string titleBase =
      title.substr(0, title.rfind('.') == std::string::npos ? title.size() : title.rfind('.'));
  for (int page = 1; page <= pageCount; ++page) {
    if (CancelledAt(progress, 0)) return fail();
    bool keep = true;
    std::string pageBase = base;
    if (imageKind && pageCount != 1) {
      keep = false;
      const std::string label = "の" + std::to_string(page) + "頁目";
      pageBase = titleBase + label;
      if (progress) progress->SetFileName2(label);
    }
    int format = 0, bits = 0, quality = 0;
    std::string pageExt = ext;
    if (imageKind) {
      if (kind == IMPORT_IMAGE) {
        theImagingCtrl.m_progress = {progress, 0, 40, 0, 1};
        theImagingCtrl.SetProgressEvents(TRUE);
        short loaded;
        try {
          loaded = theImagingCtrl.LoadImageFile(path.c_str(), 0, page, 1);
        } catch (...) {
          loaded = -1;
        }
        theImagingCtrl.SetProgressEvents(FALSE);
        const bool cancelled = theImagingCtrl.m_progress.cancelled != 0;
        theImagingCtrl.m_progress = {};
        if (cancelled) return fail();
        if (loaded != 0) {
          AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
          return fail();
        }
        ChooseStorageFormat(theImagingCtrl, path, &format, &bits, &quality, &pageExt, &keep, page,
                            nullptr);
      } else {
        format = 6;
        bits = 1;
        quality = 0;
      }
      if (theImagingCtrl.GetBitsPerPixel() == 8 && theImagingCtrl.GetIsGrayscale()) bits = 0;
      const int chosenFormat = format, chosenBits = bits;
      if (request.fromScanner) {
        ApplyScanFormatSettings(&format, &bits, &quality, &pageExt);
      } else {
        ApplyImportFormatSettings(&format, &bits, &quality, &pageExt);
      }
      if (!IsSameImageFormat(format, chosenFormat, bits, chosenBits)) keep = false;
    }
    if (CancelledAt(progress, 40)) return fail();
    int counter = 1;
    pageBase = MakeUniqueDataName(counter, prefix, pageBase, "", pageExt);
    if (progress) progress->SetPos(44);

    std::string pageText;
    if (imageKind) {
      if (request.fromScanner) {
        if (settings.ScanSpin) {
          keep = false;
          static const int kSpin[3] = {270, 90, 180};
          if (settings.ScanSpinR >= 0 && settings.ScanSpinR <= 2) {
            RotateDegrees(kSpin[settings.ScanSpinR]);
          } else if (settings.ScanSpinR == 3 && TheImportServices().ocrImageFile) {
            std::string unused;
            int angle = 0;
            if (TheImportServices().ocrImageFile(path, page, settings.ScanOcrLng, false, true,
                                                 unused, angle) &&
                (angle == 90 || angle == 180 || angle == 270)) {
              RotateDegrees(360 - angle);
            }
          }
        }
        if (settings.ScanInvert && theImagingCtrl.GetBitsPerPixel() == 1) {
          theImagingCtrl.Invert();
          keep = false;
        }
        if (settings.ScanDeskew ||
            (settings.ScanDespeckle && theImagingCtrl.GetBitsPerPixel() == 1)) {
          CleanUpImportedImage(theImagingCtrl);
          keep = false;
        }
        if (settings.ScanAutoOcr && !settings.ScanTopdf && TheImportServices().ocrImageFile) {
          int angle = 0;
          std::string source = path;
          int sourcePage = page;
          if (!keep) {
            source = tmp + "\\impocr.bmp";
            theImagingCtrl.SaveImageFile(source.c_str(), 6, theImagingCtrl.GetNormalizedBits(), 0,
                                         0);
            sourcePage = 1;
          }
          TheImportServices().ocrImageFile(source, sourcePage, settings.ScanOcrLng, true, false,
                                           pageText, angle);
        }
      } else if (!request.textGiven) {
        if (HasExifBlock(path) == 1) {
          pageText = MakeImportPhotoInfoText(path);
        } else if ((settings.ImportAutoRotate || settings.ImportAutoOcr) &&
                   TheImportServices().ocrImageFile) {
          int angle = 0;
          std::string recognised;
          if (TheImportServices().ocrImageFile(path, page, settings.ImportOcrLng,
                                               settings.ImportAutoOcr != 0,
                                               settings.ImportAutoRotate != 0, recognised, angle)) {
            if (settings.ImportAutoRotate && (angle == 90 || angle == 180 || angle == 270)) {
              RotateDegrees(360 - angle);
              keep = false;
            }
            if (settings.ImportAutoOcr) pageText = recognised;
          }
        }
      }
    }

    TextRecord text;
    if (request.textGiven) {
      text.TextData = request.text;
      text.TextDateTime = Now();
    } else if (imageKind) {
      text.TextData = pageText;
      text.TextDateTime = Now();
    } else if (encrypted) {
      text.TextDateTime = NoDate();
    } else {
      std::string extracted;
      if (TheOutsideFormats().extractDocumentText &&
          TheOutsideFormats().extractDocumentText(path, extracted)) {
        text.TextData = extracted;
        COleDateTime date;
        text.TextDateTime = GetFileLastWriteTime(path, date) ? date : Now();
      } else {
        text.TextDateTime = NoDate();
      }
    }

    plan.files.push_back(pageBase + "." + pageExt);
    if (!(intent.Active() ? intent.Update(plan) : intent.Begin(plan, {plan.sourceDb}))) {
      AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
      return fail();
    }
    if (StoreImageFile(progress, kind, prefix, pageBase, &pageExt, &format, bits, quality, path,
                       keep || !imageKind)) {
      return fail();
    }
    const std::string storedName = pageBase + "." + pageExt;
    pages.push_back({0, prefix + storedName});
    // The storage may change the extension (a DCX page is kept as PCX).
    if (storedName != plan.files.back()) {
      plan.files.back() = storedName;
      intent.Update(plan);
    }
    if (progress) progress->SetPos(86);

    ItemRecord row;
    row.ItemNo = -1;
    LONG count = 0;
    RegisterOptions options;
    options.db = &db;
    options.fromControl = imageKind;
    options.renderMode = 2;
    options.text = &text;
    options.thumb = request.outThumb;
    options.outItem = &row;
    if (ImportFilesToFolder(folder, folderPath, storedName, count, settings.ShowFolderMax2000,
                            options) ||
        row.ItemNo <= 0) {
      // The stored file could not be registered: it must not stay behind
      // as a loose file either.
      AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
      return fail();
    }
    pages.back().itemNo = row.ItemNo;
    if (request.hasPosition) {
      ThumbPosRecord position{row.ItemNo, 0, request.x, request.y};
      db.WriteThumbPos(position);
    }
    if (request.outItem) *request.outItem = row;
    if (progress) progress->SetPos(100);
  }

  if (pageCount != 1) {
    if (progress) progress->SetText2(" のスタック処理中です。");
    ItemRecord stack;
    stack.Title = MakeUniqueStackTitle(db, folder.FolderNo, title);
    stack.ItemType = ITEM_STACK;
    stack.ItemDateTime = stack.AccessDateTime = Today();
    stack.FolderNo = folder.FolderNo;
    stack.PageNo = 1;
    stack.Creator = GetUserNameString();
    stack.PageCount = pageCount;
    std::vector<LONG> numbers;
    for (const StoredPage& page : pages) numbers.push_back(page.itemNo);
    if (!db.StackItems(numbers.data(), static_cast<LONG>(numbers.size()), stack)) {
      AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
      return fail();
    }
    stack.PageNo = 1;
    db.UpdateItemFields(0x10, stack);
    if (request.outItem) *request.outItem = stack;
    if (request.hasPosition) {
      ThumbPosRecord position{stack.ItemNo, 0, request.x, request.y};
      db.WriteThumbPos(position);
    }
  }
  return IMPORT_DONE;
}

int ImportFileStack(CDesktopDb* db, IImportProgress* progress, const std::string& stackTitle,
                    const std::string& directory, const std::vector<std::string>& files,
                    const std::vector<std::string>* companions,
                    const std::vector<std::string>& titles, const std::string& folderPath,
                    const POINT* position, bool fromScanner, FolderRecord& folder) {
  std::vector<LONG> numbers;
  bool stopped = false;
  bool complete = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    ImportRequest request;
    request.db = db;
    request.progress = progress;
    ItemRecord row;
    request.outItem = &row;
    request.path = directory + files[i];
    request.folderPath = folderPath;
    request.title = i < titles.size() ? titles[i] : std::string();
    request.fromScanner = fromScanner;
    if (companions && i < companions->size()) {
      request.textGiven = true;
      request.text = ReadWholeFile(directory + (*companions)[i], false);
    }
    const int result = ImportFileByKind(request, folder);
    if (result == IMPORT_STOP) {
      stopped = true;
      break;
    }
    if (result == IMPORT_DONE && row.ItemNo > 0) {
      numbers.push_back(row.ItemNo);
    } else {
      complete = false;
    }
  }
  if (TheImportServices().endOcrEngine) TheImportServices().endOcrEngine();
  if (stopped) return IMPORT_STOP;
  if (files.size() < 2 || numbers.empty()) return complete ? IMPORT_DONE : IMPORT_REFUSED;
  CDesktopDb& target = DbOf(db);
  ItemRecord stack;
  stack.Title = *FirstFreeName(stackTitle, kImportFilesStackRepeat, [&](const std::string& title) {
    LONG found = 0, itemNo = 0;
    return target.FindStackByTitle(folder.FolderNo, title, &found, &itemNo) && itemNo != 0;
  });
  stack.ItemType = ITEM_STACK;
  stack.ItemDateTime = stack.AccessDateTime = Today();
  stack.FolderNo = folder.FolderNo;
  stack.PageNo = 1;
  stack.Creator = GetUserNameString();
  stack.PageCount = static_cast<LONG>(numbers.size());
  if (!target.StackItems(numbers.data(), static_cast<LONG>(numbers.size()), stack)) {
    // The documents stay, loose: the user must know they were not stacked.
    AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
    return IMPORT_REFUSED;
  }
  ThumbPosRecord pos{stack.ItemNo, 0, position ? position->x : 0, position ? position->y : 0};
  target.WriteThumbPos(pos);
  return complete ? IMPORT_DONE : IMPORT_REFUSED;
}

// ---- the filing store's hook ----

namespace {
CFilingStore* g_store = nullptr;
}

CFilingStore& ImportStore() { return g_store ? *g_store : TheFilingStore(); }

void InstallDocumentImport(CFilingStore& store) {
  g_store = &store;
  FilingStoreHooks hooks = store.Hooks();
  hooks.importFileToFolder = [](CDesktopDb* db, FolderRecord& folder, const std::string& directory,
                                const std::string& name, LONG& count, int limit, int) {
    RegisterOptions options;
    options.db = db;
    return ImportFilesToFolder(folder, directory, name, count, limit, options);
  };
  store.SetHooks(hooks);
}
