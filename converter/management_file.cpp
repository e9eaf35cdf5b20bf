#include "converter/management_file.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>

#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "converter/stack_database.h"
#include "store/desktop_db.h"

using platform::jet::CJetFile;
using platform::jet::JetValue;

namespace {

using Row = std::vector<JetValue>;
using Table = platform::jet::JetTableData;

const JetValue* Field(const Table& t, const Row& row, const char* column) {
  int c = t.Column(column);
  return c < 0 ? nullptr : &row[c];
}
LONG Long(const Table& t, const Row& row, const char* column) {
  const JetValue* v = Field(t, row, column);
  return !v || v->isNull ? 0 : static_cast<LONG>(v->integer);
}
double Date(const Table& t, const Row& row, const char* column) {
  const JetValue* v = Field(t, row, column);
  return !v || v->isNull ? 0 : v->number;
}
std::string Text(const Table& t, const Row& row, const char* column) {
  const JetValue* v = Field(t, row, column);
  return !v || v->isNull ? std::string() : v->text;
}
void SetLong(Table& t, Row& row, const char* column, LONG value) {
  int c = t.Column(column);
  if (c < 0) {
    t.columns.push_back(column);
    for (auto& r : t.rows) r.emplace_back();
    c = static_cast<int>(t.columns.size()) - 1;
  }
  row[c].isNull = false;
  row[c].integer = value;
  row[c].number = value;
}
void Index(const Table& t, std::unordered_map<LONG, size_t>& index) {
  index.clear();
  for (size_t i = 0; i < t.rows.size(); ++i) index.emplace(Long(t, t.rows[i], "ItemNo"), i);
}
const Row* Find(const Table& t, const std::unordered_map<LONG, size_t>& index, LONG itemNo) {
  auto hit = index.find(itemNo);
  return hit == index.end() ? nullptr : &t.rows[hit->second];
}

using platform::jet::JetUse;
struct Need {
  const char* column;
  JetUse use;
};
constexpr JetUse kNumber = JetUse::Number, kDate = JetUse::Date, kText = JetUse::Text,
                 kBytes = JetUse::Bytes;
// The columns of the tables as the reader binds them; ItemMST's ExtFlag and
// AccessDateTime come with schema versions 3 and 4.
const std::vector<Need> kFolderColumns = {
    {"FolderNo", kNumber}, {"MediaID", kNumber}, {"Path", kText},     {"Label", kText},
    {"ReadOnly", kNumber}, {"Desktop", kNumber}, {"ExtFlag", kNumber}};
const std::vector<Need> kItemColumns = {
    {"ItemNo", kNumber}, {"FolderNo", kNumber},   {"MotherItemNo", kNumber},
    {"PageNo", kNumber}, {"Title", kText},        {"ItemType", kNumber},
    {"Ext", kText},      {"ItemDateTime", kDate}, {"Creator", kText},
    {"Comment", kText}};
const std::vector<Need> kThumbColumns = {{"ItemNo", kNumber},
                                         {"ThumbDateTime", kDate},
                                         {"ThumbSizeX", kNumber},
                                         {"ThumbSizeY", kNumber},
                                         {"ThumbData", kBytes}};
const std::vector<Need> kPositionColumns = {
    {"ItemNo", kNumber}, {"ThumbPosX", kNumber}, {"ThumbPosY", kNumber}};
const std::vector<Need> kTextColumns = {
    {"ItemNo", kNumber}, {"TextDateTime", kDate}, {"TextData", kBytes}};
const std::vector<Need> kAnnotationColumns = {{"ItemNo", kNumber}, {"AnnData", kText}};

// The first column of `needs` the table lacks (or holds in a type that does
// not give what is read from it), null when it has them all.
const char* MissingColumn(const Table& t, const std::vector<Need>& needs) {
  for (const Need& n : needs)
    if (!t.Gives(n.column, n.use)) return n.column;
  return nullptr;
}

}  // namespace

bool CManagementFile::Fail(const std::string& text) {
  m_errorText = text;
  return false;
}

bool CManagementFile::FailRead(const std::string& file, const std::string& text) {
  if (!m_cancelled) m_failedFile = file;
  return Fail(text);
}

platform::jet::JetWait CManagementFile::ReadWait() {
  if (!m_messages) return {};
  return [this] {
    if (!m_messages->Wait()) m_cancelled = true;
    return !m_cancelled;
  };
}

void CManagementFile::Message(const std::string& text) {
  if (m_messages) m_messages->Error(text);
}

