// What the end-to-end tests of the main program share.
#pragma once

#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "app/program_hooks.h"
#include "app/quillary_app.h"
#include "common/ole_date.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"
#include "platform/win/winerror.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

namespace e2e {

// Why the main program cannot be started here as a first start: an
// instance holds the single-instance mutex of this runtime folder, so every
// start would hand its request over and end. Empty when none does. Tests
// that start the program skip with this reason instead of waiting for a
// window that never comes.
inline std::string InstanceHeldElsewhere() {
  HANDLE other = OpenMutex(MUTEX_ALL_ACCESS, FALSE, InstanceMutexName().c_str());
  if (!other) return {};
  CloseHandle(other);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(
             "another instance of the main program holds its single-instance lock in "
             "this runtime folder (") +
         (runtime ? runtime : "no XDG_RUNTIME_DIR") + "), so no start here can be a first one";
}

inline COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

// The home of the programs a test starts: the folder of |world|, its data
// folder "share"; every start past the first-run update check, and no update
// check on later starts.
inline void UseWorldAsHome(app_test::CAppWorld& world) {
  setenv("HOME", world.Posix().c_str(), 1);
  setenv("XDG_DATA_HOME", world.Posix("share").c_str(), 1);
  world.Profile().WriteProfileInt("Browser", "FirstRunUpdateCheck", 1);
  world.Profile().WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
}

// SANE's test device as the only scanner of the programs a test starts (a
// grey grid page of 120 by 160 mm at 75 dpi), and the program's scanner
// choice set to it.
inline void UseSaneTestDevice(app_test::CAppWorld& world) {
  std::filesystem::create_directories(world.Posix("sane"));
  std::ofstream(world.Posix("sane/dll.conf")) << "test\n";
  std::ofstream(world.Posix("sane/test.conf"))
      << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 75.0\n"
      << "test-picture \"Grid\"\nbr_x 120.0\nbr_y 160.0\n";
  setenv("SANE_CONFIG_DIR", world.Posix("sane").c_str(), 1);
  std::filesystem::create_directories(world.Posix("share/Veltrasoft/Quillary"));
  const std::string ini = world.Win("share\\Veltrasoft\\Quillary\\TwainScanner.ini");
  WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "1", ini.c_str());
  WritePrivateProfileString("PARTWAIN", "DEFAULT SOURCE", "test:0", ini.c_str());
}

// Registers the folder "docs\\Filing" of |world| as the only local desktop,
// opens it and answers its root folder row in |root|. Fatal failures stop
// the caller only through ASSERT_NO_FATAL_FAILURE.
inline void RegisterFilingDesktop(app_test::CAppWorld& world, FolderRecord* root) {
  CFilingStore& store = TheFilingStore();
  store.FreeDesktopRegistrations();
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = world.Win("docs\\Filing\\qx7.mdb");
  registration->LocalDBName = "Local001.mdb";
  registration->Volume = world.Win("docs\\Filing");
  ASSERT_EQ(0, store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)));
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  root->NodeKind = KIND_LOCAL_DESKTOP;
  root->RegistrationNo = 1;
  ASSERT_EQ(0, store.FindFolderByPath(nullptr, *root, false));
}

// Starts the main program of QUILLARY_PROGRAM_DIR with |arguments| (CP932,
// quoted by the caller where they need it), in the working folder
// |directory| (a Windows path; empty: this process's); false when it cannot
// be started.
inline bool StartProgramProcess(const std::string& arguments, PROCESS_INFORMATION* process,
                                const std::string& directory = "") {
  const char* dir = std::getenv("QUILLARY_PROGRAM_DIR");
  if (!dir) return false;
  std::string line = "\"" + quillary::testing::ZPath(std::string(dir) + "/quillary") + "\"";
  if (!arguments.empty()) line += " " + arguments;
  STARTUPINFO startup;
  return CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, process);
}

