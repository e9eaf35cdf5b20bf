// Profile (INI) files as the Windows API reads and writes them: sections of
// "key=value" lines, CP932 text, names matched without regard to case,
// CRLF line ends when written. A file name without a folder lies in the
// Windows folder; WIN.INI is the file of GetProfileInt and its kin.
//
// Lines without "=" and lines starting with ";" are comments. Values are
// read without the blanks around them and without one pair of enclosing
// quotes. A section, key or value that would change the file's structure
// (a line break anywhere, "=" in a key, a key starting with "[" or ";") is
// refused with ERROR_INVALID_PARAMETER instead of being written.
#pragma once

#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

// Copies the value (or lpDefault, trailing blanks removed, when the key is
// missing) and returns its length; a value that does not fit is cut to
// nSize - 1 bytes (never inside a double-byte character). A null section
// lists the section names, a null key the section's key names: each name
// ends with a NUL and the list with a second one; a list that does not fit
// is cut and the result is nSize - 2.
DWORD GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                              LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// The value read as a decimal number (optional sign, digits up to the first
// other character; no digits give 0); nDefault when the key is missing or
// empty.
UINT GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);

// Writes key=value, creating the file, the section and the key as needed. A
// null value deletes the key, a null key the whole section. The file is
// replaced atomically.
BOOL WritePrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                               LPCSTR lpFileName);

// The same on WIN.INI.
DWORD GetProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                       DWORD nSize);
UINT GetProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault);
BOOL WriteProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);
