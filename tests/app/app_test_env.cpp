/*
 * Builds a temporary world on disk for a test and points the process-wide standard folders at it
 * until the world is destroyed. As those folders are shared state, a second world alive at the
 * same time would replace the first one's paths. The free functions create and inspect files by
 * POSIX path.
 */
#include "app_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/file_utils.h"

namespace app_test {

namespace fs = std::filesystem;

CAppWorld::CAppWorld() {
  quillary::testing::UsePrivateConfig(m_temp.Posix());
  m_profile.SetRegistryKey("Veltrasoft");
  for (const char* folder : {"prog/bin/db", "data", "docs"}) fs::create_directories(Posix(folder));
  // The database templates the build made.
  if (const char* program = std::getenv("QUILLARY_PROGRAM_DIR")) {
    // A failed copy is dropped, so a missing template shows up only when something needs it.
    std::error_code ignored;
    for (const char* name : {"qx7.mdb", "qx7thumb.mdb", "qx7local.mdb"})
      fs::copy_file(std::string(program) + "/db/" + name, Posix("prog/bin/db/") + name, ignored);
  }
  StandardFolderPaths& folders = StandardFolders();
  folders = {};
  folders.program = ProgramFolder();
  folders.data = DataFolder();
  folders.myDocuments = Win("docs\\");
  folders.desktop = Win("docs\\");
  folders.memo = DataFolder() + "memo\\";
}

// The body runs before the members are destroyed, so the globals stop naming the temporary folder
// while m_temp still exists.
CAppWorld::~CAppWorld() {
  StandardFolders() = {};
  quillary::testing::ForgetPrivateConfig();
}

void MakeFile(const std::string& posix, const std::string& content) {
  fs::create_directories(fs::path(posix).parent_path());
  std::ofstream(posix, std::ios::binary) << content;
}

bool Exists(const std::string& posix) { return fs::exists(posix); }

void InstallMailStandIn(const CAppWorld& world, const std::string& received) {
  const std::string script = world.Posix("standin-mail");
  // The path sits in single quotes in the script, so it must contain none itself.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << received << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(world.Posix("share/applications"));
  std::ofstream(world.Posix("share/applications/standin-mail.desktop"))
      << "[Desktop Entry]\nType=Application\nName=Stand-in mail\nExec=" << script
      << " %u\nMimeType=x-scheme-handler/mailto;\n";
  fs::create_directories(world.Posix("config"));
  std::ofstream(world.Posix("config/mimeapps.list"))
      << "[Default Applications]\nx-scheme-handler/mailto=standin-mail.desktop\n";
}

// Counts direct children only: a file plus a subfolder of three files gives 2. A plain file gives
// -1, and an error while iterating ends the count early.
int CountEntries(const std::string& posix) {
  std::error_code error;
  if (!fs::is_directory(posix, error)) return -1;
  int count = 0;
  for (auto it = fs::directory_iterator(posix, error); !error && it != fs::directory_iterator();
       it.increment(error))
    ++count;
  return count;
}

}  // namespace app_test
