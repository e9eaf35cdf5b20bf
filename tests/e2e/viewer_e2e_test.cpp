// The document viewer as a user meets it in the real quillary, started
// under a display of its own with a private home: a double click on a
// picture's thumbnail enters viewer mode, the keys move to a stack and turn
// its pages, and the menu command takes the user back to the browser. The
// shown page is recognised on the screen by its colour; screenshots of every
// step are kept in "screenshots/viewer".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "e2e_desktop.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ui/winuser.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using e2e::Rgb;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr Rgb kRed = {220, 40, 40}, kYellow = {230, 200, 30}, kPurple = {140, 50, 170},
              kCyan = {40, 190, 200}, kBlack = {0, 0, 0};

img::Colour ToColour(Rgb c) { return static_cast<img::Colour>(c.r | (c.g << 8) | (c.b << 16)); }

// The whole screen: the frame is placed at 0,0 with 1200 by 900 pixels.
constexpr RECT kScreen{0, 0, 1280, 1024};

struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/viewer") {}
};

class ViewerProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    e2e::UseWorldAsHome(world);
  }
  void TearDown() override {
    if (started) {
      if (!Ended()) TerminateProcess(process.hProcess, 9);
      WaitForSingleObject(process.hProcess, 5000);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CGuiTest::TearDown();
  }
  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }

  // A 300 x 400 page of one colour, with its thumbnail row.
  LONG AddPage(const FolderRecord& root, const std::string& title, Rgb colour) {
    img::CImage picture;
    EXPECT_EQ(0, img::CImage::Create(300, 400, 24, picture));
    img::Fill(picture, ToColour(colour));
    EXPECT_EQ(0, img::SaveFile(world.Posix("docs/Filing/" + title + ".png"), picture,
                               img::kFormatPng, 24, 0, 0));
    EXPECT_EQ(0, img::Resize(picture, 120, 160, 2));
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(0, img::SaveMemory(picture, img::kFormatPng, 24, 0, bytes));
    const LONG itemNo =
        e2e::AddPictureRows(TheFilingStore(), root.FolderNo, title, "png", bytes, 120, 160);
    EXPECT_NE(0, itemNo);
    return itemNo;
  }

  // How many pixels of the colour the screen shows.
  static long long Shown(Rgb colour) {
    CScreen screen;
    return screen.Count(colour, kScreen);
  }
  std::string Shot(const std::string& name) {
    CScreen screen;
    const std::string path = screen.Save(name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }
  // The page of that colour fills the viewer: far more of it than any
  // thumbnail (120 x 160 at most) shows.
  bool PageShown(Rgb colour) {
    return RunUntil([&] { return Shown(colour) > 60000; }, 8000);
  }

  app_test::CAppWorld world;
  PROCESS_INFORMATION process{};
  bool started = false;
  HWND frame = nullptr;
};

