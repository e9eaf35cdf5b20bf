#include "dialogs/item_properties.h"

#include <wx/choice.h>

#include <cstdio>

#include "common/file_utils.h"
#include "dialogs/date_fields.h"
#include "dialogs/edit_limits.h"
#include "dialogs/imaging.h"
#include "dialogs/picture_read.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/result.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/filing_store.h"

using namespace resources::dlg;

namespace {

constexpr const char* kUnknown = "不明";

std::string FormatTime(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return kUnknown;
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d  %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return text;
}

std::string FormatDate(const COleDateTime& date) {
  int y, m, d;
  GetDateParts(date, y, m, d);
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d);
  return text;
}

void DateTexts(const COleDateTime& date, std::string& y, std::string& m, std::string& d) {
  int year, month, day;
  GetDateParts(date, year, month, day);
  y = std::to_string(year);
  m = std::to_string(month);
  d = std::to_string(day);
}

int ToInt(const std::string& text) {
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    return used == text.size() ? value : -1;
  } catch (...) {
    return -1;
  }
}

bool IsValidDate(const std::string& y, const std::string& m, const std::string& d) {
  return MakeDate(ToInt(y), ToInt(m), ToInt(d)).GetStatus() == COleDateTime::valid;
}

// The file facts both property dialogs show for a document.
template <class Dialog>
void ShowFileFacts(Dialog& dialog, const ItemFileInfo& info) {
  dialog.m_fileSize = info.fileSize;
  dialog.m_created = info.created;
  dialog.m_modified = info.modified;
  dialog.m_accessed = info.accessed;
  dialog.m_xRes = info.xRes;
  dialog.m_yRes = info.yRes;
  dialog.m_imageSize = info.imageSize;
  dialog.m_imageFormat = info.imageFormat;
  dialog.m_colors = info.colors;
}

// The byte limits of a document's creator, comment and date fields.
void LimitDocumentFields(CDialog* dialog) {
  LimitTextBytes(dialog, IDC_PROP_CREATOR, 50);
  LimitTextBytes(dialog, IDC_PROP_COMMENT, 255);
  LimitTextBytes(dialog, IDC_PROP_DAY, 2);
  LimitTextBytes(dialog, IDC_PROP_MONTH, 2);
  LimitTextBytes(dialog, IDC_PROP_YEAR, 4);
}

