// The preferences as a user changes them in the real quillary, started under
// the test display with a private home: the display page's default view and
// its colour reset, chosen with real X input, change the document pane at
// once after OK, and the profile holds them. Screenshots in
// "screenshots/prefs".
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/notebook.h>

#include <filesystem>
#include <optional>

#include "../app/app_test_env.h"
#include "e2e_testing.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "prefs/pref_sheet.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

struct Rgb {
  int r, g, b;
};

// Pixels of a colour (give or take a little) inside an area of the screen.
long long CountPixels(Rgb colour, int left, int top, int right, int bottom) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (!shot) return 0;
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  long long n = 0;
  for (int y = top; y < std::min(bottom, gdk_pixbuf_get_height(shot)); ++y) {
    for (int x = left; x < std::min(right, gdk_pixbuf_get_width(shot)); ++x) {
      const guchar* p =
          pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
      if (std::abs(p[0] - colour.r) < 6 && std::abs(p[1] - colour.g) < 6 &&
          std::abs(p[2] - colour.b) < 6)
        ++n;
    }
  }
  g_object_unref(shot);
  return n;
}

constexpr Rgb kRed = {220, 40, 40};
constexpr Rgb kLightGreen = {192, 255, 192};
constexpr Rgb kWhite = {255, 255, 255};
// The document pane of the frame placed at 0,0 with its 1200 by 900 size.
constexpr int kPane[4] = {236, 96, 1150, 870};
constexpr int kFrameWidth = 1200, kFrameHeight = 900;

class PrefsProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
    e2e::UseWorldAsHome(world);
    fs::create_directories(world.Posix("docs/Filing"));
    ASSERT_NO_FATAL_FAILURE(MakeDesktop());
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  void MakeDesktop() {
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    img::CImage picture;
    ASSERT_EQ(0, img::CImage::Create(400, 400, 24, picture));
    ASSERT_EQ(
        0, img::Fill(picture, static_cast<img::Colour>((kRed.b << 16) | (kRed.g << 8) | kRed.r)));
    ASSERT_EQ(
        0, img::SaveFile(world.Posix("docs/Filing/red.png"), picture, img::kFormatPng, 24, 0, 0));
    ASSERT_EQ(0, img::Resize(picture, 160, 160, 2));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(0, img::SaveMemory(picture, img::kFormatJpeg, 24, 90, bytes));
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = "red";
    item.Ext = "png";
    item.ItemType = 5;
    item.ItemDateTime = item.AccessDateTime = e2e::Now();
    ThumbRecord thumb;
    thumb.ThumbDateTime = e2e::Now();
    thumb.ThumbSizeX = thumb.ThumbSizeY = 160;
    thumb.ThumbData.assign(bytes.begin(), bytes.end());
    ASSERT_TRUE(store.Db().AddDocumentRows(item, &thumb, nullptr)) << store.Db().GetErrorText();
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
    profile.WriteProfileInt("Browser", "MainFrameWidth", kFrameWidth);
    profile.WriteProfileInt("Browser", "MainFrameHeight", kFrameHeight);
    profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
    profile.WriteProfileInt("Browser", "MainFrameTop", 0);
    // Small thumbnails on a light green pane to begin with.
    profile.WriteProfileInt("Browser", "KankyoShowRightPaneDefault", 2);
    profile.WriteProfileInt("Browser", "KankyoShowBackColor", 0xC0FFC0);
  }

  void StartProgram() {
    ASSERT_TRUE(e2e::StartProgramProcess("", &process));
    started = true;
    ASSERT_TRUE(RunUntil(
        [&] {
          frame = FindRunningMainFrame();
          return frame || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        },
        60000));
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(RunUntil([&] { return Red() > 200; }, 20000)) << Shot("start_failed");
    RunFor(2500);  // the splash closes on its timer
  }

  long long Red() { return CountPixels(kRed, kPane[0], kPane[1], kPane[2], kPane[3]); }
  long long PaneColour(Rgb c) { return CountPixels(c, kPane[0], kPane[1], kPane[2], kPane[3]); }
  std::string Shot(const std::string& name) {
    fs::create_directories("screenshots/prefs");
    return e2e::SaveScreen("prefs/" + name);
  }

  void Click(wxPoint at) {
    input.MoveTo(at.x, at.y);
    RunFor(150);
    input.Button(1, true);
    RunFor(100);
    input.Button(1, false);
    RunFor(600);
  }

  app_test::CAppWorld world;
  e2e::CXInput input;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

// Where the controls of the display page lie on the screen: a sheet like the
// program's, built here on the same display, centred on the frame as the
// program's is.
struct SheetPlaces {
  wxPoint viewList, resetColours, ok;
};

SheetPlaces PlacesOfTheDisplayPage() {
  AppSettings settings;
  CPrefSheet twin(nullptr, settings, PrefSheetContext{});
  twin.Show();
  RunFor(300);
  CPrefPage* page = twin.FindPage("表示");
  twin.SelectPage(page);
  RunFor(300);
  const wxPoint origin = twin.GetScreenPosition();
  const wxSize size = twin.GetSize();
  const wxPoint placed((kFrameWidth - size.x) / 2, (kFrameHeight - size.y) / 2);
  auto centre = [&](wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    return wxPoint(r.x + r.width / 2, r.y + r.height / 2) - origin + placed;
  };
  SheetPlaces places{centre(page->FindWindow(1026)), centre(page->FindWindow(1098)),
                     centre(twin.FindWindow(wxID_OK))};
  twin.Hide();
  return places;
}

}  // namespace

TEST_F(PrefsProgramTest, DisplayPageChangesTheThumbnailsAndThePaneColour) {
  const SheetPlaces places = PlacesOfTheDisplayPage();
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const long long smallRed = Red();
  EXPECT_GT(PaneColour(kLightGreen), 10000) << Shot("before_not_green");
  Shot("before");

  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 32784, 0));
  RunFor(2500);
  Shot("sheet_opened");
  // Two pages on: the display page.
  input.Key("Next", true);
  RunFor(400);
  input.Key("Next", true);
  RunFor(800);
  Shot("display_page");
  // The default view: from "サムネイル 小" three entries down to "特大".
  Click(places.viewList);
  for (int i = 0; i < 3; ++i) {
    input.Key("Down");
    RunFor(250);
  }
  input.Key("Return");
  RunFor(600);
  // The colours back to their defaults: a white pane.
  Click(places.resetColours);
  Shot("display_page_changed");
  Click(places.ok);
  RunFor(2500);
  Shot("after");

  EXPECT_TRUE(RunUntil([&] { return Red() > smallRed * 2; }, 10000))
      << smallRed << " " << Red() << " " << Shot("after_not_larger");
  EXPECT_LT(PaneColour(kLightGreen), 100) << Shot("after_still_green");
  EXPECT_GT(PaneColour(kWhite), 10000);

  // The profile holds both, for the next start.
  AppSettings stored;
  LoadSettings(world.Profile(), stored);
  EXPECT_EQ(5, stored.ShowRightPaneDefault);
  EXPECT_EQ(0xFFFFFF, stored.ShowBackColor);
}
