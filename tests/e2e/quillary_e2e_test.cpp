// The main program started as its users start it, as real processes: the
// first start on a fresh profile opens its window; a later start hands its
// request to the running instance and ends without a window of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../app/app_test_env.h"
#include "../app/request_recorder.h"
#include "app/app_globals.h"
#include "app/quillary_app.h"
#include "common/file_utils.h"
#include "common/system_utils.h"
#include "e2e_testing.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/free_port.h"

namespace {

using quillary::testing::RunUntil;

// One started quillary.
class CProgram {
 public:
  explicit CProgram(const std::string& arguments) {
    const char* dir = std::getenv("QUILLARY_PROGRAM_DIR");
    std::string line = "\"" + quillary::testing::ZPath(std::string(dir) + "/quillary") + "\"";
    if (!arguments.empty()) line += " " + arguments;
    STARTUPINFO startup;
    m_started = CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &m_process) != FALSE;
  }
  ~CProgram() {
    if (!m_started) return;
    if (!Ended()) TerminateProcess(m_process.hProcess, 9);
    WaitForSingleObject(m_process.hProcess, 5000);
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
  }
  bool Started() const { return m_started; }
  DWORD Id() const { return m_process.dwProcessId; }
  bool Ended() const { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; }
  // Runs this process's event loop (so that requests sent to its windows are
  // answered) until the program ends; its exit code, or STILL_ACTIVE.
  DWORD WaitForExit(int timeoutMs = 30000) {
    RunUntil([this] { return Ended(); }, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(m_process.hProcess, &code);
    return code;
  }
  // A published window of this program: the tagged main frame, or one with
  // that title.
  bool HasWindow(const char* title = nullptr) const {
    HWND window = title ? FindWindow(nullptr, title) : FindRunningMainFrame();
    DWORD process = 0;
    return window && GetWindowThreadProcessId(window, &process) && process == Id();
  }

 private:
  bool m_started = false;
  PROCESS_INFORMATION m_process;
};

class QuillaryProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    // No update check: it would reach the network.
    world.Profile().WriteProfileInt("Browser", "FirstRunUpdateCheck", 1);
    world.Profile().WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
    // The web viewer server has tests of its own; started here it would
    // outlive the test's folders.
    world.Profile().WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  }
  std::string ImporterPath() { return world.Profile().GetProfileString("Importer", "FullPath"); }

  app_test::CAppWorld world;
};

TEST_F(QuillaryProgramTest, LaterStartHandsEachRequestToTheRunningInstance) {
  // This process plays the running instance: it holds the mutex and shows
  // the tagged frame.
  HANDLE mutex = CreateMutex(nullptr, FALSE, InstanceMutexName().c_str());
  ASSERT_NE(nullptr, mutex);
  auto* running = new app_test::CRequestRecorder;

  // The later starts run in this process's working folder.
  char here[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectory(sizeof here, here), 0u);
  struct Case {
    std::string arguments;
    UINT message;  // 0: nothing handed over
    std::string handed = arguments;
  };
  const Case cases[] = {
      {"/Scanning", QLRYPOSTPARTWAINHOTSCANMESSAGE},
      {"/ZM2.Import Z:\\old\\qx6.mdb", QLRYZM2CONVERTMESSAGE},
      {"/Import Z:\\tmp\\list.txt", QLRYGLP70IMPORTMESSAGE},
      {"/Url http://example.com/Import/page.html", QLRYURLIMPORTMESSAGE},
      {"/RBX4Scanner", QLRYSENNYOUSCANNERMESSAGE},
      {"Z:\\tmp\\a.pdf Z:\\tmp\\b.pdf", QLRYCOMMANDLINEIMPORTMESSAGE},
      {"Z:\\tmp\\請求書\\請求書.pdf", QLRYCOMMANDLINEIMPORTMESSAGE},
      {"/tmp/請求書/請求書.pdf", QLRYCOMMANDLINEIMPORTMESSAGE},
      // Without "/Url" a path list: its link goes as it stands, its
      // relative name as the full path of the later start's folder.
      {"http://example.com/Import", QLRYCOMMANDLINEIMPORTMESSAGE},
      {"/url http://h/ a.txt", QLRYCOMMANDLINEIMPORTMESSAGE,
       "/url http://h/ " + std::string(here) + "\\a.txt"},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    running->received.clear();
    CProgram later(c.arguments);
    ASSERT_TRUE(later.Started());
    EXPECT_EQ(0u, later.WaitForExit());
    if (c.message) {
      ASSERT_EQ(1u, running->received.size());
      EXPECT_EQ(c.message, running->received[0].message);
      EXPECT_EQ(c.handed, running->received[0].text);
    } else {
      EXPECT_TRUE(running->received.empty());
    }
  }
  // The later starts ended before any step of their own start-up.
  EXPECT_EQ("", ImporterPath());
  CloseHandle(mutex);
}

