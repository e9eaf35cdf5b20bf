#include "docfiles/doc_import.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/local_time.h"
#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "docfiles/draw_file.h"
#include "docfiles/image_formats.h"
#include "docfiles/image_reduce.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_classify.h"
#include "docfiles/import_prepare.h"
#include "docfiles/import_settings.h"
#include "docfiles/import_steps.h"
#include "docfiles/mht_packer.h"
#include "docfiles/outside_formats.h"
#include "docfiles/photo_info.h"
#include "docfiles/vprinter_file.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/global_memory.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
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

void EndImportOcr() {
  if (TheImportServices().endOcrEngine) TheImportServices().endOcrEngine();
}

OutsideFormats& TheOutsideFormats() {
  static OutsideFormats formats;
  return formats;
}

namespace import_steps {

COleDateTime Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  st.wMilliseconds = 0;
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

std::string ReadWholeFile(const std::string& path, bool exclusive, bool* opened) {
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
}  // namespace import_steps

using namespace import_steps;

// ---- import of one file ----

namespace {

bool CancelledAt(IImportProgress* progress, int pos) {
  if (!progress) return false;
  progress->SetPos(pos);
  return progress->IsCancelled();
}

// Rotates the control's image by 90, 180 or 270 degrees, the picture growing
// to hold all of the turned page (a quarter turn swaps its sides).
void RotateDegrees(int degrees) { theImagingCtrl.Rotate(degrees * 100, 1, 0xFFFFFF); }

struct StoredPage {
  LONG itemNo = 0;
  std::string file;
};

// Removes the pages a multi-page import stored before it failed, so that
// the folder is as it was: each page's rows and its file. A page whose rows cannot
// be deleted (a full disk refuses even that) keeps its file, so that it
// stays a whole document; false then.
bool RemoveStoredPages(CDesktopDb& db, const std::vector<StoredPage>& pages) {
  bool removed = true;
  for (const StoredPage& page : pages) {
    if (page.itemNo > 0) {
      if (!db.DeleteItem(page.itemNo)) {
        removed = false;
        continue;
      }
    }
    if (!page.file.empty() && DeleteFileForced(page.file) != 0 && GetFileState(page.file) == 0)
      removed = false;
  }
  return removed;
}

// A step's answer: nothing to go on, else the import's result.
using StepResult = std::optional<int>;
constexpr std::nullopt_t kGoOn = std::nullopt;

// What one import of a file works with, filled in step by step.
struct ImportJob {
  ImportJob(const ImportRequest& r, FolderRecord& f)
      : request(r), folder(f), db(DbOf(r.db)), progress(r.progress) {}

  const ImportRequest& request;
  FolderRecord& folder;
  CDesktopDb& db;
  IImportProgress* progress;
  std::string folderPath;  // without a trailing "\"
  std::string prefix;      // the folder's directory with a trailing "\"
  std::string tmp;         // where converted copies are made
  // Name step: the file to store (a converted copy for some kinds), the
  // document's name with extension and that name cut at its extension.
  std::string path;
  std::string title;
  std::size_t split = 0;
  std::string base;
  std::string ext;
  // Classify step: the kind and what it means for the later steps.
  bool encrypted = false;
  int kind = IMPORT_OTHER;
  bool imageKind = false;         // the pages go through the imaging control
  bool loadsPages = false;        // each page is loaded from the file
  int storedKind = IMPORT_OTHER;  // the kind of the stored file
  int pageCount = 1;
  // A worker's reading of the picture: while the page is not in the
  // control, the thumbnail is the worker's and the file is copied.
  const PreparedPicture* prepared = nullptr;
  bool inControl = false;
  // The pages stored so far and the intent record announcing them.
  std::vector<StoredPage> pages;
  CIntentRecord intent;
  IntentRecord plan;
};

// A stop after some pages of a multi-page file were stored removes them.
// What cannot be removed now is left to the next open of the desktop: the
// import's record stays behind, as a process that died would leave it, and
// the recovery takes back what the record proves the import made.
int Fail(ImportJob& job) {
  if (job.pageCount > 1 && !RemoveStoredPages(job.db, job.pages)) job.intent.Abandon();
  return IMPORT_STOP;
}

// ---- name: the document's name, refused names, a shortcut made ----

StepResult NameDocument(ImportJob& job) {
  const ImportRequest& request = job.request;
  std::string& path = job.path;
  std::string& title = job.title;
  path = request.path;
  title = request.title;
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
          platform::fs::PathForUser(path));
      return IMPORT_REFUSED;
    }
    split = title.size();
  }
  if (!title.empty() && title[0] == '.') {
    Warn("ファイル名が不正です。\nこのファイルはインポートできません。\n" +
         platform::fs::PathForUser(path));
    return IMPORT_REFUSED;
  }
  if (IsSystemOrManagementFile(title)) {
    Warn("このファイルはインポートできません。\n" + platform::fs::PathForUser(path));
    return IMPORT_REFUSED;
  }
  job.tmp = ImportStore().GetTmpFolder();
  const std::string& tmp = job.tmp;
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
  job.split = split;
  job.base = title.substr(0, split);
  job.ext = split < title.size() ? title.substr(split + 1) : std::string();
  // A name holding a character the system refuses (":" "|" "?" ...) cannot
  // be opened: it is refused for its name, not reported as a file in use.
  if (CheckFileNameChars(title) > 0 && CheckImportName(title, 1)) return IMPORT_REFUSED;
  return kGoOn;
}

