// CDlgMultiFileOpen: an open dialog whose multiple selection returns long
// lists of files; CDlgImport: the import command's open dialog, which
// refuses more files than the current folder may still take.
//
// The toolkit's dialog cannot refuse its own OK; the selection is checked
// when it returns and the dialog opens again after a refusal.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class wxWindow;

class CDlgMultiFileOpen {
 public:
  CDlgMultiFileOpen(bool open, const char* defaultExt, const char* fileName, DWORD flags,
                    const char* filter, wxWindow* parent = nullptr);
  virtual ~CDlgMultiFileOpen() = default;

  // IDOK with the selection in GetPaths(); IDCANCEL.
  int DoModal();

  // The check of a selection (Windows paths): true when accepted;
  // otherwise the refusal was shown.
  virtual bool CheckSelection(const std::vector<std::string>& paths);

  const std::vector<std::string>& GetPaths() const { return m_paths; }
  void SetTitle(const std::string& title) { m_title = title; }
  void SetInitialFolder(const std::string& folder) { m_folder = folder; }

  // The selection as the system's buffer holds it: one path, or the folder
  // followed by the names, each ending in a zero byte, and a last zero byte.
  static std::string MakeSelectionBuffer(const std::vector<std::string>& paths, size_t* nameOffset);

 protected:
  std::string m_fileTitle;  // the initial name, at most 259 bytes
  std::string m_filter;
  std::string m_title;
  std::string m_folder;
  wxWindow* m_parent;
  DWORD m_flags;
  std::vector<std::string> m_paths;
};

class CDlgImport : public CDlgMultiFileOpen {
 public:
  using CDlgMultiFileOpen::CDlgMultiFileOpen;

  bool CheckSelection(const std::vector<std::string>& paths) override;

  int m_capacity = 0;  // documents the current folder may still take
};

// Open-dialog flags the callers pass.
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_SHAREAWARE = 0x00004000;
constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_NODEREFERENCELINKS = 0x00100000;
