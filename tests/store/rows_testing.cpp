/*
 * Opens the test desktop and makes and reads rows beneath the operations under test, either by SQL
 * text or through a recordset addressed by column position. OpenDesktop must have succeeded first,
 * because the helpers for the main file take their connection from m_db, while the local file is
 * reached by a connection of its own. An ItemNo returned by one helper is the key passed to the
 * others. A failed ASSERT leaves only the helper it stands in; helpers that return a value use
 * EXPECT, since ASSERT needs a void function.
 */
#include "tests/store/rows_testing.h"

#include "store/db_password.h"
#include "store/desktop_files.h"

namespace rowtest {

void RowsTest::OpenDesktop(bool useLocal) {
  storetest::DeletePasswordSetting();
  // SetUp has already opened m_db when a test calls this again, so the earlier connection is
  // closed first.
  if (m_db.IsOpen()) m_db.Close();
  ASSERT_TRUE(m_db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), useLocal))
      << m_db.GetErrorText();
}

void RowsTest::Exec(const std::string& sql) { ASSERT_TRUE(Main().Execute(sql.c_str())) << sql; }

// Exec runs on the main connection, so rows meant for the local file go through this separate one,
// opened with the desktop password.
void RowsTest::ExecLocal(const std::string& sql) {
  CAdoConnection local;
  ASSERT_TRUE(
      local.Open(m_desktop.Local().c_str(), adModeReadWrite, GetDesktopDbPassword().c_str()));
  ASSERT_TRUE(local.Execute(sql.c_str())) << sql;
}

std::vector<LONG> RowsTest::Numbers(const std::string& sql) {
  std::vector<LONG> numbers;
  CAdoRecordset rs;
  EXPECT_TRUE(rs.Open(sql.c_str(), Main(), adOpenForwardOnly, adLockReadOnly, adCmdText)) << sql;
  // EXPECT does not leave the function, so the IsOpen test makes a failed open yield an empty
  // list. Only the first column is read, which lets PageNumbers use this for PageNo.
  for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) numbers.push_back(rs.GetField(0L).AsLong());
  return numbers;
}

// Fields are set by their position in ItemMST, so a change in the column order breaks this without
// a compile error. Column 0, the ItemNo, is not set here.
LONG RowsTest::AddDoc(LONG folder, const std::string& title, const std::string& ext, LONG type,
                      double date, LONG mother, LONG page) {
  CAdoRecordset rs;
  EXPECT_TRUE(rs.Open("ItemMST", Main(), adOpenDynamic, adLockOptimistic, adCmdTable));
  EXPECT_TRUE(rs.AddNew());
  rs.SetField(1L, CDbValue::Integer(folder));
  rs.SetField(2L, CDbValue::Integer(mother));
  rs.SetField(3L, CDbValue::Integer(type));
  rs.SetField(4L, CDbValue::Integer(page));
  rs.SetField(5L, CDbValue::Text(title));
  // An empty extension is stored as NULL, as for the rows AddStack makes for stacks.
  rs.SetField(6L, ext.empty() ? CDbValue::Null() : CDbValue::Text(ext));
  rs.SetField(7L, CDbValue::Date(date));
  rs.SetField(8L, CDbValue::Date(date));
  rs.SetField(11L, CDbValue::Integer(0));
  EXPECT_TRUE(rs.Update());
  // The number is read from the new row after Update.
  return rs.GetField(0L).AsLong();
}

LONG RowsTest::AddStack(LONG folder, const std::string& title, int pages, LONG current) {
  // A stack's own PageNo holds `current`, while its pages carry 1 to `pages` and the stack's
  // ItemNo as their mother.
  LONG stack = AddDoc(folder, title, "", kStack, 39000.5, 0, current);
  for (int p = 1; p <= pages; ++p)
    AddDoc(folder, title + "-" + std::to_string(p), "jpg", kImage, 39000.5, stack, p);
  return stack;
}

std::vector<LONG> RowsTest::Pages(LONG stack) {
  return Numbers("SELECT ItemNo FROM ItemMST WHERE MotherItemNo = " + std::to_string(stack) +
                 " ORDER BY PageNo");
}

std::vector<LONG> RowsTest::PageNumbers(LONG stack) {
  return Numbers("SELECT PageNo FROM ItemMST WHERE MotherItemNo = " + std::to_string(stack) +
                 " ORDER BY PageNo");
}

// The column name goes into the SQL as it stands, so it must be a plain column of ItemMST.
LONG RowsTest::Column(LONG itemNo, const char* column) {
  return static_cast<LONG>(Scalar(std::string("SELECT ") + column +
                                  " FROM ItemMST WHERE ItemNo = " + std::to_string(itemNo)));
}

void RowsTest::AddThumb(LONG item, LONG width, LONG height, const std::vector<BYTE>& data) {
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("ThumbMST", Main(), adOpenDynamic, adLockOptimistic, adCmdTable));
  ASSERT_TRUE(rs.AddNew());
  rs.SetField(0L, CDbValue::Integer(item));
  rs.SetField(1L, CDbValue::Date(39100.25));
  rs.SetField(2L, CDbValue::Integer(width));
  rs.SetField(3L, CDbValue::Integer(height));
  rs.SetField(4L, data.empty() ? CDbValue::Null() : CDbValue::Bytes(data));
  ASSERT_TRUE(rs.Update());
}

void RowsTest::AddPos(LONG item, LONG index, LONG x, LONG y) {
  Exec("INSERT INTO ThumbPos (ItemNo, ThumbIndex, ThumbPosX, ThumbPosY) VALUES (" +
       std::to_string(item) + ", " + std::to_string(index) + ", " + std::to_string(x) + ", " +
       std::to_string(y) + ")");
}

void RowsTest::AddLocalPos(LONG item, LONG index, LONG x, LONG y) {
  ExecLocal("INSERT INTO ThumbPos (ItemNo, ThumbIndex, ThumbPosX, ThumbPosY) VALUES (" +
            std::to_string(item) + ", " + std::to_string(index) + ", " + std::to_string(x) + ", " +
            std::to_string(y) + ")");
}

void RowsTest::AddText(LONG item, const std::string& text) {
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("TextMST", Main(), adOpenDynamic, adLockOptimistic, adCmdTable));
  ASSERT_TRUE(rs.AddNew());
  rs.SetField(0L, CDbValue::Integer(item));
  rs.SetField(1L, CDbValue::Date(39100.0));
  // The terminating zero is stored too: "abc" becomes 4 bytes.
  rs.SetField(2L, CDbValue::Bytes(text.c_str(), text.size() + 1));
  ASSERT_TRUE(rs.Update());
}

void RowsTest::AddAnnotation(LONG item, const std::string& line) {
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("AnnMST", Main(), adOpenDynamic, adLockOptimistic, adCmdTable));
  ASSERT_TRUE(rs.AddNew());
  rs.SetField(0L, CDbValue::Integer(item));
  rs.SetField(1L, CDbValue::Integer(0));
  rs.SetField(2L, CDbValue::Bytes(line.c_str(), line.size() + 1));
  ASSERT_TRUE(rs.Update());
}

}  // namespace rowtest
