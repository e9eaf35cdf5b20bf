// The command-line converter's results: the folder of its command line with
// and without the old and the new files, a damaged old file, and the real
// program ending with the result as its exit code.
#include "convertercmd/run_convert.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/fs/path_map.h"
#include "store/db_password.h"
#include "store/desktop_db.h"
#include "tests/converter/fixtures.h"
#include "tests/converter/slow_reader.h"
#include "tests/converter/thumb_link.h"
#include "tests/store/store_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/stand_in_readers.h"

namespace quillary::testing {
namespace {

// A thumbnail's bytes, a zero byte among them.
const JetBytes kThumb = {0xFF, 0xD8, 0x00, 0x5C, 0xFF, 0xD9};

struct Recorder : CConvertProgress {
  std::vector<std::string> errors;
  int waits = 0;
  int cancelAfterWaits = -1;  // the wait that answers Cancel, -1: none
  bool Wait() override { return cancelAfterWaits < 0 || ++waits < cancelAfterWaits; }
  void Error(const std::string& text) override { errors.push_back(text); }
};

MgmtDesktop Small() {
  MgmtDesktop m;
  m.folders = {{1, "", true, 0}};
  m.items = {{10, 1, "請求書", "pdf", 8}};
  m.texts = {{10, "本文"}};
  return m;
}

void Touch(const std::string& posix, const std::string& bytes = "") {
  std::ofstream(posix, std::ios::binary) << bytes;
}

TEST(RunDoConvert, ResultsForEachKindOfFolder) {
  const struct {
    const char* name;
    bool oldPair, newPair, damaged, withoutBackslash;
    int result;
    bool documentPagesZeroed = false;
    bool sharedTexts = false;
    bool stuck = false;
  } cases[] = {
      {"converted", true, true, false, false, CONVERT_OK},
      {"no trailing backslash", true, true, false, true, CONVERT_OLD_FILES_MISSING},
      {"old files missing", false, true, false, false, CONVERT_OLD_FILES_MISSING},
      {"new files missing", true, false, false, false, CONVERT_NEW_FILES_MISSING},
      {"damaged old file", true, true, true, false, CONVERT_OPEN_FAILED},
      // The documents' rows cannot be read: their folder alone would come over.
      {"unreadable document pages", true, true, false, false, CONVERT_ROWS_SKIPPED, true},
      // Every text names the first one's bytes: the other texts are lost.
      {"texts naming one text's bytes", true, true, false, false, CONVERT_ROWS_SKIPPED, false,
       true},
      // The old file's reader never answers; Cancel ends the wait.
      {"a read cancelled", true, true, false, false, CONVERT_CANCELLED, false, false, true},
  };
  CSlowReaderFolder programs("STUCK");
  programs.Use();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTempFolder top;
    const std::string folder = top.Posix(c.stuck ? "STUCK" : "desktop");
    std::filesystem::create_directory(folder);
    auto in = [&](const char* name) { return folder + "/" + name; };
    if (c.oldPair) {
      if (c.damaged) {
        Touch(in("qx5.mdb"), std::string(4096, '\0'));
      } else {
        MgmtDesktop m = Small();
        m.texts.push_back({11, "二枚目"});
        m.thumbs = {{10, kThumb}};
        m.longValuesOnPages = true;
        const JetLayout layout = WriteMgmtFile(in("qx5.mdb"), m);
        std::vector<unsigned char> bytes = ReadBytes(in("qx5.mdb"));
        if (c.documentPagesZeroed) {
          for (uint32_t page : layout.tables.at("ItemMST").data)
            std::fill_n(bytes.begin() + page * layout.pageSize, layout.pageSize, 0);
        }
        if (c.sharedTexts) ShareFirstLongValue(bytes, layout, "TextMST", 0);
        WriteBytes(in("qx5.mdb"), bytes);
      }
      Touch(in("local.mdb"));
    }
    if (c.newPair) {
      storetest::CopyFile(storetest::TemplateFile("qx7.mdb"), in("qx7.mdb"));
      storetest::CopyFile(storetest::TemplateFile("qx7thumb.mdb"), in("qx7thumb.mdb"));
    }
    const std::vector<unsigned char> before =
        c.newPair ? ReadBytes(in("qx7.mdb")) : std::vector<unsigned char>{};
    const std::vector<unsigned char> thumbBefore =
        c.newPair ? ReadBytes(in("qx7thumb.mdb")) : std::vector<unsigned char>{};
    Recorder progress;
    if (c.stuck) progress.cancelAfterWaits = 3;
    EXPECT_EQ(RunDoConvert(ZPath(folder) + (c.withoutBackslash ? "" : "\\"), progress, progress),
              c.result);
    // A cancel is the user's own doing: it is not told.
    EXPECT_EQ(progress.errors.empty(), c.result == CONVERT_OK || c.result == CONVERT_CANCELLED);
    if (c.result == CONVERT_OLD_FILES_MISSING && !c.withoutBackslash) {
      EXPECT_SJIS_EQ(progress.errors[0], ZPath(in("qx5.mdb")) + "\nまたは\n" +
                                             ZPath(in("local.mdb")) + "\nが見つかりません。");
    }
    // The file that could not be read whole is named.
    if (c.sharedTexts) {
      ASSERT_FALSE(progress.errors.empty());
      EXPECT_NE(progress.errors.back().find("\n" + in("qx5.mdb")), std::string::npos)
          << progress.errors.back();
    }
    // A failed conversion, refused at once or failed half-way with some
    // rows written, leaves the new files as the caller made them, and
    // nothing beside them.
    if (c.result != CONVERT_OK && c.newPair) {
      EXPECT_EQ(ReadBytes(in("qx7.mdb")), before);
      EXPECT_EQ(ReadBytes(in("qx7thumb.mdb")), thumbBefore);
    }
    // A converted main file links the thumbnail file beside it, not the
    // work file the run wrote into.
    if (c.result == CONVERT_OK) {
      EXPECT_EQ(ThumbThroughLink(in("qx7.mdb")), JetBytes(kThumb));
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    if (c.newPair) expected = {"qx7.mdb", "qx7thumb.mdb"};
    if (c.oldPair) expected.insert(expected.begin(), {"local.mdb", "qx5.mdb"});
    EXPECT_EQ(names, expected);
  }
}

// A file under a work file's name, or under the engine's names beside the
// files the run writes, is never overwritten nor given to the engine: the
// run is refused at once with a message naming it, and nothing changes.
TEST(RunDoConvert, AFileUnderAWorkOrEngineNameStopsTheRunUntouched) {
  for (const char* planted :
       {"qx7conv.mdb", "QX7CONVTHUMB.MDB", "qx7.mdb-journal", "qx7convthumb.mdb-wal"}) {
    SCOPED_TRACE(planted);
    CTempFolder top;
    const std::string folder = top.Posix("desktop");
    std::filesystem::create_directory(folder);
    auto in = [&](const std::string& name) { return folder + "/" + name; };
    WriteMgmtFile(in("qx5.mdb"), Small());
    Touch(in("local.mdb"));
    storetest::CopyFile(storetest::TemplateFile("qx7.mdb"), in("qx7.mdb"));
    storetest::CopyFile(storetest::TemplateFile("qx7thumb.mdb"), in("qx7thumb.mdb"));
    const std::vector<unsigned char> before = ReadBytes(in("qx7.mdb"));
    Touch(in(planted), "mine");
    Recorder progress;
    EXPECT_EQ(CONVERT_OPEN_FAILED, RunDoConvert(ZPath(folder) + "\\", progress, progress));
    ASSERT_EQ(1u, progress.errors.size());
    EXPECT_SJIS_EQ(
        "管理ファイルが使う名前のファイルがあるため、ここに管理ファイルを作成できません。\n" +
            platform::fs::PathForUser(ZPath(in(planted))) +
            "\nこのファイルを別の場所へ移すか名前を変えてから、もう一度実行してください。",
        progress.errors[0]);
    EXPECT_EQ(ReadBytes(in(planted)), std::vector<unsigned char>({'m', 'i', 'n', 'e'}));
    EXPECT_EQ(ReadBytes(in("qx7.mdb")), before);
    EXPECT_EQ(5, std::distance(std::filesystem::directory_iterator(folder),
                               std::filesystem::directory_iterator()));
  }
}

// On a kernel without Landlock the old file's reader reads nothing: the
// conversion of a sound desktop names the file and why, never a damaged
// file, and leaves the new files as they were.
TEST(RunDoConvert, WithoutLandlockTheFileIsNamedWithTheReasonNotAsDamaged) {
  CStandInReaders readers(ReaderSystem::WithoutLandlock);
  CTempFolder top;
  const std::string folder = top.Posix("desktop");
  std::filesystem::create_directory(folder);
  auto in = [&](const char* name) { return folder + "/" + name; };
  WriteMgmtFile(in("qx5.mdb"), Small());
  Touch(in("local.mdb"));
  storetest::CopyFile(storetest::TemplateFile("qx7.mdb"), in("qx7.mdb"));
  storetest::CopyFile(storetest::TemplateFile("qx7thumb.mdb"), in("qx7thumb.mdb"));
  const std::vector<unsigned char> before = ReadBytes(in("qx7.mdb"));
  Recorder progress;
  EXPECT_EQ(CONVERT_OPEN_FAILED, RunDoConvert(ZPath(folder) + "\\", progress, progress));
  ASSERT_EQ(1u, progress.errors.size());
  const std::string& text = progress.errors[0];
  EXPECT_NE(std::string::npos, text.find("\n" + in("qx5.mdb") + "\n")) << text;
  EXPECT_NE(std::string::npos, text.find("隔離して動かすことができない")) << text;
  EXPECT_NE(std::string::npos, text.find("Landlock")) << text;
  EXPECT_NE(std::string::npos, text.find("readme.htm")) << text;
  EXPECT_EQ(std::string::npos, text.find("形式が正しくありません")) << text;
  EXPECT_EQ(before, ReadBytes(in("qx7.mdb")));
}

TEST(Quillconvcmd, ConvertsTheFolderOfItsCommandLineAndEndsWithZero) {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    GTEST_SKIP() << "no display for the program";
  storetest::Desktop d;
  WriteMgmtFile(d.folder.Posix("qx5.mdb"), Small());
  Touch(d.folder.Posix("local.mdb"));
  pid_t pid = fork();
  if (pid == 0) {
    const std::string folder = d.folder.Win() + "\\";
    execl(QUILLCONVCMD, "quillconvcmd", folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false)) << db.GetErrorText();
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(db.FindItemByName(1, "請求書", "pdf", &found, &itemNo));
  EXPECT_TRUE(found);
  LONG count = 0;
  ASSERT_TRUE(db.CountFolderTexts(1, &count));
  EXPECT_EQ(count, 1);
  db.Close();
}

}  // namespace
}  // namespace quillary::testing
