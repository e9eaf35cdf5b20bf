// Dedicated scanner drivers: a library per model family in the scanner
// library's own folder, its operations looked up by the names of their
// published ordinals.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/winuser.h"
#include "scanner/driver_api.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"
#include "scanner/settings_bounds.h"

namespace ps = platform::scan;

namespace {

// The twelve bound operations, replaced at every load.
struct DriverOps {
  // Indexed by the ordinal itself, so an ordinal bound here must stay below 15. A slot whose name
  // the library lacks is null, which is why callers test an accessor's result before calling
  // through it. The table is shared by the whole process and describes the driver loaded last.
  void* ordinal[15] = {};
  DriverOpenFn open() const { return reinterpret_cast<DriverOpenFn>(ordinal[2]); }
  DriverVoidFn start() const { return reinterpret_cast<DriverVoidFn>(ordinal[3]); }
  DriverVoidFn close() const { return reinterpret_cast<DriverVoidFn>(ordinal[8]); }
  DriverVoidFn feeder() const { return reinterpret_cast<DriverVoidFn>(ordinal[12]); }
  DriverSetFn set() const { return reinterpret_cast<DriverSetFn>(ordinal[13]); }
  DriverReadFn read() const { return reinterpret_cast<DriverReadFn>(ordinal[14]); }
} g_ops;

void CloseDriver() {
  if (g_ops.close()) g_ops.close()();
}

constexpr const char* kPanel = "CTL PANEL";

}  // namespace

// [PREVIEW] rectangles are stored "left,right,top,bottom"; out is left, top,
// right, bottom. False for anything but four numbers within the bounds of
// an area.
bool ReadPreviewRect(const char* key, int out[4]) {
  std::string text = IniString("PREVIEW", key);
  int values[4];
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',');
    // The first three numbers must be followed by a comma and the fourth must not, so both "1,2,3"
    // and "1,2,3,4,5" are refused.
    if ((comma == std::string::npos) != (i == 3)) return false;
    const std::string number = text.substr(0, comma);
    // A minus sign is refused here, which leaves -1 free as the fallback that marks a number as
    // invalid.
    if (number.find_first_not_of(" 0123456789") != std::string::npos) return false;
    values[i] = scanner::BoundedNumber(number, -1, 0, scanner::kMaxAreaTenthMm);
    if (values[i] < 0) return false;
    if (comma != std::string::npos) text.erase(0, comma + 1);
  }
  // The middle two values change places: "10,200,20,300" gives 10, 20, 200, 300. The output is
  // written only after all four numbers passed, so a false result leaves it untouched.
  out[0] = values[0];
  out[1] = values[2];
  out[2] = values[1];
  out[3] = values[3];
  return true;
}

bool CSpecialScanner::MakeDriverPath(std::string& name) {
  char folder[260] = {};
  // The function's own address tells the platform layer which module's folder is wanted. The name
  // is joined on without a separator, so the folder must come with its trailing one; on failure
  // the name stays unchanged.
  if (!ps::ModuleFolderOf(reinterpret_cast<const void*>(&CSpecialScanner::MakeDriverPath), folder,
                          sizeof folder))
    return false;
  if (std::strlen(folder) >= 247) return false;
  name = std::string(folder) + name;
  return true;
}

void CSpecialScanner::Unload() {
  if (m_module) ps::FreeModule(m_module);
  m_module = nullptr;
}

int CSpecialScanner::LoadDriver(HWND owner) {
  m_owner = owner;
  Unload();
  // A driver is a file of the library's own folder: a name from the settings
  // file that reaches elsewhere loads nothing.
  const bool bare = !m_dllName.empty() && m_dllName.find_first_of("\\/:") == std::string::npos &&
                    m_dllName != "." && m_dllName != "..";
  // Unload has already cleared m_module, so a refused name, a missing folder and a failed load all
  // end in the message below.
  std::string path = m_dllName;
  if (bare && MakeDriverPath(path)) m_module = ps::LoadModule(path.c_str());
  if (!m_module) {
    ScanMessage(owner, "専用ドライバのDLLがみつかりません", MB_ICONERROR);
    return 0;
  }
  g_ops = DriverOps();
  // A missing symbol does not fail the load. DriverScanPage checks the operations it needs before
  // it opens the device.
  for (const DriverOrdinal& entry : kDriverOrdinals)
    g_ops.ordinal[entry.ordinal] = ps::ModuleSymbol(m_module, entry.name);
  return 1;
}