// Starts the main program without arguments, its error output added to the
// file |errorFile| (POSIX path); false when it cannot be started.
inline bool StartProgramWritingErrorsTo(const std::string& errorFile,
                                        PROCESS_INFORMATION* process) {
  const int saved = dup(STDERR_FILENO);
  const int file = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (saved < 0 || file < 0) {
    if (saved >= 0) close(saved);
    if (file >= 0) close(file);
    return false;
  }
  dup2(file, STDERR_FILENO);
  close(file);
  const bool started = StartProgramProcess("", process);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return started;
}

// The toolkit's fault lines in a program's error output |errorFile| (POSIX
// path): its CRITICAL and WARNING lines and its assertions, in their order.
inline std::vector<std::string> ToolkitFaults(const std::string& errorFile) {
  std::ifstream in(errorFile);
  std::vector<std::string> faults;
  for (std::string line; std::getline(in, line);) {
    for (const char* mark :
         {"-CRITICAL **", "Gtk-WARNING **", "Gdk-WARNING **", "assert", "Assert"}) {
      if (line.find(mark) != std::string::npos) {
        faults.push_back(line);
        break;
      }
    }
  }
  return faults;
}

// Starts the main program without arguments (|started| set once it runs)
// and waits up to a minute for its main frame; a fatal failure when it
// cannot be started, or ends or shows no frame within that time.
inline void StartAndAwaitFrame(PROCESS_INFORMATION& process, bool& started, HWND& frame) {
  ASSERT_NE(nullptr, std::getenv("QUILLARY_PROGRAM_DIR"));
  ASSERT_TRUE(StartProgramProcess("", &process));
  started = true;
  ASSERT_TRUE(quillary::testing::RunUntil(
      [&] {
        frame = FindRunningMainFrame();
        return frame || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
      },
      60000));
  ASSERT_NE(nullptr, frame) << "the program ended without its window";
}

// Starts the main program without arguments (|started| set once it runs)
// and waits up to a minute for its main frame and then for the end of its
// start-up restore, which it reports in a file of the test's home: from
// then on its last desktop and folder are current again (the frame is
// there long before; the restore is posted at the end of its making).
// False when it could not be started or did not get that far.
inline bool StartToFrame(PROCESS_INFORMATION& process, bool& started, HWND& frame) {
  const char* home = std::getenv("HOME");
  if (!home) return false;
  const std::string restored = std::string(home) + "/startup-restored.txt";
  std::filesystem::remove(restored);
  setenv(kHookReportVariable, quillary::testing::ZPath(restored).c_str(), 1);
  const bool begun = StartProgramProcess("", &process);
  unsetenv(kHookReportVariable);
  if (!begun) return false;
  started = true;
  quillary::testing::RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000);
  if (!frame) return false;
  return quillary::testing::RunUntil(
             [&] {
               return std::filesystem::exists(restored) ||
                      WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
             },
             60000) &&
         std::filesystem::exists(restored);
}

// The whole screen as a PNG file in the test folder's "screenshots"; its
// path, empty when it could not be taken.
inline std::string SaveScreen(const std::string& name) {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return {};
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (!shot) return {};
  std::filesystem::create_directories("screenshots");
  const std::string path = "screenshots/" + name + ".png";
  const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return saved ? path : std::string();
}

// How many colours the screen shows in an area: a window whose controls are
// drawn shows several, one never painted a single colour (black).
inline std::size_t ColoursOnScreen(int left, int top, int width, int height) {
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, width, height);
  if (!shot) return 0;
  std::set<unsigned> colours;
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert((p[0] << 16) | (p[1] << 8) | p[2]);
    }
  g_object_unref(shot);
  return colours.size();
}

// Closes the started program as its close box does, ends it when it does
// not end in time, and lets its handles go.
inline void CloseProgram(PROCESS_INFORMATION& process, HWND frame) {
  const auto ended = [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; };
  PostMessage(frame, WM_CLOSE, 0, 0);
  quillary::testing::RunUntil(ended, 20000);
  if (!ended()) TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 5000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace e2e
