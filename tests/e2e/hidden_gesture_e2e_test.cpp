// The hidden-settings gesture in the real quillary, made with real X input
// (XTest) on a display of its own as a user makes it: Ctrl and Shift held,
// the left button held, and the right button double-clicked. On a
// document's picture it opens the hidden commands; the format conversion
// among them and the export dialog offer every format after the gesture
// and their short list without it. Screenshots in screenshots/gesture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "../app/app_test_env.h"
#include "e2e_desktop.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr e2e::Rgb kRed = {220, 40, 40};

class HiddenGestureProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
    e2e::UseWorldAsHome(world);
    const std::string folder = world.Posix("docs/Filing");
    fs::create_directories(folder);
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    ASSERT_NO_FATAL_FAILURE(
        e2e::AddPictureDocument(store, root.FolderNo, folder,
                                e2e::Picture{"invoice", "png", img::kFormatPng, 400, 300, kRed}));
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(world.Profile(), world.Win("docs\\Filing\\qx7.mdb"), 1200, 900);

    ASSERT_NO_FATAL_FAILURE(e2e::StartAndAwaitFrame(process, started, frame));
    ASSERT_TRUE(
        RunUntil([&] { return (document = Screen().Find(kRed, kPane)).has_value(); }, 20000))
        << "the document was never shown; see " << Shot("start_failed");
    // The splash closes on its timer; until then a click only closes it.
    RunFor(2500);
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }
  static e2e::CScreen Screen() { return e2e::CScreen("screenshots/gesture"); }
  std::string Shot(const std::string& name) { return Screen().Save(name); }

  // A right double-click at `at` with Ctrl and Shift held, and the left
  // button held through it when `left`. The left button stays held (and the
  // keys) until Release: a menu the gesture opened closes when it is let go
  // of away from the menu's entries.
  void RightDoubleClick(POINT at, bool left) {
    x.MoveTo(at.x, at.y);
    RunFor(150);
    x.Hold("Control_L", true);
    x.Hold("Shift_L", true);
    RunFor(100);
    if (left) x.Button(1, true);
    RunFor(150);
    for (int i = 0; i < 2; ++i) {
      x.Button(3, true);
      RunFor(30);
      x.Button(3, false);
      RunFor(50);
    }
    RunFor(800);
    heldLeft = left;
  }
  void Release() {
    x.Hold("Shift_L", false);
    x.Hold("Control_L", false);
    if (heldLeft) x.Button(1, false);
    heldLeft = false;
    RunFor(500);
  }

  // The height of the list a dialog's format box opens at `at` (0 when
  // none opened); the list is closed again.
  int FormatListHeight(POINT at, const std::string& shot) {
    x.MoveTo(at.x, at.y);
    RunFor(150);
    x.Button(1, true);
    x.Button(1, false);
    int height = 0;
    RunUntil([&] { return (height = x.TallestPopup()) > 0; }, 5000);
    RunFor(500);
    height = x.TallestPopup();
    Shot(shot);
    x.Key("Escape");
    RunFor(500);
    return height;
  }

  void ExpectEveryFormatAfterTheGesture(POINT formats, POINT blank, const std::string& name);

  // The document pane of the frame placed at 0,0 with its 1200 by 900 size.
  static constexpr RECT kPane{236, 96, 1150, 870};

  e2e::CXInput x;
  app_test::CAppWorld world;
  std::optional<POINT> document;
  bool heldLeft = false;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

// The short list of a dialog's format box at `formats`, the same after a
// right double-click with Ctrl and Shift at `blank` without the left
// button, and every format after the gesture: the list of some sixty kinds
// fills the screen's height.
void HiddenGestureProgramTest::ExpectEveryFormatAfterTheGesture(POINT formats, POINT blank,
                                                                const std::string& name) {
  const int shortList = FormatListHeight(formats, name + "_short_list");
  ASSERT_GT(shortList, 0) << "the format list never opened";
  RightDoubleClick(blank, false);
  Release();
  EXPECT_EQ(shortList, FormatListHeight(formats, name + "_without_left"));
  RightDoubleClick(blank, true);
  Release();
  EXPECT_GT(FormatListHeight(formats, name + "_every_format"), 3 * shortList);
}

TEST_F(HiddenGestureProgramTest, TheExportDialogOffersEveryFormatAfterTheGesture) {
  // The export command of the document's menu.
  x.MoveTo(document->x, document->y);
  RunFor(150);
  x.Button(3, true);
  RunFor(100);
  x.Button(3, false);
  ASSERT_TRUE(RunUntil([&] { return x.ShownPopups() > 0; }, 5000)) << "no menu came";
  x.Key("x");
  const std::string title = reinterpret_cast<const char*>(u8"名前を付けて保存");
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(title, &left, &top, &width, &height); }, 10000))
      << "see " << Shot("export_not_shown");
  RunFor(1000);
  // Its format box, and the empty part of the area of its choices below
  // the file list.
  ExpectEveryFormatAfterTheGesture(POINT{left + 244, top + height - 191},
                                   POINT{left + 60, top + height - 80}, "export");
  x.Key("Escape");
  RunFor(800);
  EXPECT_FALSE(Ended());
}

TEST_F(HiddenGestureProgramTest, TheHiddenCommandsConvertToEveryFormatAfterTheGesture) {
  // On the document's picture: without the left button held, no menu.
  const int popups = x.ShownPopups();
  RightDoubleClick(*document, false);
  Shot("picture_without_left");
  EXPECT_EQ(popups, x.ShownPopups());
  Release();
  ASSERT_EQ(popups, x.ShownPopups()) << "see " << Shot("picture_menu_left_open");

  // With it, the hidden commands; "画像フォーマットの変換(&F)..." is
  // chosen by its key while the left button is still held.
  RightDoubleClick(*document, true);
  const bool menu = RunUntil([&] { return x.ShownPopups() > popups; }, 5000);
  Shot("picture_hidden_commands");
  x.Hold("Shift_L", false);
  x.Hold("Control_L", false);
  RunFor(200);
  if (menu) x.Key("f");
  RunFor(300);
  Release();
  ASSERT_TRUE(menu) << "no menu came";

  const std::string title = reinterpret_cast<const char*>(u8"ファイルコンバート");
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(title, &left, &top, &width, &height); }, 10000))
      << "see " << Shot("convert_not_shown");
  RunFor(800);
  // The dialog's format box (at 50 to 138 of its 145 dialog units across,
  // 28 of 100 down) and its empty corner left of OK.
  ExpectEveryFormatAfterTheGesture(POINT{left + width * 94 / 145, top + height * 33 / 100},
                                   POINT{left + 20, top + height - 20}, "convert");
  x.Key("Escape");
  RunFor(800);
  EXPECT_FALSE(x.ClientOrigin(title, &left, &top)) << "see " << Shot("convert_left_open");
  EXPECT_FALSE(Ended());
}

}  // namespace
