/*
 * Checks the Win32-style file calls against real files on a POSIX system: opening, reading,
 * seeking, share modes, deletion on close and the refusal of anything but regular files. A test
 * makes its own temporary folder and reaches an entry by two names: dir.Win gives the Windows path
 * for the call under test, dir.Px the POSIX path for preparing the entry and for checking the
 * outcome without going through that call. Failures are judged by the returned value together with
 * GetLastError, which has to be read before another call can overwrite it. The share mode tests
 * also depend on when handles are closed, since an open handle is what causes the conflict.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "fs_test_util.h"
#include "platform/fs/confined.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "tests/support/pipe_watch.h"

namespace {

using quillary::testing::CTempDir;
using quillary::testing::ReadPosixFile;
using quillary::testing::WritePosixFile;

// Returns the handle as CreateFile gave it, so the caller tests for INVALID_HANDLE_VALUE and
// closes it. Security attributes and template are null throughout.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFile(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The rows share one folder and run in order, so old.txt has to come through the refused opens
// with its content intact. The last row asks for truncation without write access: that is a bad
// parameter, and the file must not have been emptied by then.
TEST(FileIo, DispositionsAndTheirErrors) {
  CTempDir dir;
  WritePosixFile(dir.Px("old.txt"), "old content");
  // Two successful results carry different codes: OPEN_ALWAYS on old.txt opens it and still
  // reports ERROR_ALREADY_EXISTS, while on new2.txt it reports NO_ERROR. A missing file and a
  // missing folder above it are told apart as well, as none.txt and nodir\x.txt show.
  const struct {
    const char* name;
    DWORD disposition;
    DWORD access;
    bool opens;
    DWORD error;        // last error after the call
    const char* after;  // content afterwards, null for "no file"
  } cases[] = {
      {"old.txt", CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, "old content"},
      {"new1.txt", CREATE_NEW, GENERIC_WRITE, true, NO_ERROR, ""},
      {"old.txt", OPEN_EXISTING, GENERIC_READ, true, NO_ERROR, "old content"},
      {"none.txt", OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"nodir\\x.txt", OPEN_EXISTING, GENERIC_READ, false, ERROR_PATH_NOT_FOUND, nullptr},
      {"nodir\\x.txt", CREATE_ALWAYS, GENERIC_WRITE, false, ERROR_PATH_NOT_FOUND, nullptr},
      {"old.txt", OPEN_ALWAYS, GENERIC_READ, true, ERROR_ALREADY_EXISTS, "old content"},
      {"new2.txt", OPEN_ALWAYS, GENERIC_READ, true, NO_ERROR, ""},
      {"none.txt", TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"old.txt", TRUNCATE_EXISTING, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old content"},
  };
  for (const auto& c : cases) {
    // A value that no row expects. A row with NO_ERROR therefore passes only if the successful
    // open itself resets the last error.
    SetLastError(12345);
    HANDLE h = Open(dir.Win(c.name), c.access, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.name << " " << c.disposition;
    EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
    // The handle shares nothing, so it has to be closed before a later row opens old.txt again.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    std::string posix = dir.Px(c.name);
    if (c.after) {
      EXPECT_EQ(ReadPosixFile(posix), c.after) << c.name;
    } else {
      EXPECT_FALSE(quillary::testing::PosixExists(posix)) << c.name;
    }
  }

  // CREATE_ALWAYS and TRUNCATE_EXISTING empty an existing file.
  HANDLE h = Open(dir.Win("old.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The last error is set although the open succeeded, which is how a caller learns that a file
  // was replaced and not created.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(ReadPosixFile(dir.Px("old.txt")), "");
}

// Follows one file position through the calls: 10 after the write, 4 after the seek, 10 again
// after the read, then 7 for the cut.
TEST(FileIo, ReadWriteSeekAndEndOfFile) {
  CTempDir dir;
  HANDLE h = Open(dir.Win("data.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  // Zeroed and longer than the data, so that the six bytes read end in a null and can be compared
  // as a string.
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
  // Sixteen bytes are asked for at position 4 of 10. A short read still succeeds and reports the 6
  // that were left.
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(buffer, "456789");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(n, 0u);  // end of file is a successful read of nothing

  // Three before the end of 10 bytes is 7. SetEndOfFile cuts at the current position, so this seek
  // decides the new size and has to come first.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  ASSERT_TRUE(SetEndOfFile(h));
  // Starts at 1 so that the zero expected below can only come from GetFileSize writing the high
  // half.
  DWORD high = 1;
  EXPECT_EQ(GetFileSize(h, &high), 7u);
  EXPECT_EQ(high, 0u);
  // From position 7, going back 8 would lead to -1. The returned value is also a possible low half
  // of a valid position, so the error code is what confirms the failure.
  EXPECT_EQ(SetFilePointer(h, -8, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

  // Beyond 4 GiB with the high part.
  LONG hi = 1;
  // The high part 1 and the low part 16 make 4294967312. The low half comes back as the result and
  // the high half through hi.
  EXPECT_EQ(SetFilePointer(h, 16, &hi, FILE_BEGIN), 16u);
  EXPECT_EQ(hi, 1);
  LARGE_INTEGER pos{};
  LARGE_INTEGER zero{};
  // Moving by zero from the current position only asks where the position is.
  ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
  EXPECT_EQ(pos.QuadPart, (1LL << 32) + 16);
  ASSERT_TRUE(FlushFileBuffers(h));
  ASSERT_TRUE(CloseHandle(h));
  // Seeking past the end does not grow a file by itself. Only the seven bytes kept by SetEndOfFile
  // are there, although the position was beyond 4 GiB at closing.
  EXPECT_EQ(ReadPosixFile(dir.Px("data.bin")), "0123456");

  // A handle opened for reading only cannot write, and the reverse.
  h = Open(dir.Win("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  // The handle was closed just above, so this expects the code for a closed handle, which differs
  // from the one for a right the handle lacks.
  EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileIo, FoldersAndReadOnlyFiles) {
  CTempDir dir;
  ASSERT_EQ(mkdir(dir.Px("folder").c_str(), 0700), 0);
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused as access denied, not as missing. The
  // next open adds the flag and succeeds.
  EXPECT_EQ(Open(dir.Win("folder"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE h = Open(dir.Win("folder"), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME when;
  // The fields are year, month, day of week, day, hour, minute, second and milliseconds, so this
  // is 1 April 2006, 12:30. SystemTimeToFileTime ignores the day of week, which may stay 0.
  SYSTEMTIME st{2006, 4, 0, 1, 12, 30, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &when));
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  FILETIME back;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
  EXPECT_EQ(CompareFileTime(&when, &back), 0);
  CloseHandle(h);

  WritePosixFile(dir.Px("ro.txt"), "keep");
  ASSERT_EQ(chmod(dir.Px("ro.txt").c_str(), 0444), 0);
  // Two of these dispositions would empty the file. The refusal has to come before any truncation,
  // which the check for "keep" at the end of the test confirms.
  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    EXPECT_EQ(Open(dir.Win("ro.txt"), GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // For CREATE_NEW the existing name decides before the missing write permission does, hence the
  // different code.
  EXPECT_EQ(Open(dir.Win("ro.txt"), GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  HANDLE reader = Open(dir.Win("ro.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(ReadPosixFile(dir.Px("ro.txt")), "keep");
}

TEST(FileIo, AWriteCountsAsAnAccess) {
  // Mounts with relatime or noatime leave the access time behind; the last
  // access reported is never earlier than the last write.
  CTempDir dir;
  WritePosixFile(dir.Px("shared.mdb"), "x");
  // The first element is the access time and the second the write time; UTIME_NOW in the
  // nanoseconds field means the present and makes the seconds irrelevant. The access here lies in
  // 2001, long before the write.
  struct timespec times[2] = {{1000000000, 0}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Px("shared.mdb").c_str(), times, 0), 0);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesEx(dir.Win("shared.mdb").c_str(), GetFileExInfoStandard, &data));
  // The older access time on disk is reported as the write time, so the two compare equal.
  EXPECT_EQ(CompareFileTime(&data.ftLastAccessTime, &data.ftLastWriteTime), 0);

  // The reverse case: an access later than the last write is reported as it is and not pulled back
  // to the write time.
  times[0] = {0, UTIME_NOW};
  times[1] = {1000000000, 0};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Px("shared.mdb").c_str(), times, 0), 0);
  ASSERT_TRUE(GetFileAttributesEx(dir.Win("shared.mdb").c_str(), GetFileExInfoStandard, &data));
  EXPECT_GT(CompareFileTime(&data.ftLastAccessTime, &data.ftLastWriteTime), 0);
}

TEST(FileIo, DeleteOnCloseRemovesOnlyItsOwnFile) {
  CTempDir dir;
  HANDLE h = Open(dir.Win("scratch.tmp"), GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                  FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Someone replaces the name meanwhile: that other file must survive.
  ASSERT_EQ(rename(dir.Px("scratch.tmp").c_str(), dir.Px("moved.tmp").c_str()), 0);
  // The name now belongs to a second file while the handle still refers to the first, which is
  // called moved.tmp. Deleting by the remembered name alone would destroy the wrong file.
  WritePosixFile(dir.Px("scratch.tmp"), "another file");
  CloseHandle(h);
  EXPECT_EQ(ReadPosixFile(dir.Px("scratch.tmp")), "another file");

  // The plain case, where the name still leads to the opened file and is gone after closing.
  h = Open(dir.Win("gone.tmp"), GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  CloseHandle(h);
  EXPECT_FALSE(quillary::testing::PosixExists(dir.Px("gone.tmp")));
}

// An open that cannot empty the file it replaces fails and leaves that file
// alone, even when it asked to be deleted on close. The file here is a memory
// file sealed against shrinking, reached through a link in the folder, so no
// privilege is needed to have the truncation refused.
TEST(FileIo, FailedTruncationLeavesTheFileInPlace) {
  CTempDir dir;
  // Seals can be added only to a memory file created with MFD_ALLOW_SEALING. The descriptor has to
  // stay open through the loop, because the link made below leads to it through /proc/self/fd.
  int sealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(write(sealed, "kept", 4), 4);
  ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  const std::string target = "/proc/self/fd/" + std::to_string(sealed);
  ASSERT_EQ(symlink(target.c_str(), dir.Px("doc.tmp").c_str()), 0);

  // The second turn is the critical one: the failing open has to be cleaned up without carrying
  // out the deletion that the flag asked for.
  for (DWORD flags : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_FLAG_DELETE_ON_CLOSE}}) {
    SCOPED_TRACE(flags);
    SetLastError(NO_ERROR);
    HANDLE h = Open(dir.Win("doc.tmp"), GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_ALWAYS, flags);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_NE(GetLastError(), DWORD{NO_ERROR});
    // lstat looks at the link itself, so this proves that the name is still in the folder; reading
    // the file afterwards proves that its content is too.
    struct stat st {};
    EXPECT_EQ(lstat(dir.Px("doc.tmp").c_str(), &st), 0) << "the name was removed";
    EXPECT_EQ(ReadPosixFile(dir.Px("doc.tmp")), "kept");
  }
  close(sealed);
}

// Windows share modes between two opens of the same file.
TEST(ShareModes, ConflictsWithinOneProcess) {
  CTempDir dir;
  WritePosixFile(dir.Px("f.txt"), "data");
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  // An open succeeds only if each side's access is allowed by the share mode of the other. With
  // {W, SR, R, SR} the second does not share writing while the first writes, so it fails; SR | SW
  // makes it pass. In {R, SR | SW, W, 0} the first allows the writer, but the second does not
  // tolerate the reader. The last row shows that an open for attributes only takes no part, even
  // with share mode 0.
  const struct {
    DWORD access1, share1, access2, share2;
    bool second;
  } cases[] = {
      {R, SR, R, SR, true},      {R, SR, W, SR | SW, false}, {R, 0, R, SR, false},
      {W, SR, R, SR | SW, true}, {W, SR, R, SR, false},      {R | W, SR | SW, R | W, SR | SW, true},
      {R, SR | SW, W, SR, true}, {R, SR | SW, W, 0, false},  {FILE_READ_ATTRIBUTES, 0, R, SR, true},
  };
  for (const auto& c : cases) {
    HANDLE first = Open(dir.Win("f.txt"), c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(dir.Win("f.txt"), c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second)
        << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(second);
    }
    // Without this the handle would stay in conflict with the opens of the next row.
    CloseHandle(first);
  }
}

// A refused CREATE_ALWAYS must not have emptied the file another holds.
TEST(ShareModes, ConflictsBetweenProcessesLeaveTheFileAlone) {
  CTempDir dir;
  WritePosixFile(dir.Px("locked.mdb"), "database");
  // The child reports over ready that it holds the file and waits on done before it ends, so the
  // order of events does not depend on timing.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Share mode 0 keeps out the parent's opens for reading or writing as well as its attempts to
    // delete or rename.
    HANDLE h = Open(dir.Win("locked.mdb"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    ssize_t ignored = write(ready[1], &c, 1);
    // Blocks with the handle still open until the parent has finished its checks.
    ignored = read(done[0], &c, 1);
    (void)ignored;
    // Leaves without running destructors, so the child does not run the one of CTempDir on a
    // folder the parent still uses. The hold on the file ends with the process, without a
    // CloseHandle.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The last two would empty the file if the truncation came before the check for a conflict. The
  // content is compared after the refused deletion and move.
  const DWORD opens[][3] = {{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING},
                            {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS},
                            {GENERIC_WRITE, FILE_SHARE_WRITE, TRUNCATE_EXISTING}};
  for (const auto& o : opens) {
    EXPECT_EQ(Open(dir.Win("locked.mdb"), o[0], o[1], o[2]), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  EXPECT_FALSE(DeleteFile(dir.Win("locked.mdb").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFile(dir.Win("locked.mdb").c_str(), dir.Win("moved.mdb").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadPosixFile(dir.Px("locked.mdb")), "database");

  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  // The child has to be gone before the file is opened again, as its hold lasts until it exits.
  waitpid(child, &status, 0);
  // The holder is gone: the file opens again.
  HANDLE h = Open(dir.Win("locked.mdb"), GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Only a regular file (or a link to one) is opened for reading: a pipe, a
// socket, a device or a folder under a file's name, or a link to one, is
// refused without being opened, so no opening waits for a pipe's writer,
// whichever of the layer's openers is used. The listing marks such entries.
TEST(FileIo, OnlyRegularFilesOpenAndNoneWaitsOnAPipe) {
  CTempDir dir;
  WritePosixFile(dir.Px("data.txt"), "data");
  ASSERT_EQ(0, symlink(dir.Px("data.txt").c_str(), dir.Px("filelink.txt").c_str()));
  ASSERT_EQ(0, mkfifo(dir.Px("pipe.txt").c_str(), 0600));
  ASSERT_EQ(0, symlink(dir.Px("pipe.txt").c_str(), dir.Px("pipelink.txt").c_str()));
  ASSERT_EQ(0, symlink("/dev/null", dir.Px("devlink.txt").c_str()));
  ASSERT_EQ(0, mkdir(dir.Px("folder.txt").c_str(), 0700));
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.Px("sock.txt");
  // sun_path is a fixed array; a strictly shorter path leaves room for the null that strcpy adds.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));

  const struct {
    const char* name;
    bool regular;
  } entries[] = {{"data.txt", true},      {"filelink.txt", true}, {"pipe.txt", false},
                 {"pipelink.txt", false}, {"devlink.txt", false}, {"sock.txt", false},
                 {"folder.txt", false}};
  // Each opener answers whether the file opened (and read "data"), with the
  // last error when it did not.
  const struct {
    // The openers report in different ways, so the lambdas bring them to one form: true or false,
    // with the reason in the last error. The loop below can then put the same question to any pair
    // of opener and entry.
    const char* what;
    bool (*open)(const CTempDir& dir, const std::string& name);
  } openers[] = {
      {"CreateFile for reading, shared",
       [](const CTempDir& d, const std::string& name) {
         HANDLE h =
             Open(d.Win(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
         char buffer[8] = {};
         DWORD read = 0;
         const bool ok = h != INVALID_HANDLE_VALUE && ReadFile(h, buffer, 8, &read, nullptr) &&
                         std::string(buffer, read) == "data";
         if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
         return ok;
       }},
      {"CreateFile for reading, not shared",
       [](const CTempDir& d, const std::string& name) {
         HANDLE h = Open(d.Win(name), GENERIC_READ, 0, OPEN_EXISTING);
         if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
         return h != INVALID_HANDLE_VALUE;
       }},
      {"CreateFile for attributes",
       [](const CTempDir& d, const std::string& name) {
         // Access 0 asks for no data at all, yet special entries are refused here in the same way.
         HANDLE h = Open(d.Win(name), 0, FILE_SHARE_READ, OPEN_EXISTING);
         if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
         return h != INVALID_HANDLE_VALUE;
       }},
      {"OpenRegularFile",
       [](const CTempDir& d, const std::string& name) {
         HANDLE h = platform::fs::OpenRegularFile(d.Win(name).c_str(), FILE_SHARE_READ);
         if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
         return h != INVALID_HANDLE_VALUE;
       }},
      {"CopyFile from it",
       [](const CTempDir& d, const std::string& name) {
         // TRUE forbids overwriting, so the copy left by an earlier entry has to go first;
         // otherwise filelink.txt would fail because data.txt had been copied.
         DeleteFile(d.Win("copy.out").c_str());
         return CopyFile(d.Win(name).c_str(), d.Win("copy.out").c_str(), TRUE) &&
                ReadPosixFile(d.Px("copy.out")) == "data";
       }},
      {"OpenRegularForReading",
       [](const CTempDir& d, const std::string& name) {
         const int fd = platform::fs::OpenRegularForReading(d.Px(name));
         char buffer[8] = {};
         const bool ok = fd >= 0 && read(fd, buffer, 8) == 4 && std::string(buffer, 4) == "data";
         if (fd >= 0) close(fd);
         // This function takes a POSIX path and reports through errno, so EACCES is translated
         // into the code that the loop compares.
         SetLastError(ok || errno != EACCES ? NO_ERROR : ERROR_ACCESS_DENIED);
         return ok;
       }},
      {"CRegularFileName",
       [](const CTempDir& d, const std::string& name) {
         // An empty name stands for a refusal. The object is kept alive while the file is read
         // through the name it gave.
         const platform::fs::CRegularFileName file(d.Px(name));
         SetLastError(file.Name().empty() && errno == EACCES ? ERROR_ACCESS_DENIED : NO_ERROR);
         return !file.Name().empty() && ReadPosixFile(file.Name()) == "data";
       }},
  };
  for (const auto& opener : openers) {
    for (const auto& entry : entries) {
      SCOPED_TRACE(std::string(opener.what) + ": " + entry.name);
      // Set up before the opener runs, so that an opening which waits on the pipe is noticed; Stop
      // tells whether that happened.
      quillary::testing::CPipeWatch watch({dir.Px("pipe.txt")});
      SetLastError(NO_ERROR);
      const bool opened = opener.open(dir, entry.name);
      // Taken before Stop and the checks, which might change the last error.
      const DWORD error = GetLastError();
      EXPECT_FALSE(watch.Stop()) << "waited in the pipe's opening";
      EXPECT_EQ(entry.regular, opened);
      if (!entry.regular) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
      }
    }
  }

  // Writing into a pipe is refused too (a reader is there, so that the
  // opening would not wait), and a copy never replaces one.
  const int reader = open(dir.Px("pipe.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const char* name : {"pipe.txt", "pipelink.txt"}) {
    SCOPED_TRACE(name);
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
      HANDLE h = Open(dir.Win(name), GENERIC_WRITE, FILE_SHARE_READ, disposition);
      EXPECT_EQ(INVALID_HANDLE_VALUE, h) << disposition;
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError()) << disposition;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // FALSE allows replacing an existing file, so the refusal is due to the kind of the
    // destination and not to its mere existence.
    EXPECT_FALSE(CopyFile(dir.Win("data.txt").c_str(), dir.Win(name).c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  }
  char left[8];
  // Zero means that no writer has the pipe open and -1 that nothing is there to read. Only a
  // positive count would show that data got through.
  EXPECT_LE(read(reader, left, sizeof left), 0) << "bytes were written into the pipe";
  close(reader);

  // The listing tells such entries from files and folders.
  WIN32_FIND_DATA found;
  HANDLE find = FindFirstFile(dir.Win("*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  int seen = 0;
  do {
    const std::string name = found.cFileName;
    for (const auto& entry : entries) {
      if (name != entry.name) continue;
      ++seen;
      // The folder counts as not regular for the openers but is listed as an ordinary folder, so
      // it must not carry the device mark.
      const bool special = name != "folder.txt" && !entry.regular;
      EXPECT_EQ(special, (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) << name;
    }
  } while (FindNextFile(find, &found));
  FindClose(find);
  // Seven entries have to turn up. Without this count, an entry missing from the listing would go
  // unnoticed.
  EXPECT_EQ(static_cast<int>(std::size(entries)), seen);
  close(listener);
}

}  // namespace