bool CManagementFile::Open(const std::string& /*userName*/, const std::string& localPath,
                           const std::string& mgmtPath, bool shared) {
  std::feclearexcept(FE_ALL_EXCEPT);
  m_cancelled = false;
  m_failedFile.clear();
  m_damagedFiles.clear();
  if (localPath.empty() || mgmtPath.empty()) return Fail("空文字列が指定されました");
  if (GetFileState(localPath) != 0 || GetFileState(mgmtPath) != 0) {
    if (shared) return false;
    return Fail("管理ファイルが存在していません。");
  }
  std::string error;
  auto db = CJetFile::Open(mgmtPath, error, ReadWait());
  if (!db) {
    if (shared && !m_cancelled)
      Message("ネットワーク先の管理ファイルが何らかの原因で壊れています。");
    return FailRead(mgmtPath, error);
  }
  m_damagedRows = m_unreadRows = m_unreadPages = 0;
  auto counted = [this](const std::string& file, const Table& t) {
    m_unreadRows += t.damagedRows;
    m_unreadPages += t.unreadPages;
    if ((t.damagedRows || t.unreadPages) &&
        std::find(m_damagedFiles.begin(), m_damagedFiles.end(), file) == m_damagedFiles.end())
      m_damagedFiles.push_back(file);
  };
  // A table without a column the reader binds cannot be read at all.
  auto complete = [this](const std::string& file, const char* name, const Table& t,
                         const std::vector<Need>& needs) {
    if (const char* missing = MissingColumn(t, needs)) {
      FailRead(file, std::string("テーブルの列を読み込めません: ") + name + "." + missing);
      return false;
    }
    return true;
  };
  Table sysEnv;
  if (!db->ReadTable("SysEnv", sysEnv, error)) return FailRead(mgmtPath, error);
  if (sysEnv.rows.empty()) return false;
  if (!complete(mgmtPath, "SysEnv", sysEnv, {{"DatabaseVersion", kNumber}})) return false;
  counted(mgmtPath, sysEnv);
  m_storedVersion = Long(sysEnv, sysEnv.rows[0], "DatabaseVersion");
  std::vector<Need> itemColumns = kItemColumns;
  if (m_storedVersion >= 3) itemColumns.push_back({"ExtFlag", kNumber});
  if (m_storedVersion >= 4) itemColumns.push_back({"AccessDateTime", kDate});
  struct {
    const char* name;
    Table* table;
    bool needed;
    const std::vector<Need>& columns;
  } tables[] = {{"FolderMST", &m_folders, true, kFolderColumns},
                {"ItemMST", &m_items, true, itemColumns},
                {"ThumbMST", &m_thumbs, true, kThumbColumns},
                {"ThumbPos", &m_positions, m_storedVersion >= 2, kPositionColumns},
                {"TextMST", &m_texts, true, kTextColumns},
                {"AnnMST", &m_annotations, true, kAnnotationColumns}};
  for (auto& t : tables) {
    *t.table = Table{};
    if (!t.needed && !db->HasTable(t.name)) continue;
    if (!db->ReadTable(t.name, *t.table, error)) return FailRead(mgmtPath, error);
    if (!complete(mgmtPath, t.name, *t.table, t.columns)) return false;
    counted(mgmtPath, *t.table);
  }
  // Rows without their number cannot be placed; they are counted.
  Table kept = m_items;
  kept.rows.clear();
  for (auto& row : m_items.rows) {
    const JetValue* no = Field(m_items, row, "ItemNo");
    if (!no || no->isNull)
      ++m_damagedRows;
    else
      kept.rows.push_back(std::move(row));
  }
  m_items = std::move(kept);

  m_localPositions = Table{};
  m_thumbCache = Table{};
  if (shared || m_storedVersion == 1) {
    auto local = CJetFile::Open(localPath, error, ReadWait());
    if (!local) {
      if (m_cancelled) return Fail(error);
      // The local file is kept: it may only be locked or out of reach for
      // a moment, and deleting it would lose the user's positions.
      if (shared) {
        Message("管理ファイルが何らかの原因で壊れました。");
        return FailRead(localPath, error);
      }
    } else {
      if (local->HasTable("ThumbPos")) {
        if (!local->ReadTable("ThumbPos", m_localPositions, error))
          return FailRead(localPath, error);
        if (!complete(localPath, "ThumbPos", m_localPositions, kPositionColumns)) return false;
        counted(localPath, m_localPositions);
      }
      if (local->HasTable("ThumbCache")) {
        if (!local->ReadTable("ThumbCache", m_thumbCache, error)) return FailRead(localPath, error);
        if (!complete(localPath, "ThumbCache", m_thumbCache, kThumbColumns)) return false;
        counted(localPath, m_thumbCache);
      }
    }
  }
  if (!Upgrade(m_storedVersion)) return false;
  BuildIndexes();
  m_shared = shared;
  m_open = true;
  m_folderPos = m_itemPos = -1;
  return true;
}

