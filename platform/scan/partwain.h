// The scanner support calls of the scanner library, answered by SANE. The
// shapes are those the library calls: a source is named by its SANE device
// name, pages come back as packed device-independent bitmaps in movable
// global blocks that the caller owns, and the default source and the
// settings-file path are kept here.
//
// One source is open at a time (the library works on one thread). Every
// call is synchronous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// What a probed source can do; the layout is fixed (336 bytes) because the
// settings pages copy parts of it by offset.
struct TwainSourceInfo {
  std::int32_t flagsA = 0;
  std::int32_t flagsB = 0;
  std::int32_t reserved8 = 0;
  std::int32_t resolutionExclusion = 0;
  std::int32_t capabilitiesC = 0;
  std::int32_t maxArea[4] = {};  // left, top, right, bottom, tenths of a millimetre
  std::int32_t reserved36[3] = {};
  std::int32_t brightness[3] = {};  // maximum, minimum, step
  std::int32_t threshold[3] = {};
  std::int32_t contrast[3] = {};
  char settingsName[52] = {};
  std::int32_t resolutionData[10] = {};  // [2] lowest black-and-white, [3] default
  std::int32_t defaultPresets[10][2] = {};
  std::int32_t presets[10][2] = {};  // (density, contrast) per density preset
};
static_assert(sizeof(TwainSourceInfo) == 336);
static_assert(offsetof(TwainSourceInfo, maxArea) == 20);
static_assert(offsetof(TwainSourceInfo, brightness) == 48);
static_assert(offsetof(TwainSourceInfo, settingsName) == 84);
static_assert(offsetof(TwainSourceInfo, resolutionData) == 136);
static_assert(offsetof(TwainSourceInfo, defaultPresets) == 176);
static_assert(offsetof(TwainSourceInfo, presets) == 256);

// Results of ReadTwain.
constexpr int TWAIN_READ_LAST = 1;
constexpr int TWAIN_READ_MORE = 2;
constexpr int TWAIN_READ_CANCELLED = -1;
constexpr int TWAIN_READ_NO_PAPER = -2;
constexpr int TWAIN_READ_ERROR = -3;
constexpr int TWAIN_READ_DEVICE_STOP = -10;

// Colour types.
constexpr int TWAIN_BW = 1;
constexpr int TWAIN_GREY = 2;
constexpr int TWAIN_COLOUR = 8;

namespace platform::scan {

// The number of sources; *list gets their names as consecutive
// zero-terminated strings (the caller frees it). 0 and a null list when
// there are none.
int GetTwainSource(HWND owner, HGLOBAL* list);
// 1 when the source answered and the block is filled.
int TestTwain(HWND owner, LPCSTR source, TwainSourceInfo* info, int kind);
// Above 0 when open. An open source is closed first.
int OpenTwain(HWND window, LPCSTR source);
// One page (see the results above).
int ReadTwain(HWND window, HGLOBAL* page, int transferCode);
// The device's status (SANE's number) of the last read that ended in an
// error; 0 after a read without one.
int LastReadStatus();
// Called while a page is read: the lines read so far and the page's lines
// (-1 while the device does not know them). None when empty.
using ReadProgress = std::function<void(int lines, int of)>;
void SetReadProgress(ReadProgress progress);
int CloseTwain();
int AbortTwain(int reserved);
// Settings of the open source for the next page; 1 when applied.
int SetTwainLayout(int left, int top, int right, int bottom);
int SetTwainDPI(int dpi);
int SetTwainBrightness(int value);
int SetTwainContrast(int value);
int SetTwainThreshold(int value);
int SetTwainColorType(int type);
int SetTwainADF(int on, int reserved);
int SetBanColorType(int mask);
// The colour a black-and-white or grey page drops, and the lamp's colour
// (TWAIN's colour codes: 0 red, 1 green, 2 blue, 3 none, 4 white, 5 cyan, 6
// magenta, 7 yellow, 8 black), and the device's own brightness (nonzero
// on). 1 when the open source offers it, 0 otherwise.
int SetFilter(int colour);
int SetLightSource(int colour);
int SetAutoBright(int on);
// The entry of a device's choices that names a TWAIN colour code; -1 when
// none does.
int ColourChoiceIndex(const std::vector<std::string>& offered, int twainColour);
// The value of a read-only switch of the open source (such as its scan
// button): 1 on, 0 off, -1 when it has no such switch.
int ReadBoolSensor(const char* name);

int IsRegisteredTwainSource(LPCSTR name);
// Null when no default source is set. The text lives until the next call.
LPCSTR GetTwainDefSource();
int SetTwainDefSource(LPCSTR name);
// Writes the default name (at most 55 bytes) or leaves the buffer empty.
int GetTwainDefSource2(LPSTR buffer);
int GetMaxLayout(int* left, int* top, int* right, int* bottom);

// Page conversions; the out blocks belong to the caller.
int ChangeGrayToBlack(HGLOBAL* out, HGLOBAL grey, int dpi, int, int);
// A page made black and white for delivery: grey levels below 128 plus the
// density (-128 to 128, the low 16 bits of `parameter`) are black; a 1-bit
// page is copied.
int ConvertPageToBlackAndWhite(HGLOBAL* out, HGLOBAL page, int dpi, int parameter, int flag,
                               HGLOBAL* extra);
int ColourToGrey(int dpi, HGLOBAL* out, HGLOBAL colour, int, int);
// A page prepared for delivery in grey (a new block for a colour page).
int ConvertPageToGrey(HGLOBAL* out, HGLOBAL page, int dpi, int density, int flag, HGLOBAL* extra);
int MakeImageEdge(HGLOBAL page, RECT* edges);
HANDLE MakeDibToPalette(HGLOBAL page);

// The density presets kept in the settings file under the source's
// settings name.
int ReadIniForTestStatNoudo(LPCSTR settingsName, TwainSourceInfo* info);
int WriteIniForTestStatNoudo(LPCSTR settingsName, TwainSourceInfo* info);
int LockedSourceOfPartwainDLL();
int CanPostHotButtonMessage();
int SetPartwainWorkTempDir(LPCSTR folder);
int IsComeFromScannerHotButton();
int SetPartwainBusyStat(int busy);
int PrepareDriverRead(HWND window);
// Nonzero when the open source's feeder holds paper.
int FeederHasPaper();
// The settings-file path (Windows path), nonzero on success.
int SetScannerIniPath(LPCSTR path);
int GetScannerIniPath(LPSTR buffer512);

// Sets a string option of the open source by its SANE name, for the pages
// that follow; false when the source has no such value.
bool SetSourceOptionText(const char* name, const char* value);

// Closes the source and lets SANE go (the next call starts it again and
// reads its configuration anew).
void ShutdownScanner();

// The folder of the loaded module containing `address`, as a Windows path
// ending in "\"; empty when unknown.
bool ModuleFolderOf(const void* address, char* buffer, size_t size);

// Loads a shared library (Windows path); null on failure. Symbols by name.
void* LoadModule(LPCSTR windowsPath);
void* ModuleSymbol(void* module, const char* name);
void FreeModule(void* module);

}  // namespace platform::scan
