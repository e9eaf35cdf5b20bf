#include "converter/mgmt_conversion.h"

#include <cstdio>

#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "converter/desktop_db_writer.h"
#include "converter/management_file.h"
#include "platform/fs/path_map.h"

bool AnythingSkipped(const ConvertCounts& counts) {
  return counts.skippedFolders || counts.skippedRows || counts.unreadRows || counts.unreadPages;
}

std::string DescribeSkipped(const ConvertCounts& counts) {
  if (!AnythingSkipped(counts)) return std::string();
  char text[384];
  std::snprintf(text, sizeof text,
                "変換できなかったデータがあります。\nフォルダ: %llu件\n文書・スタック: %llu件",
                static_cast<unsigned long long>(counts.skippedFolders),
                static_cast<unsigned long long>(counts.skippedRows));
  std::string described = text;
  if (counts.unreadRows || counts.unreadPages) {
    std::snprintf(text, sizeof text, "\n読み込めなかった行: %llu件\n読み込めなかったページ: %llu件",
                  static_cast<unsigned long long>(counts.unreadRows),
                  static_cast<unsigned long long>(counts.unreadPages));
    described += text;
  }
  // The files are named, the first few of them.
  constexpr std::size_t kNamed = 5;
  const std::vector<std::string>& files = counts.damagedFiles;
  if (!files.empty()) described += "\n壊れているファイル:";
  for (std::size_t i = 0; i < files.size() && i < kNamed; ++i) described += "\n" + files[i];
  if (files.size() > kNamed) {
    std::snprintf(text, sizeof text, "\nほか %zu件", files.size() - kNamed);
    described += text;
  }
  return described;
}

bool TakeDefaultTitle(std::string& title, ConvertCounts& counts) {
  // Single-byte white space only: a double-byte blank is a character.
  if (title.find_first_not_of(" \t\n\v\f\r") != std::string::npos) return false;
  title = kDefaultTitle;
  ++counts.retitledRows;
  return true;
}

std::string DescribeRetitled(const ConvertCounts& counts) {
  if (!counts.retitledRows) return std::string();
  char text[192];
  std::snprintf(text, sizeof text, "タイトルのない文書・スタック %d件を「%s」として変換しました。",
                counts.retitledRows, kDefaultTitle);
  return text;
}

void RemapItemRecord(const ItemRecord& old, ItemRecord& remapped) {
  remapped = old;
  const std::string ext = MakeLowerSjis(old.Ext);
  if (ext == "rtf")
    remapped.ItemType = 0;
  else if (ext == "pps" || ext == "pot")
    remapped.ItemType = 4;
  else if (ext == "lnk")
    remapped.ItemType = 10;
  else if (ext == "url")
    remapped.ItemType = 11;
}

namespace {

// Copies one document's annotations, text, thumbnail and position; 0 or
// the cancel result.
int ConvertItemRecords(CManagementFile& reader, CDesktopDbWriter& writer, const ItemRecord& old,
                       const ItemRecord& item, CConvertProgress& progress) {
  if (!reader.IsOpen() || !writer.IsOpen()) return CONVERT_NOT_OPEN;
  const std::string status = old.Title + " \nを処理中です。";
  AnnRecord annotations;
  annotations.ItemNo = item.ItemNo;
  reader.GetAnnotations(old.ItemNo, annotations.Lines);
  if (!progress.Update(status)) return CONVERT_CANCELLED;
  writer.AddAnnotations(annotations);

  TextRecord text;
  text.ItemNo = old.ItemNo;
  LONG found = 0;
  reader.GetText(text, &found);
  if (!progress.Update(status)) return CONVERT_CANCELLED;
  if (!found) {
    text.TextDateTime = COleDateTime(0.0);
    text.TextData.clear();
  }
  text.ItemNo = item.ItemNo;
  writer.SetText(text);

  ThumbRecord thumb;
  thumb.ItemNo = old.ItemNo;
  reader.GetThumb(thumb, &found);
  if (found) {
    if (!progress.Update(status)) return CONVERT_CANCELLED;
    thumb.ItemNo = item.ItemNo;
    writer.AddThumb(thumb);
  }

  ThumbPosRecord pos;
  pos.ItemNo = old.ItemNo;
  reader.GetThumbPos(pos, &found);
  if (!found) pos.ThumbPosX = pos.ThumbPosY = 0;
  pos.ItemNo = item.ItemNo;
  pos.ThumbIndex = 0;
  writer.SetThumbPos(pos);
  return CONVERT_OK;
}

}  // namespace

