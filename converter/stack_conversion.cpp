#include "converter/stack_conversion.h"

#include <algorithm>
#include <cstdio>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/local_time.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "converter/desktop_db_writer.h"
#include "converter/stack_database.h"
#include "docfiles/doc_io.h"
#include "docfiles/text_extract.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"

using common::EndsWithCharSjis;
using common::FindLastSjis;

namespace {

bool ExtIs(const std::string& ext, std::initializer_list<const char*> names) {
  const std::string upper = MakeUpperSjis(ext);
  for (const char* n : names)
    if (upper == MakeUpperSjis(n)) return true;
  return false;
}

// OfficialDate holds YYYYMMDD; anything that is no date becomes day 0.
COleDateTime DateFromYmd(LONG ymd) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(ymd / 10000);
  st.wMonth = static_cast<WORD>(ymd / 100 % 100);
  st.wDay = static_cast<WORD>(ymd % 100);
  if (ymd <= 0 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31)
    return COleDateTime(0.0);
  COleDateTime date(st);
  if (date.GetStatus() != COleDateTime::valid) return COleDateTime(0.0);
  return date;
}

void CollectSubFolders(const std::string& folder, std::vector<std::string>& list) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFile((folder + "*.*").c_str(), &data);
  std::vector<std::string> names;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
          (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
        continue;
      if (name == "." || name == "..") continue;
      names.push_back(MakeUpperSjis(name));
    } while (FindNextFile(find, &data));
    FindClose(find);
  }
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    list.push_back(folder + n);
    CollectSubFolders(folder + n + "\\", list);
  }
}

class CStackRun {
 public:
  CStackRun(CStackDatabase& reader, CDesktopDbWriter& writer, CConvertProgress& progress,
            ConvertCounts& counts)
      : m_reader(reader), m_writer(writer), m_progress(progress), m_counts(counts) {
    // A folder's database is read while the progress answers; its Cancel
    // ends the read.
    m_reader.SetReadWait([this] {
      if (!m_progress.Wait()) m_readCancelled = true;
      return !m_readCancelled;
    });
  }

  // False when the user cancelled.
  bool ConvertFolder(const std::string& folder, const std::string& relative, bool isDesktop,
                     LONG flags);

 private:
  void ConvertDocument(const std::string& folder, const ItemInfo& info, LONG folderNo,
                       LONG motherNo);
  void ConvertItemData(const std::string& folder, const ItemInfo& info, const ItemRecord& item);

  CStackDatabase& m_reader;
  CDesktopDbWriter& m_writer;
  CConvertProgress& m_progress;
  ConvertCounts& m_counts;
  bool m_readCancelled = false;
};

// The progress text of a folder being converted, which names it as the
// user knows it.
std::string WorkingOn(const std::string& folder) {
  return platform::fs::PathForUser(folder) + " \nを処理中です。";
}

bool CStackRun::ConvertFolder(const std::string& folder, const std::string& relative,
                              bool isDesktop, LONG flags) {
  const std::string database = folder + "\\info.mdb";
  if (m_reader.OpenFolder(folder, false) != STACK_OK) {
    if (m_readCancelled) return false;
    // A folder of the desktop without its database holds nothing to convert
    // only when it has no database file at all.
    if (GetFileState(database) == 0) {
      ++m_counts.skippedFolders;
      m_counts.damagedFiles.push_back(platform::fs::PathForUser(database));
    }
    return true;
  }
  m_counts.skippedRows += m_reader.GetDamagedRows();
  m_counts.unreadRows += m_reader.GetUnreadRows();
  m_counts.unreadPages += m_reader.GetUnreadPages();
  if (m_reader.GetUnreadRows() || m_reader.GetUnreadPages())
    m_counts.damagedFiles.push_back(platform::fs::PathForUser(database));
  FolderRecord record;
  record.Path = relative;
  record.Desktop = isDesktop ? 1 : 0;
  record.ExtFlag = flags;
  if (!m_writer.AddFolder(record)) {
    ++m_counts.skippedFolders;
    m_counts.skippedRows += m_reader.GetUnreachedItems();
    m_reader.CloseFolder();
    return true;
  }
  ++m_counts.folders;
  bool cancelled = false;
  const std::string working = WorkingOn(folder);
  m_reader.GetFirstStack();
  for (;;) {
    StackInfo stack;
    LONG end = 0;
    if (!m_progress.Update(working)) {
      cancelled = true;
      break;
    }
    if (m_reader.GetNextStack(stack, &end) != STACK_OK || end) break;
    ItemRecord item;
    item.Title = stack.StackTitle;
    item.ItemType = 1;
    item.ItemDateTime = DateFromYmd(stack.OfficialDate);
    item.AccessDateTime = TodayAtMidnight();
    item.FolderNo = record.FolderNo;
    item.PageNo = stack.CurPageNo;
    TakeDefaultTitle(item.Title, m_counts);
    if (!m_writer.AddItem(item)) {
      // Its pages are counted with the rows never reached.
      ++m_counts.skippedRows;
      continue;
    }
    ++m_counts.items;
    m_writer.SetThumbPos(ThumbPosRecord{item.ItemNo, 0, stack.StackPosX, stack.StackPosY});
    for (LONG page = 1; page <= stack.PageCount; ++page) {
      ItemInfo info;
      // A number without its page is no row; a page past the count is
      // counted with the rows never reached.
      if (m_reader.Stack2Item(stack.StackNo, page, info) != STACK_OK) continue;
      ConvertDocument(folder, info, record.FolderNo, item.ItemNo);
    }
  }
  m_reader.PostStack();
  if (!cancelled) {
    m_reader.GetFirstSingleItem();
    for (;;) {
      ItemInfo info;
      LONG end = 0;
      if (m_reader.GetSingleItemNextInfo(info, &end) != STACK_OK || end) break;
      if (!m_progress.Update(working)) {
        cancelled = true;
        break;
      }
      if (ExtIs(info.ItemExt, {"mdb"})) continue;
      ConvertDocument(folder, info, record.FolderNo, 0);
    }
    m_reader.PostSingleItem();
  }
  // Pages of no stack of the folder, or past their stack's count, are in
  // neither desktop's lists.
  if (!cancelled) m_counts.skippedRows += m_reader.GetUnreachedItems();
  m_reader.CloseFolder();
  return !cancelled;
}

