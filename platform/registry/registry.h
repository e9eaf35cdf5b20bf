// The registry of the Windows API as the program calls it: keys under
// HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT holding typed
// values, shared by every process of the user. Names and string data are
// CP932; key and value names match without regard to case and keep the case
// they were created with. Functions return Win32 error codes (they do not
// set the last error).
//
// Each hive is a UTF-8 text file that every process re-reads when another
// has replaced it; writes take the hive's lock and replace the file
// atomically. A damaged file is renamed aside (never deleted) with a warning
// on stderr and the hive starts empty; when it cannot be moved, writes fail
// with ERROR_BADDB. Keys created with REG_OPTION_VOLATILE live in the
// creating process only and are never written to disk. Key handles are
// closed with RegCloseKey.
#pragma once

#include "platform/fs/fileapi.h"
#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

using ACCESS_MASK = DWORD;
using REGSAM = ACCESS_MASK;
using PHKEY = HKEY*;
using PFILETIME = FILETIME*;

#define HKEY_CLASSES_ROOT \
  (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER \
  (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE \
  (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002))))

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access rights of key handles. Queries need KEY_QUERY_VALUE, writes and
// deletions of values KEY_SET_VALUE, enumeration of subkeys
// KEY_ENUMERATE_SUB_KEYS, creation of a new subkey KEY_CREATE_SUB_KEY.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// A key path may start or end with "\"; empty components are skipped.
// An empty or null sub-key opens another handle to hKey itself.
LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Creates the missing keys of the path (volatile ones with
// REG_OPTION_VOLATILE; a non-volatile key cannot be created under a volatile
// one: ERROR_CHILD_MUST_BE_VOLATILE) or opens the existing key. The security
// attributes are accepted and ignored.
LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                    LPDWORD lpdwDisposition);

LONG RegCloseKey(HKEY hKey);

// Data are kept byte for byte as given; a string value should include its
// terminating NUL in cbData.
LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);

// lpData null: only the type and size are returned. A buffer too small:
// ERROR_MORE_DATA with the size needed in *lpcbData.
LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                     LPBYTE lpData, LPDWORD lpcbData);

LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey);

// Deletes a key with all its subkeys and values; with a null or empty
// sub-key, empties hKey and keeps it.
LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey);

// Subkeys are listed in the order of their names (without regard to case),
// values in the order they were created. The class is always empty and the
// last-write time zero.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                  LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                  LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

LONG RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                     LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                     LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                     LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

// Replaces each %NAME% by the environment variable NAME (names match
// without regard to case); an undefined variable stays as written. Returns
// the size needed including the NUL; when that exceeds nSize nothing is
// copied. A variable whose value has no CP932 form fails: 0, last error
// ERROR_NO_UNICODE_TRANSLATION.
DWORD ExpandEnvironmentStrings(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
