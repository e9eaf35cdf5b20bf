/*
 * Compacts the database files of the registered desktops at set intervals, remembering the time of
 * the last run in the program's profile. A run reads that time, asks the user, stops the web
 * server, records the new time, works through the desktops and starts the server again. The time
 * is recorded before the work, so an interrupted run is not offered again until the next interval
 * has passed.
 */
#include "app/backup_maintenance.h"

#include <ctime>

#include "platform/registry/profile.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_message_progress.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"

namespace {

constexpr char kSection[] = "Browser";
constexpr char kLastRun[] = "DBBackupTime";

// The program's profile, as every part of it names it.
CProfile& Profile() {
  // The static is set up once, on first use, with its registry key already in place when a caller
  // gets it.
  static CProfile profile = [] {
    CProfile p("Quillfile7");
    p.SetRegistryKey("Veltrasoft");
    return p;
  }();
  return profile;
}

std::int64_t IntervalSeconds(int interval) {
  switch (interval) {
    case 0:
      return 3 * 86400LL;
    case 1:
      return 7 * 86400LL;
    case 2:
      return 14 * 86400LL;
    default:
      return 0;
  }
}

void CompactHidden(const std::string& path) {
  CDesktopDb db;
  CompactDesktopDb(db, path);  // a file that cannot be compacted stays as it was
  const DWORD attributes = GetFileAttributes(path.c_str());
  // Adds the hidden flag and keeps the others; a missing file is skipped.
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributes(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

// "<name>thumb.mdb" for "<name>.<ext>".
std::string ThumbnailFileOf(const std::string& path) {
  const size_t dot = common::FindLastSjis(path, '.');
  return (dot == std::string::npos ? path : path.substr(0, dot)) + "thumb.mdb";
}

}  // namespace

bool IsMaintenanceDue(std::int32_t stored, std::int64_t now, int interval) {
  if (stored == 0) return false;
  // Widened to 64 bits before adding, so the sum cannot overflow. With stored 1000 and interval 1
  // the sum is 605800, and the run is due from 605801.
  return now > static_cast<std::int64_t>(stored) + IntervalSeconds(interval);
}

void RunManagementFileMaintenance(bool force, int interval, wxWindow* owner,
                                  const std::function<void(bool stop)>& webServer) {
  CProfile& app = Profile();
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int32_t stored = app.GetProfileInt(kSection, kLastRun, 0);
  // Comes before the force test, so even a forced first call only records the time.
  if (stored == 0) {
    app.WriteProfileInt(kSection, kLastRun, static_cast<std::int32_t>(now));
    return;
  }
  if (!force && !IsMaintenanceDue(stored, now, interval)) return;
  wxWindow* parent = owner;
  // A cancel returns before the time is written, so the question comes again at the next check.
  if (MessageBox(platform::ui::GetHwnd(parent), "管理ファイルのバックアップをします。",
                 "バックアップ", MB_OKCANCEL) != IDOK)
    return;
  // From here to the restart at the end there must be no return, or the server would stay stopped.
  if (webServer) webServer(true);
  app.WriteProfileInt(kSection, kLastRun, static_cast<std::int32_t>(now));

  CDlgMessageProgress progress;
  progress.Create(parent);
  progress.SetWindowText("バックアップ");
  progress.SetMessage(0, "管理ファイルのバックアップ作業中です。\nしばらくお待ち下さい。");
  progress.SetMessage(1, "");
  CFilingStore& store = TheFilingStore();
  // Network desktops are not in the list. A registration without a path is passed over.
  for (LONG kind : {KIND_LOCAL_DESKTOP, KIND_REMOVABLE_DESKTOP, KIND_EXTENDED_DESKTOP}) {
    for (LONG n = 1; n <= store.GetDesktopCount(kind); ++n) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, n);
      if (!registration || registration->Path.empty()) continue;
      const std::string path = registration->Path;
      CompactHidden(path);
      CompactHidden(ThumbnailFileOf(path));
    }
  }
  if (webServer) webServer(false);
  progress.DestroyWindow();
}
