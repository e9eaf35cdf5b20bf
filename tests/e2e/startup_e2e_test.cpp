// The real quillary's first starts under a window manager on a display of
// its own, with a private home, as a newcomer meets them: with an older
// version's desktop registered the converter it starts is the user's
// window (no splash over it, and it takes the clicks), and a file named on
// the command line of a home without a desktop is answered by one message
// above the main window, after which the window takes its clicks and keys;
// a window closed while it still opens the last desktop ends the program
// cleanly. Screenshots in "screenshots/startup".
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "e2e_desktop.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/cp932.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

const std::string kFrameTitle = "Quillary v.7.0";
const std::string kConverterTitle =
    reinterpret_cast<const char*>(u8"データベースコンバーター v.7.0");
const std::string kImportCaption = reinterpret_cast<const char*>(u8"インポート");

struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/startup") {}
};

std::string Shot(const std::string& name) { return CScreen().Save(name); }

// The size of the splash picture of the program folder (a BMP file).
bool SplashSize(int* width, int* height) {
  std::ifstream in(std::string(std::getenv("QUILLARY_PROGRAM_DIR")) + "/Splash.bmp",
                   std::ios::binary);
  unsigned char header[26] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'B' ||
      header[1] != 'M')
    return false;
  const auto le32 = [&](int at) {
    return static_cast<std::int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                     static_cast<std::uint32_t>(header[at + 3]) << 24);
  };
  *width = le32(18);
  *height = std::abs(le32(22));
  return *width > 0 && *height > 0;
}

class StartupProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
    ASSERT_NE(nullptr, std::getenv("QUILLARY_PROGRAM_DIR"));
    e2e::UseWorldAsHome(world);
  }
  void TearDown() override {
    // A converter the program started and a test left ends with it.
    for (const auto& w : x.ShownWindows())
      if (w.title == kConverterTitle && w.pid > 1 && started && w.pid != process.dwProcessId)
        kill(static_cast<pid_t>(w.pid), SIGKILL);
    if (started) {
      if (!Ended()) {
        if (HWND frame = FindRunningMainFrame()) PostMessage(frame, WM_CLOSE, 0, 0);
        RunUntil([&] { return Ended(); }, 10000);
      }
      if (!Ended()) TerminateProcess(process.hProcess, 9);
      WaitForSingleObject(process.hProcess, 5000);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CGuiTest::TearDown();
  }
  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }

  void Start(const std::string& arguments) {
    ASSERT_TRUE(e2e::StartProgramProcess(arguments, &process));
    started = true;
  }
  // Waits for the shown window titled `title` (UTF-8); its client area.
  bool WaitShown(const std::string& title, int* left, int* top, int* width, int* height,
                 int ms = 30000) {
    return RunUntil([&] { return x.ClientOrigin(title, left, top, width, height); }, ms);
  }
  void Click(int left, int top) {
    x.MoveTo(left, top);
    RunFor(200);
    x.Button(1, true);
    RunFor(100);
    x.Button(1, false);
    RunFor(800);
  }
  // Whether a click at the menu bar of the main window (the first menu's
  // title) opens the menu; the menu is closed again.
  bool MenuOpensAtAClick() {
    int left = 0, top = 0, width = 0, height = 0;
    if (!x.ClientOrigin(kFrameTitle, &left, &top, &width, &height)) return false;
    const int popups = x.ShownPopups();
    Click(left + 30, top + 10);
    const bool opened = RunUntil([&] { return x.ShownPopups() > popups; }, 5000);
    Shot("menu");
    x.Key("Escape");
    RunFor(500);
    return opened;
  }
  // Where the window titled `title` stands in the stacking order (higher
  // is nearer the top), -1 when it is not shown; `count`: how many such.
  int StackPlace(const std::string& title, int* count = nullptr) {
    const std::vector<e2e::CXInput::ShownWindow> windows = x.ShownWindows();
    int place = -1, n = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].title != title) continue;
      place = static_cast<int>(i);
      ++n;
    }
    if (count) *count = n;
    return place;
  }

  app_test::CAppWorld world;
  e2e::CXInput x;
  PROCESS_INFORMATION process{};
  bool started = false;
};

