// Files dropped into the real quillary from another program, under a window
// manager on a display of its own, with a private home and real X input:
// the other program is a plain GTK 3 window that drags "text/uri-list" as a
// file manager does (uri_drag_source). A right-button drop on the document
// pane asks with the drop menu; its copy imports the files, its cancel
// imports nothing, and either way the other program is told the drag's end
// and the desktop keeps no import record. Repeated many times with every
// processor kept busy, as on a loaded machine. Screenshots in
// "screenshots/drop_in".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/process/process.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

// After the app headers, which bring the window types.
#include "e2e_desktop.h"
#include "e2e_rows.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr const char* kFrameTitle = "Quillary v.7.0";
constexpr e2e::Rgb kRed = {220, 40, 40};
// Where the other program's window stands on the screen, and its colour.
constexpr POINT kSource = {1100, 100};
constexpr e2e::Rgb kSourceColour = {0, 255, 255};

// Every processor kept busy by a loop of its own, until the object
// goes or at most `seconds` have passed.
class CBusyProcessors {
 public:
  explicit CBusyProcessors(int seconds) {
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (unsigned i = 0; i < count; ++i)
      m_threads.emplace_back([this, end] {
        volatile unsigned long spin = 0;
        while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
          for (int k = 0; k < 100000; ++k) spin = spin + 1;
      });
  }
  ~CBusyProcessors() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
  }
  CBusyProcessors(const CBusyProcessors&) = delete;
  CBusyProcessors& operator=(const CBusyProcessors&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

class DropInProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
    e2e::UseWorldAsHome(world);
    folder = world.Posix("docs/Filing");
    fs::create_directories(folder);
    fs::create_directories(world.Posix("outside"));
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    rootNo = root.FolderNo;
    // A picture of its own colour, so that the test sees the pane shown.
    ASSERT_NO_FATAL_FAILURE(
        e2e::AddPictureDocument(TheFilingStore(), rootNo, folder,
                                e2e::Picture{"red", "png", img::kFormatPng, 400, 300, kRed}));
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(world.Profile(), world.Win("docs\\Filing\\qx7.mdb"), 1000, 760);
    started = e2e::StartProgramWritingErrorsTo(world.Posix("stderr.txt"), &process);
    ASSERT_TRUE(started);
    RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000);
    ASSERT_NE(nullptr, frame) << Shot("start_failed");
    ASSERT_TRUE(RunUntil([&] { return input.ClientOrigin(kFrameTitle, &origin); }, 20000))
        << "the main window is not on the screen; see " << Shot("no_frame");
    RunFor(2500);  // the splash closes on its timer
    ASSERT_TRUE(input.ClientOrigin(kFrameTitle, &origin));
    // The desktop's own folder.
    input.Click(POINT{origin.x + 97, origin.y + 225});
    ASSERT_TRUE(RunUntil([&] { return Screen().Find(kRed, Pane()).has_value(); }, 20000))
        << "the pane shows no document; see " << Shot("no_pictures");
  }
  void TearDown() override {
    EndSource();
    if (started && !Ended()) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }
  // The ended program's exit code (128 and a signal's number for a signal)
  // and the last of what it wrote on its error output.
  std::string HowItEnded() {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::ifstream in(world.Posix("stderr.txt"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 2000) text = text.substr(text.size() - 2000);
    return "exit code " + std::to_string(code) + ", its error output ends:\n" + text;
  }
  e2e::CScreen Screen() { return e2e::CScreen("screenshots/drop_in"); }
  std::string Shot(const std::string& name) { return Screen().Save(name); }
  // The document pane, on the screen.
  RECT Pane() const { return RECT{origin.x + 236, origin.y + 96, origin.x + 990, origin.y + 740}; }
  std::vector<e2e::Row> Rows() { return e2e::ReadRows(folder + "/qx7.mdb"); }
  bool HasRow(const std::string& title) {
    for (const e2e::Row& row : Rows())
      if (row.title == title && row.folder == rootNo) return true;
    return false;
  }
  // The import records in the desktop's settings folder.
  std::vector<std::string> IntentRecords() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder + "/_qx7setting", error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("intent-", 0) == 0) names.push_back(name);
    }
    return names;
  }

  // The steps the other program wrote so far ("dragging", "ended").
  int Steps(const std::string& step) const {
    std::ifstream in(mark);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == step ? 1 : 0;
    return n;
  }
  // Starts the other program with files of its own to drag, and waits for
  // its window.
  bool StartSource(const std::vector<std::string>& files) {
    EndSource();
    mark = world.Posix("source_steps.txt");
    fs::remove(mark);
    std::string line =
        platform::process::QuoteArgument(std::string(getenv("QUILLARY_PROGRAM_DIR")) +
                                         "/../tests/uri_drag_source") +
        " " + std::to_string(kSource.x) + " " + std::to_string(kSource.y);
    for (const std::string& file : files) line += " " + platform::process::QuoteArgument(file);
    setenv("URI_SOURCE_MARK", mark.c_str(), 1);
    STARTUPINFO startup;
    const bool begun = CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &source);
    unsetenv("URI_SOURCE_MARK");
    if (!begun) return false;
    sourceRunning = true;
    const RECT area{kSource.x, kSource.y, kSource.x + 120, kSource.y + 120};
    return RunUntil(
        [&] { return Steps("shown") > 0 && Screen().Count(kSourceColour, area) > 10000; }, 30000);
  }
  void EndSource() {
    if (!sourceRunning) return;
    TerminateProcess(source.hProcess, 0);
    WaitForSingleObject(source.hProcess, 5000);
    CloseHandle(source.hThread);
    CloseHandle(source.hProcess);
    sourceRunning = false;
  }
  // Two files of another program's folder, of names no round used before.
  std::vector<std::string> OutsideFiles(int round) {
    const std::string stem = world.Posix("outside/r" + std::to_string(round));
    {
      std::ofstream note(stem + "note.txt");
      for (int line = 0; line < 200; ++line)
        note << "note of round " << round << ", line " << line << "\n";
    }
    img::CImage picture;
    EXPECT_EQ(0, img::CImage::Create(600, 400, 24, picture));
    EXPECT_EQ(0, img::Fill(picture, static_cast<img::Colour>(0x30a060)));
    EXPECT_EQ(0, img::SaveFile(stem + "pic.png", picture, img::kFormatPng, 24, 0, 0));
    return {stem + "note.txt", stem + "pic.png"};
  }
  // The files dragged with the right button from the other program onto
  // an empty place of the pane; false when the drop menu never came.
  bool DropWithTheMenu() {
    const int popups = x.ShownPopups();
    input.Drag(POINT{kSource.x + 60, kSource.y + 60}, POINT{origin.x + 620, origin.y + 380}, 3);
    return RunUntil([&] { return x.ShownPopups() > popups; }, 10000);
  }

  app_test::CAppWorld world;
  e2e::CXInput x;
  e2e::CInput input;
  std::string folder;
  LONG rootNo = 0;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
  POINT origin{};
  std::string mark;
  PROCESS_INFORMATION source{};
  bool sourceRunning = false;
};

