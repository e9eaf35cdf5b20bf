/*
 * Fills the About box when it opens: OnInitDialog finds the path of the running program and
 * VersionLine turns that file's version block into the text shown.
 */
#include "app/about_dlg.h"

#include <cstdio>

#include "app/version_info.h"
#include "platform/sys/sysapi.h"

std::string CAboutDlg::VersionLine(const std::string& programFile) {
  CFileVersionInfo info;
  VS_FIXEDFILEINFO fixed;
  if (!info.Load(programFile) || !info.GetFixedInfo(fixed)) return {};
  char line[128];
  // Each 32-bit half holds two 16-bit numbers, the high word first: an MS value of 0x00070001
  // prints as 7.1.
  std::snprintf(line, sizeof line, "バージョン %lu.%lu.%lu.%lu",
                static_cast<unsigned long>(fixed.dwFileVersionMS >> 16),
                static_cast<unsigned long>(fixed.dwFileVersionMS & 0xFFFF),
                static_cast<unsigned long>(fixed.dwFileVersionLS >> 16),
                static_cast<unsigned long>(fixed.dwFileVersionLS & 0xFFFF));
  std::string text = line;
  std::string build = info.GetSpecialBuild();
  if (!build.empty()) text += " (" + build + ")";
  return text;
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  char programFile[MAX_PATH + 1] = {};
  // The buffer starts zeroed, so a failed call leaves an empty path.
  GetModuleFileName(nullptr, programFile, sizeof programFile);
  SetDlgItemText(1001, VersionLine(programFile).c_str());
  return TRUE;
}
