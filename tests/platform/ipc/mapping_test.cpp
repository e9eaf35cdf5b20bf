/*
 * Tests named shared-memory blocks through the Windows file-mapping calls: who shares a block, how
 * long it lives, which requests are refused and how large its views are. Most checks create a
 * block by name, reach it again through a second handle, a view or a child process, and then close
 * everything to see whether the name is gone. The last error is read straight after the call it
 * belongs to, since a later call may replace it. Handles and views both keep a block alive, so the
 * order of closing is part of what is tested.
 */
#include "platform/ipc/mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/ipc/roles.h"
#include "tests/platform/ipc/test_child.h"

namespace {

using quillary::testing::CTestChild;
using quillary::testing::WaitUntil;

// Block names of this test run: the user's namespace is shared with every
// other test run and program of the user.
std::string UniqueName(const char* stem) {
  // The trailing underscore keeps the process id apart from the number added later; without it, id
  // 12 with number 34 and id 123 with number 4 would give the same digits.
  return std::string(stem) + std::to_string(getpid()) + "_";
}

HANDLE Create(const std::string& name, DWORD size) {
  return CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
}

TEST(FileMapping, SecondCreateSharesTheBlockAndTheLastCloseRemovesIt) {
  std::string name = UniqueName("QTestMap") + "0";
  HANDLE first = Create(name, 5000);
  ASSERT_TRUE(first);
  // A valid handle does not tell a new block from an existing one; only the last error does.
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  HANDLE second = Create(name, 10);  // an existing block keeps its size
  ASSERT_TRUE(second);
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  HANDLE opened = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_TRUE(opened);

  char* a = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  char* b = static_cast<char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(a && b);
  // The text ends at byte 4996, inside the 5000 bytes of the first request but far beyond the 10
  // of the second, so it also shows that the second create did not shrink the block.
  std::strcpy(a + 4990, "shared");
  EXPECT_STREQ("shared", b + 4990);
  EXPECT_TRUE(UnmapViewOfFile(a));
  EXPECT_TRUE(UnmapViewOfFile(b));
  EXPECT_FALSE(UnmapViewOfFile(b));

  // Both views are already unmapped, so these three handles are all that still holds the block.
  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(opened);
  EXPECT_EQ(nullptr, OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(FileMapping, AViewKeepsTheBlockAfterItsHandleCloses) {
  std::string name = UniqueName("QTestView") + "0";
  HANDLE block = Create(name, 100);
  ASSERT_TRUE(block);
  void* view = MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  ASSERT_TRUE(view);
  CloseHandle(block);
  HANDLE reopened = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_TRUE(reopened);
  // This handle has to go before the view does, or it would keep the name alive and the next open
  // would succeed.
  CloseHandle(reopened);
  UnmapViewOfFile(view);
  EXPECT_EQ(nullptr, OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
  HANDLE fresh = Create(name, 100);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  CloseHandle(fresh);
}

TEST(FileMapping, RefusesWhatWindowsRefuses) {
  std::string name = UniqueName("QTestBad") + "0";
  EXPECT_EQ(nullptr, Create(name, 0));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(nullptr, OpenFileMapping(FILE_MAP_READ, FALSE, (name + "missing").c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  HANDLE block = Create(name, 4096);
  ASSERT_TRUE(block);
  // 4096 is not a multiple of the 64 KB granularity Windows demands for view offsets. It is also
  // the end of the block, so the expected error shows that alignment is reported ahead of range.
  EXPECT_EQ(nullptr, MapViewOfFile(block, FILE_MAP_READ, 0, 4096, 0));  // unaligned offset
  EXPECT_EQ(ERROR_MAPPED_ALIGNMENT, GetLastError());
  EXPECT_EQ(nullptr, MapViewOfFile(block, FILE_MAP_READ, 0, 0, 8192));  // beyond the block
  HANDLE readOnly = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 10, nullptr);
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(nullptr, MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  CloseHandle(readOnly);
  CloseHandle(block);
}

// A block whose text lacks its terminating zero is read to the end of its
// view and no further: the view covers whole pages, all readable.
TEST(FileMapping, ViewSizeBoundsAnUnterminatedText) {
  const DWORD page = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  // One byte leaves most of a page zero, a full page leaves no zero after the text, and one byte
  // more spills into a second page. In the full-page case only the view size can stop the reader.
  for (DWORD size : {1u, page, page + 1}) {
    std::string name = UniqueName("QTestEdge") + std::to_string(size);
    HANDLE block = Create(name, size);
    ASSERT_TRUE(block);
    char* view = static_cast<char*>(MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(view);
    std::memset(view, 'A', size);
    // The block handle stays open, so the contents survive for ReadSharedBlock to find by name.
    UnmapViewOfFile(view);

    EXPECT_EQ(std::string(size, 'A'), quillary::testing::ReadSharedBlock(name)) << size;

    char* again = static_cast<char*>(MapViewOfFile(block, FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(again);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(sizeof(info), VirtualQuery(again + 1, &info, sizeof(info)));
    EXPECT_EQ(again, info.AllocationBase);
    // Rounds up to whole pages: with 4096-byte pages, sizes 1 and 4096 give 1 and size 4097 gives
    // 2.
    SIZE_T pages = (size + page - 1) / page;
    EXPECT_EQ(pages * page, info.RegionSize);
    EXPECT_EQ(0u, VirtualQuery(again + pages * page, &info, sizeof(info)));
    UnmapViewOfFile(again);
    CloseHandle(block);
  }
}

TEST(FileMapping, ConcurrentSendersTakeDifferentFirstFreeNumbers) {
  std::string prefix = UniqueName("QTestFree");
  std::string dir =
      std::filesystem::temp_directory_path() / ("quillary-free-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Numbers 0 and 2 are taken; four processes starting at once must share
  // out 1, 3, 4 and 5.
  HANDLE taken0 = Create(prefix + "0", 64);
  // The gap at 1 matters: numbering that simply went on after the highest taken number would yield
  // 3 to 6.
  HANDLE taken2 = Create(prefix + "2", 64);
  std::vector<std::unique_ptr<CTestChild>> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(std::make_unique<CTestChild>(std::vector<std::string>{
        "first-free", prefix, dir + "/n" + std::to_string(i), dir + "/release"}));
  }
  bool reported = WaitUntil(20000, [&] {
    for (int i = 0; i < 4; ++i)
      if (!std::filesystem::exists(dir + "/n" + std::to_string(i))) return false;
    return true;
  });
  std::multiset<int> numbers;
  // After a time-out nothing is read, and the set stays empty.
  for (int i = 0; reported && i < 4; ++i) {
    int n = -1;
    std::ifstream(dir + "/n" + std::to_string(i)) >> n;
    numbers.insert(n);
  }
  // Written even if some reports never came, so that children waiting for it can end; the check of
  // the reports therefore follows the waits.
  std::ofstream(dir + "/release") << "go";
  for (auto& child : children) EXPECT_EQ(0, child->WaitExit(20000).value_or(-1));
  EXPECT_TRUE(reported);
  EXPECT_EQ((std::multiset<int>{1, 3, 4, 5}), numbers);
  // Their blocks went with them.
  EXPECT_EQ(nullptr, OpenFileMapping(FILE_MAP_READ, FALSE, (prefix + "1").c_str()));
  CloseHandle(taken0);
  CloseHandle(taken2);
  std::filesystem::remove_all(dir);
}

}  // namespace
