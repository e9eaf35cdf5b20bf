// The real quillary under a window manager on a display of its own, with a
// private home, as a user runs it: what it writes to its error output while
// its window comes up, while the dialogs of its menus are opened with real
// keys and clicks and while a page is opened in the viewer, the colour
// picker's width for its caption, and the window while the viewer reads a
// slow page: the viewer whole, a progress that pulses, and the window drawn
// whole behind the message that ends the read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"
#include "resources/quillary/command_ids.h"
#include "tests/platform/ui/gui_testing.h"

// After the app headers, which bring the window types.
#include "e2e_desktop.h"
#include "e2e_picture_read.h"
#include "e2e_screen.h"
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
    started = e2e::StartProgramWritingErrorsTo(errorFile, &process);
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
    const std::vector<std::string> now = e2e::ToolkitFaults(world.Posix("stderr.txt"));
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

// The desktop of the window tests with a blue picture and an EPS page whose
// drawing takes seconds and then fails (each with a thumbnail of its own
// colour), and, where a test asks for them, before them in the order of
// titles more grey pictures than the viewer's strip shows at once; the
// document pane in a colour of its own.
class ViewerWindowTest : public MainWindowTest {
 protected:
  static constexpr e2e::Rgb kBlue = {40, 80, 220}, kRed = {220, 40, 40}, kPane = {0, 150, 140};
  int m_greyPictures = 0;
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    CFilingStore& store = TheFilingStore();
    ASSERT_NO_FATAL_FAILURE(e2e::AddPictureDocument(
        store, root.FolderNo, world.Posix("docs/Filing"),
        e2e::Picture{"blue", "png", platform::imaging::kFormatPng, 600, 400, kBlue}));
    for (int i = 0; i < m_greyPictures; ++i)
      ASSERT_NO_FATAL_FAILURE(
          e2e::AddPictureDocument(store, root.FolderNo, world.Posix("docs/Filing"),
                                  e2e::Picture{("a" + std::to_string(i)).c_str(),
                                               "png",
                                               platform::imaging::kFormatPng,
                                               120,
                                               90,
                                               {128, 128, 128}}));
    std::ofstream(world.Posix("docs/Filing/slow.eps"))
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
        << "0 1 240000000 { pop } for\nthis_is_no_operator\n";
    platform::imaging::CImage red;
    ASSERT_EQ(0, platform::imaging::CImage::Create(120, 90, 24, red));
    ASSERT_EQ(0, platform::imaging::Fill(red, static_cast<platform::imaging::Colour>(
                                                  kRed.r | kRed.g << 8 | kRed.b << 16)));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(0, platform::imaging::SaveMemory(red, platform::imaging::kFormatJpeg, 24, 80, bytes));
    ASSERT_NE(0, e2e::AddPictureRows(store, root.FolderNo, "slow", "eps", bytes, 120, 90));
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    world.Profile().WriteProfileInt("Browser", "KankyoShowBackColor",
                                    kPane.r | kPane.g << 8 | kPane.b << 16);
  }

  // The main window's client area on the screen.
  RECT Frame() {
    int left = 0, top = 0, width = 0, height = 0;
    x.ClientOrigin(kFrameTitle, &left, &top, &width, &height);
    return RECT{left, top, left + width, top + height};
  }
  // Where the screen shows a thumbnail (or page) of the colour, in the
  // main window.
  std::optional<POINT> Find(e2e::Rgb colour) {
    return e2e::CScreen("screenshots/main_window").Find(colour, Frame());
  }
  long long Count(e2e::Rgb colour, RECT area) {
    return e2e::CScreen("screenshots/main_window").Count(colour, area);
  }
  // The mean colour of a patch at the left edge of the window's client
  // area, below its bars: the viewer's tool strip stands there, the
  // browser's folder tree otherwise.
  e2e::Rgb LeftEdge() {
    const RECT frame = Frame();
    const int left = frame.left + 6, top = frame.top + (frame.bottom - frame.top) * 3 / 4;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, 24, 40);
    e2e::Rgb mean{0, 0, 0};
    if (!shot) return mean;
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    long r = 0, g = 0, b = 0;
    for (int y = 0; y < 40; ++y)
      for (int i = 0; i < 24; ++i) {
        const guchar* q = p + y * stride + i * channels;
        r += q[0], g += q[1], b += q[2];
      }
    g_object_unref(shot);
    return e2e::Rgb{static_cast<int>(r / 960), static_cast<int>(g / 960),
                    static_cast<int>(b / 960)};
  }
  static bool Near(e2e::Rgb a, e2e::Rgb b) {
    return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
  }
  // The share of black pixels in an area of the screen.
  static double BlackShare(int left, int top, int width, int height) {
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, width, height);
    if (!shot) return 1.0;
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    long black = 0;
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < width; ++i) {
        const guchar* q = p + y * stride + i * channels;
        if (q[0] < 8 && q[1] < 8 && q[2] < 8) ++black;
      }
    g_object_unref(shot);
    return static_cast<double>(black) / (static_cast<double>(width) * height);
  }
  void DoubleClick(POINT at) {
    x.MoveTo(at.x, at.y);
    RunFor(200);
    for (int i = 0; i < 2; ++i) {
      x.Button(1, true);
      RunFor(40);
      x.Button(1, false);
      RunFor(60);
    }
    RunFor(1000);
  }
};

