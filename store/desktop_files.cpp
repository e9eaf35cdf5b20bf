/*
 * Derives the names of a desktop's files and tables from the main file's path, and decides which
 * names in its folder may be documents. The thumbnail file and the compaction backup are named
 * first; the predicates then recognise the engine's and the program's own files from them,
 * comparing names in capitals and then folders. FindDocumentNameClash combines those predicates
 * with a look at the disk to judge a new or changed name. The remaining functions build database
 * and table names and convert texts and dates to SQL text or field values and back. No state is
 * kept between calls.
 */
#include "store/desktop_files.h"

#include <charconv>
#include <cstdio>

#include "common/file_utils.h"
#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/db/catalog.h"
#include "platform/db/companions.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "store/desktop_db.h"

namespace {

// A folder's path for comparison: full, with one trailing "\", in capitals.
std::string ComparableFolder(const std::string& folder) {
  std::string full;
  // When no full path can be made, the text as given is compared, so two spellings of one folder
  // may then count as different.
  if (!platform::fs::GetFullWindowsPath(folder + "\\", full)) full = folder + "\\";
  // A folder given with its own "\" now ends in two: "C:\Desk\" became "C:\Desk\\" and loses one.
  // Both tests go by whole characters, because 0x5C may also be the second byte of a double-byte
  // character.
  while (full.size() > 1 && common::EndsWithCharSjis(full, '\\') &&
         common::EndsWithCharSjis(full.substr(0, full.size() - 1), '\\'))
    full.pop_back();
  return MakeUpperSjis(full);
}

// Whether `upper` is `base`, or `base` + "." and a number below
// kMaxDamagedFiles.
bool IsNumberedName(const std::string& upper, const std::string& base) {
  if (upper == base) return true;
  // The length test guarantees at least one character after the dot, so number[0] below exists. It
  // also turns away the empty database name of a file that is no companion.
  if (upper.size() <= base.size() + 1 || upper.compare(0, base.size(), base) != 0 ||
      upper[base.size()] != '.')
    return false;
  const std::string number = upper.substr(base.size() + 1);
  // Two digits at most keep std::stoi within range. A leading zero is refused, so ".07" and ".0"
  // never match.
  if (number.size() > 2 || number[0] == '0') return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return std::stoi(number) < kMaxDamagedFiles;
}

}  // namespace

std::string GetThumbnailDbPath(const std::string& mainPath) {
  // The ending replaces the extension: "C:\Desk\main.mdb" gives "C:\Desk\mainthumb.mdb". Without a
  // dot it is simply appended.
  size_t dot = common::FindLastSjis(mainPath, '.');
  return (dot == std::string::npos ? mainPath : mainPath.substr(0, dot)) + "thumb.mdb";
}

bool IsDesktopEngineFile(const std::string& mainPath, const std::string& directory,
                         const std::string& name) {
  const std::string database = MakeUpperSjis(platform::db::DatabaseOfCompanion(name));
  if (database.empty() || mainPath.empty()) return false;
  if (database != MakeUpperSjis(common::FileNameOfPath(mainPath)) &&
      database != MakeUpperSjis(common::FileNameOfPath(GetThumbnailDbPath(mainPath))))
    return false;
  return ComparableFolder(directory) == ComparableFolder(common::FolderOfPath(mainPath));
}

bool IsDesktopWorkFile(const std::string& mainPath, const std::string& directory,
                       const std::string& name) {
  if (mainPath.empty()) return false;
  const std::string upper = MakeUpperSjis(name);
  const std::string database = MakeUpperSjis(platform::db::DatabaseOfCompanion(name));
  bool named = false;
  // The converter writes its copies under these names whatever the main
  // file's name.
  for (const char* copy : {"QX7CONV.MDB", "QX7CONVTHUMB.MDB"})
    named = named || upper == copy || database == copy;
  for (const std::string& path : {mainPath, GetThumbnailDbPath(mainPath)}) {
    const std::string file = MakeUpperSjis(common::FileNameOfPath(path));
    const std::string backup = MakeUpperSjis(common::FileNameOfPath(GetCompactionBackupPath(path)));
    // Only the backup name with the suffix added matches here, not the plain backup name.
    named = named || upper == backup + MakeUpperSjis(kNewBackupSuffix);
    // The copy and the damaged files are database files: the engine's files
    // beside them are work files too.
    const std::string copy = file + MakeUpperSjis(kCompactionCopySuffix);
    named = named || upper == copy || database == copy;
    const std::string damaged = file + MakeUpperSjis(kDamagedFileSuffix);
    named = named || IsNumberedName(upper, damaged) || IsNumberedName(database, damaged);
  }
  // The folder is resolved only for a name that matched. The same name in a subfolder is not a
  // work file.
  return named && ComparableFolder(directory) == ComparableFolder(common::FolderOfPath(mainPath));
}

