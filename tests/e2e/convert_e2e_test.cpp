// An older desktop converted by the real quillconv and then opened in the
// real quillary, both started under the test display with a private home:
// the converter's dialog lists the desktop registered for the older
// version, its convert button starts the conversion, and the converted desktop's
// picture is then shown by the main program. While the old file's reader
// takes long, both converters show their progress, whose bar pulses, and
// take a click on its Cancel, and nothing is written; the bar moves as the
// folders of an older desktop are converted. Screenshots in
// "screenshots/convert".
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "common/file_utils.h"
#include "converter/convert_result.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/ui/winuser.h"
#include "tests/converter/fixtures.h"
#include "tests/converter/slow_reader.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using e2e::Rgb;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr Rgb kBlue = {40, 80, 220};
constexpr char kConverterTitle[] = "データベースコンバーター v.7.0";
// The conversions' progress window, as the window system names it (UTF-8).
const std::string kProgressTitle = reinterpret_cast<const char*>(u8"コンバート中です。");

struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/convert") {}
};

void SetText(const char* keyPath, const std::string& name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

bool StartProcess(const std::string& program, PROCESS_INFORMATION* process) {
  std::string line = "\"" + quillary::testing::ZPath(program) + "\"";
  STARTUPINFO startup{};
  return CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       process);
}

void EndProcess(PROCESS_INFORMATION& process) {
  if (!RunUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 10000))
    TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 5000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

class ConvertProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
    ASSERT_NE(nullptr, std::getenv("QUILLARY_PROGRAM_DIR"));
    e2e::UseWorldAsHome(world);
    folder = world.Posix("docs/Old");
    fs::create_directories(folder);
    ASSERT_NO_FATAL_FAILURE(MakeOlderDesktop());
  }
  void TearDown() override {
    if (mainStarted) e2e::CloseProgram(mainProcess, frame);
    CGuiTest::TearDown();
  }

  // A desktop of the version before this one: its management file with one
  // blue picture, registered in that version's key, and that version's
  // local database folder.
  void MakeOlderDesktop() {
    img::CImage picture;
    ASSERT_EQ(0, img::CImage::Create(300, 240, 24, picture));
    ASSERT_EQ(0, img::Fill(picture,
                           static_cast<img::Colour>((kBlue.b << 16) | (kBlue.g << 8) | kBlue.r)));
    ASSERT_EQ(0, img::SaveFile(folder + "/photo.jpg", picture, img::kFormatJpeg, 24, 90, 0));
    ASSERT_EQ(0, img::Resize(picture, 160, 128, 2));
    std::vector<std::uint8_t> thumb;
    ASSERT_EQ(0, img::SaveMemory(picture, img::kFormatJpeg, 24, 90, thumb));
    quillary::testing::MgmtDesktop m;
    m.version = 5;
    m.folders = {{1, "", true, 0}};
    m.items = {{10, 1, "photo", "jpg", 5}};
    m.thumbs = {{10, quillary::testing::JetBytes(thumb.begin(), thumb.end())}};
    m.positions = {{10, {20, 20}}};
    quillary::testing::WriteMgmtFile(folder + "/qx5.mdb", m);
    SetText("Software\\Veltrasoft\\Quillfile6\\Browser", "LocalDesktopPath0",
            world.Win("docs\\Old\\qx5.mdb"));
    SetText("Software\\Veltrasoft\\Quillfile6\\Browser", "LocalDesktopLocalDBName0",
            "Local001.mdb");
    std::string maker;
    ASSERT_TRUE(GetMakerDataFolder(maker));
    std::string olderLocal;
    ASSERT_TRUE(
        platform::fs::ToPosixPath(maker + "\\Quillary6\\LocalDB\\Local001.mdb", olderLocal));
    fs::create_directories(fs::path(olderLocal).parent_path());
    std::ofstream(olderLocal) << "";
  }

  std::optional<POINT> Locate(Rgb colour, RECT area) {
    CScreen screen;
    return screen.Find(colour, area);
  }
  std::string Shot(const std::string& name) {
    CScreen screen;
    const std::string path = screen.Save(name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }

  // The pixels of the progress window's bar (7, 45, 226 x 9 of its 240 x
  // 79 dialog units), empty when the window is not shown.
  std::vector<guchar> BarPixels() {
    int left = 0, top = 0, width = 0, height = 0;
    if (!windows.ClientOrigin(kProgressTitle, &left, &top, &width, &height)) return {};
    const int x = left + width * 7 / 240, y = top + height * 45 / 79;
    const int w = width * 226 / 240, h = height * 9 / 79;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
    if (!shot) return {};
    std::vector<guchar> pixels;
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* data = gdk_pixbuf_get_pixels(shot);
    for (int row = 0; row < h; ++row)
      pixels.insert(pixels.end(), data + row * stride, data + row * stride + w * channels);
    g_object_unref(shot);
    return pixels;
  }
  // Whether the bar looks different `ms` later: it moved.
  bool BarMovesWithin(int ms, const std::string& shot) {
    const std::vector<guchar> before = BarPixels();
    Shot(shot + "_bar_before");
    RunFor(ms);
    const std::vector<guchar> after = BarPixels();
    Shot(shot + "_bar_after");
    return !before.empty() && !after.empty() && before != after;
  }
  // Waits for the progress window and clicks its Cancel button (centred,
  // near its bottom: 59, 14 high of its 79 units); false when no progress
  // window came. Before the click its bar must move while the reader
  // keeps the run waiting.
  bool CancelProgress() {
    int left = 0, top = 0, width = 0, height = 0;
    if (!RunUntil(
            [&] { return windows.ClientOrigin(kProgressTitle, &left, &top, &width, &height); },
            20000))
      return false;
    RunFor(1000);
    Shot("progress_while_reading");
    EXPECT_TRUE(BarMovesWithin(1000, "reading")) << "the progress shows no sign of life";
    input.Click(POINT{left + width / 2, top + height * 66 / 79});
    return true;
  }
  bool ProgressShown() {
    int left = 0, top = 0;
    return windows.ClientOrigin(kProgressTitle, &left, &top);
  }
  // The files of the desktop's folder.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }

  static constexpr RECT kPane{236, 96, 1150, 870};
  // The converter dialog's convert button, the dialog centred on the screen.
  static constexpr POINT kConvertButton{710, 659};

  app_test::CAppWorld world;
  e2e::CInput input;
  e2e::CXInput windows;
  std::string folder;
  bool mainStarted = false;
  PROCESS_INFORMATION mainProcess{};
  HWND frame = nullptr;
};

