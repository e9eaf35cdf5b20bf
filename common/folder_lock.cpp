/*
 * Marks a folder as in use with a lock file and decides by creation times who may work there.
 * Acquiring writes the own lock before listing the others, so of two users starting together at
 * least one sees the other's file. Releasing rebuilds the path from the folder, user and computer
 * names; no handle or state is kept between the two calls. The replaceable time reader is the one
 * shared state, guarded by a mutex.
 */
#include "common/folder_lock.h"

#include <mutex>

#include "common/file_transfer.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/sys/sysapi.h"

namespace {

constexpr long long kLiveSeconds = 60;

std::mutex g_readerMutex;
LockTimeReader g_reader;

bool ReadCreationSeconds(const std::string& path, long long& seconds) {
  {
    // Held during the call too, so a reader must not call SetLockTimeReaderForTesting itself.
    std::lock_guard<std::mutex> lock(g_readerMutex);
    if (g_reader) return g_reader(path, seconds);
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // File times count 100 ns ticks, 10,000,000 to the second.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(data.ftCreationTime.dwHighDateTime) << 32) |
                          data.ftCreationTime.dwLowDateTime;
  seconds = static_cast<long long>(ticks / 10000000ULL);
  return true;
}

// Lock file names are compared lower-cased; the folder keeps its case, since
// on a disk that tells case apart "Docs" and "docs" are two folders.
std::string OwnLockName() {
  return MakeLowerSjis(GetUserNameString() + "@" + GetComputerNameString() + ".lock");
}

std::string OwnLockPath(const std::string& folder) { return folder + "\\" + OwnLockName(); }

}  // namespace

void SetLockTimeReaderForTesting(LockTimeReader reader) {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  g_reader = std::move(reader);
}

bool AcquireFolderLock(const std::string& folder, std::string* otherUser) {
  if (GetFileAttributes(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  const std::string own = OwnLockPath(folder);
  const std::string ownName = OwnLockName();
  HANDLE file = CreateFile(own.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  long long ownTime = 0;
  // If this fails, ownTime stays 0 and another user's lock wins the comparison below.
  ReadCreationSeconds(own, ownTime);

  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile((folder + "\\*.lock").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  do {
    const std::string path = folder + "\\" + data.cFileName;
    if (MakeLowerSjis(data.cFileName) == ownName) continue;
    long long otherTime = 0;
    if (!ReadCreationSeconds(path, otherTime)) otherTime = 0;
    // With ownTime 1000, a lock from 941 wins (1000 < 1001), while one from 940 is stale (1000 <
    // 1000 fails) and is deleted.
    if (ownTime < otherTime + kLiveSeconds) {
      // A lock its owner is just releasing gets a moment to disappear.
      Sleep(100);
      if (GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        FindClose(find);
        DeleteFileForced(own);
        if (otherUser != nullptr) {
          const std::string name = data.cFileName;
          *otherUser = name.size() > 5 ? name.substr(0, name.size() - 5) : "他のユーザー";
        }
        return false;
      }
    } else {
      DeleteFile(path.c_str());
    }
  } while (FindNextFile(find, &data));
  FindClose(find);
  return true;
}

bool ReleaseFolderLock(const std::string& folder) {
  if (GetFileAttributes(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return DeleteFileForced(OwnLockPath(folder)) == 0;
}
