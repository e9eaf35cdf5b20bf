// The files of a desktop and the conventions of their tables: the name
// rules of the main, thumbnail, local and template files, the per-client
// work tables, literals and dates in SQL text, and how texts and dates
// travel between records and fields. Paths are CP932 Windows paths.
#pragma once

#include <string>

#include "common/ole_date.h"
#include "platform/db/ado.h"
#include "platform/win/wintypes.h"

// The templates in the program folder's "db" folder.
inline constexpr const char* kMainTemplateName = "qx7.mdb";
inline constexpr const char* kThumbTemplateName = "qx7thumb.mdb";
inline constexpr const char* kLocalTemplateName = "qx7local.mdb";

// A local or network desktop's main file, in the desktop's folder.
inline constexpr const char* kMainDbName = "qx7.mdb";
// Folders of the per-user data folder.
inline constexpr const char* kLocalDbFolder = "LocalDB";
inline constexpr const char* kRemovableDbFolder = "RemovableDB";
inline constexpr const char* kExtendedDbFolder = "ExtendedDB";
// The two extended desktops' main and local files.
inline constexpr const char* kExtendedMemoDbName = "ExtendedMemo.mdb";
inline constexpr const char* kExtendedFavoritesDbName = "ExtendedFavorites.mdb";
inline constexpr const char* kExtendedMemoLocalDbName = "ExtendedMemoLocal.mdb";
inline constexpr const char* kExtendedFavoritesLocalDbName = "ExtendedFavoritesLocal.mdb";

// The linked thumbnail table of a main file.
inline constexpr const char* kThumbTableName = "ThumbMST";

// The thumbnail file of a main file: the main path before its last "."
// followed by "thumb.mdb" ("C:\d\qx7.mdb" gives "C:\d\qx7thumb.mdb").
std::string GetThumbnailDbPath(const std::string& mainPath);
// Whether the file `name` of the folder `directory` (a trailing "\" or not)
// is one of the files the database engine keeps beside a database file the
// desktop of `mainPath` opens, its main file or its thumbnail file: a
// journal, a write-ahead log, shared memory or a super-journal (see
// platform/db/companions.h). Letters compare without regard to ASCII case,
// as the file names of a desktop do. Such files are never documents, and no
// document takes their names; files named so beside any other file, or in
// any other folder, are the user's.
bool IsDesktopEngineFile(const std::string& mainPath, const std::string& directory,
                         const std::string& name);
// Whether a document's file of the folder `directory` of the desktop of
// `mainPath` may bear the name `name`: it is none of the program's
// management or system files (IsSystemOrManagementFile) and none of the
// database engine's files beside the desktop's database (above). The
// folder's listing keeps no document of another name, so every path that
// files a document, or gives its file a new name, asks this.
bool IsDocumentFileName(const std::string& mainPath, const std::string& directory,
                        const std::string& name);
// The per-user local file: the data folder (ending in "\"), "LocalDB\" and
// the name.
std::string GetLocalDbPath(const std::string& dataFolder, const std::string& localName);
// The file as it was before its last compaction: the path + ".bk".
std::string GetCompactionBackupPath(const std::string& path);
// A template: the program folder (ending in "\"), "db\" and its name.
std::string GetTemplatePath(const std::string& programFolder, const char* templateName);
// The main file of a removable desktop, from its medium's volume serial:
// "1234-ABCD.mdb".
std::string MakeRemovableDbName(DWORD volumeSerial);
// The local file of an ordinary desktop: "Local%03d.mdb".
std::string MakeLocalDbName(int number);

// The client's search tables: "_" + client name + "h" (hits) and "w" (work).
std::string MakeHitTableName(const std::string& clientName);
std::string MakeWorkTableName(const std::string& clientName);

// Prepares a text for use between single quotes in SQL: every "'" becomes
// "''", then every full-width apostrophe (0x81 0x66) becomes "[’]".
void QuoteSqlLiteral(std::string& text);

// A date number as SQL text, with six decimals and a "." whatever the
// locale ("39000.500000").
std::string FormatSqlDate(double dayNumber);

// Field values of dates and texts. A date field that reads as Null (or as no
// number) gives an invalid date; a text field that reads as Null gives an
// empty text. The writers that add rows store an empty text as Null.
CDbValue DateValue(const COleDateTime& date);
COleDateTime DateFromValue(const CDbValue& value);
CDbValue TextOrNull(const std::string& text);
std::string TextFromValue(const CDbValue& value);