TEST_F(ConvertProgramTest, AConvertedDesktopOpensInTheMainProgram) {
  // The converter: its dialog, centred on the screen, shows the older
  // desktop; a click on its convert button starts it, and the end of the
  // conversion is told.
  PROCESS_INFORMATION converter{};
  ASSERT_TRUE(
      StartProcess(std::string(std::getenv("QUILLARY_PROGRAM_DIR")) + "/quillconv", &converter));
  HWND dialog = nullptr;
  ASSERT_TRUE(
      RunUntil([&] { return (dialog = FindWindow(nullptr, kConverterTitle)) != nullptr; }, 30000));
  RunFor(2500);  // the fade-in
  Shot("converter");
  input.Click(kConvertButton);
  RunFor(1500);
  Shot("converting");
  const std::string converted = folder + "/qx7.mdb";
  EXPECT_TRUE(RunUntil([&] { return fs::exists(converted); }, 30000)) << Shot("not_converted");
  RunFor(1500);
  Shot("converted_message");
  input.Key("Return", false, 1000);  // the message that the conversion ended
  Shot("converter_after");
  if (HWND still = FindWindow(nullptr, kConverterTitle)) PostMessage(still, WM_CLOSE, 0, 0);
  EndProcess(converter);
  // The new desktop was registered for the main program.
  const std::string registered =
      world.Profile().GetProfileString("Browser", "LocalDesktopPath0", "");
  ASSERT_EQ(world.Win("docs\\Old\\qx7.mdb"), registered);

  // The main program opens it as its current desktop: the picture is shown.
  CProfile& profile = world.Profile();
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", registered.c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  ASSERT_TRUE(e2e::StartProgramProcess("", &mainProcess));
  mainStarted = true;
  ASSERT_TRUE(RunUntil(
      [&] {
        frame = FindRunningMainFrame();
        return frame || WaitForSingleObject(mainProcess.hProcess, 0) == WAIT_OBJECT_0;
      },
      60000));
  ASSERT_NE(nullptr, frame) << "the program ended without its window";
  EXPECT_TRUE(RunUntil([&] { return Locate(kBlue, kPane).has_value(); }, 20000))
      << "the converted picture is not shown; see " << Shot("not_shown");
  RunFor(2500);
  Shot("opened");
}

// The old file's reader never answers: the converter's progress is on the
// screen while it waits, a click on its Cancel ends the conversion, which
// is told as cut short, and nothing is written or registered.
TEST_F(ConvertProgramTest, AReadCancelledFromTheProgressLeavesNothing) {
  quillary::testing::CSlowReaderFolder programs("qx5.mdb");
  programs.Use();
  const std::set<std::string> before = Files();
  PROCESS_INFORMATION converter{};
  ASSERT_TRUE(StartProcess(programs.Real() + "/quillconv", &converter));
  ASSERT_TRUE(RunUntil([&] { return FindWindow(nullptr, kConverterTitle) != nullptr; }, 30000));
  RunFor(2500);  // the fade-in
  input.Click(kConvertButton);
  EXPECT_TRUE(CancelProgress()) << "no progress while the old file is read; see "
                                << Shot("no_progress");
  // The progress goes before the message that the conversion was cut short.
  EXPECT_TRUE(RunUntil([&] { return !ProgressShown(); }, 10000))
      << "the progress took no click; see " << Shot("progress_stays");
  RunFor(1500);
  Shot("cancelled_message");
  input.Key("Return", false, 1000);  // the message that the conversion was cut short
  if (HWND still = FindWindow(nullptr, kConverterTitle)) PostMessage(still, WM_CLOSE, 0, 0);
  EndProcess(converter);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ("", world.Profile().GetProfileString("Browser", "LocalDesktopPath0", ""));
}

