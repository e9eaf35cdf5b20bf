// Disc images of a folder: what xorriso reads back from the image is the
// folder, byte for byte and with its Japanese names; a failed or cancelled
// image leaves no file; writing needs a drive and says so when there is none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/disc/disc.h"
#include "platform/text/cp932.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::disc::DiscResult;
using quillary::testing::CTempFolder;

// The literals of this file are CP932; the names on disk are UTF-8.
std::string U(const std::string& cp932) { return platform::text::ToUtf8Lossy(cp932); }

void Put(const std::string& posix, const std::string& content) {
  fs::create_directories(fs::path(posix).parent_path());
  std::ofstream(posix, std::ios::binary) << content;
}

std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    tree[rel] = e.is_directory() ? "<dir>" : Slurp(e.path().string());
  }
  return tree;
}

// Runs xorriso with `args`, its output into `log`; its exit code.
int Xorriso(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  std::string name = "xorriso";
  argv.push_back(name.data());
  // Joliet names come out in the local character set, whatever the locale.
  std::string charsetOption = "-local_charset", charset = "UTF-8";
  argv.push_back(charsetOption.data());
  argv.push_back(charset.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, "xorriso", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A removable desktop as it is staged: the two database files at the root,
// folders with Japanese names, an empty file, bytes of every value.
void MakeStaging(const std::string& root) {
  std::string binary;
  for (int i = 0; i < 300000; ++i) binary += static_cast<char>(i * 13 % 256);
  Put(root + "/qx7.mdb", binary);
  Put(root + "/qx7thumb.mdb", binary.substr(0, 5000));
  Put(root + U("/請求書/見積り（二〇二六年）.pdf"), "%PDF-1.4 見積り");
  Put(root + U("/請求書/空.txt"), "");
  Put(root + U("/請求書/表/とても長い名前のファイルでジョリエットの六十四文字の制限を超える名前です.jpg"),
      binary.substr(7, 20000));
  fs::create_directories(root + U("/空のフォルダ"));
}

TEST(DiscImage, HoldsTheFolderWithItsNamesAndBytes) {
  QUILLARY_SKIP_WITHOUT_TOOL("xorriso", "xorriso");
  CTempFolder temp("qdisc");
  MakeStaging(temp.Posix("stage"));
  ASSERT_EQ(DiscResult::Ok,
            platform::disc::MakeImage(temp.Win("stage"), temp.Win("disc.iso"), "QUILLFILE", {}));
  EXPECT_FALSE(fs::exists(temp.Posix("disc.iso.partial")));

  // Rock Ridge names, as a Linux system mounts the disc.
  ASSERT_EQ(0, Xorriso({"-osirrox", "on", "-indev", temp.Posix("disc.iso"), "-extract", "/",
                        temp.Posix("rr")},
                       temp.Posix("rr.log")))
      << Slurp(temp.Posix("rr.log"));
  EXPECT_EQ(Tree(temp.Posix("stage")), Tree(temp.Posix("rr")));

  // Joliet names, as Windows reads the disc: the Japanese names survive.
  ASSERT_EQ(0, Xorriso({"-read_fs", "norock", "-indev", temp.Posix("disc.iso"), "-find", "/",
                        "-type", "f"},
                       temp.Posix("joliet.log")))
      << Slurp(temp.Posix("joliet.log"));
  const std::string listing = Slurp(temp.Posix("joliet.log"));
  EXPECT_NE(std::string::npos, listing.find(U("/請求書/見積り（二〇二六年）.pdf"))) << listing;
  EXPECT_NE(std::string::npos, listing.find("/qx7thumb.mdb")) << listing;
}

TEST(DiscImage, FailureOrCancelLeavesNoImage) {
  CTempFolder temp("qdisc");
  MakeStaging(temp.Posix("stage"));
  Put(temp.Posix("disc.iso"), "an image from before");

  int calls = 0;
  EXPECT_EQ(DiscResult::Cancelled,
            platform::disc::MakeImage(temp.Win("stage"), temp.Win("disc.iso"), "Q",
                                      [&](uint64_t done, uint64_t total) {
                                        EXPECT_LE(done, total);
                                        return ++calls < 2;
                                      }));
  EXPECT_EQ(2, calls);
  // A cancelled image neither replaces the old one nor leaves its part.
  EXPECT_EQ("an image from before", Slurp(temp.Posix("disc.iso")));
  EXPECT_FALSE(fs::exists(temp.Posix("disc.iso.partial")));

  EXPECT_EQ(DiscResult::SourceError,
            platform::disc::MakeImage(temp.Win("missing"), temp.Win("other.iso"), "Q", {}));
  EXPECT_FALSE(fs::exists(temp.Posix("other.iso")));

  // An image into a folder that does not exist.
  EXPECT_EQ(DiscResult::ImageError, platform::disc::MakeImage(
                                        temp.Win("stage"), temp.Win("no\\such\\disc.iso"), "Q", {}));
}

TEST(DiscBurn, NeedsADriveAndAnImage) {
  CTempFolder temp("qdisc");
  MakeStaging(temp.Posix("stage"));
  EXPECT_EQ(DiscResult::ImageError,
            platform::disc::BurnImage(temp.Win("none.iso"), "/dev/sr0", {}));
  ASSERT_EQ(DiscResult::Ok,
            platform::disc::MakeImage(temp.Win("stage"), temp.Win("disc.iso"), "Q", {}));
  // A drive address that names no drive: nothing is written anywhere.
  EXPECT_EQ(DiscResult::NoDrive,
            platform::disc::BurnImage(temp.Win("disc.iso"), temp.Posix("no-drive"), {}));
  EXPECT_FALSE(fs::exists(temp.Posix("no-drive")));
}

}  // namespace
