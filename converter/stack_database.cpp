#include "converter/stack_database.h"

#include <cfenv>
#include <cstdio>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"

using common::CharLengthAt;
using common::EndsWithCharSjis;
using common::FindLastSjis;
using platform::jet::JetTableData;
using platform::jet::JetValue;

namespace {

using platform::jet::JetUse;
constexpr JetUse kNumber = JetUse::Number, kDate = JetUse::Date, kText = JetUse::Text,
                 kBytes = JetUse::Bytes;

// The tables the reader reads, with the columns it binds: a table without
// one of them cannot be read.
struct TableColumns {
  const char* name;
  std::vector<std::pair<const char*, JetUse>> columns;
};
const TableColumns kTables[] = {
    {"StackMST",
     {{"StackNo", kNumber},
      {"StackTitle", kText},
      {"OfficialDate", kNumber},
      {"LastModifiedDate", kNumber},
      {"LastAccessedDate", kNumber},
      {"CurPageNo", kNumber},
      {"StackPosX", kNumber},
      {"StackPosY", kNumber}}},
    {"ItemMST",
     {{"ItemNo", kNumber},
      {"ItemTitle", kText},
      {"ItemExt", kText},
      {"ImageLevel", kNumber},
      {"OLELevel", kNumber},
      {"FullTextLevel", kNumber},
      {"TextExt", kText},
      {"OfficialDate", kNumber},
      {"LastModifiedDate", kNumber},
      {"LastAccessedDate", kNumber},
      {"StackNo", kNumber},
      {"PageNo", kNumber},
      {"SingleItemPosX", kNumber},
      {"SingleItemPosY", kNumber}}},
    {"ThumbMST",
     {{"ItemNo", kNumber},
      {"ThumbDateTime", kDate},
      {"ThumbSizeX", kNumber},
      {"ThumbSizeY", kNumber},
      {"ThumbData", kBytes}}},
    {"AnnBoxMST",
     {{"ID", kNumber},
      {"ItemNo", kNumber},
      {"AnnType", kNumber},
      {"BoxTop", kNumber},
      {"BoxLeft", kNumber},
      {"BoxBottom", kNumber},
      {"BoxRight", kNumber},
      {"FontName", kText},
      {"FontSize", kNumber},
      {"FontBold", kNumber},
      {"FontItalic", kNumber},
      {"FontUnderline", kNumber},
      {"FontStrikeOut", kNumber},
      {"FontCharSet", kNumber},
      {"FontFamily", kNumber},
      {"AnnParam1", kNumber},
      {"AnnParam2", kNumber},
      {"AnnParam3", kNumber},
      {"ForeColor", kNumber},
      {"BackColor", kNumber},
      {"BoxString", kText}}},
    {"CreatorMST", {{"ItemNo", kNumber}, {"Creator", kText}}},
    {"KeywordMST", {{"ItemNo", kNumber}, {"Keyword", kText}}},
    {"CommentMST", {{"ItemNo", kNumber}, {"Comment", kText}}},
};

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
    if (c == '\x01')
      c = '\'';
    else if (c == '\x02')
      c = '|';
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
  auto db = platform::jet::CJetFile::Open(path + "\\info.mdb", error, m_wait);
  if (!db) return Fail(STACK_DAO, "DAOのエラーです。:OpenFolder");
  m_tables.clear();
  m_damagedRows = m_unreadRows = m_unreadPages = 0;
  for (const TableColumns& table : kTables) {
    const char* name = table.name;
    JetTableData data;
    bool complete = db->ReadTable(name, data, error);
    for (const auto& [column, use] : table.columns) complete = complete && data.Gives(column, use);
    if (!complete) {
      m_tables.clear();
      return Fail(STACK_DAO, "DAOのエラーです。:OpenFolder");
    }
    m_unreadRows += data.damagedRows;
    m_unreadPages += data.unreadPages;
    // A row without its key cannot be placed; it is left out and counted.
    const char* key = std::string(name) == "StackMST" ? "StackNo" : "ItemNo";
    std::vector<std::vector<JetValue>> kept;
    for (auto& row : data.rows) {
      if (IsNull(data, row, key))
        ++m_damagedRows;
      else
        kept.push_back(std::move(row));
    }
    data.rows = std::move(kept);
    m_tables.emplace_back(name, std::move(data));
  }
  m_db = std::move(db);
  BuildIndexes();
  m_folder = path;
  m_stackPos = m_singlePos = m_annPos = -1;
  m_result = STACK_OK;
  return STACK_OK;
}

void CStackDatabase::BuildIndexes() {
  m_thumbRows.clear();
  m_pageRows.clear();
  m_stackCounts.clear();
  m_attributeRows.clear();
  m_boxRows.clear();
  m_singleRows.clear();
  const JetTableData& items = *Table("ItemMST");
  m_handedOut.assign(items.rows.size(), false);
  for (size_t i = 0; i < items.rows.size(); ++i) {
    const auto& row = items.rows[i];
    if (IsNull(items, row, "StackNo")) {
      m_singleRows.push_back(i);
      continue;
    }
    const LONG stack = Long(items, row, "StackNo");
    ++m_stackCounts[stack];
    if (!IsNull(items, row, "PageNo"))
      m_pageRows.emplace(std::make_pair(stack, Long(items, row, "PageNo")), i);
  }
  const JetTableData& thumbs = *Table("ThumbMST");
  for (size_t i = 0; i < thumbs.rows.size(); ++i)
    m_thumbRows.emplace(Long(thumbs, thumbs.rows[i], "ItemNo"), i);
  for (const char* name : {"Creator", "Keyword", "Comment"}) {
    const JetTableData& t = *Table((std::string(name) + "MST").c_str());
    auto& index = m_attributeRows[name];
    for (size_t i = 0; i < t.rows.size(); ++i) index.emplace(Long(t, t.rows[i], "ItemNo"), i);
  }
  const JetTableData& boxes = *Table("AnnBoxMST");
  for (size_t i = 0; i < boxes.rows.size(); ++i)
    m_boxRows[Long(boxes, boxes.rows[i], "ItemNo")].push_back(i);
}

