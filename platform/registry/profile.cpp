/*
 * Maps section and entry pairs to registry values of the current user. The typed calls share
 * SectionPath to build the key path, and ReadValue and WriteValue to open the key, move the bytes
 * and close it again. Both names must be set first, because an empty path turns reads into
 * defaults and writes into FALSE.
 */
#include "platform/registry/profile.h"

#include <cstring>

#include "platform/registry/registry.h"

CProfile::CProfile(std::string appName) : m_appName(std::move(appName)) {}

void CProfile::SetAppName(const char* appName) { m_appName = appName ? appName : ""; }

void CProfile::SetRegistryKey(const char* registryKey) {
  m_registryKey = registryKey ? registryKey : "";
}

std::string CProfile::SectionPath(const char* section) const {
  // An empty path means "no such section". Without this test an empty section could name the
  // application's own key, which a null entry in WriteProfileString would then delete.
  if (m_registryKey.empty() || m_appName.empty() || !section || !*section) return {};
  return "Software\\" + m_registryKey + "\\" + m_appName + "\\" + section;
}

// Reads a value of exactly `type` into `data`. Reading never creates keys.
bool CProfile::ReadValue(const char* section, const char* entry, DWORD type,
                         std::string& data) const {
  std::string path = SectionPath(section);
  if (path.empty() || !entry) return false;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  bool ok = false;
  DWORD actualType = 0;
  DWORD size = 0;
  // The value may change between the two calls when another process writes.
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    // The first query passes no buffer and learns only the type and size, so a value of the wrong
    // type is never fetched.
    if (RegQueryValueEx(key, entry, nullptr, &actualType, nullptr, &size) != ERROR_SUCCESS ||
        actualType != type) {
      break;
    }
    data.resize(size);
    LONG rc = RegQueryValueEx(key, entry, nullptr, &actualType,
                              reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc == ERROR_SUCCESS && actualType == type) {
      // The value may have shrunk since it was measured: 10 bytes expected and 6 read leaves 6.
      data.resize(size);
      ok = true;
    } else if (rc != ERROR_MORE_DATA) {
      break;
    }
  }
  RegCloseKey(key);
  return ok;
}

BOOL CProfile::WriteValue(const char* section, const char* entry, DWORD type, const void* data,
                          DWORD size) {
  std::string path = SectionPath(section);
  if (path.empty() || !entry) return FALSE;
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_WRITE | KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return FALSE;
  }
  LONG rc = RegSetValueEx(key, entry, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

int CProfile::GetProfileInt(const char* section, const char* entry, int nDefault) const {
  std::string data;
  // The size test keeps the copy below within the data.
  if (!ReadValue(section, entry, REG_DWORD, data) || data.size() != sizeof(DWORD)) return nDefault;
  DWORD value;
  std::memcpy(&value, data.data(), sizeof(value));
  return static_cast<int>(value);
}

std::string CProfile::GetProfileString(const char* section, const char* entry,
                                       const char* lpszDefault) const {
  std::string data;
  if (!ReadValue(section, entry, REG_SZ, data)) return lpszDefault ? lpszDefault : "";
  // The text ends at its first NUL (normally the terminating one).
  data.resize(std::strlen(data.c_str()));
  // c_str() supplies a NUL after the data, so strlen stays in bounds even when the value was
  // stored without one.
  return data;
}

BOOL CProfile::GetProfileBinary(const char* section, const char* entry, BYTE** ppData,
                                UINT* pBytes) const {
  // Cleared before any check, so the caller sees null and 0 on every failure.
  if (ppData) *ppData = nullptr;
  if (pBytes) *pBytes = 0;
  std::string data;
  // An empty value still gets a one-byte buffer, with a count of 0.
  if (!ppData || !pBytes || !ReadValue(section, entry, REG_BINARY, data)) return FALSE;
  *ppData = new BYTE[data.size() ? data.size() : 1];
  std::memcpy(*ppData, data.data(), data.size());
  *pBytes = static_cast<UINT>(data.size());
  return TRUE;
}

BOOL CProfile::WriteProfileInt(const char* section, const char* entry, int nValue) {
  // The cast keeps the bits: -1 is stored as 0xFFFFFFFF and GetProfileInt turns it back into -1.
  DWORD value = static_cast<DWORD>(nValue);
  return WriteValue(section, entry, REG_DWORD, &value, sizeof(value));
}

BOOL CProfile::WriteProfileString(const char* section, const char* entry, const char* value) {
  std::string path = SectionPath(section);
  if (path.empty()) return FALSE;
  // Tested before the value, so a call with both null removes the section.
  if (!entry) return RegDeleteTree(HKEY_CURRENT_USER, path.c_str()) == ERROR_SUCCESS;
  if (!value) {
    HKEY key = nullptr;
    // Opens without creating, so deleting from a missing section fails and leaves no empty key
    // behind.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
      return FALSE;
    }
    LONG rc = RegDeleteValue(key, entry);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
  // The terminating NUL is stored too: "abc" takes 4 bytes.
  return WriteValue(section, entry, REG_SZ, value, static_cast<DWORD>(std::strlen(value) + 1));
}

BOOL CProfile::WriteProfileBinary(const char* section, const char* entry, const BYTE* pData,
                                  UINT nBytes) {
  // Null data is accepted with a zero count, which stores an empty value.
  if (!pData && nBytes) return FALSE;
  return WriteValue(section, entry, REG_BINARY, pData, nBytes);
}
