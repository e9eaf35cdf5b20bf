// System facts the program asks Windows for: user and computer names, the
// version, the standard folders, the environment, time and time zone.
// Strings are CP932; folders are Windows paths through the drive map.
#pragma once

#include <string>

#include "platform/win/handles.h"
#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

using HMODULE = HINSTANCE;

// ---- names and version ----

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
constexpr DWORD UNLEN = 256;

// The login name. *pcbBuffer: in, the buffer size; out, the characters
// written with the NUL, or the size needed (ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserName(LPSTR lpBuffer, LPDWORD pcbBuffer);
// The host name in upper case, cut to 15 bytes, as a NetBIOS name is.
// *nSize: in, the buffer size; out, the characters written without the NUL,
// or the size needed with it (ERROR_BUFFER_OVERFLOW).
BOOL GetComputerName(LPSTR lpBuffer, LPDWORD nSize);

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  CHAR szCSDVersion[128] = {};
};
using LPOSVERSIONINFO = OSVERSIONINFO*;

struct OSVERSIONINFOEX {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOEX);
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  CHAR szCSDVersion[128] = {};
  WORD wServicePackMajor = 0;
  WORD wServicePackMinor = 0;
  WORD wSuiteMask = 0;
  BYTE wProductType = 0;
  BYTE wReserved = 0;
};

// Reports Windows NT 6.1 (build 7601), so that every version test of the
// program takes its newest path. dwOSVersionInfoSize must be the size of
// OSVERSIONINFO or OSVERSIONINFOEX (the extended fields are filled too).
BOOL GetVersionEx(LPOSVERSIONINFO lpVersionInformation);

// ---- program and system folders ----

// The running program file as a Windows path (every module handle names
// the program here).
DWORD GetModuleFileName(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// The per-user Windows folder and its "system32" sub-folder (made when
// missing); the answers follow the Win32 size rules.
UINT GetWindowsDirectory(LPSTR lpBuffer, UINT uSize);
UINT GetSystemDirectory(LPSTR lpBuffer, UINT uSize);

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_FAVORITES = 0x0006;
constexpr int CSIDL_MYDOCUMENTS = 0x000C;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_CDBURN_AREA = 0x003B;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

// A standard folder into a MAX_PATH buffer, without a trailing backslash.
// FALSE for a folder this system does not have (Favorites, the CD burning
// area) and for one that cannot be made when creation is asked for.
BOOL SHGetSpecialFolderPath(HWND hwndOwner, LPSTR lpszPath, int csidl, BOOL fCreate);
HRESULT SHGetFolderPath(HWND hwndOwner, int nFolder, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);

// ---- environment ----

// Names and values are CP932 here and UTF-8 in the process environment.
// A value with no CP932 form reads as ERROR_NO_UNICODE_TRANSLATION.
DWORD GetEnvironmentVariable(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// A null value removes the variable.
BOOL SetEnvironmentVariable(LPCSTR lpName, LPCSTR lpValue);
// "NAME=value" (an empty value removes NAME); 0 on success, -1 on failure.
int _putenv(const char* envstring);

// ---- time ----

struct TIME_ZONE_INFORMATION {
  LONG Bias = 0;  // minutes, UTC = local time + bias
  WCHAR StandardName[32] = {};
  SYSTEMTIME StandardDate;
  LONG StandardBias = 0;
  WCHAR DaylightName[32] = {};
  SYSTEMTIME DaylightDate;
  LONG DaylightBias = 0;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

// The process's time zone: TZ from the environment, else the system's.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
void GetLocalTime(SYSTEMTIME* lpSystemTime);
void GetSystemTime(SYSTEMTIME* lpSystemTime);
// Applies TZ from the environment, as the C runtime's _tzset does.
void _tzset();
// Seconds west of UTC of the standard time of the process's time zone.
int _get_timezone(long* seconds);

// Milliseconds since the system started, wrapping at 2^32 as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD dwMilliseconds);

namespace platform::sys {

// The folder of the running program (POSIX, no trailing slash). Tests point
// it at the build's program folder with QUILLARY_PROGRAM_DIR.
std::string ProgramFolderPosix();

}  // namespace platform::sys
