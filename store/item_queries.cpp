// Reading documents for display: counts, the value lists of the folder
// tree's category nodes, and the listings of the data pane, in which every
// displayed row carries its thumbnail's date and sizes (never its picture),
// its position and, for a stack, its page count, largest page thumbnail and
// current page.
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

// Columns of a main-listing row after the twelve ItemMST columns.
constexpr long kListThumbItemNo = 12;
// Ordinals 13 to 15 follow the order in which the listing statements name the ThumbMST columns, so
// a column added to ItemMST or put between them shifts every constant here.
constexpr long kListThumbDateTime = 13;
constexpr long kListThumbSizeX = 14;
constexpr long kListThumbSizeY = 15;
// The position ordinals hold only for the statements that join ThumbPos. The Local variants end at
// ordinal 15, so these must not be read while m_useLocal is set. ThumbPos.* also makes them depend
// on the column order of that table.
constexpr long kListPosItemNo = 16;
constexpr long kListPosIndex = 17;
constexpr long kListPosX = 18;
constexpr long kListPosY = 19;
// The columns of the page-summary listing: MotherItemNo, PageCount, X, Y.
constexpr long kSummaryMother = 0;
constexpr long kSummaryPageCount = 1;
constexpr long kSummaryX = 2;
constexpr long kSummaryY = 3;
// MotherItemNo in the current-page listing (an ItemMST column).
constexpr long kCurrentPageMother = 2;
// ThumbData in the page row of GetPageWithThumb.
constexpr long kPageThumbData = 16;

// The listing statements: with positions joined from the main file, or
// without them when they live in the user's local file.
constexpr const char* kFolderListingLocal =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo "
    "WHERE ItemMST.FolderNo = %d AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo";
