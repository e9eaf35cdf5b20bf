// Temporary folders for tests, with the paths the program would use for
// them, and a private configuration (registry) folder for a test process.
#pragma once

#include <string>
#include <vector>

namespace quillary::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it,
// read-only or not; a test fails when some of it cannot be removed.
class CTempFolder {
 public:
  explicit CTempFolder(const char* prefix = "qtest");
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  // POSIX path (UTF-8) of a name inside the folder, or of the folder itself.
  std::string Posix(const std::string& name = "") const;
  // The same as a Windows path through drive Z: (CP932), as the program takes it.
  std::string Win(const std::string& name = "") const;

 private:
  std::string m_path;
};

// "Z:\..." for a POSIX path: "/" becomes "\" and the text becomes CP932.
std::string ZPath(const std::string& posix);

std::vector<unsigned char> ReadBytes(const std::string& posix);
void WriteBytes(const std::string& posix, const std::vector<unsigned char>& bytes);

// Points XDG_CONFIG_HOME and XDG_CONFIG_DIRS at "config" and "machine"
// below `root` (created when missing) and makes the registry forget what it
// read before, so settings of the user running the tests never leak in.
void UsePrivateConfig(const std::string& root);

// Makes the registry forget the private configuration again.
void ForgetPrivateConfig();

}  // namespace quillary::testing
