// The outside face of the scanner library libscriptwain.so: its own
// functions and the scanner calls passed through, with their fixed ordinals,
// and the page hand-over codes of SENDPARTWAINDRVMESSAGE.
#pragma once

#include "platform/win/wintypes.h"

// Only pointers to this type appear below, so the name is enough here; code that creates one needs
// the full definition.
struct TwainSourceInfo;

// wParam of SENDPARTWAINDRVMESSAGE.
constexpr WPARAM SCAN_PAGE = 1;  // lParam: a packed bitmap the receiver frees
// The numbers are a contract with receivers built separately, so existing values must not be
// changed or reused.
constexpr WPARAM SCAN_DONE = 2;
constexpr WPARAM SCAN_CANCELLED = 3;  // by the user, the source or the page budget
constexpr WPARAM SCAN_ERROR = 4;
constexpr WPARAM SCAN_FREE_BLOCK = 5;  // a further block the receiver frees

// A message registered by name gets its number at run time, so sender and receiver must use
// exactly this spelling.
constexpr const char* kScanPageMessageName = "SENDPARTWAINDRVMESSAGE";

extern "C" {
// C linkage keeps the names unmangled, so they can be looked up by the strings in the table below.
// It also rules out overloads.
int GetSourceNameAPI(void* ignored);
int ReadTwainScannerAPI(HWND target, HWND twainParent, LPCSTR source, int mode, int colorMask);
int ReadTwainScannerWithTwainGUI(HWND target, HWND twainParent, LPCSTR source, int mode,
                                 int colorMask);
int ReadScannerAPI(HWND target, HWND twainParent, int mode, int colorMask);
void SetScanPageLimitAPI(int n);
// No buffer sizes are passed, so the caller must provide enough room.
// CDlgScannerSelect::GetScannerInfo states 100 bytes each for the name and the DLL name.
int GetScannerDllNameAndModel(LPSTR name, LPSTR dllName, int* model);
int SetScannerDlgAPI(int* type, LPSTR name, LPSTR dllName, int* model);
int GetDefaultGUIStat(int* resolution, int* feeder);
int MakeTwainIniFileName(LPCSTR path);
int GetTwainIniFileName(LPSTR buffer);
void SetRegParamFilePath(LPCSTR path);
int SetScanTypeOption(int scanType, int colourSelector, int flags, int resolutionMask);
int SetDadirevMaxLimitAPI(int n);

int GetTwainSource(HWND owner, HGLOBAL* list);
// The scan sheet calls its platform::scan namesake with kind 3 and takes -1 as failure and 1 as a
// filled `info`.
int TestTwain(HWND owner, LPCSTR source, TwainSourceInfo* info, int kind);
// The scan sheet treats a result below 1 from the platform::scan call as failure, and pairs each
// success with CloseTwain.
int OpenTwain(HWND window, LPCSTR source);
int ReadTwain(HWND window, HGLOBAL* page, int transferCode);
int CloseTwain();
int AbortTwain(int reserved);
int ChangeGrayToBlack(HGLOBAL* out, HGLOBAL grey, int dpi, int a, int b);
int SetTwainLayout(int left, int top, int right, int bottom);
// The prescan relies on 1 meaning that the resolution was accepted, and tries the next one
// otherwise.
int SetTwainDPI(int dpi);
int SetTwainBrightness(int value);
int SetTwainContrast(int value);
int SetTwainThreshold(int value);
int SetTwainColorType(int type);
int SetTwainADF(int on, int reserved);
int SetFilter(int value);
int SetLightSource(int value);
int SetAutoBright(int value);
int SetBanColorType(int mask);
int IsRegisteredTwainSource(LPCSTR name);
LPCSTR GetTwainDefSource();
int SetTwainDefSource(LPCSTR name);
int GetMaxLayout(int* left, int* top, int* right, int* bottom);
int MakeImageEdge(HGLOBAL page, RECT* edges);
HANDLE MakeDibToPalette(HGLOBAL page);
int ReadIniForTestStatNoudo(LPCSTR settingsName, TwainSourceInfo* info);
int WriteIniForTestStatNoudo(LPCSTR settingsName, TwainSourceInfo* info);
int LockedSourceOfPartwainDLL();
int CanPostHotButtonMessage();
int SetPartwainWorkTempDir(LPCSTR folder);
int IsComeFromScannerHotButton();
int SetPartwainBusyStat(int busy);
// Fills the caller's buffer, where GetTwainDefSource returns a pointer. No length is passed here
// either.
int GetTwainDefSource2(LPSTR buffer);
}

// The published ordinal of each export. Callers here bind by name; the
// table is what a caller binding by number relies on.
struct ScriptwainOrdinal {
  // Gaps in the numbering (9, 10, 13 and 47 to 49) are to be left as they are; closing them would
  // redirect callers that bind by number.
  int ordinal;
  // Must match the declared function name letter for letter.
  const char* name;
};
// Each function declared above has one row, in rising order of ordinal. A new export needs both a
// declaration and a row with an unused number.
inline constexpr ScriptwainOrdinal kScriptwainOrdinals[] = {
    {1, "GetSourceNameAPI"},
    {2, "ReadTwainScannerAPI"},
    {3, "ReadTwainScannerWithTwainGUI"},
    {4, "ReadScannerAPI"},
    {5, "SetScanPageLimitAPI"},
    {6, "GetScannerDllNameAndModel"},
    {7, "SetScannerDlgAPI"},
    {8, "GetDefaultGUIStat"},
    {11, "GetTwainSource"},
    {12, "TestTwain"},
    {14, "OpenTwain"},
    {15, "ReadTwain"},
    {16, "CloseTwain"},
    {17, "AbortTwain"},
    {18, "ChangeGrayToBlack"},
    {19, "SetTwainLayout"},
    {20, "SetTwainDPI"},
    {21, "SetTwainBrightness"},
    {22, "SetTwainContrast"},
    {23, "SetTwainThreshold"},
    {24, "SetTwainColorType"},
    {25, "SetTwainADF"},
    {26, "SetFilter"},
    {27, "SetLightSource"},
    {28, "SetAutoBright"},
    {29, "SetBanColorType"},
    {30, "IsRegisteredTwainSource"},
    {31, "GetTwainDefSource"},
    {32, "SetTwainDefSource"},
    {33, "GetMaxLayout"},
    {34, "MakeImageEdge"},
    {35, "MakeDibToPalette"},
    {36, "ReadIniForTestStatNoudo"},
    {37, "WriteIniForTestStatNoudo"},
    {38, "LockedSourceOfPartwainDLL"},
    {39, "CanPostHotButtonMessage"},
    {40, "SetPartwainWorkTempDir"},
    {41, "IsComeFromScannerHotButton"},
    {42, "SetPartwainBusyStat"},
    {43, "GetTwainDefSource2"},
    {44, "MakeTwainIniFileName"},
    {45, "GetTwainIniFileName"},
    {46, "SetRegParamFilePath"},
    {50, "SetScanTypeOption"},
    {51, "SetDadirevMaxLimitAPI"},
};