constexpr const char* kFolderListing =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY, ThumbPos.*FROM (ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
    "ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo WHERE "
    "ItemMST.FolderNo = %d AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo";
// For each stack, the page whose PageNo equals the PageNo stored in the stack's own row: a stack
// 40 with PageNo 3 yields the row with MotherItemNo 40 and PageNo 3. The order by MotherItemNo is
// what lets FetchListingRow walk it beside the main listing.
constexpr const char* kCurrentPageListing =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo "
    "WHERE FolderNo = %d AND MotherItemNo <> 0 AND EXISTS (SELECT * FROM ItemMST AS item2 WHERE "
    "ItemMST.MotherItemNo = item2.ItemNo AND ItemMST.PageNo = item2.PageNo) ORDER BY "
    "MotherItemNo";
// The left join keeps pages without a thumbnail in PageCount. When no page of a stack has one, X
// and Y come back Null. The order by MotherItemNo is required here too.
constexpr const char* kPageSummaryListing =
    "SELECT MotherItemNo, Count(FolderNo) AS PageCount, MAX(ThumbSizeX) AS X, MAX(ThumbSizeY) AS "
    "Y FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo WHERE FolderNo = %d "
    "AND MotherItemNo <> 0 GROUP BY MotherItemNo ORDER BY MotherItemNo";
constexpr const char* kStackListingLocal =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo "
    "WHERE ItemMST.MotherItemNo = %d ORDER BY ItemMST.PageNo";
constexpr const char* kStackListing =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY, ThumbPos.* FROM (ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
    "ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo WHERE "
    "ItemMST.MotherItemNo = %d ORDER BY ItemMST.PageNo";
// Ends in "AND", so a non-empty condition from BuildNodeCondition must be appended before it can
// run.
constexpr const char* kFilteredListingLocal =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo  "
    "WHERE ItemType <> %d AND ";
constexpr const char* kFilteredListing =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY, ThumbPos.* FROM (ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
    "ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo WHERE ItemType <> %d "
    "AND ";
// The %s takes a whole condition, which has to qualify ItemNo with its table because the joined
// tables share that column name.
constexpr const char* kHitListingLocal =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo "
    "WHERE %s ORDER BY ItemMST.ItemNo";
constexpr const char* kHitListing =
    "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
    "ThumbMST.ThumbSizeY, ThumbPos.*FROM (ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
    "ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo WHERE %s ORDER BY "
    "ItemMST.ItemNo";

// A value counts as Null when it yields no day number.
bool IsDateNull(const CDbValue& value) {
  double day = 0;
  return !value.AsDate(&day);
}

// The thumbnail columns of a listing row: *hasThumb 1 with the date and the
// sizes when the document has a thumbnail row, 0 when not. False when a
// column cannot be read.
bool ReadListedThumb(CAdoRecordset& rs, ThumbRecord& thumb, LONG* hasThumb) {
  CDbValue value;
  if (!rs.GetField(kListThumbItemNo, value)) return false;
  // The left join leaves the thumbnail's ItemNo Null when the document has no ThumbMST row. The
  // fields of thumb then keep what the caller had in them, so *hasThumb must be checked first.
  if (value.IsNull()) {
    *hasThumb = 0;
    return true;
  }
  *hasThumb = 1;
  if (!rs.GetField(kListThumbDateTime, value)) return false;
  thumb.ThumbDateTime = DateFromValue(value);
  if (!rs.GetField(kListThumbSizeX, value)) return false;
  thumb.ThumbSizeX = value.AsLong();
  if (!rs.GetField(kListThumbSizeY, value)) return false;
  thumb.ThumbSizeY = value.AsLong();
  return true;
}

}  // namespace

// Turns a category node into the text of a WHERE condition, for kinds 1 to 5. Any other kind gives
// an empty string, which would leave the callers' statements ending in "AND"; both callers
// therefore check the kind before they use the result.
std::string CDesktopDb::BuildNodeCondition(const NodeLocation& location) {
  std::string condition;
  switch (location.ConditionKind) {
    case 1:
      // Types 2 and 3 become "ItemType = 2 OR ItemType = 3"; the separator is added only once
      // something stands before it.
      for (DWORD type : location.ItemTypes) {
        if (!condition.empty()) condition += " OR ";
        condition += FormatSql("ItemType = %d", static_cast<int>(type));
      }
      break;
    case 2:
      for (const std::string& ext : location.Extensions) {
        // Quoting changes the string in place, so it works on a copy and the node's own list stays
        // as it is.
        std::string quoted = ext;
        QuoteSqlLiteral(quoted);
        if (!condition.empty()) condition += " OR ";
        condition += "Ext = '" + quoted + "'";
      }
      break;
    case 3: {
      std::string quoted = location.Creator;
      QuoteSqlLiteral(quoted);
      // Returned directly, since an empty creator is a valid value to look for and gives "Creator
      // = ''", not an empty condition.
      return "Creator = '" + quoted + "'";
    }
    case 4:
      // BETWEEN includes both ends, so a document dated exactly DateTo belongs to the node.
      return "ItemDateTime BETWEEN " + FormatSqlDate(location.DateFrom.m_dt) + " AND " +
             FormatSqlDate(location.DateTo.m_dt);
    case 5:
      return "AccessDateTime BETWEEN " + FormatSqlDate(location.DateFrom.m_dt) + " AND " +
             FormatSqlDate(location.DateTo.m_dt);
    default:
      return std::string();
  }
  // A node with an empty list of types or extensions matches no document;
  // an empty alternative would leave the statement cut short after "AND".
  if (condition.empty()) condition = "1 = 0";
  return condition;
}

// Runs a statement whose first column of the first row is the answer. It uses a recordset of its
// own, so open listings and m_thumbRecordset are not disturbed. Callers begin the operation
// themselves, and on failure *count is left as it was.
bool CDesktopDb::QueryCount(const std::string& sql, LONG* count) {
  CAdoRecordset rs;
  CDbValue value;
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) {
    *count = 0;
  } else {
    if (!rs.GetField(0L, value)) return TakeProviderError();
    *count = value.AsLong();
  }
  return true;
}

bool CDesktopDb::GetHighestItemNo(LONG* itemNo) {
  *itemNo = 0;
  if (!BeginOperation()) return false;
  return QueryCount("SELECT Max(ItemNo) FROM ItemMST", itemNo);
}

bool CDesktopDb::GetHighestFolderNo(LONG* folderNo) {
  *folderNo = 0;
  if (!BeginOperation()) return false;
  return QueryCount("SELECT Max(FolderNo) FROM FolderMST", folderNo);
}

// A result of 0 means either no pages or a failed query. GetItem and FetchItem look at m_errorCode
// after the call to tell the two apart, so the error must not be cleared here.
LONG CDesktopDb::CountStackPages(LONG stackNo) {
  if (!BeginOperation()) return 0;
  LONG count = 0;
  if (!QueryCount(FormatSql("SELECT COUNT(*) FROM ItemMST WHERE MotherItemNo = %d", stackNo),
                  &count))
    return 0;
  return count;
}

// Width and height are maximised separately, so the result need not be the size of any one page:
// pages of 100 x 80 and 60 x 120 give 100 x 120.
bool CDesktopDb::GetStackMaxThumbSize(LONG stackNo, SIZE* size) {
  if (!BeginOperation()) return false;
  // This recordset is shared with GetPageWithThumb, so each return after a successful Open closes
  // it before the next user opens it.
  CAdoRecordset& rs = *m_thumbRecordset;
  const std::string sql = FormatSql(
      "SELECT MAX(ThumbSizeX), MAX(ThumbSizeY) FROM ThumbMST WHERE ItemNo IN(SELECT ItemNo FROM "
      "ItemMST WHERE MotherItemNo = %d)",
      stackNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  size->cx = 0;
  size->cy = 0;
  if (!rs.IsEOF()) {
    CDbValue width, height;
    if (!rs.GetField(0L, width) || !rs.GetField(1L, height)) {
      TakeProviderError();
      rs.Close();
      return false;
    }
    // An aggregate without GROUP BY returns a row even when nothing matches, with Null in it. A
    // stack without page thumbnails therefore arrives here, not at end of file, and keeps the size
    // 0 x 0.
    if (!width.IsNull()) {
      size->cx = width.AsLong();
      size->cy = height.AsLong();
    }
  }
  rs.Close();
  return true;
}

// Reads one page of a stack together with its thumbnail, picture included. A page that does not
// exist is no error: the result is true with page.ItemNo 0, so callers must check the number as
// well as the return value.
bool CDesktopDb::GetPageWithThumb(LONG stackNo, LONG pageNo, ItemRecord& page, ThumbRecord& thumb,
                                  LONG* hasThumb) {
  if (!BeginOperation()) return false;
  CAdoRecordset& rs = *m_thumbRecordset;
  // ThumbMST.* follows the twelve ItemMST columns, which puts its first four columns at ordinals
  // 12 to 15, where ReadListedThumb expects them, and the picture at 16.
  const std::string sql = FormatSql(
      "SELECT ItemMST.*, ThumbMST.* FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
      "ThumbMST.ItemNo WHERE MotherItemNo = %d AND PageNo = %d",
      stackNo, pageNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  auto fail = [&] {
    TakeProviderError();
    rs.Close();
    return false;
  };
  if (rs.IsEOF()) {
    page.ItemNo = 0;
    *hasThumb = 0;
  } else {
    if (!ReadItemFields(rs, page) || !ReadListedThumb(rs, thumb, hasThumb)) return fail();
    if (*hasThumb) {
      CDbValue value;
      if (!rs.GetField(kPageThumbData, value)) return fail();
      // An empty picture or a value that is not bytes is skipped, and thumb.ThumbData then keeps
      // its earlier content.
      if (value.GetKind() == CDbValue::kBytes && !value.Data().empty())
        CopyVariantBytes(thumb.ThumbData, value);
    }
  }
  rs.Close();
  return true;
}

// Leaves out the stack rows (ItemType 1) but counts their pages, which carry the folder's number
// too: two single documents and a stack of three pages give 5.
bool CDesktopDb::CountFolderDocuments(LONG folderNo, LONG* count) {
  if (!BeginOperation()) return false;
  return QueryCount(
      FormatSql("SELECT Count(*) FROM ItemMST WHERE FolderNo = %d AND ItemType <> %d", folderNo, 1),
      count);
}

bool CDesktopDb::CountItemsMatching(const NodeLocation& location, LONG* count) {
  if (!BeginOperation()) return false;
  // Kind 0 has no condition to run, so the answer is 0 and the call succeeds. OpenFilteredListing
  // refuses the same kind.
  if (location.ConditionKind == 0) {
    *count = 0;
    return true;
  }
  // Refused here because BuildNodeCondition would return an empty condition for such a kind.
  if (location.ConditionKind < 0 || location.ConditionKind > 5) return false;
  return QueryCount(FormatSql("SELECT Count(*) FROM ItemMST WHERE ItemType <> %d AND %s ", 1,
                              BuildNodeCondition(location).c_str()),
                    count);
}

bool CDesktopDb::CountFolderTexts(LONG folderNo, LONG* count) {
  if (!BeginOperation()) return false;
  // A Null TextData fails the comparison with '' just as an empty text does, so neither is
  // counted. Texts of stack pages are included, since only the folder number is tested.
  return QueryCount(FormatSql("SELECT COUNT(TextMST.ItemNo) FROM TextMST WHERE TextData <> '' AND "
                              "ItemNo IN(SELECT ItemMST.ItemNo FROM ItemMST WHERE FolderNo = %d)",
                              folderNo),
                    count);
}

// Collects whole day numbers from a date column of the non-stack rows. Column goes into the
// statement unquoted, so it must be a column name fixed in the code, as in both callers. Grouping
// is by the full date and time: 45000.25 and 45000.75 are two rows, and cutting the fraction puts
// 45000 in the list twice. A read error midway leaves the days gathered so far.
bool CDesktopDb::ListDays(const char* column, const COleDateTime& from, const COleDateTime& to,
                          std::vector<LONG>& days) {
  days.clear();
  if (!BeginOperation()) return false;
  const std::string sql = FormatSql(
      "SELECT %s FROM ItemMST WHERE ItemType <> %d AND %s BETWEEN %s AND %s GROUP BY %s", column, 1,
      column, FormatSqlDate(from.m_dt).c_str(), FormatSqlDate(to.m_dt).c_str(), column);
  CAdoRecordset rs;
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  CDbValue value;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    if (!rs.GetField(0L, value)) return TakeProviderError();
    // Several times of one day give that day several times.
    days.push_back(static_cast<LONG>(DateFromValue(value).m_dt));
  }
  return true;
}

bool CDesktopDb::ListItemDates(const COleDateTime& from, const COleDateTime& to,
                               std::vector<LONG>& days) {
  return ListDays("ItemDateTime", from, to, days);
}

bool CDesktopDb::ListAccessDates(const COleDateTime& from, const COleDateTime& to,
                                 std::vector<LONG>& days) {
  return ListDays("AccessDateTime", from, to, days);
}

// Gathers the first column of any statement as text, replacing the earlier content of values even
// when the call fails. Both callers exclude Null in their SQL, so no entry stands for a missing
// value.
bool CDesktopDb::ListTexts(const std::string& sql, std::vector<std::string>& values) {
  values.clear();
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  CDbValue value;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    if (!rs.GetField(0L, value)) return TakeProviderError();
    values.push_back(TextFromValue(value));
  }
  return true;
}

bool CDesktopDb::ListExtensions(std::vector<std::string>& extensions) {
  // Documents with a Null or empty extension add no entry, unlike the creators below, where the
  // empty text is kept.
  return ListTexts("SELECT DISTINCT Ext FROM ItemMST WHERE Ext IS NOT NULL AND Ext <> ''",
                   extensions);
}

bool CDesktopDb::ListCreators(std::vector<std::string>& creators) {
  // An empty creator stored as an empty text is a value of its own.
  return ListTexts("SELECT DISTINCT Creator FROM ItemMST WHERE Creator IS NOT NULL", creators);
}

// Opens the main cursor that FetchListingRow walks and CloseListing closes. The caller begins the
// operation and must pass a statement with the columns in the order of the kList constants.
bool CDesktopDb::OpenListing(const std::string& sql) {
  if (!m_listing->Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly,
                       adCmdText))
    return TakeProviderError();
  return true;
}

