// A second process for the registry tests. Commands:
//   write <hkcu|hklm> <prefix> <count>
//       writes <prefix>0 .. <prefix><count-1> (REG_DWORD i) to
//       Software\Quillary\Test of the hive, one call each
//   exists <hkcu|hklm> <key>
//       exits 0 when the key exists, 1 when not
//   hold-save <ready> <release>
//       saves the user hive the way a writer does, but stops half-way: with
//       the lock held and its temporary file written it writes that file's
//       path to <ready>, waits for <release> to exist, then puts the file in
//       place ("Software\Before" and "Software\Child") and lets go
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/registry/locations.h"
#include "platform/registry/registry.h"

namespace {

int HoldSave(const std::string& ready, const std::string& release) {
  using platform::registry::HiveId;
  std::string folder = platform::registry::HiveFolder(HiveId::CurrentUser);
  std::string base = folder + "/" + platform::registry::HiveName(HiveId::CurrentUser);
  int lock = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return 3;
  std::string temp = base + ".txt.tmp-" + std::to_string(getpid()) + "-0";
  {
    std::ofstream out(temp, std::ios::binary);
    out << "[Software\\Before]\n\n[Software\\Child]\n";
    if (!out) return 4;
  }
  {
    std::ofstream out(ready + ".part", std::ios::binary);
    out << temp;
  }
  if (rename((ready + ".part").c_str(), ready.c_str()) != 0) return 5;
  for (int i = 0; i < 4000 && access(release.c_str(), F_OK) != 0; ++i) usleep(5000);
  if (rename(temp.c_str(), (base + ".txt").c_str()) != 0) return 6;
  flock(lock, LOCK_UN);
  return 0;
}

}  // namespace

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
  if (command == "hold-save" && argc == 4) return HoldSave(argv[2], argv[3]);
  return 2;
}
