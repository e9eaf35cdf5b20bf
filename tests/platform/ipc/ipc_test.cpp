#include "platform/ipc/ipc.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/internal.h"
#include "platform/ipc/mapping.h"
#include "platform/ipc/wire.h"
#include "platform/win/hwnd.h"
#include "tests/platform/ipc/roles.h"
#include "tests/platform/ipc/test_child.h"
#include "tests/support/blocked_thread.h"

namespace {

using platform::ipc::CIncomingMessage;
using platform::ipc::IncomingKind;
using quillary::testing::CTestChild;
using quillary::testing::WaitUntil;

HWND OwnWindow(std::uint32_t number) {
  return platform::win::MakeWindowHandle(static_cast<std::uint32_t>(getpid()), number);
}

// Publishes a window of this process for the length of a test.
class CPublished {
 public:
  CPublished(HWND hwnd, const char* className, const char* title) : m_hwnd(hwnd) {
    EXPECT_TRUE(platform::ipc::PublishWindow(hwnd, className, title)) << GetLastError();
  }
  ~CPublished() { platform::ipc::UnpublishWindow(m_hwnd); }

 private:
  HWND m_hwnd;
};

HWND WaitForServer(CTestChild& child) {
  HWND found = nullptr;
  WaitUntil(10000, [&] {
    found = FindWindow(quillary::testing::kServerClass, nullptr);
    return found && platform::win::WindowProcessId(found) == static_cast<DWORD>(child.Pid());
  });
  return found;
}

TEST(RegisteredMessages, OneNumberPerNameRegardlessOfCase) {
  UINT a = RegisterWindowMessage("QTestRegistered");
  UINT b = RegisterWindowMessage("qtestREGISTERED");
  UINT other = RegisterWindowMessage("QTestRegisteredOther");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  EXPECT_EQ("QTestRegistered", platform::ipc::RegisteredMessageName(a));
  EXPECT_EQ(a, platform::ipc::FindRegisteredMessage("QTESTREGISTERED"));
  EXPECT_EQ("", platform::ipc::RegisteredMessageName(0x0400));
  EXPECT_EQ(0u, platform::ipc::FindRegisteredMessage("QTestNeverRegistered"));
  EXPECT_EQ(0u, RegisterWindowMessage(""));
}

TEST(WireFrames, RefusesEverySizeButTheRequiredOne) {
  using namespace platform::ipc::wire;
  Frame named;
  named.kind = Kind::kSend;
  named.requestId = 9;
  named.window = 3;
  named.name = "QLRYURLIMPORTMESSAGE";
  named.wParam = 12;
  named.lParam = -5;
  std::string good = Encode(named);
  auto decoded = Decode(good);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(named.name, decoded->name);
  EXPECT_EQ(3u, decoded->window);
  EXPECT_EQ(12u, decoded->wParam);
  EXPECT_EQ(-5, decoded->lParam);

  Frame reply;
  reply.kind = Kind::kReply;
  Frame numberedHigh;
  numberedHigh.kind = Kind::kPost;
  numberedHigh.number = 0xC123;  // a registered number without its name
  Frame both = named;
  both.number = 0x400;
  std::string badMagic = good;
  badMagic[0] ^= 1;
  std::string nameLonger = good;
  nameLonger[kMessageFixedSize - 2] += 1;  // the name-length field
  std::string unknownKind = good;
  unknownKind[6] = 9;
  const std::string kBad[] = {
      good.substr(0, good.size() - 1),
      good + "x",
      badMagic,
      nameLonger,
      unknownKind,
      Encode(reply) + "1234",
      Encode(numberedHigh),
      Encode(both),
      std::string(3, '\0'),
  };
  for (const std::string& bytes : kBad) EXPECT_FALSE(Decode(bytes)) << bytes.size() << " bytes";
}

TEST(WindowDirectory, FindsWindowsOfOtherProcessesByClassTitleAndProperty) {
  HWND first = OwnWindow(11);
  HWND second = OwnWindow(12);
  CPublished a(first, "QTestFrame", "Quillary v.7.0");
  CPublished b(second, "QTestOther", "\x8F\x91\x97\xDE");  // "書類"
  ASSERT_TRUE(SetProp(first, "VLTQuillfile4Tag", reinterpret_cast<HANDLE>(1)));

  CTestChild child({"serve", "pump"});
  HWND server = WaitForServer(child);
  ASSERT_TRUE(server);

  std::vector<HWND> order;
  EnumWindows(
      [](HWND hwnd, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&order));
  EXPECT_EQ((std::vector<HWND>{first, second, server}), order);

  EXPECT_EQ(first, FindWindow("qtestframe", nullptr));
  EXPECT_EQ(second, FindWindow(nullptr, "\x8F\x91\x97\xDE"));
  EXPECT_EQ(nullptr, FindWindow("QTestFrame", "other title"));
  EXPECT_EQ(first, quillary::testing::FindWindowWithProperty("vltquillfile4tag"));
  EXPECT_EQ(reinterpret_cast<HANDLE>(77), GetProp(server, "QTestServerTag"));
  EXPECT_FALSE(SetProp(server, "Mine", reinterpret_cast<HANDLE>(1)));

  DWORD pid = 0;
  EXPECT_EQ(static_cast<DWORD>(child.Pid()), GetWindowThreadProcessId(server, &pid));
  EXPECT_EQ(static_cast<DWORD>(child.Pid()), pid);
  EXPECT_TRUE(IsWindow(server));

  // A process that dies leaves no window behind.
  child.Kill();
  EXPECT_FALSE(IsWindow(server));
  EXPECT_EQ(nullptr, FindWindow(quillary::testing::kServerClass, nullptr));
  EXPECT_EQ(nullptr, GetProp(server, "QTestServerTag"));
}

TEST(WindowDirectory, PropertiesOfThisProcessFollowTheWindow) {
  HWND hwnd = OwnWindow(13);
  ASSERT_TRUE(SetProp(hwnd, "Before", reinterpret_cast<HANDLE>(5)));
  CPublished published(hwnd, "QTestProps", "t");
  EXPECT_EQ(reinterpret_cast<HANDLE>(5), GetProp(hwnd, "before"));
  EXPECT_EQ(reinterpret_cast<HANDLE>(5), RemoveProp(hwnd, "BEFORE"));
  EXPECT_EQ(nullptr, GetProp(hwnd, "Before"));
  EXPECT_TRUE(IsWindow(hwnd));
  platform::ipc::UnpublishWindow(hwnd);
  EXPECT_FALSE(IsWindow(hwnd));
}

// A later start finds the running frame by its property, asks it to come to
// the front, and hands it a long Japanese text through a shared block and a
// synchronous send; the frame receives it exactly once and the block is gone
// afterwards.
TEST(HandOver, TextReachesTheTaggedWindowOnceThroughSharedMemory) {
  UINT message = RegisterWindowMessage("QLRYCOMMANDLINEIMPORTMESSAGE");
  HWND frame = OwnWindow(1);
  CPublished published(frame, "QTestFrame", "Quillary v.7.0");
  ASSERT_TRUE(SetProp(frame, "VLTQuillfile4Tag", reinterpret_cast<HANDLE>(1)));

  CTestChild child({"handover"});
  ASSERT_TRUE(child.Started());
  std::vector<std::string> texts;
  std::vector<WPARAM> blocks;
  DWORD frontFlags = 0;
  auto handler = [&](const CIncomingMessage& m) -> LRESULT {
    EXPECT_EQ(frame, m.Window());
    EXPECT_EQ(static_cast<DWORD>(child.Pid()), m.SenderProcessId());
    if (m.Kind() == IncomingKind::kBringToFront) {
      frontFlags = m.FrontFlags();
      return 0;
    }
    EXPECT_EQ(IncomingKind::kSent, m.Kind());
    if (m.Message() != message) return 0;
    blocks.push_back(m.WParam());
    texts.push_back(
        quillary::testing::ReadSharedBlock("ZM3SHAREDFILE" + std::to_string(m.WParam())));
    return 1;
  };
  std::optional<int> exitCode;
  WaitUntil(30000, [&] {
    platform::ipc::PumpIncoming(50, handler);
    exitCode = child.WaitExit(0);
    return exitCode.has_value();
  });
  platform::ipc::PumpIncoming(50, handler);

  EXPECT_EQ(0, exitCode.value_or(-1));
  ASSERT_EQ(1u, texts.size());
  std::string expected = quillary::testing::MakeJapaneseText(100 * 1024);
  EXPECT_EQ(expected.size(), texts[0].size());
  EXPECT_TRUE(expected == texts[0]);
  EXPECT_EQ(platform::ipc::kFrontRestoreIfMinimized | platform::ipc::kFrontForeground |
                platform::ipc::kFrontLastActivePopup,
            frontFlags);
  std::string used = "ZM3SHAREDFILE" + std::to_string(blocks[0]);
  EXPECT_EQ(nullptr, OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, used.c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(RemoteMessages, PostedMessagesArriveInOrderAndUnknownNamesAreDropped) {
  constexpr int kCount = 300;
  UINT ordered = RegisterWindowMessage("QTestOrdered");
  UINT done = RegisterWindowMessage("QTestDone");
  HWND target = OwnWindow(2);
  CPublished published(target, "QTestPostTarget", "posts");

  CTestChild child({"post", std::to_string(kCount)});
  std::vector<WPARAM> sequence;
  std::vector<UINT> others;
  bool finished = false;
  auto handler = [&](const CIncomingMessage& m) -> LRESULT {
    if (m.Message() == ordered) {
      EXPECT_EQ(IncomingKind::kPosted, m.Kind());
      EXPECT_EQ(-static_cast<LPARAM>(m.WParam()), m.LParam());
      sequence.push_back(m.WParam());
      return 0;
    }
    if (m.Message() == done) {
      finished = true;
      return 4242;
    }
    others.push_back(m.Message());
    EXPECT_EQ(777u, m.WParam());
    return 0;
  };
  WaitUntil(30000, [&] {
    platform::ipc::PumpIncoming(50, handler);
    return finished && sequence.size() == kCount && !others.empty();
  });
  EXPECT_EQ(0, child.WaitExit(10000).value_or(-1));

  ASSERT_EQ(static_cast<size_t>(kCount), sequence.size());
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(static_cast<WPARAM>(i), sequence[i]);
  // The message below 0xC000 keeps its number; the unregistered name never
  // reached the handler.
  EXPECT_EQ(std::vector<UINT>{0x0400 + 60}, others);
}

TEST(RemoteMessages, SendReturnsTheHandlersResult) {
  UINT doubleMessage = RegisterWindowMessage(quillary::testing::kDoubleMessage);
  CTestChild child({"serve", "pump"});
  HWND server = WaitForServer(child);
  ASSERT_TRUE(server);
  LRESULT result = 0;
  EXPECT_TRUE(platform::ipc::SendRemoteMessage(server, doubleMessage, 21, 0, 10000, &result));
  EXPECT_EQ(42, result);
  EXPECT_TRUE(platform::ipc::RequestBringToFront(server, platform::ipc::kFrontForeground));

  // Windows of this process belong to the window framework, and a number
  // above 0xBFFF that was never registered has no name to travel by.
  EXPECT_FALSE(platform::ipc::SendRemoteMessage(OwnWindow(1), doubleMessage, 1, 0, 100, &result));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_FALSE(platform::ipc::SendRemoteMessage(server, 0xFFF0, 1, 0, 100, &result));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(RemoteMessages, SendTimesOutAndFailsAtOnceWhenThePeerDies) {
  UINT doubleMessage = RegisterWindowMessage(quillary::testing::kDoubleMessage);
  CTestChild child({"serve", "silent"});
  HWND server = WaitForServer(child);
  ASSERT_TRUE(server);
  LRESULT result = 0;
  EXPECT_FALSE(platform::ipc::SendRemoteMessage(server, doubleMessage, 1, 0, 200, &result));
  EXPECT_EQ(ERROR_TIMEOUT, GetLastError());

  // With a time-out far beyond the test's patience, the peer's death must
  // end the wait: the error shows that it did not run out.
  std::atomic<bool> returned = false;
  std::atomic<DWORD> error = 0;
  std::atomic<pid_t> senderThread = 0;
  std::thread sender([&] {
    senderThread = quillary::testing::ThisThreadId();
    LRESULT r = 0;
    platform::ipc::SendRemoteMessage(server, doubleMessage, 2, 0, 600000, &r);
    error = GetLastError();
    returned = true;
  });
  // The peer dies while the send waits for its answer.
  ASSERT_TRUE(WaitUntil(10000, [&] { return senderThread.load() != 0; }));
  const bool waiting =
      quillary::testing::WaitUntilBlockedIn(senderThread, {SYS_poll, SYS_ppoll}, 10000);
  child.Kill();
  if (!waiting) {
    sender.join();
    FAIL() << "the send never waited for the answer";
  }
  if (!WaitUntil(20000, [&] { return returned.load(); })) {
    sender.detach();  // never leave the test hanging on a broken wait
    FAIL() << "the send did not notice the dead peer";
  }
  sender.join();
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, error.load());
  EXPECT_FALSE(platform::ipc::SendRemoteMessage(server, doubleMessage, 3, 0, 600000, &result));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
  EXPECT_FALSE(platform::ipc::PostRemoteMessage(server, doubleMessage, 3, 0));
}

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A main program that posts to companions which come and go must not keep a
// connection open to every one that has ended.
TEST(RemoteMessages, PostingToProcessesThatEndedLeavesNoConnectionOpen) {
  UINT doubleMessage = RegisterWindowMessage(quillary::testing::kDoubleMessage);
  auto postToShortLivedServer = [&] {
    CTestChild child({"serve", "silent"});
    HWND server = WaitForServer(child);
    ASSERT_TRUE(server);
    EXPECT_TRUE(platform::ipc::PostRemoteMessage(server, doubleMessage, 1, 0)) << GetLastError();
    child.Kill();
  };
  postToShortLivedServer();
  int before = OpenDescriptorCount();
  for (int i = 0; i < 6; ++i) postToShortLivedServer();
  EXPECT_LE(OpenDescriptorCount(), before);
}

long long ProcessCpuMs() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// While this process's queue is full, a sender that has ended leaves the
// rest of its messages in a closed connection. The listener must wait for
// room without keeping a processor busy, and still deliver every message the
// sender was told had been accepted, in order.
TEST(RemoteMessages, FullQueueWaitsIdleAndKeepsWhatAnEndedSenderPosted) {
  UINT flood = RegisterWindowMessage("QTestFlood");
  HWND target = OwnWindow(6);
  CPublished published(target, "QTestFloodTarget", "flood");
  std::string report =
      std::filesystem::temp_directory_path() / ("quillary-ipc-flood-" + std::to_string(getpid()));
  CTestChild child({"flood", report});
  ASSERT_EQ(0, child.WaitExit(60000).value_or(-1));
  std::size_t accepted = 0;
  std::ifstream(report) >> accepted;
  std::filesystem::remove(report);
  EXPECT_GT(accepted, 10000u);  // the full queue and what waits in the connection

  // Only the listener can use processor time here while this thread sleeps.
  long long cpuBefore = ProcessCpuMs();
  usleep(1000000);
  EXPECT_LT(ProcessCpuMs() - cpuBefore, 250) << "the listener is busy while the queue is full";

  std::vector<WPARAM> sequence;
  WaitUntil(30000, [&] {
    platform::ipc::PumpIncoming(50, [&](const CIncomingMessage& m) -> LRESULT {
      if (m.Message() == flood) sequence.push_back(m.WParam());
      return 0;
    });
    return sequence.size() >= accepted;
  });
  ASSERT_EQ(accepted, sequence.size());
  for (std::size_t i = 0; i < accepted; ++i) ASSERT_EQ(static_cast<WPARAM>(i), sequence[i]);
}

// A window framework's sink queues each message for its UI thread, which
// replies later; a message it drops must not look handled to the sender.
TEST(RemoteMessages, SinkMayReplyLaterAndADroppedSendFails) {
  RegisterWindowMessage(quillary::testing::kDoubleMessage);
  HWND frame = OwnWindow(3);
  CPublished published(frame, "QTestSinkFrame", "sink");
  std::mutex lock;
  std::vector<std::thread> uiThreads;
  platform::ipc::SetIncomingMessageSink([&](CIncomingMessage m) {
    if (m.WParam() == 1) return;  // dropped without a reply
    std::lock_guard guard(lock);
    uiThreads.emplace_back([m] {
      usleep(50000);
      m.Reply(static_cast<LRESULT>(m.WParam() * 2));
    });
  });
  CTestChild child({"send-check", "QTestSinkFrame"});
  EXPECT_EQ(0, child.WaitExit(20000).value_or(-1));
  platform::ipc::SetIncomingMessageSink(nullptr);
  std::lock_guard guard(lock);
  for (auto& t : uiThreads) t.join();
}

TEST(PeerChecks, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs root; this test runs as uid " << geteuid();
  }
  // Registered here, so the foreign frame would be delivered if it got in.
  RegisterWindowMessage(quillary::testing::kDoubleMessage);
  HWND frame = OwnWindow(4);
  CPublished published(frame, "QTestGuarded", "guarded");
  std::string socketDir;
  ASSERT_TRUE(platform::ipc::detail::UserRuntimeSubdir("sock", socketDir));
  CTestChild child({"foreign-user", socketDir + "/" + std::to_string(getpid()), "4"});
  int handled = 0;
  std::optional<int> exitCode;
  WaitUntil(20000, [&] {
    platform::ipc::PumpIncoming(20, [&](const CIncomingMessage&) -> LRESULT {
      ++handled;
      return 0;
    });
    exitCode = child.WaitExit(0);
    return exitCode.has_value();
  });
  if (exitCode == 77) {
    GTEST_SKIP() << "though root, the child could not become another user or reach the socket";
  }
  EXPECT_EQ(0, exitCode.value_or(-1)) << "the foreign process got an answer";
  EXPECT_EQ(0, handled);
}

// Another local user creates first the names a user's program takes for its
// own objects: the usual private folder in /tmp (when XDG_RUNTIME_DIR is not
// set) and the machine-wide shared-memory name a block used to have. The
// program must still create its mutex and its block, in places only its user
// can create names in. Needs root, to act as two other users.
TEST(PeerChecks, AnotherUserCannotTakeAUsersObjectNamesFirst) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as two other users needs root; this test runs as uid " << geteuid();
  }
  unsigned victim = 42000 + static_cast<unsigned>(getpid() % 1000);
  while (std::filesystem::exists("/tmp/quillary-" + std::to_string(victim))) ++victim;
  const unsigned intruder = victim + 5000;
  const std::string name = "QTestOwnName";

