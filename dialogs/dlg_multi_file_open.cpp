/*
 * Runs the toolkit's open dialog in a loop until the selection passes a check or the user cancels.
 * Chosen paths are converted to Windows form, then measured by laying them out as one
 * zero-separated buffer. The check is virtual, so the import variant adds its limit on the number
 * of files to the same loop.
 */
#include "dialogs/dlg_multi_file_open.h"

#include <wx/filedlg.h>

#include <cstdio>

#include "common/sjis_scan.h"
#include "platform/fs/path_map.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"

namespace {

constexpr size_t kNameBufferBytes = 0x7FFF;

// Returns an empty string when the path has no Windows form; DoModal leaves such files out of the
// selection.
std::string WindowsPathOf(const wxString& posix) {
  std::string windows;
  if (!platform::fs::ToWindowsPath(std::string(posix.utf8_str()), windows)) return {};
  return windows;
}

// "Desc|*.a;*.b|Desc2|*.c||" as the toolkit takes it (without the ending).
wxString ToolkitFilter(const std::string& filter) {
  // Trailing bars are cut, so "Text|*.txt||" becomes "Text|*.txt"; a filter with nothing left uses
  // the toolkit's default wildcard.
  std::string f = filter;
  while (!f.empty() && f.back() == '|') f.pop_back();
  return f.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : platform::ui::ToWx(f);
}

}  // namespace

CDlgMultiFileOpen::CDlgMultiFileOpen(bool, const char*, const char* fileName, DWORD flags,
                                     const char* filter, wxWindow* parent)
    : m_filter(filter ? filter : ""), m_parent(parent), m_flags(flags) {
  if (fileName) m_fileTitle = std::string(fileName).substr(0, 259);
}

// The offset points at the first file name. C:\a\b.txt alone gives offset 5; together with
// C:\a\c.txt the buffer is "C:\a", zero, "b.txt", zero, "c.txt", two zeros, and the offset is
// again 5.
std::string CDlgMultiFileOpen::MakeSelectionBuffer(const std::vector<std::string>& paths,
                                                   size_t* nameOffset) {
  std::string buffer;
  *nameOffset = 0;
  if (paths.empty()) return buffer;
  if (paths.size() == 1) {
    buffer = paths[0];
    // In Shift-JIS the second byte of a character can equal a backslash, so a plain byte search
    // could split a name.
    const size_t slash = common::FindLastSjis(buffer, '\\');
    *nameOffset = slash == std::string::npos ? 0 : slash + 1;
    buffer.push_back('\0');
    buffer.push_back('\0');
    return buffer;
  }
  const size_t slash = common::FindLastSjis(paths[0], '\\');
  // The folder comes from the first path alone, so all paths must share it.
  buffer = paths[0].substr(0, slash == std::string::npos ? 0 : slash);
  buffer.push_back('\0');
  *nameOffset = buffer.size();
  for (const std::string& path : paths) {
    const size_t s = common::FindLastSjis(path, '\\');
    buffer += path.substr(s == std::string::npos ? 0 : s + 1);
    buffer.push_back('\0');
  }
  buffer.push_back('\0');
  return buffer;
}

bool CDlgMultiFileOpen::CheckSelection(const std::vector<std::string>& paths) {
  size_t offset = 0;
  const std::string buffer = MakeSelectionBuffer(paths, &offset);
  const unsigned char first = buffer.empty() ? 0 : static_cast<unsigned char>(buffer[0]);
  const bool startsWell =
      (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '\\';
  // An offset of 0 means no folder part. An empty selection fails here too, because its first byte
  // counts as 0.
  if (buffer.size() <= kNameBufferBytes && offset >= 1 && offset <= 260 && startsWell) return true;
  AfxMessageBox("ファイル名が長すぎるか、または複数選択されたファイル数が多すぎます。");
  return false;
}

int CDlgMultiFileOpen::DoModal() {
  long style = wxFD_OPEN;
  if (m_flags & OFN_ALLOWMULTISELECT) style |= wxFD_MULTIPLE;
  if (m_flags & OFN_FILEMUSTEXIST) style |= wxFD_FILE_MUST_EXIST;
  std::string posixFolder;
  if (!m_folder.empty()) platform::fs::ToPosixPath(m_folder, posixFolder);
  // Each refusal builds a new dialog with the same start folder and name; only an accepted
  // selection or Cancel ends the loop.
  for (;;) {
    wxFileDialog dialog(m_parent ? m_parent : AfxGetMainWnd(), platform::ui::ToWx(m_title),
                        wxString::FromUTF8(posixFolder), platform::ui::ToWx(m_fileTitle),
                        ToolkitFilter(m_filter), style);
    if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
    wxArrayString chosen;
    if (style & wxFD_MULTIPLE) {
      dialog.GetPaths(chosen);
    } else {
      chosen.Add(dialog.GetPath());
    }
    std::vector<std::string> paths;
    for (const wxString& path : chosen) {
      const std::string windows = WindowsPathOf(path);
      if (!windows.empty()) paths.push_back(windows);
    }
    if (CheckSelection(paths)) {
      m_paths = paths;
      return IDOK;
    }
  }
}

bool CDlgImport::CheckSelection(const std::vector<std::string>& paths) {
  // The general check goes first, so its refusal is the only message shown and the count below
  // gets an accepted buffer.
  if (!CDlgMultiFileOpen::CheckSelection(paths)) return false;
  // Several files: the folder, then one zero-ended name per file.
  size_t offset = 0;
  const std::string buffer = MakeSelectionBuffer(paths, &offset);
  int n = 0;
  // For two files, the zero after the folder and the one between the names are each followed by
  // text, so n is 2; the double zero ends the scan.
  for (size_t i = 0; i + 1 < buffer.size(); ++i) {
    if (buffer[i] == '\0' && buffer[i + 1] == '\0') break;
    if (buffer[i] == '\0' && buffer[i + 1] != '\0') ++n;
  }
  if (m_capacity < n) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "インポートできるファイル数を超えています。\nこのフォルダにインポートできるファイ"
                  "ル数は %d件です。",
                  m_capacity);
    MessageBox(nullptr, text, "インポート", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}
