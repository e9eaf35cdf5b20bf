// An open desktop for the tests of thumbnails, texts, locks and search
// tables, with helpers that make and inspect rows directly through the
// database layer, so the operations under test are checked against the
// stored rows themselves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "tests/store/store_testing.h"

namespace opentest {

class OpenDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(false); }

  // Opens the desktop (again), as a network desktop with its local file
  // when `useLocal`.
  void Open(bool useLocal) {
    if (m_db.IsOpen()) m_db.Close();
    ASSERT_TRUE(m_db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), useLocal))
        << m_db.GetErrorText();
  }

  CAdoConnection& Main() { return *m_db.MainConnection(); }

  static void Exec(CAdoConnection& c, const std::string& sql) {
    ASSERT_TRUE(c.Execute(sql.c_str()))
        << sql << ": " << (c.GetErrors().empty() ? "" : c.GetErrors()[0].Description);
  }
  void Exec(const std::string& sql) { Exec(Main(), sql); }
  long long Scalar(const std::string& sql) { return storetest::Scalar(Main(), sql); }

  // The ItemNos a query on the main file gives, in its order.
  std::vector<LONG> Numbers(const std::string& sql) {
    std::vector<LONG> numbers;
    CAdoRecordset rs;
    EXPECT_TRUE(rs.Open(sql.c_str(), Main(), adOpenForwardOnly, adLockReadOnly, adCmdText)) << sql;
    for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) numbers.push_back(rs.GetField(0L).AsLong());
    return numbers;
  }

  // An ItemMST row; its ItemNo.
  LONG AddItem(LONG folder, const std::string& title, const std::string& ext, LONG type,
               LONG mother = 0, LONG page = 0, double date = 39000.5) {
    const std::string d = FormatSqlDate(date);
    Exec(
        "INSERT INTO ItemMST(FolderNo, MotherItemNo, ItemType, PageNo, Title, Ext, "
        "ItemDateTime, AccessDateTime, ExtFlag) SELECT " +
        std::to_string(folder) + " AS FolderNo, " + std::to_string(mother) + " AS MotherItemNo, " +
        std::to_string(type) + " AS ItemType, " + std::to_string(page) + " AS PageNo, '" + title +
        "' AS Title, '" + ext + "' AS Ext, " + d + " AS ItemDateTime, " + d +
        " AS AccessDateTime, 0 AS ExtFlag");
    return static_cast<LONG>(Scalar("SELECT MAX(ItemNo) FROM ItemMST"));
  }

  // A stack row with `pages` pages; the stack's ItemNo, and the pages'
  // ItemNos in page order in `pageNos`.
  LONG AddStack(LONG folder, const std::string& title, int pages, std::vector<LONG>* pageNos) {
    const LONG stack = AddItem(folder, title, "", 1, 0, 1);
    for (int i = 1; i <= pages; ++i) {
      const LONG page = AddItem(folder, title + "-" + std::to_string(i), "pdf", 8, stack, i);
      if (pageNos) pageNos->push_back(page);
    }
    return stack;
  }

  storetest::Desktop m_desktop;
  CDesktopDb m_db;
};

}  // namespace opentest
