// Which request a start's command line carries, which starts end at once, and
// the single-instance mutex's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/app_globals.h"
#include "app/quillary_app.h"
#include "platform/ipc/ipc.h"
#include "tests/app/app_test_env.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

using Kind = CommandLineRequest::Kind;

struct RequestCase {
  const char* line;
  Kind kind;
};

TEST(CommandLineRequestTest, SwitchesCountOnlyAsWholeArgumentsInTheirOrder) {
  const RequestCase cases[] = {
      {"", Kind::None},
      {"   \t ", Kind::None},
      {"　 　", Kind::None},  // ideographic spaces are blanks too
      {"/Scanning", Kind::Scanning},
      {"/ZM2.Import Z:\\old\\qx6.mdb", Kind::Zm2Convert},
      {"/Import Z:\\tmp\\list.txt", Kind::Import},
      {"/Url http://example.com/a.html", Kind::Url},
      {"/RBX4Scanner", Kind::ScannerButton},
      // The table's order decides between several switches.
      {"/Import x /Scanning", Kind::Scanning},
      {"/Url http://example.com/ /Import x", Kind::Import},
      // A link that contains a switch stays a link.
      {"/Url http://example.com/Import/a.html", Kind::Url},
      {"http://example.com/Import", Kind::PathList},
      {"Z:\\data\\/Scanning.txt", Kind::PathList},
      {"/Imports x", Kind::PathList},
      // Switches are compared with their case.
      {"/import x", Kind::PathList},
      // A quoted argument is still the whole argument.
      {"\"/Url\" http://example.com/", Kind::Url},
      {"\"Z:\\My Documents\\a b.pdf\"", Kind::PathList},
      {"表示.pdf", Kind::PathList},
  };
  for (const RequestCase& c : cases) {
    EXPECT_EQ(c.kind, FindCommandLineRequest(c.line).kind) << "line \"" << c.line << "\"";
  }
}

TEST(CommandLineRequestTest, EachRequestHasItsMessageAndFailureText) {
  struct Expected {
    const char* line;
    UINT message;
    const char* failure;
  };
  const Expected cases[] = {
      {"/Scanning", QLRYPOSTPARTWAINHOTSCANMESSAGE, nullptr},
      {"/ZM2.Import x", QLRYZM2CONVERTMESSAGE, "コンバートに失敗しました。"},
      {"/Import x", QLRYGLP70IMPORTMESSAGE, "インポートに失敗しました。"},
      {"/Url x", QLRYURLIMPORTMESSAGE, "インポートに失敗しました。"},
      {"/RBX4Scanner", QLRYSENNYOUSCANNERMESSAGE, "インポートに失敗しました。"},
      {"Z:\\a.txt", QLRYCOMMANDLINEIMPORTMESSAGE, "インポートに失敗しました。"},
  };
  for (const Expected& e : cases) {
    CommandLineRequest request = FindCommandLineRequest(e.line);
    EXPECT_NE(0u, request.message) << e.line;
    EXPECT_EQ(e.message, request.message) << e.line;
    if (e.failure) {
      ASSERT_NE(nullptr, request.failureText) << e.line;
      EXPECT_SJIS_EQ(e.failure, request.failureText);
    } else {
      EXPECT_EQ(nullptr, request.failureText) << e.line;
    }
  }
  CommandLineRequest none = FindCommandLineRequest("");
  EXPECT_EQ(0u, none.message);
}

