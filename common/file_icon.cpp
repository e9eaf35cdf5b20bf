#include "common/file_icon.h"

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/shell_link.h"
#include "platform/ui/file_type_icon.h"
#include "platform/ui/resource.h"

namespace {

// The extension from the last "." of the path (with the dot), lower case and
// with the aliases the desktop treats as one type; empty when the last
// component has none (a "\" after the dot: the dot named a folder).
std::string NormalisedExtension(const std::string& path) {
  const size_t dot = common::FindLastSjis(path, '.');
  if (dot == std::string::npos) return "";
  if (common::FindSjis(path, '\\', dot) != std::string::npos) return "";
  const std::string ext = MakeLowerSjis(std::string_view(path).substr(dot));
  if (ext == ".text") return ".txt";
  if (ext == ".mpeg" || ext == ".mp2" || ext == ".mpg2" || ext == ".mpeg2") return ".mpg";
  return ext;
}

}  // namespace

void CFileIcon::Reset() {
  m_small = wxBitmap();
  m_large = wxBitmap();
  m_extraLarge = wxBitmap();
  m_owned = false;
}

const wxBitmap& CFileIcon::GetBestIcon() const {
  if (m_large.IsOk()) return m_large;
  if (m_extraLarge.IsOk()) return m_extraLarge;
  return m_small;
}

const wxBitmap& CFileIcon::GetIconForSize(int size) const {
  const wxBitmap& wanted = size == 48 ? m_extraLarge : size == 16 ? m_small : m_large;
  return wanted.IsOk() ? wanted : GetBestIcon();
}

bool CFileIcon::LoadFromResource(int iconId) {
  Reset();
  auto load = [iconId](int size) {
    wxIcon icon = platform::ui::LoadIconResource(static_cast<UINT>(iconId), size);
    wxBitmap bitmap;
    if (icon.IsOk()) bitmap.CopyFromIcon(icon);
    return bitmap;
  };
  m_small = load(16);
  m_large = load(32);
  m_extraLarge = load(48);
  m_owned = true;
  return true;
}

bool CFileIcon::LoadForFile(const std::string& path) {
  Reset();
  const std::string ext = NormalisedExtension(path);
  if (ext.empty()) return false;

  if (ext == ".lnk") {
    // What the shortcut points to gives the icon: a folder's picture, or
    // the type of the target file; a broken link has none.
    if (common::FindSjis(path, '\\') == std::string::npos) return false;
    platform::fs::ShellLink link;
    if (!platform::fs::ReadShellLink(path.c_str(), link) || link.targetPath.empty()) return false;
    const DWORD attributes = GetFileAttributes(link.targetPath.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES
                            ? (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            : (link.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    m_large = folder ? platform::ui::LoadFolderIcon(32)
                     : platform::ui::LoadContentTypeIcon(
                           platform::ui::ContentTypeOfFileName(link.targetPath), 32);
    if (!m_large.IsOk()) return false;
    m_owned = true;
    return true;
  }

  // The type's entry, then the icon of the program that opens it.
  const std::string type = platform::ui::ContentTypeOfFileName("x" + ext);
  if (type.empty()) return false;
  for (auto load :
       {&platform::ui::LoadContentTypeIcon, &platform::ui::LoadDefaultApplicationIcon}) {
    m_small = load(type, 16);
    m_large = load(type, 32);
    m_extraLarge = load(type, 48);
    if (!IsEmpty()) {
      m_owned = true;
      return true;
    }
  }
  return false;
}
