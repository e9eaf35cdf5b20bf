// The registration information ("プロパティ") of a displayed document:
// ShowItemProperties for a single document (CDlgItemProperty, template
// 10280), ShowStackProperties for a stack (CDlgMultiItemProperty, template
// 10281, stepping through its pages). Both write the edits back on OK.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "store/records.h"

// The file and image texts of one document.
struct ItemFileInfo {
  std::string fileName;  // display path + Title + "." + Ext
  std::string fileSize, created, modified, accessed;
  std::string xRes, yRes, imageSize, imageFormat, colors;
  int year = -1, month = -1, day = -1;
  bool readCancelled = false;  // the user cancelled the picture's read
};

// Fills `info` for the record with the folder's display and real paths
// (real empty: the file cannot be reached). `shareRead`: open the file
// without sharing (the stack dialog), so a file held open elsewhere reads
// "不明". A picture is read as one a user opens is, its progress over
// `owner` (null: the main window); a cancelled read leaves its facts "不明".
void GetItemFileInfo(const ItemRecord& item, const std::string& displayPath,
                     const std::string& realPath, bool exclusive, ItemFileInfo& info,
                     wxWindow* owner = nullptr);
// "1,024 KB" for 1,048,576 bytes (rounded up to whole KB).
std::string FormatFileSizeKb(unsigned long long bytes);

class CDlgItemProperty : public CDialog {
 public:
  explicit CDlgItemProperty(wxWindow* parent = nullptr);

  std::string m_imageSize, m_imageFormat, m_colors, m_creator, m_comment, m_fileName, m_xRes,
      m_yRes, m_day, m_month, m_year, m_fileSize, m_accessed, m_created, m_modified;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void SetInfo(const ItemFileInfo& info);
};

class CDlgMultiItemProperty : public CDialog {
 public:
  explicit CDlgMultiItemProperty(wxWindow* parent = nullptr);

  std::string m_colors, m_comment, m_imageFormat, m_creator, m_imageSize, m_stackTitle, m_xRes,
      m_yRes, m_pageDay, m_stackDay, m_pageMonth, m_stackMonth, m_pageYear, m_stackYear, m_fileSize,
      m_created, m_accessed, m_modified;
  int m_currentPage = 0;  // 1-based; 0 none yet
  ItemRecord m_stack;
  std::vector<ItemRecord> m_pages;
  std::string m_displayPath, m_realPath;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  // save: the controls into page n's record; else the controls from it.
  void ShowPage(bool save, int page);
  // Selects page n (1-based) as the combo box would.
  void SelectPage(int page);

 private:
  void OnPageChange(wxCommandEvent& event);
};

// Folder paths of a record's folder (display and real, both with "\");
// false after "ファイルのパスが確認できません。" or for a kind that shows
// nothing.
bool GetItemFolderPaths(const ItemRecord& item, std::string& displayPath, std::string& realPath);

void ShowItemProperties(int displayedId);
void ShowStackProperties(int displayedId);
