/*
 * Drives the scanner library through its exported functions with one fixed set of scan options.
 * The settings file is to be handed over before scanning; each scan then stores its options in the
 * library and starts ReadScannerAPI, which acts on them. Both public scans share one private
 * method and differ only in the mode.
 */
#include "scanner/new_scanner.h"

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "scanner/scriptwain.h"

namespace {

// What the scans offer: the property sheet with page set 1, grey and colour
// pages as scanned, and all seven resolutions.
constexpr int kScanType = 17;
constexpr int kColourSelector = 3;
constexpr int kScanFlags = 32;
constexpr int kResolutionMask = 12335;
constexpr int kAllColourTypes = 15;
constexpr int kModeSheet = -1;
constexpr int kModeAtOnce = -220;

}  // namespace

int CNewScanner::SelectScanner() {
  int type = 0, model = 0;
  char section[100] = {}, driver[100] = {};
  // The outputs are dropped because the library remembers the choice itself, but they must be real
  // buffers: SetScannerDlgAPI returns without showing the dialog when a pointer is null.
  SetScannerDlgAPI(&type, section, driver, &model);
  return 0;
}

void CNewScanner::SetPageLimit(int n) { SetScanPageLimitAPI(n); }

bool CNewScanner::ScanWithSheet(HWND target, HWND parent) {
  return Scan(target, parent, kModeSheet);
}

bool CNewScanner::ScanAtOnce(HWND target, HWND parent) { return Scan(target, parent, kModeAtOnce); }

bool CNewScanner::Scan(HWND target, HWND parent, int mode) {
  SetPageLimit(-1);
  // Must come before ReadScannerAPI, which takes its scan type from the library's settings and not
  // from an argument.
  SetScanTypeOption(kScanType, kColourSelector, kScanFlags, kResolutionMask);
  const int result = ReadScannerAPI(target, parent, mode, kAllColourTypes);
  return result == 0 || result == 1;
}

std::string CNewScanner::SettingsFilePath() {
  std::string maker;
  if (!GetMakerDataFolder(maker)) return {};
  const std::string folder = maker + "\\Quillary";
  if (GetFileAttributes(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
    CreateDirectory(folder.c_str(), nullptr);
  return folder + "\\TwainScanner.ini";
}

bool CNewScanner::UseSettingsFile() {
  const std::string path = SettingsFilePath();
  if (path.empty()) return false;
  char buffer[260] = {};
  // A path of 260 bytes or more is refused, which leaves room for the closing NUL.
  if (path.size() >= sizeof buffer) return false;
  path.copy(buffer, sizeof buffer - 1);
  return MakeTwainIniFileName(buffer) == 1;
}
