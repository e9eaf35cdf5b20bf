#include "converter/stack_database.h"

#include <cfenv>
#include <cstdio>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"

using platform::jet::JetTableData;
using platform::jet::JetValue;
using common::CharLengthAt;
using common::EndsWithCharSjis;
using common::FindLastSjis;

namespace {

const char* const kTables[] = {"StackMST", "ItemMST", "ThumbMST", "AnnBoxMST",
                               "CreatorMST", "KeywordMST", "CommentMST"};


// A copy cut to at most `limit` bytes without splitting a double-byte
// character.
std::string CutSjis(const std::string& text, size_t limit) {
  size_t end = 0;
  while (end < text.size()) {
    size_t next = end + CharLengthAt(text, end);
    if (next > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

LONG Long(const JetTableData& t, const std::vector<JetValue>& row, const char* column) {
  int c = t.Column(column);
  return c < 0 || row[c].isNull ? 0 : static_cast<LONG>(row[c].integer);
}

bool IsNull(const JetTableData& t, const std::vector<JetValue>& row, const char* column) {
  int c = t.Column(column);
  return c < 0 || row[c].isNull;
}

std::string Text(const JetTableData& t, const std::vector<JetValue>& row, const char* column) {
  int c = t.Column(column);
  return c < 0 || row[c].isNull ? std::string() : row[c].text;
}

}  // namespace

std::string UnescapeDbText(std::string text) {
  for (char& c : text) {
    if (c == '\x01') c = '\'';
    else if (c == '\x02') c = '|';
  }
  return text;
}

CStackDatabase::~CStackDatabase() {
  if (m_db) CloseFolder();
}

int CStackDatabase::Fail(int code, const std::string& text) {
  m_result = code;
  m_errorText = text;
  return code;
}

const JetTableData* CStackDatabase::Table(const char* name) {
  for (const auto& [n, t] : m_tables)
    if (n == name) return &t;
  return nullptr;
}

int CStackDatabase::OpenFolder(const std::string& folder, bool /*readOnly*/) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (folder.empty()) return Fail(STACK_BAD_ARGUMENT, "空文字列が指定されました :OpenFolder");
  if (m_db) return Fail(STACK_ALREADY_OPEN, "すでにDBがオープンされています。:OpenFolder");
  std::string path = folder;
  if (EndsWithCharSjis(path, '\\')) path.pop_back();
  std::string error;
  auto db = platform::jet::CJetFile::Open(path + "\\info.mdb", error);
  if (!db) return Fail(STACK_DAO, "DAOのエラーです。:OpenFolder");
  m_tables.clear();
  m_damagedRows = 0;
  for (const char* name : kTables) {
    JetTableData data;
    if (!db->ReadTable(name, data, error)) {
      m_tables.clear();
      return Fail(STACK_DAO, "DAOのエラーです。:OpenFolder");
    }
    // A row without its key cannot be placed; it is left out and counted.
    const char* key = std::string(name) == "StackMST" ? "StackNo" : "ItemNo";
    if (data.Column(key) < 0) {
      m_tables.clear();
      return Fail(STACK_DAO, "DAOのエラーです。:OpenFolder");
    }
    std::vector<std::vector<JetValue>> kept;
    for (auto& row : data.rows) {
      if (IsNull(data, row, key)) ++m_damagedRows;
      else kept.push_back(std::move(row));
    }
    data.rows = std::move(kept);
    m_tables.emplace_back(name, std::move(data));
  }
  m_db = std::move(db);
  m_folder = path;
  m_stackPos = m_singlePos = m_annPos = -1;
  m_result = STACK_OK;
  return STACK_OK;
}

int CStackDatabase::CloseFolder() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "すでにDBがクローズされています: CloseFolder");
  if (m_singlePos >= 0 && PostSingleItem() != STACK_OK) return m_result;
  if (m_stackPos >= 0 && PostStack() != STACK_OK) return m_result;
  if (m_annPos >= 0 && GetAnnBoxPost() != STACK_OK) return m_result;
  m_db.reset();
  m_tables.clear();
  m_folder.clear();
  return STACK_OK;
}

int CStackDatabase::GetFirstStack() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "DBがオープンされていません。: GetFirstStack");
  if (m_stackPos < 0) m_stackPos = 0;
  return STACK_OK;
}