// ---- classify: the kind, checked here once, and the copies it needs ----

int ImagePageCount(const std::string& path) {
  int pageCount = 1;
  try {
    if (theImagingCtrl.GetFileInfo(path.c_str(), 4000, 0) == 0) {
      pageCount = std::max(1, static_cast<int>(theImagingCtrl.GetInfoPageCount()));
    }
  } catch (...) {
    pageCount = 1;
  }
  return pageCount;
}

// A drawing is converted into the control and stored as a bitmap.
StepResult ConvertDrawing(ImportJob& job) {
  const std::string& path = job.path;
  std::vector<BYTE> block;
  DWORD size = 0;
  if (LoadDrawFile(block, size, path.c_str()) != DRAWFILE_OK || size == 0) {
    Warn("ファイルをコンバートできません。\n処理を中断します。\n" +
         platform::fs::PathForUser(path));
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
    Warn("ファイルをコンバートできません。\n処理を中断します。\n" +
         platform::fs::PathForUser(path));
    return IMPORT_STOP;
  }
  if (job.split < job.title.size()) job.title = job.base + ".bmp";
  job.ext = "bmp";
  const std::string bmp = job.tmp + "\\" + job.title;
  if (theImagingCtrl.SaveImageFile(bmp.c_str(), 6, 1, 0, 0) != 0) {
    Warn("ファイルをコンバートできません。\n処理を中断します。\n" +
         platform::fs::PathForUser(path));
    return IMPORT_STOP;
  }
  job.path = bmp;
  return kGoOn;
}

// The virtual printer's file becomes one multi-page TIFF, stored as an image
// of as many pages.
StepResult ExpandVirtualPrinterFile(ImportJob& job) {
  if (job.progress) job.progress->SetText2(" の変換中です。");
  if (job.split < job.title.size()) job.title = job.base + ".tif";
  const std::string tiff = job.tmp + "\\" + job.title;
  if (ConvertVltUniToTiff(job.path, job.tmp, tiff) < 1) {
    Warn("ファイルを展開できません。\n処理を中断します。\n" + platform::fs::PathForUser(job.path));
    return IMPORT_STOP;
  }
  job.path = tiff;
  job.ext = "tif";
  job.kind = job.storedKind = IMPORT_IMAGE;
  job.imageKind = job.loadsPages = true;
  job.pageCount = ImagePageCount(job.path);
  return kGoOn;
}

// An HTML page is packed with what it links into one web archive.
StepResult PackWebPage(ImportJob& job) {
  std::string upper = job.title;
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  const bool html = upper.size() >= 4 &&
                    (upper.compare(upper.size() - 4, 4, ".HTM") == 0 ||
                     (upper.size() >= 5 && upper.compare(upper.size() - 5, 5, ".HTML") == 0));
  if (html) {
    job.ext = "mht";
    const std::string mht = job.tmp + "\\" + job.base + ".mht";
    CMhtPacker packer;
    if (!packer.MakeMhtFromHtml(job.path.c_str(), mht.c_str(), (job.tmp + "\\").c_str())) {
      Warn("ファイルをコンバートできません。\n処理を中断します。\n" +
           platform::fs::PathForUser(job.path));
      return IMPORT_STOP;
    }
    job.path = mht;
  }
  return kGoOn;
}

