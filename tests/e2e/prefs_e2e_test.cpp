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
// The toolkit theme's mark of the chosen entry of an open list.
constexpr Rgb kMarked = {53, 132, 228};
// The document pane of the frame placed at 0,0 with its 1200 by 900 size.
constexpr int kPane[4] = {236, 96, 1150, 870};
constexpr int kFrameWidth = 1200, kFrameHeight = 900;

// The display page as the program shows it: where its controls lie in the
// sheet, from the sheet's top left corner, a spot on the page where no
// control lies, and how its default view's list looks with the profile's
// values in a sheet that has the keyboard. Taken from a sheet like the
// program's, built here on the same display with the same values.
struct DisplayPage {
  wxPoint viewList, resetColours, ok, free;
  wxRect viewListArea;
  wxImage viewListShown;
};

wxRect Relative(wxWindow* control, wxPoint origin) {
  wxRect r = control->GetScreenRect();
  r.Offset(-origin);
  return r;
}
wxPoint Centre(const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); }

// How many of the pixels of `expected` the screen shows at `at` (give or take
// a little): 1 when all.
double Likeness(const wxImage& expected, wxPoint at) {
  const wxImage shown = quillary::testing::CaptureScreen(wxRect(at, expected.GetSize()));
  if (!shown.IsOk() || shown.GetSize() != expected.GetSize()) return 0;
  long long same = 0;
  for (int y = 0; y < expected.GetHeight(); ++y)
    for (int x = 0; x < expected.GetWidth(); ++x)
      if (std::abs(shown.GetRed(x, y) - expected.GetRed(x, y)) < 8 &&
          std::abs(shown.GetGreen(x, y) - expected.GetGreen(x, y)) < 8 &&
          std::abs(shown.GetBlue(x, y) - expected.GetBlue(x, y)) < 8)
        ++same;
  return static_cast<double>(same) / (expected.GetWidth() * expected.GetHeight());
}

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
  }

  long long Red() { return CountPixels(kRed, kPane[0], kPane[1], kPane[2], kPane[3]); }
  long long PaneColour(Rgb c) { return CountPixels(c, kPane[0], kPane[1], kPane[2], kPane[3]); }
  std::string Shot(const std::string& name) {
    fs::create_directories("screenshots/prefs");
    return e2e::SaveScreen("prefs/" + name);
  }

  // A click at `at`; the input is with the display server when this
  // returns, and the program takes it in order after what came before.
  void Click(wxPoint at) {
    input.MoveTo(at.x, at.y);
    input.Button(1, true);
    input.Button(1, false);
  }
  // The shown preferences sheet's top left corner on the screen.
  std::optional<wxPoint> SheetOrigin() {
    int x = 0, y = 0;
    if (!input.ClientOrigin(kSheetTitle, &x, &y)) return std::nullopt;
    return wxPoint(x, y);
  }

  DisplayPage TwinDisplayPage();

  // The sheet's title as the window system has it (UTF-8).
  const char* const kSheetTitle = reinterpret_cast<const char*>(u8"環境設定");
  app_test::CAppWorld world;
  e2e::CXInput input;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

DisplayPage PrefsProgramTest::TwinDisplayPage() {
  DisplayPage places;
  AppSettings settings;
  LoadSettings(world.Profile(), settings);
  CPrefSheet twin(nullptr, settings, PrefSheetContext{});
  CPrefPage* page = twin.FindPage("表示");
  EXPECT_NE(nullptr, page);
  if (!page) return places;
  twin.Show();
  twin.SelectPage(page);
  std::optional<wxPoint> origin;
  EXPECT_TRUE(RunUntil([&] { return (origin = SheetOrigin()).has_value(); }));
  if (!origin) return places;
  wxWindow* list = page->FindWindow(1026);
  places.viewListArea = Relative(list, *origin);
  places.viewList = Centre(places.viewListArea);
  places.resetColours = Centre(Relative(page->FindWindow(1098), *origin));
  places.ok = Centre(Relative(twin.FindWindow(wxID_OK), *origin));
  const wxRect pageArea = Relative(page, *origin);
  places.free = wxPoint(pageArea.x + pageArea.width / 2, pageArea.GetBottom() - 8);
  // Drawn as a window with the keyboard draws it, the pointer on the free
  // spot.
  input.MoveTo(origin->x + places.free.x, origin->y + places.free.y);
  EXPECT_TRUE(RunUntil(
      [&] { return input.KeysReach(kSheetTitle) && twin.IsActive() && list->IsShownOnScreen(); }));
  twin.Refresh();
  twin.Update();
  places.viewListShown = quillary::testing::CaptureScreen(list->GetScreenRect());
  twin.Hide();
  EXPECT_TRUE(RunUntil([&] { return !SheetOrigin(); }));
  return places;
}

}  // namespace

