// System, registry and shell services of the program: the operating-system
// kind code, registry reads and writes, the user and computer names that
// identify a user of a shared desktop, the executables of Office
// applications, the size warning of a desktop's management files, the test
// of a folder-tree node kind against a mask, the hidden-settings gestures and
// the INI file of the scanner-button utility.
#pragma once

#include <string>

#include "common/node_kinds.h"
#include "platform/registry/registry.h"
#include "platform/win/wintypes.h"

struct OSVERSIONINFO;

// ---- operating system ----

// The operating-system kind code: -1 unknown (GetVersionEx failed or an
// unknown 9x release), 0 neither 9x nor NT, 1 to 6 the 9x releases (95,
// OSR2, OSR2.5, 98, 98 SE, Me), 7 NT 3, 8 NT 4, 9 2000, 10 XP, 11 NT 5.2
// and later (which is what this system reports).
int GetWindowsVersionCode();
// The code for the version facts GetVersionEx reported.
int ClassifyWindowsVersion(const OSVERSIONINFO& version);

// Whether Simple MAPI may be used, from WIN.INI [Mail] Mapi: missing (a
// message says it is not installed) or 0 (a message says it is disabled)
// answer false.
bool CheckMapiAvailable();

// ---- registry ----

// A REG_SZ value, or a REG_EXPAND_SZ value with its variables expanded;
// empty when the key or value is missing, of another type, cannot be read,
// or expands to nothing or to more than 260 characters. An empty value name
// reads the key's default value.
std::string ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName);
// Creates or opens the key and writes a REG_SZ value of `length` bytes (the
// terminating NUL included when the caller counts it); the registry's
// error code.
LONG WriteRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                         const char* data, DWORD length);
LONG WriteRegistryDword(HKEY root, const std::string& keyPath, const std::string& valueName,
                        DWORD value);

// ---- user and computer ----

// The login name; empty on failure.
std::string GetUserNameString();
// The computer name; empty on failure.
std::string GetComputerNameString();
// "user@computer": the identity of this user of a shared desktop.
std::string GetUserAtComputer();

// ---- Office applications ----

// The executable of the COM local server of 1 "Word.Application", 2
// "Excel.Application" or 3 "JXW.Application"; empty when it is not
// registered or its file does not exist.
std::string GetOfficeAppExePath(int application);
std::string GetWordExePath();
std::string GetExcelExePath();
std::string GetJxwExePath();

// ---- management file size ----

// True, after the message of `mode` (1: back up now, 2: move documents to
// another desktop first; other modes show nothing), when a desktop's main
// file or its thumbnail file ("qx7.mdb" beside "qx7thumb.mdb") has grown
// beyond 1,992,294,400 bytes. Always false while the warning is suppressed.
bool WarnIfDatabaseTooLarge(const std::string& databasePath, int mode);
// Suppresses the size warning (around bulk backups and the start-up
// restore).
void SetDbSizeWarningSuppressed(bool suppressed);

// ---- folder-tree node kinds ----

// Tests a node kind against a mask by the groups of its bits (levels,
// places and groupings; NODE_SEARCH marks search nodes): on every
// group where the mask has bits the kind must share one of them, and on
// every group where `exclude` has bits it must share none.
bool MatchNodeKind(WORD kind, WORD mask, WORD exclude);

// ---- hidden settings ----

// Key-state bits of a mouse message that the gestures are made of.
constexpr UINT kGestureLeftButton = 0x0001;   // MK_LBUTTON
constexpr UINT kGestureRightButton = 0x0002;  // MK_RBUTTON
constexpr UINT kGestureShift = 0x0004;        // MK_SHIFT
constexpr UINT kGestureControl = 0x0008;      // MK_CONTROL

// The gestures are made with the right button while the left one is held:
// the windows look for them in the key flags of their right-button press
// and double-click messages, which name the right button itself as well as
// every other button and key held. Gesture A, which always reveals hidden
// settings: Shift, Ctrl and the left button held. Gesture B, which does so
// only in hidden-settings mode: Ctrl and the left button held.
constexpr UINT kHiddenSettingsGestureA =
    kGestureLeftButton | kGestureRightButton | kGestureShift | kGestureControl;
constexpr UINT kHiddenSettingsGestureB = kGestureLeftButton | kGestureRightButton | kGestureControl;

void SetHiddenSettingsEnabled(bool enabled);
bool IsHiddenSettingsEnabled();
// Gesture A, or gesture B while hidden-settings mode is on.
bool IsHiddenSettingsGesture(UINT keyFlags);
// Gesture B while hidden-settings mode is on.
bool IsHiddenSettingsClick(UINT keyFlags);

// ---- scanner-button utility ----

// Writes [MAIN] suspend=<number> to "RBX4POP.INI" in the temporary folder;
// nothing when the temporary folder cannot be read.
void WriteScannerButtonSuspend(int number);
// Writes [MAIN] exepath="<program file>" /RBX4Scanner to the same file.
void WriteScannerButtonExePath();