bool IsWithinDesktopFolder(const std::string& mainPath, const std::string& directory) {
  if (mainPath.empty()) return false;
  const std::string desktop = ComparableFolder(common::FolderOfPath(mainPath));
  const std::string folder = ComparableFolder(directory);
  // The closing "\" on both sides makes the prefix test exact: "C:\DESK2\" does not begin with
  // "C:\DESK\", while the desktop folder itself and its subfolders do.
  return folder.compare(0, desktop.size(), desktop) == 0;
}

bool IsHiddenFileName(const std::string& name) { return platform::fs::IsHiddenName(name); }

bool IsDocumentFileName(const std::string& mainPath, const std::string& directory,
                        const std::string& name) {
  return !IsHiddenFileName(name) && !IsSystemOrManagementFile(name) &&
         !IsDesktopEngineFile(mainPath, directory, name) &&
         !IsDesktopWorkFile(mainPath, directory, name);
}

namespace {

constexpr size_t kTextSuffixSize = 4;  // ".txt"

bool HasTextSuffix(const std::string& name) {
  // The name must be longer than the suffix, so ".txt" alone is no text of another file and the
  // owner's name is never empty.
  return name.size() > kTextSuffixSize &&
         MakeUpperSjis(name.substr(name.size() - kTextSuffixSize)) == ".TXT";
}

std::string InFolder(const std::string& directory, const std::string& name) {
  return common::EndsWithCharSjis(directory, '\\') ? directory + name : directory + "\\" + name;
}

}  // namespace

bool IsCompanionTextName(const std::string& directory, const std::string& name) {
  if (!HasTextSuffix(name)) return false;
  // For "a.doc.txt" this looks for "a.doc" in the same folder; state 0 is taken as the file being
  // there.
  return GetFileState(InFolder(directory, name.substr(0, name.size() - kTextSuffixSize))) == 0;
}

const char* DocumentNameClashText(DocumentNameClash clash) {
  switch (clash) {
    case DocumentNameClash::kHidden:
      return kHiddenTitleText;
    case DocumentNameClash::kTextOfAnother:
      return kTextOfAnotherFileTitleText;
    case DocumentNameClash::kAnotherFileText:
      return kAnotherFileAsTextTitleText;
    // Also reached for kNone, so ask for a text only after a clash was found.
    default:
      return kTitleInUseText;
  }
}

bool IsTextBesideDocument(CDesktopDb& db, LONG folderNo, const std::string& name) {
  LONG found = 0, other = 0;
  // A failed query answers false just as a found item does; only the database object's error code
  // tells them apart.
  return db.FindItemByName(folderNo, name, "txt", &found, &other) && !found;
}

DocumentNameClash FindDocumentNameClash(const std::string& mainPath, const std::string& directory,
                                        const std::string& name, const std::string& currentName) {
  // Tested first because IsDocumentFileName refuses hidden names too, and would report them as
  // kReserved.
  if (IsHiddenFileName(name)) return DocumentNameClash::kHidden;
  if (!IsDocumentFileName(mainPath, directory, name)) return DocumentNameClash::kReserved;
  const std::string current = MakeUpperSjis(currentName);
  // The text of another file: a rename of the file to its own name + ".txt"
  // leaves no file of its old name.
  if (HasTextSuffix(name)) {
    const std::string owner = name.substr(0, name.size() - kTextSuffixSize);
    if (MakeUpperSjis(owner) != current && GetFileState(InFolder(directory, owner)) == 0)
      return DocumentNameClash::kTextOfAnother;
  }
  // A file under this name's text name, unless that is the file itself or
  // its own text.
  const std::string text = MakeUpperSjis(name + ".txt");
  // An empty current name means there is no file being renamed, so the disk decides. Otherwise
  // renaming "a.doc" to "A.DOC" passes although "a.doc.txt" exists, and "a.doc.txt" may become
  // "a.doc", as its old name is given up.
  if (!current.empty() && (text == current || text == MakeUpperSjis(currentName + ".txt")))
    return DocumentNameClash::kNone;
  return GetFileState(InFolder(directory, name + ".txt")) != 0
             ? DocumentNameClash::kNone
             : DocumentNameClash::kAnotherFileText;
}

