#include "store/folder_names.h"

#include "platform/fs/path_map.h"
#include "store/filing_store.h"

using store::detail::EndsWithNoCase;

bool IsReservedFolderName(const std::string& name) {
  return EndsWithNoCase(name, ".mdb.work") || EndsWithNoCase(name, "_qX7setting");
}

bool IsListedFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return !platform::fs::IsHiddenName(name) && !IsReservedFolderName(name);
}
