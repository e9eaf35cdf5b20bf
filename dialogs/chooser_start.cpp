/*
 * Tries up to three candidate folders in order and gives wx the first that exists, in the system's
 * own path form. If none exists the result is an empty string.
 */
#include "dialogs/chooser_start.h"

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/wx_text.h"

namespace {

bool IsFolder(const std::string& windowsPath) {
  if (windowsPath.empty()) return false;
  const DWORD attributes = GetFileAttributes(windowsPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

wxString ChooserStartFolder(const std::string& windowsFolder) {
  std::string home;
  // A failed lookup leaves home empty, which IsFolder refuses, so the loop passes over it.
  if (!platform::fs::PathFromUser("~", home)) home.clear();
  for (const std::string& folder : {windowsFolder, StandardFolders().myDocuments, home}) {
    if (IsFolder(folder)) return platform::ui::ToWx(platform::fs::PathForUser(folder));
  }
  return wxString();
}
