// quillconv started as a program: with the main program's single-instance
// mutex held it says so and ends; without, its dialog stays up.
#include <gtest/gtest.h>

#include "platform/ipc/ipc.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/ui/winuser.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(Quillconv, RefusesBesideTheMainProgramAndRunsAlone) {
  const struct {
    const char* name;
    bool mainProgramRunning;
  } cases[] = {{"second_instance", true}, {"alone", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE mutex =
        c.mainProgramRunning ? CreateMutex(nullptr, FALSE, "VLTQuillfile4Inst") : nullptr;
    std::string line = "\"" + quillary::testing::ZPath(QUILLCONV) + "\"";
    STARTUPINFO startup{};
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process));
    HWND box = nullptr;
    ASSERT_TRUE(quillary::testing::RunUntil(
        [&] { return (box = FindWindow(nullptr, "データベースコンバーター v.7.0")) != nullptr; },
        20000));
    // The message closed, the program ends only when the message was all
    // it had to show.
    PostMessage(box, WM_CLOSE, 0, 0);
    const bool ended = quillary::testing::RunUntil(
        [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 5000);
    EXPECT_EQ(ended, c.mainProgramRunning);
    if (!ended) TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (mutex) CloseHandle(mutex);
  }
}

}  // namespace
