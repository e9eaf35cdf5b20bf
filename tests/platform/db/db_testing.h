// Temporary database files for the tests of the database layer: a folder
// that disappears with the test, Windows paths for it, and a small desktop
// schema (the main file and its thumbnail file) built through the layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "platform/db/catalog.h"
#include "tests/support/temp_folder.h"

namespace dbtest {

inline constexpr const char* kPassword = "pw-test";

using TempFolder = quillary::testing::CTempFolder;
inline std::string WinPath(const std::string& posix) { return quillary::testing::ZPath(posix); }
inline std::vector<unsigned char> ReadFile(const std::string& posix) {
  return quillary::testing::ReadBytes(posix);
}
inline void WriteFile(const std::string& posix, const std::vector<unsigned char>& bytes) {
  quillary::testing::WriteBytes(posix, bytes);
}

// Creates a database file with `password` and runs the statements on it.
void CreateDatabase(const std::string& winPath, const std::vector<std::string>& statements,
                    const char* password = kPassword);

// The main file "main.mdb" with FolderMST, ItemMST, TextMST, AnnMST,
// ThumbPos, ItemLock, FolderLock and Connection, and the thumbnail file
// "mainthumb.mdb" with ThumbMST, linked into the main file.
void CreateDesktop(const TempFolder& folder);

// Runs a statement and fails the test when it fails.
void Exec(CAdoConnection& c, const std::string& sql);
// The first column of the first row of a query, as a 64-bit integer.
long long Scalar(CAdoConnection& c, const std::string& sql);

// The description of the connection's last error, readable (UTF-8).
std::string LastError(const CAdoConnection& c);

}  // namespace dbtest