StepResult ClassifyDocument(ImportJob& job) {
  job.encrypted = HasEncryptionTag(job.path);
  platform::imaging::TakeReaderEnd();
  if (ClassifyImportFile(job.kind, job.path, true)) return IMPORT_REFUSED;
  // A picture whose size only its reader tells, and whose reader the
  // reading ended, is no document of another kind: it is told as its load
  // would be (a reader that cannot run here leaves out this file alone).
  if (const int end = platform::imaging::TakeReaderEnd(); end != 0 && job.kind != IMPORT_IMAGE) {
    const bool alone = end == platform::imaging::kErrNotConfined;
    const std::string text =
        "エラーが発生しました。\n" + DescribeImageReadFailure(end, job.request.path) +
        (alone ? "\nこのファイルはインポートできません。" : "\n処理を中断します。");
    AfxMessageBox(text.c_str(), MB_OK);
    return alone ? IMPORT_REFUSED : IMPORT_STOP;
  }
  job.storedKind = job.kind;
  if (job.kind != IMPORT_IMAGE) job.prepared = nullptr;
  switch (job.kind) {
    case IMPORT_IMAGE:
      job.imageKind = job.loadsPages = true;
      job.pageCount = job.prepared ? job.prepared->pageCount : ImagePageCount(job.path);
      return kGoOn;
    case IMPORT_VIRTUAL_PRINTER:
      return ExpandVirtualPrinterFile(job);
    case IMPORT_DRAWING:
      job.imageKind = true;
      job.storedKind = IMPORT_IMAGE;
      return ConvertDrawing(job);
    case IMPORT_WEB:
      return PackWebPage(job);
    default:
      return kGoOn;
  }
}

// Whether the folder has room for the pages, and their names are taken.
StepResult CheckRoom(ImportJob& job) {
  if (job.progress && job.progress->IsCancelled()) return IMPORT_STOP;
  const ImportSettings& settings = TheImportSettings();
  if (!job.request.fromScanner) {
    LONG documents = 0;
    job.db.CountFolderDocuments(job.folder.FolderNo, &documents);
    if (documents + job.pageCount > settings.ShowFolderMax2000) {
      char text[128];
      std::snprintf(text, sizeof text, "データの登録は、各フォルダ %d 件までです",
                    settings.ShowFolderMax2000);
      Warn(text);
      return IMPORT_STOP;
    }
  }
  if (CheckImportName(job.title, job.pageCount)) return IMPORT_REFUSED;
  return kGoOn;
}

// ---- expand pages: one page in the control, its storage format ----

struct PageFormat {
  int format = 0;
  int bits = 0;
  int quality = 0;
  std::string ext;
  bool keep = true;  // the file is stored as it is
};

// Whether the page is still only the worker's reading of it (not loaded
// into the control).
bool OnWorkerPage(const ImportJob& job) { return job.prepared && !job.inControl; }

// The page loaded into the control.
StepResult LoadIntoControl(ImportJob& job, int page) {
  theImagingCtrl.m_progress = {job.progress, 0, 40, 0, 1};
  theImagingCtrl.SetProgressEvents(TRUE);
  short loaded;
  try {
    loaded = theImagingCtrl.LoadImageFile(job.path.c_str(), 0, page, 1);
  } catch (...) {
    loaded = -1;
  }
  theImagingCtrl.SetProgressEvents(FALSE);
  const bool cancelled = theImagingCtrl.m_progress.cancelled != 0;
  theImagingCtrl.m_progress = {};
  if (cancelled || (loaded & 0xFFFF) == platform::imaging::kErrCancelled) return Fail(job);
  if ((loaded & 0xFFFF) == platform::imaging::kErrNotConfined) {
    // Its reader cannot run here, which says nothing of the file: it alone
    // is left out, and an import of several files goes on with the others.
    const std::string text = "エラーが発生しました。\n" +
                             DescribeImageReadFailure(loaded, job.request.path) +
                             "\nこのファイルはインポートできません。";
    AfxMessageBox(text.c_str(), MB_OK);
    Fail(job);
    return IMPORT_REFUSED;
  }
  if (loaded != 0) {
    // Which file, and why it could not be read.
    const std::string text = "エラーが発生しました。\n" +
                             DescribeImageReadFailure(loaded, job.request.path) +
                             "\n処理を中断します。";
    AfxMessageBox(text.c_str(), MB_OK);
    return Fail(job);
  }
  job.inControl = true;
  return kGoOn;
}

