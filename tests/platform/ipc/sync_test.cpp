/*
 * Checks named mutexes, and the named mappings that go with them, over their whole life: new,
 * found existing, freed by a crash, raced for by another creator, and owned by a thread. Because
 * CreateMutex gives a handle both for a new and for an existing object, the tests read the last
 * error straight after a call to tell the two apart. Names carry the process id so that two runs
 * at once do not meet. A "Global\" name also has a lock file, which the tests remove or build
 * themselves through the library's internal path helpers.
 */
#include "platform/ipc/sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/ipc/internal.h"
#include "platform/ipc/mapping.h"
#include "platform/text/cp932.h"
#include "tests/platform/ipc/test_child.h"
#include "tests/support/blocked_thread.h"

namespace {

using quillary::testing::CTestChild;
using quillary::testing::WaitUntil;

// Machine-wide lock files outlive the test; remove the ones it made.
void RemoveGlobalLockFile(const std::string& name) {
  // The test loops call this for every name they use, so names outside the machine-wide namespace
  // must pass through without effect.
  auto split = platform::ipc::detail::SplitObjectName(name);
  if (!split.global) return;
  unlink((platform::ipc::detail::GlobalLockDir() + "/quillary-global-" +
          platform::ipc::detail::EncodeObjectName(split.bare) + ".lock")
             .c_str());
}

TEST(NamedMutex, ExistsWhileAnyHandleIsOpen) {
  std::string id = std::to_string(getpid());
  for (std::string name : {"QTestInst" + id, "Global\\QTestInst" + id, "Local\\QTestLocal" + id}) {
    SCOPED_TRACE(name);
    // The name must be unknown before the first create, or the results below would prove nothing.
    EXPECT_EQ(nullptr, OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    HANDLE first = CreateMutex(nullptr, FALSE, name.c_str());
    ASSERT_TRUE(first);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    HANDLE second = CreateMutex(nullptr, FALSE, name.c_str());
    ASSERT_TRUE(second);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    HANDLE opened = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    EXPECT_TRUE(opened);
    CloseHandle(opened);
    CloseHandle(second);
    CloseHandle(first);
    // With all three handles closed the name must count as new again. The lock file is removed
    // further down, after this check, so a file left on disk must not pass for a living mutex.
    HANDLE again = CreateMutex(nullptr, FALSE, name.c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(again);
    RemoveGlobalLockFile(name);
  }
}

// A program that crashes while it holds the single-instance mutex (and a
// shared block) must not keep the next start out.
TEST(NamedMutex, KilledHolderFreesMutexAndBlock) {
  std::string id = std::to_string(getpid());
  for (std::string name : {"QTestHeld" + id, "Global\\QTestHeld" + id}) {
    SCOPED_TRACE(name);
    std::string block = "QTestHeldBlock" + id;
    CTestChild child({"hold", name, block});
    // The child creates its mutex before its block, so once the block can be opened the mutex
    // exists too. The probe closes its handle each time, or this process would keep the block
    // alive past the child's death.
    ASSERT_TRUE(WaitUntil(10000, [&] {
      HANDLE h = OpenFileMapping(FILE_MAP_READ, FALSE, block.c_str());
      if (h) CloseHandle(h);
      return h != nullptr;
    }));
    HANDLE mutex = CreateMutex(nullptr, FALSE, name.c_str());
    ASSERT_TRUE(mutex);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    // Closed before the kill, so that the child is the last holder; otherwise the mutex would
    // outlive it through this handle.
    CloseHandle(mutex);

    // Kill() also waits for the child to be collected, so its locks and descriptors are gone
    // before the next create.
    child.Kill();
    mutex = CreateMutex(nullptr, FALSE, name.c_str());
    ASSERT_TRUE(mutex);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(mutex);
    EXPECT_EQ(nullptr, OpenFileMapping(FILE_MAP_READ, FALSE, block.c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    RemoveGlobalLockFile(name);
  }
}

// Takes the name without its "Global\" prefix, unlike RemoveGlobalLockFile, and must give the same
// path that CreateMutex uses, or the race below would be played on another file.
std::string GlobalLockFilePath(const std::string& bare) {
  return platform::ipc::detail::GlobalLockDir() + "/quillary-global-" +
         platform::ipc::detail::EncodeObjectName(bare) + ".lock";
}

// The race test passes F_WRLCK to stand for a creator still at work and F_RDLCK for one that has
// finished.
bool LockFirstByte(int fd, short type) { return platform::ipc::detail::SetByteLock(fd, type); }

// Another process is creating the machine-wide mutex at the same moment: it
// holds the creator's probe lock and has not yet recorded who it is. A
// process of the same user must then find the mutex existing, and only a
// mutex another user made is refused.
TEST(NamedMutex, GlobalMutexBeingCreatedByAnotherProcess) {
  // The second uid is just a different number written into the record; no such account has to
  // exist. For a user 1000 the records are "1000\n" and "1001\n".
  struct Case {
    const char* creator;
    unsigned uid;
    DWORD expected;
  } cases[] = {
      {"same user", static_cast<unsigned>(geteuid()), ERROR_ALREADY_EXISTS},
      {"other user", static_cast<unsigned>(geteuid()) + 1, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creator);
    std::string bare = "QTestRace" + std::to_string(getpid());
    std::string path = GlobalLockFilePath(bare);
    // O_EXCL fails on a file left from before, so each round starts without a record. Both rounds
    // use the same name, hence the unlink at the end.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(LockFirstByte(fd, F_WRLCK));

    HANDLE mutex = nullptr;
    DWORD error = 0;
    // Atomic because it is polled while the opener runs; mutex and error are read after join() and
    // need no such care.
    std::atomic<pid_t> openerThread = 0;
    std::thread opener([&] {
      openerThread = quillary::testing::ThisThreadId();
      mutex = CreateMutex(nullptr, FALSE, ("Global\\" + bare).c_str());
      // Read inside the thread, since the last error belongs to the thread that made the call.
      error = GetLastError();
    });
    // The opener found the creator's probe lock and waits to try again.
    while (openerThread.load() == 0) usleep(1000);
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // program.
    EXPECT_TRUE(quillary::testing::WaitUntilBlockedIn(openerThread,
                                                      {SYS_nanosleep, SYS_clock_nanosleep}, 10000));
    std::string record = std::to_string(c.uid) + "\n";
    // The owner is recorded before the lock is relaxed, so an opener that gets past the lock finds
    // the uid to compare.
    EXPECT_EQ(static_cast<ssize_t>(record.size()), pwrite(fd, record.data(), record.size(), 0));
    EXPECT_TRUE(LockFirstByte(fd, F_RDLCK));
    opener.join();
    EXPECT_EQ(c.expected, error);
    EXPECT_EQ(c.expected == ERROR_ALREADY_EXISTS, mutex != nullptr);
    if (mutex) CloseHandle(mutex);
    close(fd);
    unlink(path.c_str());
  }
}

// "ソ", "表" and "能" end in the byte 0x5C: that is part of the character,
// not a backslash, so the names are as good as any other. A real backslash
// after the namespace prefix is still refused.
TEST(ObjectNames, DoubleByteCharactersEndingIn5CAreNoBackslash) {
  std::string id = std::to_string(getpid());
  for (std::string name :
       {"QTestソ" + id, "Global\\QTest表" + id, "Local\\能QTest" + id, "QTest\\表" + id}) {
    SCOPED_TRACE(platform::text::ToUtf8Lossy(name));
    // In CP932 "ソ" is 0x83 0x5C, so "QTestソ" has 0x83 between "QTest" and the 0x5C and does not
    // match. The last name alone has a real backslash right after "QTest".
    const bool valid = name.find("QTest\\") == std::string::npos;
    HANDLE mutex = CreateMutex(nullptr, FALSE, name.c_str());
    EXPECT_EQ(valid ? ERROR_SUCCESS : ERROR_INVALID_NAME, GetLastError());
    // The mutex of the same name is still open, yet the block must count as new: the two kinds of
    // object do not share their names.
    HANDLE block =
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    EXPECT_EQ(valid ? ERROR_SUCCESS : ERROR_INVALID_NAME, GetLastError());
    if (!valid) {
      EXPECT_EQ(nullptr, mutex);
      EXPECT_EQ(nullptr, block);
      continue;
    }
    ASSERT_TRUE(mutex);
    ASSERT_TRUE(block);
    HANDLE openedMutex = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    EXPECT_TRUE(openedMutex);
    HANDLE openedBlock = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    EXPECT_TRUE(openedBlock);
    CloseHandle(openedMutex);
    CloseHandle(openedBlock);
    CloseHandle(block);
    CloseHandle(mutex);
    RemoveGlobalLockFile(name);
  }
}

TEST(NamedMutex, OwnershipIsPerThreadAndRecursive) {
  std::string name = "QTestOwned" + std::to_string(getpid());
  // Created as owned, which is the first level; the wait below adds the second, so two releases
  // are due.
  HANDLE mutex = CreateMutex(nullptr, TRUE, name.c_str());
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));  // a second level
  std::atomic<DWORD> otherWait = 0xDEAD;
  std::atomic<BOOL> otherRelease = TRUE;
  std::thread([&] {
    // A release from a thread that does not own the mutex must fail and leave both levels in
    // place, which the timed-out wait then confirms.
    otherRelease = ReleaseMutex(mutex);
    otherWait = WaitForSingleObject(mutex, 50);
  }).join();
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(WAIT_TIMEOUT, otherWait);

  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Both levels are given back, so a third release finds no owner.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
  std::thread([&] {
    otherWait = WaitForSingleObject(mutex, 5000);
    // Released before the thread ends, so that the main thread's next wait gets a plain
    // WAIT_OBJECT_0 and not an abandoned mutex.
    otherRelease = ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(WAIT_OBJECT_0, otherWait);
  EXPECT_TRUE(otherRelease);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);

  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(0x7777), 0));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

}  // namespace
