#include "app/startup_steps.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "platform/registry/registry.h"
#include "platform/sys/xdg_folders.h"
#include "store/filing_store.h"

namespace {

constexpr const char kBrowser[] = "Browser";

std::string WithoutTrailingBackslash(std::string path) {
  if (common::EndsWithCharSjis(path, '\\')) path.pop_back();
  return path;
}

// The folder part of a path (up to, not including, its last "\").
std::string ParentFolder(const std::string& path) {
  return common::FolderOfPath(WithoutTrailingBackslash(path));
}

std::string Numbered(const char* name, int n) { return name + std::to_string(n); }

// An installation here keeps what lies beside the program folder on
// Windows in the program's XDG folders: the first of `name` in them, when
// `primary` does not exist; else `primary`.
std::string InstalledPath(const std::string& primary, platform::sys::XdgKind kind,
                          const std::string& name, bool folder) {
  auto exists = [folder](const std::string& path) {
    return (folder ? GetFolderState(path) : GetFileState(path)) == 0;
  };
  if (exists(primary)) return primary;
  for (const std::string& base : platform::sys::ProgramXdgFolders(kind)) {
    if (exists(base + name)) return base + name;
  }
  return primary;
}

}  // namespace

void WriteImporterValues(CProfile& profile, const std::string& programFile,
                         const std::string& dataFolder) {
  std::string programFolder = ParentFolder(programFile);
  profile.WriteProfileString("Importer", "InstPath", ParentFolder(programFolder).c_str());
  profile.WriteProfileString("Importer", "FullPath", programFile.c_str());
  profile.WriteProfileString("Importer", "Importer", programFile.c_str());
  profile.WriteProfileString("Importer", "ImporterCmdLine", "/Import %s");
  profile.WriteProfileString("Importer", "ImportFolder", (dataFolder + "import").c_str());

  // The browser's context-menu entry for links; its script runs the program
  // with "/Url" and the link.
  const std::string key = "Software\\Microsoft\\Internet Explorer\\MenuExt\\Quillaryに取り込む(&Y)";
  char target[1024];
  std::snprintf(target, sizeof target, "res://%s/%d", programFile.c_str(), 697);
  WriteRegistryString(HKEY_CURRENT_USER, key, "", target,
                      static_cast<DWORD>(std::strlen(target) + 1));
  WriteRegistryDword(HKEY_CURRENT_USER, key, "Contexts", 2);
}

void PrepareWorkFolders(const std::string& dataFolder) {
  for (const WorkFolder& folder : kWorkFolders) {
    std::string path = dataFolder + folder.name;
    if (GetFolderState(path) != 0)
      CreateDirectory(path.c_str(), nullptr);
    else if (folder.emptiedAtStart)
      ClearFolderTree(path);
  }
}

void CreateExtendedDatabases(const std::string& dataFolder) {
  static const std::pair<const char*, const char*> kPairs[] = {
      {"ExtendedMemo.mdb", "ExtendedMemoLocal.mdb"},
      {"ExtendedFavorites.mdb", "ExtendedFavoritesLocal.mdb"},
  };
  for (const auto& [main, local] : kPairs)
    CreateDesktopDatabases(dataFolder + "ExtendedDB\\" + main, local);
}

void PrepareOcrInFolder() {
  std::string folder = StandardFolders().data + "ocrin";
  if (GetFolderState(folder) != 0)
    CreateDirectory(folder.c_str(), nullptr);
  else
    ClearFolderTree(folder);
}

void RegisterDefaultDesktop(CProfile& profile) {
  const StandardFolderPaths& folders = StandardFolders();
  std::string sample =
      InstalledPath(ParentFolder(folders.program) + "\\Quillfolio User Data",
                    platform::sys::XdgKind::Data, "Quillfolio User Data", true);
  if (GetFolderState(sample) != 0) return;

  std::string makerFolder = folders.myDocuments + "Veltrasoft";
  std::string target = makerFolder + "\\Quillfolio User Data";
  if (GetFolderState(target) == 0) {
    for (int n = 2; n <= 10000; ++n) {
      std::string candidate = target + std::to_string(n);
      if (CheckPathExists(candidate) != 0) {
        target = candidate;
        break;
      }
    }
  }
  if (GetFolderState(makerFolder) != 0) CreateDirectory(makerFolder.c_str(), nullptr);

  if (!profile.GetProfileString(kBrowser, "LocalDesktopPath0", "").empty()) return;
  if (GetFolderState(target) != 0) {
    if (!CreateDirectory(target.c_str(), nullptr)) return;
    CloneFolderTree(sample, target);
  }
  profile.WriteProfileString(kBrowser, "LocalDesktopPath0", (target + "\\qx7.mdb").c_str());
  profile.WriteProfileString(kBrowser, "LocalDesktopLocalDBName0",
                             TheFilingStore().MakeLocalDbFileName().c_str());
  profile.WriteProfileInt(kBrowser, "LocalDesktopMediaID0", 0);
  profile.WriteProfileString(kBrowser, "LocalDesktopVolume0", target.c_str());
  profile.WriteProfileInt(kBrowser, "LocalDesktopReadOnly0", 0);
  profile.WriteProfileInt(kBrowser, "LocalDesktopColor0", 0);
  profile.WriteProfileString(kBrowser, "LocalDesktopPath1", "");
  profile.WriteProfileString(kBrowser, "LocalDesktopLocalDBName1", "");
  profile.WriteProfileInt(kBrowser, "LocalDesktopMediaID1", 0);
  profile.WriteProfileString(kBrowser, "LocalDesktopVolume1", "");
  profile.WriteProfileInt(kBrowser, "LocalDesktopReadOnly1", 0);
  profile.WriteProfileInt(kBrowser, "LocalDesktopColor1", 0);
}