StepResult LoadPage(ImportJob& job, int page, PageFormat& out) {
  const std::string& path = job.path;
  int format = 0, bits = 0, quality = 0;
  std::string pageExt = job.ext;
  bool keep = out.keep;
  if (job.prepared) {
    // A full-colour picture the workers read: its format is known, and it
    // is loaded only when its pixels are needed.
    ChooseStorageFormatOf(job.prepared->format, job.prepared->bits, &format, &bits, &quality,
                          &pageExt, &keep);
  } else if (job.loadsPages) {
    if (const StepResult stop = LoadIntoControl(job, page)) return stop;
    ChooseStorageFormat(theImagingCtrl, path, &format, &bits, &quality, &pageExt, &keep, page,
                        nullptr);
  } else {
    format = 6;
    bits = 1;
    quality = 0;
  }
  if (!OnWorkerPage(job) && theImagingCtrl.GetBitsPerPixel() == 8 &&
      theImagingCtrl.GetIsGrayscale())
    bits = 0;
  const int chosenFormat = format, chosenBits = bits;
  if (job.request.fromScanner) {
    ApplyScanFormatSettings(&format, &bits, &quality, &pageExt);
  } else {
    ApplyImportFormatSettings(&format, &bits, &quality, &pageExt);
  }
  if (!IsSameImageFormat(format, chosenFormat, bits, chosenBits)) keep = false;
  out = {format, bits, quality, pageExt, keep};
  // A page stored in another form is written from the control.
  if (OnWorkerPage(job) && !keep) return LoadIntoControl(job, page);
  return kGoOn;
}

// Turns, cleans and reads the page in the control as the scan or import
// settings ask; `pageText` receives the text read.
StepResult AdjustPage(ImportJob& job, int page, bool& keep, std::string& pageText) {
  const ImportSettings& settings = TheImportSettings();
  const std::string& path = job.path;
  if (job.request.fromScanner) {
    // Whether the pixels in the control differ from the page in the file.
    bool changed = false;
    if (settings.ScanSpin) {
      keep = false;
      static const int kSpin[3] = {270, 90, 180};
      if (settings.ScanSpinR >= 0 && settings.ScanSpinR <= 2) {
        RotateDegrees(kSpin[settings.ScanSpinR]);
        changed = true;
      } else if (settings.ScanSpinR == 3 && TheImportServices().ocrImageFile) {
        std::string unused;
        int angle = 0;
        if (TheImportServices().ocrImageFile(path, page, settings.ScanOcrLng, false, true, unused,
                                             angle) &&
            (angle == 90 || angle == 180 || angle == 270)) {
          RotateDegrees(360 - angle);
          changed = true;
        }
      }
    }
    if (settings.ScanInvert && theImagingCtrl.GetBitsPerPixel() == 1) {
      theImagingCtrl.Invert();
      keep = false;
      changed = true;
    }
    if (settings.ScanDeskew || (settings.ScanDespeckle && theImagingCtrl.GetBitsPerPixel() == 1)) {
      CleanUpImportedImage(theImagingCtrl);
      keep = false;
      changed = true;
    }
    if (settings.ScanAutoOcr && !settings.ScanTopdf && TheImportServices().ocrImageFile) {
      int angle = 0;
      std::string source = path;
      int sourcePage = page;
      // A page whose pixels are as scanned is read from its own file, also
      // when it is stored in another format.
      if (changed) {
        source = job.tmp + "\\impocr.bmp";
        theImagingCtrl.SaveImageFile(source.c_str(), 6, theImagingCtrl.GetNormalizedBits(), 0, 0);
        sourcePage = 1;
      }
      TheImportServices().ocrImageFile(source, sourcePage, settings.ScanOcrLng, true, false,
                                       pageText, angle);
      // The copy of the scanned page goes once it is read.
      if (changed) DeleteFile(source.c_str());
    }
  } else if (!job.request.textGiven) {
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
          if (OnWorkerPage(job)) {
            if (const StepResult stop = LoadIntoControl(job, page)) return stop;
          }
          RotateDegrees(360 - angle);
          keep = false;
        }
        if (settings.ImportAutoOcr) pageText = recognised;
      }
    }
  }
  return kGoOn;
}