TEST_F(QuillaryProgramTest, ComponentServerStartsEndCleanly) {
  // Alone, and with an instance running: never a window, never a request.
  for (bool running : {false, true}) {
    HANDLE mutex = nullptr;
    app_test::CRequestRecorder* recorder = nullptr;
    if (running) {
      mutex = CreateMutex(nullptr, FALSE, InstanceMutexName().c_str());
      recorder = new app_test::CRequestRecorder;
    }
    for (const char* arguments : {"/Embedding", "-Automation", "/RegServer", "/UnregServer"}) {
      CProgram program(arguments);
      ASSERT_TRUE(program.Started());
      EXPECT_EQ(0u, program.WaitForExit()) << arguments;
    }
    if (recorder) {
      EXPECT_TRUE(recorder->received.empty());
    }
    if (mutex) CloseHandle(mutex);
  }
  EXPECT_EQ("", ImporterPath());
}

TEST_F(QuillaryProgramTest, LaterStartWithoutARunningFrameShowsItsMessage) {
  // The mutex exists (the converter holds it, say) but no frame carries the
  // tag: the later start tells the user and makes no frame.
  HANDLE mutex = CreateMutex(nullptr, FALSE, InstanceMutexName().c_str());
  ASSERT_NE(nullptr, mutex);
  CProgram later("/Import Z:\\tmp\\a.txt");
  ASSERT_TRUE(later.Started());
  EXPECT_TRUE(RunUntil([&] { return later.HasWindow("Quillfile7") || later.Ended(); }, 20000));
  EXPECT_TRUE(later.HasWindow("Quillfile7"));
  EXPECT_FALSE(later.HasWindow());
  EXPECT_EQ("", ImporterPath());
  CloseHandle(mutex);
}

TEST_F(QuillaryProgramTest, FirstStartOpensItsWindowAndTakesLaterStarts) {
  if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
  CProgram first("");
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(RunUntil([&] { return first.HasWindow() || first.Ended(); }, 30000));
  ASSERT_TRUE(first.HasWindow()) << "the first start ended without its window";
  // Its start-up wrote the paths for other programs and made the work folders.
  EXPECT_NE("", ImporterPath());
  StandardFolderPaths mine = StandardFolders();
  InitStandardFolders();  // this process has the same data folder
  const std::string data = StandardFolders().data;
  StandardFolders() = mine;
  // The work folders come after the window is shown.
  auto madeWorkFolders = [&] {
    for (const char* folder : {"import", "tmp", "ocrin", "LocalDB", "ExtendedDB"})
      if (GetFolderState(data + folder) != 0) return false;
    return GetFileState(data + "ExtendedDB\\ExtendedMemo.mdb") == 0;
  };
  EXPECT_TRUE(RunUntil(madeWorkFolders, 20000));

  CProgram later("/Import Z:\\tmp\\list.txt");
  ASSERT_TRUE(later.Started());
  EXPECT_EQ(0u, later.WaitForExit());
  EXPECT_FALSE(first.Ended());
}

// The engines of recognition, analysis, video, PDF, office files, printing,
// scanning, discs, backups and downloads are opened when their work is
// first done: a start that showed its window has mapped none of them.
TEST_F(QuillaryProgramTest, AStartLoadsNoneOfTheEnginesItHasNotUsed) {
  if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
  CProgram program("");
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(RunUntil([&] { return program.HasWindow() || program.Ended(); }, 30000));
  ASSERT_TRUE(program.HasWindow()) << "the start ended without its window";
  quillary::testing::RunFor(1000);
  std::ifstream maps("/proc/" + std::to_string(program.Id()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)),
                           std::istreambuf_iterator<char>());
  ASSERT_NE(std::string::npos, mapped.find("libgtk-3")) << "the maps cannot be read";
  for (const char* engine : {"libtesseract", "libmecab", "libavcodec", "libavformat", "libpoppler",
                             "libquillary_pdf", "libzip", "libxml2", "libuchardet", "libcups",
                             "libsane", "libburn", "libisofs", "libarchive", "libcurl"})
    EXPECT_EQ(std::string::npos, mapped.find(engine)) << engine << " is loaded";
}