void RefuseDate(wxWindow* dialog) {
  MessageBox(platform::ui::GetHwnd(dialog), "日付が無効です。\n入力し直して下さい。",
             "登録情報の変更", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

std::string FormatFileSizeKb(unsigned long long bytes) {
  const unsigned long long kb = (bytes + 1023) / 1024;
  std::string digits = std::to_string(kb);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + " KB";
}

void GetItemFileInfo(const ItemRecord& item, const std::string& displayPath,
                     const std::string& realPath, bool exclusive, ItemFileInfo& info,
                     wxWindow* owner) {
  GetDateParts(item.ItemDateTime, info.year, info.month, info.day);
  info.fileName = displayPath + item.Title + "." + item.Ext;
  const std::string path = realPath + item.Title + "." + item.Ext;
  if (realPath.empty()) {
    info.fileSize = kUnknown;
  } else {
    if (GetFileState(path) != 0) {
      info.fileSize = info.created = info.modified = kUnknown;
    } else {
      HANDLE file = CreateFile(path.c_str(), exclusive ? GENERIC_READ : 0,
                               exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        info.fileSize = kUnknown;
      } else {
        DWORD high = 0;
        info.fileSize = FormatFileSizeKb(GetFileSize(file, &high));
        CloseHandle(file);
      }
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) {
        info.created = FormatTime(data.ftCreationTime);
        info.modified = FormatTime(data.ftLastWriteTime);
      } else {
        info.created = info.modified = kUnknown;
      }
    }
    info.accessed = FormatDate(item.AccessDateTime);
  }
  if (item.ItemType != 5) return;
  bool loaded = false;
  if (!realPath.empty() && GetFileState(path) == 0) {
    CLead& lead = ApplicationImaging();
    const short read = LoadPictureWithCancel(theImagingCtrl, path, owner);
    info.readCancelled = read == static_cast<short>(platform::imaging::kErrCancelled);
    // The picture's facts stay unknown; a read the reading ended says why.
    if (const std::string reason = read != 0 ? PictureReadReason(read, path) : std::string();
        !reason.empty())
      AfxMessageBox(reason.c_str(), MB_OK | MB_ICONWARNING);
    if (read == 0) {
      loaded = true;
      const int xRes = lead.GetXResolution();
      if (xRes != 0) {
        info.xRes = std::to_string(xRes);
        info.yRes = std::to_string(lead.GetYResolution());
      }
      char size[96];
      std::snprintf(size, sizeof size, "幅 %d ピクセル x 高さ %d ピクセル",
                    static_cast<int>(lead.GetBitmapWidth()),
                    static_cast<int>(lead.GetBitmapHeight()));
      info.imageSize = size;
      const int bits = lead.GetBitsPerPixel();
      const int format = lead.GetInfoFormat();
      info.imageFormat = GetImageFormatName(format, bits);
      info.colors = GetColorDepthName(format, bits);
      if (info.imageFormat.empty()) info.imageFormat = kUnknown;
      if (info.colors.empty()) info.colors = kUnknown;
      lead.SetBitmap(0);
    }
  }
  if (!loaded) {
    ApplicationImaging().SetBitmap(0);
    info.xRes.clear();
    info.yRes.clear();
    info.imageSize = info.imageFormat = info.colors = kUnknown;
  }
}

bool GetItemFolderPaths(const ItemRecord& item, std::string& displayPath, std::string& realPath) {
  CFilingStore& store = TheFilingStore();
  FolderRecord folder;
  folder.FolderNo = item.FolderNo;
  store.LoadFolder(&folder);
  const LONG kind = folder.NodeKind & 0xFFFF;
  std::string path;
  switch (kind) {
    case 274:
    case 276:
    case 290:
    case 292:
      if (store.ResolveFolderPath(folder, &path, true) != 0) {
        AfxMessageBox("ファイルのパスが確認できません。");
        return false;
      }
      realPath = path + "\\";
      displayPath = platform::fs::PathForUser(realPath);
      return true;
    case 322:
    case 324: {
      const DesktopRegistration* r = store.GetDesktopRegistration(322, folder.RegistrationNo);
      if (!r) {
        AfxMessageBox("ファイルのパスが確認できません。");
        return false;
      }
      displayPath = "(" + r->Volume + ")/";
      realPath = store.ResolveFolderPath(folder, &path, false) == 0 ? path + "\\" : std::string();
      return true;
    }
    case 386:
    case 388: {
      if (!store.GetDesktopRegistration(386, folder.RegistrationNo)) {
        AfxMessageBox("ファイルのパスが確認できません。");
        return false;
      }
      realPath = store.ResolveFolderPath(folder, &path, false) == 0 ? path + "\\" : std::string();
      displayPath = platform::fs::PathForUser(realPath);
      return true;
    }
    default:
      return false;
  }
}

// ---- the single document ----

CDlgItemProperty::CDlgItemProperty(wxWindow* parent) : CDialog(IDD_ITEM_PROPERTY, parent) {}

void CDlgItemProperty::SetInfo(const ItemFileInfo& info) {
  m_fileName = info.fileName;
  ShowFileFacts(*this, info);
  m_year = std::to_string(info.year);
  m_month = std::to_string(info.month);
  m_day = std::to_string(info.day);
}

void CDlgItemProperty::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_PROP_IMAGE_SIZE, m_imageSize);
  DDX_Text(pDX, IDC_PROP_IMAGE_FORMAT, m_imageFormat);
  DDX_Text(pDX, IDC_PROP_COLORS, m_colors);
  DDX_Text(pDX, IDC_PROP_CREATOR, m_creator);
  DDV_MaxBytes(pDX, IDC_PROP_CREATOR, m_creator, 50);
  DDX_Text(pDX, IDC_PROP_COMMENT, m_comment);
  DDV_MaxBytes(pDX, IDC_PROP_COMMENT, m_comment, 255);
  DDX_Text(pDX, IDC_PROP_FILE_NAME, m_fileName);
  DDX_Text(pDX, IDC_PROP_XRES, m_xRes);
  DDX_Text(pDX, IDC_PROP_YRES, m_yRes);
  DDX_Text(pDX, IDC_PROP_DAY, m_day);
  DDV_MaxBytes(pDX, IDC_PROP_DAY, m_day, 2);
  DDX_Text(pDX, IDC_PROP_MONTH, m_month);
  DDV_MaxBytes(pDX, IDC_PROP_MONTH, m_month, 2);
  DDX_Text(pDX, IDC_PROP_YEAR, m_year);
  DDV_MaxBytes(pDX, IDC_PROP_YEAR, m_year, 4);
  DDX_Text(pDX, IDC_PROP_FILE_SIZE, m_fileSize);
  DDX_Text(pDX, IDC_PROP_ACCESSED, m_accessed);
  DDX_Text(pDX, IDC_PROP_CREATED, m_created);
  DDX_Text(pDX, IDC_PROP_MODIFIED, m_modified);
}

