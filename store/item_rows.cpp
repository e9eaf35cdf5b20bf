// The rows of ItemMST one at a time: a document, a stack or a page of a
// stack. Rows travel by column ordinal; the record keeps its fields in an
// order of its own.
#include <cstring>

#include "common/sjis_text.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

CDesktopDb::TitleListener& TitleListenerSlot() {
  static CDesktopDb::TitleListener listener;
  return listener;
}

// The texts of the item messages.
constexpr const char* kNoSuchItemText = "指定されたItemNo(%d)が存在していません。";
constexpr const char* kNotStackPageText = "Stack以外のTypeのCurPageを変更しようとしています。";
constexpr const char* kNoSuchItemToMoveText = "指定されたItemNo(%d)のItemは存在していません。";
constexpr const char* kMissingPageTitleText = "指定された配列にPage(%d)のタイトルがありません。";

// The ItemMST columns by ordinal.
enum ItemColumn : long {
  kItemNo,
  kFolderNo,
  kMotherItemNo,
  kItemType,
  kPageNo,
  kTitle,
  kExt,
  kItemDateTime,
  kAccessDateTime,
  kCreator,
  kComment,
  kExtFlag,
};

// The thumbnail, text and annotation rows of `source` copied to `target`.
constexpr const char* kCopyRowStatements[] = {
    "INSERT INTO ThumbMST SELECT %d AS ItemNo, ThumbDateTime AS ThumbDateTime, ThumbSizeX AS "
    "ThumbSizeX, ThumbSizeY AS ThumbSizeY, ThumbData AS ThumbData FROM ThumbMST WHERE ItemNo = %d",
    "INSERT INTO TextMST SELECT %d AS ItemNo, TextDateTime AS TextDateTime, TextData AS TextData "
    "FROM TextMST WHERE ItemNo = %d",
    "INSERT INTO AnnMST SELECT %d AS ItemNo, AnnData AS AnnData FROM AnnMST WHERE ItemNo = %d",
};

// The tables that keep rows of a document under its ItemNo beside its row
// in ItemMST: its thumbnail (the link to the thumbnail file), its place in
// the thumbnail view, its text and its annotations. Whatever removes a
// document's row removes these with it.
constexpr const char* kDocumentRowTables[] = {"ThumbMST", "ThumbPos", "TextMST", "AnnMST"};

}  // namespace

bool WriteItemFields(const ItemRecord& item, CAdoRecordset& rs) {
  const CDbValue title = TextOrNull(item.Title);
  const CDbValue ext = TextOrNull(item.Ext);
  const CDbValue creator = TextOrNull(item.Creator);
  const CDbValue comment = TextOrNull(item.Comment);
  // Dates go in as their day numbers, whatever their status says.
  return rs.SetField(kFolderNo, CDbValue::Integer(item.FolderNo)) &&
         rs.SetField(kMotherItemNo, CDbValue::Integer(item.MotherItemNo)) &&
         rs.SetField(kItemType, CDbValue::Integer(item.ItemType)) &&
         rs.SetField(kPageNo, CDbValue::Integer(item.PageNo)) && rs.SetField(kTitle, title) &&
         rs.SetField(kExt, ext) &&
         rs.SetField(kItemDateTime, CDbValue::Real(item.ItemDateTime.m_dt)) &&
         rs.SetField(kAccessDateTime, CDbValue::Real(item.AccessDateTime.m_dt)) &&
         rs.SetField(kCreator, creator) && rs.SetField(kComment, comment) &&
         rs.SetField(kExtFlag, CDbValue::Integer(item.ExtFlag));
}

