// The search tables of a client: the work table holds the documents still
// to be examined by a search, the hit table its results. Both belong to one
// client of the desktop (their names carry the user and computer), so the
// clients of a shared desktop never see each other's searches.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/db/errors.h"
#include "platform/db/mapped_reading.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

std::string Bracketed(const std::string& table) { return "[" + table + "]"; }

std::string ItemTypeCondition(const SearchCondition& condition) {
  return (condition.ItemTypeNegated != 0 ? "ItemType <> " : "ItemType = ") +
         std::to_string(condition.ItemType);
}

std::string ExtensionList(const SearchCondition& condition) {
  std::string list = "Ext IN(";
  for (size_t i = 0; i < condition.Extensions.size(); ++i) {
    std::string quoted = condition.Extensions[i];
    QuoteSqlLiteral(quoted);
    if (i > 0) list += ",";
    list += "'" + quoted + "'";
  }
  return list + ")";
}

std::string DateRange(const char* column, const SearchCondition& condition) {
  return std::string(column) + " BETWEEN " + FormatSqlDate(condition.DateFrom.m_dt) + " AND " +
         FormatSqlDate(condition.DateTo.m_dt);
}

}  // namespace

bool CDesktopDb::ExecuteSearchSql(const std::string& sql) {
  if (m_mainConnection->Execute(sql.c_str(), nullptr, adExecuteNoRecords)) return true;
  return TakeProviderError();
}

LONG CDesktopDb::CountSearchTable(const std::string& table) {
  if (!BeginOperation()) return 0;
  CAdoRecordset rs;
  const std::string sql = "SELECT COUNT(*) FROM " + Bracketed(table);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText)) {
    TakeProviderError();
    return 0;
  }
  CDbValue count;
  if (rs.IsEOF() || !rs.GetField(0L, count)) {
    TakeProviderError();
    return 0;
  }
  rs.Close();
  return count.AsLong();
}

bool CDesktopDb::ClearHits() {
  if (!BeginOperation()) return false;
  return ExecuteSearchSql("DELETE FROM " + Bracketed(m_hitTableName));
}

bool CDesktopDb::ClearWorkSet() {
  if (!BeginOperation()) return false;
  m_workFolderNo = -1;
  return ExecuteSearchSql("DELETE FROM " + Bracketed(m_workTableName));
}

bool CDesktopDb::InTransaction(const std::function<bool()>& steps) {
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  if (!steps() || !m_mainConnection->CommitTrans()) return AbortTransaction();
  return true;
}

bool CDesktopDb::FillWorkSet(const SearchCondition& condition, LONG folderNo) {
  if (!BeginOperation()) return false;
  // The work rows are the connection's own temporary rows: their statements
  // need no transaction of the files (a set that cannot be filled is left
  // empty, never the previous folder's).
  m_workFolderNo = -1;
  if (!FillWorkSetSteps(condition, folderNo)) return false;
  m_workFolderNo = folderNo;
  return true;
}

bool CDesktopDb::FillWorkSetSteps(const SearchCondition& condition, LONG folderNo) {
  const std::string work = Bracketed(m_workTableName);
  if (!ExecuteSearchSql("DELETE FROM " + work)) return false;
  // Every row of the folder is a candidate: documents, stacks and pages.
  std::string where = "FolderNo = " + std::to_string(folderNo);
  if (condition.ConditionFlags & SEARCH_BY_EXTENSION) where += " AND " + ExtensionList(condition);
  if (condition.ConditionFlags & SEARCH_BY_ITEM_TYPE)
    where += " AND " + ItemTypeCondition(condition);
  if (condition.ConditionFlags & SEARCH_BY_ITEM_DATE)
    where += " AND " + DateRange("ItemDateTime", condition);
  if (condition.ConditionFlags & SEARCH_BY_ACCESS_DATE)
    where += " AND " + DateRange("AccessDateTime", condition);
  return ExecuteSearchSql("INSERT INTO " + work + "(ItemNo) SELECT ItemNo FROM ItemMST WHERE " +
                          where);
}

bool CDesktopDb::NarrowWorkSet(const SearchCondition& condition) {
  if (!BeginOperation()) return false;
  m_workFolderNo = -1;
  // The previous hits are emptied only together with a complete new set.
  return InTransaction([&] { return NarrowWorkSetSteps(condition); });
}