  // The other users' folders lie in the machine's shared temporary folder:
  // they cannot enter the test's own private one.
  auto privateFolder = [&](const char* pattern) {
    std::string dir = std::string("/tmp/") + pattern;
    if (!mkdtemp(dir.data())) return std::string();
    if (chown(dir.c_str(), victim, victim) != 0) return std::string();
    return dir;
  };
  const std::string home = privateFolder("quillary-ipc-home-XXXXXX");
  const std::string runtime = privateFolder("quillary-ipc-run-XXXXXX");
  ASSERT_FALSE(home.empty());
  ASSERT_FALSE(runtime.empty());
  const std::string squattedFolder = "/tmp/quillary-" + std::to_string(victim);
  // The machine-wide name the block had: user, hash of the IPC folder, name.
  std::uint32_t tag = 2166136261u;
  for (unsigned char c : runtime + "/quillary") tag = (tag ^ c) * 16777619u;
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "/quillary-%u-%08x-", victim, tag);
  const std::string squattedShm = prefix + name;

  auto run = [](const std::vector<std::string>& args) {
    CTestChild child(args);
    return child.WaitExit(20000).value_or(-1);
  };
  int squat = run({"squat", std::to_string(intruder), squattedFolder, squattedShm});
  if (squat == 77) {
    GTEST_SKIP() << "this process may not switch to another user (setresuid refused)";
  }
  ASSERT_EQ(0, squat);

  const struct {
    const char* what;
    std::string runtimeDir;
  } cases[] = {
      {"XDG_RUNTIME_DIR not set, /tmp folder taken", "-"},
      {"private IPC folder, shared-memory name taken", runtime},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(0, run({"own-objects", std::to_string(victim), home, c.runtimeDir, name})) << c.what;
  }
  struct stat st;
  EXPECT_EQ(0, lstat((home + "/.cache").c_str(), &st));
  EXPECT_EQ(victim, st.st_uid);

  rmdir(squattedFolder.c_str());
  shm_unlink(squattedShm.c_str());
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(runtime);
}

TEST(PeerChecks, AnIpcFolderOthersCanEnterIsRefused) {
  std::string base =
      std::filesystem::temp_directory_path() / ("quillary-ipc-dir-" + std::to_string(getpid()));
  std::filesystem::create_directories(base + "/open/quillary");
  chmod((base + "/open/quillary").c_str(), 0755);
  std::filesystem::create_directories(base + "/private-target");
  chmod((base + "/private-target").c_str(), 0700);
  std::filesystem::create_directories(base + "/linked");
  std::filesystem::create_directory_symlink(base + "/private-target", base + "/linked/quillary");
  for (const char* variant : {"/open", "/linked"}) {
    CTestChild child({"runtime-dir", base + variant});
    EXPECT_EQ(static_cast<int>(ERROR_ACCESS_DENIED), child.WaitExit(10000).value_or(-1)) << variant;
  }
  std::filesystem::remove_all(base);
}

}  // namespace
