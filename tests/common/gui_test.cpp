// The utilities that talk to the user (message boxes), read the keyboard or
// measure text, run against the window framework with scripted answers.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/system_utils.h"
#include "common/text_fit.h"
#include "common_test_env.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "platform/text/cp932.h"
#include "platform/ui/draw.h"
#include "platform/ui/font.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/win/hwnd.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using common_test::Exists;
using common_test::MakeFile;
using common_test::MakeFolder;
using common_test::Q;
using common_test::ReadWholeFile;
using platform::ui::ModalRecords;
using platform::ui::ScriptMessageBox;

// The GUI base class takes the place that CommonTest has in the other tests, so the world of test
// files is held as a member. It starts after the GUI and stops before it.
class CommonGuiTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_world.Start();
  }
  void TearDown() override {
    m_world.Stop();
    CGuiTest::TearDown();
  }

  // The texts of the message boxes shown since the last call.
  std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (const auto& record : ModalRecords()) texts.push_back(record.text);
    // Clearing the records lets every check compare with an exact list; boxes left here would turn
    // up in the next one.
    platform::ui::ClearModalRecords();
    return texts;
  }

  common_test::CTestWorld m_world;
};

using Strings = std::vector<std::string>;

TEST_F(CommonGuiTest, DestinationFolderChecks) {
  MakeFolder(Q("ok"));
  MakeFolder(Q("hidden"));
  ASSERT_TRUE(SetFileAttributes(Q("hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
  MakeFile(Q("file"));
  const std::string missing = "コピー先のフォルダを発見できませんでした。(CFE)\n処理を中止します。";
  const struct {
    std::string folder;
    // True tells the caller to give up. A file in place of the folder gets the same message as a
    // missing folder, and the word passed in, コピー, becomes the start of the text.
    bool stop;
    Strings shown;
  } kCases[] = {
      {Q("ok"), false, {}},
      {"Q:", false, {}},  // two characters at most: always usable
      {Q("missing"), true, {missing}},
      {Q("file"), true, {missing}},
      {Q("hidden"), true, {"コピー先のフォルダは扱えません。(CFE)\n処理を中止します。"}},
  };
  for (const auto& c : kCases) {
    // One answer is queued for each box the case expects.
    for (size_t i = 0; i < c.shown.size(); ++i) ScriptMessageBox(IDOK);
    EXPECT_EQ(c.stop, CheckDestinationFolder(c.folder, "コピー")) << c.folder;
    EXPECT_EQ(c.shown, Shown()) << c.folder;
  }
}

TEST_F(CommonGuiTest, DiskSpaceAndMapiChecks) {
  // The two checks report in opposite senses: CheckDiskSpace returns true when there is a problem,
  // CheckMapiAvailable when all is well.
  EXPECT_FALSE(CheckDiskSpace(Q("x")));
  ScriptMessageBox(IDOK);
  EXPECT_TRUE(CheckDiskSpace("\\\\nosuchserver\\share\\x"));
  EXPECT_EQ(Strings{"ドライブ情報が取得できませんでした。"}, Shown());

  ScriptMessageBox(IDOK);
  EXPECT_FALSE(CheckMapiAvailable());  // no [Mail] Mapi in WIN.INI
  EXPECT_EQ(Strings{"MAPIがインストールされていません。"}, Shown());
  // An entry of "0" is told apart from a missing entry by its own message, though both return
  // false.
  ASSERT_TRUE(WriteProfileString("Mail", "Mapi", "0"));
  ScriptMessageBox(IDOK);
  EXPECT_FALSE(CheckMapiAvailable());
  EXPECT_EQ(Strings{"MAPIが無効化されています。"}, Shown());
  ASSERT_TRUE(WriteProfileString("Mail", "Mapi", "1"));
  EXPECT_TRUE(CheckMapiAvailable());
  EXPECT_TRUE(Shown().empty());
}

// A sparse file of `size` bytes.
void MakeSparseFile(const std::string& path, LONGLONG size) {
  // No data is written: the pointer moves to the wanted size and the file ends there, so even 5
  // GiB costs almost nothing where the file system keeps holes. CREATE_ALWAYS lets a later call
  // give the same path a new size.
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  LARGE_INTEGER at;
  at.QuadPart = size;
  ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
}

TEST_F(CommonGuiTest, ManagementFileSizeWarning) {
  MakeFolder(Q("desk"));
  const std::string main = Q("desk\\qx7.mdb");
  const std::string thumbs = Q("desk\\qx7thumb.mdb");
  // 0x76C00000 is 1900 MiB. The comparison is strict, so a file of just this size passes and one
  // byte more, as used for the thumb file below, does not.
  MakeSparseFile(main, 0x76C00000);  // exactly the limit: not too large
  MakeSparseFile(thumbs, 1000);
  EXPECT_FALSE(WarnIfDatabaseTooLarge(main, 1));

  MakeSparseFile(thumbs, 0x76C00001LL);
  ScriptMessageBox(IDOK);
  // Only the main path is passed in; the thumb file beside it is found from that name, and its
  // size alone is enough for the warning.
  EXPECT_TRUE(WarnIfDatabaseTooLarge(main, 1));
  Strings shown = Shown();
  ASSERT_EQ(1u, shown.size());
  // A position of 0 means that the message begins with this text; the rest is not checked.
  EXPECT_EQ(0u, shown[0].find(Q("desk") + "\nの管理ファイルが大きくなりすぎています。"));

  MakeSparseFile(thumbs, 1000);
  // The low 32 bits of 5 GiB are 0x40000000, which is below the limit, so a check that ignored the
  // high half would let this file through.
  MakeSparseFile(main, 5LL << 30);  // 4 GiB and more always counts
  ScriptMessageBox(IDOK);
  EXPECT_TRUE(WarnIfDatabaseTooLarge(main, 2));
  shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(0u, shown[0].find(Q("desk") + "\nの管理ファイルのサイズが肥大化している為"));

  // The result still reports the size, only the box is left out. Suppression, tested next, turns
  // the result itself to false for the same large file.
  EXPECT_TRUE(WarnIfDatabaseTooLarge(main, 3));  // other modes show nothing
  SetDbSizeWarningSuppressed(true);
  EXPECT_FALSE(WarnIfDatabaseTooLarge(main, 1));
  SetDbSizeWarningSuppressed(false);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(CommonGuiTest, CopyFailuresAreShownAndLeaveNoPartialTarget) {
  MakeFile(Q("src.txt"), "source");
  MakeFile(Q("old.txt"), "old");
  MakeFolder(Q("dir"));
  const std::string sharing =
      "プロセスはファイルにアクセスできません。別のプロセスが使用中です。 (32)";
  const struct {
    std::string source, target;
    bool failIfExists;
    // The result is a Windows error number, such as 80 for a target that exists already. Some
    // messages repeat it after "CFE:" with at least two digits, so 2 appears as 02.
    int result;
    Strings shown;
  } kCases[] = {
      {Q("missing.txt"), Q("t.txt"), false, 2, {"ファイルが見つかりません。\nCFE:02"}},
      {Q("src.txt"),
       "\\\\nosuchserver\\share\\t.txt",
       false,
       3,
       {"ドライブ情報が取得できませんでした。"}},
      {Q("src.txt"), Q("old.txt"), true, 80, {"既に同名のファイルが存在します。\nCFE:80"}},
      // Copying a file onto itself must not truncate it.
      {Q("src.txt"), Q("SRC.TXT"), false, 32, {sharing}},
      {Q("src.txt"), Q("dir"), false, 5, {"このメディアは書き込みが禁止されています。"}},
  };
  for (const auto& c : kCases) {
    for (size_t i = 0; i < c.shown.size(); ++i) ScriptMessageBox(IDOK);
    EXPECT_EQ(c.result,
              CloneFileWithProgress(c.source, c.target, c.failIfExists, NeverCancelCopyProgress))
        << c.target;
    EXPECT_EQ(c.shown, Shown()) << c.target;
  }
  // Source and old target must come through the failures unchanged, the folder must still be a
  // folder, and the copy that never began must leave no t.txt.
  EXPECT_EQ("source", ReadWholeFile(Q("src.txt")));
  EXPECT_EQ("old", ReadWholeFile(Q("old.txt")));
  EXPECT_EQ(0, GetFolderState(Q("dir")));
  EXPECT_FALSE(Exists(Q("t.txt")));
}

TEST_F(CommonGuiTest, FitsTextWithoutSplittingCharacters) {
  wxBitmap bitmap(200, 50);
  wxMemoryDC dc(bitmap);
  dc.SetFont(platform::ui::CreateFontByHeight(-16, "ＭＳ Ｐゴシック"));
  // "表" and "ソ" carry 0x5C as trail byte; "ｱ" is a single byte.
  const std::string text = "表ソaｱＢ能x";
  const LONG full = platform::ui::GetTextExtent(dc, text).cx;
  ASSERT_GT(full, 0);
  // Trying every width from 0 to just past the full text puts the cut before, inside and after
  // each one- and two-byte character.
  for (int width = 0; width <= full + 5; ++width) {
    // The starting values show that both outputs are written even when nothing fits.
    std::string head = "unset", rest = "unset";
    const SIZE size = FitTextToWidth(dc, width, text, head, rest);
    // When not even the first character fits, rest is empty too and does not hold the text, so
    // here head + rest is not the input. A caller that loops over rest would stop at this point.
    if (head.empty()) {
      EXPECT_TRUE(rest.empty()) << width;
      EXPECT_EQ(0, size.cx);
      EXPECT_EQ(0, size.cy);
      continue;
    }
    EXPECT_EQ(text, head + rest) << width;
    EXPECT_TRUE(platform::text::IsValidCp932(head)) << width;
    EXPECT_TRUE(platform::text::IsValidCp932(rest)) << width;
    EXPECT_LE(size.cx, width);
    EXPECT_EQ(platform::ui::GetTextExtent(dc, head).cx, size.cx);
    if (!rest.empty()) {
      // The head must also be as long as possible: adding the next whole character, two bytes
      // after a lead byte and otherwise one, has to exceed the width.
      const size_t next = platform::text::IsLeadByte(static_cast<unsigned char>(rest[0])) ? 2 : 1;
      EXPECT_GT(platform::ui::GetTextExtent(dc, head + rest.substr(0, next)).cx, width) << width;
    }
  }
  std::string head, rest;
  // A width equal to that of the text counts as fitting.
  EXPECT_EQ(full, FitTextToWidth(dc, full, text, head, rest).cx);
  EXPECT_EQ(text, head);
  EXPECT_EQ("", rest);
  EXPECT_EQ(0, FitTextToWidth(dc, 100, "", head, rest).cx);
  // A lead byte at the end is no character and is never part of the head.
  FitTextToWidth(dc, 1000, "ab\x82", head, rest);
  EXPECT_EQ("ab", head);
  EXPECT_EQ("\x82", rest);
}

// The guard acts when DT_WORDBREAK and DT_EDITCONTROL are both set: a width of 29 is refused and
// 30 is accepted. With one of the flags alone 29 is fine. The reversed rectangle has width -30 and
// is refused, which a test of the absolute width would miss.
TEST(TextRect, DrawingGuard) {
  const struct {
    LONG left, right;
    UINT format;
    bool draw;
  } kCases[] = {
      {0, 29, DT_WORDBREAK | DT_EDITCONTROL, false},
      {10, 40, DT_WORDBREAK | DT_EDITCONTROL | DT_CENTER, true},
      {0, 29, DT_WORDBREAK, true},
      {0, 29, DT_EDITCONTROL, true},
      {40, 10, DT_WORDBREAK | DT_EDITCONTROL, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.draw, CanDrawTextInRect(RECT{c.left, 0, c.right, 20}, c.format));
  }
}

TEST_F(CommonGuiTest, ForegroundWindow) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "front");
  frame->Show();
  EXPECT_TRUE(SetForegroundWindow(platform::ui::GetHwnd(frame)));
  // Clearing the error first proves that the code read below comes from the failing call.
  SetLastError(0);
  // The handle names this process but a window number that no window here is expected to have.
  EXPECT_FALSE(SetForegroundWindow(
      platform::win::MakeWindowHandle(static_cast<std::uint32_t>(getpid()), 0x7FFFFFF0u)));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
  // GetKeyState sets the high bit for a held key and the low bit for a toggled one, so 0 means
  // neither.
  EXPECT_EQ(0, GetKeyState(VK_SHIFT));
}

}  // namespace
