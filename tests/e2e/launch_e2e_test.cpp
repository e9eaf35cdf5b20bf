// Launching an application with the selection in the real quillary,
// started under the test display with a private home: a stand-in
// application (a script) is the one launch entry of the profile, a picture
// of the desktop is clicked and sent to it through the Tools menu with
// real X input; the stand-in writes down the arguments it got. Screenshots
// are kept in the test folder's "screenshots/launch".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "e2e_desktop.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"
#include "prefs/launch_settings.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr e2e::Rgb kRed = {220, 40, 40};
// The document pane of the frame placed at 0,0 with its 1200 by 900 size.
constexpr RECT kPane{236, 96, 1150, 870};

struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/launch") {}
};

class LaunchProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
    e2e::UseWorldAsHome(world);
    setenv("TZ", "JST-9", 1);
    _tzset();
    CProfile& profile = world.Profile();
    profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
    profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
    profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
    profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
    profile.WriteProfileInt("Browser", "MainFrameTop", 0);
    ASSERT_NO_FATAL_FAILURE(MakeDesktop());
    ASSERT_NO_FATAL_FAILURE(RegisterStandIn());
    ASSERT_NO_FATAL_FAILURE(e2e::StartAndAwaitFrame(process, started, frame));
    ASSERT_TRUE(RunUntil([&] { return CScreen().Find(kRed, kPane).has_value(); }, 20000))
        << "the picture was never shown; see " << Shot("start_failed");
    RunFor(2500);  // the splash closes on its timer
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  // One red picture with a Japanese title in the desktop's root folder.
  void MakeDesktop() {
    const std::string folder = world.Posix("docs/Filing");
    fs::create_directories(folder);
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    CFilingStore& store = TheFilingStore();
    img::CImage picture;
    ASSERT_EQ(0, img::CImage::Create(400, 300, 24, picture));
    ASSERT_EQ(0, img::Fill(picture, static_cast<img::Colour>((40 << 16) | (40 << 8) | 220)));
    fileName = platform::text::ToUtf8("見積 書.png").value();
    ASSERT_EQ(0, img::SaveFile(folder + "/" + fileName, picture, img::kFormatPng, 24, 0, 0));
    ASSERT_EQ(0, img::Resize(picture, 160, 120, 2));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(0, img::SaveMemory(picture, img::kFormatJpeg, 24, 80, bytes));
    ASSERT_NE(0, e2e::AddPictureRows(store, root.FolderNo, "見積 書", "png", bytes, 160, 120))
        << store.Db().GetErrorText();
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
    CProfile& profile = world.Profile();
    profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
    profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
    profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
    profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
    profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  }

  // The stand-in application and its application entry, the only launch
  // entry: pictures pass as their files.
  void RegisterStandIn() {
    fs::create_directories(world.Posix("apps"));
    const std::string script = world.Posix("apps/stand-in");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << Received() << ".tmp'\nmv '"
                          << Received() << ".tmp' '" << Received() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(world.Posix("share/applications"));
    std::ofstream(world.Posix("share/applications/stand-in.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << script << " %F\n";
    SaveLaunchEntries(world.Profile(), {{"スタンドイン", world.Win("apps\\stand-in"), 0x100}});
  }
  std::string Received() const { return world.Posix("received.txt"); }

  std::string Shot(const std::string& name) {
    const std::string path = CScreen().Save(name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }

  app_test::CAppWorld world;
  e2e::CInput input;
  std::string fileName;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(LaunchProgramTest, TheToolsMenuSendsTheSelectedPictureToTheStandIn) {
  const std::optional<POINT> picture = CScreen().Find(kRed, kPane);
  ASSERT_TRUE(picture.has_value());
  input.Click(*picture);
  input.AltKey("t");
  Shot("tools_menu_with_entry");
  input.Key("1", false, 1200);
  ASSERT_TRUE(RunUntil([&] { return fs::exists(Received()); }, 20000))
      << "the stand-in got nothing; see " << Shot("launch_failed");
  Shot("after_launch");
  std::ifstream in(Received());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(world.Posix("docs/Filing/") + fileName, line);
}

}  // namespace