TEST_F(QuillaryProgramTest, AnotherUsersInstanceDoesNotMakeAStartALaterOne) {
  // This process plays the instance of another user (or of another private
  // environment): it holds the mutex and shows the tagged frame in its own
  // runtime folder.
  HANDLE mutex = CreateMutex(nullptr, FALSE, InstanceMutexName().c_str());
  ASSERT_NE(nullptr, mutex);
  auto* other = new app_test::CRequestRecorder;
  ASSERT_NE(nullptr, FindRunningMainFrame());

  // The program started with a runtime folder of its own is a first start:
  // it stays, and its start-up runs (it writes the paths for other
  // programs); nothing is handed to the other instance.
  const std::string mine = std::getenv("XDG_RUNTIME_DIR");
  const std::string theirs = world.Posix("run-of-another-user");
  std::filesystem::create_directories(theirs);
  std::filesystem::permissions(theirs, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
  CProgram first("");
  setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
  ASSERT_TRUE(first.Started());
  EXPECT_TRUE(RunUntil([&] { return !ImporterPath().empty() || first.Ended(); }, 30000));
  EXPECT_FALSE(first.Ended()) << "the start took the other runtime folder's instance for its own";
  EXPECT_NE("", ImporterPath());
  EXPECT_TRUE(other->received.empty());
  CloseHandle(mutex);
}

TEST_F(QuillaryProgramTest, WithoutAWindowSystemItSaysSoAndEndsWithOne) {
  const std::string program = std::string(std::getenv("QUILLARY_PROGRAM_DIR")) + "/quillary";
  const std::string log = world.Posix("no-display.log");
  const int status = std::system(
      ("env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' 2>'" + log + "' >/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(1, WEXITSTATUS(status));
  std::ifstream in(log);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, said.find("the window system cannot be reached")) << said;
}

TEST_F(QuillaryProgramTest, HelpWithoutAHelpFileSaysSoUnderTheProgramsCaption) {
  if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
  CProgram first("");
  ASSERT_TRUE(first.Started());
  HWND frame = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (frame = FindRunningMainFrame()) || first.Ended(); }, 30000));
  ASSERT_NE(nullptr, frame) << "the program ended without its window";
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 32781, 0));
  EXPECT_TRUE(RunUntil([&] { return first.HasWindow("Quillfile7"); }, 20000));
}

// Something listens on the port of 127.0.0.1.
bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return answered;
}

// The web viewer server the program started ends with the program when the
// system asks the program to end (a session that ends, a service stopped),
// as it does when the window is closed.
TEST_F(QuillaryProgramTest, TheWebViewerServerEndsWithTheProgramOnTheSystemsRequest) {
  if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
  e2e::UseWorldAsHome(world);
  world.Profile().WriteProfileInt("Browser", "KankyoViewerWebServer", 1);
  const int port = quillary::testing::FreeServerPort();
  ASSERT_NE(0, port);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER,
                                          "Software\\Veltrasoft\\Quillfile7\\WebViewer", 0,
                                          nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const double value = port;
  RegSetValueEx(key, "port", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), 8);
  RegCloseKey(key);
  const std::string web = std::string(std::getenv("QUILLARY_PROGRAM_DIR")) + "/quillweb";
  {
    CProgram program("");
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(RunUntil([&] { return program.HasWindow() || program.Ended(); }, 30000));
    ASSERT_TRUE(program.HasWindow()) << "the start ended without its window";
    const bool served = RunUntil([&] { return Listening(port); }, 30000);
    EXPECT_TRUE(served) << "the program started no web viewer server";
    kill(static_cast<pid_t>(program.Id()), SIGTERM);
    EXPECT_TRUE(RunUntil([&] { return program.Ended(); }, 20000));
    if (served) {
      EXPECT_TRUE(RunUntil([&] { return !Listening(port); }, 20000))
          << "the web viewer server outlived the program";
    }
  }
  // Whatever happened, no server outlives the test.
  const std::string terminate = "'" + web + "' /terminate >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(terminate.c_str()));
  RunUntil([&] { return !Listening(port); }, 20000);
}

}  // namespace
