// The names of the files the database engine keeps beside a desktop's main
// file "qx7.mdb" and its thumbnail file "qx7thumb.mdb": their write-ahead
// logs, shared memory, journals and super-journals (eight or nine
// hexadecimal digits). The desktop's file names compare without regard to
// case, so each is the engine's in any letters; no document of the
// desktop's folder may go by one of them.
#pragma once

#include <iterator>
#include <string>
#include <vector>

namespace quillary::testing {

// Some in the engine's own letters, some in others.
inline constexpr const char* kDesktopEngineFileNames[] = {
    "qx7.mdb-wal",      "QX7.MDB-SHM",      "qx7.Mdb-Journal",      "qx7.mdb-mj0A1B2C3D",
    "Qx7Thumb.mdb-wal", "qx7thumb.MDB-shm", "QX7THUMB.mdb-journal", "qx7thumb.mdb-mj0a1b2c3d9",
};

// None in the engine's own letters: a test that makes such a file in the
// desktop's folder makes one that the open connection never takes for its
// own (it would take a "qx7.mdb-wal" for its write-ahead log) and that the
// desktop's next opening never removes as a stale super-journal.
inline constexpr const char* kDesktopEngineFileNamesInOtherLetters[] = {
    "QX7.MDB-WAL",      "Qx7.Mdb-Shm",      "QX7.mdb-JOURNAL",      "Qx7.mdb-MJ0a1b2c3d",
    "QX7THUMB.MDB-WAL", "Qx7Thumb.Mdb-Shm", "qx7THUMB.mdb-Journal", "QX7THUMB.MDB-MJ0A1B2C3D9",
};

// Names of the program's own files (management files, system files), which
// the folder's listing never takes for documents wherever they lie.
inline constexpr const char* kProgramFileNames[] = {
    "Thumbs.db", "INFO.INI", "report.DLL", "info.bk", "qx12.mdb", "shared.Ldb",
};

// Names of the program's work files beside a desktop's main file "qx7.mdb"
// and its thumbnail file (compaction, the putting back of a backup, the
// converter's copies), which the listing never takes for documents there.
inline constexpr const char* kProgramWorkFileNames[] = {
    "qx7.mdb.compacting", "QX7THUMB.MDB.compacting-journal", "qx7.mdb.bk.new",
    "qx7.mdb.Damaged",    "qx7thumb.mdb.damaged-journal",    "qx7conv.mdb",
    "QX7CONVTHUMB.mdb",
};

// Names that hide a file by themselves (a leading "."), in any folder; the
// part before the last "." begins with a "." too.
inline constexpr const char* kHiddenFileNames[] = {".memo.old.txt", ".scan.2024.pdf"};

// Every name no document's file of the desktop's root may bear: the engine's
// files beside its database, the program's own and its work files there,
// and hidden names.
inline std::vector<std::string> ReservedDocumentFileNames() {
  std::vector<std::string> names(std::begin(kDesktopEngineFileNames),
                                 std::end(kDesktopEngineFileNames));
  names.insert(names.end(), std::begin(kProgramFileNames), std::end(kProgramFileNames));
  names.insert(names.end(), std::begin(kProgramWorkFileNames), std::end(kProgramWorkFileNames));
  names.insert(names.end(), std::begin(kHiddenFileNames), std::end(kHiddenFileNames));
  return names;
}

// The words a title change refuses a reserved name with: a hidden name's
// own, else those of a title in use.
inline std::string TitleRefusalOf(const std::string& name) {
  return !name.empty() && name[0] == '.' ? "「.」で始まるタイトルは使用できません。"
                                         : "同名のタイトルが存在します。";
}

// The words a title change refuses a name with that would make the
// document's file the text of another file of its folder (the other file's
// name + ".txt"), and one whose text's name another file there has.
inline constexpr char kTextOfAnotherFileRefusal[] =
    "このタイトルにすると、この文書がフォルダ内の別のファイルのアタッチテキストとみなされます。\n"
    "別のタイトルを指定してください。";
inline constexpr char kAnotherFileAsTextRefusal[] =
    "このタイトルにすると、フォルダ内の別のファイルがこの文書のアタッチテキストとみなされます。\n"
    "別のタイトルを指定してください。";

}  // namespace quillary::testing