void CStackRun::ConvertDocument(const std::string& folder, const ItemInfo& info, LONG folderNo,
                                LONG motherNo) {
  std::string creator, keyword, comment;
  m_reader.GetAttribute(info.ItemNo, creator, "Creator");
  m_reader.GetAttribute(info.ItemNo, keyword, "Keyword");
  m_reader.GetAttribute(info.ItemNo, comment, "Comment");
  ItemRecord item;
  item.Title = info.Title;
  item.Ext = info.ItemExt;
  item.ItemType = StackItemType(info);
  item.ItemDateTime = DateFromYmd(info.OfficialDate);
  item.AccessDateTime = TodayAtMidnight();
  item.FolderNo = folderNo;
  item.MotherItemNo = motherNo;
  item.PageNo = motherNo ? info.PageNo : 0;
  item.Creator = creator;
  item.Comment = keyword + comment;
  TakeDefaultTitle(item.Title, m_counts);
  if (!m_writer.AddItem(item)) {
    ++m_counts.skippedRows;
    return;
  }
  ++m_counts.items;
  ConvertItemData(folder, info, item);
  m_writer.SetThumbPos(ThumbPosRecord{item.ItemNo, 0, info.SingleItemPosX, info.SingleItemPosY});
}

void CStackRun::ConvertItemData(const std::string& folder, const ItemInfo& info,
                                const ItemRecord& item) {
  const std::string base = folder + "\\" + info.Title + "." + info.ItemExt;
  if (!info.TextExt.empty()) {
    std::string text;
    if (GetFileState(base + "." + info.TextExt) == 0 &&
        docfiles::detail::ReadWholeFile((base + "." + info.TextExt).c_str(), text))
      m_writer.SetText(TextRecord{item.ItemNo, COleDateTime(0.0), text});
  } else if (info.FullTextLevel == 1 || info.FullTextLevel == 3) {
    std::string text;
    if (GetFileState(base) == 0 && ExtIs(info.ItemExt, {"pps", "pot"}) == false &&
        ExtractDocumentTextToString(base.c_str(), text))
      m_writer.SetText(TextRecord{item.ItemNo, LocalTimeNow(), text});
  }

  AnnRecord annotations;
  annotations.ItemNo = item.ItemNo;
  if (m_reader.GetAnnBoxFirst(info.ItemNo) == STACK_OK) {
    for (;;) {
      AnnBoxInfo box;
      if (m_reader.GetAnnBoxNext(box) != STACK_OK || box.ItemNo == 0) break;
      AnnotationItem a;
      a.Kind = box.AnnType;
      a.Left = box.BoxLeft;
      a.Top = box.BoxTop;
      a.Right = box.BoxRight;
      a.Bottom = box.BoxBottom;
      a.Text = box.BoxString;
      a.Color = box.ForeColor;
      a.BackColor = box.BackColor;
      a.FontSize = box.FontSize;
      std::snprintf(a.Font.lfFaceName, sizeof a.Font.lfFaceName, "%s", box.FontName.c_str());
      a.Font.lfWeight = box.FontBold;
      a.Font.lfItalic = static_cast<BYTE>(box.FontItalic);
      a.Font.lfUnderline = static_cast<BYTE>(box.FontUnderline);
      a.Font.lfStrikeOut = static_cast<BYTE>(box.FontStrikeOut);
      a.Font.lfCharSet = static_cast<BYTE>(box.FontCharSet);
      a.Font.lfPitchAndFamily = static_cast<BYTE>(box.FontFamily);
      a.Option = box.AnnType == 0 ? 1 : box.AnnParam1;
      a.LineWidth = box.AnnParam2;
      std::string line;
      FormatAnnotationLine(a, line);
      annotations.Lines.push_back(line);
    }
    m_reader.GetAnnBoxPost();
  }
  if (!annotations.Lines.empty()) m_writer.AddAnnotations(annotations);

  StackThumbRecord old;
  LONG found = 0;
  if (m_reader.GetThumbInfo(info.ItemNo, old, &found) == STACK_OK && found) {
    ThumbRecord thumb;
    thumb.ItemNo = item.ItemNo;
    thumb.ThumbDateTime =
        annotations.Lines.empty() ? COleDateTime(old.ThumbDateTime) : COleDateTime(0.0);
    thumb.ThumbSizeX = old.ThumbSizeX;
    thumb.ThumbSizeY = old.ThumbSizeY;
    thumb.ThumbData = old.ThumbData;
    m_writer.AddThumb(thumb);
  }
}

}  // namespace