bool ReadItemFields(CAdoRecordset& rs, ItemRecord& item) {
  // One value reused for every field keeps a listing of thousands of rows
  // from allocating per field.
  thread_local CDbValue value;
  auto readLong = [&](long ordinal, LONG& field) {
    if (!rs.GetField(ordinal, value)) return false;
    field = value.AsLong();
    return true;
  };
  auto readText = [&](long ordinal, std::string& field) {
    if (!rs.GetField(ordinal, value)) return false;
    if (value.GetKind() == CDbValue::kText) {
      field.assign(value.Data());
    } else {
      field.clear();
    }
    return true;
  };
  // A date that reads as Null keeps its number and is marked invalid.
  auto readDate = [&](long ordinal, COleDateTime& field) {
    if (!rs.GetField(ordinal, value)) return false;
    double day = 0;
    if (value.AsDate(&day)) {
      field.m_dt = day;
      field.SetStatus(COleDateTime::valid);
    } else {
      field.SetStatus(COleDateTime::invalid);
    }
    return true;
  };
  if (!readLong(kItemNo, item.ItemNo) || !readLong(kFolderNo, item.FolderNo) ||
      !readLong(kMotherItemNo, item.MotherItemNo) || !readLong(kItemType, item.ItemType) ||
      !readLong(kPageNo, item.PageNo) || !readText(kTitle, item.Title) ||
      !readText(kExt, item.Ext) || !readDate(kItemDateTime, item.ItemDateTime) ||
      !readDate(kAccessDateTime, item.AccessDateTime) || !readText(kCreator, item.Creator) ||
      !readText(kComment, item.Comment) || !readLong(kExtFlag, item.ExtFlag))
    return false;
  item.PageCount = 0;
  return true;
}