// Status 999 is silent, and 0 shows the text alone, if there is one. A negative status shows the
// general message and ignores the text; a positive one is appended to the text, so 5 gives the
// text followed by "  5".
void CDlgScan::ShowScanError(int status, const char* text) {
  if (status == 999) return;
  char message[256];
  if (status == 0) {
    if (!text) return;
    std::snprintf(message, sizeof message, "%s", text);
  } else if (status < 0) {
    std::snprintf(message, sizeof message, "スキャン中に原因不明のエラーが発生しました");
  } else {
    std::snprintf(message, sizeof message, "%s  %d", text ? text : "", status);
  }
  ScanMessage(m_target, message, MB_ICONWARNING);
}

// Reads one page through the loaded driver in the fixed order open, feeder check, set, start,
// read, close. Returns 1 for a page, 0 for an error already shown to the user, -1 when the read
// reports status 2, and -5 for an empty feeder. After a successful open each way out closes the
// driver, and a new exit has to do the same.
int CDlgScan::DriverScanPage(bool feederCheck, HWND window, HWND twainParent, HGLOBAL* block,
                             int level, int left, int top, int right, int bottom, int mode,
                             int flags) {
  *block = nullptr;
  if (!g_ops.open() || !g_ops.close() || !g_ops.set() || !g_ops.start() || !g_ops.read()) {
    ShowScanError(-1, nullptr);
    return 0;
  }
  // Results are cut to a signed 16-bit value, so a low word of 0xFFFF counts as -1 and gets the
  // general error message.
  int status =
      static_cast<short>(g_ops.open()(static_cast<std::uint16_t>(m_driver.m_model), window));
  if (status != 0) {
    ShowScanError(status, "スキャナが正しく接続されていません");
    return 0;
  }
  // A driver without the feeder operation is treated like one with an empty feeder.
  if (feederCheck && m_feederOn && (!g_ops.feeder() || g_ops.feeder()() != 1)) {
    CloseDriver();
    ScanMessage(m_target, "ADFに原稿がありません、読込みを終了します", MB_ICONWARNING);
    return -5;
  }
  int area[4] = {left, top, right, bottom};
  // The area is in pixels at m_resolution, so the caller must have scaled it with that same
  // resolution.
  status =
      static_cast<short>(g_ops.set()(level, area, static_cast<std::uint16_t>(m_resolution), mode));
  if (status == 0) status = static_cast<short>(g_ops.start()());
  if (status != 0) {
    CloseDriver();
    ShowScanError(status, "スキャン中にエラーが発生しました");
    return 0;
  }
  status = static_cast<short>(g_ops.read()(twainParent, block, flags, 0));
  // Status 2 ends the read without a message, unlike the other nonzero results.
  if (status == 2) {
    CloseDriver();
    return -1;
  }
  if (status != 0) {
    CloseDriver();
    ShowScanError(status, "スキャン中にエラーが発生しました");
    return 0;
  }
  if (m_feederOn) {
    // The feeder needs its pause before the driver lets the paper go.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000) Sleep(20);
  }
  CloseDriver();
  return 1;
}

