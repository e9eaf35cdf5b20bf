// A desktop opened for the tests of the row operations, with helpers that
// make and inspect rows directly through the database layer, so the
// operations under test are checked against the stored rows themselves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/desktop_db.h"
#include "store/records.h"
#include "tests/store/store_testing.h"

namespace rowtest {

// ItemType codes used by the tests.
constexpr LONG kStack = 1;
constexpr LONG kWeb = 3;
constexpr LONG kImage = 5;
constexpr LONG kPdf = 8;

class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenDesktop(false); }
  // Opens the desktop again, as a network desktop when `useLocal`.
  void OpenDesktop(bool useLocal);

  CAdoConnection& Main() { return *m_db.MainConnection(); }
  void Exec(const std::string& sql);
  void ExecLocal(const std::string& sql);
  long long Scalar(const std::string& sql) { return storetest::Scalar(Main(), sql); }
  // The ItemNos a query gives, in its order.
  std::vector<LONG> Numbers(const std::string& sql);

  // A document row of a folder (top level) or a page row of a stack.
  LONG AddDoc(LONG folder, const std::string& title, const std::string& ext = "pdf",
              LONG type = kPdf, double date = 39000.5, LONG mother = 0, LONG page = 0);
  // A stack row with `pages` page rows titled "<title>-1", "<title>-2" ...
  LONG AddStack(LONG folder, const std::string& title, int pages, LONG current = 1);
  // The stack's page ItemNos ordered by PageNo, and their PageNos.
  std::vector<LONG> Pages(LONG stack);
  std::vector<LONG> PageNumbers(LONG stack);
  LONG Column(LONG itemNo, const char* column);
  void AddThumb(LONG item, LONG width, LONG height, const std::vector<BYTE>& data = {});
  void AddPos(LONG item, LONG index, LONG x, LONG y);
  void AddLocalPos(LONG item, LONG index, LONG x, LONG y);
  void AddText(LONG item, const std::string& text);
  void AddAnnotation(LONG item, const std::string& line);

  storetest::Desktop m_desktop;
  CDesktopDb m_db;
};

}  // namespace rowtest