class ViewerStripTest : public ViewerWindowTest {
 protected:
  void SetUp() override {
    m_greyPictures = 8;
    ViewerWindowTest::SetUp();
  }
};

// Every page opened in the viewer goes without a fault of the toolkit on
// the error output (its strip of thumbnails scrolls to the page, far down
// the list), and so does the way back to the browser.
TEST_F(ViewerStripTest, APageOpenedInTheViewerWritesNoToolkitFault) {
  ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
  ASSERT_NO_FATAL_FAILURE(StartWritingErrorsTo(world.Posix("stderr.txt")));
  Note("start");
  for (int round = 0; round < 2; ++round) {
    std::optional<POINT> thumbnail;
    ASSERT_TRUE(RunUntil([&] { return (thumbnail = Find(kBlue)).has_value(); }, 20000))
        << "no thumbnail; see " << e2e::SaveScreen("viewer_no_thumbnail");
    DoubleClick(*thumbnail);
    ASSERT_TRUE(RunUntil([&] { return Count(kBlue, Frame()) > 60000; }, 15000))
        << "no page in the viewer; see " << e2e::SaveScreen("viewer_no_page");
    RunFor(1000);
    Note("page in the viewer");
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 3134, 0));  // ブラウザに戻る
    RunFor(1500);
    Note("back to the browser");
  }
  e2e::CloseProgram(process, frame);
  started = false;
  Note("end");
  EXPECT_EQ("", m_faults);
}

// A command that changes the menu bar can come while one of its menus is
// open: posted before the menu was opened by its keys, as the views post
// theirs. The viewer opened that way and the way back to the browser
// write no fault of the toolkit on the error output, and afterwards the
// new bar's menus open by their keys and the window takes the pointer.
TEST_F(ViewerWindowTest, TheMenuBarChangedWhileOneOfItsMenusIsOpenWritesNoToolkitFault) {
  ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
  ASSERT_NO_FATAL_FAILURE(StartWritingErrorsTo(world.Posix("stderr.txt")));
  std::optional<POINT> thumbnail;
  ASSERT_TRUE(RunUntil([&] { return (thumbnail = Find(kBlue)).has_value(); }, 20000))
      << "no thumbnail; see " << e2e::SaveScreen("bar_no_thumbnail");
  const RECT f = Frame();
  Click(thumbnail->x, thumbnail->y);
  Note("start");
  // The pointer over the window and a click in it, then a menu of the bar
  // opened by its keys: it opens.
  const auto menuOpensByItsKeys = [&](const std::string& step) {
    for (int i = 0; i < 4; ++i) {
      x.MoveTo(f.left + 300 + 60 * i, f.top + 250 + 30 * i);
      RunFor(150);
    }
    Click(f.left + 60, f.bottom - 60);
    const int popups = x.ShownPopups();
    AltKey("h");
    const bool opened = RunUntil([&] { return x.ShownPopups() > popups; }, 5000);
    const std::string shot = e2e::SaveScreen("bar_" + step);
    Key("Escape");
    Key("Escape");
    Note(step);
    return opened ? std::string() : "no Help menu after " + step + "; see " + shot;
  };

  const struct {
    const char* step;
    int command;
    bool viewer;
  } switches[] = {{"the viewer opened", resources::cmd::ID_OPEN, true},
                  {"the way back", 3134 /* ブラウザに戻る */, false}};
  for (const auto& s : switches) {
    SCOPED_TRACE(s.step);
    AltKey("f");
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, static_cast<WPARAM>(s.command), 0));
    EXPECT_TRUE(RunUntil([&] { return (Count(kBlue, Frame()) > 60000) == s.viewer; }, 15000))
        << "see " << e2e::SaveScreen("bar_no_switch");
    RunFor(1000);
    Note(s.step);
    EXPECT_EQ("", menuOpensByItsKeys(s.step));
  }
  e2e::CloseProgram(process, frame);
  started = false;
  Note("end");
  EXPECT_EQ("", m_faults);
}

