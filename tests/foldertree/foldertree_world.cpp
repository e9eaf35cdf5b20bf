/*
 * Sets up and clears the state a folder tree test runs in. SetUp makes the temporary folder first,
 * since the private configuration, the profile and the standard folders rest on it, then empties
 * the process-wide filing store. TearDown closes and empties the store again before it resets the
 * paths, and deletes the temporary folder after the profile and the private configuration are done
 * with.
 */
#include "tests/foldertree/foldertree_world.h"

#include <filesystem>
#include <fstream>

#include "common/file_utils.h"
#include "store/filing_store.h"

namespace tree_test {

namespace fs = std::filesystem;

void CTreeWorld::SetUp() {
  CGuiTest::SetUp();
  m_temp = new quillary::testing::CTempFolder("qtree");
  quillary::testing::UsePrivateConfig(m_temp->Posix());
  m_profile = new CProfile("Quillfile7");
  m_profile->SetRegistryKey("Veltrasoft");
  for (const char* folder : {"prog/bin/db", "data"}) fs::create_directories(Posix(folder));
  // The error code replaces exceptions: an unreadable template folder gives an empty loop, and
  // SetUp goes on.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(QUILLARY_TEMPLATE_DIR, ignored))
    fs::copy_file(entry.path(), Posix("prog/bin/db/") + entry.path().filename().string(), ignored);
  StandardFolderPaths& folders = StandardFolders();
  folders = {};
  folders.program = Win("prog\\bin\\");
  folders.data = Win("data\\");
  folders.myDocuments = Win("data\\");
  folders.desktop = Win("data\\");
  folders.memo = Win("data\\memo\\");
  TheFilingStore().CloseDesktop(0);
  TheFilingStore().FreeDesktopRegistrations();
}

void CTreeWorld::TearDown() {
  TheFilingStore().CloseDesktop(0);
  TheFilingStore().FreeDesktopRegistrations();
  StandardFolders() = {};
  delete m_profile;
  quillary::testing::ForgetPrivateConfig();
  delete m_temp;
  CGuiTest::TearDown();
}

void CTreeWorld::MakeFolder(const std::string& posix) { fs::create_directories(posix); }

void CTreeWorld::MakeFile(const std::string& posix, const std::string& content) {
  fs::create_directories(fs::path(posix).parent_path());
  std::ofstream(posix, std::ios::binary) << content;
}

bool CTreeWorld::Exists(const std::string& posix) const { return fs::exists(posix); }

}  // namespace tree_test
