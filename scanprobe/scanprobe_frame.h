// The scan program's one window: never shown, it runs one scan while it is
// created, receives the pages as SENDPARTWAINDRVMESSAGE and writes each to
// the data folder's "scanout" folder as 1.bmp, 2.bmp, ... in arrival order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/frame.h"
#include "platform/ui/window.h"
#include "scanner/new_scanner.h"

class CScanprobeFrame : public CFrameWnd {
 public:
  // Messages of the scan (CP932).
  static constexpr const char* kNoDriveInfo = "ﾄﾞﾗｲﾌﾞ情報が取得できませんでした。";
  static constexpr const char* kNoSpace = "tmpの空き容量が不足しています。\n画像を保存できません。";
  static constexpr const char* kCannotSave = "画像を保存できません。";
  static constexpr const char* kOverLimit =
      "フォルダの登録上限を超えています。\n他のフォルダに移動してください。";

  // Free bytes of the drive that holds a folder; false when they cannot be
  // read. Tests replace it.
  using FreeSpaceQuery = std::function<bool(const std::string& folder, std::uint64_t* bytes)>;
  static void SetFreeSpaceQuery(FreeSpaceQuery query);

  CScanprobeFrame();

  // The scanner library's registered page message (SENDPARTWAINDRVMESSAGE).
  static const UINT s_pageMessage;

  // Reads the profile, prepares the output folder and runs the scan.
  int OnCreate() override;

  // The settings and the folder as read at creation, for a run without a
  // scan (tests).
  void ReadSettings();
  void PrepareScan();

  // One message of the library: code 1 a page (the block is always freed),
  // code 5 a block to free; 1 goes on, -1 stops the scan.
  LRESULT OnScanPage(WPARAM code, LPARAM block);

  const std::string& OutputFolder() const { return m_outputFolder; }
  int PageCount() const { return m_pageCount; }
  int ScanMode() const { return m_scanMode; }
  int PageLimit() const { return m_pageLimit; }
  int RowAlignment() const { return m_rowAlignment; }
  void SetRowAlignment(int value) { m_rowAlignment = value; }
  void SetPageLimit(int value) { m_pageLimit = value; }

 private:
  void Tell(const char* text);

  CNewScanner m_scanner;
  std::string m_outputFolder;
  int m_scanMode = 0;
  int m_rowAlignment = 0;
  int m_pageLimit = 0;
  int m_pageCount = 0;

  wxDECLARE_EVENT_TABLE();
};
