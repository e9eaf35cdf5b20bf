#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/registry/store.h"
#include "platform/text/cp932.h"
#include "tests/support/remove_tree.h"

namespace quillary::testing {

CTempFolder::CTempFolder(const char* prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr) << "cannot make a temporary folder";
  m_path = pattern;
}

CTempFolder::~CTempFolder() {
  std::string problem;
  if (!m_path.empty() && !RemoveTree(m_path, &problem)) ADD_FAILURE() << problem;
}

std::string CTempFolder::Posix(const std::string& name) const {
  return name.empty() ? m_path : m_path + "/" + name;
}

std::string CTempFolder::Win(const std::string& name) const { return ZPath(Posix(name)); }

std::string ZPath(const std::string& posix) {
  std::string windows = "Z:" + posix;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return platform::text::ToCp932(windows).value();
}

std::vector<unsigned char> ReadBytes(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& posix, const std::vector<unsigned char>& bytes) {
  std::ofstream out(posix, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void UsePrivateConfig(const std::string& root) {
  std::filesystem::create_directories(root + "/config");
  std::filesystem::create_directories(root + "/machine");
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/machine").c_str(), 1);
  platform::registry::ResetRegistryCacheForTesting();
}

void ForgetPrivateConfig() { platform::registry::ResetRegistryCacheForTesting(); }

}  // namespace quillary::testing
