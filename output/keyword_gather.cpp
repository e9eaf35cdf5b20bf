/*
 * Joins the text of the selected documents, filling the database's text table on the way. Each
 * item, or each page of a stack, goes to AppendDocumentText, which uses the stored text or calls
 * ExtractInto to read the file and store the result. A document that yields no text is passed over
 * without an error.
 */
#include "output/keyword_gather.h"

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "docfiles/text_extract.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

bool ExtractInto(CDesktopDb& db, const std::string& file, LONG itemNo, std::string& text) {
  std::string extracted;
  if (!ExtractDocumentTextToString(file.c_str(), extracted)) return false;
  TextRecord row;
  row.ItemNo = itemNo;
  COleDateTime written;
  if (GetFileLastWriteTime(file, written)) row.TextDateTime = written;
  row.TextData = extracted;
  db.WriteText(row);
  text = std::move(extracted);
  return true;
}

void AppendDocumentText(CFilingStore& store, bool fileDesktop, const ItemRecord& doc,
                        std::string& all) {
  if (doc.ExtFlag & 1) return;
  std::string folder;
  if (!store.GetFolderPathByNo(doc.FolderNo, folder, false)) return;
  // Tested by character: in CP932 the byte of a backslash can also be the second half of a
  // double-byte character, as in 表 (0x95 0x5C).
  if (!folder.empty() && !common::EndsWithCharSjis(folder, '\\')) folder += '\\';
  const std::string file = folder + doc.Title + "." + doc.Ext;
  CDesktopDb& db = store.Db();
  TextRecord row;
  row.ItemNo = doc.ItemNo;
  LONG have = 0;
  db.ReadText(row, &have);
  std::string text;
  bool haveText = false;
  if (!have) {
    haveText = ExtractInto(db, file, doc.ItemNo, text);
  } else {
    text = row.TextData;
    haveText = true;
    COleDateTime written;
    // A file time that is missing or invalid is no ground for extracting again.
    if (fileDesktop && GetFileLastWriteTime(file, written) &&
        written.GetStatus() == COleDateTime::valid && written.m_dt > row.TextDateTime.m_dt) {
      std::string renewed;
      // If the newer file cannot be read, the stored text is used.
      if (ExtractInto(db, file, doc.ItemNo, renewed)) text = std::move(renewed);
    }
  }
  if (haveText) all += text;
}

}  // namespace

std::string GatherSelectedDocumentText(CFilingStore& store,
                                       const std::vector<const ThumbItem*>& selected) {
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const bool fileDesktop = (kind & (NODE_PLACE_LOCAL | NODE_PLACE_NETWORK)) != 0;
  std::string all;
  CDesktopDb& db = store.Db();
  for (const ThumbItem* item : selected) {
    if (!item) continue;
    if (!item->IsStack) {
      AppendDocumentText(store, fileDesktop, item->ShownRecord, all);
      continue;
    }
    std::vector<ItemRecord> pages;
    // The pages are collected and the cursor closed first, so that AppendDocumentText, which works
    // on the same database object, runs with no item cursor open from here.
    if (db.OpenStackPages(item->StackRecord.ItemNo)) {
      ItemRecord page;
      LONG end = 0;
      while (db.FetchItem(page, &end) && end == 0) pages.push_back(page);
      db.CloseItemCursor();
    }
    for (const ItemRecord& page : pages) AppendDocumentText(store, fileDesktop, page, all);
  }
  return all;
}