bool CDesktopDb::NarrowWorkSetSteps(const SearchCondition& condition) {
  const std::string work = Bracketed(m_workTableName);
  const std::string hits = Bracketed(m_hitTableName);
  // The previous results become the documents to examine.
  if (!ExecuteSearchSql("DELETE FROM " + work) ||
      !ExecuteSearchSql("INSERT INTO " + work + "(ItemNo) SELECT ItemNo FROM " + hits) ||
      !ExecuteSearchSql("DELETE FROM " + hits))
    return false;
  // A request without folders keeps all of them, whatever its conditions.
  if (condition.Folders.empty()) return true;

  const std::string prefix =
      "DELETE FROM " + work + " WHERE ItemNo NOT IN(SELECT ItemNo FROM ItemMST WHERE ";
  std::string folders;
  for (size_t i = 0; i < condition.Folders.size(); ++i) {
    if (i > 0) folders += ",";
    folders += std::to_string(static_cast<LONG>(condition.Folders[i]));
  }
  if (!ExecuteSearchSql(prefix + "FolderNo IN(" + folders + "))")) return false;
  if ((condition.ConditionFlags & SEARCH_BY_EXTENSION) &&
      !ExecuteSearchSql(prefix + ExtensionList(condition) + ")"))
    return false;
  if ((condition.ConditionFlags & SEARCH_BY_ITEM_TYPE) &&
      !ExecuteSearchSql(prefix + ItemTypeCondition(condition) + ")"))
    return false;
  if ((condition.ConditionFlags & SEARCH_BY_ITEM_DATE) &&
      !ExecuteSearchSql(prefix + DateRange("ItemDateTime", condition) + ")"))
    return false;
  if ((condition.ConditionFlags & SEARCH_BY_ACCESS_DATE) &&
      !ExecuteSearchSql(prefix + DateRange("AccessDateTime", condition) + ")"))
    return false;
  return true;
}

LONG CDesktopDb::CountWorkSet() { return CountSearchTable(m_workTableName); }

LONG CDesktopDb::CountHits() { return CountSearchTable(m_hitTableName); }

bool CDesktopDb::AddHit(LONG itemNo) {
  if (!BeginOperation()) return false;
  return ExecuteSearchSql("INSERT INTO " + Bracketed(m_hitTableName) + " SELECT " +
                          std::to_string(itemNo) + " AS ItemNo, 1 AS ExtFlag");
}

bool CDesktopDb::AddHitContainers() {
  if (!BeginOperation()) return false;
  // Both steps or none.
  return InTransaction([&] { return AddHitContainersSteps(); });
}

bool CDesktopDb::AddHitContainersSteps() {
  const std::string hits = Bracketed(m_hitTableName);
  // The stack of every hit page that is not a hit itself, then every page
  // of a stack in the table (those just added included) that is not a row
  // yet; both only complete the results and carry ExtFlag 0.
  return ExecuteSearchSql("INSERT INTO " + hits +
                          " SELECT MotherItemNo AS ItemNo, 0 AS ExtFlag FROM ItemMST WHERE "
                          "MotherItemNo <> 0 AND ItemNo IN(SELECT ItemNo FROM " +
                          hits + ") AND MotherItemNo NOT IN(SELECT ItemNo FROM " + hits +
                          ") GROUP BY MotherItemNo") &&
         ExecuteSearchSql("INSERT INTO " + hits +
                          " SELECT ItemNo, 0 AS ExtFlag FROM ItemMST WHERE ItemNo NOT "
                          "IN(SELECT ItemNo FROM " +
                          hits + ") AND MotherItemNo IN(SELECT ItemNo FROM " + hits + ")");
}

bool CDesktopDb::StoreHits(const std::vector<LONG>& itemNos) {
  if (!BeginOperation()) return false;
  const std::string hits = Bracketed(m_hitTableName);
  return InTransaction([&] {
    if (!ExecuteSearchSql("DELETE FROM " + hits)) return false;
    // A few hundred numbers per statement keep each statement short.
    constexpr size_t kPerStatement = 500;
    for (size_t first = 0; first < itemNos.size(); first += kPerStatement) {
      std::string list;
      const size_t last = std::min(itemNos.size(), first + kPerStatement);
      for (size_t i = first; i < last; ++i) {
        if (i > first) list += ",";
        list += std::to_string(itemNos[i]);
      }
      if (!ExecuteSearchSql("INSERT INTO " + hits +
                            " SELECT ItemNo, 1 AS ExtFlag FROM ItemMST WHERE ItemNo IN(" + list +
                            ")"))
        return false;
    }
    return AddHitContainersSteps();
  });
}