// Opens three cursors over the same folder: the top-level rows, the current page of each stack and
// the page summary of each stack. The last two spare FetchListingRow separate queries for every
// stack. All three open or none stays open.
bool CDesktopDb::OpenFolderListing(LONG folderNo) {
  if (!BeginOperation()) return false;
  // The statement chosen here must agree with the m_useLocal test in FetchListingRow, which reads
  // the position columns only when the flag is off.
  if (!OpenListing(FormatSql(m_useLocal ? kFolderListingLocal : kFolderListing, folderNo)))
    return false;
  const std::string currentPage = FormatSql(kCurrentPageListing, folderNo);
  const std::string summary = FormatSql(kPageSummaryListing, folderNo);
  if (!m_currentPageListing->Open(currentPage.c_str(), *m_mainConnection, adOpenForwardOnly,
                                  adLockReadOnly, adCmdText)) {
    // What this call opened is closed again, so that the next listing can
    // be opened.
    TakeProviderError();
    m_listing->Close();
    return false;
  }
  // Raised only after the Open succeeded, so that FetchListingRow does not rely on a cursor that
  // was never opened.
  m_currentPageListingOpen = true;
  if (!m_pageSummaryListing->Open(summary.c_str(), *m_mainConnection, adOpenForwardOnly,
                                  adLockReadOnly, adCmdText)) {
    // The error is taken before the cursors are closed, so that the one reported is that of the
    // failed Open.
    TakeProviderError();
    m_listing->Close();
    m_currentPageListing->Close();
    m_currentPageListingOpen = false;
    return false;
  }
  m_pageSummaryListingOpen = true;
  return true;
}