// The page's text: the caller's, the one read off the image, or the one
// extracted from the document.
TextRecord PageText(const ImportJob& job, const std::string& pageText) {
  TextRecord text;
  if (job.request.textGiven) {
    text.TextData = job.request.text;
    text.TextDateTime = Now();
  } else if (job.imageKind) {
    text.TextData = pageText;
    text.TextDateTime = Now();
  } else if (job.encrypted) {
    text.TextDateTime = NoDate();
  } else {
    std::string extracted;
    if (TheOutsideFormats().extractDocumentText &&
        TheOutsideFormats().extractDocumentText(job.path, extracted)) {
      text.TextData = extracted;
      COleDateTime date;
      text.TextDateTime = GetFileLastWriteTime(job.path, date) ? date : Now();
    } else {
      text.TextDateTime = NoDate();
    }
  }
  return text;
}

// ---- copy: the page file announced in the intent record, then stored ----

// Each page file is announced in the desktop's intent record before it is
// stored: a process that dies half-way leaves a record from which the
// next open of the desktop takes the import back (or keeps it, when only
// the record's removal was missing). Answers the stored file's name.
// The page is stored under a staging name of the record's own, its
// identity written into the record, and only then renamed to its name: a
// file the recovery finds under the page's name is the import's only when
// the record says so.
StepResult StorePage(ImportJob& job, const std::string& pageBase, PageFormat& format,
                     std::string& storedName) {
  job.plan.files.push_back(pageBase + "." + format.ext);
  if (!(job.intent.Active() ? job.intent.Update(job.plan)
                            : job.intent.Begin(job.plan, {job.plan.sourceDb}))) {
    AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
    return Fail(job);
  }
  const std::string staging =
      IntentStagingName(job.intent.Id(), static_cast<int>(job.plan.files.size()));
  if (StoreImageFile(job.progress, job.kind, job.prefix, staging, &format.ext, &format.format,
                     format.bits, format.quality, job.path, format.keep || !job.imageKind)) {
    return Fail(job);
  }
  // The storage may change the extension (a DCX page is kept as PCX).
  storedName = pageBase + "." + format.ext;
  const std::string staged = job.prefix + staging + "." + format.ext;
  job.plan.files.back() = storedName;
  job.plan.made.push_back({ReadIntentIdentity(staged), storedName});
  if (job.plan.made.back().identity.empty() || !job.intent.Update(job.plan) ||
      !MoveFileEx(staged.c_str(), (job.prefix + storedName).c_str(), 0)) {
    DeleteFileForced(staged);
    AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
    return Fail(job);
  }
  job.pages.push_back({0, job.prefix + storedName});
  return kGoOn;
}

// ---- thumbnail and rows: the stored page registered as a document ----

StepResult RegisterPage(ImportJob& job, const std::string& storedName, TextRecord& text) {
  const ImportRequest& request = job.request;
  ItemRecord row;
  row.ItemNo = -1;
  LONG count = 0;
  RegisterOptions options;
  options.db = &job.db;
  options.fromControl = job.imageKind && !OnWorkerPage(job);
  options.renderMode = 2;
  options.text = &text;
  options.thumb = request.outThumb;
  options.outItem = &row;
  // The worker's thumbnail, unless the caller handed one in.
  ThumbRecord workerThumb;
  if (OnWorkerPage(job) && !(request.outThumb && !request.outThumb->ThumbData.empty())) {
    workerThumb.ThumbData = job.prepared->thumbnail;
    workerThumb.ThumbDateTime = Now();
    workerThumb.ThumbSizeX = job.prepared->displayX;
    workerThumb.ThumbSizeY = job.prepared->displayY;
    options.thumb = &workerThumb;
  }
  std::size_t dot = 0;
  std::string full;
  if (!IsRegistrable(job.db.GetMainDbPath(), job.folderPath, storedName, dot, full) ||
      RegisterDocument(job.folder, job.folderPath, storedName, dot, full, job.storedKind,
                       HasEncryptionTag(full), count, TheImportSettings().ShowFolderMax2000,
                       options) ||
      row.ItemNo <= 0) {
    // The stored file could not be registered: it must not stay behind
    // as a loose file either.
    AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
    return Fail(job);
  }
  if (options.thumb == &workerThumb && request.outThumb) *request.outThumb = workerThumb;
  job.pages.back().itemNo = row.ItemNo;
  // Written with the next page's announcement; until then the row is known
  // as the import's by its number above the floor and the file it names.
  job.plan.items.push_back(row.ItemNo);
  if (request.hasPosition) {
    ThumbPosRecord position{row.ItemNo, 0, request.x, request.y};
    job.db.WriteThumbPos(position);
  }
  if (request.outItem) *request.outItem = row;
  return kGoOn;
}

