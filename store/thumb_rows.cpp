// The thumbnail and position rows of the documents. On a network desktop the
// user's local file takes part: thumbnails are written to both files and read
// from the local one first, and positions live in the local file alone, so
// every user arranges the shared folders as they like.
#include <cstdio>
#include <string>

#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

// The columns by ordinal.
enum ThumbColumn : long { kThumbItemNo, kThumbDateTime, kThumbSizeX, kThumbSizeY, kThumbData };
// The row functions pass these numbers to GetField and SetField on recordsets opened with SELECT
// *, so they must match the column order of ThumbPos itself. A column inserted ahead of another in
// the table shifts the ones after it.
enum PosColumn : long { kPosItemNo, kPosIndex, kPosX, kPosY };

// Bits of the mask of UpdateThumbnail.
constexpr LONG kUpdateSizes = 2;
// The bits combine: a mask of 6 (2 + 4) changes the sizes and the date and leaves the stored
// picture bytes alone.
constexpr LONG kUpdateDate = 4;
constexpr LONG kUpdateData = 8;

// How a row operation ended: Error leaves the error in the connection's list.
enum class RowResult { Ok, NoRow, Error };

// The format must hold exactly one %d, which takes the item number. Text past 159 characters would
// be cut off, so a longer statement needs a larger buffer.
std::string ItemSql(const char* format, LONG itemNo) {
  char sql[160];
  std::snprintf(sql, sizeof sql, format, static_cast<int>(itemNo));
  return sql;
}

// Closes a recordset that the operation reuses, whatever path it leaves by.
class CCursorScope {
 public:
  // Closing up front lets the coming Open start from a closed recordset, even when an earlier user
  // left this one open.
  explicit CCursorScope(CAdoRecordset& rs) : m_rs(rs) {
    if (m_rs.IsOpen()) m_rs.Close();
  }
  // Runs on every return of the row function, error returns included. A caller that then takes the
  // provider's error does so with the recordset already closed.
  ~CCursorScope() {
    if (m_rs.IsOpen()) m_rs.Close();
  }
  // A copy would close the same recordset at its own end, while the first scope still works with
  // it.
  CCursorScope(const CCursorScope&) = delete;
  CCursorScope& operator=(const CCursorScope&) = delete;

 private:
  // Held by reference and not owned: the recordset must outlive the scope.
  CAdoRecordset& m_rs;
};

// The row operations, on whichever connection the caller names.

RowResult WriteThumbnailRow(CAdoConnection& connection, CAdoRecordset& rs,
                            const ThumbRecord& thumb) {
  CCursorScope scope(rs);
  // No existing row is looked for; a row is added each time, and changes to a stored one go
  // through UpdateThumbnailRow. The chain stops at the first step that fails, so Update is reached
  // only with all five fields set.
  if (!rs.Open("ThumbMST", connection, adOpenDynamic, adLockOptimistic, adCmdTable) ||
      !rs.AddNew() || !rs.SetField(kThumbItemNo, CDbValue::Integer(thumb.ItemNo)) ||
      // The date goes in as its number, whatever its status.
      !rs.SetField(kThumbDateTime, DateValue(thumb.ThumbDateTime)) ||
      !rs.SetField(kThumbSizeX, CDbValue::Integer(thumb.ThumbSizeX)) ||
      !rs.SetField(kThumbSizeY, CDbValue::Integer(thumb.ThumbSizeY)) ||
      !rs.SetField(kThumbData, CDbValue::Bytes(thumb.ThumbData)) || !rs.Update())
    return RowResult::Error;
  return RowResult::Ok;
}