int CStackDatabase::GetNextStack(StackInfo& info, LONG* end) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_stackPos < 0)
    return Fail(STACK_NOT_OPEN, "DBがオープンされていないか、FirstStackを呼び出していません。: GetNextStack");
  const JetTableData& t = *Table("StackMST");
  if (m_stackPos >= static_cast<long>(t.rows.size())) {
    info.StackNo = 0;
    *end = 1;
    return STACK_OK;
  }
  const auto& row = t.rows[m_stackPos];
  info.StackNo = Long(t, row, "StackNo");
  info.StackTitle = CutSjis(UnescapeDbText(Text(t, row, "StackTitle")), 200);
  info.OfficialDate = Long(t, row, "OfficialDate");
  info.LastModifiedDate = Long(t, row, "LastModifiedDate");
  info.LastAccessedDate = Long(t, row, "LastAccessedDate");
  info.CurPageNo = Long(t, row, "CurPageNo");
  info.StackPosX = Long(t, row, "StackPosX");
  info.StackPosY = Long(t, row, "StackPosY");
  const JetTableData& items = *Table("ItemMST");
  LONG count = 0;
  for (const auto& r : items.rows)
    if (!IsNull(items, r, "StackNo") && Long(items, r, "StackNo") == info.StackNo) ++count;
  info.PageCount = count;
  *end = 0;
  ++m_stackPos;
  return STACK_OK;
}

int CStackDatabase::PostStack() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_stackPos < 0) return Fail(STACK_LIST_STATE, "DBがオープンされていません。: PostStack");
  m_stackPos = -1;
  return STACK_OK;
}

int CStackDatabase::GetFirstSingleItem() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "DBがオープンされていません。: GetFirstSingleItem");
  if (m_singlePos < 0) m_singlePos = 0;
  return STACK_OK;
}

bool CStackDatabase::CopyItemInfo(const std::vector<JetValue>& row, ItemInfo& info) {
  const JetTableData& t = *Table("ItemMST");
  info.ItemNo = Long(t, row, "ItemNo");
  std::string title = UnescapeDbText(Text(t, row, "ItemTitle"));
  size_t dot = FindLastSjis(title, '.');
  info.Title = dot == std::string::npos ? std::string() : CutSjis(title.substr(0, dot), 200);
  info.ItemExt = CutSjis(Text(t, row, "ItemExt"), 8);
  info.ImageLevel = Long(t, row, "ImageLevel");
  info.OLELevel = Long(t, row, "OLELevel");
  info.FullTextLevel = Long(t, row, "FullTextLevel");
  info.TextExt = CutSjis(Text(t, row, "TextExt"), 8);
  info.OfficialDate = Long(t, row, "OfficialDate");
  info.LastModifiedDate = Long(t, row, "LastModifiedDate");
  info.LastAccessedDate = Long(t, row, "LastAccessedDate");
  info.SingleItemPosX = Long(t, row, "SingleItemPosX");
  info.SingleItemPosY = Long(t, row, "SingleItemPosY");
  if (IsNull(t, row, "StackNo")) {
    info.InStack = info.StackNo = info.PageNo = 0;
  } else {
    info.InStack = 1;
    info.StackNo = Long(t, row, "StackNo");
    info.PageNo = Long(t, row, "PageNo");
  }
  return true;
}

int CStackDatabase::GetSingleItemNextInfo(ItemInfo& info, LONG* end) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_singlePos < 0)
    return Fail(STACK_LIST_STATE, "DBがオープンされていません。: GetSingleItemNextInfo");
  const JetTableData& t = *Table("ItemMST");
  while (m_singlePos < static_cast<long>(t.rows.size()) && !IsNull(t, t.rows[m_singlePos], "StackNo"))
    ++m_singlePos;
  if (m_singlePos >= static_cast<long>(t.rows.size())) {
    info.ItemNo = 0;
    *end = 1;
    return STACK_OK;
  }
  CopyItemInfo(t.rows[m_singlePos], info);
  *end = 0;
  ++m_singlePos;
  return STACK_OK;
}

int CStackDatabase::PostSingleItem() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_singlePos < 0) return Fail(STACK_LIST_STATE, "DBがオープンされていません。: PostSingleItem");
  m_singlePos = -1;
  return STACK_OK;
}

int CStackDatabase::Stack2Item(LONG stackNo, LONG page, ItemInfo& info) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "DBがオープンされていません。: Stack2Item");
  const JetTableData& t = *Table("ItemMST");
  for (const auto& row : t.rows) {
    if (!IsNull(t, row, "StackNo") && !IsNull(t, row, "PageNo") && Long(t, row, "StackNo") == stackNo &&
        Long(t, row, "PageNo") == page) {
      CopyItemInfo(row, info);
      return STACK_OK;
    }
  }
  char text[160];
  std::snprintf(text, sizeof text, "指定されたStackNo(%d)のページ数(%d)が存在しません: Stack2Item",
                static_cast<int>(stackNo), static_cast<int>(page));
  return Fail(STACK_BAD_ARGUMENT, text);
}