StepResult ImportPage(ImportJob& job, int page) {
  IImportProgress* progress = job.progress;
  if (CancelledAt(progress, 0)) return Fail(job);
  PageFormat format;
  std::string pageBase = job.base;
  if (job.imageKind && job.pageCount != 1) {
    format.keep = false;
    const std::size_t dot = job.title.rfind('.');
    const std::string titleBase =
        job.title.substr(0, dot == std::string::npos ? job.title.size() : dot);
    const std::string label = "の" + std::to_string(page) + "頁目";
    pageBase = titleBase + label;
    if (progress) progress->SetFileName2(label);
  }
  format.ext = job.ext;
  if (job.imageKind) {
    if (const StepResult stop = LoadPage(job, page, format)) return stop;
  }
  if (CancelledAt(progress, 40)) return Fail(job);
  int counter = 1;
  pageBase =
      MakeUniqueDataName(counter, job.prefix, pageBase, "", format.ext, job.db.GetMainDbPath());
  if (progress) progress->SetPos(44);

  std::string pageText;
  if (job.imageKind) {
    if (const StepResult stop = AdjustPage(job, page, format.keep, pageText)) return stop;
  }
  TextRecord text = PageText(job, pageText);

  std::string storedName;
  if (const StepResult stop = StorePage(job, pageBase, format, storedName)) return stop;
  if (progress) progress->SetPos(86);
  if (const StepResult stop = RegisterPage(job, storedName, text)) return stop;
  if (progress) progress->SetPos(100);
  return kGoOn;
}

// ---- the pages of a multi-page file stacked ----

StepResult StackPages(ImportJob& job) {
  const ImportRequest& request = job.request;
  CDesktopDb& db = job.db;
  FolderRecord& folder = job.folder;
  if (job.progress) job.progress->SetText2(" のスタック処理中です。");
  ItemRecord stack;
  stack.Title = MakeUniqueStackTitle(db, folder.FolderNo, job.title);
  stack.ItemType = ITEM_STACK;
  stack.ItemDateTime = stack.AccessDateTime = TodayAtMidnight();
  stack.FolderNo = folder.FolderNo;
  stack.PageNo = 1;
  stack.Creator = GetUserNameString();
  stack.PageCount = job.pageCount;
  std::vector<LONG> numbers;
  for (const StoredPage& page : job.pages) numbers.push_back(page.itemNo);
  if (!db.StackItems(numbers.data(), static_cast<LONG>(numbers.size()), stack)) {
    AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
    return Fail(job);
  }
  stack.PageNo = 1;
  db.UpdateItemFields(0x10, stack);
  if (request.outItem) *request.outItem = stack;
  if (request.hasPosition) {
    ThumbPosRecord position{stack.ItemNo, 0, request.x, request.y};
    db.WriteThumbPos(position);
  }
  return kGoOn;
}

}  // namespace

void AnnounceImportPages(const std::vector<std::pair<std::string, int>>& pages, bool fromScanner) {
  const ImportSettings& settings = TheImportSettings();
  const ImportServices& services = TheImportServices();
  if (!services.announceOcrPages) return;
  if (fromScanner) {
    // Pages turned, inverted or cleaned are read from what that made of them.
    if (!settings.ScanAutoOcr || settings.ScanTopdf || settings.ScanSpin || settings.ScanInvert ||
        settings.ScanDeskew || settings.ScanDespeckle)
      return;
  } else if (!settings.ImportAutoOcr && !settings.ImportAutoRotate) {
    return;
  }
  // Only images go through recognition, and an imported photo takes its
  // camera information as its text instead.
  std::vector<std::pair<std::string, int>> read;
  std::string lastFile;
  bool lastRead = false;
  for (const auto& page : pages) {
    if (page.first != lastFile) {
      lastFile = page.first;
      int kind = 0;
      lastRead = !ClassifyImportFile(kind, lastFile, false) && kind == IMPORT_IMAGE &&
                 (fromScanner || HasExifBlock(lastFile) != 1);
    }
    if (lastRead) read.push_back(page);
  }
  if (fromScanner)
    services.announceOcrPages(read, settings.ScanOcrLng, true, false);
  else
    services.announceOcrPages(read, settings.ImportOcrLng, settings.ImportAutoOcr != 0,
                              settings.ImportAutoRotate != 0);
}

