// Window messages: the posted-message queue, sending, handles of destroyed
// windows, other threads and other processes, timers, pumping.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/frame.h>
#include <wx/thread.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/win/winerror.h"
#include "resources/demo/demo.h"
#include "tests/platform/ui/demo/demo_windows.h"
#include "tests/platform/ui/gui_testing.h"

// Drives the message layer through a recording frame whose handlers append a word for each message
// to m_seen, which the tests then compare with the expected order. Posted messages need a turning
// event loop, so the tests wait for them in RunUntil or RunFor, while a SendMessage on the same
// thread can be checked as soon as it returns. Tests that involve a second process spawn the demo
// program with this process's environment and keep the loop turning while they wait for it.
extern char** environ;

namespace {

using platform::ui::GetHwnd;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

// The event table dispatches by these numbers, so they must differ from each other and from
// WM_USER + 99, which one test uses as a message without a handler.
constexpr UINT WM_FIRST = WM_USER + 1;
constexpr UINT WM_FOLLOW = WM_USER + 2;
constexpr UINT WM_PUMPING = WM_USER + 3;
constexpr UINT WM_WHO = WM_USER + 4;
// Assigned by a test after its window exists, and the handler is still expected to answer, so the
// table entry has to follow this variable rather than its value at start-up.
UINT g_registered = 0;

// Notes every message it handles, in order.
class CRecorder : public wxFrame {
 public:
  CRecorder() : wxFrame(nullptr, wxID_ANY, "recorder") {}

  std::vector<std::string> m_seen;
  bool m_followRanBeforeFirstReturned = false;
  bool m_onUiThread = false;
  std::vector<UINT_PTR> m_timerTicks;
  bool m_killOnTick = false;

  HWND Hwnd() const { return GetHwnd(this); }

 private:
  LRESULT OnFirst(WPARAM, LPARAM) {
    m_seen.push_back("first");
    for (int i = 0; i < 3; ++i) PostMessage(Hwnd(), WM_FOLLOW, i, 0);
    // "first" is already in the list, so a size above 1 means a follow message ran inside
    // PostMessage. This holds only if WM_FIRST is the first message the window records.
    m_followRanBeforeFirstReturned = m_seen.size() > 1;
    return 0;
  }
  LRESULT OnFollow(WPARAM w, LPARAM) {
    // The number tells the posters apart: 0 to 2 come from OnFirst, 9 from OnPumping, other values
    // from the tests.
    m_seen.push_back("follow" + std::to_string(w));
    return 0;
  }
  // Pumps in the middle of its work, as a progress dialog does.
  LRESULT OnPumping(WPARAM, LPARAM) {
    m_seen.push_back("pump-start");
    // Queued behind whatever was posted earlier, so the nested pump runs those messages before
    // this one.
    PostMessage(Hwnd(), WM_FOLLOW, 9, 0);
    platform::ui::PumpWaitingMessages();
    m_seen.push_back("pump-end");
    return 0;
  }
  LRESULT OnWho(WPARAM w, LPARAM l) {
    m_onUiThread = wxThread::IsMain();
    m_seen.push_back("who" + std::to_string(w));
    // The sum lets the sender check that both parameters arrived and the result came back: 2 and 3
    // give 5, 20 and 1 give 21.
    return w + l;
  }
  LRESULT OnRegistered(WPARAM w, LPARAM) {
    m_seen.push_back("registered" + std::to_string(w));
    // Any value but 0 would do, since 0 is what a message without a handler answers.
    return 77;
  }
  LRESULT OnTimer(WPARAM id, LPARAM) {
    m_timerTicks.push_back(id);
    if (m_killOnTick) KillTimer(Hwnd(), id);
    return 0;
  }

  wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(CRecorder, wxFrame) ON_MESSAGE(WM_FIRST, CRecorder::OnFirst)
    ON_MESSAGE(WM_FOLLOW, CRecorder::OnFollow) ON_MESSAGE(WM_PUMPING, CRecorder::OnPumping)
        ON_MESSAGE(WM_WHO, CRecorder::OnWho)
            ON_REGISTERED_MESSAGE(g_registered, CRecorder::OnRegistered)
                ON_MESSAGE(WM_TIMER, CRecorder::OnTimer) wxEND_EVENT_TABLE()

