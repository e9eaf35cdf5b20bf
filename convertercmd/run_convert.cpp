#include "convertercmd/run_convert.h"

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "converter/desktop_db_writer.h"
#include "converter/mgmt_conversion.h"
#include "platform/fs/fileapi.h"
#include "store/engine_names.h"

namespace {

void RemoveWorkFile(const std::string& path) {
  if (GetFileState(path) == 0) DeleteFileForced(path);
}

}  // namespace

int RunDoConvert(const std::string& commandLine, CConvertProgress& progress,
                 CConvertProgress& fileMessages) {
  const std::string oldMain = commandLine + "qx5.mdb";
  const std::string oldLocal = commandLine + "local.mdb";
  const std::string newMain = commandLine + "qx7.mdb";
  const std::string newThumb = commandLine + "qx7thumb.mdb";
  if (GetFileState(oldMain) != 0 || GetFileState(oldLocal) != 0) {
    fileMessages.Error(oldMain + "\nまたは\n" + oldLocal + "\nが見つかりません。");
    return CONVERT_OLD_FILES_MISSING;
  }
  if (GetFileState(newMain) != 0 || GetFileState(newThumb) != 0) {
    fileMessages.Error(newMain + "\nまたは\n" + newThumb + "\nが見つかりません。");
    return CONVERT_NEW_FILES_MISSING;
  }
  // The conversion writes into copies of the new files; only a finished
  // conversion takes their place, so a failed one leaves them as they were.
  const std::string workMain = commandLine + "qx7conv.mdb";
  const std::string workThumb = commandLine + "qx7convthumb.mdb";
  // Nothing may lie under a work file's name, nor under the engine's names
  // beside the files the run writes: it would be overwritten, or given to
  // the engine as its own.
  const std::string taken = FindTakenEngineName({newMain, newThumb, workMain, workThumb},
                                                {"qx7conv.mdb", "qx7convthumb.mdb"});
  if (!taken.empty()) {
    fileMessages.Error(TakenEngineNameText(taken));
    return CONVERT_OPEN_FAILED;
  }
  const auto removeWork = [&] {
    RemoveWorkFile(workMain);
    RemoveWorkFile(workThumb);
  };
  if (!CopyFile(newMain.c_str(), workMain.c_str(), FALSE) ||
      !CopyFile(newThumb.c_str(), workThumb.c_str(), FALSE)) {
    removeWork();
    progress.Error("新データベースのオープンが出来ませんでした。");
    return CONVERT_OPEN_FAILED;
  }
  LONG color = 0;
  const int result =
      ConvertMgmtDesktop(oldMain, workMain, oldLocal, "", &color, false, true, progress);
  if (result != CONVERT_OK) {
    removeWork();
    return result;
  }
  if (!MoveFileEx(workThumb.c_str(), newThumb.c_str(), MOVEFILE_REPLACE_EXISTING) ||
      !MoveFileEx(workMain.c_str(), newMain.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    removeWork();
    progress.Error("変換した行を書き込めませんでした。");
    return CONVERT_OPEN_FAILED;
  }
  // The work main file linked the work thumbnail file.
  LinkThumbnailFileBeside(newMain);
  return CONVERT_OK;
}