// Two files dragged in with the right button and copied by the drop menu,
// fifty times over on a busy machine: each time the program lives on, both
// files become documents of the shown folder, the other program is told
// that its drag ended, and no import record stays behind. A drop whose
// menu is cancelled imports nothing and leaves no record either.
TEST_F(DropInProgramTest, FilesOfAnotherProgramCopiedByTheDropMenuEveryTimeOnABusyMachine) {
  constexpr int kRounds = 50;
  CBusyProcessors busy(500);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::string> files = OutsideFiles(round);
    ASSERT_TRUE(StartSource(files))
        << "the other program's window did not come up; see " << Shot("no_source");
    ASSERT_TRUE(DropWithTheMenu())
        << "no drop menu (" << Steps("dragging") << " drags begun); see " << Shot("no_menu");
    // The files are here: the other program's drag is over while the menu
    // waits for the choice.
    EXPECT_TRUE(RunUntil([&] { return Steps("ended") > 0; }, 5000))
        << "the other program is still in its drag while the drop menu is open";
    input.Key("c", false, 300);
    const std::string note = "r" + std::to_string(round) + "note";
    const std::string pic = "r" + std::to_string(round) + "pic";
    const bool imported = RunUntil([&] { return Ended() || (HasRow(note) && HasRow(pic)); }, 30000);
    ASSERT_FALSE(Ended()) << "the program died after the drop menu's copy; " << HowItEnded();
    ASSERT_TRUE(imported) << "the files were not imported; see " << Shot("not_imported");
    std::vector<std::string> left;
    EXPECT_TRUE(RunUntil([&] { return (left = IntentRecords()).empty(); }, 10000))
        << "an import record stays behind: " << left.front();
    if (HasFailure()) {
      Shot("failed_round");
      return;
    }
  }

  // The menu's cancel: nothing imported, no record, the drag told its end.
  const std::vector<std::string> files = OutsideFiles(kRounds);
  ASSERT_TRUE(StartSource(files));
  ASSERT_TRUE(DropWithTheMenu()) << "no drop menu; see " << Shot("no_menu_cancel");
  EXPECT_TRUE(RunUntil([&] { return Steps("ended") > 0; }, 5000));
  input.Key("Escape", false, 1500);
  EXPECT_FALSE(Ended());
  RunFor(1000);
  EXPECT_FALSE(HasRow("r" + std::to_string(kRounds) + "note"));
  EXPECT_TRUE(IntentRecords().empty());
  const std::vector<std::string> faults = e2e::ToolkitFaults(world.Posix("stderr.txt"));
  EXPECT_TRUE(faults.empty()) << faults.front();
}

}  // namespace
