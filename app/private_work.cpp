/*
 * Derives one folder path from the store's temporary folder on each call, so that creating and
 * clearing always work on the same place.
 */
#include "app/private_work.h"

#include "platform/fs/path_map.h"
#include "store/filing_store.h"

namespace {

std::string FolderPath() { return TheFilingStore().GetTmpFolder() + "\\private"; }

}  // namespace

std::string PrivateWorkFolder() {
  const std::string folder = FolderPath();
  if (!platform::fs::MakePrivateFolder(folder)) return {};
  return folder;
}

void ClearPrivateWorkFolder() {
  std::string posix;
  // When the path cannot be converted, nothing is removed.
  if (platform::fs::ToPosixPath(FolderPath(), posix)) platform::fs::RemovePosixTree(posix);
}
