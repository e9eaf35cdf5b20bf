/*
 * Looks the password up in the registry on each call, caching nothing, and falls back to the
 * built-in default whenever a step fails.
 */
#include "store/db_password.h"

#include <vector>

#include "platform/registry/registry.h"

const char* DefaultDesktopDbPassword() { return "wistful7"; }

std::string GetDesktopDbPassword() {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kDbPasswordKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return DefaultDesktopDbPassword();
  }
  std::string password = DefaultDesktopDbPassword();
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueEx(key, kDbPasswordValue, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && type == REG_SZ) {
    // The extra zero byte ends the string even if the stored data lacks a terminator: 8 stored
    // bytes get a 9-byte buffer.
    std::vector<BYTE> data(size + 1, 0);
    if (RegQueryValueEx(key, kDbPasswordValue, nullptr, &type, data.data(), &size) ==
        ERROR_SUCCESS) {
      password.assign(reinterpret_cast<const char*>(data.data()));
    }
  } else if (rc == ERROR_FILE_NOT_FOUND) {
    // Only an absent value is written; one of another type is left untouched.
    RegSetValueEx(key, kDbPasswordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(password.c_str()),
                  static_cast<DWORD>(password.size() + 1));
  }
  RegCloseKey(key);
  return password;
}
