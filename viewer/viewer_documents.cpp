// Opening, loading, saving and closing the viewer's documents.

#include <cmath>
#include <cstdio>

#include "app/main_frame.h"
#include "app/private_work.h"
#include "common/file_transfer.h"
#include "common/local_time.h"
#include "common/sjis_scan.h"
#include "dialogs/context_menu_edit.h"
#include "dialogs/dlg_decrypt.h"
#include "dialogs/numeric_edit.h"
#include "dialogs/picture_read.h"
#include "docfiles/doc_import.h"
#include "docfiles/encrypted_file.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/result.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/paint_hold.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "store/filing_store.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_info_pane.h"
#include "viewer/viewer_preview_wnd.h"
#include "viewer/viewer_thumb_pane.h"
#include "viewer/viewer_wnd.h"

HeldFile::~HeldFile() {
  if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

namespace {

constexpr const char* kDeleted = "文書が存在していません。他のユーザーに消された可能性があります。";

// What the viewer says of a page of `path` that was not loaded (the load's
// result): that it failed, and why when the reading ended it.
std::string LoadFailureText(int result, const std::string& path) {
  const std::string reason = PictureReadReason(result, path);
  return "画像の読み込みに失敗しました。" + (reason.empty() ? "" : "\n" + reason);
}

COleDateTime NowDate() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

// Year, month and day of a valid date; false for an invalid one.
bool SplitDate(const COleDateTime& date, int* year, int* month, int* day) {
  if (date.GetStatus() != COleDateTime::valid) return false;
  if (!(date.m_dt > -657435.0 && date.m_dt < 2958466.0)) return false;
  // Days since 1970-01-01, then the civil calendar.
  long z = static_cast<long>(std::floor(date.m_dt)) - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
  return true;
}

bool FileExists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WithoutTrailingBackslash(const std::string& path) {
  if (common::EndsWithCharSjis(path, '\\')) return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace

// ---- work files ----

std::string CViewerWnd::GetWorkFolder() { return PrivateWorkFolder(); }

void CViewerWnd::DeleteWorkFile() {
  if (!m_workPath.empty()) DeleteFileForced(m_workPath);
  m_workPath.clear();
}

int CViewerWnd::Message(const std::string& text, const char* caption, long style) {
  HWND owner = platform::ui::GetHwnd(m_host.owner ? m_host.owner : this);
  if (!caption) return AfxMessageBox(text.c_str(), style ? style : MB_OK);
  return MessageBox(owner, text.c_str(), caption, style ? style : MB_OK);
}

// ---- holding the file ----

void CViewerWnd::HoldDocumentFile() {
  ReleaseDocumentFile();
  if (m_document.ItemNo == 0) return;
  const std::string path = m_folderPath + m_document.Title + "." + m_document.Ext;
  auto held = std::make_unique<HeldFile>();
  held->handle =
      CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held->handle == INVALID_HANDLE_VALUE) return;
  m_heldFile = std::move(held);
}

void CViewerWnd::ReleaseDocumentFile() { m_heldFile.reset(); }

void CViewerWnd::RefreshOpenRecord(LONG itemNo) {
  if (m_document.ItemNo == 0) return;
  if (m_stack.ItemNo != 0 && itemNo == m_stack.ItemNo) {
    ItemRecord stack;
    stack.ItemNo = m_stack.ItemNo;
    if (TheFilingStore().Db().GetItem(stack) && stack.ItemNo != 0) {
      stack.PageNo = m_stack.PageNo;
      stack.PageCount = m_stack.PageCount;
      m_stack = stack;
    }
    return;
  }
  if (itemNo != m_document.ItemNo && itemNo != m_document.MotherItemNo) return;
  ItemRecord fresh;
  fresh.ItemNo = m_document.ItemNo;
  if (TheFilingStore().Db().GetItem(fresh) && fresh.ItemNo != 0) m_document = fresh;
}

// ---- opening ----

void CViewerWnd::OnOpenDocument(LONG itemNo) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const bool spread = m_paneMode == 4;
  CViewerPreviewWnd* target = m_targetPane == 1 ? m_preview2 : m_preview1;
  if (!spread) {
    if (itemNo == m_openItemNo && itemNo != 0) return;
    if (m_browse) m_preview1->KillZoomTimers();
  } else {
    target->KillZoomTimers();
    if (itemNo == -1) {
      target->Clear();
      if (m_targetPane == 0) m_browse = 0;
      return;
    }
    if (m_targetPane == 0) m_browse = 1;
  }

  ItemRecord item;
  std::string folder;
  if (!store.GetItemFilePath(itemNo, &item, folder, true)) {
    Message("ファイルが見つかりません。");
    return;
  }
  if (item.ItemType == 1) return;

  bool readOnly = false;
  if (db.GetUseLocal()) {
    if (!db.LockItem(itemNo)) {
      Sleep(1000);
      ItemRecord again;
      again.ItemNo = itemNo;
      const bool there = db.GetItem(again) && again.ItemNo != 0;
      if (there) {
        std::string holder;
        db.GetLockHolderName(itemNo, holder);
        char text[512];
        if (!holder.empty()) {
          std::snprintf(text, sizeof text, "この文書は%sが編集中です。", holder.c_str());
          Message(text);
        } else {
          Message("この文書は他のユーザーが編集中です。");
        }
        readOnly = true;
      }
    }
    ItemRecord again;
    again.ItemNo = itemNo;
    if (!db.GetItem(again) || again.ItemNo == 0) {
      Message(kDeleted);
      db.UnlockAllItems();
      store.NotifyCurrentChanged(0, false);
      return;
    }
  }

  if (!spread) {
    const LONG previous = m_openItemNo;
    SaveAndCloseDocument();
    if (db.GetUseLocal() && previous != 0 && previous != itemNo) db.UnlockItem(previous);
  }
  // The open item describes the first pane; the second page of a spread
  // leaves it as it is.
  if (m_targetPane != 1) m_openItemNo = 0;
  // The access date is a day: turning the pages of a document read today
  // writes nothing (a write on every page costs the page turn a database
  // transaction).
  const COleDateTime today = TodayAtMidnight();
  if (item.AccessDateTime.m_dt != today.m_dt ||
      item.AccessDateTime.GetStatus() != COleDateTime::valid) {
    item.AccessDateTime = today;
    db.UpdateItemFields(8, item);
  }

  std::string folderPath;
  if (!store.GetFolderPathByNo(item.FolderNo, folderPath, true)) return;
  const std::string path = folderPath + item.Title + "." + item.Ext;

  std::string password;
  if ((item.ExtFlag & 1) && ClassifyEncryptedFile(path.c_str()) == CLASSIFY_ENCRYPTED) {
    CDlgDecrypt dialog(m_host.owner ? m_host.owner : this);
    if (dialog.DoModal() != IDOK) return;
    if (CheckDocumentPassword(path.c_str(), dialog.m_password.c_str()) != PASSWORD_OK) {
      Message("パスワードが間違っています。");
      target->Clear();
      return;
    }
    password = dialog.m_password;
  }

  if (m_targetPane == 1) {
    LoadSecondSpreadPage(item, folderPath, password);
  } else {
    LoadDocumentImage(item, folderPath, password, readOnly);
  }
  RecalcPaneLayout();
}

// Loads page 1 of a document file into a control; an encrypted document is
// decrypted first into a work file of the private work folder.
int CViewerWnd::LoadPageInto(CImagingCtrl& control, const std::string& path,
                             const std::string& workName, const std::string& password,
                             std::string* workPath) {
  control.SetFlag20(FALSE);
  std::string source = path;
  if (!password.empty() || workPath) {
    const std::string folder = GetWorkFolder();
    if (folder.empty()) return -1;
    const std::string work = folder + "\\" + workName;
    DeleteFileForced(work);
    if (CryptDocumentFile(path.c_str(), work.c_str(), password.c_str(), true) != CRYPT_DONE) {
      DeleteFileForced(work);
      return -1;
    }
    source = work;
    if (workPath) *workPath = work;
  }
  const int loaded = LoadPictureWithCancel(control, source, this);
  if (loaded != 0) return loaded;
  control.EqualizeResolution();
  return 0;
}

void CViewerWnd::LoadDocumentImage(const ItemRecord& record, const std::string& folderPath,
                                   const std::string& password, bool readOnly) {
  CDesktopDb& db = TheFilingStore().Db();
  platform::ui::CPaintHold hold(this);
  m_folderPath = folderPath;
  m_password = password;
  m_readOnly = readOnly;
  const std::string path = folderPath + record.Title + "." + record.Ext;
  const bool encrypted = (record.ExtFlag & 1) && !password.empty();
  m_workPath.clear();

  CImagingCtrl& control = m_canvas->GetImageCtrl();
  const std::string workName = "v_decrypt." + record.Ext;
  bool loaded = false;
  CFittedView fitted;
  int result = 0;
  if (!encrypted && m_readAhead.Take(path, control, &fitted)) {
    control.SetFlag20(FALSE);
    control.EqualizeResolution();
    loaded = true;
  } else {
    result = LoadPageInto(control, path, workName, password, encrypted ? &m_workPath : nullptr);
    loaded = result == 0;
  }
  if (!loaded) {
    m_canvas->ClearImage();
    m_preview1->Clear();
    if (!m_workPath.empty()) DeleteFileForced(m_workPath);
    m_workPath.clear();
    // A read the user cancelled needs no word; one the reading ended is
    // told with its file and why.
    if (result != platform::imaging::kErrCancelled) Message(LoadFailureText(result, path));
  }

  m_document = record;
  m_openItemNo = record.ItemNo;
  if (loaded) {
    if (!m_browse && m_paneMode != 4) {
      m_canvas->ShowImage();
      m_canvas->AdoptFittedView(std::move(fitted));
    }
    if (m_browse || m_paneMode == 4) {
      m_preview1->GetSourceCtrl().SetBitmap(control.GetBitmap());
      m_preview1->SetItemNo(record.ItemNo);
      m_preview1->ShowLoadedPage();
    }
  }
  m_stack = ItemRecord();
  if (record.MotherItemNo != 0) {
    m_stack.ItemNo = record.MotherItemNo;
    db.GetItem(m_stack);
  }
  if (loaded) {
    const std::string info = encrypted ? m_workPath : path;
    if (control.GetFileInfo(info.c_str(), 1, 0) == 0) {
      m_fileFormat = control.GetInfoFormat();
      m_bitsPerPixel = control.GetInfoBits();
      if (m_host.setStatusText) {
        m_host.setStatusText(2101, GetImageFormatName(m_fileFormat, m_bitsPerPixel));
        m_host.setStatusText(2102, GetColorDepthName(m_fileFormat, m_bitsPerPixel));
      }
    }
  }
  // The decrypted page is in memory now: no plain copy stays on disk while
  // the document is shown. A save writes it again for a moment.
  DeleteWorkFile();

  // The next page of a stack is read while this one is looked at.
  if (loaded && record.MotherItemNo != 0) {
    ItemRecord next;
    if (db.GetStackPage(record.MotherItemNo, record.PageNo + 1, next) && next.ItemNo != 0 &&
        next.ItemType == 5 && !(next.ExtFlag & 1) && next.FolderNo == record.FolderNo)
      m_readAhead.Start(
          folderPath + next.Title + "." + next.Ext,
          !m_browse && m_paneMode != 4 ? m_canvas->MakeFittedViewMaker() : FittedViewMaker());
  }

  bool canvasReadOnly = readOnly;
  if (!readOnly && !encrypted) {
    const DWORD attributes = GetFileAttributes(path.c_str());
    canvasReadOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  }
  m_canvas->m_readOnlyImage = canvasReadOnly;
  m_canvas->m_documentReadOnly = readOnly;
  m_canvas->SetDocumentFolder(folderPath);

  m_canvas->DestroyAnnotationWindows();
  AnnRecord annotations;
  annotations.ItemNo = record.ItemNo;
  if (db.ReadAnnotations(annotations)) {
    for (const std::string& line : annotations.Lines) {
      AnnotationItem item;
      if (!ParseAnnotationLine(line.c_str(), item)) continue;
      auto* annotation = new CAnnotationWnd;
      annotation->FromItem(item);
      m_canvas->GetAnnotations().push_back(annotation);
    }
  }

  CViewerInfoPane::SetFieldText(m_info->Creator(), record.Creator);
  CViewerInfoPane::SetFieldText(m_info->Comment(), record.Comment);
  int year = -1, month = -1, day = -1;
  if (!SplitDate(record.ItemDateTime, &year, &month, &day)) year = month = day = -1;
  m_info->Year()->SetValue(year, 9999, 0);
  m_info->Month()->SetValue(month, 12, 1);
  m_info->Day()->SetValue(day, 31, 1);
  for (wxTextCtrl* field :
       {static_cast<wxTextCtrl*>(m_info->Year()), static_cast<wxTextCtrl*>(m_info->Month()),
        static_cast<wxTextCtrl*>(m_info->Day())})
    field->DiscardEdits();
  TextRecord text;
  text.ItemNo = record.ItemNo;
  LONG found = 0;
  const bool hasText = db.ReadText(text, &found) && found;
  CViewerInfoPane::SetFieldText(m_info->AttachedText(), hasText ? text.TextData : std::string());

  m_canvas->CreateAnnotationWindows();
  // The undo image goes to the private work folder, made on first use.
  const std::string work = GetWorkFolder();
  if (!work.empty()) m_canvas->SetWorkFolder(work);
  m_canvas->ResetUndo();
  m_canvas->m_imageModified = false;
  m_canvas->m_annotationsChanged = false;
  m_info->UpdateReadOnly(m_canvas->m_readOnlyImage);
  if (!m_browse && m_paneMode != 4) HoldDocumentFile();
  Refresh();
}

void CViewerWnd::LoadSecondSpreadPage(const ItemRecord& record, const std::string& folderPath,
                                      const std::string& password) {
  platform::ui::CPaintHold hold(this);
  const std::string path = folderPath + record.Title + "." + record.Ext;
  const bool encrypted = (record.ExtFlag & 1) && !password.empty();
  std::string work;
  CImagingCtrl& control = m_preview2->GetSourceCtrl();
  const int result = LoadPageInto(control, path, "v_decrypt2." + record.Ext, password,
                                  encrypted ? &work : nullptr);
  const bool loaded = result == 0;
  // A spread page is only read: its plain copy goes at once.
  if (!work.empty()) DeleteFileForced(work);
  if (loaded) {
    m_preview2->SetItemNo(record.ItemNo);
    m_preview2->ShowLoadedPage();
    m_preview2->Raise();
  } else {
    m_preview2->Clear();
    if (result != platform::imaging::kErrCancelled) Message(LoadFailureText(result, path));
  }
  Refresh();
}

// ---- saving ----

bool CViewerWnd::SavePageImage(std::string* reason) {
  const std::string path = m_folderPath + m_document.Title + "." + m_document.Ext;
  const bool encrypted = (m_document.ExtFlag & 1) && !m_password.empty();
  if (encrypted) {
    const std::string folder = GetWorkFolder();
    if (folder.empty()) {
      *reason = "作業フォルダを作成できませんでした。";
      return false;
    }
    m_workPath = folder + "\\v_decrypt." + m_document.Ext;
  }
  // The page is written beside its file first and put in place only when
  // complete, so that a failure leaves the file as it was.
  const std::string target = encrypted ? m_workPath : path;
  const std::string fresh = target + ".saving";
  CLead& control = m_canvas->GetImageCtrl();
  control.SetFlag20(FALSE);
  int q = 0;
  if (FormatTakesQuality(m_fileFormat)) {
    const int choice = m_host.jpegQualityChoice ? m_host.jpegQualityChoice() : 0;
    q = choice == 1 ? 100 : choice == 2 ? 2 : 200;
  }
  const short bits = control.GetBitsPerPixel();
  DeleteFileForced(fresh);
  short result = control.SaveImageFile(fresh.c_str(), m_fileFormat, bits, static_cast<short>(q), 0);
  if (result != 0) {
    static const int kTiffFallback[] = {11, 17, 22, 24, 25, 27, 28, 29, 85, 86, 87, 88, 93, 94, 95};
    bool tiff = false;
    for (int code : kTiffFallback) tiff = tiff || code == m_fileFormat;
    if (tiff) result = control.SaveImageFile(fresh.c_str(), 3, bits, 0, 0);
    if (result != 0)
      result = control.SaveImageFile(fresh.c_str(), m_fileFormat, m_bitsPerPixel,
                                     static_cast<short>(q), 0);
  }
  if (result != 0) {
    DeleteFileForced(fresh);
    char text[128];
    std::snprintf(text, sizeof text, "画像を書き込めませんでした (コード %d)。", result);
    *reason = text;
    return false;
  }
  if (!MoveFileEx(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    char text[128];
    std::snprintf(text, sizeof text, "ファイルを置き換えられませんでした (エラー %lu)。",
                  static_cast<unsigned long>(GetLastError()));
    DeleteFileForced(fresh);
    *reason = text;
    return false;
  }
  if (!encrypted) return true;
  // The encryption refuses an existing destination: the new encrypted file
  // is made beside the old one and replaces it only when it is complete.
  const std::string sealed = path + ".sealing";
  DeleteFileForced(sealed);
  const int crypt =
      CryptDocumentFile(m_workPath.c_str(), sealed.c_str(), m_password.c_str(), false);
  if (crypt != CRYPT_DONE || !MoveFileEx(sealed.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileForced(sealed);
    char text[128];
    std::snprintf(text, sizeof text, "暗号化できませんでした (コード %d)。", crypt);
    *reason = text;
    return false;
  }
  DeleteWorkFile();
  return true;
}

void CViewerWnd::SaveAndCloseDocument() {
  SaveViewerSettings();
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  auto close = [this] {
    m_canvas->DestroyAnnotationWindows();
    m_canvas->ClearImage();
    m_info->Clear();
    m_preview1->Clear();
    m_preview2->Clear();
    DeleteWorkFile();
    ReleaseDocumentFile();
    // Nothing is shown now: opening the same document again shows it.
    m_openItemNo = 0;
  };
  if (m_document.ItemNo == 0 || !m_canvas->HasImage()) {
    close();
    return;
  }
  if (!m_browse && m_paneMode != 4) ReleaseDocumentFile();

  const bool image = m_canvas->m_imageModified;
  const bool annotations = m_canvas->m_annotationsChanged;
  const bool text = m_info->AttachedText()->IsModified();
  const bool fields = m_info->Creator()->IsModified() || m_info->Comment()->IsModified() ||
                      m_info->Year()->IsModified() || m_info->Month()->IsModified() ||
                      m_info->Day()->IsModified();
  if (!image && !annotations && !text && !fields) {
    close();
    return;
  }
  if (m_host.confirmSave && m_host.confirmSave()) {
    if (Message("文書が変更されています。\n保存しますか？", "保存", MB_YESNO | MB_ICONQUESTION) ==
        IDNO) {
      close();
      return;
    }
  }
  if (!FileExists(WithoutTrailingBackslash(m_folderPath))) {
    Message("保存先のフォルダが存在してません。");
    return;
  }

  ItemRecord& doc = m_document;
  if (annotations) {
    db.DeleteAnnotations(doc.ItemNo);
    // The canvas draws its annotations itself; its list holds them in the
    // order they were made, the deleted ones left out.
    AnnRecord lines;
    lines.ItemNo = doc.ItemNo;
    lines.Lines = m_canvas->AnnotationLines();
    if (!lines.Lines.empty()) db.WriteAnnotations(lines);
  }
  bool imageSaved = false;
  if (image) {
    std::string reason;
    imageSaved = SavePageImage(&reason);
    if (!imageSaved) Message("画像を保存できませんでした。\n" + reason);
  }
  if (annotations || imageSaved) {
    CLead& global = theImagingCtrl;
    global.SetBitmap(m_canvas->GetImageCtrl().GetBitmap());
    ThumbRecord thumb;
    thumb.ItemNo = doc.ItemNo;
    if (RenderFileImage(3, thumb, doc, nullptr) && thumb.ItemNo > 0) {
      thumb.ItemNo = doc.ItemNo;
      store.ReplaceThumbnail(db, thumb);
    }
  }
  if (fields) {
    doc.Creator = CViewerInfoPane::FieldText(m_info->Creator());
    doc.Comment = CViewerInfoPane::FieldText(m_info->Comment());
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(atoi(CViewerInfoPane::FieldText(m_info->Year()).c_str()));
    st.wMonth = static_cast<WORD>(atoi(CViewerInfoPane::FieldText(m_info->Month()).c_str()));
    st.wDay = static_cast<WORD>(atoi(CViewerInfoPane::FieldText(m_info->Day()).c_str()));
    doc.ItemDateTime = COleDateTime(st);
    db.UpdateItemFields(0x304, doc);
  }
  if (text) {
    TextRecord record;
    record.ItemNo = doc.ItemNo;
    record.TextDateTime = NowDate();
    std::string value = CViewerInfoPane::FieldText(m_info->AttachedText());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n'))
      value.pop_back();
    record.TextData = value;
    db.WriteText(record);
  }
  m_thumbs->RefreshEntry(doc.ItemNo);
  close();
}