int ConvertMgmtDesktop(const std::string& oldMain, const std::string& newMain,
                       const std::string& oldLocal, const std::string& newLocal, LONG* desktopColor,
                       bool shared, bool mainOnly, CConvertProgress& progress,
                       ConvertCounts* countsOut) {
  ConvertCounts counts;
  if (GetFileState(oldMain) != 0 || GetFileState(newMain) != 0) {
    progress.Error("デスクトップデータベースが見つかりません。");
    return CONVERT_DB_MISSING;
  }
  if (GetFileState(oldLocal) != 0 || (!mainOnly && GetFileState(newLocal) != 0)) {
    progress.Error("ローカル管理データベースが見つかりません。");
    return CONVERT_LOCAL_MISSING;
  }
  // The progress shows while the old files are read, which may take a
  // while; its Cancel ends the read.
  if (!progress.Update(platform::fs::PathForUser(oldMain) + " \nを処理中です。"))
    return CONVERT_CANCELLED;
  CManagementFile reader(&progress);
  if (!reader.Open("Converter7", oldLocal, oldMain, shared)) {
    if (reader.Cancelled()) return CONVERT_CANCELLED;
    std::string text = "旧データベースのオープンが出来ませんでした。";
    // The file that could not be read is named, with why.
    if (!reader.GetFailedFile().empty())
      text += "\n" + platform::fs::PathForUser(reader.GetFailedFile()) + "\n" +
              reader.GetLastErrorText();
    progress.Error(text);
    return CONVERT_OPEN_FAILED;
  }
  CDesktopDbWriter writer;
  if (!(mainOnly ? writer.OpenMainOnly(newMain)
                 : writer.OpenConverter(newLocal, newMain, shared))) {
    reader.Close();
    progress.Error("新データベースのオープンが出来ませんでした。");
    return CONVERT_OPEN_FAILED;
  }
  counts.skippedRows += reader.GetDamagedRows();
  counts.unreadRows += reader.GetUnreadRows();
  counts.unreadPages += reader.GetUnreadPages();
  for (const std::string& file : reader.GetDamagedFiles())
    counts.damagedFiles.push_back(platform::fs::PathForUser(file));
  int result = CONVERT_OK;
  // The steps: the documents and pages the old files hold, each counted as
  // it is handed out (written or skipped).
  const std::uint64_t total = reader.GetItemRowCount();
  std::uint64_t done = 0;
  progress.Steps(done, total);
  reader.FirstFolder();
  for (;;) {
    FolderRecord folder;
    LONG end = 0;
    if (!reader.NextFolder(folder, &end) || end) break;
    if (!progress.Update("フォルダ " + folder.Path + " \nを処理中です。")) {
      result = CONVERT_CANCELLED;
      break;
    }
    const LONG oldFolderNo = folder.FolderNo;
    FolderRecord copy = folder;
    const bool written = writer.AddFolder(copy);
    if (folder.Desktop == 1 && desktopColor) *desktopColor = folder.ExtFlag;
    if (!written) {
      ++counts.skippedFolders;
      continue;
    }
    ++counts.folders;
    reader.FirstItem(oldFolderNo);
    for (;;) {
      ItemRecord old;
      if (!reader.NextItem(old, &end) || end) break;
      progress.Steps(++done, total);
      if (!progress.Update(old.Title + " \nを処理中です。")) {
        result = CONVERT_CANCELLED;
        break;
      }
      ItemRecord item;
      RemapItemRecord(old, item);
      item.FolderNo = copy.FolderNo;
      TakeDefaultTitle(item.Title, counts);
      if (!writer.AddItem(item)) {
        // A stack's pages are counted with the rows never reached.
        ++counts.skippedRows;
        continue;
      }
      ++counts.items;
      result = ConvertItemRecords(reader, writer, old, item, progress);
      if (result == CONVERT_OK && item.ItemType == 1) {
        const LONG pages = reader.GetPageCount(old.ItemNo);
        for (LONG page = 1; page <= pages && result == CONVERT_OK; ++page) {
          ItemRecord oldPage;
          // The pages past a missing number are counted with the rows
          // never reached.
          if (!reader.GetPage(old.ItemNo, page, oldPage)) break;
          progress.Steps(++done, total);
          ItemRecord newPage;
          RemapItemRecord(oldPage, newPage);
          newPage.FolderNo = copy.FolderNo;
          newPage.MotherItemNo = item.ItemNo;
          TakeDefaultTitle(newPage.Title, counts);
          if (!writer.AddItem(newPage)) {
            ++counts.skippedRows;
            continue;
          }
          ++counts.items;
          result = ConvertItemRecords(reader, writer, oldPage, newPage, progress);
        }
      }
      if (result != CONVERT_OK) break;
    }
    reader.PostItem();
    if (result == CONVERT_CANCELLED) break;
  }
  reader.PostFolder();
  // Documents of a folder that was not written or of no folder at all, and
  // pages of no stack, were never handed out: they are not in the new
  // desktop either.
  if (result == CONVERT_OK) counts.skippedRows += reader.GetUnreachedItems();
  reader.Close();
  const bool closed = mainOnly ? writer.CloseMainOnly() : writer.Close();
  if (!closed && result == CONVERT_OK) ++counts.skippedFolders;
  if (result == CONVERT_OK && AnythingSkipped(counts)) {
    result = CONVERT_ROWS_SKIPPED;
    progress.Error(DescribeSkipped(counts));
  } else if (result == CONVERT_OK && counts.retitledRows) {
    progress.Note(DescribeRetitled(counts));
  }
  if (countsOut) *countsOut = counts;
  return result;
}
