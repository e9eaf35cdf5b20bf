// A private world for the folder tree's tests: configuration (registry),
// data and program folders (with the database templates) in a fresh
// temporary folder, the standard folders pointed at them, and an empty
// registration list.
#pragma once

#include <string>

#include "platform/registry/profile.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace tree_test {

class CTreeWorld : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Posix(const std::string& name = "") const { return m_temp->Posix(name); }
  std::string Win(const std::string& name = "") const { return m_temp->Win(name); }
  CProfile& Profile() { return *m_profile; }
  // Makes a folder (and its parents); POSIX path.
  void MakeFolder(const std::string& posix);
  void MakeFile(const std::string& posix, const std::string& content = "x");
  bool Exists(const std::string& posix) const;

 private:
  quillary::testing::CTempFolder* m_temp = nullptr;
  CProfile* m_profile = nullptr;
};

}  // namespace tree_test
