// The virtual printer's hand-over of its output file by path.
#include "output/vprinter_handover.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/docfiles/vprinter_testing.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary tree of spool, out and elsewhere, places a two-page job in it
// with Write and passes a path through Collect. The returned count, 2 for the whole job and 0 for
// a refusal, is then checked against what is left in the folders.
class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"spool", "out", "elsewhere"})
      fs::create_directories(m_folder.Posix(sub));
  }
  void Write(const std::string& relative) {
    const std::string bytes = vlttest::TwoPages();
    quillary::testing::WriteBytes(m_folder.Posix(relative),
                                  std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }
  int Collect(const std::string& relative) {
    return CollectVirtualPrinterOutput(m_folder.Win(relative), m_folder.Win("spool"),
                                       m_folder.Win("out"));
  }
  quillary::testing::CTempFolder m_folder{"qhandover"};
};

TEST_F(HandOverTest, OutputInsideTheSpoolFolderIsReadAndRemoved) {
  Write("spool/job.vlt");
  EXPECT_EQ(Collect("spool/job.vlt"), 2);
  EXPECT_FALSE(fs::exists(m_folder.Posix("spool/job.vlt")));
  EXPECT_TRUE(fs::exists(m_folder.Posix("out/image1.tif")));
  EXPECT_TRUE(fs::exists(m_folder.Posix("out/image2.tif")));
}

TEST_F(HandOverTest, PathsOutsideTheSpoolFolderAreRefusedAndNothingIsDeleted) {
  Write("elsewhere/victim.vlt");
  // The link's own name lies inside the spool folder while its target does not, so comparing the
  // path's text alone would accept it.
  fs::create_symlink(m_folder.Posix("elsewhere/victim.vlt"), m_folder.Posix("spool/link.vlt"));
  const char* hostile[] = {"elsewhere/victim.vlt", "spool/../elsewhere/victim.vlt",
                           "spool/link.vlt", "spool", "spool/missing.vlt"};
  for (const char* path : hostile) {
    EXPECT_EQ(Collect(path), 0) << path;
    // Checked after each path, since a file deleted in one round would make later refusals prove
    // nothing.
    EXPECT_TRUE(fs::exists(m_folder.Posix("elsewhere/victim.vlt"))) << path;
  }
  // is_symlink examines the link itself without following it, so this shows the link was left too.
  EXPECT_TRUE(fs::is_symlink(m_folder.Posix("spool/link.vlt")));
  EXPECT_TRUE(fs::is_empty(m_folder.Posix("out")));
  // A file of another user in the spool folder is not taken either.
  if (geteuid() == 0) {
    // Giving a file to another user needs root, so other runs skip this case.
    Write("spool/foreign.vlt");
    ASSERT_EQ(chown(m_folder.Posix("spool/foreign.vlt").c_str(), 65534, 65534), 0);
    EXPECT_EQ(Collect("spool/foreign.vlt"), 0);
    EXPECT_TRUE(fs::exists(m_folder.Posix("spool/foreign.vlt")));
  }
}

}  // namespace
