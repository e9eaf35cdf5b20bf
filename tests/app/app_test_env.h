// A private world for the main program's tests: configuration (registry),
// data, documents and program folders in a fresh temporary folder, and the
// program's standard folders pointed at them.
#pragma once

#include <memory>
#include <string>

#include "platform/registry/profile.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace app_test {

class CAppWorld {
 public:
  CAppWorld();
  ~CAppWorld();

  // POSIX and Windows paths below the world's folder.
  std::string Posix(const std::string& name = "") const { return m_temp.Posix(name); }
  std::string Win(const std::string& name = "") const { return m_temp.Win(name); }

  // The main program's profile (HKCU "Software\Veltrasoft\Quillfile7").
  CProfile& Profile() { return m_profile; }

  // The standard folders: program "prog\bin\" (holding the database
  // templates), data "data\", My Documents "docs\".
  std::string ProgramFolder() const { return Win("prog\\bin\\"); }
  std::string DataFolder() const { return Win("data\\"); }

 private:
  quillary::testing::CTempFolder m_temp{"qapp"};
  CProfile m_profile{"Quillfile7"};
};

// Makes a file (and its folders) with the given content; POSIX path.
void MakeFile(const std::string& posix, const std::string& content = "x");
bool Exists(const std::string& posix);
// The number of entries of a folder (POSIX path); -1 when it is missing.
int CountEntries(const std::string& posix);
// A stand-in mail program, registered in the world's folders ("share",
// "config") as the handler of mailto: links: each address it is given goes
// as a line into |received| (POSIX path).
void InstallMailStandIn(const CAppWorld& world, const std::string& received);

// The environment under which the stand-in is the mail program that is
// found: the world's "share" folder as the data home, no desktop session or
// mail program named by the caller's, and no web browser to fall back on.
struct CMailStandInEnvironment {
  explicit CMailStandInEnvironment(const CAppWorld& world)
      : dataHome("XDG_DATA_HOME", world.Posix("share").c_str()) {}

  quillary::testing::CScopedEnv dataHome;
  quillary::testing::CScopedEnv desktop{"XDG_CURRENT_DESKTOP", nullptr};
  quillary::testing::CScopedEnv session{"DESKTOP_SESSION", nullptr};
  quillary::testing::CScopedEnv kde{"KDE_FULL_SESSION", nullptr};
  quillary::testing::CScopedEnv gnome{"GNOME_DESKTOP_SESSION_ID", nullptr};
  quillary::testing::CScopedEnv mailer{"MAILER", nullptr};
  quillary::testing::CScopedEnv browser{"BROWSER", "/bin/false"};
};

}  // namespace app_test
