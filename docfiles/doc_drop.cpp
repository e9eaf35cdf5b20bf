// Files and folders dropped on a folder (or pasted as a file list): files
// become documents, folders are reproduced below the target folder,
// registered, and their files imported into the matching folders.
#include <cstdio>

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "store/desktop_db.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"
#include "store/folder_names.h"

namespace {

// Built on the first call and empty until SetImportProgressFactory fills it; while it is empty, a
// drop runs without a progress display.
ImportProgressFactory& Factory() {
  static ImportProgressFactory factory;
  return factory;
}

// Works byte by byte, so the second byte of a double-byte character can change too. The result
// serves as a comparison key, not as a path to open.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The test is Shift-JIS aware because the second byte of a double-byte character can itself be
// 0x5C; a plain byte test would cut such a name in half. All trailing backslashes go, not just
// one.
std::string StripSlash(std::string path) {
  while (common::EndsWithCharSjis(path, '\\')) path.pop_back();
  return path;
}

std::string NameOf(const std::string& path) { return common::FileNameOfPath(StripSlash(path)); }

// Keeps the final backslash: "C:\a\b\" gives "C:\a\". A path without a backslash gives an empty
// string.
std::string ParentOf(const std::string& path) {
  const std::string p = StripSlash(path);
  const std::size_t slash = common::FindLastSjis(p, '\\');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

void Tell(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK); }

// Names the dropped folders that are not copied, the first few of them.
void TellSkippedFolders(const std::vector<std::string>& folders) {
  constexpr std::size_t kShown = 10;
  std::string text = "次のフォルダは、デスクトップに表示されない名前のためコピーしません。";
  for (std::size_t i = 0; i < folders.size() && i < kShown; ++i)
    text += "\n" + platform::fs::PathForUser(folders[i]);
  if (folders.size() > kShown)
    text += "\nほか " + std::to_string(folders.size() - kShown) + " 個のフォルダ";
  Tell(text);
}

}  // namespace

void SetImportProgressFactory(ImportProgressFactory factory) { Factory() = std::move(factory); }