int CStackDatabase::GetAttribute(LONG itemNo, std::string& text, const std::string& name) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "DBがオープンされていません。: GetAttribute");
  const JetTableData* t = Table((name + "MST").c_str());
  if (!t || t->Column(name) < 0) return Fail(STACK_DAO, "DAOエラーです。: GetAttribute");
  text.clear();
  for (const auto& row : t->rows) {
    if (Long(*t, row, "ItemNo") == itemNo) {
      text = UnescapeDbText(Text(*t, row, name.c_str()));
      break;
    }
  }
  return STACK_OK;
}

int CStackDatabase::GetThumbInfo(LONG itemNo, StackThumbRecord& thumb, LONG* found) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_DAO, "DAOエラーです。: GetThumbInfo");
  const JetTableData& t = *Table("ThumbMST");
  thumb.ItemNo = itemNo;
  const int d = t.Column("ThumbDateTime");
  const int b = t.Column("ThumbData");
  for (const auto& row : t.rows) {
    if (Long(t, row, "ItemNo") != itemNo) continue;
    thumb.ThumbDateTime = d < 0 || row[d].isNull ? 0 : row[d].number;
    thumb.ThumbSizeX = Long(t, row, "ThumbSizeX");
    thumb.ThumbSizeY = Long(t, row, "ThumbSizeY");
    if (b >= 0) thumb.ThumbData.assign(row[b].bytes.begin(), row[b].bytes.end());
    else thumb.ThumbData.clear();
    *found = 1;
    return STACK_OK;
  }
  thumb.ThumbSizeX = thumb.ThumbSizeY = 0;
  thumb.ThumbData.clear();
  *found = 0;
  return STACK_OK;
}

int CStackDatabase::GetAnnBoxFirst(LONG itemNo) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "DBがオープンされていません。: GetAnnBoxFirst");
  if (m_annPos >= 0) return Fail(STACK_LIST_STATE, "GetAnnBoxFirstが呼ばれています。: GetAnnBoxFirst");
  m_annPos = 0;
  m_annItemNo = itemNo;
  return STACK_OK;
}

int CStackDatabase::GetAnnBoxNext(AnnBoxInfo& box) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_annPos < 0)
    return Fail(STACK_LIST_STATE, "GetAnnBoxFirstが呼ばれていません。: GetAnnBoxNext");
  const JetTableData& t = *Table("AnnBoxMST");
  while (m_annPos < static_cast<long>(t.rows.size()) && Long(t, t.rows[m_annPos], "ItemNo") != m_annItemNo)
    ++m_annPos;
  if (m_annPos >= static_cast<long>(t.rows.size())) {
    box.ItemNo = 0;
    return STACK_OK;
  }
  const auto& row = t.rows[m_annPos++];
  box.AnnType = Long(t, row, "AnnType");
  box.ItemNo = Long(t, row, "ItemNo");
  box.BoxLeft = Long(t, row, "BoxLeft");
  box.BoxTop = Long(t, row, "BoxTop");
  box.BoxRight = Long(t, row, "BoxRight");
  box.BoxBottom = Long(t, row, "BoxBottom");
  box.FontName = UnescapeDbText(Text(t, row, "FontName"));
  box.FontSize = Long(t, row, "FontSize");
  box.FontBold = Long(t, row, "FontBold");
  box.FontItalic = Long(t, row, "FontItalic");
  box.FontUnderline = Long(t, row, "FontUnderline");
  box.FontStrikeOut = Long(t, row, "FontStrikeOut");
  box.FontCharSet = Long(t, row, "FontCharSet");
  box.FontFamily = Long(t, row, "FontFamily");
  box.ForeColor = Long(t, row, "ForeColor");
  box.BackColor = Long(t, row, "BackColor");
  box.AnnParam1 = Long(t, row, "AnnParam1");
  box.AnnParam2 = Long(t, row, "AnnParam2");
  box.AnnParam3 = Long(t, row, "AnnParam3");
  box.BoxString = UnescapeDbText(Text(t, row, "BoxString"));
  return STACK_OK;
}

int CStackDatabase::GetAnnBoxPost() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (m_annPos < 0) return Fail(STACK_LIST_STATE, "GetAnnBoxFirstが呼ばれていません。: GetAnnBoxPost");
  m_annPos = -1;
  return STACK_OK;
}
