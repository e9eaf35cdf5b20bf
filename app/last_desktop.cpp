/*
 * Reduces a folder record to a type, path and id, and later rebuilds a folder record from those
 * three values. Both directions must agree on what they hold: local and network desktops are
 * matched by a full folder path, while removable and extended ones are matched by id and carry the
 * record's own path through unchanged. No state is kept here; desktop numbers run from 1 and are
 * checked against the store. Type 0 finds nothing.
 */
#include "app/last_desktop.h"

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "store/filing_store.h"

namespace {

bool KindIn(LONG kind, LONG a, LONG b) { return kind == a || kind == b; }

bool WithinCount(const CFilingStore& store, LONG kind, LONG number) {
  return number >= 1 && number <= store.GetDesktopCount(kind);
}

// `path` relative to `base` ("" for the base itself); false when it is not
// inside it. ASCII letters compare without case, as the file system does.
bool RelativeTo(const std::string& base, const std::string& path, std::string* relative) {
  const std::string upperBase = MakeUpperSjis(base);
  const std::string upperPath = MakeUpperSjis(path);
  if (upperPath.compare(0, upperBase.size(), upperBase) != 0) return false;
  if (upperPath.size() == upperBase.size()) {
    relative->clear();
    return true;
  }
  // The prefix must end at a separator: with base C:\Desk, path C:\Desk2\A passes the prefix test
  // but has '2' at index 7, so it is refused, while C:\Desk\A gives "A".
  if (path[base.size()] != '\\') return false;
  *relative = path.substr(base.size() + 1);
  return true;
}

}  // namespace

LastDesktop DescribeLastDesktop(CFilingStore& store, const FolderRecord& root) {
  LastDesktop last;
  const LONG kind = root.NodeKind;
  const LONG number = root.RegistrationNo;
  if (KindIn(kind, KIND_LOCAL_DESKTOP, KIND_LOCAL_FOLDER) ||
      KindIn(kind, KIND_NETWORK_DESKTOP, KIND_NETWORK_FOLDER)) {
    const LONG desktop =
        (kind & NODE_PLACE_MASK) == NODE_PLACE_LOCAL ? KIND_LOCAL_DESKTOP : KIND_NETWORK_DESKTOP;
    if (!WithinCount(store, desktop, number)) return last;
    last.type = desktop;
    std::string path;
    // When the path can't be resolved the type is still kept with an empty path, which
    // FindSavedDesktop skips for these kinds.
    if (store.ResolveFolderPath(root, &path, false) == 0) last.path = path;
  } else if (KindIn(kind, KIND_REMOVABLE_DESKTOP, KIND_REMOVABLE_FOLDER)) {
    // Set before the range check, so the media id is returned even when the type stays 0.
    last.id = root.MediaID;
    if (!WithinCount(store, KIND_REMOVABLE_DESKTOP, number)) return last;
    last.type = KIND_REMOVABLE_DESKTOP;
    last.path = root.Path;
  } else if (KindIn(kind, KIND_EXTENDED_DESKTOP, KIND_EXTENDED_FOLDER)) {
    if (!WithinCount(store, KIND_EXTENDED_DESKTOP, number)) return last;
    last.type = KIND_EXTENDED_DESKTOP;
    last.path = root.Path;
    last.id = number;
  }
  return last;
}

bool FindSavedDesktop(const CFilingStore& store, const LastDesktop& saved, LONG* kind, LONG* number,
                      FolderRecord* folder) {
  const LONG desktopKind = saved.type;
  if (desktopKind != KIND_LOCAL_DESKTOP && desktopKind != KIND_NETWORK_DESKTOP &&
      desktopKind != KIND_REMOVABLE_DESKTOP && desktopKind != KIND_EXTENDED_DESKTOP) {
    return false;
  }
  // The first match wins, and the outputs are written only then.
  for (LONG n = 1; n <= store.GetDesktopCount(desktopKind); ++n) {
    const DesktopRegistration* registration = store.GetDesktopRegistration(desktopKind, n);
    if (!registration) continue;
    std::string relative;
    if (desktopKind == KIND_LOCAL_DESKTOP || desktopKind == KIND_NETWORK_DESKTOP) {
      if (saved.path.empty() ||
          !RelativeTo(common::FolderOfPath(registration->Path), saved.path, &relative)) {
        continue;
      }
    } else if (desktopKind == KIND_REMOVABLE_DESKTOP) {
      if (registration->MediaID != saved.id) continue;
      relative = saved.path;
    } else {
      if (n != saved.id) continue;
      relative = saved.path;
    }
    *kind = desktopKind;
    *number = n;
    *folder = FolderRecord();
    folder->Path = relative;
    folder->Desktop = relative.empty() ? 1 : 0;
    folder->MediaID = registration->MediaID;
    // An empty relative path means the desktop itself, so 274 stays 274; a folder below it gets
    // 276.
    folder->NodeKind = relative.empty() ? desktopKind : desktopKind + 2;
    folder->RegistrationNo = n;
    return true;
  }
  return false;
}