// Turns the dialog's choices into one DriverScanPage call. The area comes in tenths of a
// millimetre, and a prescan uses a fixed 100 dpi and the plain flags.
int CDlgScan::DriverDialogRead(HWND window, HGLOBAL* block, const int areaTenths[4],
                               int typeIndex, int densityChoice, bool feederCheck, bool prescan) {
  // Grey where the driver cannot give black and white or grey is chosen,
  // unless it gives black and white only.
  const int b = m_info.flagsB, c = m_info.capabilitiesC;
  bool grey = (c & 0x01) || typeIndex != 0 || densityChoice < 0 || densityChoice > 4 ||
              ((b & 0x10) && (b & 0x04));
  // Black and white only wins over every reason for grey found above.
  if (c & 0x02) grey = false;
  const int mode = grey ? 1 : 0;
  // Grey takes half the span of the brightness range: 127 and -128 give 255 / 2 = 127. Black and
  // white maps the density into the range, with its sign turned when flag 0x10000 is set.
  const int level = grey ? (m_info.brightness[0] - m_info.brightness[1]) / 2
                         : MapToRange((b & 0x10000) ? -m_density : m_density, m_info.brightness);
  // With both additions black and white ends at 2 + 32 + 16 = 50 and grey at 5 + 32 + 16 = 53.
  int flags = grey ? 5 : 2;
  if (!prescan) {
    if (m_twainParent) flags += 0x20;
    if (!(m_flags & 0x40)) flags += 0x10;
  }
  const int kept = m_resolution;
  // DriverScanPage reads the resolution from the member, so it is replaced for the prescan and put
  // back after the call.
  if (prescan) m_resolution = 100;
  int px[4];
  // An inch is 254 tenths of a millimetre: 1270 tenths at 100 dpi are 500 pixels.
  for (int i = 0; i < 4; ++i) px[i] = scanner::ScaleBounded(areaTenths[i], m_resolution, 254);
  ps::PrepareDriverRead(window);
  const int result = DriverScanPage(feederCheck, window, prescan ? window : m_twainParent, block,
                                    level, px[0], px[1], px[2], px[3], mode, flags);
  if (prescan) m_resolution = kept;
  return result;
}

// Scans one page with the stored settings and without the dialog. Returns 1 after a page, 2 when
// the page budget is used up or the read was ended with status 2, and 0 after an error.
int CDlgScan::ScanDriverAtOnce(HWND target, HWND twainParent) {
  int dpi = IniNumber(kPanel, "SCAN DPI", 0, 0, scanner::kMaxDpi);
  // Feeder mode 1 forces the feeder, 0 follows the stored ADF setting, and other values leave it
  // off.
  m_feederOn = m_feederMode == 1 || (m_feederMode == 0 && IniInt(kPanel, "ADF", 0) == 1);
  if (m_feederOn && g_ops.open() && g_ops.close()) {
    int status =
        static_cast<short>(g_ops.open()(static_cast<std::uint16_t>(m_driver.m_model), target));
    if (status != 0) {
      ShowScanError(status, "スキャナが正しく接続されていません");
      return 0;
    }
    // An empty feeder is switched off here, so DriverScanPage skips its feeder check and the run
    // does not end with -5.
    if (!g_ops.feeder() || g_ops.feeder()() != 1) m_feederOn = false;
    CloseDriver();
  }
  int density = IniNumber(kPanel, "NOUDO", 0, scanner::kDensityMin, scanner::kDensityMax);
  int preset = IniNumber(kPanel, "NOUDO COMBOX INDEX", 6, 0, 8);
  int typeIndex = IniNumber(kPanel, "SCANTYPE COMBOX INDEX", 0, 0, 2);
  // Colour selector 0 overrides the stored type. Preset 6 lies outside 0 to 4 and so asks for grey
  // further down.
  if (m_colourSelector == 0 && typeIndex != 0) {
    typeIndex = 0;
    preset = 6;
  }
  m_scanTypeIndex = typeIndex;
  // When the source's settings can be read, the preset's density replaces the stored one; types
  // other than 0 use preset 7.
  if (ps::ReadIniForTestStatNoudo(m_info.settingsName, &m_info))
    density = GetPreset(typeIndex != 0 ? 7 : preset, 0);
  m_density = density;
  // No stored resolution means 400 dpi. Under colour selector 0 a stored 200 is raised to 300.
  int resolution = dpi == 0 ? 400 : dpi;
  if (m_colourSelector == 0 && resolution < 300) resolution = 300;
  m_resolution = resolution;
  // The stored preview rectangle, scaled from the preview frame to the scan
  // area (tenths of a millimetre).
  int area[4];
  std::memcpy(area, m_area, sizeof area);
  int rect[4], full[4];
  // The full frame's width and height are divisors below, so a zero one is refused. Without two
  // usable rectangles the whole m_area is scanned. For a frame 430 wide and an area of 2150, a
  // left edge of 100 becomes 500.
  if (ReadPreviewRect("RECT", rect) && rect[2] - rect[0] != 0 && rect[3] - rect[1] != 0 &&
      ReadPreviewRect("FULLRECT", full) && full[2] - full[0] != 0 && full[3] - full[1] != 0) {
    const int w = m_area[2] - m_area[0], h = m_area[3] - m_area[1];
    const int fw = full[2] - full[0], fh = full[3] - full[1];
    area[0] = scanner::ScaleBounded(rect[0], w, fw);
    area[2] = scanner::ScaleBounded(rect[2], w, fw);
    area[1] = scanner::ScaleBounded(rect[1], h, fh);
    area[3] = scanner::ScaleBounded(rect[3], h, fh);
  }
  bool grey = typeIndex != 0 || preset < 0 || preset > 4;
  // The same choice as in DriverDialogRead; a change to one belongs in the other too.
  bool useGrey = ((m_info.capabilitiesC & 0x01) || grey ||
                  ((m_info.flagsB & 0x10) && (m_info.flagsB & 0x04))) &&
                 !(m_info.capabilitiesC & 0x02);
  int mode, level, flags;
  if (useGrey) {
    mode = 1;
    level = (m_info.brightness[0] - m_info.brightness[1]) / 2;
    flags = twainParent ? 37 : 1;
  } else {
    mode = 0;
    level = MapToRange((m_info.flagsB & 0x10000) ? -density : density, m_info.brightness);
    flags = twainParent ? 34 : 0;
  }
  if (!(m_flags & 0x40)) flags |= 0x10;
  int px[4];
  for (int i = 0; i < 4; ++i) px[i] = scanner::ScaleBounded(area[i], resolution, 254);
  ps::PrepareDriverRead(target);
  if (m_pageBudget == 0) {
    BudgetWarning();
    return 2;
  }
  // The target is disabled while the driver reads and then gets its earlier state back, so a
  // window that was already disabled stays so.
  BOOL wasEnabled = IsWindowEnabled(target);
  EnableWindow(target, FALSE);
  HGLOBAL block = nullptr;
  int result = DriverScanPage(true, target, twainParent, &block, -level, px[0], px[1], px[2], px[3],
                              mode, flags);
  EnableWindow(target, wasEnabled);
  if (block && result == 1) {
    // Only a positive count is reduced; zero and negative values stay as they are.
    if (m_pagesToGo > 0) --m_pagesToGo;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    bool oneBit = header && header->biBitCount == 1;
    GlobalUnlock(block);
    // One-bit pages go out with their resolution in pixels per metre: 400 dpi gives 4000000 / 254
    // = 15748. Other depths, and a block that cannot be locked, take the dialog's delivery path.
    if (oneBit)
      SendPage(block, resolution * 10000 / 254);
    else
      DeliverDialogPage(block, 1);
    return 1;
  }
  // The -1 of DriverScanPage becomes 2, while its 0 and -5 become 0.
  if (result == -1) return 2;
  if (result <= 0 && result != -2) return 0;
  return 1;
}

