#include "convertercmd/run_convert.h"

#include "common/file_utils.h"
#include "converter/mgmt_conversion.h"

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
  LONG color = 0;
  return ConvertMgmtDesktop(oldMain, newMain, oldLocal, "", &color, false, true, progress);
}
