#include "browser/title_change.h"

#include <cstdio>

#include "common/name_rules.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/winuser.h"
#include "platform/win/winerror.h"
#include "store/desktop_files.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

std::string Format(const char* pattern, const std::string& a, const std::string& b = {}) {
  const int n = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str());
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str());
  return out;
}

// On a shared desktop the change runs under the document's item lock, and
// every way out releases this client's locks: a lock left behind would
// refuse other users until this client's next release.
class CItemLockScope {
 public:
  CItemLockScope(const TitleChangeContext& context) : m_context(context) {
    m_shared = context.store->Db().GetUseLocal();
  }
  ~CItemLockScope() {
    if (m_shared) m_context.store->Db().ReleaseAllLocks();
  }
  bool Shared() const { return m_shared; }

  // Takes the lock and re-reads the record; false (after the message) when
  // another user holds it or the row is gone.
  bool Lock(ItemRecord& record) {
    if (!m_shared) return true;
    CDesktopDb& db = m_context.store->Db();
    if (!db.LockItem(record.ItemNo)) {
      std::string name;
      db.GetLockHolderName(record.ItemNo, name);
      const std::string text = name.empty() ? std::string("この文書は他のユーザーが編集中です。")
                                            : Format("この文書は%sが編集中です。", name);
      MessageBox(m_context.owner, text.c_str(), m_context.caption.c_str(), MB_OK);
      return false;
    }
    ItemRecord fresh;
    fresh.ItemNo = record.ItemNo;
    if (!db.GetItem(fresh) || fresh.ItemNo == 0) {
      MessageBox(m_context.owner,
                 "文書が存在していません。他のユーザーに消された可能性があります。",
                 m_context.caption.c_str(), MB_OK);
      db.ReleaseAllLocks();
      m_context.store->NotifyCurrentChanged(0, false);
      return false;
    }
    record = fresh;
    return true;
  }

 private:
  const TitleChangeContext& m_context;
  bool m_shared = false;
};

}  // namespace

int ChangeTitle(const TitleChangeContext& context, int id, const std::string&,
                const std::string& newText) {
  ThumbItem* item = context.items->FindById(id);
  if (!item) return -1;
  CItemLockScope lock(context);
  ItemRecord stack = item->StackRecord;
  if (!lock.Lock(stack)) return -1;
  const int check = CheckFileNameChars(newText);
  if (check == -1) return 4;
  if (check != 0) return 2;
  CDesktopDb& db = context.store->Db();
  LONG found = 0, other = 0;
  if (db.FindStackByTitle(stack.FolderNo, newText, &found, &other) && found &&
      other != stack.ItemNo)
    return 1;
  stack.Title = newText;
  if (!db.UpdateItemFields(1, stack)) return -4;
  item->StackRecord = stack;
  return 0;
}

int ChangeTitleAndFile(const TitleChangeContext& context, int id, const std::string& oldText,
                       const std::string& newText) {
  ThumbItem* item = context.items->FindById(id);
  if (!item) return -1;
  CItemLockScope lock(context);
  ItemRecord record = item->ShownRecord;
  if (!lock.Lock(record)) return -1;

  std::string title, ext, oldName, newName;
  if (context.showExtension) {
    if (newText.empty()) return 4;
    // A "." is never a trail byte, so the last one is found byte-wise.
    const size_t dot = newText.rfind('.');
    if (dot == std::string::npos) return 5;
    title = newText.substr(0, dot);
    ext = newText.substr(dot + 1);
    oldName = oldText;
    newName = newText;
  } else {
    title = newText;
    ext = record.Ext;
    oldName = oldText + "." + record.Ext;
    newName = newText + "." + record.Ext;
  }
  const int check = CheckFileNameParts(title, ext);
  if (check == -1) return 10;
  if (check == -3) return 11;
  if (check == -5 || !platform::fs::FitsNameBound(newName)) return 8;
  if (check != 0) return 7;

  CFilingStore& store = *context.store;
  CDesktopDb& db = store.Db();
  LONG found = 0, other = 0;
  if (db.FindItemByName(record.FolderNo, title, ext, &found, &other) && found &&
      other != record.ItemNo)
    return 6;

  // The folder's directory (a missing removable medium may be asked for).
  std::string directory;
  if (!store.GetFolderPathByNo(record.FolderNo, directory, true)) return -1;
  if (GetLastCharSjis(directory) != "\\") directory += "\\";
  // A name the folder's listing keeps no document of (hidden names, the
  // program's own files, the database engine's and the program's work
  // files beside the desktop's database), or one that would make the file
  // another file's text or another file its text.
  switch (FindDocumentNameClash(db.GetMainDbPath(), directory, newName, oldName)) {
    case DocumentNameClash::kNone:
      break;
    case DocumentNameClash::kHidden:
      return kTitleHiddenName;
    case DocumentNameClash::kTextOfAnother:
      return kTitleTextOfAnother;
    case DocumentNameClash::kAnotherFileText:
      return kTitleAnotherFileText;
    default:
      return kTitleReservedName;
  }
  const std::string oldPath = directory + oldName;
  const std::string newPath = directory + newName;

  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(oldPath.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -3;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return -2;

  if (!MoveFile(oldPath.c_str(), newPath.c_str())) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return 12;
    if (error == ERROR_FILENAME_EXCED_RANGE) return 8;
    return -4;
  }
  ItemRecord changed = record;
  changed.Title = title;
  changed.Ext = ext;
  if (!db.UpdateItemFields(1, changed)) {
    // The row keeps the old name, so the file must too: otherwise the
    // document would point at a file that no longer exists.
    MoveFile(newPath.c_str(), oldPath.c_str());
    return -4;
  }
  item->ShownRecord = changed;
  return 0;
}

std::string TitleErrorText(int code, const std::string& newText) {
  switch (code) {
    case 1:
    case 6:
      return Format(
          "フォルダ内に同名のタイトル「 %s 」が存在します。\n別のタイトルを指定してください。",
          newText);
    case 2:
    case 7:
      return Format("タイトルには %s%s を含めないでください。", std::string(),
                    kForbiddenTitleChars);
    case 3:
    case 8:
      return "タイトルが長すぎます。";
    case 4:
    case 10:
      return "タイトルを入力して下さい。";
    case 5:
    case 11:
      return "タイトルには、ファイル形式に対応した拡張子も指定してください。";
    case 9:
      return "タイトルの拡張子が長すぎます。";
    case 12:
      return Format(
          "フォルダ内に同名のファイル「 %s 」が存在します。\n別のタイトルを指定してください。",
          newText);
    case 14:
      return "アタッチテキストの名前の変更に失敗しました。";
    case kTitleReservedName:
      return kTitleInUseText;
    case kTitleHiddenName:
      return kHiddenTitleText;
    case kTitleTextOfAnother:
      return kTextOfAnotherFileTitleText;
    case kTitleAnotherFileText:
      return kAnotherFileAsTextTitleText;
    case -4:
      return "タイトルの変更に失敗しました。";
    case -3:
      return "このデータのファイルは存在しません。\nタイトルを変更できません。";
    case -2:
      return "このファイルは書き込み禁止です。";
    default:
      return "error";
  }
}
