// The window framework's profile: per-section settings of one application
// under HKEY_CURRENT_USER\Software\<registry key>\<application>\<section>.
// The application object owns one and passes its calls through.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class CProfile {
 public:
  // `appName`: the application's name, the last component of its key.
  explicit CProfile(std::string appName = {});

  void SetAppName(const char* appName);
  const std::string& GetAppName() const { return m_appName; }

  // The company key under "Software". Until it is set, reads give their
  // defaults and writes fail.
  void SetRegistryKey(const char* registryKey);
  const std::string& GetRegistryKey() const { return m_registryKey; }

  // A REG_DWORD value, read back signed; anything else (missing, another
  // type or size) gives `nDefault`.
  int GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault) const;

  // A REG_SZ value; anything else gives the default (empty when null).
  std::string GetProfileString(const char* lpszSection, const char* lpszEntry,
                               const char* lpszDefault = nullptr) const;

  // A REG_BINARY value in a new[] buffer that the caller deletes with
  // delete[]; FALSE (and null, 0) when there is none.
  BOOL GetProfileBinary(const char* lpszSection, const char* lpszEntry, BYTE** ppData,
                        UINT* pBytes) const;

  BOOL WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue);

  // A null entry deletes the whole section; a null value deletes the entry.
  BOOL WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue);

  BOOL WriteProfileBinary(const char* lpszSection, const char* lpszEntry, const BYTE* pData,
                          UINT nBytes);

 private:
  std::string SectionPath(const char* section) const;
  bool ReadValue(const char* section, const char* entry, DWORD type, std::string& data) const;
  BOOL WriteValue(const char* section, const char* entry, DWORD type, const void* data, DWORD size);

  std::string m_appName;
  std::string m_registryKey;
};