// Prepares the run's state for a dedicated driver and hands over to RunOwnInterface. It does not
// load the driver itself, so LoadDriver must have filled the operation table first.
int CDlgScan::ScanSpecialDriver(HWND target, HWND twainParent, LPCSTR section, int mode,
                                int colorMask) {
  // Set before anything can fail, because ShowScanError uses m_target as the owner of its
  // messages.
  m_target = target;
  m_twainParent = twainParent;
  if (m_pageBudget == 0) {
    BudgetWarning();
    return Finish(0);
  }
  // A null section keeps the source name already in m_source.
  if (section) std::snprintf(m_source, sizeof m_source, "%s", section);
  ApplyModeTable(mode, 0, colorMask);
  // Cleared first, so no capabilities of an earlier source remain beside the fixed values set
  // below.
  m_info = TwainSourceInfo();
  // In tenths of a millimetre: 215 by 294.6 mm.
  static const int driverArea[4] = {0, 0, 2150, 2946};
  std::memcpy(m_area, driverArea, sizeof m_area);
  // A dedicated driver has no scanner-call source to probe: its capability
  // block is the driver's fixed one (black and white and grey, full ranges).
  m_info.brightness[0] = 127;
  m_info.brightness[1] = -128;
  m_info.brightness[2] = 1;
  std::snprintf(m_info.settingsName, sizeof m_info.settingsName, "%.51s", m_source);
  // The settings name has to be in place by now, as it is the key for this lookup.
  ps::ReadIniForTestStatNoudo(m_info.settingsName, &m_info);
  // A run at once scans with the stored settings; any other shows the scan
  // dialog with the driver.
  return RunOwnInterface(target, twainParent);
}
