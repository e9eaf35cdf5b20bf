// The files of a desktop and the conventions of their tables: the name
// rules of the main, thumbnail, local and template files, the per-client
// work tables, literals and dates in SQL text, and how texts and dates
// travel between records and fields. Paths are CP932 Windows paths.
#pragma once

#include <string>

#include "common/ole_date.h"
#include "platform/db/ado.h"
#include "platform/win/wintypes.h"

class CDesktopDb;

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
// Whether the file `name` of the folder `directory` is one of the work
// files the program makes beside a database file of the desktop of
// `mainPath`, its main file or its thumbnail file, while it compacts it
// ("qx7.mdb.compacting" and the engine's files beside that copy, the
// backup's new name "qx7.mdb.bk.new"), or while it puts a backup back in
// place of a damaged file ("qx7.mdb.damaged", "qx7.mdb.damaged.1" ... and
// their journals), or of the
// converter's copies of the desktop's files ("qx7conv.mdb",
// "qx7convthumb.mdb" and the engine's files beside them). Letters compare
// without regard to ASCII case; files named so in any other folder are the
// user's.
bool IsDesktopWorkFile(const std::string& mainPath, const std::string& directory,
                       const std::string& name);
// Whether `name` is hidden by its name alone, as the system hides files and
// folders (platform::fs::IsHiddenName: it begins with a ".").
bool IsHiddenFileName(const std::string& name);
// Whether a document's file of the folder `directory` of the desktop of
// `mainPath` may bear the name `name`: it is not hidden by its name
// (IsHiddenFileName), none of the program's management or system files
// (IsSystemOrManagementFile), none of the database engine's files beside
// the desktop's database (IsDesktopEngineFile) and none of the program's
// work files there (IsDesktopWorkFile). The folder's listing takes no file
// of another name for a document, and files none, so every path that files
// a document asks this; every path that gives a document's file a new name
// asks MayNameDocumentFile, which asks this.
//
// A document that an earlier version filed under a hidden name or a work
// file's name keeps its row while its file is there (see the listing in
// store/folder_sync.cpp); its title can be changed to an allowed one.
bool IsDocumentFileName(const std::string& mainPath, const std::string& directory,
                        const std::string& name);
// Whether the file `name` of the folder `directory` is the text of another
// file there: `name` is the other file's whole name followed by ".txt"
// (letters in any case), and that file exists. The listing takes such a
// file for that file's text, never for a document of its own.
bool IsCompanionTextName(const std::string& directory, const std::string& name);
// Whether the folder `directory` is the folder of the desktop of `mainPath`
// (the folder of its main file) or lies below it.
bool IsWithinDesktopFolder(const std::string& mainPath, const std::string& directory);
// Why a document's file may not take a name (MayNameDocumentFile).
enum class DocumentNameClash {
  kNone,
  kHidden,           // a hidden name (IsHiddenFileName)
  kReserved,         // no document's file's name there (IsDocumentFileName)
  kTextOfAnother,    // the text of another file there (IsCompanionTextName)
  kAnotherFileText,  // a file there has the name of this file's text
};
// The words that refuse a title for the clash: kHiddenTitleText,
// kTextOfAnotherFileTitleText, kAnotherFileAsTextTitleText, else
// kTitleInUseText.
const char* DocumentNameClashText(DocumentNameClash clash);
// Whether the file "<name>.txt" beside the document's file `name` of the
// folder `folderNo` of `db` is that document's text, which goes when the
// document moves away or is deleted: not when it is a document of its own,
// nor when the folder's rows cannot be read.
bool IsTextBesideDocument(CDesktopDb& db, LONG folderNo, const std::string& name);
// Whether a document's file of the folder `directory` of the desktop of
// `mainPath` may take the name `name` anew (a title change, a move, a copy,
// an export into the folder, a free name of the import): the name is a
// document's (IsDocumentFileName), the file would not be the text of
// another file there (IsCompanionTextName), and no file there has the name
// of this file's text (`name` + ".txt"), which would then be taken for it.
// `currentName` is the name the file bears in that folder before a rename
// (empty for a file new to the folder): the file itself and its own text
// are not counted. Whether `name` itself is taken is the caller's to ask.
bool MayNameDocumentFile(const std::string& mainPath, const std::string& directory,
                         const std::string& name, const std::string& currentName = {});
// What MayNameDocumentFile asks, with the clash that refuses the name
// (kNone when the name may be taken).
DocumentNameClash FindDocumentNameClash(const std::string& mainPath, const std::string& directory,
                                        const std::string& name,
                                        const std::string& currentName = {});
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