BOOL CDlgItemProperty::OnInitDialog() {
  CDialog::OnInitDialog();
  LimitDocumentFields(this);
  return TRUE;
}

void CDlgItemProperty::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (!IsValidDate(m_year, m_month, m_day)) {
    RefuseDate(this);
    return;
  }
  EndDialog(IDOK);
}

// ---- the stack ----

CDlgMultiItemProperty::CDlgMultiItemProperty(wxWindow* parent)
    : CDialog(IDD_MULTI_ITEM_PROPERTY, parent) {
  Bind(wxEVT_CHOICE, &CDlgMultiItemProperty::OnPageChange, this, IDC_PROP_FILE_NAME);
}

void CDlgMultiItemProperty::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_PROP_COLORS, m_colors);
  DDX_Text(pDX, IDC_PROP_COMMENT, m_comment);
  DDV_MaxBytes(pDX, IDC_PROP_COMMENT, m_comment, 255);
  DDX_Text(pDX, IDC_PROP_IMAGE_FORMAT, m_imageFormat);
  DDX_Text(pDX, IDC_PROP_CREATOR, m_creator);
  DDV_MaxBytes(pDX, IDC_PROP_CREATOR, m_creator, 50);
  DDX_Text(pDX, IDC_PROP_IMAGE_SIZE, m_imageSize);
  DDX_Text(pDX, IDC_PROP_STACK_TITLE, m_stackTitle);
  DDX_Text(pDX, IDC_PROP_XRES, m_xRes);
  DDX_Text(pDX, IDC_PROP_YRES, m_yRes);
  DDX_Text(pDX, IDC_PROP_DAY, m_pageDay);
  DDV_MaxBytes(pDX, IDC_PROP_DAY, m_pageDay, 2);
  DDX_Text(pDX, IDC_PROP_STACK_DAY, m_stackDay);
  DDV_MaxBytes(pDX, IDC_PROP_STACK_DAY, m_stackDay, 2);
  DDX_Text(pDX, IDC_PROP_MONTH, m_pageMonth);
  DDV_MaxBytes(pDX, IDC_PROP_MONTH, m_pageMonth, 2);
  DDX_Text(pDX, IDC_PROP_STACK_MONTH, m_stackMonth);
  DDV_MaxBytes(pDX, IDC_PROP_STACK_MONTH, m_stackMonth, 2);
  DDX_Text(pDX, IDC_PROP_YEAR, m_pageYear);
  DDV_MaxBytes(pDX, IDC_PROP_YEAR, m_pageYear, 4);
  DDX_Text(pDX, IDC_PROP_STACK_YEAR, m_stackYear);
  DDV_MaxBytes(pDX, IDC_PROP_STACK_YEAR, m_stackYear, 4);
  DDX_Text(pDX, IDC_PROP_FILE_SIZE, m_fileSize);
  DDX_Text(pDX, IDC_PROP_CREATED, m_created);
  DDX_Text(pDX, IDC_PROP_ACCESSED, m_accessed);
  DDX_Text(pDX, IDC_PROP_MODIFIED, m_modified);
}

BOOL CDlgMultiItemProperty::OnInitDialog() {
  CDialog::OnInitDialog();
  LimitDocumentFields(this);
  LimitTextBytes(this, IDC_PROP_STACK_DAY, 2);
  LimitTextBytes(this, IDC_PROP_STACK_MONTH, 2);
  LimitTextBytes(this, IDC_PROP_STACK_YEAR, 4);
  auto* combo = dynamic_cast<wxChoice*>(GetDlgItem(IDC_PROP_FILE_NAME));
  for (size_t i = 0; i < m_pages.size() && combo; ++i) {
    const int index =
        combo->Append(platform::ui::ToWx(m_displayPath + m_pages[i].Title + "." + m_pages[i].Ext));
    combo->SetClientData(index, reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)));
  }
  SelectPage(m_stack.PageNo);
  return TRUE;
}

void CDlgMultiItemProperty::SelectPage(int page) {
  auto* combo = dynamic_cast<wxChoice*>(GetDlgItem(IDC_PROP_FILE_NAME));
  if (!combo || page < 1 || page > static_cast<int>(combo->GetCount())) return;
  combo->SetSelection(page - 1);
  wxCommandEvent change(wxEVT_CHOICE, IDC_PROP_FILE_NAME);
  OnPageChange(change);
}

