/*
 * Folder names are judged by their endings: one suffix comparison serves the reserved check, and
 * the listing check builds on that.
 */
#include "store/folder_names.h"

#include "common/sjis_text.h"
#include "platform/fs/path_map.h"
#include "store/filing_store.h"

namespace store::detail {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // Without this, a longer suffix would wrap the unsigned subtraction below and make substr throw.
  if (suffix.size() > text.size()) return false;
  return MakeUpperSjis(text.substr(text.size() - suffix.size())) == MakeUpperSjis(suffix);
}

}  // namespace store::detail

using store::detail::EndsWithNoCase;

bool IsReservedFolderName(const std::string& name) {
  // The bare suffix matches too: ".MDB.WORK" is reserved, "a.mdb.work2" is not.
  return EndsWithNoCase(name, ".mdb.work") || EndsWithNoCase(name, "_qX7setting");
}

bool IsListedFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return !platform::fs::IsHiddenName(name) && !IsReservedFolderName(name);
}
