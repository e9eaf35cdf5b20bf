// What a folder or a whole desktop holds: the folders and document files
// below it (as their rows name them) and their sizes, collected by a walk
// of the desktop's rows and the disk, and the properties dialog showing
// the figures (also for the CD/DVD output and the backup).
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "store/records.h"

// 1234567 as "1,234,567".
std::string FormatGroupedNumber(uint64_t value);
// "1,023 バイト", "1.00 KB (1,024 バイト)", ... MB, GB.
std::string FormatByteSize(uint64_t value);

class CFolderInfoCollector {
 public:
  virtual ~CFolderInfoCollector() = default;
  // Told before each document of the listing pass (its number from 0, the
  // total, its file name); false cancels the walk.
  using Progress = std::function<bool(int done, int total, const std::string& name)>;
  // Walks the rows in scope (folders whose directory lies in `scope`): 1
  // when the walk finished, 0 when it was cancelled or the desktop's
  // database could not be opened.
  virtual int Collect(const std::string& base, LONG desktopKind,
                      const DesktopRegistration& registration, LONG number, LONG nodeKind,
                      const std::string& scope, const Progress& progress);
  // Shows the figures in mode 0 (properties), 1 (CD/DVD output) or 2
  // (backup); the dialog's result (wxID_OK, wxID_CANCEL).
  virtual int RunDialog(int mode);
  virtual void Clear();

  std::string m_base;
  std::string m_scope;
  LONG m_desktopKind = 0;
  LONG m_nodeKind = 0;
  DesktopRegistration m_registration;
  LONG m_number = 0;
  std::vector<std::string> m_folders;  // FolderMST paths in scope
  std::vector<std::string> m_files;    // existing files, relative to the base
  int m_subfolders = 0;                // folders in scope less the scope's own
  uint64_t m_totalSize = 0;
  int m_fileCount = 0;
  uint64_t m_managementSize = 0;
  uint64_t m_thumbnailSize = 0;
};

// The texts and states of the properties dialog for the collected figures.
struct FolderPropertyTexts {
  std::string caption, message, location, fileSize, managementSize, outputSize, outputLabel;
  std::string documents, subfolders, note, okText, cancelText;
  bool okShown = false;
  bool okEnabled = true;
  bool noteShown = false;
  unsigned long noteColour = 0;  // 0x00BBGGRR
};
FolderPropertyTexts MakeFolderPropertyTexts(const CFolderInfoCollector& info, int mode);

class CDlgFolderProperty : public wxDialog {
 public:
  CDlgFolderProperty(wxWindow* parent, const FolderPropertyTexts& texts);
  const FolderPropertyTexts& Texts() const { return m_texts; }

 private:
  FolderPropertyTexts m_texts;
};