// A later start's working folder is not the running program's: the line it
// hands over names each path by its full path in the later start's folder
// (here one whose name ends in the byte of "\\"), the switches and full
// paths as they stand, in their order. The lines of the other requests go
// unchanged: the name after "/Import" is a file of the import folder, the
// argument of "/Url" a link.
TEST(CommandLineRequestTest, ALaterStartHandsOverThePathsOfItsOwnFolder) {
  namespace fs = std::filesystem;
  quillary::testing::CTempFolder root("qcmd");
  const std::string folder = reinterpret_cast<const char*>(u8"予定表");
  fs::create_directories(root.Posix(folder + "/sub"));
  app_test::MakeFile(root.Posix(folder + "/my file.txt"));
  const quillary::testing::CScopedEnv home("HOME", root.Posix("home").c_str());
  // The full path of a name in the working folder.
  const auto here = [&](const std::string& name) { return root.Win(folder) + "\\" + name; };
  const struct {
    std::string line;    // as a start gets it (CP932, quoted where needed)
    std::string handed;  // what it hands over
  } cases[] = {
      {"rel.txt", here("rel.txt")},
      {"./rel.txt", here("rel.txt")},
      {"sub/../sub/rel.txt", here("sub\\rel.txt")},
      {"..\\up.txt", root.Win("up.txt")},  // a Windows relative form
      {"表.txt ソ/予定表.txt", here("表.txt") + " " + here("ソ\\予定表.txt")},
      {"\"a b.txt\" rel.txt", "\"" + here("a b.txt") + "\" " + here("rel.txt")},
      // A "~" the shell left as it is (quoted) is a name of the folder.
      {"~/a.txt", here("~\\a.txt")},
      {"~", here("~")},
      // A name with a double quote, beside a plain name; a folder whose
      // full path ends in "\\" inside quotes.
      {"\"q\\\"uote.txt\" r1.txt", "\"" + here("q\\\"uote.txt") + "\" " + here("r1.txt")},
      {"\"sp dir/\"", "\"" + here("sp dir\\\\") + "\""},
      // A link is no name of the folder.
      {"/url http://h/ rel.txt", "/url http://h/ " + here("rel.txt")},
      {"file:///tmp/a.txt", "file:///tmp/a.txt"},
      // A whole line that names a file is that one file, as the running
      // program takes it.
      {"my file.txt", "\"" + here("my file.txt") + "\""},
      // Switches, known or not, and full paths stay; the paths after them
      // are made full.
      {"/current rel.txt", "/current " + here("rel.txt")},
      {"/xyz rel.txt", "/xyz " + here("rel.txt")},
      {"/home/taro/gone.txt rel.txt /web", "/home/taro/gone.txt " + here("rel.txt") + " /web"},
      {"Z:\\data\\a.txt", "Z:\\data\\a.txt"},
      // Other requests, and a line the running program cannot split.
      {"/Import list.ini", "/Import list.ini"},
      {"/Url http://example.com/a.html", "/Url http://example.com/a.html"},
      {"/Scanning", "/Scanning"},
      {"\"unclosed.txt", "\"unclosed.txt"},
      {"", ""},
  };
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(root.Posix(folder).c_str()));
  for (const auto& c : cases)
    EXPECT_SJIS_EQ(c.handed, CommandLineForRunningInstance(c.line)) << "line " << c.line;
  ASSERT_EQ(0, chdir(saved));
}

// A later start in a folder whose name has no Windows form ("café"): a
// name in it has no full path the running program could open, so it is
// handed over as a path that names no file ("?" for the "é"), never as the
// bare name the running program would find in its own folder. A name that
// leads out of the folder has its full path.
TEST(CommandLineRequestTest, AFolderWithoutAWindowsFormHandsOverNamesOfNoFile) {
  namespace fs = std::filesystem;
  quillary::testing::CTempFolder root("qcmd");
  const std::string folder = reinterpret_cast<const char*>(u8"café");
  fs::create_directories(root.Posix(folder + "/sub"));
  app_test::MakeFile(root.Posix(folder + "/k.txt"));
  const std::string here = root.Win("caf") + "?";
  const struct {
    std::string line;
    std::string handed;
  } cases[] = {
      {"k.txt", here + "\\k.txt"},
      {"sub/a.txt sub\\b.txt", here + "\\sub\\a.txt " + here + "\\sub\\b.txt"},
      {"\"a b.txt\"", "\"" + here + "\\a b.txt\""},
      {"../up.txt", root.Win("up.txt")},
  };
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(root.Posix(folder).c_str()));
  for (const auto& c : cases)
    EXPECT_SJIS_EQ(c.handed, CommandLineForRunningInstance(c.line)) << "line " << c.line;
  ASSERT_EQ(0, chdir(saved));
}

TEST(CommandLineRequestTest, ComponentServerStartsAreRecognisedAsWholeSwitches) {
  const std::pair<const char*, bool> cases[] = {
      {"/Embedding", true},     {"-Embedding", true},
      {"/Automation", true},    {"/RegServer", true},
      {"/regserver", true},     {"-UnregServer", true},
      {"/UnregServer x", true}, {"", false},
      {"/Import x", false},     {"x/RegServer", false},
      {"Z:\\RegServer", false}, {"/RegServerX", false},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(expected, IsComServerCommandLine(line)) << line;
}

TEST(RegisteredMessagesTest, EveryMessageHasItsOwnRegisteredNumber) {
  const UINT ids[] = {VLTPRN_WATCH_STOP,
                      VLTPRN_WATCH_START,
                      SENDPARTWAINDRVMESSAGE,
                      QLRYPOSTPARTWAINHOTSCANMESSAGE,
                      QLRYZM2CONVERTMESSAGE,
                      QLRYGLP70IMPORTMESSAGE,
                      QLRYURLIMPORTMESSAGE,
                      QLRYSENNYOUSCANNERMESSAGE,
                      QLRYCOMMANDLINEIMPORTMESSAGE,
                      QLRYQXMEMOMODIFYMESSAGE,
                      QLRYCHKWAITINGMESSAGE};
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_GE(ids[i], 0xC000u);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
  }
  EXPECT_EQ(QLRYGLP70IMPORTMESSAGE, RegisterWindowMessage("QLRYGLP70IMPORTMESSAGE"));
}

}  // namespace
