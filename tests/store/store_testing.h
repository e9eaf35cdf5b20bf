// Test support of the store: a private registry and data folder for the
// test process, temporary desktop folders with files copied from the
// templates the build made, and Windows paths for them.
#pragma once

#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "tests/support/temp_folder.h"

namespace storetest {

using TempFolder = quillary::testing::CTempFolder;
inline std::string WinPath(const std::string& posix) { return quillary::testing::ZPath(posix); }
inline std::vector<unsigned char> ReadFile(const std::string& posix) {
  return quillary::testing::ReadBytes(posix);
}
inline void WriteFile(const std::string& posix, const std::vector<unsigned char>& bytes) {
  quillary::testing::WriteBytes(posix, bytes);
}

std::string TemplateFile(const char* name);  // POSIX path of a built template
void CopyFile(const std::string& from, const std::string& to);

// A desktop folder with its main file "qx7.mdb" and thumbnail file
// "qx7thumb.mdb" copied from the templates, and a local file
// "LocalDB/Local001.mdb".
struct Desktop {
  TempFolder folder;
  Desktop();
  std::string Main() const { return folder.Win("qx7.mdb"); }
  std::string Thumb() const { return folder.Win("qx7thumb.mdb"); }
  std::string Local() const { return folder.Win("LocalDB/Local001.mdb"); }
};

// Sets the database password setting of this process's private registry.
void SetPasswordSetting(const std::string& password);
// Deletes it, as on a first start.
void DeletePasswordSetting();

// The first column of the first row of a query on an open connection.
long long Scalar(CAdoConnection& c, const std::string& sql);

}  // namespace storetest