                    using Messages = std::vector<std::string>;

class WindowMessages : public quillary::testing::CGuiTest {};

TEST_F(WindowMessages, PostedMessagesRunInPostingOrderAfterThePosterReturns) {
  auto* w = new CRecorder;
  ASSERT_TRUE(PostMessage(w->Hwnd(), WM_FIRST, 0, 0));
  ASSERT_TRUE(PostMessage(w->Hwnd(), WM_FOLLOW, 7, 0));
  EXPECT_TRUE(w->m_seen.empty()) << "a posted message ran inside PostMessage";
  ASSERT_TRUE(RunUntil([&] { return w->m_seen.size() == 5; }));
  // OnFirst runs while follow7 is already queued, so its own three messages line up behind 7.
  EXPECT_EQ((Messages{"first", "follow7", "follow0", "follow1", "follow2"}), w->m_seen);
  EXPECT_FALSE(w->m_followRanBeforeFirstReturned);
}

TEST_F(WindowMessages, SendRunsAtOnceAndAnswersWithTheHandlersResult) {
  auto* w = new CRecorder;
  g_registered = RegisterWindowMessage("QuillaryUiTestRegistered");
  ASSERT_NE(0u, g_registered);
  EXPECT_EQ(5, SendMessage(w->Hwnd(), WM_WHO, 2, 3));
  EXPECT_EQ(77, SendMessage(w->Hwnd(), g_registered, 4, 0));
  // No entry in the table: 0.
  EXPECT_EQ(0, SendMessage(w->Hwnd(), WM_USER + 99, 1, 1));
  EXPECT_EQ((Messages{"who2", "registered4"}), w->m_seen);
}

TEST_F(WindowMessages, MessagesToDestroyedWindowsAreDroppedAndHandlesNeverReturn) {
  auto* w = new CRecorder;
  const HWND old = w->Hwnd();
  ASSERT_TRUE(PostMessage(old, WM_FOLLOW, 1, 0));
  w->Destroy();  // the queued message finds no window
  // Destroying a frame is completed by the event loop, so the loop has to turn before the old
  // handle is tested.
  RunFor(100);
  EXPECT_EQ(nullptr, platform::ui::FromHwnd(old));
  // Clears the error first, so that the code read below can only come from the failing
  // PostMessage.
  SetLastError(0);
  EXPECT_FALSE(PostMessage(old, WM_FOLLOW, 2, 0));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
  EXPECT_EQ(0, SendMessage(old, WM_WHO, 1, 1));
  EXPECT_FALSE(IsWindow(old));

  // Created once the old window is gone, when its memory could be reused; a repeated handle would
  // let stale messages reach the wrong window.
  auto* next = new CRecorder;
  EXPECT_NE(old, next->Hwnd());
  EXPECT_TRUE(IsWindow(next->Hwnd()));
}

TEST_F(WindowMessages, UnhandledCommandAndCloseMessagesActAsTheSystemDoes) {
  platform::ui::SetResourceModule(&resources::DemoResources());
  auto* frame = new CDemoFrame;
  ASSERT_TRUE(frame->LoadFrame(resources::demo::IDR_MAINFRAME));
  // A command posted to the frame's child climbs to the frame's handler.
  ASSERT_TRUE(PostMessage(GetHwnd(frame->GetBrowser()->GetView()), WM_COMMAND,
                          resources::demo::ID_FILE_NEW, 0));
  ASSERT_TRUE(RunUntil([&] { return frame->m_log.size() >= 2; }));
  EXPECT_EQ((Messages{"startup", "frame:new"}), frame->m_log);
  // Keep the handle, not the frame pointer: closing destroys the frame, and the wait below must
  // not touch it.
  const HWND hwnd = frame->GetSafeHwnd();
  ASSERT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunUntil([&] { return !IsWindow(hwnd); }));
}

TEST_F(WindowMessages, OtherThreadsPostAndSendIntoTheUserInterfaceThread) {
  auto* w = new CRecorder;
  const HWND hwnd = w->Hwnd();
  LRESULT sent = 0;
  std::thread worker([&] {
    PostMessage(hwnd, WM_FOLLOW, 1, 0);
    sent = SendMessage(hwnd, WM_WHO, 20, 1);
  });
  ASSERT_TRUE(RunUntil([&] { return w->m_seen.size() == 2; }));
  // Join only after the loop has run: the worker's SendMessage waits for this thread to handle it,
  // so joining first would block both. The join also guarantees that sent is written, which two
  // recorded messages alone do not.
  worker.join();
  EXPECT_EQ((Messages{"follow1", "who20"}), w->m_seen);
  EXPECT_TRUE(w->m_onUiThread);
  EXPECT_EQ(21, sent);
}

TEST_F(WindowMessages, APumpingHandlerRunsLaterMessagesInOrder) {
  auto* w = new CRecorder;
  PostMessage(w->Hwnd(), WM_PUMPING, 0, 0);
  PostMessage(w->Hwnd(), WM_FOLLOW, 1, 0);
  ASSERT_TRUE(RunUntil([&] { return w->m_seen.size() == 4; }));
  // The pump finds follow1 queued first and then the 9 posted by the handler, and runs both before
  // the handler goes on to "pump-end".
  EXPECT_EQ((Messages{"pump-start", "follow1", "follow9", "pump-end"}), w->m_seen);
}

TEST_F(WindowMessages, TimersTickByIdAndStopWithKillTimerOrTheWindow) {
  auto* w = new CRecorder;
  ASSERT_EQ(16u, SetTimer(w->Hwnd(), 16, 20, nullptr));
  ASSERT_TRUE(RunUntil([&] { return w->m_timerTicks.size() >= 3; }));
  EXPECT_EQ(16u, w->m_timerTicks.front());

  // Killed from inside its own tick: exactly one more tick.
  w->m_timerTicks.clear();
  w->m_killOnTick = true;
  ASSERT_TRUE(RunUntil([&] { return !w->m_timerTicks.empty(); }));
  // Five periods of the 20 ms timer, long enough for an unwanted second tick to show.
  RunFor(100);
  EXPECT_EQ(1u, w->m_timerTicks.size());
  EXPECT_FALSE(KillTimer(w->Hwnd(), 16));

  // A window's timers end with it.
  int callbacks = 0;
  // The timer callback is a plain function pointer, so its lambda cannot capture; it reaches the
  // local count through this static pointer, which is valid only while the test runs.
  static int* counter;
  counter = &callbacks;
  auto* other = new CRecorder;
  const HWND otherHwnd = other->Hwnd();
  SetTimer(otherHwnd, 3, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++*counter; });
  ASSERT_TRUE(RunUntil([&] { return callbacks > 0; }));
  other->Destroy();
  // Lets the destruction finish before the count is taken; the next wait then spans ten periods in
  // which it must not move.
  RunFor(50);
  const int afterDestroy = callbacks;
  RunFor(100);
  EXPECT_EQ(afterDestroy, callbacks);
  EXPECT_EQ(0u, SetTimer(otherHwnd, 3, 10, nullptr));
}

