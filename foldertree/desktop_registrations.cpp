/*
 * Carries the desktop registrations between the profile's "Browser" section and the filing store's
 * in-memory lists. Loading empties the store, walks each family's numbered values until one is
 * missing, and then adds two built-in desktops that are not kept in the profile. Saving writes the
 * store's lists back, closed up from index 0, with an empty entry behind the last one so that
 * loading knows where to stop. Removable desktops are stored by file name alone and get their
 * folder back on loading. The overloads without a parameter work on the browser profile.
 */
#include "foldertree/desktop_registrations.h"

#include <cstdio>
#include <memory>

#include "browser/browser_wnd.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/registry/profile.h"
#include "store/filing_store.h"

namespace {

const char* const kSection = "Browser";

struct Family {
  LONG kind;
  const char* prefix;
};
// Both loading and saving walk this table, so a family is read and written under the same prefix.
// The extended desktops have no row here because they are not stored.
constexpr Family kFamilies[] = {{KIND_LOCAL_DESKTOP, "LocalDesktop"},
                                {KIND_NETWORK_DESKTOP, "NetworkDesktop"},
                                {KIND_REMOVABLE_DESKTOP, "RemovableDesktop"}};

// Joins prefix, value and index without separators: "LocalDesktop", "Path" and 0 give
// "LocalDesktopPath0".
std::string ValueName(const char* prefix, const char* value, int index) {
  char name[96];
  std::snprintf(name, sizeof(name), "%s%s%d", prefix, value, index);
  return name;
}

// The text up to, not including, the last backslash (double-byte aware);
// empty when there is none.
std::string UpToLastBackslash(const std::string& path) { return common::FolderOfPath(path); }

std::string AfterLastBackslash(const std::string& path) { return common::FileNameOfPath(path); }

}  // namespace

// The lists are freed first, so loading again replaces the registrations instead of doubling them.
int LoadDesktopRegistrations(CProfile& profile) {
  CFilingStore& store = TheFilingStore();
  store.FreeDesktopRegistrations();
  const std::string data = StandardFolders().data;

  for (const Family& family : kFamilies) {
    for (int n = 0;; ++n) {
      std::string path =
          profile.GetProfileString(kSection, ValueName(family.prefix, "Path", n).c_str(), "");
      if (path.empty()) break;
      // A path ending in "\" names no database file. It used to end the
      // family, so every registration stored after it was lost with the
      // next save; it is skipped alone instead.
      if (GetLastCharSjis(path) == "\\") continue;
      const std::string localName = profile.GetProfileString(
          kSection, ValueName(family.prefix, "LocalDBName", n).c_str(), "");
      // A missing local database name ends the family just as an empty Path does.
      if (localName.empty()) break;

      auto registration = std::make_unique<DesktopRegistration>();
      registration->LocalDBName = localName;
      if (family.kind == KIND_REMOVABLE_DESKTOP) {
        // The profile holds only the file name of a removable desktop's database; the full path is
        // rebuilt here, and saving cuts it down again.
        path = data + "RemovableDB\\" + path;
        if (GetFileState(path) != 0) {
          // The database copy is gone: the registration is stale.
          DeleteFileForced(data + "LocalDB\\" + localName);
          continue;
        }
        registration->MediaID = static_cast<LONG>(
            profile.GetProfileInt(kSection, ValueName(family.prefix, "MediaID", n).c_str(), 0));
        registration->Volume =
            profile.GetProfileString(kSection, ValueName(family.prefix, "Volume", n).c_str(), "");
        registration->ReadOnly =
            profile.GetProfileInt(kSection, ValueName(family.prefix, "ReadOnly", n).c_str(), 0) !=
            0;
      } else if (family.kind == KIND_NETWORK_DESKTOP && !(path.size() > 1 && path[1] == ':')) {
        registration->Volume = DescribeFolderPath(path);
      } else {
        // Local desktops, and network ones on a drive letter, are labelled by the folder of their
        // database: "D:\Work\x.mdb" gives "D:\Work". A network path without a drive letter takes
        // the branch above.
        registration->Volume = UpToLastBackslash(path);
      }
      registration->Path = path;
      registration->Color = static_cast<LONG>(
          profile.GetProfileInt(kSection, ValueName(family.prefix, "Color", n).c_str(), 0));
      store.AddDesktopRegistration(family.kind, std::move(registration));
    }
  }

  // The memo desktop is added before the favourites, so their registration numbers stay the same
  // from one load to the next.
  const char* const files[] = {"ExtendedMemo", "ExtendedFavorites"};
  const char* const labels[] = {"メモ", "お気に入り"};
  for (int i = 0; i < 2; ++i) {
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = data + "ExtendedDB\\" + files[i] + ".mdb";
    registration->LocalDBName = std::string(files[i]) + "Local.mdb";
    registration->Volume = labels[i];
    store.AddDesktopRegistration(KIND_EXTENDED_DESKTOP, std::move(registration));
  }
  return 0;
}

int LoadDesktopRegistrations() { return LoadDesktopRegistrations(BrowserProfile()); }

void SaveDesktopRegistrations(CProfile& profile) {
  CFilingStore& store = TheFilingStore();
  for (const Family& family : kFamilies) {
    const int count = store.GetDesktopCount(family.kind);
    auto write = [&](int n, const std::string& path, const std::string& localName, LONG mediaId,
                     const std::string& volume, int readOnly, LONG colour) {
      profile.WriteProfileString(kSection, ValueName(family.prefix, "Path", n).c_str(),
                                 path.c_str());
      profile.WriteProfileString(kSection, ValueName(family.prefix, "LocalDBName", n).c_str(),
                                 localName.c_str());
      profile.WriteProfileInt(kSection, ValueName(family.prefix, "MediaID", n).c_str(), mediaId);
      profile.WriteProfileString(kSection, ValueName(family.prefix, "Volume", n).c_str(),
                                 volume.c_str());
      profile.WriteProfileInt(kSection, ValueName(family.prefix, "ReadOnly", n).c_str(), readOnly);
      profile.WriteProfileInt(kSection, ValueName(family.prefix, "Color", n).c_str(), colour);
    };
    for (int k = 1; k <= count; ++k) {
      const DesktopRegistration* r = store.GetDesktopRegistration(family.kind, k);
      if (!r) continue;
      // Only the file name is kept for a removable desktop, since loading puts the data folder in
      // front of it.
      const std::string path =
          family.kind == KIND_REMOVABLE_DESKTOP ? AfterLastBackslash(r->Path) : r->Path;
      // The store counts registrations from 1 and the profile from 0.
      write(k - 1, path, r->LocalDBName, r->MediaID, r->Volume, r->ReadOnly ? 1 : 0, r->Color);
    }
    // With two registrations at 0 and 1, the empty entry goes to index 2. Without it, values left
    // over from a longer list would be loaded again.
    write(count, "", "", 0, "", 0, 0);
  }
}

void SaveDesktopRegistrations() { SaveDesktopRegistrations(BrowserProfile()); }
