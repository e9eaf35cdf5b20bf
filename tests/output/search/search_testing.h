// A small real desktop for the search tests: folders with directories on
// disk, documents with files and stored texts, and a progress that records
// its messages and can cancel after a number of polls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/search_run.h"
#include "store/desktop_db.h"
#include "tests/store/store_testing.h"

namespace searchtest {

class CRecordingProgress : public ISearchProgress {
 public:
  void SetRange(int, int high) override { m_high = high; }
  void SetPos(int pos) override { m_pos = pos; }
  void OffsetPos(int delta) override { m_pos += delta; }
  void SetMessage(const std::string& text) override { m_messages.push_back(text); }
  bool Cancelled() override { return m_cancelAfter >= 0 && ++m_polls > m_cancelAfter; }

  int m_cancelAfter = -1;  // polls answered "go on" before a cancel; -1 never
  int m_polls = 0;
  int m_pos = 0, m_high = 0;
  std::vector<std::string> m_messages;
};

class SearchDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A folder row (its directory made on disk unless `onDisk` is false);
  // `path` is CP932, "" for the desktop's own folder.
  LONG AddFolder(const std::string& path, LONG extFlag = 0, bool onDisk = true);
  // A document row; `text` (CP932), when given, written as its file in the
  // folder's directory.
  LONG AddDocument(LONG folder, const std::string& title, const std::string& ext, LONG type,
                   const std::string* fileText = nullptr, LONG mother = 0, LONG page = 0);
  // A stored text row with the given date.
  void StoreText(LONG itemNo, const std::string& text, double date);
  std::string StoredText(LONG itemNo, bool* found = nullptr);
  void SetItem(LONG itemNo, LONG mask, const ItemRecord& values);
  // The POSIX path of a CP932 name in the desktop's folder.
  std::string PosixOf(const std::string& cp932) const;
  void WriteCp932File(const std::string& cp932Path, const std::string& bytes);

  // A new search of the request over every folder; the real hits in
  // ItemNo order.
  std::vector<LONG> Search(SearchRequest request, bool removable = false);
  std::vector<LONG> HitsWithFlag(int flag);
  long long Scalar(const std::string& sql);

  static SearchRequest Words(std::vector<std::string> words, LONG flags = 0x2E);

  storetest::Desktop m_desktop;
  CDesktopDb m_db;
  std::vector<std::pair<LONG, std::string>> m_folders;
  CRecordingProgress m_progress;
};

}  // namespace searchtest