bool CDesktopDb::IsBlankTitle(const std::string& title) {
  // Single-byte white space only: a double-byte blank is a character.
  return title.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

bool CDesktopDb::AbortTransaction() {
  // The error is taken before the rollback, which must not replace it. A
  // step that failed without an error record (a refusal of a called
  // operation) leaves the code and text that step set.
  if (!m_mainConnection->GetErrors().empty()) TakeProviderError();
  m_mainConnection->RollbackTrans();
  m_mainConnection->ClearErrors();
  return false;
}

bool CDesktopDb::RefuseTransaction(const std::string& text) {
  m_mainConnection->RollbackTrans();
  m_mainConnection->ClearErrors();
  m_errorCode = 0;
  m_errorText = text;
  return false;
}

bool CDesktopDb::AddItem(ItemRecord& item) {
  if (IsBlankTitle(item.Title)) return false;
  if (!BeginOperation()) return false;
  CAdoRecordset local;
  CAdoRecordset* rs = AppendTable("ItemMST", m_itemAppender, local);
  CDbValue itemNo;
  if (!rs || !rs->AddNew() || !WriteItemFields(item, *rs) || !rs->Update() ||
      !rs->GetField(kItemNo, itemNo)) {
    // A failed row leaves a kept table in an unknown state: it is opened anew.
    const bool result = TakeProviderError();
    if (rs && rs == m_itemAppender.get()) m_itemAppender.reset();
    return result;
  }
  item.ItemNo = itemNo.AsLong();
  if (rs == &local) rs->Close();
  return true;
}

bool CDesktopDb::AddDocumentRows(ItemRecord& item, ThumbRecord* thumb, TextRecord* text,
                                 ThumbPosRecord* position) {
  if (IsBlankTitle(item.Title)) return false;
  if (!BeginOperation()) return false;
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  // A number handed out inside a transaction that is rolled back names no
  // row: the caller gets 0.
  auto abort = [&] {
    item.ItemNo = 0;
    return AbortTransaction();
  };
  if (!AddItem(item)) return abort();
  if (thumb) {
    thumb->ItemNo = item.ItemNo;
    if (!WriteMainThumbnailRow(*thumb)) return abort();
  }
  if (text) {
    text->ItemNo = item.ItemNo;
    if (!WriteText(*text)) return abort();
  }
  if (position) {
    position->ItemNo = item.ItemNo;
    if (!m_useLocal && !WriteThumbPos(*position)) return abort();
  }
  if (!m_mainConnection->CommitTrans()) return abort();
  // The user's own copy of the thumbnail on a network desktop, once the
  // document exists for good; without it the shared one is shown.
  if (thumb && m_useLocal && m_mainConnection->GetTransactionLevel() == 0)
    WriteLocalThumbnail(*thumb);
  if (position && m_useLocal && m_mainConnection->GetTransactionLevel() == 0)
    WriteLocalThumbPos(*position);
  return true;
}

bool CDesktopDb::AddTopLevelItem(ItemRecord& item) {
  item.MotherItemNo = 0;
  item.PageCount = 0;
  // A new stack shows its first page.
  item.PageNo = item.ItemType == 1 ? 1 : 0;
  return AddItem(item);
}

bool CDesktopDb::UpdateItemFields(LONG mask, const ItemRecord& item) {
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql = FormatSql("SELECT * FROM ItemMST WHERE ItemNo = %d", item.ItemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) {
    rs.Close();
    m_errorText = FormatSql(kNoSuchItemText, item.ItemNo);
    return false;
  }
  if ((mask & 0x001) && (!rs.SetField(kTitle, CDbValue::Text(item.Title)) ||
                         !rs.SetField(kExt, CDbValue::Text(item.Ext))))
    return TakeProviderError();
  if ((mask & 0x002) && !rs.SetField(kItemType, CDbValue::Integer(item.ItemType)))
    return TakeProviderError();
  if ((mask & 0x004) && !rs.SetField(kItemDateTime, DateValue(item.ItemDateTime)))
    return TakeProviderError();
  if ((mask & 0x008) && !rs.SetField(kAccessDateTime, DateValue(item.AccessDateTime)))
    return TakeProviderError();
  if (mask & 0x010) {
    // Only a stack has a current page. The type is read as the row is
    // stored (a type put by bit 0x002 counts).
    CDbValue type;
    if (!rs.GetField(kItemType, type)) return TakeProviderError();
    if (type.AsLong() != 1) {
      rs.CancelUpdate();
      rs.Close();
      m_errorText = kNotStackPageText;
      return false;
    }
    if (!rs.SetField(kPageNo, CDbValue::Integer(item.PageNo))) return TakeProviderError();
  }
  if ((mask & 0x100) && !rs.SetField(kCreator, CDbValue::Text(item.Creator)))
    return TakeProviderError();
  if ((mask & 0x200) && !rs.SetField(kComment, CDbValue::Text(item.Comment)))
    return TakeProviderError();
  if ((mask & 0x020) && !rs.SetField(kExtFlag, CDbValue::Integer(item.ExtFlag)))
    return TakeProviderError();
  if (!rs.Update()) return TakeProviderError();
  rs.Close();
  if ((mask & 0x001) && TitleListenerSlot()) TitleListenerSlot()(m_mainDbPath, item);
  return true;
}

void CDesktopDb::SetTitleListener(TitleListener listener) {
  TitleListenerSlot() = std::move(listener);
}

bool CDesktopDb::GetItem(ItemRecord& item) {
  if (!BeginOperation()) return false;
  {
    CAdoRecordset rs;
    const std::string sql = FormatSql("SELECT * FROM ItemMST WHERE ItemNo = %d", item.ItemNo);
    if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
      return TakeProviderError();
    if (rs.IsEOF()) {
      item.ItemNo = 0;
      item.PageCount = 0;
      return true;
    }
    if (!ReadItemFields(rs, item)) return TakeProviderError();
  }
  item.PageCount = item.ItemType == 1 ? CountStackPages(item.ItemNo) : 0;
  // A stack whose pages could not be counted is not read: a copy made from
  // it would lose its pages.
  return m_errorCode == 0;
}

bool CDesktopDb::GetStackPage(LONG stackNo, LONG pageNo, ItemRecord& page) {
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql =
      FormatSql("SELECT * FROM ItemMST WHERE MotherItemNo = %d AND PageNo = %d", stackNo, pageNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) {
    page.ItemNo = 0;
  } else if (!ReadItemFields(rs, page)) {
    return TakeProviderError();
  }
  return true;
}

bool CDesktopDb::FindItemByName(LONG folderNo, const std::string& title, const std::string& ext,
                                LONG* found, LONG* itemNo) {
  if (!BeginOperation()) return false;
  std::string quotedTitle = title, quotedExt = ext;
  QuoteSqlLiteral(quotedTitle);
  QuoteSqlLiteral(quotedExt);
  CAdoRecordset rs;
  const std::string sql = FormatSql(
      "SELECT ItemNo FROM ItemMST WHERE FolderNo = %d AND ItemType <> %d AND Title = '%s' AND "
      "Ext = '%s'",
      folderNo, 1, quotedTitle.c_str(), quotedExt.c_str());
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) {
    *found = 0;
    *itemNo = 0;
  } else {
    CDbValue value;
    if (!rs.GetField(0L, value)) return TakeProviderError();
    *found = 1;
    *itemNo = value.AsLong();
  }
  return true;
}

