// Stacks: a stack row (ItemType 1, its current page in PageNo) and its pages,
// rows whose MotherItemNo is the stack's ItemNo, numbered 1 to n without
// gaps. Every operation here is one transaction, so a refusal or an error
// leaves the rows as they were.
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

constexpr const char* kMissingItemText = "存在しないitemが指定されています。";
constexpr const char* kOtherFolderText = "同一フォルダ外のitemが指定されています。";
constexpr const char* kStackedElsewhereText = "他のStackに積まれているitemが指定されました。";
constexpr const char* kMissingPageNumberText = "指定された配列にPage(%d)が見つかりません。";
constexpr const char* kPageCountMismatchText =
    "指定された配列の数(%d)がStackのPage数(%d)と一致しません。";
constexpr const char* kNotAStackText =
    "指定されたItemNo(%d)は存在していないか、Stackではありません。";
constexpr const char* kNotAPageText =
    "指定されたItemNo(%d)は存在していないか、指定されたStackのItemではありません。";
constexpr const char* kCurrentPageOutOfRangeText = "StackのCurPage(%d)が不正です。";

// ItemMST ordinals read here.
constexpr long kFolderNoColumn = 1;
constexpr long kMotherItemNoColumn = 2;
constexpr long kItemTypeColumn = 3;
constexpr long kPageNoColumn = 4;

}  // namespace

struct CDesktopDb::RowFacts {
  LONG folderNo = 0;
  LONG motherItemNo = 0;
  LONG itemType = 0;
  LONG pageNo = 0;
};

bool CDesktopDb::ReadFacts(CAdoRecordset& rs, RowFacts& facts) {
  CDbValue value;
  if (!rs.GetField(kFolderNoColumn, value)) return false;
  facts.folderNo = value.AsLong();
  if (!rs.GetField(kMotherItemNoColumn, value)) return false;
  facts.motherItemNo = value.AsLong();
  if (!rs.GetField(kItemTypeColumn, value)) return false;
  facts.itemType = value.AsLong();
  if (!rs.GetField(kPageNoColumn, value)) return false;
  facts.pageNo = value.AsLong();
  return true;
}

bool CDesktopDb::ReadRowFacts(LONG itemNo, bool updatable, const std::string& refusal,
                              RowFacts& facts) {
  CAdoRecordset rs;
  if (!OpenItemRow(rs, itemNo, updatable)) return AbortTransaction();
  if (rs.IsEOF()) return rs.Close(), RefuseTransaction(refusal);
  if (!ReadFacts(rs, facts)) return AbortTransaction();
  rs.Close();
  return true;
}

bool CDesktopDb::OpenItemRow(CAdoRecordset& rs, LONG itemNo, bool updatable) {
  const std::string sql = FormatSql("SELECT * FROM ItemMST WHERE ItemNo = %d", itemNo);
  return updatable
             ? rs.Open(sql.c_str(), *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdText)
             : rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly,
                       adCmdText);
}

bool CDesktopDb::AddStackRow(ItemRecord& stack, CAdoRecordset& rs) {
  stack.MotherItemNo = 0;
  stack.ItemType = 1;
  stack.Ext.clear();
  CDbValue itemNo;
  if (!rs.Open("ItemMST", *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdTable) ||
      !rs.AddNew() || !WriteItemFields(stack, rs) || !rs.Update() || !rs.GetField(0L, itemNo))
    return false;
  stack.ItemNo = itemNo.AsLong();
  return true;
}

