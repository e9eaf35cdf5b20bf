// The commands a user runs on a picture document whose file takes the
// reader long (an EPS page that never ends), in the real program with real
// X input on a display of its own: each command's read shows a progress
// with Cancel, a click on Cancel ends the read at once, the window takes
// the next click, and the document, its rows and its folder are as they
// were. Screenshots in screenshots/.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "e2e_desktop.h"
#include "e2e_picture_read.h"
#include "e2e_rows.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr e2e::Rgb kRed = {220, 40, 40};
// The highlight of a menu's chosen entry.
constexpr e2e::Rgb kMenuBlue = {53, 132, 228};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under a folder (relative path to its bytes) but the desktop's
// database files, which the program writes as it runs.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.rfind("qx7", 0) == 0) continue;
    files[fs::relative(entry.path(), folder).string()] = Slurp(entry.path().string());
  }
  return files;
}

// What the user would see change in a document's rows.
std::string RowsText(const std::vector<e2e::Row>& rows) {
  std::string text;
  for (const e2e::Row& row : rows) {
    text += row.title + "." + row.ext + " type " + std::to_string(row.type) + " thumbnail " +
            std::to_string(row.thumbX) + "x" + std::to_string(row.thumbY) + " flag " +
            std::to_string(row.flag) + "\n";
  }
  return text;
}

class PictureCommandsProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
    e2e::UseWorldAsHome(world);
    folder = world.Posix("docs/Filing");
    dbFile = folder + "/qx7.mdb";
    fs::create_directories(folder);
    fs::create_directories(world.Posix("out"));
    ASSERT_NO_FATAL_FAILURE(MakeDesktop());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  // The desktop of one picture document, an EPS page that never ends with
  // a red thumbnail of 120 x 90 pixels.
  void MakeDesktop() {
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    app_test::MakeFile(folder + "/endless.eps", e2e::kEndlessEps);
    img::CImage red;
    ASSERT_EQ(0, img::CImage::Create(120, 90, 24, red));
    ASSERT_EQ(0, img::Fill(red, static_cast<img::Colour>(kRed.r | (kRed.g << 8) | (kRed.b << 16))));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(0, img::SaveMemory(red, img::kFormatJpeg, 24, 80, bytes));
    ASSERT_NE(0, e2e::AddPictureRows(store, root.FolderNo, "endless", "eps", bytes, 120, 90))
        << store.Db().GetErrorText();
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    CProfile& profile = world.Profile();
    e2e::OpenDesktopAtStart(profile, world.Win("docs\\Filing\\qx7.mdb"), 1200, 900);
    // Mail sends pictures at half their size, without asking.
    profile.WriteProfileInt("Browser", "AppRegMLImageSizeCheck", 0);
    profile.WriteProfileInt("Browser", "AppRegMLImageSize", 1);
    InstallMailProgram();
  }

  void StartProgram() {
    ASSERT_NO_FATAL_FAILURE(e2e::StartAndAwaitFrame(process, started, frame));
    ASSERT_TRUE(RunUntil([&] { return (document = RedOnScreen()).has_value(); }, 20000))
        << "the document was never shown; see " << e2e::SaveScreen("picture_commands_start");
    // The splash closes on its timer; until then a click only closes it.
    RunFor(2500);
  }
  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }

  std::optional<POINT> RedOnScreen() {
    return e2e::CScreen("screenshots").Find(kRed, RECT{236, 96, 1150, 870});
  }

  // The menu of the right button at `at`, as a user opens it; false when
  // no menu came, which a window that takes no click shows.
  bool OpenMenuAt(POINT at) {
    const int before = x.ShownPopups();
    x.MoveTo(at.x, at.y);
    RunFor(150);
    x.Button(3, true);
    RunFor(100);
    x.Button(3, false);
    return RunUntil([&] { return x.ShownPopups() > before; }, 5000);
  }
  bool OpenDocumentMenu() { return OpenMenuAt(*document); }
  // The pane's own menu, on its empty part below the document.
  bool OpenPaneMenu() { return OpenMenuAt(POINT{900, 600}); }

  // The desktop's mail program: a stand-in that notes what it is given.
  void InstallMailProgram() {
    app_test::InstallMailStandIn(world, Received());
  }
  std::string Received() const { return world.Posix("received.txt"); }
  // A menu of the menu bar opened by its mnemonic, as Alt and the letter.
  void MenuBar(const std::string& mnemonic) {
    x.Hold("Alt_L", true);
    RunFor(100);
    x.Key(mnemonic);
    x.Hold("Alt_L", false);
    RunFor(800);
  }
  // A menu entry by its mnemonic, as a user with the menu open presses it.
  void Choose(const std::string& mnemonic) {
    x.Key(mnemonic);
    RunFor(1200);
  }

  e2e::CXInput x;
  app_test::CAppWorld world;
  std::string folder, dbFile;
  std::optional<POINT> document;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