// The same for the command-line converter: its progress is on the screen
// while the read waits, a click on its Cancel ends it with the cancel's
// code, and the new files its caller made are as they were, with nothing
// beside them.
TEST_F(ConvertProgramTest, TheCommandLineConverterCancelledWhileReadingLeavesTheFiles) {
  quillary::testing::CSlowReaderFolder programs("qx5.mdb");
  programs.Use();
  std::ofstream(folder + "/local.mdb") << "";
  for (const char* name : {"qx7.mdb", "qx7thumb.mdb"})
    fs::copy_file(programs.Real() + "/db/" + name, folder + "/" + name);
  const std::vector<unsigned char> main = quillary::testing::ReadBytes(folder + "/qx7.mdb");
  const std::vector<unsigned char> thumb = quillary::testing::ReadBytes(folder + "/qx7thumb.mdb");
  const std::set<std::string> before = Files();
  const std::string program = quillary::testing::ZPath(programs.Real() + "/quillconvcmd");
  std::string line = "\"" + program + "\" " + quillary::testing::ZPath(folder) + "\\";
  STARTUPINFO startup{};
  PROCESS_INFORMATION converter{};
  ASSERT_TRUE(CreateProcess(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &converter));
  EXPECT_TRUE(CancelProgress()) << "no progress while the old file is read; see "
                                << Shot("cmd_no_progress");
  const bool ended =
      RunUntil([&] { return WaitForSingleObject(converter.hProcess, 0) == WAIT_OBJECT_0; }, 20000);
  EXPECT_TRUE(ended) << "the converter did not end; see " << Shot("cmd_still_running");
  DWORD code = 0;
  if (ended) {
    ASSERT_TRUE(GetExitCodeProcess(converter.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(CONVERT_CANCELLED & 0xFF));
  } else {
    TerminateProcess(converter.hProcess, 9);
  }
  WaitForSingleObject(converter.hProcess, 5000);
  CloseHandle(converter.hThread);
  CloseHandle(converter.hProcess);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(quillary::testing::ReadBytes(folder + "/qx7.mdb"), main);
  EXPECT_EQ(quillary::testing::ReadBytes(folder + "/qx7thumb.mdb"), thumb);
}

// An older desktop of the stack model holds a database file in each of
// its folders, which the reader takes a while over: while they are read
// one after the other the progress bar moves with the folders done, and
// the conversion ends converted.
TEST_F(ConvertProgramTest, TheBarMovesAsTheFoldersOfAnOlderDesktopAreConverted) {
  // Only that desktop is registered, for the version that kept them.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile6"));
  const std::string stack = world.Posix("docs/Stack");
  for (const char* sub : {"", "/a", "/b", "/c", "/d"}) {
    fs::create_directories(stack + sub);
    quillary::testing::StackFolder f;
    f.docs = {{1, "memo.txt", "txt"}};
    quillary::testing::WriteStackFolder(stack + sub, f);
    std::ofstream(stack + sub + "/memo.txt") << "memo\r\n";
  }
  SetText("Software\\Veltrasoft\\Quillfile\\Browser", "DesktopHistory0",
          world.Win("docs\\Stack\\"));
  // Each folder's file is read 2 s late.
  quillary::testing::CSlowReaderFolder programs("NoFileHasThisName", 2);
  programs.Use();
  PROCESS_INFORMATION converter{};
  ASSERT_TRUE(StartProcess(programs.Real() + "/quillconv", &converter));
  ASSERT_TRUE(RunUntil([&] { return FindWindow(nullptr, kConverterTitle) != nullptr; }, 30000));
  RunFor(2500);  // the fade-in
  input.Click(kConvertButton);
  EXPECT_TRUE(RunUntil([&] { return ProgressShown(); }, 20000))
      << "no progress; see " << Shot("stack_no_progress");
  RunFor(500);
  EXPECT_TRUE(BarMovesWithin(3000, "stack")) << "the bar stands still";
  EXPECT_TRUE(RunUntil([&] { return fs::exists(stack + "/qx7.mdb"); }, 60000))
      << "not converted; see " << Shot("stack_not_converted");
  RunFor(1500);
  Shot("stack_converted");
  input.Key("Return", false, 1000);  // the message that the conversion ended
  if (HWND still = FindWindow(nullptr, kConverterTitle)) PostMessage(still, WM_CLOSE, 0, 0);
  EndProcess(converter);
}

}  // namespace