bool CManagementFile::Upgrade(LONG version) {
  if (version < 1 || version > 4) return true;
  if (version <= 1) {
    // The thumbnail positions move from the local file into the
    // management file.
    if (m_localPositions.columns.empty()) return Fail("ThumbPosを移行できません。");
    m_positions = m_localPositions;
  }
  if (version <= 2) {
    for (auto& row : m_items.rows) SetLong(m_items, row, "ExtFlag", 0);
    const int data = m_annotations.Column("AnnData");
    if (data >= 0) {
      for (auto& row : m_annotations.rows) {
        std::string& line = row[data].text;
        if (line.empty() || line[0] != '0') continue;
        AnnotationItem item;
        if (!ParseAnnotationLine(line.c_str(), item)) continue;
        item.Option |= 1;
        FormatAnnotationLine(item, line);
      }
    }
  }
  for (auto& row : m_items.rows) {
    const std::string ext = MakeLowerSjis(Text(m_items, row, "Ext"));
    if ((version <= 2 && ext == "ppt") || (version <= 3 && ext == "csv") || ext == "jtt")
      SetLong(m_items, row, "ItemType", 4);
  }
  return true;
}

void CManagementFile::BuildIndexes() {
  Index(m_thumbs, m_thumbRows);
  Index(m_thumbCache, m_cacheRows);
  Index(m_positions, m_positionRows);
  Index(m_localPositions, m_localPositionRows);
  Index(m_texts, m_textRows);
  m_annotationRows.clear();
  for (size_t i = 0; i < m_annotations.rows.size(); ++i)
    m_annotationRows[Long(m_annotations, m_annotations.rows[i], "ItemNo")].push_back(i);
  m_folderItems.clear();
  m_pageRows.clear();
  m_handedOut.assign(m_items.rows.size(), false);
  for (size_t i = 0; i < m_items.rows.size(); ++i) {
    const Row& row = m_items.rows[i];
    const LONG mother = Long(m_items, row, "MotherItemNo");
    if (mother == 0)
      m_folderItems[Long(m_items, row, "FolderNo")].push_back(i);
    else
      m_pageRows[mother].push_back(i);
  }
}

bool CManagementFile::Close() {
  std::feclearexcept(FE_ALL_EXCEPT);
  m_open = false;
  m_folderPos = m_itemPos = -1;
  m_folders = m_items = m_thumbs = m_positions = m_texts = m_annotations = Table{};
  m_localPositions = m_thumbCache = Table{};
  m_handedOut.clear();
  return true;
}

std::uint64_t CManagementFile::GetUnreachedItems() const {
  std::uint64_t count = 0;
  for (bool handedOut : m_handedOut) count += handedOut ? 0 : 1;
  return count;
}

bool CManagementFile::FirstFolder() {
  if (!m_open) return Fail(kDbNotOpenText);
  m_folderPos = 0;
  return true;
}

bool CManagementFile::NextFolder(FolderRecord& folder, LONG* end) {
  if (m_folderPos < 0) return Fail("Firstが実行されていません。");
  if (m_folderPos >= static_cast<long>(m_folders.rows.size())) {
    folder.FolderNo = -1;
    *end = 1;
    return true;
  }
  const Row& row = m_folders.rows[m_folderPos++];
  folder.FolderNo = Long(m_folders, row, "FolderNo");
  folder.MediaID = Long(m_folders, row, "MediaID");
  folder.Path = UnescapeDbText(Text(m_folders, row, "Path"));
  folder.Label = UnescapeDbText(Text(m_folders, row, "Label"));
  folder.Desktop = Long(m_folders, row, "Desktop") ? 1 : 0;
  folder.ReadOnly = Long(m_folders, row, "ReadOnly") ? 1 : 0;
  folder.ExtFlag = Long(m_folders, row, "ExtFlag");
  *end = 0;
  return true;
}

bool CManagementFile::PostFolder() {
  if (m_folderPos < 0) return Fail("Firstが実行されていません。");
  m_folderPos = -1;
  return true;
}

bool CManagementFile::FirstItem(LONG folderNo) {
  if (m_itemPos >= 0) return Fail("すでにFirstが実行されています。");
  m_itemPos = 0;
  m_itemFolder = folderNo;
  auto list = m_folderItems.find(folderNo);
  m_itemList = list == m_folderItems.end() ? nullptr : &list->second;
  return true;
}

void CManagementFile::ReadItemRow(const Row& row, ItemRecord& item) const {
  item.ItemNo = Long(m_items, row, "ItemNo");
  item.Title = UnescapeDbText(Text(m_items, row, "Title"));
  item.Ext = UnescapeDbText(Text(m_items, row, "Ext"));
  item.ItemType = Long(m_items, row, "ItemType");
  item.ItemDateTime = COleDateTime(Date(m_items, row, "ItemDateTime"));
  const double access = Date(m_items, row, "AccessDateTime");
  item.AccessDateTime = access == 0 ? item.ItemDateTime : COleDateTime(access);
  item.FolderNo = Long(m_items, row, "FolderNo");
  item.MotherItemNo = Long(m_items, row, "MotherItemNo");
  item.PageNo = Long(m_items, row, "PageNo");
  item.Creator = UnescapeDbText(Text(m_items, row, "Creator"));
  item.Comment = UnescapeDbText(Text(m_items, row, "Comment"));
  item.ExtFlag = Long(m_items, row, "ExtFlag");
}

