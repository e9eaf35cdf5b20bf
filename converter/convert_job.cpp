#include "converter/convert_job.h"

#include <cstdio>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "converter/desktop_db_writer.h"
#include "converter/mgmt_conversion.h"
#include "converter/stack_conversion.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/registry/registry.h"
#include "platform/sys/sysapi.h"
#include "store/engine_names.h"

using common::FindLastSjis;

namespace {

const char* const kFamilies[3][6] = {
    {"LocalDesktopPath", "LocalDesktopLocalDBName", "LocalDesktopMediaID", "LocalDesktopVolume",
     "LocalDesktopReadOnly", "LocalDesktopColor"},
    {"RemovableDesktopPath", "RemovableDesktopLocalDBName", "RemovableDesktopMediaID",
     "RemovableDesktopVolume", "RemovableDesktopReadOnly", "RemovableDesktopColor"},
    {"NetworkDesktopPath", "NetworkDesktopLocalDBName", "NetworkDesktopMediaID",
     "NetworkDesktopVolume", "NetworkDesktopReadOnly", "NetworkDesktopColor"}};

std::string VersionKey(int version) {
  if (version == 2) return "Software\\Veltrasoft\\Quillstart\\Browser";
  if (version == 3) return "Software\\Veltrasoft\\Quillfile\\Browser";
  char key[80];
  std::snprintf(key, sizeof key, "Software\\Veltrasoft\\Quillfile%d\\Browser", version);
  return key;
}

std::string Name(const char* family, int slot) {
  char name[80];
  std::snprintf(name, sizeof name, "%s%d", family, slot);
  return name;
}

bool ReadText(HKEY key, const std::string& name, std::string& value) {
  char buffer[1024] = {};
  DWORD type = 0, size = sizeof buffer - 1;
  if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  value = buffer;
  return true;
}

LONG ReadLong(HKEY key, const std::string& name) {
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return 0;
  return static_cast<LONG>(value);
}

void WriteText(HKEY key, const std::string& name, const std::string& value) {
  RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>(value.size() + 1));
}

void WriteLong(HKEY key, const std::string& name, LONG value) {
  DWORD v = static_cast<DWORD>(value);
  RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

std::string MakerQuillaryFolder() {
  std::string maker;
  GetMakerDataFolder(maker);
  return maker + "\\Quillary";
}

void RemoveFile(const std::string& path) {
  if (GetFileState(path) == 0) DeleteFileForced(path);
}

}  // namespace

std::string OlderVersionName(int version) {
  if (version == 2) return "Quillstart";
  char text[32];
  std::snprintf(text, sizeof text, "Quillfile%d", version);
  return text;
}

std::vector<int> ListOlderVersions() {
  std::vector<int> versions;
  for (int v : {6, 5, 4, 3, 2}) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, VersionKey(v).c_str(), 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
      continue;
    RegCloseKey(key);
    versions.push_back(v);
  }
  return versions;
}

bool ListOlderDesktops(int kindIndex, int version, std::vector<OlderDesktop>& desktops,
                       std::string& olderDataFolder) {
  desktops.clear();
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, VersionKey(version).c_str(), 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS)
    return false;
  const bool stackModel = version < 4;
  if ((stackModel && kindIndex != 0) || (version == 4 && kindIndex == 2) || kindIndex < 0 ||
      kindIndex > 2) {
    RegCloseKey(key);
    return true;
  }
  const char* const* family = kFamilies[kindIndex];
  const char* pathFamily = stackModel ? "DesktopHistory" : family[0];
  for (int slot = 0;; ++slot) {
    std::string value;
    if (!ReadText(key, Name(pathFamily, slot), value) || value.empty()) break;
    OlderDesktop d;
    char folder[16] = "";
    if (version >= 5) std::snprintf(folder, sizeof folder, "%d", version);
    olderDataFolder = MakerQuillaryFolder() + folder + "\\";
    d.path = kindIndex == 1 ? olderDataFolder + "RemovableDB\\" + value : value;
    d.comboText = platform::fs::PathForUser(d.path);
    d.kind = kindIndex + 1;
    if (!stackModel) {
      ReadText(key, Name(family[1], slot), d.localDbName);
      ReadText(key, Name(family[3], slot), d.volume);
      d.mediaId = ReadLong(key, Name(family[2], slot));
      d.readOnly = ReadLong(key, Name(family[4], slot));
      if (d.kind != 1) d.comboText = d.volume.empty() ? "ボリューム名なし" : d.volume;
    }
    desktops.push_back(d);
  }
  RegCloseKey(key);
  return true;
}

