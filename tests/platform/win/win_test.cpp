#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/win/handles.h"
#include "platform/win/winerror.h"

namespace {

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  std::thread other([] {
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  other.join();
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

TEST(LastError, MapsErrno) {
  const struct {
    int err;
    DWORD code;
  } cases[] = {
      {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},  {EROFS, ERROR_WRITE_PROTECT},
      {EEXIST, ERROR_ALREADY_EXISTS}, {ENOSPC, ERROR_DISK_FULL},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, platform::win::SetLastErrorFromErrno(c.err)) << c.err;
    EXPECT_EQ(c.code, GetLastError());
  }
}

struct CProbe : platform::win::CKernelObject {
  explicit CProbe(bool* destroyed) : m_destroyed(destroyed) {}
  ~CProbe() override { *m_destroyed = true; }
  bool* m_destroyed;
};

struct COther : platform::win::CKernelObject {};

TEST(Handles, CloseDestroysOnceAndStaleHandlesFail) {
  bool destroyed = false;
  HANDLE h = platform::win::RegisterHandle(std::make_unique<CProbe>(&destroyed));
  ASSERT_NE(nullptr, h);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_NE(nullptr, platform::win::LookupHandle<CProbe>(h));
  EXPECT_EQ(nullptr, platform::win::LookupHandle<COther>(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  HANDLE next = platform::win::RegisterHandle(std::make_unique<COther>());
  EXPECT_NE(h, next);
  EXPECT_EQ(nullptr, platform::win::LookupHandle<CProbe>(h));
  CloseHandle(next);
}

}  // namespace