bool CManagementFile::NextItem(ItemRecord& item, LONG* end) {
  if (m_itemPos < 0) return Fail("Firstが実行されていません。");
  // Two folder rows of one number would both list the same documents.
  while (m_itemList && m_itemPos < static_cast<long>(m_itemList->size()) &&
         m_handedOut[(*m_itemList)[m_itemPos]])
    ++m_itemPos;
  if (m_itemList && m_itemPos < static_cast<long>(m_itemList->size())) {
    const size_t index = (*m_itemList)[m_itemPos++];
    m_handedOut[index] = true;
    const Row& row = m_items.rows[index];
    ReadItemRow(row, item);
    item.PageCount = item.ItemType == 1 ? GetPageCount(item.ItemNo) : 0;
    *end = 0;
    return true;
  }
  item.ItemNo = -1;
  *end = 1;
  return true;
}

bool CManagementFile::PostItem() {
  if (m_itemPos < 0) return Fail("Firstが実行されていません。");
  m_itemPos = -1;
  return true;
}

LONG CManagementFile::GetPageCount(LONG stackNo) {
  auto pages = m_pageRows.find(stackNo);
  return pages == m_pageRows.end() ? 0 : static_cast<LONG>(pages->second.size());
}

bool CManagementFile::GetPage(LONG stackNo, LONG page, ItemRecord& item) {
  if (auto pages = m_pageRows.find(stackNo); pages != m_pageRows.end()) {
    for (size_t i : pages->second) {
      if (Long(m_items, m_items.rows[i], "PageNo") == page && !m_handedOut[i]) {
        m_handedOut[i] = true;
        ReadItemRow(m_items.rows[i], item);
        return true;
      }
    }
  }
  char text[96];
  std::snprintf(text, sizeof text, "指定されたPage(%d)が存在していません。",
                static_cast<int>(page));
  return Fail(text);
}

bool CManagementFile::GetThumb(ThumbRecord& thumb, LONG* found) {
  const Row* row = m_shared ? Find(m_thumbCache, m_cacheRows, thumb.ItemNo) : nullptr;
  const Table& t = row ? m_thumbCache : m_thumbs;
  if (!row) row = Find(m_thumbs, m_thumbRows, thumb.ItemNo);
  *found = row ? 1 : 0;
  thumb.ThumbData.clear();
  thumb.ThumbSizeX = thumb.ThumbSizeY = 0;
  if (!row) return true;
  thumb.ThumbDateTime = COleDateTime(Date(t, *row, "ThumbDateTime"));
  thumb.ThumbSizeX = Long(t, *row, "ThumbSizeX");
  thumb.ThumbSizeY = Long(t, *row, "ThumbSizeY");
  if (const JetValue* data = Field(t, *row, "ThumbData"))
    thumb.ThumbData.assign(data->bytes.begin(), data->bytes.end());
  return true;
}

bool CManagementFile::GetThumbPos(ThumbPosRecord& pos, LONG* found) {
  const Table& t = m_shared ? m_localPositions : m_positions;
  const Row* row = Find(t, m_shared ? m_localPositionRows : m_positionRows, pos.ItemNo);
  *found = row ? 1 : 0;
  if (row) {
    pos.ThumbPosX = Long(t, *row, "ThumbPosX");
    pos.ThumbPosY = Long(t, *row, "ThumbPosY");
  }
  return true;
}

bool CManagementFile::GetText(TextRecord& text, LONG* found) {
  const Row* row = Find(m_texts, m_textRows, text.ItemNo);
  *found = row ? 1 : 0;
  if (!row) return true;
  text.TextDateTime = COleDateTime(Date(m_texts, *row, "TextDateTime"));
  text.TextData.clear();
  if (const JetValue* data = Field(m_texts, *row, "TextData")) {
    const auto& b = data->bytes;
    size_t n = 0;
    while (n < b.size() && b[n] != 0) ++n;
    text.TextData.assign(b.begin(), b.begin() + n);
  }
  return true;
}

bool CManagementFile::GetAnnotations(LONG itemNo, std::vector<std::string>& lines) {
  lines.clear();
  if (auto rows = m_annotationRows.find(itemNo); rows != m_annotationRows.end())
    for (size_t i : rows->second)
      lines.push_back(Text(m_annotations, m_annotations.rows[i], "AnnData"));
  return true;
}