RowResult UpdateThumbnailRow(CAdoConnection& connection, CAdoRecordset& rs,
                             const ThumbRecord& thumb, LONG mask) {
  CCursorScope scope(rs);
  const std::string sql = ItemSql("SELECT * FROM ThumbMST WHERE ItemNo = %d", thumb.ItemNo);
  if (!rs.Open(sql.c_str(), connection, adOpenDynamic, adLockOptimistic, adCmdText))
    return RowResult::Error;
  // An update does not insert. The caller learns of the missing row through NoRow, before any
  // field is touched.
  if (rs.IsEOF()) return RowResult::NoRow;
  // Each group of fields is set only when its bit is in the mask. With a mask of 12 (4 + 8) the
  // date and the picture bytes change and both sizes keep their stored values.
  if ((mask & kUpdateDate) && !rs.SetField(kThumbDateTime, DateValue(thumb.ThumbDateTime)))
    return RowResult::Error;
  if ((mask & kUpdateSizes) && (!rs.SetField(kThumbSizeX, CDbValue::Integer(thumb.ThumbSizeX)) ||
                                !rs.SetField(kThumbSizeY, CDbValue::Integer(thumb.ThumbSizeY))))
    return RowResult::Error;
  if ((mask & kUpdateData) && !rs.SetField(kThumbData, CDbValue::Bytes(thumb.ThumbData)))
    return RowResult::Error;
  // The fields set above are stored by this one call, so an earlier return leaves the row unsaved.
  return rs.Update() ? RowResult::Ok : RowResult::Error;
}