int CStackDatabase::CloseFolder() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "すでにDBがクローズされています: CloseFolder");
  if (m_singlePos >= 0 && PostSingleItem() != STACK_OK) return m_result;
  if (m_stackPos >= 0 && PostStack() != STACK_OK) return m_result;
  if (m_annPos >= 0 && GetAnnBoxPost() != STACK_OK) return m_result;
  m_db.reset();
  m_tables.clear();
  m_handedOut.clear();
  m_folder.clear();
  return STACK_OK;
}

std::uint64_t CStackDatabase::GetUnreachedItems() const {
  std::uint64_t count = 0;
  for (bool handedOut : m_handedOut) count += handedOut ? 0 : 1;
  return count;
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
    return Fail(STACK_NOT_OPEN,
                "DBがオープンされていないか、FirstStackを呼び出していません。: GetNextStack");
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
  auto count = m_stackCounts.find(info.StackNo);
  info.PageCount = count == m_stackCounts.end() ? 0 : count->second;
  *end = 0;
  ++m_stackPos;
  return STACK_OK;
}

int CStackDatabase::PostStack() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_stackPos < 0)
    return Fail(STACK_LIST_STATE, "DBがオープンされていません。: PostStack");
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
  if (m_singlePos >= static_cast<long>(m_singleRows.size())) {
    info.ItemNo = 0;
    *end = 1;
    return STACK_OK;
  }
  m_handedOut[m_singleRows[m_singlePos]] = true;
  CopyItemInfo(t.rows[m_singleRows[m_singlePos]], info);
  *end = 0;
  ++m_singlePos;
  return STACK_OK;
}

int CStackDatabase::PostSingleItem() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_singlePos < 0)
    return Fail(STACK_LIST_STATE, "DBがオープンされていません。: PostSingleItem");
  m_singlePos = -1;
  return STACK_OK;
}

int CStackDatabase::Stack2Item(LONG stackNo, LONG page, ItemInfo& info) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_NOT_OPEN, "DBがオープンされていません。: Stack2Item");
  auto found = m_pageRows.find({stackNo, page});
  if (found != m_pageRows.end()) {
    m_handedOut[found->second] = true;
    CopyItemInfo(Table("ItemMST")->rows[found->second], info);
    return STACK_OK;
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
  const auto& index = m_attributeRows[name];
  auto found = index.find(itemNo);
  if (found != index.end()) text = UnescapeDbText(Text(*t, t->rows[found->second], name.c_str()));
  return STACK_OK;
}

int CStackDatabase::GetThumbInfo(LONG itemNo, StackThumbRecord& thumb, LONG* found) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db) return Fail(STACK_DAO, "DAOエラーです。: GetThumbInfo");
  const JetTableData& t = *Table("ThumbMST");
  thumb.ItemNo = itemNo;
  const int d = t.Column("ThumbDateTime");
  const int b = t.Column("ThumbData");
  if (auto hit = m_thumbRows.find(itemNo); hit != m_thumbRows.end()) {
    const auto& row = t.rows[hit->second];
    thumb.ThumbDateTime = d < 0 || row[d].isNull ? 0 : row[d].number;
    thumb.ThumbSizeX = Long(t, row, "ThumbSizeX");
    thumb.ThumbSizeY = Long(t, row, "ThumbSizeY");
    if (b >= 0)
      thumb.ThumbData.assign(row[b].bytes.begin(), row[b].bytes.end());
    else
      thumb.ThumbData.clear();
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
  if (m_annPos >= 0)
    return Fail(STACK_LIST_STATE, "GetAnnBoxFirstが呼ばれています。: GetAnnBoxFirst");
  m_annPos = 0;
  m_annItemNo = itemNo;
  m_annIndex = 0;
  return STACK_OK;
}

int CStackDatabase::GetAnnBoxNext(AnnBoxInfo& box) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (!m_db || m_annPos < 0)
    return Fail(STACK_LIST_STATE, "GetAnnBoxFirstが呼ばれていません。: GetAnnBoxNext");
  const JetTableData& t = *Table("AnnBoxMST");
  auto rows = m_boxRows.find(m_annItemNo);
  if (rows == m_boxRows.end() || m_annIndex >= rows->second.size()) {
    box.ItemNo = 0;
    return STACK_OK;
  }
  const auto& row = t.rows[rows->second[m_annIndex++]];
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
  if (m_annPos < 0)
    return Fail(STACK_LIST_STATE, "GetAnnBoxFirstが呼ばれていません。: GetAnnBoxPost");
  m_annPos = -1;
  return STACK_OK;
}