LONG StackItemType(const ItemInfo& info) {
  if (info.ImageLevel == 1) return 5;
  if (info.FullTextLevel == 3) return 2;
  const std::string& e = info.ItemExt;
  if (ExtIs(e, {"htm", "html", "eml", "mht"})) return 3;
  if (ExtIs(e, {"pdf"})) return 8;
  if (ExtIs(e, {"doc", "xls", "xlb", "csv", "jfw", "jtd", "jtt", "ppt", "pps", "pot"})) return 4;
  if (ExtIs(e, {"wav", "wma", "mp3"})) return 7;
  if (ExtIs(e, {"avi", "mpg", "mp2", "mpeg", "asf", "wmv"})) return 6;
  if (ExtIs(e, {"lnk"})) return 10;
  if (ExtIs(e, {"url"})) return 11;
  return 0;
}

bool ExtractItemText(const std::string& document, const std::string& textFile) {
  if (GetFileState(document) != 0) return false;
  size_t dot = FindLastSjis(document, '.');
  std::string ext = dot == std::string::npos ? document : document.substr(dot + 1);
  if (ExtIs(ext, {"pps", "pot"})) return false;
  return ExtractDocumentText(document.c_str(), textFile.c_str());
}

std::vector<std::string> CollectConvertFolders(const std::string& root) {
  std::vector<std::string> list{root};
  CollectSubFolders(root + "\\", list);
  return list;
}

int ConvertStackDesktop(const std::string& desktopFolder, const std::string& newLocalPath,
                        LONG* folderFlags, bool network, int kind, CConvertProgress& progress,
                        ConvertCounts* countsOut, const std::string& newMainPath) {
  ConvertCounts counts;
  std::string root = desktopFolder;
  if (EndsWithCharSjis(root, '\\')) root.pop_back();
  if (GetFolderState(root) != 0) return CONVERT_OLD_FILES_MISSING;
  const std::string mainPath = !newMainPath.empty() ? newMainPath
                               : kind == 1          ? desktopFolder + "qx7.mdb"
                                                    : desktopFolder;
  if (newLocalPath.empty()) {
    progress.Error("ローカル管理データベースが見つかりません。");
    return CONVERT_OPEN_FAILED;
  }
  CDesktopDbWriter writer;
  if (!writer.OpenConverter(newLocalPath, mainPath, network)) {
    progress.Error("新データベースのオープンが出来ませんでした。");
    return CONVERT_OPEN_FAILED;
  }
  CStackDatabase reader;
  CStackRun run(reader, writer, progress, counts);
  int result = CONVERT_OK;
  // The steps: the folders, each with its own database file.
  const std::vector<std::string> folders = CollectConvertFolders(root);
  std::uint64_t done = 0;
  for (const std::string& folder : folders) {
    progress.Steps(done++, folders.size());
    if (!progress.Update(WorkingOn(folder))) {
      result = CONVERT_CANCELLED;
      break;
    }
    const bool isDesktop = folder == root;
    const std::string relative = isDesktop ? std::string() : folder.substr(root.size() + 1);
    LONG flags = 0;
    const std::string ini = folder + "\\info.ini";
    if (GetFileState(ini) == 0) {
      for (const char* section : {"Quillstart", "Quillfile"}) {
        LONG value = static_cast<LONG>(GetPrivateProfileInt(section, "CleanUp", 0, ini.c_str()));
        if (value != 0) {
          flags = (value >> 4) & 0xF0;
          break;
        }
      }
    }
    if (isDesktop && folderFlags) *folderFlags = flags;
    if (!run.ConvertFolder(folder, relative, isDesktop, flags)) {
      result = CONVERT_CANCELLED;
      break;
    }
  }
  if (result == CONVERT_OK) progress.Steps(done, folders.size());
  if (!writer.Close() && result == CONVERT_OK) ++counts.skippedFolders;
  if (result == CONVERT_OK && AnythingSkipped(counts)) {
    result = CONVERT_ROWS_SKIPPED;
    progress.Error(DescribeSkipped(counts));
  } else if (result == CONVERT_OK && counts.retitledRows) {
    progress.Note(DescribeRetitled(counts));
  }
  if (countsOut) *countsOut = counts;
  return result;
}
