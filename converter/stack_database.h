// The reader of the per-folder databases ("info.mdb") of the stack-model
// desktops (versions 2 and 3). One folder's database is open at a time; its
// tables are taken into memory when it opens, and the file itself is only
// ever read, whatever the caller's read-only flag says.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/jet/jet_file.h"
#include "platform/win/wintypes.h"

enum StackReaderError {
  STACK_OK = 0,
  STACK_BAD_ARGUMENT = 10,  // empty path or missing page
  STACK_LIST_STATE = 20,
  STACK_ALREADY_OPEN = 30,
  STACK_NOT_OPEN = 40,
  STACK_NOT_UPDATABLE = 50,
  STACK_NO_ITEMS = 60,
  STACK_MEMORY = 100,
  STACK_DAO = 120,
};

struct StackInfo {
  LONG StackNo = 0;
  std::string StackTitle;  // at most 200 bytes
  LONG PageCount = 0;
  LONG CurPageNo = 0;
  LONG StackPosX = 0;
  LONG StackPosY = 0;
  LONG OfficialDate = 0;
  LONG LastModifiedDate = 0;
  LONG LastAccessedDate = 0;
};

struct ItemInfo {
  LONG ItemNo = 0;
  std::string Title;    // ItemTitle before its last dot; at most 200 bytes
  std::string ItemExt;  // at most 8 bytes
  LONG ImageLevel = 0;
  LONG OLELevel = 0;
  LONG FullTextLevel = 0;
  std::string TextExt;  // at most 8 bytes
  LONG OfficialDate = 0;
  LONG LastModifiedDate = 0;
  LONG LastAccessedDate = 0;
  LONG SingleItemPosX = 0;
  LONG SingleItemPosY = 0;
  LONG InStack = 0;
  LONG StackNo = 0;
  LONG PageNo = 0;
};

struct AnnBoxInfo {
  LONG AnnType = 0;
  LONG ItemNo = 0;
  LONG BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
  std::string FontName;
  LONG FontSize = 0, FontBold = 0;
  LONG FontItalic = 0, FontUnderline = 0, FontStrikeOut = 0;
  LONG FontCharSet = 0, FontFamily = 0;
  LONG ForeColor = 0, BackColor = 0;
  LONG AnnParam1 = 0, AnnParam2 = 0, AnnParam3 = 0;
  std::string BoxString;
};

struct StackThumbRecord {
  LONG ItemNo = 0;
  double ThumbDateTime = 0;
  LONG ThumbSizeX = 0;
  LONG ThumbSizeY = 0;
  std::vector<BYTE> ThumbData;
};

class CStackDatabase {
 public:
  CStackDatabase() = default;
  ~CStackDatabase();

  int OpenFolder(const std::string& folder, bool readOnly);
  int CloseFolder();
  int GetFirstStack();
  int GetNextStack(StackInfo& info, LONG* end);
  int PostStack();
  int GetFirstSingleItem();
  int GetSingleItemNextInfo(ItemInfo& info, LONG* end);
  int PostSingleItem();
  int Stack2Item(LONG stackNo, LONG page, ItemInfo& info);
  int GetAttribute(LONG itemNo, std::string& text, const std::string& name);
  int GetThumbInfo(LONG itemNo, StackThumbRecord& thumb, LONG* found);
  int GetAnnBoxFirst(LONG itemNo);
  int GetAnnBoxNext(AnnBoxInfo& box);
  int GetAnnBoxPost();

  // How the reads of the folders' databases wait (see platform::jet::CJetFile).
  void SetReadWait(platform::jet::JetWait wait) { m_wait = std::move(wait); }

  int GetLastResult() const { return m_result; }
  const std::string& GetLastErrorText() const { return m_errorText; }
  bool IsOpen() const { return m_db != nullptr; }
  // Rows the last open table read could not make sense of (a row without
  // its key); the conversion counts them as skipped.
  std::uint64_t GetDamagedRows() const { return m_damagedRows; }
  // Rows of the open folder's tables that the file holds but could not be
  // read whole, and pages of those tables that could not be read.
  std::uint64_t GetUnreadRows() const { return m_unreadRows; }
  std::uint64_t GetUnreadPages() const { return m_unreadPages; }
  // ItemMST rows of the open folder that neither the single-item list nor a
  // page read has handed out: pages of no stack, or of a number past their
  // stack's count. Each row is handed out once.
  std::uint64_t GetUnreachedItems() const;

 private:
  int Fail(int code, const std::string& text);
  const platform::jet::JetTableData* Table(const char* name);
  bool CopyItemInfo(const std::vector<platform::jet::JetValue>& row, ItemInfo& info);

  // Row indexes of the open folder's tables, so that every read is a
  // lookup rather than a walk over the table.
  void BuildIndexes();
  std::unordered_map<LONG, size_t> m_thumbRows;
  std::map<std::pair<LONG, LONG>, size_t> m_pageRows;  // (StackNo, PageNo)
  std::unordered_map<LONG, LONG> m_stackCounts;
  std::map<std::string, std::unordered_map<LONG, size_t>> m_attributeRows;
  std::unordered_map<LONG, std::vector<size_t>> m_boxRows;
  std::vector<size_t> m_singleRows;
  size_t m_annIndex = 0;

  std::string m_folder;
  std::unique_ptr<platform::jet::CJetFile> m_db;
  std::vector<std::pair<std::string, platform::jet::JetTableData>> m_tables;
  int m_result = 0;
  std::string m_errorText;
  platform::jet::JetWait m_wait;
  std::uint64_t m_damagedRows = 0;
  std::uint64_t m_unreadRows = 0;
  std::uint64_t m_unreadPages = 0;
  std::vector<bool> m_handedOut;  // by row of ItemMST
  // The open lists: positions in their tables, -1 when closed.
  long m_stackPos = -1;
  long m_singlePos = -1;
  long m_annPos = -1;
  LONG m_annItemNo = 0;
};

// Turns the stored bytes 0x01 and 0x02 back into an apostrophe and a
// vertical bar.
std::string UnescapeDbText(std::string text);