// A page that takes long to read: while it is read the window shows either
// the browser whole or the viewer whole, never the viewer's bars beside
// the browser's tree and documents; the read's progress pulses and shows no
// percentage it does not know; and when the read ends in its message, the
// window behind the message is drawn whole (its menu bar, tool bar, left
// strip and status bar not black). After the message the window takes its
// clicks.
TEST_F(ViewerWindowTest, ASlowPageShowsTheViewerWholeAndTheWindowIsDrawnBehindItsMessage) {
  ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
  ASSERT_NO_FATAL_FAILURE(StartWritingErrorsTo(world.Posix("stderr.txt")));
  const auto paneShown = [&] { return Count(kPane, Frame()) > 5000; };
  ASSERT_TRUE(RunUntil(paneShown, 20000)) << "see " << e2e::SaveScreen("slow_no_pane");
  const e2e::Rgb browserEdge = LeftEdge();

  // What the viewer whole looks like at the window's left edge: a page that
  // reads at once.
  std::optional<POINT> thumbnail;
  ASSERT_TRUE(RunUntil([&] { return (thumbnail = Find(kBlue)).has_value(); }, 20000));
  DoubleClick(*thumbnail);
  ASSERT_TRUE(RunUntil([&] { return Count(kBlue, Frame()) > 60000; }, 15000))
      << "see " << e2e::SaveScreen("slow_no_blue_page");
  RunFor(1000);
  const e2e::Rgb viewerEdge = LeftEdge();
  ASSERT_FALSE(Near(browserEdge, viewerEdge)) << "the edge tells nothing apart";
  EXPECT_FALSE(paneShown()) << "see " << e2e::SaveScreen("slow_viewer_with_pane");
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 3134, 0));  // ブラウザに戻る
  ASSERT_TRUE(RunUntil(paneShown, 15000)) << "see " << e2e::SaveScreen("slow_no_browser");

  // The slow page.
  ASSERT_TRUE(RunUntil([&] { return (thumbnail = Find(kRed)).has_value(); }, 20000));
  DoubleClick(*thumbnail);
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(RunUntil(
      [&] { return x.ClientOrigin(e2e::kPictureReadTitle, &left, &top, &width, &height); }, 15000))
      << "no progress; see " << e2e::SaveScreen("slow_no_progress");
  RunFor(800);
  const bool browser = paneShown(), viewer = Near(LeftEdge(), viewerEdge);
  const std::string during = e2e::SaveScreen("slow_progress");
  EXPECT_FALSE(browser && viewer) << "half the browser, half the viewer; see " << during;
  EXPECT_TRUE(browser || viewer) << "neither the browser nor the viewer; see " << during;
  // The progress (186 x 63 dialog units): its bar (7, 7, 172 x 12) moves
  // between two looks, and its percentage (7, 25, 60 x 9) says nothing.
  const auto bar = [&] {
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left + width * 7 / 186,
                                   top + height * 7 / 63, width * 172 / 186, height * 12 / 63);
    std::vector<guchar> pixels;
    if (!shot) return pixels;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    pixels.assign(p, p + gdk_pixbuf_get_rowstride(shot) * (gdk_pixbuf_get_height(shot) - 1) +
                         gdk_pixbuf_get_width(shot) * gdk_pixbuf_get_n_channels(shot));
    g_object_unref(shot);
    return pixels;
  };
  const std::vector<guchar> first = bar();
  RunFor(700);
  EXPECT_NE(first, bar()) << "the bar stands still; see " << e2e::SaveScreen("slow_bar");
  EXPECT_LE(e2e::ColoursOnScreen(left + width * 7 / 186, top + height * 25 / 63, width * 60 / 186,
                                 height * 9 / 63),
            2u)
      << "a percentage is shown; see " << e2e::SaveScreen("slow_percentage");

  // The read fails; its message comes over the window.
  const char* const box = "Quillfile7";
  ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(box, &left, &top); }, 120000))
      << "no message; see " << e2e::SaveScreen("slow_no_message");
  RunFor(1500);
  const std::string behind = e2e::SaveScreen("slow_message");
  EXPECT_FALSE(x.ClientOrigin(e2e::kPictureReadTitle, &left, &top)) << "the progress stays";
  const RECT f = Frame();
  const int w = f.right - f.left, h = f.bottom - f.top;
  const struct {
    const char* part;
    int left, top, width, height;
  } parts[] = {{"menu bar", f.left, f.top, w, 20},
               {"tool bar", f.left, f.top + 30, w, 40},
               {"left strip", f.left, f.top + 90, 30, h - 140},
               {"status bar", f.left, f.bottom - 18, w, 16}};
  for (const auto& p : parts)
    EXPECT_LT(BlackShare(p.left, p.top, p.width, p.height), 0.05)
        << "the " << p.part << " is black; see " << behind;

  Key("Return");
  EXPECT_TRUE(Gone(box));
  // The window takes its clicks: the first menu opens.
  const int popups = x.ShownPopups();
  Click(f.left + 30, f.top + 10);
  EXPECT_TRUE(RunUntil([&] { return x.ShownPopups() > popups; }, 5000))
      << "see " << e2e::SaveScreen("slow_no_menu");
  Key("Escape");
}

}  // namespace
