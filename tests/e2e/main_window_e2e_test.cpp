// The real quillary under a window manager on a display of its own, with a
// private home, as a user runs it: what it writes to its error output while
// its window comes up and while the dialogs of its menus are opened with
// real keys and clicks, and the colour picker's width for its caption.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"
#include "tests/platform/ui/gui_testing.h"

// After the app headers, which bring the window types.
#include "e2e_desktop.h"
#include "e2e_testing.h"
#include "x_input.h"

namespace {

using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr const char* kFrameTitle = "Quillary v.7.0";

class MainWindowTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    e2e::UseWorldAsHome(world);
    CProfile& profile = world.Profile();
    // A desktop of its own, so that the commands that need one open their
    // dialogs.
    std::filesystem::create_directories(world.Posix("docs/Filing"));
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(profile, world.Win("docs\\Filing\\qx7.mdb"), 900, 700);
    profile.WriteProfileInt("Browser", "MainFrameLeft", 120);
    profile.WriteProfileInt("Browser", "MainFrameTop", 90);
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  // Starts the program with its error output going to `errorFile`, and
  // waits until its window is on the screen.
  void StartWritingErrorsTo(const std::string& errorFile) {
    const int saved = dup(STDERR_FILENO);
    const int file = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    started = e2e::StartProgramProcess("", &process);
    dup2(saved, STDERR_FILENO);
    close(saved);
    ASSERT_TRUE(started);
    RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000);
    ASSERT_NE(nullptr, frame);
    int left = 0, top = 0;
    ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(kFrameTitle, &left, &top); }, 20000))
        << "the main window is not on the screen";
    RunFor(2500);  // the splash closes on its timer
  }

  app_test::CAppWorld world;
  e2e::CXInput x;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;

  // The toolkit's fault lines (CRITICAL or WARNING) in the error output
  // so far.
  std::vector<std::string> Faults() {
    std::ifstream in(world.Posix("stderr.txt"));
    std::vector<std::string> faults;
    std::string line;
    while (std::getline(in, line)) {
      for (const char* mark : {"-CRITICAL **", "Gtk-WARNING **", "Gdk-WARNING **"})
        if (line.find(mark) != std::string::npos) faults.push_back(line);
    }
    return faults;
  }
  // Waits for the window titled `title` (CP932) to be shown; its client
  // area's place in `at`.
  bool Shown(const char* title, int* left = nullptr, int* top = nullptr) {
    int x0 = 0, y0 = 0;
    const std::string utf8 = platform::text::ToUtf8Lossy(title);
    const bool shown = RunUntil([&] { return x.ClientOrigin(utf8, &x0, &y0); }, 15000);
    if (left) *left = x0;
    if (top) *top = y0;
    RunFor(800);
    return shown;
  }
  bool Gone(const char* title) {
    int x0 = 0, y0 = 0;
    const std::string utf8 = platform::text::ToUtf8Lossy(title);
    return RunUntil([&] { return !x.ClientOrigin(utf8, &x0, &y0); }, 10000);
  }
  void Key(const std::string& name, bool control = false) {
    x.Key(name, control);
    RunFor(400);
  }
  void AltKey(const std::string& name) {
    x.Hold("Alt_L", true);
    RunFor(100);
    x.Key(name);
    x.Hold("Alt_L", false);
    RunFor(800);
  }
  void Click(int left, int top) {
    x.MoveTo(left, top);
    RunFor(150);
    x.Button(1, true);
    RunFor(100);
    x.Button(1, false);
    RunFor(600);
  }
  // Whether the shown window titled `title` (CP932) has its client area
  // painted: its text, controls and background in several colours, not the
  // one colour of a window never drawn.
  bool Painted(const char* title) {
    int left = 0, top = 0, width = 0, height = 0;
    const std::string utf8 = platform::text::ToUtf8Lossy(title);
    if (!RunUntil([&] { return x.ClientOrigin(utf8, &left, &top, &width, &height); }, 15000))
      return false;
    // Drawn within a second of being shown, and drawn for good.
    RunFor(1000);
    return e2e::ColoursOnScreen(left, top, width, height) >= 3;
  }
  // A later start with a picture's path: it hands the path to the running
  // program, which imports it, and ends.
  void HandOver(const std::string& posixPath) {
    PROCESS_INFORMATION later{};
    ASSERT_TRUE(e2e::StartProgramProcess(platform::process::QuoteArgument(posixPath), &later));
    RunUntil([&] { return WaitForSingleObject(later.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
    CloseHandle(later.hThread);
    CloseHandle(later.hProcess);
  }
  // An EPS page that never ends (each one of other bytes, so that no answer
  // about an earlier one is taken for it).
  std::string EndlessPicture(const std::string& name) {
    std::filesystem::create_directories(world.Posix("in"));
    const std::string path = world.Posix("in/" + name + ".eps");
    std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n% " << name
                        << "\n{ } loop\n";
    return path;
  }

  // Notes the fault lines that came since the last note as the step's.
  void Note(const std::string& step) {
    const std::vector<std::string> now = Faults();
    for (std::size_t i = m_faultsSeen; i < now.size(); ++i) m_faults += step + ": " + now[i] + "\n";
    m_faultsSeen = now.size();
  }

  std::string m_faults;
  std::size_t m_faultsSeen = 0;
};

// The toolkit reports faults of its own (a widget given less room than it
// needs, say) as CRITICAL or WARNING lines on the error output: none while
// the window comes up, nor while the dialogs of the menus are opened.
TEST_F(MainWindowTest, TheStartAndTheMenusDialogsWriteNoToolkitFault) {
  ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
  ASSERT_NO_FATAL_FAILURE(StartWritingErrorsTo(world.Posix("stderr.txt")));
  Note("start");

  // The search sheet, its file page and the folder colour picker, whose
  // caption must fit beside the frame's icon and buttons.
  Key("f", true);
  int left = 0, top = 0;
  ASSERT_TRUE(Shown("検索", &left, &top))
      << "no search sheet; see " << e2e::SaveScreen("no_search");
  Note("search sheet");
  Click(left + 116, top + 25);   // the file page's tab
  Click(left + 32, top + 151);   // by the folder's colour
  Click(left + 309, top + 150);  // 色の選択
  if (Shown("色の変更")) {
    e2e::SaveScreen("colour_picker");
    int width = 0, titleBar = 0;
    ASSERT_TRUE(x.WidthAndTitleBar(platform::text::ToUtf8Lossy("色の変更"), &width, &titleBar));
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
    const int caption =
        dc.GetTextExtent(wxString::FromUTF8(platform::text::ToUtf8Lossy("色の変更"))).x;
    // The frame's icon and three buttons, each about as wide as the title
    // bar is high, their margins, and the caption between them.
    EXPECT_GE(width, caption + 4 * titleBar + titleBar / 2)
        << "the caption is cut; see " << e2e::SaveScreen("colour_picker_caption");
    Key("Escape");
    EXPECT_TRUE(Gone("色の変更"));
  } else {
    ADD_FAILURE() << "no colour picker; see " << e2e::SaveScreen("no_colour_picker");
  }
  Note("colour picker");
  Key("Escape");
  EXPECT_TRUE(Gone("検索"));

  // The preferences and every page of them.
  AltKey("t");
  Key("s");
  ASSERT_TRUE(Shown("環境設定")) << "no preferences; see " << e2e::SaveScreen("no_preferences");
  for (int page = 0; page < 9; ++page) Key("Next", true);
  Note("preferences");
  Key("Escape");
  EXPECT_TRUE(Gone("環境設定"));

  // The other dialogs of the menus, each by its menu's keys.
  const struct {
    const char* menu;
    const char* item;
    const char* title;
  } dialogs[] = {{"f", "b", "バックアップ"},
                 {"f", "v", "復元"},
                 {"f", "t", "スキャナドライバの選択"},
                 {"t", "e", "起動アプリケーションの設定"},
                 {"h", "a", "Quillary のバージョン情報"}};
  for (const auto& d : dialogs) {
    const std::string name = platform::text::ToUtf8Lossy(d.title);
    AltKey(d.menu);
    Key(d.item);
    EXPECT_TRUE(Shown(d.title)) << name << "; see " << e2e::SaveScreen("no_dialog");
    Note(name);
    Key("Escape");
    EXPECT_TRUE(Gone(d.title)) << name;
  }

  e2e::CloseProgram(process, frame);
  started = false;
  Note("end");
  EXPECT_EQ("", m_faults);
}

// After a picture whose read the processor bound ended, with its message
// box, and after the program was killed while it read a picture, the
// program's own dialogs are drawn on that display: the import's progress,
// the message box and the search sheet in the session of the killing, and
// the search sheet, the import's progress and the version dialog in the
// next start. The keys of the main window act after each long
// command without a click first.
TEST_F(MainWindowTest, DialogsAreDrawnAfterASlowPictureAndAProgramKilledWhileReading) {
  ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
  ASSERT_NO_FATAL_FAILURE(StartWritingErrorsTo(world.Posix("stderr.txt")));
  const char* const progress = "インポート";
  const char* const box = "Quillfile7";
  const auto boxShown = [&] {
    int left = 0, top = 0;
    return x.ClientOrigin(box, &left, &top);
  };

  ASSERT_NO_FATAL_FAILURE(HandOver(EndlessPicture("first")));
  EXPECT_TRUE(Painted(progress)) << "see " << e2e::SaveScreen("slow_progress");
  // The processor bound ends the read; its message box.
  ASSERT_TRUE(RunUntil([&] { return boxShown(); }, 100000))
      << "no message; see " << e2e::SaveScreen("slow_no_message");
  EXPECT_TRUE(Painted(box)) << "see " << e2e::SaveScreen("slow_message");
  Key("Return");
  EXPECT_TRUE(Gone(box));
  Key("f", true);
  EXPECT_TRUE(Painted("検索")) << "see " << e2e::SaveScreen("search_after_slow_picture");
  Key("Escape");
  EXPECT_TRUE(Gone("検索"));

  // Killed while the reader draws the next one.
  ASSERT_NO_FATAL_FAILURE(HandOver(EndlessPicture("second")));
  ASSERT_TRUE(Painted(progress)) << "see " << e2e::SaveScreen("killed_progress");
  kill(static_cast<pid_t>(process.dwProcessId), SIGKILL);
  ASSERT_TRUE(
      RunUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 10000));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  started = false;

  ASSERT_NO_FATAL_FAILURE(StartWritingErrorsTo(world.Posix("stderr.txt")));
  Key("f", true);
  EXPECT_TRUE(Painted("検索")) << "see " << e2e::SaveScreen("search_after_kill");
  Key("Escape");
  EXPECT_TRUE(Gone("検索"));
  ASSERT_NO_FATAL_FAILURE(HandOver(EndlessPicture("third")));
  EXPECT_TRUE(Painted(progress)) << "see " << e2e::SaveScreen("progress_after_kill");
  // Its Cancel, 68 of the dialog's 79 units down, ends the read.
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(x.ClientOrigin(platform::text::ToUtf8Lossy(progress), &left, &top, &width, &height));
  Click(left + width / 2, top + height * 68 / 79);
  EXPECT_TRUE(Gone(progress));
  AltKey("h");
  Key("a");
  EXPECT_TRUE(Painted("Quillary のバージョン情報"))
      << "see " << e2e::SaveScreen("version_after_kill");
  Key("Escape");
}

}  // namespace
