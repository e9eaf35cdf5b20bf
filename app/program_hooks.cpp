/*
 * Reports which filing store hooks are set, and carries the application settings over to the
 * import settings. The two functions are independent of each other. Each works on the state at the
 * time of the call: hooks set later are missing from the report, and settings changed later reach
 * the import only through another ApplyImportSettings.
 */
#include "app/program_hooks.h"

#include <string>

#include "app/settings.h"
#include "docfiles/import_settings.h"
#include "platform/fs/fileapi.h"
#include "platform/sys/sysapi.h"
#include "store/filing_store.h"

void WriteProgramHookReport() {
  char target[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariable(kHookReportVariable, target, sizeof target);
  // Zero means the variable is unset or empty. When the buffer is too small, the call returns the
  // size needed, so a length of sizeof target or more means that no usable path was stored.
  if (length == 0 || length >= sizeof target) return;
  const FilingStoreHooks& hooks = TheFilingStore().Hooks();
  // A hook added to FilingStoreHooks needs its own line here to be reported.
  const struct {
    const char* name;
    bool set;
  } entries[] = {
      {"searchFolderExtFlag", static_cast<bool>(hooks.searchFolderExtFlag)},
      {"folderDocumentLimit", static_cast<bool>(hooks.folderDocumentLimit)},
      {"importFileToFolder", static_cast<bool>(hooks.importFileToFolder)},
      {"requestMedium", static_cast<bool>(hooks.requestMedium)},
      {"askLogin", static_cast<bool>(hooks.askLogin)},
      {"askYesAllNo", static_cast<bool>(hooks.askYesAllNo)},
      {"chooseImageFile", static_cast<bool>(hooks.chooseImageFile)},
      {"renderThumbnail", static_cast<bool>(hooks.renderThumbnail)},
      {"thumbnailOfPicture", static_cast<bool>(hooks.thumbnailOfPicture)},
  };
  std::string text;
  for (const auto& entry : entries)
    text += std::string(entry.name) + (entry.set ? " set\n" : " unset\n");
  // CREATE_ALWAYS replaces an earlier report; a file that cannot be created is passed over
  // silently.
  HANDLE file =
      CreateFile(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

void ApplyImportSettings(const AppSettings& s) {
  ImportSettings& import = TheImportSettings();
  import.ShowFolderMax2000 = s.ShowFolderMax2000;
  import.ImportAutoOcr = s.ImportAutoOcr;
  import.ImportOcrLng = s.ImportOcrLng;
  import.ImportAutoRotate = s.ImportAutoRotate;
  import.ImportMakeDocThumb = s.ImportMakeDocThumb;
  import.ImportMultiPage = s.ImportMultiPage;
  import.ImportJpegComp = s.ImportJpegComp;
  // The numbered settings become array elements counted from zero: ImportFormat1 goes to
  // ImportFormat[0], ScanFormat4 to ScanFormat[3].
  const int importFormats[4] = {s.ImportFormat1, s.ImportFormat2, s.ImportFormat3, s.ImportFormat4};
  const int scanFormats[4] = {s.ScanFormat1, s.ScanFormat2, s.ScanFormat3, s.ScanFormat4};
  for (int i = 0; i < 4; ++i) {
    import.ImportFormat[i] = importFormats[i];
    import.ScanFormat[i] = scanFormats[i];
  }
  import.ScanJpegComp = s.ScanJpegComp;
  import.ScanSpin = s.ScanSpin;
  import.ScanSpinR = s.ScanSpinR;
  import.ScanInvert = s.ScanInvert;
  import.ScanDeskew = s.ScanDeskew;
  import.ScanDespeckle = s.ScanDespeckle;
  import.ScanAutoOcr = s.ScanAutoOcr;
  import.ScanOcrLng = s.ScanOcrLng;
  import.ScanTopdf = s.ScanTopdf;
  import.ThumbExt = s.ThumbExt;
}