void ImportOldLauncherList(CProfile& profile) {
  const std::string& program = StandardFolders().program;
  std::string ini = InstalledPath(program + "Quillaryhelp.ini", platform::sys::XdgKind::Config,
                                  "Quillaryhelp.ini", false);
  if (GetFileState(ini) != 0) return;

  constexpr int kEntries = 14;
  constexpr int kFree = -100;
  // Copies entries from `read` until the first free one; the rest are
  // written free.
  auto copyList = [&](auto&& read) {
    bool ended = false;
    for (int i = 0; i < kEntries; ++i) {
      std::string menu, app;
      int image = kFree;
      if (!ended) read(i, menu, app, image);
      if (image == kFree) menu.clear(), app.clear();
      profile.WriteProfileString(kBrowser, Numbered("MenuString", i).c_str(), menu.c_str());
      profile.WriteProfileString(kBrowser, Numbered("AppName", i).c_str(), app.c_str());
      profile.WriteProfileInt(kBrowser, Numbered("DropImage", i).c_str(), image);
      if (image == kFree) ended = true;
    }
  };

  if (profile.GetProfileString(kBrowser, "MenuString0", "").empty()) {
    copyList([&](int i, std::string& menu, std::string& app, int& image) {
      char buffer[261];
      GetPrivateProfileString("Quillfile", Numbered("MenuString", i).c_str(), "", buffer,
                              sizeof buffer, ini.c_str());
      menu = buffer;
      GetPrivateProfileString("Quillfile", Numbered("AppName", i).c_str(), "", buffer,
                              sizeof buffer, ini.c_str());
      app = buffer;
      image = static_cast<int>(
          GetPrivateProfileInt("Quillfile", Numbered("DropImage", i).c_str(), kFree, ini.c_str()));
    });
    return;
  }
  if (GetFileState(InstalledPath(program + "4ichitaro.dat", platform::sys::XdgKind::Data,
                                 "4ichitaro.dat", false)) != 0) {
    return;
  }
  for (int i = 0; i < kEntries; ++i) {
    int image = profile.GetProfileInt(kBrowser, Numbered("DropImage", i).c_str(), kFree);
    if (image == kFree) break;
    if (image == -9023) return;
  }
  copyList([&](int i, std::string& menu, std::string& app, int& image) {
    menu = profile.GetProfileString("Quillfile", Numbered("MenuString", i).c_str(), "");
    app = profile.GetProfileString("Quillfile", Numbered("AppName", i).c_str(), "");
    image = profile.GetProfileInt("Quillfile", Numbered("DropImage", i).c_str(), kFree);
  });
  profile.WriteProfileString(kBrowser, "MenuString0", "一太郎");
  profile.WriteProfileString(kBrowser, "AppName0", "");
  profile.WriteProfileInt(kBrowser, "DropImage0", -9023);
}

int FindOlderVersionSettings() {
  struct Older {
    int version;
    const char* key;
    std::vector<const char*> families;
  };
  const Older kOlder[] = {
      {6,
       "Software\\Veltrasoft\\Quillfile6\\Browser",
       {"LocalDesktopPath", "RemovableDesktopPath", "NetworkDesktopPath"}},
      {5,
       "Software\\Veltrasoft\\Quillfile5\\Browser",
       {"LocalDesktopPath", "RemovableDesktopPath", "NetworkDesktopPath"}},
      {4,
       "Software\\Veltrasoft\\Quillfile4\\Browser",
       {"LocalDesktopPath", "RemovableDesktopPath"}},
      {3, "Software\\Veltrasoft\\Quillfile\\Browser", {"DesktopHistory"}},
      {2, "Software\\Veltrasoft\\Quillstart\\Browser", {"DesktopHistory"}},
  };
  for (const Older& older : kOlder) {
    for (const char* family : older.families) {
      std::string value = ReadRegistryString(HKEY_CURRENT_USER, older.key, Numbered(family, 0));
      if (value.empty() || value.size() > 1024) continue;
      bool usable;
      if (older.version <= 3) {
        if (value.size() > 3) {
          usable = GetFolderState(WithoutTrailingBackslash(value)) == 0;
        } else {
          UINT type = GetDriveType(value.c_str());
          usable = type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_REMOTE ||
                   type == DRIVE_CDROM;
        }
      } else {
        usable = GetFileState(value) == 0;
      }
      if (usable) return older.version;
    }
  }
  return 0;
}

namespace {
int g_intervalLimit = 50;
}

int MakeTwainIniFileName(char* buffer) {
  (void)buffer;
  return 0;
}

int SetDadirevMaxLimitAPI(int limit) {
  g_intervalLimit = limit <= 0 ? 50 : limit;
  return g_intervalLimit;
}

int GetDadirevMaxLimit() { return g_intervalLimit; }