bool CDesktopDb::FindStackByTitle(LONG folderNo, const std::string& title, LONG* found,
                                  LONG* itemNo) {
  if (!BeginOperation()) return false;
  std::string quoted = title;
  QuoteSqlLiteral(quoted);
  CAdoRecordset rs;
  const std::string sql =
      FormatSql("SELECT * FROM ItemMST WHERE FolderNo = %d AND ItemType = %d AND Title = '%s'",
                folderNo, 1, quoted.c_str());
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  // The database's comparison picks the candidates; the title equal to the
  // given one but for the case of ASCII letters decides.
  const std::string wanted = MakeUpperSjis(title);
  CDbValue value;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    if (!rs.GetField("Title", value)) return TakeProviderError();
    if (MakeUpperSjis(TextFromValue(value)) == wanted) {
      if (!rs.GetField("ItemNo", value)) return TakeProviderError();
      *itemNo = value.AsLong();
      *found = 1;
      return true;
    }
  }
  *found = 0;
  *itemNo = 0;
  return true;
}

void CDesktopDb::AddDocumentRowDeletions(const std::string& items,
                                         std::vector<std::string>& statements) {
  for (const char* table : kDocumentRowTables)
    statements.push_back(std::string("DELETE FROM ") + table + " WHERE ItemNo " + items);
}

bool CDesktopDb::ListItemNumbers(const std::string& sql, std::vector<LONG>& numbers) {
  CAdoRecordset rs;
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return false;
  CDbValue value;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    if (!rs.GetField(0L, value)) return false;
    numbers.push_back(value.AsLong());
  }
  return true;
}

bool CDesktopDb::DeleteRowsTogether(const std::vector<std::string>& statements,
                                    const std::string& localItems) {
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  // On a network desktop the documents' numbers are read before their rows
  // go, for the user's own copies in the local file.
  std::vector<LONG> gone;
  if (m_useLocal && !localItems.empty() && !ListItemNumbers(localItems, gone))
    return AbortTransaction();
  for (const std::string& sql : statements) {
    if (!m_mainConnection->Execute(sql.c_str())) return AbortTransaction();
  }
  if (!m_mainConnection->CommitTrans()) return AbortTransaction();
  // The user's own copies follow; no transaction of the main file can hold
  // them, so they go only once the main rows are gone for good (not inside
  // a caller's transaction, which may still be rolled back). Left behind
  // they belong to no document (numbers are never reused); a failure there
  // is reported in the local error code.
  if (m_useLocal && m_mainConnection->GetTransactionLevel() == 0) DeleteLocalRowsOf(gone);
  return true;
}

