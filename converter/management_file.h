// The reader of the desktops of versions 4 to 6: the management file
// ("qx5.mdb") and, for shared desktops, the desktop's "local.mdb". The
// tables are taken into memory at the open, and an older management file is
// brought up to schema version 5 there: the old files are only ever read,
// so a failed upgrade leaves nothing half-changed behind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "converter/convert_result.h"
#include "platform/jet/jet_file.h"
#include "store/records.h"

class CManagementFile {
 public:
  // `messages` (when given) shows the messages, and its Wait is called
  // while the files are read (see platform::jet::CJetFile).
  explicit CManagementFile(CConvertProgress* messages = nullptr) : m_messages(messages) {}

  bool Open(const std::string& userName, const std::string& localPath, const std::string& mgmtPath,
            bool shared);
  bool Close();
  bool IsOpen() const { return m_open; }

  bool FirstFolder();
  bool NextFolder(FolderRecord& folder, LONG* end);
  bool PostFolder();
  bool FirstItem(LONG folderNo);
  bool NextItem(ItemRecord& item, LONG* end);
  bool PostItem();
  LONG GetPageCount(LONG stackNo);
  bool GetPage(LONG stackNo, LONG page, ItemRecord& item);
  bool GetThumb(ThumbRecord& thumb, LONG* found);
  bool GetThumbPos(ThumbPosRecord& pos, LONG* found);
  bool GetText(TextRecord& text, LONG* found);
  bool GetAnnotations(LONG itemNo, std::vector<std::string>& lines);
  // How many document and page rows the open files hold.
  std::size_t GetItemRowCount() const { return m_items.rows.size(); }

  const std::string& GetLastErrorText() const { return m_errorText; }
  // Whether the last Open ended because the progress's Wait asked to cancel.
  bool Cancelled() const { return m_cancelled; }
  // The file (Windows path) whose read made the last Open fail; empty when
  // none did.
  const std::string& GetFailedFile() const { return m_failedFile; }
  // The files (Windows paths) with rows or pages that could not be read.
  const std::vector<std::string>& GetDamagedFiles() const { return m_damagedFiles; }
  // The schema version the file had before the open upgraded it in memory.
  LONG GetStoredVersion() const { return m_storedVersion; }
  // Item rows left out because they could not be read (no number).
  std::uint64_t GetDamagedRows() const { return m_damagedRows; }
  // Rows of the tables read at the open that the file holds but could not
  // be read whole, and pages of those tables that could not be read.
  std::uint64_t GetUnreadRows() const { return m_unreadRows; }
  std::uint64_t GetUnreadPages() const { return m_unreadPages; }
  // Item rows that no list or page read has handed out since the open: a
  // document of no folder, a page of no stack or of a number past its
  // stack's count. Each row is handed out once, whatever its numbers.
  std::uint64_t GetUnreachedItems() const;

 private:
  using Table = platform::jet::JetTableData;
  bool Fail(const std::string& text);
  // Fails the open for the read of `file`: names it, unless the read was
  // cancelled.
  bool FailRead(const std::string& file, const std::string& text);
  platform::jet::JetWait ReadWait();
  void Message(const std::string& text);
  bool Upgrade(LONG version);
  void ReadItemRow(const std::vector<platform::jet::JetValue>& row, ItemRecord& item) const;

  CConvertProgress* m_messages;
  bool m_open = false;
  bool m_shared = false;
  LONG m_storedVersion = 0;
  std::uint64_t m_damagedRows = 0;
  std::uint64_t m_unreadRows = 0;
  std::uint64_t m_unreadPages = 0;
  bool m_cancelled = false;
  std::string m_failedFile;
  std::vector<std::string> m_damagedFiles;
  std::string m_errorText;
  Table m_folders, m_items, m_thumbs, m_positions, m_texts, m_annotations;
  Table m_localPositions, m_thumbCache;
  // Row indexes by ItemNo (and by stack and page), built after the upgrade.
  void BuildIndexes();
  std::unordered_map<LONG, size_t> m_thumbRows, m_cacheRows, m_positionRows, m_localPositionRows,
      m_textRows;
  std::unordered_map<LONG, std::vector<size_t>> m_annotationRows, m_folderItems, m_pageRows;
  long m_folderPos = -1;
  long m_itemPos = -1;
  LONG m_itemFolder = 0;
  const std::vector<size_t>* m_itemList = nullptr;
  std::vector<bool> m_handedOut;  // by row of m_items
};