// Each command reads the picture as a page opened in the viewer is: its
// progress (the command's own where it has one) comes up with Cancel while
// the window keeps painting, a click on Cancel ends the read at once, no
// message follows, the window takes the next click, and nothing the
// command would have changed is changed.
TEST_F(PictureCommandsProgramTest, EachCommandsSlowReadEndsOnCancelWithNothingChanged) {
  const std::string readTitle = e2e::kPictureReadTitle;
  struct Command {
    std::string name;
    std::function<bool()> start;           // the user's way into the command, false when it failed
    std::string progress;                  // the title of the progress whose Cancel ends the read
    int cancelY, units;                    // where Cancel is, in dialog units of the progress
    std::function<void()> whileRead = {};  // what holds while the read is under way
  };
  const Command commands[] = {
      {"export",
       [&] {
         if (!OpenDocumentMenu()) return false;
         Choose("x");
         // The save dialog: a file of the folder "out" named, and BMP, the
         // format after "(同一形式)", chosen in the dialog's format list.
         const std::string title = reinterpret_cast<const char*>(u8"名前を付けて保存");
         int left = 0, top = 0, width = 0, height = 0;
         if (!RunUntil([&] { return x.ClientOrigin(title, &left, &top, &width, &height); }, 10000))
           return false;
         RunFor(800);
         x.Key("a", true);
         x.Type(world.Posix("out/endless.bmp"));
         RunFor(500);
         x.MoveTo(left + 244, top + height - 191);
         x.Button(1, true);
         x.Button(1, false);
         RunFor(800);
         e2e::SaveScreen("picture_commands_export_formats");
         x.Key("Down");
         RunFor(300);
         x.Key("Return");
         RunFor(800);
         e2e::SaveScreen("picture_commands_export_chosen");
         x.MoveTo(left + width / 2, top + 25);
         x.Button(1, true);
         x.Button(1, false);
         RunFor(300);
         x.Key("Return");
         return true;
       },
       readTitle, 49, 63},
      {"rotate",
       [&] {
         if (!OpenDocumentMenu()) return false;
         Choose("t");
         Choose("r");
         return true;
       },
       reinterpret_cast<const char*>(u8"回転"), 53, 63},
      {"properties",
       [&] {
         if (!OpenDocumentMenu()) return false;
         Choose("p");
         return true;
       },
       readTitle, 49, 63},
      {"update thumbnail",
       [&] {
         if (!OpenDocumentMenu()) return false;
         Choose("n");
         return true;
       },
       readTitle, 49, 63},
      {"OCR",
       [&] {
         if (!OpenDocumentMenu()) return false;
         Choose("o");
         return true;
       },
       readTitle, 49, 63},
      {"mail",
       [&] {
         // The document selected, then the File menu's mail command.
         x.MoveTo(document->x, document->y);
         RunFor(150);
         x.Button(1, true);
         x.Button(1, false);
         RunFor(600);
         MenuBar("f");
         Choose("m");
         return true;
       },
       readTitle, 49, 63},
      {"changed file's thumbnail",
       [&] {
         // The file changed after its thumbnail was made: the thumbnail is
         // made again when the document is shown anew, here in another
         // view mode.
         timeval later[2];
         gettimeofday(&later[0], nullptr);
         later[0].tv_sec += 3600;
         later[1] = later[0];
         if (utimes((folder + "/endless.eps").c_str(), later) != 0) return false;
         MenuBar("v");
         Choose("6");
         return true;
       },
       readTitle, 49, 63,
       [&] {
         // The view paints meanwhile: the closed menu's highlight is gone.
         EXPECT_EQ(0, e2e::CScreen("screenshots").Count(kMenuBlue, RECT{150, 25, 370, 50}));
       }},
  };
  const std::string rowsBefore = RowsText(e2e::ReadRows(dbFile));
  const auto filesBefore = FilesUnder(folder);
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    const std::string shot = "picture_commands_" + command.name;
    ASSERT_TRUE(command.start()) << "see " << e2e::SaveScreen(shot + "_not_started");
    ASSERT_TRUE(RunUntil([&] { return e2e::ReadingAPicture(process.dwProcessId); }, 15000))
        << "no reader started; see " << e2e::SaveScreen(shot + "_no_reader");
    ASSERT_NO_FATAL_FAILURE(e2e::CancelTheSlowRead(x, process.dwProcessId, command.progress,
                                                   command.cancelY, command.units, shot,
                                                   command.whileRead));
    RunFor(1500);
    e2e::SaveScreen(shot + "_after");
    // No message and no dialog of the command: the window takes a click.
    EXPECT_TRUE(OpenPaneMenu()) << "see " << e2e::SaveScreen(shot + "_no_menu");
    x.Key("Escape");
    RunFor(500);
    EXPECT_EQ(rowsBefore, RowsText(e2e::ReadRows(dbFile)));
    EXPECT_TRUE(FilesUnder(folder) == filesBefore);
    EXPECT_TRUE(FilesUnder(world.Posix("out")).empty());
    EXPECT_EQ(e2e::kEndlessEps, Slurp(folder + "/endless.eps"));
    EXPECT_FALSE(fs::exists(Received())) << Slurp(Received());
    EXPECT_FALSE(Ended());
  }
}

}  // namespace