int ImportFileByKind(const ImportRequest& request, FolderRecord& folder) {
  if (CancelledAt(request.progress, 0)) return IMPORT_STOP;
  ImportJob job(request, folder);
  if (!request.fromScanner && !request.asShortcut && request.prepared &&
      !request.prepared->thumbnail.empty())
    job.prepared = request.prepared;
  job.folderPath = StripSlash(request.folderPath);
  job.prefix = job.folderPath + "\\";
  if (const StepResult stop = NameDocument(job)) return *stop;
  if (const StepResult stop = ClassifyDocument(job)) return *stop;
  if (const StepResult stop = CheckRoom(job)) return *stop;

  job.plan.operation = IntentOperation::Import;
  job.plan.stack = job.pageCount != 1;
  job.plan.sourceDb = job.db.GetMainDbPath();
  job.plan.sourceFolderNo = folder.FolderNo;
  if (!job.db.GetHighestItemNo(&job.plan.floor)) {
    AfxMessageBox("エラーが発生しました。\n処理を中断します。", MB_OK);
    return IMPORT_STOP;
  }
  if (job.imageKind && job.pageCount > 1 && !job.request.textGiven) {
    std::vector<std::pair<std::string, int>> pages;
    for (int page = 1; page <= job.pageCount; ++page) pages.emplace_back(job.path, page);
    AnnounceImportPages(pages, job.request.fromScanner);
  }
  for (int page = 1; page <= job.pageCount; ++page) {
    if (const StepResult stop = ImportPage(job, page)) return *stop;
  }
  if (job.pageCount != 1) {
    if (const StepResult stop = StackPages(job)) return *stop;
  }
  return IMPORT_DONE;
}

std::vector<int> ImportChosenFiles(
    const std::vector<std::string>& files, const std::string& folderPath, FolderRecord& folder,
    IImportProgress* progress,
    const std::function<void(std::size_t, const std::string&)>& beforeFile,
    const std::function<void()>& wait, int workers) {
  // The pictures the settings have recognised (or checked for their
  // orientation) are read ahead on every core while the files are filed one
  // by one in their order. The first file is named before: telling the
  // recognition of the pages starts it, which at a program's first import
  // takes a while.
  if (beforeFile && !files.empty()) beforeFile(0, files[0]);
  if (files.size() > 1) {
    std::vector<std::pair<std::string, int>> pages;
    for (const std::string& file : files) pages.emplace_back(file, 1);
    AnnounceImportPages(pages, false);
  }
  CImportPreparer preparer(files, workers);
  std::vector<int> results;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (beforeFile && i > 0) beforeFile(i, files[i]);
    ImportRequest request;
    request.progress = progress;
    request.path = files[i];
    request.folderPath = folderPath;
    request.prepared = preparer.Take(i, wait);
    results.push_back(ImportFileByKind(request, folder));
    if (results.back() == IMPORT_STOP) break;
  }
  return results;
}

int ImportFileStack(CDesktopDb* db, IImportProgress* progress, const std::string& stackTitle,
                    const std::string& directory, const std::vector<std::string>& files,
                    const std::vector<std::string>* companions,
                    const std::vector<std::string>& titles, const std::string& folderPath,
                    const POINT* position, bool fromScanner, FolderRecord& folder) {
  std::vector<LONG> numbers;
  bool stopped = false;
  bool complete = true;
  if (!companions && files.size() > 1) {
    std::vector<std::pair<std::string, int>> pages;
    for (const std::string& file : files) pages.emplace_back(directory + file, 1);
    AnnounceImportPages(pages, fromScanner);
  }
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
  EndImportOcr();
  if (stopped) return IMPORT_STOP;
  if (files.size() < 2 || numbers.empty()) return complete ? IMPORT_DONE : IMPORT_REFUSED;
  CDesktopDb& target = DbOf(db);
  ItemRecord stack;
  stack.Title = *FirstFreeName(stackTitle, kImportFilesStackRepeat, [&](const std::string& title) {
    LONG found = 0, itemNo = 0;
    return target.FindStackByTitle(folder.FolderNo, title, &found, &itemNo) && itemNo != 0;
  });
  stack.ItemType = ITEM_STACK;
  stack.ItemDateTime = stack.AccessDateTime = TodayAtMidnight();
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