TEST_F(PrefsProgramTest, DisplayPageChangesTheThumbnailsAndThePaneColour) {
  const DisplayPage places = TwinDisplayPage();
  ASSERT_TRUE(places.viewListShown.IsOk());
  ASSERT_NO_FATAL_FAILURE(StartProgram());

  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 32784, 0));
  // Keys go to the sheet once it is shown and has the keyboard, which
  // follows the pointer (a key before that goes to the main window, or to
  // the splash, which takes it to close).
  std::optional<wxPoint> sheet;
  ASSERT_TRUE(RunUntil([&] { return (sheet = SheetOrigin()).has_value(); }, 30000))
      << Shot("no_sheet");
  input.MoveTo(sheet->x + places.free.x, sheet->y + places.free.y);
  ASSERT_TRUE(RunUntil([&] { return input.KeysReach(kSheetTitle); }, 20000))
      << Shot("sheet_without_keys");
  // The splash gave way to the sheet: the pane shows its small thumbnail on
  // light green.
  const long long smallRed = Red();
  EXPECT_GT(PaneColour(kLightGreen), 10000) << Shot("before_not_green");
  Shot("before");

  // Two pages on: the display page, once its default view's list shows.
  input.Key("Next", true);
  input.Key("Next", true);
  const wxPoint listAt = *sheet + places.viewListArea.GetPosition();
  ASSERT_TRUE(RunUntil([&] { return Likeness(places.viewListShown, listAt) > 0.97; }, 20000))
      << Likeness(places.viewListShown, listAt) << " " << Shot("no_display_page");
  Shot("display_page");
  // The default view: its list opened, and from "サムネイル 小" three entries
  // down to "特大" while it is open. The list takes the keys once it shows
  // its entry marked: it is on the screen before it takes them, and the
  // toolkit drops a key that reaches the sheet meanwhile.
  const int popups = input.ShownPopups();
  Click(*sheet + places.viewList);
  ASSERT_TRUE(RunUntil(
      [&] {
        for (const e2e::CXInput::ShownWindow& popup : input.ShownPopupWindows()) {
          if (CountPixels(kMarked, popup.x, popup.y, popup.x + popup.width,
                          popup.y + popup.height) > 500)
            return true;
        }
        return false;
      },
      20000))
      << Shot("no_view_list");
  for (int i = 0; i < 3; ++i) input.Key("Down");
  input.Key("Return");
  ASSERT_TRUE(RunUntil([&] { return input.ShownPopups() == popups; }, 20000))
      << Shot("view_list_stays");
  // The colours back to their defaults: the pane turns white at once.
  Click(*sheet + places.resetColours);
  EXPECT_TRUE(RunUntil([&] { return PaneColour(kLightGreen) < 100; }, 20000))
      << Shot("display_page_still_green");
  Shot("display_page_changed");
  Click(*sheet + places.ok);
  ASSERT_TRUE(RunUntil([&] { return !SheetOrigin(); }, 20000)) << Shot("sheet_stays");
  Shot("after");

  // The pane shows its folder again in the new view, which under load has
  // taken more than ten seconds: the wait has what is left of the test's
  // time, less the program's closing.
  EXPECT_TRUE(
      RunUntil([&] { return Red() > smallRed * 2; }, quillary::testing::TestTimeLeftMs(30000)))
      << smallRed << " " << Red() << " " << Shot("after_not_larger");
  EXPECT_LT(PaneColour(kLightGreen), 100) << Shot("after_still_green");
  EXPECT_GT(PaneColour(kWhite), 10000);

  // The profile holds both, for the next start.
  AppSettings stored;
  LoadSettings(world.Profile(), stored);
  EXPECT_EQ(5, stored.ShowRightPaneDefault);
  EXPECT_EQ(0xFFFFFF, stored.ShowBackColor);
}

// Another program asks the main window to close while the preferences sheet
// is open over it: the sheet ends as Cancel ends it, and the program then
// ends as it ends from its menu (it aborted, freeing the sheet twice).
TEST_F(PrefsProgramTest, AProgramAskedToCloseUnderTheSheetEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 32784, 0));
  ASSERT_TRUE(RunUntil([&] { return SheetOrigin().has_value(); }, 30000)) << Shot("no_sheet");
  ASSERT_TRUE(PostMessage(frame, WM_CLOSE, 0, 0));
  ASSERT_TRUE(
      RunUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 30000))
      << Shot("close_under_sheet");
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(0u, code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  started = false;
  // The program saved its state on the way out.
  EXPECT_EQ(0xC0FFC0, world.Profile().GetProfileInt("Browser", "KankyoShowBackColor", 0));
  EXPECT_EQ(2, world.Profile().GetProfileInt("Browser", "KankyoShowRightPaneDefault", 0));
}
