/*
 * Builds a temporary desktop database with folders, documents and stored texts, runs searches over
 * it and reads the hits back from the hit table. SetUp opens the database first; AddFolder then
 * has to come before AddDocument when a document gets a file, because it records the number and
 * path that AddDocument looks up. Names stay CP932 with backslashes in the records and become
 * POSIX paths at the point where the disk is touched. Search chooses the folders, runs the request
 * and returns the item numbers flagged 1.
 */
#include "tests/output/search/search_testing.h"

#include <algorithm>
#include <filesystem>

#include "platform/text/cp932.h"

namespace searchtest {

void SearchDesktopTest::SetUp() {
  ASSERT_TRUE(m_db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), false))
      << m_db.GetErrorText();
}

// The backslashes are replaced after the conversion to UTF-8, not before: in CP932 the byte 0x5C
// can also be the second half of a character such as 表 (0x95 0x5C), and replacing it there would
// break the character.
std::string SearchDesktopTest::PosixOf(const std::string& cp932) const {
  std::string name = cp932;
  std::string utf8 = platform::text::ToUtf8Lossy(name);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return m_desktop.folder.Posix(utf8);
}

void SearchDesktopTest::WriteCp932File(const std::string& cp932Path, const std::string& bytes) {
  storetest::WriteFile(PosixOf(cp932Path), std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

LONG SearchDesktopTest::AddFolder(const std::string& path, LONG extFlag, bool onDisk) {
  FolderRecord folder;
  folder.Path = path;
  folder.ExtFlag = extFlag;
  EXPECT_TRUE(m_db.AddFolder(folder)) << m_db.GetErrorText();
  if (onDisk && !path.empty()) std::filesystem::create_directories(PosixOf(path));
  // The number is taken after AddFolder has run on the record, and is kept with the path for
  // AddDocument.
  m_folders.emplace_back(folder.FolderNo, path);
  return folder.FolderNo;
}

LONG SearchDesktopTest::AddDocument(LONG folder, const std::string& title, const std::string& ext,
                                    LONG type, const std::string* fileText, LONG mother,
                                    LONG page) {
  ItemRecord item;
  item.FolderNo = folder;
  item.Title = title;
  item.Ext = ext;
  item.ItemType = type;
  item.MotherItemNo = mother;
  item.PageNo = page;
  item.ItemDateTime = 39000.5;
  item.AccessDateTime = 39000.5;
  EXPECT_TRUE(m_db.AddItem(item)) << m_db.GetErrorText();
  if (fileText) {
    std::string dir;
    // A folder number that AddFolder never recorded leaves `dir` empty, so the file lands in the
    // desktop's own folder. With path "A", title "t" and ext "txt" the file is "A\t.txt".
    for (const auto& [no, path] : m_folders)
      if (no == folder) dir = path;
    WriteCp932File((dir.empty() ? "" : dir + "\\") + title + "." + ext, *fileText);
  }
  return item.ItemNo;
}

void SearchDesktopTest::StoreText(LONG itemNo, const std::string& text, double date) {
  TextRecord row;
  row.ItemNo = itemNo;
  row.TextDateTime = date;
  row.TextData = text;
  ASSERT_TRUE(m_db.WriteText(row)) << m_db.GetErrorText();
}

std::string SearchDesktopTest::StoredText(LONG itemNo, bool* found) {
  TextRecord row;
  row.ItemNo = itemNo;
  LONG have = 0;
  EXPECT_TRUE(m_db.ReadText(row, &have));
  // Lets the caller tell a missing row from a row whose text is empty.
  if (found) *found = have != 0;
  return row.TextData;
}

// Reads the current item first and overlays the fields picked by the mask, so a mask of 0x300
// takes Creator and Comment from `values`. Bits without a line here leave the field as it was
// read.
void SearchDesktopTest::SetItem(LONG itemNo, LONG mask, const ItemRecord& values) {
  ItemRecord item;
  item.ItemNo = itemNo;
  ASSERT_TRUE(m_db.GetItem(item));
  if (mask & 0x4) item.ItemDateTime = values.ItemDateTime;
  if (mask & 0x8) item.AccessDateTime = values.AccessDateTime;
  if (mask & 0x20) item.ExtFlag = values.ExtFlag;
  if (mask & 0x100) item.Creator = values.Creator;
  if (mask & 0x200) item.Comment = values.Comment;
  ASSERT_TRUE(m_db.UpdateItemFields(mask, item)) << m_db.GetErrorText();
}

SearchRequest SearchDesktopTest::Words(std::vector<std::string> words, LONG flags) {
  SearchRequest request;
  request.SearchMode = SEARCH_SCOPE_NEW;
  request.ConditionFlags = flags;
  request.Words = std::move(words);
  request.MatchMode = 3;
  request.Similarity = 100;
  return request;
}

std::vector<LONG> SearchDesktopTest::Search(SearchRequest request, bool removable) {
  SearchPlace place;
  place.desktopDir = m_desktop.folder.Win("");
  place.removable = removable;
  // A search within earlier hits keeps the folders already in the request; other modes get the
  // default folder choice.
  if (request.SearchMode != SEARCH_SCOPE_WITHIN_HITS) {
    SearchFolderChoice all;
    EXPECT_TRUE(ChooseSearchFolders(m_db, place, all, request));
  }
  LONG found = 0;
  RunSearch(m_db, request, place, m_progress, &found);
  std::vector<LONG> hits = HitsWithFlag(1);
  // The count reported by the run has to agree with the rows flagged 1 in the hit table.
  EXPECT_EQ(static_cast<size_t>(found), hits.size());
  return hits;
}

long long SearchDesktopTest::Scalar(const std::string& sql) {
  return storetest::Scalar(*m_db.MainConnection(), sql);
}

std::vector<LONG> SearchDesktopTest::HitsWithFlag(int flag) {
  std::vector<LONG> numbers;
  CAdoRecordset rs;
  const std::string sql = "SELECT ItemNo FROM [" + m_db.GetHitTableName() +
                          "] WHERE ExtFlag = " + std::to_string(flag) + " ORDER BY ItemNo";
  EXPECT_TRUE(
      rs.Open(sql.c_str(), *m_db.MainConnection(), adOpenForwardOnly, adLockReadOnly, adCmdText));
  // The IsOpen test makes a failed Open end in an empty list instead of reads from a closed
  // recordset.
  for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) numbers.push_back(rs.GetField(0L).AsLong());
  return numbers;
}

}  // namespace searchtest