bool ImportDroppedFiles(int op, const FolderRecord& folderIn, const std::vector<std::string>& drop,
                        bool hasPosition, LONG x, LONG y) {
  const std::string opName = op == 3 ? "ショートカット作成" : "コピー";
  CFilingStore& store = ImportStore();
  // The import steps take a modifiable record, so they work on this copy and the caller's stays as
  // it was.
  FolderRecord folder = folderIn;
  std::string directory;
  const int resolved = store.ResolveFolderPath(folder, &directory, true);
  directory = StripSlash(directory);
  if (resolved != 0 || directory.empty()) {
    // -1: the user gave up waiting for the medium.
    if (resolved != -1) Tell(opName + "先のフォルダを発見できませんでした。\n処理を中止します。");
    return false;
  }
  // Folders the desktop's walks would not list (hidden or reserved names)
  // are not made: they and their documents would vanish from the desktop.
  std::vector<std::string> skipped;
  const auto listed = [](const std::string& item) { return IsListedFolderName(NameOf(item)); };
  // All dropped folders are checked before the first one is created, so a name clash ends the drop
  // with nothing copied.
  if (op != 3) {
    for (const std::string& item : drop) {
      if (GetFolderState(item) != 0 || !listed(item)) continue;
      if (GetFolderState(directory + "\\" + NameOf(item)) == 0) {
        Tell("同名のフォルダが存在します。\n処理を中止します。");
        return false;
      }
    }
  }
  // Owns the database behind `db`, so it has to stay in scope until the last file is imported.
  CDesktopSession session;
  if (session.Open(CFilingStore::DesktopKindOf(folder.NodeKind), folder.RegistrationNo) != 0) {
    Tell("管理ファイルのアクセスに失敗しました。");
    return false;
  }
  CDesktopDb* db = session.GetDb();
  // These lists live in the shared store and are read back below; entries left from an earlier
  // drop would be imported again. For shortcuts they stay empty.
  store.ReplicatedFiles().clear();
  store.ReplicatedFileDirs().clear();
  store.ReplicatedTargets().clear();
  if (op != 3) {
    for (const std::string& item : drop) {
      if (GetFolderState(item) != 0) continue;
      if (!listed(item)) {
        skipped.push_back(StripSlash(item));
        continue;
      }
      if (store.ReplicateFolderTree(StripSlash(item), ParentOf(item), directory, &skipped) != 1) {
        Tell("フォルダを作成できませんでした。");
        return false;
      }
    }
  }
  if (!skipped.empty()) TellSkippedFolders(skipped);
  const int total = static_cast<int>(drop.size() + store.ReplicatedFiles().size());
  std::unique_ptr<IImportProgress> progress = Factory() ? Factory()(total) : nullptr;
  const auto importOne = [&](const std::string& path, const std::string& target, FolderRecord& into,
                             int index, bool shortcut) {
    if (progress) {
      progress->SetFileName(path);
      progress->SetPos(0);
    }
    ImportRequest request;
    request.db = db;
    request.progress = progress.get();
    request.path = path;
    request.folderPath = target;
    request.hasPosition = hasPosition;
    // Cascades the documents: dropped at (100, 100), index 0 lands at (100, 60) and index 2 at
    // (140, 100).
    request.x = x + 20 * index;
    request.y = y + 20 * index - 40;
    request.asShortcut = shortcut;
    // An exception becomes a stop, so the caller still goes through the common ending that closes
    // the progress and the recognition.
    try {
      return ImportFileByKind(request, into);
    } catch (...) {
      Tell(opName + "中にエラーが発生しました。\n処理を中止します。");
      return IMPORT_STOP;
    }
  };
  // Every file imported: true; a file missing, refused or a stop, or a
  // folder left out: false (each told to the user where it happened).
  bool complete = skipped.empty();
  // Once the progress exists, each way out passes through here, directly or by way of `stop`.
  const auto finish = [&] {
    progress.reset();
    EndImportOcr();
    return complete;
  };
  const auto stop = [&] {
    complete = false;
    return finish();
  };

  for (std::size_t i = 0; i < drop.size(); ++i) {
    const std::string& item = drop[i];
    // When copying, folders were already reproduced above; a shortcut can point at a folder, so
    // there it goes on.
    if (op != 3 && GetFolderState(item) == 0) continue;
    if (CheckPathExists(item) != 0) {
      Tell("「 " + item + " 」を発見できませんでした。\n処理を中止します。");
      complete = false;
      continue;
    }
    const int result = importOne(StripSlash(item), directory, folder, static_cast<int>(i), op == 3);
    if (result == IMPORT_STOP) return stop();
    if (result != IMPORT_DONE) complete = false;
  }
  if (op == 3) return finish();

  // The reproduced folders become folders of the desktop: their paths
  // relative to the desktop folder.
  const std::size_t cut =
      folder.Path.empty() ? directory.size() + 1 : directory.size() - folder.Path.size();
  std::vector<FolderRecord> created;
  for (const std::string& target : store.ReplicatedTargets()) {
    FolderRecord record;
    // With directory "C:\desk\a\b" and Path "a\b", cut is 11 - 3 = 8, so "C:\desk\a\b\new" gives
    // "a\b\new". With an empty Path and "C:\desk", cut is 7 + 1, which also skips the separator.
    record.Path = StripSlash(target).size() > cut ? StripSlash(target).substr(cut) : std::string();
    record.NodeKind =
        (folder.NodeKind & ~(NODE_LEVEL_ROOT | NODE_LEVEL_DESKTOP)) | NODE_LEVEL_FOLDER;
    record.RegistrationNo = folder.RegistrationNo;
    created.push_back(record);
  }
  // Has to come before the file loop, which looks up each file's folder among the database rows.
  if (!created.empty() && store.ResolveFoldersByPath(db, created, false) != 0) {
    Tell(opName + "中にエラーが発生しました。\n処理を中止します。");
    return stop();
  }

  const std::vector<std::string> files = store.ReplicatedFiles();
  const std::vector<std::string> dirs = store.ReplicatedFileDirs();
  for (std::size_t k = 0; k < files.size(); ++k) {
    // The two lists run in parallel: dirs[k] is the folder of files[k] below the target. An empty
    // or absent entry means the target folder itself.
    const std::string sub = k < dirs.size() ? StripSlash(dirs[k]) : std::string();
    const std::string targetDir = sub.empty() ? directory : directory + "\\" + sub;
    if (GetFolderState(files[k]) == 0) continue;
    if (GetFileState(files[k]) != 0) {
      Tell("「 " + files[k] + " 」を発見できませんでした。\n処理を中止します。");
      complete = false;
      continue;
    }
    // Cut the same way as the created folders' paths, then upper-cased on both sides so that ASCII
    // case does not prevent a match.
    const std::string relative = UpperAscii(
        StripSlash(targetDir).size() > cut ? StripSlash(targetDir).substr(cut) : std::string());
    FolderRecord into;
    bool found = false;
    // Scans the rows for the first matching path and closes the cursor before the import uses the
    // same database. A cursor that fails to open or fetch ends as "not found", which stops the
    // drop.
    if (db->OpenFolderCursor()) {
      FolderRecord row;
      LONG end = 0;
      while (db->FetchFolder(row, &end) && !end) {
        if (UpperAscii(StripSlash(row.Path)) == relative) {
          into = row;
          found = true;
          break;
        }
      }
      db->CloseFolderCursor();
    }
    if (!found) {
      Tell(opName + "中にエラーが発生しました。\n処理を中止します。");
      return stop();
    }
    into.NodeKind = (folder.NodeKind & ~(NODE_LEVEL_ROOT | NODE_LEVEL_DESKTOP)) | NODE_LEVEL_FOLDER;
    into.RegistrationNo = folder.RegistrationNo;
    // The index starts again at 0 here, so these files cascade from the drop point anew.
    const int result = importOne(files[k], targetDir, into, static_cast<int>(k), false);
    if (result == IMPORT_STOP) return stop();
    if (result != IMPORT_DONE) complete = false;
  }
  return finish();
}