// Lists the pages of one stack in page order, as rows of the main listing.
bool CDesktopDb::OpenStackListing(LONG stackNo) {
  if (!BeginOperation()) return false;
  if (!OpenListing(FormatSql(m_useLocal ? kStackListingLocal : kStackListing, stackNo)))
    return false;
  // Without side listings the flags must be down, or FetchListingRow could consult cursors that
  // belong to another listing.
  m_currentPageListingOpen = false;
  m_pageSummaryListingOpen = false;
  return true;
}

bool CDesktopDb::OpenFilteredListing(const NodeLocation& location) {
  if (!BeginOperation()) return false;
  // Checked before anything is opened; the statement prefix is unusable without a condition.
  if (location.ConditionKind < 1 || location.ConditionKind > 5) return false;
  std::string sql = FormatSql(m_useLocal ? kFilteredListingLocal : kFilteredListing, 1);
  sql += BuildNodeCondition(location);
  if (!OpenListing(sql)) return false;
  m_currentPageListingOpen = false;
  m_pageSummaryListingOpen = false;
  return true;
}

// Lists the documents named in the hit table. With realHitsOnly set, the subquery keeps the
// entries with a nonzero ExtFlag and MotherItemNo is not tested, so pages can appear as rows of
// their own. Otherwise all entries are taken but only top-level rows are shown.
bool CDesktopDb::OpenHitListing(LONG realHitsOnly) {
  if (!BeginOperation()) return false;
  const std::string condition =
      realHitsOnly != 0
          ? FormatSql("ItemMST.ItemNo IN(SELECT ItemNo FROM [%s] WHERE ExtFlag <> 0)",
                      m_hitTableName.c_str())
          : FormatSql("ItemMST.ItemNo IN(SELECT ItemNo FROM [%s]) AND MotherItemNo = 0",
                      m_hitTableName.c_str());
  if (!OpenListing(FormatSql(m_useLocal ? kHitListingLocal : kHitListing, condition.c_str())))
    return false;
  m_currentPageListingOpen = false;
  m_pageSummaryListingOpen = false;
  return true;
}