// The first start with a desktop of the version before this one registered
// runs the converter and waits for it. The converter is the top window,
// no splash of the program stands over it (the splash stays above every
// window and went before the converter came), and it takes a click in its
// middle, where the splash stood, and one on its exit button; the main
// window then takes its clicks.
TEST_F(StartupProgramTest, TheFirstRunsConverterIsOnTopWithoutTheSplashAndTakesClicks) {
  int splashWidth = 0, splashHeight = 0;
  ASSERT_TRUE(SplashSize(&splashWidth, &splashHeight)) << "no splash picture to compare with";
  // The older version's desktop: its management file is there (the program
  // only asks whether it exists) and its key names it.
  fs::create_directories(world.Posix("docs/Old"));
  std::ofstream(world.Posix("docs/Old/qx5.mdb")) << "old";
  HKEY key = nullptr;
  ASSERT_EQ(
      ERROR_SUCCESS,
      RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile6\\Browser", 0, nullptr,
                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const std::string path = world.Win("docs\\Old\\qx5.mdb");
  RegSetValueEx(key, "LocalDesktopPath0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);

  ASSERT_NO_FATAL_FAILURE(Start(""));
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(WaitShown(kConverterTitle, &left, &top, &width, &height, 60000))
      << "no converter; see " << Shot("no_converter");
  RunFor(2500);  // the converter fades in
  Shot("converter");
  const std::vector<e2e::CXInput::ShownWindow> windows = x.ShownWindows();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(kConverterTitle, windows.back().title) << "another window is on top of the converter";
  for (const auto& w : windows)
    EXPECT_FALSE(w.pid == process.dwProcessId && w.width == splashWidth && w.height == splashHeight)
        << "the splash is on the screen at " << w.x << "," << w.y;

  // The desktop list in the converter's middle (14, 106 and 266 wide of its
  // 300 x 209 dialog units) opens at a click.
  const int popups = x.ShownPopups();
  Click(left + width * (14 + 133) / 300, top + height * (106 + 6) / 209);
  EXPECT_TRUE(RunUntil([&] { return x.ShownPopups() > popups; }, 5000))
      << "the converter took no click; see " << Shot("converter_no_list");
  x.Key("Escape");
  RunFor(800);
  // Its exit button (236, 188, 57 x 14 units) ends it, and start-up goes on.
  Click(left + width * (236 + 28) / 300, top + height * (188 + 7) / 209);
  EXPECT_TRUE(RunUntil([&] { return StackPlace(kConverterTitle) < 0; }, 15000))
      << "the converter did not end; see " << Shot("converter_stays");
  ASSERT_TRUE(WaitShown(kFrameTitle, &left, &top, &width, &height, 30000))
      << "no main window; see " << Shot("no_frame");
  RunFor(2000);
  EXPECT_TRUE(MenuOpensAtAClick()) << "see " << Shot("after_converter");
}

// A file named on the command line of a first start on a home without a
// desktop: one message tells that there is no desktop to take it, above
// the main window. After its OK, nothing else holds the window: a click
// opens its menu, and Alt+F4 closes it.
TEST_F(StartupProgramTest, AFileNamedOnANewHomeIsAnsweredOnceAboveTheMainWindow) {
  fs::create_directories(world.Posix("in"));
  std::ofstream(world.Posix("in/note.txt")) << "note\n";
  ASSERT_NO_FATAL_FAILURE(Start(platform::process::QuoteArgument(world.Posix("in/note.txt"))));
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(WaitShown(kImportCaption, &left, &top, &width, &height, 60000))
      << "no message; see " << Shot("no_message");
  // A second answer would come meanwhile.
  RunFor(4000);
  ASSERT_TRUE(x.ClientOrigin(kImportCaption, &left, &top, &width, &height));
  Shot("message");
  int boxes = 0;
  const int boxPlace = StackPlace(kImportCaption, &boxes);
  EXPECT_EQ(1, boxes) << "see " << Shot("messages");
  EXPECT_GT(boxPlace, StackPlace(kFrameTitle)) << "the message is below the main window";

  // OK: the button in the middle of the box's bottom.
  Click(left + width / 2, top + height - 24);
  EXPECT_TRUE(RunUntil([&] { return StackPlace(kImportCaption) < 0; }, 10000))
      << "a message stays; see " << Shot("message_stays");
  RunFor(1000);
  EXPECT_TRUE(MenuOpensAtAClick()) << "the main window took no click";
  x.Hold("Alt_L", true);
  RunFor(100);
  x.Key("F4");
  x.Hold("Alt_L", false);
  EXPECT_TRUE(RunUntil([&] { return Ended(); }, 20000))
      << "Alt+F4 did not close the program; see " << Shot("alt_f4");
}

// The window closed as soon as it is there, while the program still opens
// the last desktop and shows its documents (which lets the messages
// through): the program ends, cleanly, instead of going on with a window
// that went.
TEST_F(StartupProgramTest, AWindowClosedWhileTheLastDesktopOpensEndsTheProgramCleanly) {
  fs::create_directories(world.Posix("docs/Filing"));
  FolderRecord root;
  ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
  for (const char* title : {"one", "two", "three", "four"})
    ASSERT_NO_FATAL_FAILURE(e2e::AddPictureDocument(
        TheFilingStore(), root.FolderNo, world.Posix("docs/Filing"),
        e2e::Picture{title, "png", platform::imaging::kFormatPng, 400, 300, {40, 80, 220}}));
  TheFilingStore().CloseDesktop(0);
  TheFilingStore().FreeDesktopRegistrations();
  e2e::OpenDesktopAtStart(world.Profile(), world.Win("docs\\Filing\\qx7.mdb"), 900, 700);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(Start(""));
    HWND frame = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000));
    ASSERT_TRUE(PostMessage(frame, WM_CLOSE, 0, 0));
    ASSERT_TRUE(RunUntil([&] { return Ended(); }, 30000))
        << "the program did not end; see " << Shot("closed_at_start");
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(0u, code) << "the program did not end cleanly";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    started = false;
  }
}

}  // namespace
