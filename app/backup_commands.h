// Backing up the current desktop into one backup file and restoring a
// backup file into a folder that then becomes a desktop. The file format is
// platform/fs/backup_archive.h's; its header names the product and version
// so a restore can refuse foreign and newer backups.
#pragma once

#include <wx/window.h>

#include <string>

#include "platform/win/wintypes.h"

class CMainFrame;

constexpr char kBackupProduct[] = "Quillfile";
constexpr int kBackupVersion = 700;

// "<folder>\<yyyy>年<mm>月<dd>日バックアップ.qx7b" for the local date of
// `now`, where folder is the user's documents folder (never the work folder,
// which every start empties), or the home folder when there is none.
std::string DefaultBackupFile(const SYSTEMTIME& now);

// Writes the current desktop's backup to `file` under a progress window:
// the desktop's database is closed, its database files compacted (a failure
// stops the backup with the reason), the folder written, and the database
// opened again whatever happened. True when the backup file is whole.
bool BackupCurrentDesktop(wxWindow* owner, const std::string& file);
// The same for the registered desktop `kind`/`number` in `folder`; the
// current database, whichever desktop it is, is closed meanwhile.
bool BackupDesktop(wxWindow* owner, LONG kind, LONG number, std::string folder,
                   const std::string& file);
// The backup file the user chooses, offering DefaultBackupFile; empty when
// cancelled.
std::string AskBackupFile(wxWindow* owner);

// The restore dialog: the backup file and the destination folder the user
// chose, as the program's paths; false when cancelled.
bool AskRestore(wxWindow* owner, std::string& file, std::string& destination);

// The restore after its dialog: the header checks, the destination checks,
// the restore under a progress window, then the registration of the folder
// as a desktop. The new desktop's number (its kind in `kind`), or 0 after
// the message the situation needs (or silently when the user cancelled).
LONG RestoreBackupInto(wxWindow* owner, const std::string& file, std::string destination,
                       LONG* kind);

// The work folder of backups and restores (the data folder's "backupwork")
// and what a killed backup or restore left behind removed: at every start.
void PrepareBackupWork();

// The frame's two commands, from their dialogs to the refreshed display.
void RunBackupCommand(CMainFrame& frame);
void RunRestoreCommand(CMainFrame& frame);