void CDesktopDb::DeleteLocalRowsOf(const std::vector<LONG>& itemNos) {
  if (itemNos.empty() || !BeginLocalOperation()) return;
  // A folder may hold thousands of documents: their numbers go in lists of
  // a bounded length, all of them in one transaction of the local file.
  constexpr size_t kListLength = 500;
  if (!m_localConnection->BeginTrans()) {
    TakeLocalProviderError();
    return;
  }
  for (size_t first = 0; first < itemNos.size(); first += kListLength) {
    std::string list;
    for (size_t i = first; i < itemNos.size() && i < first + kListLength; ++i) {
      if (!list.empty()) list += ',';
      list += std::to_string(itemNos[i]);
    }
    for (const char* table : {"ThumbMST", "ThumbPos"}) {
      const std::string sql =
          std::string("DELETE FROM ") + table + " WHERE ItemNo IN(" + list + ")";
      if (!m_localConnection->Execute(sql.c_str())) {
        TakeLocalProviderError();
        m_localConnection->RollbackTrans();
        m_localConnection->ClearErrors();
        return;
      }
    }
  }
  if (!m_localConnection->CommitTrans()) {
    TakeLocalProviderError();
    m_localConnection->RollbackTrans();
    m_localConnection->ClearErrors();
  }
}

bool CDesktopDb::DeleteItem(LONG itemNo) {
  if (!BeginOperation()) return false;
  // The document's rows and, for a stack, its pages with their rows go
  // together or not at all: one transaction (a nested one inside a stack
  // operation's). Thumbnails of the thumbnail file are reached through the
  // link, which the transaction spans. The rows of the pages go before the
  // page rows that name them.
  const std::string pages =
      FormatSql("IN(SELECT ItemNo FROM ItemMST WHERE MotherItemNo = %d)", itemNo);
  std::vector<std::string> statements;
  AddDocumentRowDeletions(FormatSql("= %d", itemNo), statements);
  AddDocumentRowDeletions(pages, statements);
  statements.push_back(FormatSql("DELETE FROM ItemMST WHERE ItemNo = %d", itemNo));
  statements.push_back(FormatSql("DELETE FROM ItemMST WHERE MotherItemNo = %d", itemNo));
  return DeleteRowsTogether(
      statements, FormatSql("SELECT ItemNo FROM ItemMST WHERE ItemNo = %d OR MotherItemNo = %d",
                            itemNo, itemNo));
}

bool CDesktopDb::MoveItemToFolder(LONG itemNo, LONG folderNo, const std::string& title,
                                  const std::vector<std::string>& pageTitles) {
  if (!BeginOperation()) return false;
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  CAdoRecordset rs;
  const std::string sql = FormatSql("SELECT * FROM ItemMST WHERE ItemNo = %d", itemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdText))
    return AbortTransaction();
  if (rs.IsEOF()) {
    rs.Close();
    return RefuseTransaction(FormatSql(kNoSuchItemToMoveText, itemNo));
  }
  CDbValue type;
  if (!rs.GetField("ItemType", type)) return AbortTransaction();
  if (type.AsLong() == 1) {
    CAdoRecordset pages;
    const std::string pagesSql =
        FormatSql("SELECT * FROM ItemMST WHERE MotherItemNo = %d ORDER BY PageNo", itemNo);
    if (!pages.Open(pagesSql.c_str(), *m_mainConnection, adOpenDynamic, adLockOptimistic,
                    adCmdText))
      return AbortTransaction();
    for (size_t i = 0; !pages.IsEOF(); ++i) {
      // A page without a title of its own would be left with its old name
      // in the new folder: nothing is moved.
      if (i >= pageTitles.size()) {
        pages.Close();
        rs.Close();
        return RefuseTransaction(FormatSql(kMissingPageTitleText, static_cast<int>(i + 1)));
      }
      if (!pages.SetField("Title", CDbValue::Text(pageTitles[i])) ||
          !pages.SetField("FolderNo", CDbValue::Integer(folderNo)) || !pages.Update() ||
          !pages.MoveNext())
        return AbortTransaction();
    }
    pages.Close();
  }
  if (!rs.SetField("Title", CDbValue::Text(title)) ||
      !rs.SetField("FolderNo", CDbValue::Integer(folderNo)) || !rs.Update())
    return AbortTransaction();
  rs.Close();
  if (!m_mainConnection->CommitTrans()) return AbortTransaction();
  return true;
}

bool CDesktopDb::CopyItemRows(LONG target, LONG source) {
  for (const char* statement : kCopyRowStatements) {
    if (!ExecuteSql(FormatSql(statement, target, source))) return false;
  }
  return true;
}