CDesktopDb::GatherResult CDesktopDb::GatherIntoStack(LONG stackNo, LONG folderNo, LONG itemNo,
                                                     bool isLastStack, LONG& pageCount,
                                                     LONG& currentPage) {
  RowFacts facts;
  {
    CAdoRecordset rs;
    if (!OpenItemRow(rs, itemNo, false)) return GatherResult::Failed;
    if (rs.IsEOF()) {
      rs.Close();
      RefuseTransaction(kMissingItemText);
      return GatherResult::Refused;
    }
    if (!ReadFacts(rs, facts)) return GatherResult::Failed;
  }
  const char* refusal = facts.folderNo != folderNo                       ? kOtherFolderText
                        : facts.itemType != 1 && facts.motherItemNo != 0 ? kStackedElsewhereText
                                                                         : nullptr;
  if (refusal) {
    RefuseTransaction(refusal);
    return GatherResult::Refused;
  }

  if (facts.itemType != 1) {
    ++pageCount;
    return m_mainConnection->Execute(
               FormatSql("UPDATE ItemMST SET MotherItemNo = %d, PageNo = %d WHERE ItemNo = %d",
                         stackNo, pageCount, itemNo)
                   .c_str())
               ? GatherResult::Done
               : GatherResult::Failed;
  }
  // A stack's pages follow the pages gathered so far in their own order, in
  // one statement for all of them; then its row goes.
  const LONG pages = CountStackPages(itemNo);
  if (m_errorCode != 0) return GatherResult::Failed;
  std::string move;
  if (isLastStack) {
    // The pages from its current page on; those before it went first.
    currentPage = facts.pageNo;
    move = FormatSql(
        "UPDATE ItemMST SET MotherItemNo = %d, PageNo = PageNo + %d WHERE MotherItemNo = %d AND "
        "PageNo >= %d",
        stackNo, pageCount - currentPage + 1, itemNo, currentPage);
  } else {
    move = FormatSql(
        "UPDATE ItemMST SET MotherItemNo = %d, PageNo = PageNo + %d WHERE MotherItemNo = %d",
        stackNo, pageCount, itemNo);
  }
  if (!m_mainConnection->Execute(move.c_str())) return GatherResult::Failed;
  pageCount += pages;
  // Its row goes with its thumbnail and position rows; a failure there
  // fails the whole operation.
  return DeleteItem(itemNo) ? GatherResult::Done : GatherResult::Failed;
}

bool CDesktopDb::StackItems(const LONG* itemNos, LONG count, ItemRecord& stack) {
  if (count < 2) return false;
  if (IsBlankTitle(stack.Title)) return false;
  if (!BeginOperation()) return false;
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  {
    CAdoRecordset rs;
    if (!AddStackRow(stack, rs)) return AbortTransaction();
  }
  LONG pageCount = 0, currentPage = 0;
  for (LONG i = 0; i < count; ++i) {
    switch (
        GatherIntoStack(stack.ItemNo, stack.FolderNo, itemNos[i], false, pageCount, currentPage)) {
      case GatherResult::Done:
        break;
      case GatherResult::Refused:
        return false;
      case GatherResult::Failed:
        return AbortTransaction();
    }
  }
  stack.PageCount = pageCount;
  if (!m_mainConnection->CommitTrans()) return AbortTransaction();
  return true;
}

bool CDesktopDb::InsertIntoStack(const LONG* itemNos, LONG count, ItemRecord& stack) {
  if (count < 2) return false;
  if (!BeginOperation()) return false;
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();

  const LONG last = itemNos[count - 1];
  LONG currentPage = 1, pageCount = 0;
  {
    CAdoRecordset stackRow;
    if (!AddStackRow(stack, stackRow)) return AbortTransaction();
    CAdoRecordset lastRow;
    RowFacts facts;
    // A missing last entry fails here as a read without a row.
    if (!OpenItemRow(lastRow, last, false) || !ReadFacts(lastRow, facts)) return AbortTransaction();
    lastRow.Close();
    if (facts.itemType == 1) {
      // The documents go in front of the stack's current page. A current
      // page outside the stack is taken as its nearest end, so the pages
      // stay numbered without gaps.
      const LONG pages = CountStackPages(last);
      if (m_errorCode != 0) return AbortTransaction();
      currentPage = facts.pageNo < 1 ? 1 : facts.pageNo > pages + 1 ? pages + 1 : facts.pageNo;
      if (!m_mainConnection->Execute(
              FormatSql(
                  "UPDATE ItemMST SET MotherItemNo = %d WHERE MotherItemNo = %d AND PageNo < %d",
                  stack.ItemNo, last, currentPage)
                  .c_str()))
        return AbortTransaction();
      pageCount = currentPage - 1;
      if (!stackRow.SetField(kPageNoColumn, CDbValue::Integer(currentPage)) || !stackRow.Update())
        return AbortTransaction();
      if (facts.pageNo != currentPage &&
          !m_mainConnection->Execute(
              FormatSql("UPDATE ItemMST SET PageNo = %d WHERE ItemNo = %d", currentPage, last)
                  .c_str()))
        return AbortTransaction();
    }
  }
  for (LONG i = 0; i < count; ++i) {
    LONG entryCurrentPage = currentPage;
    switch (GatherIntoStack(stack.ItemNo, stack.FolderNo, itemNos[i], i == count - 1, pageCount,
                            entryCurrentPage)) {
      case GatherResult::Done:
        break;
      case GatherResult::Refused:
        return false;
      case GatherResult::Failed:
        return AbortTransaction();
    }
    if (i == count - 1) currentPage = entryCurrentPage;
  }
  stack.PageNo = currentPage;
  stack.PageCount = pageCount;
  if (!m_mainConnection->CommitTrans()) return AbortTransaction();
  return true;
}

