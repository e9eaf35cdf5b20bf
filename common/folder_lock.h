// Folder lock files: several users may work on one desktop on a network
// share. A user marks a folder as being worked on with an empty file
// "user@computer.lock" in it (the whole path in lower case) and removes it
// when done. Another user's lock created less than 60 s before one's own,
// or after it, wins: the newcomer backs off and is told who is working.
#pragma once

#include <functional>
#include <string>

// True when the caller may work in the folder: its own lock file is in
// place, or no lock could be made (a missing or unwritable folder). False
// when another user's lock wins; the own lock file has then been removed
// and `otherUser` (when given) names the other user ("他のユーザー" when the
// lock file has no name before ".lock"). Older locks of others are deleted
// as stale.
bool AcquireFolderLock(const std::string& folder, std::string* otherUser);

// Deletes the own lock file; false when the folder is missing or the file
// cannot be deleted (also when it does not exist).
bool ReleaseFolderLock(const std::string& folder);

// The age of a lock is its file's creation time in whole seconds. Tests
// replace the reader to give lock files the ages they need (the creation
// time of a file cannot be set); an empty function restores the file
// system's.
using LockTimeReader = std::function<bool(const std::string& path, long long& seconds)>;
void SetLockTimeReaderForTesting(LockTimeReader reader);