bool MayNameDocumentFile(const std::string& mainPath, const std::string& directory,
                         const std::string& name, const std::string& currentName) {
  return FindDocumentNameClash(mainPath, directory, name, currentName) == DocumentNameClash::kNone;
}

std::string GetLocalDbPath(const std::string& dataFolder, const std::string& localName) {
  // Nothing is put between the data folder and kLocalDbFolder, so the separator must already be in
  // one of them.
  return dataFolder + kLocalDbFolder + "\\" + localName;
}

std::string GetCompactionBackupPath(const std::string& path) { return path + ".bk"; }

std::string GetTemplatePath(const std::string& programFolder, const char* templateName) {
  // The program folder must end in "\": "C:\App\" gives "C:\App\db\" and the template's name.
  return programFolder + "db\\" + templateName;
}

std::string MakeRemovableDbName(DWORD volumeSerial) {
  char name[32];
  // High half, then low half, each padded to four digits: 0x1A2B003C gives "1A2B-003C.mdb".
  std::snprintf(name, sizeof name, "%04X-%04X.mdb", static_cast<unsigned>(volumeSerial >> 16),
                static_cast<unsigned>(volumeSerial & 0xFFFF));
  return name;
}

std::string MakeLocalDbName(int number) {
  char name[32];
  // Three digits are a minimum: 7 gives "Local007.mdb", 1000 gives "Local1000.mdb".
  std::snprintf(name, sizeof name, "Local%03d.mdb", number);
  return name;
}

// The client name goes in unchanged, so it must come from MakeClientName, which replaces the
// characters a table name cannot hold.
std::string MakeHitTableName(const std::string& clientName) { return "_" + clientName + "h"; }
std::string MakeWorkTableName(const std::string& clientName) { return "_" + clientName + "w"; }

void QuoteSqlLiteral(std::string& text) {
  std::string doubled;
  // Going byte by byte is enough here, since 0x27 is never the second byte of a CP932 character.
  // "O'Neil" becomes "O''Neil"; the enclosing quotes are the caller's.
  for (char c : text) {
    if (c == '\'') doubled += '\'';
    doubled += c;
  }
  // The full-width apostrophe is written "[’]"; characters are walked whole
  // so that a trail byte 0x81 before an "f" (0x66) is left alone.
  std::string out;
  for (size_t i = 0; i < doubled.size();) {
    auto c = static_cast<unsigned char>(doubled[i]);
    // A lead byte at the very end has no partner and is copied as a single byte, so the loop never
    // reads past the text.
    if (platform::text::IsLeadByte(c) && i + 1 < doubled.size()) {
      if (c == 0x81 && static_cast<unsigned char>(doubled[i + 1]) == 0x66) {
        out += "[\x81\x66]";
      } else {
        out.append(doubled, i, 2);
      }
      i += 2;
    } else {
      out += doubled[i++];
    }
  }
  text = std::move(out);
}

std::string FormatSqlDate(double dayNumber) {
  char buffer[64];
  // std::to_chars writes a decimal point whatever the locale, where a comma would break the SQL.
  // 45000.5 gives "45000.500000"; six places resolve about 0.09 seconds. It adds no NUL, hence the
  // length taken from result.ptr.
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, dayNumber, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

// A date that is not valid (a day the month does not have, typed by a user)
// is stored as no date: it reads back as invalid, as it was written.
CDbValue DateValue(const COleDateTime& date) {
  if (date.GetStatus() != COleDateTime::valid) return CDbValue::Null();
  return CDbValue::Date(date.m_dt);
}

COleDateTime DateFromValue(const CDbValue& value) {
  COleDateTime date;
  double day = 0;
  if (value.AsDate(&day)) {
    date.m_dt = day;
  } else {
    // Null comes back as an invalid date, which DateValue stores as Null again.
    date.SetStatus(COleDateTime::invalid);
  }
  return date;
}

CDbValue TextOrNull(const std::string& text) {
  // Empty and Null become one: TextFromValue reads Null, or any value that is not text, as an
  // empty string.
  return text.empty() ? CDbValue::Null() : CDbValue::Text(text);
}

std::string TextFromValue(const CDbValue& value) {
  return value.GetKind() == CDbValue::kText ? value.AsText() : std::string();
}
