// The desktop's rows as another program reads them: the desktop's file
// opened read-only while the program under test runs, the thumbnails'
// file attached beside it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

namespace e2e {

struct Row {
  LONG itemNo = 0;
  std::string title, ext;
  LONG type = 0, folder = 0, mother = 0, page = 0, flag = 0;
  LONG thumbX = 0, thumbY = 0;
  LONG posX = 0, posY = 0;
  std::string creator;
};

inline std::vector<Row> ReadRows(const std::string& posixDb) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << posixDb;
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  // The thumbnails have a file of their own next to the desktop's.
  const std::string thumbs = std::filesystem::path(posixDb).parent_path() / "qx7thumb.mdb";
  char* attach = sqlite3_mprintf("ATTACH DATABASE %Q AS th", thumbs.c_str());
  if (sqlite3_exec(db, attach, nullptr, nullptr, nullptr) != SQLITE_OK)
    ADD_FAILURE() << sqlite3_errmsg(db);
  sqlite3_free(attach);
  const char* sql =
      "SELECT i.ItemNo, i.Title, i.Ext, i.ItemType, i.FolderNo, i.MotherItemNo, i.PageNo,"
      " i.ExtFlag, t.ThumbSizeX, t.ThumbSizeY,"
      " (SELECT ThumbPosX FROM ThumbPos p WHERE p.ItemNo = i.ItemNo ORDER BY ThumbIndex LIMIT 1),"
      " (SELECT ThumbPosY FROM ThumbPos p WHERE p.ItemNo = i.ItemNo ORDER BY ThumbIndex LIMIT 1),"
      " i.Creator FROM ItemMST i LEFT JOIN th.ThumbMST t ON t.ItemNo = i.ItemNo ORDER BY i.ItemNo";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
      };
      auto number = [&](int column) {
        return static_cast<LONG>(sqlite3_column_int(statement, column));
      };
      row.itemNo = number(0);
      row.title = text(1);
      row.ext = text(2);
      row.type = number(3);
      row.folder = number(4);
      row.mother = number(5);
      row.page = number(6);
      row.flag = number(7);
      row.thumbX = number(8);
      row.thumbY = number(9);
      row.posX = number(10);
      row.posY = number(11);
      row.creator = text(12);
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

inline const Row* FindRow(const std::vector<Row>& rows, const std::string& title, LONG folder) {
  for (const Row& row : rows)
    if (row.title == title && row.folder == folder) return &row;
  return nullptr;
}

}  // namespace e2e