void CDlgMultiItemProperty::OnPageChange(wxCommandEvent&) {
  auto* combo = dynamic_cast<wxChoice*>(GetDlgItem(IDC_PROP_FILE_NAME));
  const int sel = combo ? combo->GetSelection() : -1;
  const int n =
      sel >= 0 ? static_cast<int>(reinterpret_cast<intptr_t>(combo->GetClientData(sel))) : 0;
  if (n == m_currentPage) return;
  if (m_currentPage != 0) ShowPage(true, m_currentPage);
  if (n != 0) ShowPage(false, n);
  m_currentPage = n;
}

void CDlgMultiItemProperty::ShowPage(bool save, int page) {
  if (page < 1 || page > static_cast<int>(m_pages.size())) return;
  ItemRecord& record = m_pages[page - 1];
  if (save) {
    UpdateData(TRUE);
    record.Creator = m_creator;
    record.Comment = m_comment;
    record.ItemDateTime = MakeDate(ToInt(m_pageYear), ToInt(m_pageMonth), ToInt(m_pageDay));
    return;
  }
  m_creator = record.Creator;
  m_comment = record.Comment;
  DateTexts(record.ItemDateTime, m_pageYear, m_pageMonth, m_pageDay);
  ItemFileInfo info;
  // A page read before the dialog is up shows its progress over the
  // dialog's owner.
  GetItemFileInfo(record, m_displayPath, m_realPath, true, info, IsShown() ? this : GetParent());
  ShowFileFacts(*this, info);
  UpdateData(FALSE);
}

void CDlgMultiItemProperty::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (!IsValidDate(m_pageYear, m_pageMonth, m_pageDay) ||
      !IsValidDate(m_stackYear, m_stackMonth, m_stackDay)) {
    RefuseDate(this);
    return;
  }
  if (m_currentPage != 0) ShowPage(true, m_currentPage);
  EndDialog(IDOK);
}

// ---- the run functions ----

namespace {

bool FindDisplayed(int id, DisplayedItemKeys& keys) {
  IDisplayedItems* items = TheFilingStore().DisplayedItems();
  if (!items) return false;
  for (int i = 0; i < items->GetSize(); ++i) {
    keys = items->GetKeys(i);
    if (keys.id == id) return true;
  }
  return false;
}

}  // namespace

void ShowItemProperties(int displayedId) {
  DisplayedItemKeys keys;
  if (!FindDisplayed(displayedId, keys)) return;
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord item;
  item.ItemNo = keys.shownItemNo;
  if (!db.GetItem(item) || item.ItemNo == 0) return;
  std::string displayPath, realPath;
  if (!GetItemFolderPaths(item, displayPath, realPath)) return;
  ItemFileInfo info;
  GetItemFileInfo(item, displayPath, realPath, false, info);
  // A cancelled read of the picture ends the command.
  if (info.readCancelled) return;
  CDlgItemProperty dialog;
  dialog.SetInfo(info);
  dialog.m_creator = item.Creator;
  dialog.m_comment = item.Comment;
  if (dialog.DoModal() != IDOK) return;
  item.Creator = dialog.m_creator;
  item.Comment = dialog.m_comment;
  item.ItemDateTime = MakeDate(ToInt(dialog.m_year), ToInt(dialog.m_month), ToInt(dialog.m_day));
  db.UpdateItemFields(0x304, item);
}

void ShowStackProperties(int displayedId) {
  DisplayedItemKeys keys;
  if (!FindDisplayed(displayedId, keys)) return;
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord stack;
  stack.ItemNo = keys.stackItemNo;
  if (!db.GetItem(stack) || stack.ItemNo == 0) return;
  std::string displayPath, realPath;
  if (!GetItemFolderPaths(stack, displayPath, realPath)) return;
  CDlgMultiItemProperty dialog;
  dialog.m_stack = stack;
  const LONG count = db.CountStackPages(stack.ItemNo);
  if (!db.OpenStackPages(stack.ItemNo)) return;
  for (LONG i = 0; i < count; ++i) {
    ItemRecord page;
    LONG end = 0;
    if (!db.FetchItem(page, &end) || end) {
      db.CloseItemCursor();
      return;
    }
    dialog.m_pages.push_back(page);
  }
  db.CloseItemCursor();
  DateTexts(stack.ItemDateTime, dialog.m_stackYear, dialog.m_stackMonth, dialog.m_stackDay);
  dialog.m_stackTitle = stack.Title;
  dialog.m_displayPath = displayPath;
  dialog.m_realPath = realPath;
  if (dialog.DoModal() != IDOK) return;
  stack.ItemDateTime =
      MakeDate(ToInt(dialog.m_stackYear), ToInt(dialog.m_stackMonth), ToInt(dialog.m_stackDay));
  db.UpdateItemFields(0x4, stack);
  for (const ItemRecord& page : dialog.m_pages) db.UpdateItemFields(0x304, page);
}
