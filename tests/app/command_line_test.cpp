// Which request a start's command line carries, which starts end at once, and
// the single-instance mutex's name.
#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/quillary_app.h"
#include "platform/ipc/ipc.h"
#include "tests/support/cp932_testing.h"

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
