// The registration of files lying in a folder's directory as documents.
#include <cstring>

#include "common/file_utils.h"
#include "common/local_time.h"
#include "common/name_rules.h"
#include "common/system_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/image_formats.h"
#include "docfiles/image_reduce.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_classify.h"
#include "docfiles/import_settings.h"
#include "docfiles/import_steps.h"
#include "docfiles/memo_file.h"
#include "docfiles/outside_formats.h"
#include "docfiles/photo_info.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/message_box.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

using namespace import_steps;

namespace {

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

// The text the document gets: the caller's, or one found in the file.
TextRecord RegisteredText(const std::string& full, const ItemRecord& row, bool encrypted,
                          const RegisterOptions& options) {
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
  return text;
}

// The thumbnail: the caller's, or one made of the control's picture or of
// the file. True when `thumb` holds one to write.
bool RegisteredThumbnail(const std::string& full, const ItemRecord& row,
                         const RegisterOptions& options, ThumbRecord& thumb) {
  if (options.thumb && !options.thumb->ThumbData.empty()) {
    thumb = *options.thumb;
    return true;
  }
  bool haveThumb = false;
  if (options.fromControl && row.ItemType == ITEM_IMAGE) {
    haveThumb = RenderFileImage(options.renderMode, thumb, row, nullptr);
  }
  if (!haveThumb) {
    thumb = ThumbRecord{};
    haveThumb = RenderFileImage(options.renderMode, thumb, row, &full);
  }
  return haveThumb && thumb.ItemNo != -1;
}

}  // namespace

namespace import_steps {

// Whether a file lying in the folder's directory can become a document of
// the desktop whose main file is `mainDbPath`: its name is split at `dot`,
// `full` is its path.
bool IsRegistrable(const std::string& mainDbPath, const std::string& folderPath,
                   const std::string& name, std::size_t& dot, std::string& full) {
  // The listing's rule: a file of such a name, or another file's text, is
  // no document.
  if (!IsDocumentFileName(mainDbPath, folderPath, name) || IsCompanionTextName(folderPath, name))
    return false;
  dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  if (CheckFileNameParts(name.substr(0, dot), name.substr(dot + 1)) != 0) return false;
  full = folderPath + "\\" + name;
  return full.size() <= 260 && OpensExclusively(full);
}

// Writes the document's rows for a registrable file of the given kind.
// True when the caller must stop (folder limit, or the rows failed).
bool RegisterDocument(FolderRecord& folder, const std::string& folderPath, const std::string& name,
                      std::size_t dot, const std::string& full, int kind, bool encrypted,
                      LONG& count, int limit, const RegisterOptions& options) {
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
  row.ItemDateTime = row.AccessDateTime = TodayAtMidnight();
  row.FolderNo = folder.FolderNo;
  row.Creator = GetUserNameString();
  row.ExtFlag = encrypted ? 1 : 0;

  TextRecord text = RegisteredText(full, row, encrypted, options);

  // The thumbnail is made before the rows are written so that the item,
  // its thumbnail and its text go into the database together.
  ThumbRecord thumb;
  const bool haveThumb = RegisteredThumbnail(full, row, options, thumb);

  // The new document starts without a place of its own in the thumbnail
  // view; that row goes in with the others, in the same commit.
  CDesktopDb& db = DbOf(options.db);
  ThumbPosRecord position;
  if (!db.AddDocumentRows(row, haveThumb ? &thumb : nullptr,
                          text.TextData.empty() ? nullptr : &text, &position)) {
    --count;
    return true;
  }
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

}  // namespace import_steps

bool ImportFilesToFolder(FolderRecord& folder, const std::string& folderPathIn,
                         const std::string& name, LONG& count, int limit,
                         const RegisterOptions& options) {
  const std::string folderPath = StripSlash(folderPathIn);
  std::size_t dot = 0;
  std::string full;
  if (!IsRegistrable(DbOf(options.db).GetMainDbPath(), folderPath, name, dot, full)) return false;
  const bool encrypted = HasEncryptionTag(full);
  int kind = IMPORT_OTHER;
  if (ClassifyImportFile(kind, full, false)) return false;
  const ImportSettings& settings = TheImportSettings();

  const auto expand = [&](bool deleteAfter) -> int {
    // The expansion writes the page files and hides or deletes this file at
    // once; the rows a folder synchronisation has gathered are saved first,
    // so that the pages' rows are saved as they are written and no later
    // failure of the synchronisation can roll them back.
    if (!ImportStore().SaveGatheredRows()) return IMPORT_STOP;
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

  return RegisterDocument(folder, folderPath, name, dot, full, kind, encrypted, count, limit,
                          options);
}
