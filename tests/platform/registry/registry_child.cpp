// A second process for the registry tests. Commands:
//   write <hkcu|hklm> <prefix> <count>
//       writes <prefix>0 .. <prefix><count-1> (REG_DWORD i) to
//       Software\Quillary\Test of the hive, one call each
//   exists <hkcu|hklm> <key>
//       exits 0 when the key exists, 1 when not
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string command = argv[1];
  HKEY root = argc > 2 && std::string(argv[2]) == "hklm" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if (command == "write" && argc == 5) {
    int count = std::atoi(argv[4]);
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, "Software\\Quillary\\Test", 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return 3;
    }
    for (int i = 0; i < count; ++i) {
      std::string name = argv[3] + std::to_string(i);
      DWORD value = static_cast<DWORD>(i);
      if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value)) != ERROR_SUCCESS) {
        return 4;
      }
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == "exists" && argc == 4) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(root, argv[3], 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : 1;
  }
  return 2;
}