bool CDesktopDb::IsHit(LONG itemNo, LONG* hit) {
  if (hit) *hit = 0;
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql = "SELECT ItemNo FROM " + Bracketed(m_hitTableName) +
                          " WHERE ItemNo = " + std::to_string(itemNo) + " AND ExtFlag = 1";
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (hit) *hit = rs.IsEOF() ? 0 : 1;
  rs.Close();
  return true;
}

bool CDesktopDb::OpenResultExport() {
  if (!BeginOperation()) return false;
  if (m_itemCursor->IsOpen()) m_itemCursor->Close();
  // "+ItemNo" keeps the planner on the folder index, which gives the rows
  // in folder order as they are read; driven by the work table instead,
  // every text would be sorted before the first row comes. The folder of
  // the work rows (a new search fills them one folder at a time), else the
  // range of their folders, bounds the part of the index that is walked.
  const std::string work = Bracketed(m_workTableName);
  std::string folders;
  if (m_workFolderNo >= 0) {
    folders = "ItemMST.FolderNo = " + std::to_string(m_workFolderNo);
  } else {
    const std::string rows = "FROM ItemMST WHERE ItemNo IN(SELECT ItemNo FROM " + work + "))";
    folders = "ItemMST.FolderNo BETWEEN (SELECT MIN(FolderNo) " + rows +
              " AND (SELECT MAX(FolderNo) " + rows;
  }
  const std::string sql =
      "SELECT * FROM ItemMST LEFT JOIN TextMST ON ItemMST.ItemNo = TextMST.ItemNo WHERE "
      "+ItemMST.ItemNo IN(SELECT ItemNo FROM " +
      work + ") AND " + folders + " ORDER BY ItemMST.FolderNo";
  // The walk reads the texts of the whole desktop once: through read calls
  // into the engine's reused buffers rather than a fault per mapped page.
  platform::db::SetMappedReading(*m_mainConnection, false);
  if (!m_itemCursor->Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly,
                          adCmdText)) {
    platform::db::SetMappedReading(*m_mainConnection, true);
    return TakeProviderError();
  }
  return true;
}

bool CDesktopDb::FetchResultExport(ItemRecord& item, TextRecord& text, LONG* end) {
  if (!BeginOperation()) return false;
  CAdoRecordset& rs = *m_itemCursor;
  if (!rs.IsOpen()) {
    SetError(platform::db::MakeError(platform::db::DbError::ObjectClosed));
    return false;
  }
  if (rs.IsEOF()) {
    item.ItemNo = 0;
    if (end) *end = 1;
    return true;
  }
  if (!ReadItemFields(rs, item)) return TakeProviderError();
  if (end) *end = 0;
  CDbValue date, data;
  if (!rs.GetField("TextDateTime", date) || !rs.GetField("TextData", data))
    return TakeProviderError();
  // The page count is a query of its own, which leaves this cursor alone.
  item.PageCount = item.ItemType == 1 ? CountStackPages(item.ItemNo) : 0;
  text.ItemNo = item.ItemNo;
  text.TextDateTime = DateFromValue(date);
  text.TextData.clear();
  if (!data.IsNull() && !data.Data().empty()) {
    // The stored text ends at its first NUL; it is taken straight from the
    // field (a search reads every text of the desktop through here).
    if (data.GetKind() == CDbValue::kBytes)
      text.TextData = data.TakeData();
    else
      text.TextData.clear();
    const size_t nul = text.TextData.find('\0');
    if (nul != std::string::npos) text.TextData.resize(nul);
  } else {
    // The document has no text row.
    text.ItemNo = -1;
  }
  if (!rs.MoveNext()) return TakeProviderError();
  return true;
}

bool CDesktopDb::CloseResultExport() {
  if (!BeginOperation()) return false;
  if (m_itemCursor->IsOpen()) m_itemCursor->Close();
  platform::db::SetMappedReading(*m_mainConnection, true);
  return true;
}
