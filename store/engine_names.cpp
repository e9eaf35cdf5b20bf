/*
 * Walks a database folder for the first entry whose name clashes, in upper-case form, with a
 * database engine file or with a file about to be made, and words the message that refuses the
 * creation.
 */
#include "store/engine_names.h"

#include <algorithm>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/db/companions.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"

std::string FindTakenEngineName(const std::vector<std::string>& databasePaths,
                                const std::vector<std::string>& alsoTaken) {
  if (databasePaths.empty()) return {};
  // Only the folder of the first path is searched, so all paths must lie in that one folder.
  const std::string folder = common::FolderOfPath(databasePaths.front());
  std::vector<std::string> databases, taken;
  for (const std::string& path : databasePaths)
    databases.push_back(MakeUpperSjis(common::FileNameOfPath(path)));
  for (const std::string& name : alsoTaken) taken.push_back(MakeUpperSjis(name));
  const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  WIN32_FIND_DATA entry;
  HANDLE find = FindFirstFile((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::string found;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    const std::string database = MakeUpperSjis(platform::db::DatabaseOfCompanion(name));
    // An empty owner name is ruled out before the lookup, so such an entry can match only through
    // `taken`.
    if ((!database.empty() && listed(databases, database)) || listed(taken, MakeUpperSjis(name))) {
      found = folder + "\\" + name;
      break;
    }
  } while (FindNextFile(find, &entry));
  // The break on a match and the normal end of the listing both arrive here, so the search handle
  // is closed either way.
  FindClose(find);
  return found;
}

std::string TakenEngineNameText(const std::string& path) {
  return "管理ファイルが使う名前のファイルがあるため、ここに管理ファイルを作成できません。\n" +
         platform::fs::PathForUser(path) +
         "\nこのファイルを別の場所へ移すか名前を変えてから、もう一度実行してください。";
}
