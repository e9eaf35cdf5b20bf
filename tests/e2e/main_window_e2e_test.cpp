// The real quillary under a window manager on a display of its own, with a
// private home, as a user runs it: what it writes to its error output while
// its window comes up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "tests/platform/ui/gui_testing.h"

// After the app headers, which bring the window types.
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
    profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
    profile.WriteProfileInt("Browser", "MainFrameWidth", 900);
    profile.WriteProfileInt("Browser", "MainFrameHeight", 700);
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
    const int saved = dup(STDERR_FILENO);
    const int file = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    started = e2e::StartProgramProcess("", &process);
    dup2(saved, STDERR_FILENO);
    close(saved);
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
};

// The toolkit reports faults of its own (a widget given a negative size,
// say) as CRITICAL or WARNING lines on the error output.
TEST_F(MainWindowTest, TheStartWritesNoToolkitFault) {
  const std::string errors = world.Posix("stderr.txt");
  ASSERT_NO_FATAL_FAILURE(StartWritingErrorsTo(errors));
  e2e::CloseProgram(process, frame);
  started = false;
  std::ifstream in(errors);
  std::string line, faults;
  while (std::getline(in, line)) {
    for (const char* mark : {"-CRITICAL **", "Gtk-WARNING **", "Gdk-WARNING **"})
      if (line.find(mark) != std::string::npos) faults += line + "\n";
  }
  EXPECT_EQ("", faults);
}

}  // namespace