bool CDesktopDb::CopyItemData(LONG itemNo, LONG folderNo, const std::string& title,
                              const std::vector<std::string>& pageTitles, LONG* newItemNo) {
  if (!BeginOperation()) return false;
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  ItemRecord source;
  source.ItemNo = itemNo;
  if (!GetItem(source)) return AbortTransaction();
  // Without a source row there is nothing to copy: a copy made from an
  // empty record would be a document without a file.
  if (source.ItemNo == 0) return RefuseTransaction(FormatSql(kNoSuchItemToMoveText, itemNo));
  const bool isStack = source.ItemType == 1;
  if (isStack && pageTitles.size() < static_cast<size_t>(source.PageCount)) {
    return RefuseTransaction(
        FormatSql(kMissingPageTitleText, static_cast<int>(pageTitles.size() + 1)));
  }

  ItemRecord copy = source;
  copy.ItemNo = 0;
  copy.FolderNo = folderNo;
  copy.MotherItemNo = 0;
  copy.Title = title;
  copy.PageCount = 0;
  if (!isStack) copy.PageNo = 0;
  if (!AddItem(copy) || !CopyItemRows(copy.ItemNo, itemNo)) return AbortTransaction();

  if (isStack) {
    for (LONG i = 0; i < source.PageCount; ++i) {
      ItemRecord page;
      if (!GetStackPage(itemNo, i + 1, page)) return AbortTransaction();
      if (page.ItemNo == 0) continue;  // a gap in the numbering: no row to copy
      const LONG original = page.ItemNo;
      page.ItemNo = 0;
      page.FolderNo = folderNo;
      page.MotherItemNo = copy.ItemNo;
      page.Title = pageTitles[i];
      if (!AddItem(page) || !CopyItemRows(page.ItemNo, original)) return AbortTransaction();
    }
  }
  *newItemNo = copy.ItemNo;
  if (!m_mainConnection->CommitTrans()) return AbortTransaction();
  return true;
}

bool CDesktopDb::OpenItemCursor(const std::string& sql) {
  if (!m_itemCursor->Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly,
                          adCmdText))
    return TakeProviderError();
  return true;
}

bool CDesktopDb::OpenFolderItems(LONG folderNo) {
  if (!BeginOperation()) return false;
  return OpenItemCursor(FormatSql("SELECT * FROM ItemMST WHERE FolderNo = %d", folderNo));
}

bool CDesktopDb::OpenFolderDocuments(LONG folderNo) {
  if (!BeginOperation()) return false;
  return OpenItemCursor(
      FormatSql("SELECT * FROM ItemMST WHERE FolderNo = %d AND ItemType <> %d", folderNo, 1));
}

bool CDesktopDb::OpenStackPages(LONG stackNo) {
  if (!BeginOperation()) return false;
  return OpenItemCursor(
      FormatSql("SELECT * FROM ItemMST WHERE MotherItemNo = %d  ORDER BY PageNo", stackNo));
}

bool CDesktopDb::FetchItem(ItemRecord& item, LONG* end) {
  if (!BeginOperation()) return false;
  if (!m_itemCursor->IsOpen()) return ClosedCursorError();
  if (m_itemCursor->IsEOF()) {
    item.ItemNo = 0;
    *end = 1;
    return true;
  }
  if (!ReadItemFields(*m_itemCursor, item)) return TakeProviderError();
  *end = 0;
  // The stack's page count is a query of its own, which leaves the cursor
  // where it is.
  item.PageCount = item.ItemType == 1 ? CountStackPages(item.ItemNo) : 0;
  if (m_errorCode != 0) return false;
  if (!m_itemCursor->MoveNext()) return TakeProviderError();
  return true;
}

bool CDesktopDb::CloseItemCursor() {
  if (!BeginOperation()) return false;
  if (!m_itemCursor->IsOpen()) return ClosedCursorError();
  m_itemCursor->Close();
  return true;
}