// Posted messages pass the application's pre-translation; sent ones do not.
class CFilteringApp : public CWinApp {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    // TRUE ends the message here, before it reaches the window, so follow messages carrying 13
    // vanish if they pass through this filter.
    return msg->message == WM_FOLLOW && msg->wParam == 13;
  }
};

TEST_F(WindowMessages, PostedMessagesPassThePreTranslation) {
  CFilteringApp app;
  auto* w = new CRecorder;
  PostMessage(w->Hwnd(), WM_FOLLOW, 13, 0);
  PostMessage(w->Hwnd(), WM_FOLLOW, 14, 0);
  SendMessage(w->Hwnd(), WM_FOLLOW, 13, 0);
  ASSERT_TRUE(RunUntil([&] { return w->m_seen.size() == 2; }));
  RunFor(50);
  // The follow13 seen is the sent one, which ran at once and so precedes the posted 14; the posted
  // 13 was filtered out.
  EXPECT_EQ((Messages{"follow13", "follow14"}), w->m_seen);
}

TEST_F(WindowMessages, WaitCursorEndsOnEveryWayOut) {
  EXPECT_FALSE(wxIsBusy());
  try {
    CWaitCursor wait;
    EXPECT_TRUE(wxIsBusy());
    // Unwinding must run the wait cursor's destructor, which ends the busy state.
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(wxIsBusy());
}

// A second process: the demonstration program.
class CChildProcess {
 public:
  // args must hold at least the program's path, as posix_spawn does not search PATH. The argv
  // pointers refer to the strings in args, which outlive the call.
  explicit CChildProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // On failure the pid's content is unspecified, so it is set to 0, which Started and the
    // destructor take as no child.
    if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = 0;
  }
  ~CChildProcess() {
    // A child already waited for must not be signalled, since the system may have given its pid to
    // another process.
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool Started() const { return m_pid > 0; }
  // Runs the event loop while waiting, so that the child can talk to us.
  bool WaitForExit(int timeoutMs, int* code) {
    int status = 0;
    const bool done = RunUntil(
        [&] {
          // With WNOHANG, waitpid returns 0 while the child runs. It can collect a child just
          // once, so m_exited stops further calls and m_status keeps the result for later ones.
          if (!m_exited && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            m_status = status;
          }
          return m_exited;
        },
        timeoutMs);
    // A child ended by a signal has no exit code and reports -1; after a timeout *code is left as
    // it was.
    if (done && code) *code = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    return done;
  }

 private:
  pid_t m_pid = 0;
  bool m_exited = false;
  int m_status = 0;
};

// Writes the handle as lower-case hexadecimal without a prefix, so 0x1a2b becomes "1a2b".
std::string HexHandle(HWND hwnd) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
  return text;
}