// Delivers the current row and steps the main cursor on. The end is reported by a call of its own,
// with true, *end 1 and item.ItemNo 0. For a stack it adds the page count, the largest page size
// and the current page, from the side listings where they have a row and from single queries where
// not.
bool CDesktopDb::FetchListingRow(ItemRecord& item, ThumbRecord& thumb, LONG* hasThumb,
                                 ThumbPosRecord& pos, LONG* hasPos, ItemRecord& page,
                                 ThumbRecord& pageThumb, LONG* pageHasThumb, LONG* end) {
  if (!BeginOperation()) return false;
  CAdoRecordset& rs = *m_listing;
  if (!rs.IsOpen()) return ClosedCursorError();
  if (rs.IsEOF()) {
    item.ItemNo = 0;
    *end = 1;
    return true;
  }
  // This also sets item.PageCount to 0, which stands for every row that is not a stack.
  if (!ReadItemFields(rs, item)) return TakeProviderError();
  *end = 0;

  if (!ReadListedThumb(rs, thumb, hasThumb)) return TakeProviderError();
  CDbValue value;

  if (m_useLocal) {
    // Positions belong to the user: they come from the local file.
    pos.ItemNo = item.ItemNo;
    ReadThumbPos(pos, hasPos);
  } else {
    if (!rs.GetField(kListPosItemNo, value)) return TakeProviderError();
    // Null here means that the left join found no ThumbPos row: the document has no stored place
    // yet.
    if (value.IsNull()) {
      *hasPos = 0;
    } else {
      *hasPos = 1;
      if (!rs.GetField(kListPosIndex, value)) return TakeProviderError();
      pos.ThumbIndex = value.AsLong();
      if (!rs.GetField(kListPosX, value)) return TakeProviderError();
      pos.ThumbPosX = value.AsLong();
      if (!rs.GetField(kListPosY, value)) return TakeProviderError();
      pos.ThumbPosY = value.AsLong();
    }
  }
  // The cursor moves before the stack details are gathered, so a failure further down does not
  // make the next call deliver the same row again.
  if (!rs.MoveNext()) return TakeProviderError();

  // For other types page, pageThumb and *pageHasThumb are left untouched, so callers may use them
  // only when the item is a stack.
  if (item.ItemType != 1) return true;

  // The side listings are ordered by the stack's ItemNo like the main
  // listing, so each is consumed in step with it; rows of stacks that lie in
  // another folder are stepped over.
  auto advanceTo = [&](CAdoRecordset& side, long motherColumn) -> int {
    // 1: on the stack's row; 0: no row for it; -1: error.
    while (!side.IsEOF()) {
      if (!side.GetField(motherColumn, value)) return -1;
      // Say the side rows are for stacks 10, 15 and 20. For stack 15 the row 10 is passed and 15
      // matches; the caller then steps beyond it. For stack 18 the row 20 is already larger, so
      // the answer is 0 and row 20 stays in place for stack 20. This works only while both sides
      // ascend by ItemNo.
      if (value.AsLong() >= item.ItemNo) return value.AsLong() == item.ItemNo ? 1 : 0;
      if (!side.MoveNext()) return -1;
    }
    return 0;
  };

  // Stays 0 when no summary listing is open, as in stack, filtered and hit listings, which leads
  // to the single queries below.
  int found = 0;
  if (m_pageSummaryListingOpen && m_pageSummaryListing->IsOpen()) {
    found = advanceTo(*m_pageSummaryListing, kSummaryMother);
    if (found < 0) return TakeProviderError();
  }
  if (found == 1) {
    CAdoRecordset& summary = *m_pageSummaryListing;
    thumb.ItemNo = item.ItemNo;
    if (!summary.GetField(kSummaryX, value)) return TakeProviderError();
    // Null when none of the pages has a thumbnail. These sizes replace those read from the stack's
    // own thumbnail row.
    thumb.ThumbSizeX = value.IsNull() ? 0 : value.AsLong();
    if (!summary.GetField(kSummaryY, value)) return TakeProviderError();
    thumb.ThumbSizeY = value.IsNull() ? 0 : value.AsLong();
    if (!summary.GetField(kSummaryPageCount, value)) return TakeProviderError();
    item.PageCount = value.AsLong();
    // The row is used up; the next stack starts its search at the following one.
    if (!summary.MoveNext()) return TakeProviderError();
  } else {
    // Also reached in a folder listing by a stack with no pages in that folder. The queries run on
    // other recordsets, so the main cursor keeps its place.
    item.PageCount = CountStackPages(item.ItemNo);
    SIZE size;
    if (GetStackMaxThumbSize(item.ItemNo, &size)) {
      thumb.ThumbSizeX = size.cx;
      thumb.ThumbSizeY = size.cy;
    }
  }

  found = 0;
  if (m_currentPageListingOpen && m_currentPageListing->IsOpen()) {
    found = advanceTo(*m_currentPageListing, kCurrentPageMother);
    if (found < 0) return TakeProviderError();
  }
  if (found == 1) {
    CAdoRecordset& current = *m_currentPageListing;
    if (!ReadItemFields(current, page)) return TakeProviderError();
    if (!current.GetField(kListThumbDateTime, value)) return TakeProviderError();
    // Presence is judged by the date, not by the joined ItemNo as in ReadListedThumb: a thumbnail
    // row without a date counts as no thumbnail.
    if (IsDateNull(value)) {
      *pageHasThumb = 0;
    } else {
      *pageHasThumb = 1;
      pageThumb.ThumbDateTime = DateFromValue(value);
      if (!current.GetField(kListThumbSizeX, value)) return TakeProviderError();
      pageThumb.ThumbSizeX = value.AsLong();
      if (!current.GetField(kListThumbSizeY, value)) return TakeProviderError();
      pageThumb.ThumbSizeY = value.AsLong();
    }
    if (!current.MoveNext()) return TakeProviderError();
  } else {
    // The stack's PageNo names its current page. Unlike the side listing, this query also loads
    // the picture into pageThumb.
    GetPageWithThumb(item.ItemNo, item.PageNo, page, pageThumb, pageHasThumb);
  }
  return true;
}

// Must end every listing that was opened; calling it with none open is reported as an error.
bool CDesktopDb::CloseListing() {
  if (!BeginOperation()) return false;
  if (!m_listing->IsOpen()) return ClosedCursorError();
  m_listing->Close();
  // The flags stay raised after closing, which is why IsOpen is tested beside them here and in
  // FetchListingRow.
  if (m_currentPageListingOpen && m_currentPageListing->IsOpen()) m_currentPageListing->Close();
  if (m_pageSummaryListingOpen && m_pageSummaryListing->IsOpen()) m_pageSummaryListing->Close();
  return true;
}