bool CDesktopDb::ReorderStackPages(LONG stackNo, LONG count, const LONG* newPageNos) {
  if (!BeginOperation()) return false;
  const LONG entries = count < 0 ? 0 : count;
  std::vector<bool> present(static_cast<size_t>(entries) + 1, false);
  for (LONG i = 0; i < entries; ++i) {
    if (newPageNos[i] >= 1 && newPageNos[i] <= entries) present[newPageNos[i]] = true;
  }
  for (LONG p = 1; p <= entries; ++p) {
    if (!present[p]) {
      m_errorText = FormatSql(kMissingPageNumberText, p);
      return false;
    }
  }
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  // Every page must get a new number: the last statement turns all of the
  // stack's page numbers around, so a page left out would end negative, and
  // numbers beyond the stack's pages would leave gaps.
  const LONG pages = CountStackPages(stackNo);
  if (m_errorCode != 0) return AbortTransaction();
  if (pages != entries) return RefuseTransaction(FormatSql(kPageCountMismatchText, entries, pages));
  // Renumbered pages carry their new number negated, out of reach of the
  // statements that follow; then all turn positive together.
  for (LONG i = 0; i < entries; ++i) {
    if (!m_mainConnection->Execute(
            FormatSql("UPDATE ItemMST SET PageNo = -%d WHERE MotherItemNo = %d AND PageNo = %d",
                      newPageNos[i], stackNo, i + 1)
                .c_str()))
      return AbortTransaction();
  }
  if (!m_mainConnection->Execute(
          FormatSql("UPDATE ItemMST SET PageNo = -PageNo WHERE MotherItemNo = %d", stackNo)
              .c_str()) ||
      !m_mainConnection->CommitTrans())
    return AbortTransaction();
  return true;
}

bool CDesktopDb::RemoveStackPage(LONG stackNo, LONG* dissolved) {
  if (!BeginOperation()) return false;
  *dissolved = 0;
  const LONG pages = CountStackPages(stackNo);
  // A count that could not be read is the database's error, not a refusal.
  if (m_errorCode != 0) return false;
  if (pages <= 1) {
    m_errorCode = 0;
    m_errorText = FormatSql(kNotAStackText, stackNo);
    return false;
  }
  if (pages == 2) {
    *dissolved = 1;
    return DissolveStack(stackNo);
  }
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  RowFacts stack;
  if (!ReadRowFacts(stackNo, true, FormatSql(kNotAStackText, stackNo), stack)) return false;
  if (stack.itemType != 1) return RefuseTransaction(FormatSql(kNotAStackText, stackNo));
  // Which page to take out is not known when the stored current page lies
  // outside the stack; closing the gap would then renumber every page.
  if (stack.pageNo < 1 || stack.pageNo > pages)
    return RefuseTransaction(FormatSql(kCurrentPageOutOfRangeText, stack.pageNo));
  const LONG current = stack.pageNo;
  if (!m_mainConnection->Execute(
          FormatSql("UPDATE ItemMST SET MotherItemNo = 0, PageNo = "
                    "0,FolderNo = %d WHERE MotherItemNo = %d AND PageNo = %d",
                    stack.folderNo, stackNo, current)
              .c_str()))
    return AbortTransaction();
  const std::string closeGap =
      current == pages
          ? FormatSql("UPDATE ItemMST SET PageNo = %d WHERE ItemNo = %d", current - 1, stackNo)
          : FormatSql(
                "UPDATE ItemMST SET PageNo = PageNo - 1 WHERE MotherItemNo = %d AND PageNo > %d",
                stackNo, current);
  if (!m_mainConnection->Execute(closeGap.c_str()) || !m_mainConnection->CommitTrans())
    return AbortTransaction();
  return true;
}