int ConvertOlderDesktop(const ConvertJob& job, CConvertProgress& progress,
                        const std::function<bool()>& confirmOverwrite) {
  std::string dataFolder;
  GetUserDataFolder(dataFolder);  // ends with a backslash
  const std::string templates = StandardFolders().program + "db\\";
  const OlderDesktop& desktop = job.desktop;
  int kind = 1;
  bool shared = false;
  std::string oldLocal;
  if (job.version >= 4 && !desktop.localDbName.empty() && !job.olderDataFolder.empty()) {
    kind = desktop.kind;
    shared = kind == 3;
    oldLocal = job.olderDataFolder + "LocalDB\\" + desktop.localDbName;
  }
  const size_t slash = FindLastSjis(desktop.path, '\\');
  const std::string dir =
      slash == std::string::npos ? std::string() : desktop.path.substr(0, slash + 1);
  const std::string file =
      slash == std::string::npos ? desktop.path : desktop.path.substr(slash + 1);
  const size_t dot = FindLastSjis(file, '.');
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  std::string newMain, newThumb, registeredPath;
  if (kind == 2) {
    newMain = dataFolder + "RemovableDB\\" + stem + ext;
    newThumb = dataFolder + "RemovableDB\\" + stem + "thumb" + ext;
    registeredPath = stem + ext;
  } else {
    newMain = dir + "qx7.mdb";
    newThumb = dir + "qx7thumb.mdb";
    registeredPath = newMain;
  }
  if (newMain.size() > 256 || newThumb.size() > 256) {
    progress.Error("デスクトップ名が長すぎます。");
    return 1;
  }
  const std::string localFolder = dataFolder + "LocalDB\\";
  CreateDirectory(localFolder.c_str(), nullptr);
  if (kind == 2) CreateDirectory((dataFolder + "RemovableDB").c_str(), nullptr);
  const std::string workMain = newMain.substr(0, newMain.size() - 4) + "conv.mdb";
  const std::string workThumb = newMain.substr(0, newMain.size() - 4) + "convthumb.mdb";
  // The work files are made, and the new files put in place, beside
  // whatever the folder holds: a file of a work file's name, or of the
  // engine's files beside any of them, would be overwritten or given to
  // the engine. The run is refused before anything is done.
  const std::string taken =
      FindTakenEngineName({newMain, newThumb, workMain, workThumb},
                          {common::FileNameOfPath(workMain), common::FileNameOfPath(workThumb)});
  if (!taken.empty()) {
    progress.Error(TakenEngineNameText(taken));
    return 1;
  }
  if (GetFileState(newMain) == 0 && !confirmOverwrite()) return 1;

  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kNewBrowserKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    progress.Error("コンバートを中断しました。");
    return CONVERT_OPEN_FAILED;
  }
  const char* const* family = kFamilies[kind == 3 ? 2 : kind == 2 ? 1 : 0];
  int slot = 0;
  bool existing = false;
  for (;; ++slot) {
    std::string value;
    if (!ReadText(key, Name(family[0], slot), value) || value.empty()) break;
    if (value == newMain) {
      existing = true;
      break;
    }
  }
  // The conversion goes into files of their own; only a finished desktop
  // takes the place of the files a registration names, so a failed run
  // leaves an earlier desktop of the same slot usable.
  auto freeLocalName = [&] {
    char name[32];
    for (int n = 1; n <= 999; ++n) {
      std::snprintf(name, sizeof name, "Local%03d.mdb", n);
      if (GetFileState(localFolder + name) != 0) return std::string(name);
    }
    return std::string("Local999.mdb");
  };
  std::string localName;
  if (existing) ReadText(key, Name(family[1], slot), localName);
  const std::string workLocalName = freeLocalName();
  const std::string workLocal = localFolder + workLocalName;
  bool copied = CopyFile((templates + "qx7local.mdb").c_str(), workLocal.c_str(), FALSE) &&
                CopyFile((templates + "qx7.mdb").c_str(), workMain.c_str(), FALSE) &&
                CopyFile((templates + "qx7thumb.mdb").c_str(), workThumb.c_str(), FALSE);
  LONG color = 0;
  int result = CONVERT_OPEN_FAILED;
  if (copied) {
    if (job.version >= 2 && job.version <= 3) {
      std::string folder = desktop.path;
      if (!common::EndsWithCharSjis(folder, '\\')) folder += "\\";
      result =
          ConvertStackDesktop(folder, workLocal, &color, shared, 1, progress, nullptr, workMain);
    } else if (job.version >= 4 && job.version <= 6) {
      result = ConvertMgmtDesktop(desktop.path, workMain, oldLocal, workLocal, &color, shared,
                                  false, progress);
    } else {
      progress.Error("選択したデスクトップの変換は出来ません。");
    }
  }
  if (result != CONVERT_OK) {
    RemoveFile(workMain);
    RemoveFile(workThumb);
    RemoveFile(workLocal);
    progress.Error("コンバートを中断しました。");
    RegCloseKey(key);
    return result;
  }
  // The finished desktop takes its place.
  RemoveFile(newMain);
  RemoveFile(newThumb);
  MoveFileEx(workMain.c_str(), newMain.c_str(), MOVEFILE_REPLACE_EXISTING);
  MoveFileEx(workThumb.c_str(), newThumb.c_str(), MOVEFILE_REPLACE_EXISTING);
  // The work main file linked the work thumbnail file.
  LinkThumbnailFileBeside(newMain);
  SetFileAttributes(newMain.c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributes(newThumb.c_str(), FILE_ATTRIBUTE_HIDDEN);
  if (existing && !localName.empty()) {
    RemoveFile(localFolder + localName);
    MoveFileEx(workLocal.c_str(), (localFolder + localName).c_str(), MOVEFILE_REPLACE_EXISTING);
  } else {
    WriteText(key, Name(family[0], slot), registeredPath);
    WriteText(key, Name(family[1], slot), workLocalName);
    WriteLong(key, Name(family[2], slot), desktop.mediaId);
    WriteText(key, Name(family[3], slot), desktop.volume);
    WriteLong(key, Name(family[4], slot), desktop.readOnly);
    WriteLong(key, Name(family[5], slot), color);
    WriteText(key, Name(family[0], slot + 1), "");
    WriteText(key, Name(family[1], slot + 1), "");
    WriteLong(key, Name(family[2], slot + 1), 0);
    WriteText(key, Name(family[3], slot + 1), "");
    WriteLong(key, Name(family[4], slot + 1), 0);
    WriteLong(key, Name(family[5], slot + 1), 0);
  }
  RegCloseKey(key);
  return CONVERT_OK;
}