RowResult ReadThumbnailRow(CAdoConnection& connection, CAdoRecordset& rs, ThumbRecord& thumb) {
  CCursorScope scope(rs);
  const std::string sql = ItemSql("SELECT * FROM ThumbMST WHERE ItemNo = %d", thumb.ItemNo);
  if (!rs.Open(sql.c_str(), connection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return RowResult::Error;
  if (rs.IsEOF()) {
    // The date is left as it was.
    thumb.ThumbSizeX = 0;
    thumb.ThumbSizeY = 0;
    // A caller that reuses one record for several documents would otherwise keep the previous
    // document's picture. It also matters after a miss in the local file: a main row without
    // picture bytes then leaves the record empty.
    thumb.ThumbData.clear();
    return RowResult::NoRow;
  }
  // All four fields are fetched before the record is changed, so a failed GetField leaves the
  // caller's record as it was.
  CDbValue date, sizeX, sizeY, data;
  if (!rs.GetField(kThumbDateTime, date) || !rs.GetField(kThumbSizeX, sizeX) ||
      !rs.GetField(kThumbSizeY, sizeY) || !rs.GetField(kThumbData, data))
    return RowResult::Error;
  thumb.ThumbDateTime = DateFromValue(date);
  thumb.ThumbSizeX = sizeX.AsLong();
  thumb.ThumbSizeY = sizeY.AsLong();
  // A row without picture bytes leaves the record's bytes as they were.
  if (!data.IsNull() && !data.Data().empty()) CopyVariantBytes(thumb.ThumbData, data);
  return RowResult::Ok;
}

// Inserts or updates: the document's row is looked up first, and the same three fields are then
// set on either the found row or a new one.
RowResult WriteThumbPosRow(CAdoConnection& connection, CAdoRecordset& rs,
                           const ThumbPosRecord& pos) {
  CCursorScope scope(rs);
  const std::string sql = ItemSql("SELECT * FROM ThumbPos WHERE ItemNo = %d", pos.ItemNo);
  if (!rs.Open(sql.c_str(), connection, adOpenDynamic, adLockOptimistic, adCmdText))
    return RowResult::Error;
  // Only a new row needs its ItemNo set; a found row already carries it, being selected by that
  // number.
  if (rs.IsEOF() && (!rs.AddNew() || !rs.SetField(kPosItemNo, CDbValue::Integer(pos.ItemNo))))
    return RowResult::Error;
  if (!rs.SetField(kPosIndex, CDbValue::Integer(pos.ThumbIndex)) ||
      !rs.SetField(kPosX, CDbValue::Integer(pos.ThumbPosX)) ||
      !rs.SetField(kPosY, CDbValue::Integer(pos.ThumbPosY)) || !rs.Update())
    return RowResult::Error;
  return RowResult::Ok;
}

RowResult ReadThumbPosRow(CAdoConnection& connection, CAdoRecordset& rs, ThumbPosRecord& pos) {
  CCursorScope scope(rs);
  const std::string sql = ItemSql("SELECT * FROM ThumbPos WHERE ItemNo = %d", pos.ItemNo);
  if (!rs.Open(sql.c_str(), connection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return RowResult::Error;
  // Unlike ReadThumbnailRow, a missing row leaves the whole record untouched, so defaults the
  // caller put there survive.
  if (rs.IsEOF()) return RowResult::NoRow;
  CDbValue index, x, y;
  if (!rs.GetField(kPosIndex, index) || !rs.GetField(kPosX, x) || !rs.GetField(kPosY, y))
    return RowResult::Error;
  pos.ThumbIndex = index.AsLong();
  pos.ThumbPosX = x.AsLong();
  pos.ThumbPosY = y.AsLong();
  return RowResult::Ok;
}

// One transaction: the positions change together or not at all. On an
// error the connection's list keeps the failed step's error (a rollback that
// succeeds leaves the list alone).
bool UpdatePositionRows(CAdoConnection& connection, const ThumbPosRecord* positions, LONG count,
                        bool indexOnly) {
  // Nothing has begun when this fails, so there is nothing to roll back.
  if (!connection.BeginTrans()) return false;
  // One buffer serves every statement. The longer form, with three numbers of 11 characters each,
  // takes 95 characters and the NUL.
  char sql[160];
  // With a count of zero the loop is skipped, the array is not read and an empty transaction is
  // committed.
  for (LONG i = 0; i < count; ++i) {
    const ThumbPosRecord& pos = positions[i];
    // Each mode leaves the other's columns alone: the index changes without the coordinates, or
    // the coordinates without the index.
    if (indexOnly) {
      std::snprintf(sql, sizeof sql, "UPDATE ThumbPos SET ThumbIndex = %d WHERE ItemNo = %d",
                    static_cast<int>(pos.ThumbIndex), static_cast<int>(pos.ItemNo));
    } else {
      std::snprintf(sql, sizeof sql,
                    "UPDATE ThumbPos SET ThumbPosX = %d, ThumbPosY = %d WHERE ItemNo = %d",
                    static_cast<int>(pos.ThumbPosX), static_cast<int>(pos.ThumbPosY),
                    static_cast<int>(pos.ItemNo));
    }
    // An UPDATE that matches no row is no error in SQL, so an item without a position row is
    // passed over and gets none here.
    if (!connection.Execute(sql)) {
      // Undoes the statements that went through before this one: when the third of five fails, the
      // first two are taken back as well.
      connection.RollbackTrans();
      return false;
    }
  }
  if (!connection.CommitTrans()) {
    connection.RollbackTrans();
    return false;
  }
  return true;
}

// The answer of an update: true when done, false without an error when the
// document has no row, and what `takeError` answers on an error.
template <class TakeError>
bool FinishUpdate(RowResult result, TakeError takeError) {
  // Done and NoRow answer without calling `takeError`, so a false for a missing row has no error
  // taken with it.
  switch (result) {
    case RowResult::Ok:
      return true;
    case RowResult::NoRow:
      return false;
    case RowResult::Error:
      break;
  }
  return takeError();
}

// The answer of a read: *found 1 or 0 (when asked for) and true, or what
// `takeError` answers on an error.
template <class TakeError>
bool FinishRead(RowResult result, LONG* found, TakeError takeError) {
  // On an error *found is not written, which is why the callers set it to 0 before they start.
  if (result == RowResult::Error) return takeError();
  if (found) *found = result == RowResult::Ok ? 1 : 0;
  return true;
}

}  // namespace

// ---- the main file (the shared thumbnail file through its link) ----

bool CDesktopDb::WriteThumbnail(const ThumbRecord& thumb) {
  if (!BeginOperation()) return false;
  // The local result is not looked at: the answer is the main file's alone. A thumbnail that did
  // not reach the local file is still found, because ReadThumbnail goes on to the main file.
  if (m_useLocal) WriteLocalThumbnail(thumb);
  return WriteMainThumbnailRow(thumb);
}

// Does not call BeginOperation itself, so the caller must have done so, as WriteThumbnail does.
bool CDesktopDb::WriteMainThumbnailRow(const ThumbRecord& thumb) {
  CAdoRecordset rs;
  if (WriteThumbnailRow(*m_mainConnection, rs, thumb) != RowResult::Ok) return TakeProviderError();
  return true;
}

bool CDesktopDb::DeleteThumbnail(LONG itemNo) {
  if (!BeginOperation()) return false;
  // The local row has to go too, since ReadThumbnail asks the local file first and would go on
  // answering from it.
  if (m_useLocal) DeleteLocalThumbnail(itemNo);
  const std::string sql = ItemSql("DELETE FROM ThumbMST WHERE ItemNo = %d", itemNo);
  if (!m_mainConnection->Execute(sql.c_str())) return TakeProviderError();
  return true;
}

bool CDesktopDb::UpdateThumbnail(const ThumbRecord& thumb, LONG mask) {
  if (!BeginOperation()) return false;
  // A local file without this row is left without it, and the main row is updated all the same.
  if (m_useLocal) UpdateLocalThumbnail(thumb, mask);
  CAdoRecordset rs;
  return FinishUpdate(UpdateThumbnailRow(*m_mainConnection, rs, thumb, mask),
                      [this] { return TakeProviderError(); });
}

bool CDesktopDb::ReadThumbnail(ThumbRecord& thumb, LONG* found) {
  if (found) *found = 0;
  if (!BeginOperation()) return false;
  if (m_useLocal) {
    // A separate variable keeps a local miss out of the caller's *found. Both a failed local read
    // and a successful one without a row go on to the main file.
    LONG foundLocally = 0;
    // The user's own copy answers without a read of the shared file.
    if (ReadLocalThumbnail(thumb, &foundLocally) && foundLocally) {
      if (found) *found = 1;
      return true;
    }
  }
  // What is read here is not copied to the local file. The member recordset is shared with
  // ReadThumbPos, and the row functions close it before they return.
  return FinishRead(ReadThumbnailRow(*m_mainConnection, *m_thumbRecordset, thumb), found,
                    [this] { return TakeProviderError(); });
}

bool CDesktopDb::HasThumbnail(LONG itemNo, LONG* exists) {
  if (exists) *exists = 0;
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  // Asks the main file even when a local file is in use, and selects the number alone so that no
  // picture bytes are fetched. A row counts even if its picture is empty.
  const std::string sql = ItemSql("SELECT ItemNo FROM ThumbMST WHERE ItemNo = %d", itemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (exists) *exists = rs.IsEOF() ? 0 : 1;
  rs.Close();
  return true;
}

bool CDesktopDb::WriteThumbPos(const ThumbPosRecord& pos) {
  if (!BeginOperation()) return false;
  // Returns at once, so the shared file's position stays as it is and the local result is the
  // answer, unlike in WriteThumbnail.
  if (m_useLocal) return WriteLocalThumbPos(pos);
  CAdoRecordset rs;
  if (WriteThumbPosRow(*m_mainConnection, rs, pos) != RowResult::Ok) return TakeProviderError();
  return true;
}

bool CDesktopDb::ReadThumbPos(ThumbPosRecord& pos, LONG* found) {
  if (found) *found = 0;
  if (!BeginOperation()) return false;
  if (m_useLocal) return ReadLocalThumbPos(pos, found);
  return FinishRead(ReadThumbPosRow(*m_mainConnection, *m_thumbRecordset, pos), found,
                    [this] { return TakeProviderError(); });
}

bool CDesktopDb::DeleteThumbPos(LONG itemNo) {
  if (!BeginOperation()) return false;
  if (m_useLocal) return DeleteLocalThumbPos(itemNo);
  const std::string sql = ItemSql("DELETE FROM ThumbPos WHERE ItemNo = %d", itemNo);
  if (!m_mainConnection->Execute(sql.c_str())) return TakeProviderError();
  return true;
}

bool CDesktopDb::UpdateThumbPositions(const ThumbPosRecord* positions, LONG count, bool indexOnly) {
  if (!BeginOperation()) return false;
  // The transaction then runs on the local connection, and the main file's positions are not
  // touched.
  if (m_useLocal) return UpdateLocalThumbPositions(positions, count, indexOnly);
  if (!UpdatePositionRows(*m_mainConnection, positions, count, indexOnly))
    return TakeProviderError();
  return true;
}

// ---- the user's local file ----

bool CDesktopDb::WriteLocalThumbnail(const ThumbRecord& thumb) {
  if (!BeginLocalOperation()) return false;
  // The local row functions all share m_localCursor, so no rows may be kept open on it from one
  // call to the next.
  if (WriteThumbnailRow(*m_localConnection, *m_localCursor, thumb) != RowResult::Ok)
    return TakeLocalProviderError();
  return true;
}

bool CDesktopDb::DeleteLocalThumbnail(LONG itemNo) {
  if (!BeginLocalOperation()) return false;
  const std::string sql = ItemSql("DELETE FROM ThumbMST WHERE ItemNo = %d", itemNo);
  if (!m_localConnection->Execute(sql.c_str())) return TakeLocalProviderError();
  return true;
}

bool CDesktopDb::UpdateLocalThumbnail(const ThumbRecord& thumb, LONG mask) {
  if (!BeginLocalOperation()) return false;
  // As in the main file, false can mean just that the local file has no row for the document.
  return FinishUpdate(UpdateThumbnailRow(*m_localConnection, *m_localCursor, thumb, mask),
                      [this] { return TakeLocalProviderError(); });
}

bool CDesktopDb::ReadLocalThumbnail(ThumbRecord& thumb, LONG* found) {
  if (found) *found = 0;
  if (!BeginLocalOperation()) return false;
  // A missing row gives true with *found 0, which ReadThumbnail tells apart from a picture found
  // locally.
  return FinishRead(ReadThumbnailRow(*m_localConnection, *m_localCursor, thumb), found,
                    [this] { return TakeLocalProviderError(); });
}

bool CDesktopDb::WriteLocalThumbPos(const ThumbPosRecord& pos) {
  if (!BeginLocalOperation()) return false;
  if (WriteThumbPosRow(*m_localConnection, *m_localCursor, pos) != RowResult::Ok)
    return TakeLocalProviderError();
  return true;
}

bool CDesktopDb::ReadLocalThumbPos(ThumbPosRecord& pos, LONG* found) {
  if (found) *found = 0;
  if (!BeginLocalOperation()) return false;
  return FinishRead(ReadThumbPosRow(*m_localConnection, *m_localCursor, pos), found,
                    [this] { return TakeLocalProviderError(); });
}

bool CDesktopDb::DeleteLocalThumbPos(LONG itemNo) {
  if (!BeginLocalOperation()) return false;
  const std::string sql = ItemSql("DELETE FROM ThumbPos WHERE ItemNo = %d", itemNo);
  if (!m_localConnection->Execute(sql.c_str())) return TakeLocalProviderError();
  return true;
}

bool CDesktopDb::UpdateLocalThumbPositions(const ThumbPosRecord* positions, LONG count,
                                           bool indexOnly) {
  if (!BeginLocalOperation()) return false;
  // By now UpdatePositionRows has rolled back what it began, and the failed step's error is taken
  // from the local connection, not the main one.
  if (!UpdatePositionRows(*m_localConnection, positions, count, indexOnly))
    return TakeLocalProviderError();
  return true;
}