bool CDesktopDb::RemoveStackPageItem(LONG stackNo, LONG pageItemNo, LONG* dissolved) {
  if (!BeginOperation()) return false;
  const LONG pages = CountStackPages(stackNo);
  if (m_errorCode != 0) return false;
  if (pages <= 1) {
    m_errorCode = 0;
    m_errorText = FormatSql(kNotAStackText, stackNo);
    return false;
  }
  if (pages == 2) {
    *dissolved = 1;
    return DissolveStack(stackNo);
  }
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  *dissolved = 0;
  RowFacts page, stack;
  if (!ReadRowFacts(pageItemNo, false, FormatSql(kNotAPageText, pageItemNo), page)) return false;
  if (page.motherItemNo != stackNo) return RefuseTransaction(FormatSql(kNotAPageText, pageItemNo));
  if (!ReadRowFacts(stackNo, false, FormatSql(kNotAStackText, stackNo), stack)) return false;
  if (stack.itemType != 1) return RefuseTransaction(FormatSql(kNotAStackText, stackNo));
  const LONG taken = page.pageNo, current = stack.pageNo;
  if (!m_mainConnection->Execute(
          FormatSql("UPDATE ItemMST SET MotherItemNo = 0, PageNo = "
                    "0,FolderNo = %d WHERE MotherItemNo = %d AND PageNo = %d",
                    stack.folderNo, stackNo, taken)
              .c_str()))
    return AbortTransaction();
  // The stack keeps showing the same page when an earlier one goes; when
  // its current page goes it shows the next one, at the end the new last.
  if ((current == pages || taken < current) &&
      !m_mainConnection->Execute(
          FormatSql("UPDATE ItemMST SET PageNo = %d WHERE ItemNo = %d", current - 1, stackNo)
              .c_str()))
    return AbortTransaction();
  if (!m_mainConnection->Execute(
          FormatSql(
              "UPDATE ItemMST SET PageNo = PageNo - 1 WHERE MotherItemNo = %d AND PageNo > %d",
              stackNo, taken)
              .c_str()) ||
      !m_mainConnection->CommitTrans())
    return AbortTransaction();
  return true;
}

bool CDesktopDb::DissolveStack(LONG stackNo) {
  if (!BeginOperation()) return false;
  if (!m_mainConnection->BeginTrans()) return TakeProviderError();
  CAdoRecordset rs;
  RowFacts stack;
  if (!OpenItemRow(rs, stackNo, true)) return AbortTransaction();
  if (rs.IsEOF()) return rs.Close(), RefuseTransaction(FormatSql(kNotAStackText, stackNo));
  if (!ReadFacts(rs, stack)) return AbortTransaction();
  if (stack.itemType != 1) return rs.Close(), RefuseTransaction(FormatSql(kNotAStackText, stackNo));
  if (!m_mainConnection->Execute(FormatSql("UPDATE ItemMST SET MotherItemNo = 0, PageNo = 0, "
                                           "FolderNo = %d WHERE MotherItemNo = %d",
                                           stack.folderNo, stackNo)
                                     .c_str()) ||
      !rs.Delete())
    return AbortTransaction();
  rs.Close();
  if (!m_mainConnection->CommitTrans()) return AbortTransaction();
  return true;
}