TEST_F(WindowMessages, AMessageFromAnotherProcessRunsOnTheUserInterfaceThread) {
  platform::ui::SetResourceModule(&resources::DemoResources());
  auto* frame = new CDemoFrame;
  ASSERT_TRUE(frame->LoadFrame(resources::demo::IDR_MAINFRAME));
  CChildProcess child({QUILLARY_UI_DEMO, "--send-ping", HexHandle(frame->GetSafeHwnd()), "41"});
  ASSERT_TRUE(child.Started());
  int code = -1;
  ASSERT_TRUE(child.WaitForExit(20000, &code));
  // One more than the 41 passed on the command line, so the exit code shows that the ping was
  // answered.
  EXPECT_EQ(42, code);
  EXPECT_EQ(1, frame->m_pings);
  EXPECT_TRUE(frame->m_pingOnUiThread);
}

// Finds the demo program's frame among the published windows.
HWND FindDemoFrameOf(pid_t pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{static_cast<DWORD>(pid), nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        // Starts at 0 so that a window whose owner cannot be determined does not match the pid
        // sought.
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid) s->found = hwnd;
        // FALSE stops the enumeration at the first match; without one, found stays null and the
        // caller can try again.
        return s->found ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(WindowMessages, WindowsOfAnotherProcessGetSentPostedAndCloseMessages) {
  // Comes before g_demoPingMessage is used below to send the ping.
  RegisterDemoMessages();
  std::vector<std::string> args{QUILLARY_UI_DEMO};
  std::vector<char*> argv{args[0].data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ));
  // The limits are generous: a loaded machine can take long to start the
  // demo and to let it answer.
  HWND remote = nullptr;
  // The child needs time to show its frame, so the search is repeated, and the handle found is
  // kept by the assignment inside the condition.
  RunUntil([&] { return (remote = FindDemoFrameOf(pid)) != nullptr; }, 60000);
  ASSERT_NE(nullptr, remote) << "the demo's frame was not published";
  EXPECT_TRUE(platform::ui::IsRemoteHwnd(remote));
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeout(remote, g_demoPingMessage, 5, 0, SMTO_NORMAL, 30000, &answer));
  EXPECT_EQ(6u, answer);
  EXPECT_TRUE(PostMessage(remote, WM_CLOSE, 0, 0));
  int status = -1;
  const bool ended = RunUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
  if (!ended) kill(pid, SIGKILL);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(WindowMessages, TheApplicationEndsWithTheExitCodeOfItsQuitMessage) {
  CChildProcess child({QUILLARY_UI_DEMO, "--quit-after-startup", "7"});
  ASSERT_TRUE(child.Started());
  int code = -1;
  ASSERT_TRUE(child.WaitForExit(20000, &code));
  // 7 differs from both an ordinary exit's 0 and the -1 that stands for a signal or an unset code.
  EXPECT_EQ(7, code);
}

}  // namespace