TEST_F(ViewerProgramTest, DoubleClickShowsThePageKeysTurnAStacksPagesAndTheBrowserComesBack) {
  fs::create_directories(world.Posix("docs/Filing"));
  FolderRecord root;
  ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
  const LONG redItem = AddPage(root, "red", kRed);
  std::vector<LONG> pages = {AddPage(root, "p1", kYellow), AddPage(root, "p2", kPurple),
                             AddPage(root, "p3", kCyan)};
  ItemRecord stack;
  stack.FolderNo = root.FolderNo;
  stack.Title = "stack";  // after "red" in the strip's title order
  stack.ItemDateTime = stack.AccessDateTime = e2e::Now();
  stack.PageNo = 1;
  ASSERT_TRUE(TheFilingStore().Db().StackItems(pages.data(), 3, stack));
  CFilingStore& store = TheFilingStore();
  store.CloseDesktop(0);
  store.FreeDesktopRegistrations();
  const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
  CProfile& profile = world.Profile();
  profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
  profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  // The page alone, in edit view, with the strip beside it.
  profile.WriteProfileInt("Viewer", "ViewerPaneMode", 1);
  profile.WriteProfileInt("Viewer", "ViewerPreviewMode", 0);

  ASSERT_NO_FATAL_FAILURE(e2e::StartAndAwaitFrame(process, started, frame));
  e2e::CInput input;
  ASSERT_TRUE(input.Usable()) << "no XTest on the display";
  ASSERT_TRUE(RunUntil([] { return CScreen().Find(kRed, kScreen).has_value(); }, 20000))
      << "the thumbnails were never shown; see " << Shot("start_failed");
  RunFor(2500);  // the splash closes on its timer
  Shot("1_browser");
  const long long redThumbnail = Shown(kRed);

  // A double click on the red picture shows it in the viewer.
  const POINT red = CScreen().Find(kRed, kScreen).value_or(POINT{-100, -100});
  input.DoubleClick(red);
  ASSERT_TRUE(PageShown(kRed)) << "see " << Shot("2_viewer_failed");
  Shot("2_viewer_red");
  EXPECT_GT(Shown(kRed), redThumbnail * 4);

  // The strip has the focus: Down moves to the stack (page 1), Right turns
  // its pages, Right on the last page stays, Left goes back.
  const struct {
    const char* key;
    Rgb page;
    const char* shot;
  } steps[] = {
      {"Down", kYellow, "3_stack_page1"},         {"Right", kPurple, "4_stack_page2"},
      {"Right", kCyan, "5_stack_page3"},          {"Right", kCyan, "6_stack_last_page_stays"},
      {"Left", kPurple, "7_stack_back_to_page2"}, {"Page_Down", kCyan, "7_stack_page_down"},
      {"Page_Up", kPurple, "7_stack_page_up"}};
  for (const auto& step : steps) {
    input.Key(step.key, false, 1200);
    EXPECT_TRUE(PageShown(step.page)) << step.key << "; see " << Shot(step.shot);
    Shot(step.shot);
    ASSERT_FALSE(Ended()) << "the program ended at " << step.shot;
  }

  // Up goes back to the red picture, where the redaction tool of the
  // annotation bar draws a black box over the page in the edit view.
  input.Key("Up", false, 1200);
  ASSERT_TRUE(PageShown(kRed)) << "see " << Shot("7a_red_again_failed");
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 3070, 0));
  RunFor(500);
  const POINT middle = CScreen().Find(kRed, kScreen).value_or(POINT{-100, -100});
  const RECT box{middle.x - 60, middle.y - 60, middle.x + 60, middle.y + 60};
  input.Drag({box.left, box.top}, {box.right, box.bottom});
  EXPECT_TRUE(RunUntil([&] { return CScreen().Count(kBlack, box) > 10000; }, 5000))
      << "see " << Shot("7a_redaction_failed");
  Shot("7a_redaction_drawn");

  // "ブラウザに戻る(&C)": the thumbnails again, the page no longer filling
  // the window.
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 3134, 0));
  EXPECT_TRUE(RunUntil([] { return Shown(kRed) < 60000; }, 8000));
  EXPECT_TRUE(RunUntil([] { return CScreen().Find(kRed, kScreen).has_value(); }, 8000));
  Shot("8_browser_again");
  // Leaving the page saved the box: its thumbnail shows it in black.
  {
    const POINT thumb = CScreen().Find(kRed, kScreen).value_or(POINT{-100, -100});
    const RECT around{thumb.x - 40, thumb.y - 50, thumb.x + 40, thumb.y + 50};
    EXPECT_TRUE(RunUntil([&] { return CScreen().Count(kBlack, around) > 150; }, 8000))
        << "see " << Shot("8a_thumbnail_without_box");
  }

  // A decrypted copy left behind by a program killed in the middle of a
  // save is gone at the next start.
  const std::string leftover = world.Posix("share/Veltrasoft/Quillary7/tmp/private/v_decrypt.jpg");
  app_test::MakeFile(leftover, "a plain page");
  ASSERT_TRUE(TerminateProcess(process.hProcess, 9));
  ASSERT_TRUE(RunUntil([&] { return Ended(); }, 10000));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  started = false;
  ASSERT_TRUE(e2e::StartProgramProcess("", &process));
  started = true;
  frame = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        frame = FindRunningMainFrame();
        return frame || Ended();
      },
      60000));
  ASSERT_NE(nullptr, frame);
  EXPECT_TRUE(RunUntil([&] { return !fs::exists(leftover); }, 10000));
  ASSERT_TRUE(PostMessage(frame, WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunUntil([&] { return Ended(); }, 20000));

  // The box is the red picture's one annotation row: a redaction.
  auto again = std::make_unique<DesktopRegistration>();
  again->Path = managementFile;
  again->LocalDBName = "Local001.mdb";
  store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(again));
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  AnnRecord rows;
  rows.ItemNo = redItem;
  ASSERT_TRUE(store.Db().ReadAnnotations(rows));
  ASSERT_EQ(1u, rows.Lines.size());
  AnnotationItem item;
  ASSERT_TRUE(ParseAnnotationLine(rows.Lines[0].c_str(), item));
  EXPECT_EQ(ANNOTATION_REDACTION, item.Kind);
  EXPECT_GT(item.Right - item.Left, 30);
  EXPECT_GT(item.Bottom - item.Top, 30);
  store.CloseDesktop(0);
  store.FreeDesktopRegistrations();
}

}  // namespace
