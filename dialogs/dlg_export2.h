// CDlgExport2: the save dialog of the document export, with the choice of
// output format ("(同一形式)" keeps the source's), colour count,
// compression, a multi-page option and "スキップ" (skip this document).
//
// The toolkit's file dialog carries these choices in its extra-control area
// (template 10100's controls). A format chosen gives the name in the name
// box that format's extension (the source's for "(同一形式)"). The dialog
// cannot veto its own OK or move its own controls, so the name is checked
// when the dialog returns and, when refused, the dialog opens again with the
// user's choices (a name without extension gets one on acceptance).
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class wxWindow;

class CDlgExport2 {
 public:
  CDlgExport2(bool open, const char* defaultExt, const char* fileName, DWORD flags,
              const char* filter, wxWindow* parent = nullptr);

  // IDOK with the path and choices; IDCANCEL after Cancel or "スキップ"
  // (m_result -1).
  int DoModal();

  // The name check of a confirmed path (the toolkit's path, as a Windows
  // path): true when accepted, with the extension completed; otherwise the
  // refusal was shown (caption "エクスポート").
  bool CheckFileName(std::string& path);

  int m_depthSel = -1;
  int m_qualitySel = -1;
  int m_formatSel = -1;
  int m_multiPage = 0;
  std::string m_path;  // in: the suggested file; out: the chosen path
  int m_result = 0;    // -1 after "スキップ"
  int m_mode = 1;      // 1 normal, 2 multi-page offered, 3 only "(同一形式)"
  int m_format = 0;    // ImageFormatCode; 0 keeps the source's format
  int m_depth = -1;    // bits per pixel, 0 greyscale, -1 none
  int m_quality = -1;  // 255, 120, 2 or -1
  std::string m_sourceExt;
  int m_skipEnabled = 1;

  // Formats that can hold several pages.
  static bool IsMultiPageFormat(int format);

 private:
  friend class CExportChoices;
  wxWindow* m_parent;
  std::string m_fileName;
  long m_style;
};
