#include "common/shared_string.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "child_roles.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/mapping.h"
#include "platform/win/hwnd.h"
#include "tests/support/cp932_testing.h"

namespace {

constexpr const char* kMessageName = "QLRYTESTSHAREDSTRINGMESSAGE";

// A published window of this process that collects the texts handed to it.
class CReceiver {
 public:
  explicit CReceiver(const char* windowClass)
      : m_hwnd(platform::win::MakeWindowHandle(static_cast<std::uint32_t>(getpid()), 77)),
        m_message(RegisterWindowMessage(kMessageName)) {
    m_published = platform::ipc::PublishWindow(m_hwnd, windowClass, "receiver");
  }
  ~CReceiver() { platform::ipc::UnpublishWindow(m_hwnd); }

  bool Published() const { return m_published; }

  // Handles what arrived within `timeoutMs`.
  void Pump(DWORD timeoutMs) {
    platform::ipc::PumpIncoming(timeoutMs, [&](const platform::ipc::CIncomingMessage& m) {
      if (m.Message() != m_message) return LRESULT{0};
      m_blocks.push_back(m.WParam());
      m_texts.push_back(ReceiveSharedString(m.WParam()));
      return m_answer;
    });
  }

  LRESULT m_answer = 1;  // what the handler answers: 0 refuses the request
  std::vector<WPARAM> m_blocks;
  std::vector<std::string> m_texts;

 private:
  HWND m_hwnd;
  UINT m_message;
  bool m_published = false;
};

bool BlockExists(WPARAM number) {
  HANDLE h = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE,
                             ("ZM3SHAREDFILE" + std::to_string(number)).c_str());
  if (h == nullptr) return false;
  CloseHandle(h);
  return true;
}

TEST(SharedStrings, ARequestTheReceiverRefusesIsNoSuccess) {
  CReceiver receiver("QTestSharedRefused");
  ASSERT_TRUE(receiver.Published());
  receiver.m_answer = 0;
  const int pid = common_test::StartChild({"send", "QTestSharedRefused", kMessageName, "x"});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 100 && receiver.m_texts.empty(); ++i) receiver.Pump(100);
  ASSERT_EQ(1u, receiver.m_texts.size());
  EXPECT_EQ(1, common_test::WaitChild(pid));
}

TEST(SharedStrings, TravelToAnotherProcess) {
  CReceiver receiver("QTestSharedStrings");
  ASSERT_TRUE(receiver.Published());
  // "表" and "ソ" end in 0x5C; the half-width katakana are single bytes.
  const std::vector<std::string> texts = {"\"C:\\表\\ソ.pdf\" /Import ｱｲｳ", ""};
  for (const std::string& text : texts) {
    const int pid = common_test::StartChild({"send", "QTestSharedStrings", kMessageName, text});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 100 && receiver.m_texts.size() < 1; ++i) receiver.Pump(100);
    EXPECT_EQ(0, common_test::WaitChild(pid));
    ASSERT_EQ(1u, receiver.m_texts.size());
    EXPECT_SJIS_EQ(text, receiver.m_texts[0]);
    EXPECT_FALSE(BlockExists(receiver.m_blocks[0]));  // gone with both handles
    receiver.m_texts.clear();
    receiver.m_blocks.clear();
  }
}

TEST(SharedStrings, ConcurrentSendersUseTheirOwnBlocks) {
  CReceiver receiver("QTestSharedConcurrent");
  ASSERT_TRUE(receiver.Published());
  const int first = common_test::StartChild({"send", "QTestSharedConcurrent", kMessageName, "one"});
  const int second =
      common_test::StartChild({"send", "QTestSharedConcurrent", kMessageName, "two"});
  // Both senders make their blocks and wait while nothing is handled yet;
  // on a loaded machine the second may take a while to get there.
  for (int i = 0; i < 400 && !(BlockExists(0) && BlockExists(1)); ++i) usleep(50 * 1000);
  for (int i = 0; i < 100 && receiver.m_texts.size() < 2; ++i) receiver.Pump(100);
  EXPECT_EQ(0, common_test::WaitChild(first));
  EXPECT_EQ(0, common_test::WaitChild(second));
  ASSERT_EQ(2u, receiver.m_texts.size());
  EXPECT_NE(receiver.m_blocks[0], receiver.m_blocks[1]);
  std::sort(receiver.m_texts.begin(), receiver.m_texts.end());
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), receiver.m_texts);
}

TEST(SharedStrings, MissingAndUnterminatedBlocks) {
  EXPECT_EQ("", ReceiveSharedString(9999));

  // A block filled to its last byte without a terminating zero is read to
  // its end and no further.
  const DWORD size = 4096;
  HANDLE block = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                   "ZM3SHAREDFILE9998");
  ASSERT_NE(nullptr, block);
  void* view = MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  ASSERT_NE(nullptr, view);
  std::memset(view, 'A', size);
  UnmapViewOfFile(view);
  EXPECT_EQ(std::string(size, 'A'), ReceiveSharedString(9998));
  CloseHandle(block);
}

TEST(SharedStrings, AWindowThatIsGoneIsNoSuccess) {
  const HWND gone = platform::win::MakeWindowHandle(0x7FFFFFF0u, 1);
  EXPECT_EQ(1, SendStringToInstance(gone, RegisterWindowMessage(kMessageName), "lost"));
  EXPECT_FALSE(BlockExists(0));
}

}  // namespace
