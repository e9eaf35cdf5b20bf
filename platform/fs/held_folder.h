// Work below a folder held open by its descriptor, for the code that cleans
// up in folders other people can write (shared desktops, the settings folder
// beside a desktop's database): every name is reached from the held folder
// one component at a time, and a symbolic link is never followed, neither
// in the path to a file nor for the file itself. A file is opened only when
// it is a regular file, and never in a way that could block (a FIFO).
//
// Names are CP932 as everywhere in the program; a name is one plain
// component (no "\" or "/", not "." or ".."). Failures set the last error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::fs {

// What stays the same of a file for as long as it is not rewritten: its
// number in its volume, and for a file its size and last-write time. A
// rename inside the volume keeps it; a copy or a new file gets another one.
// A folder's identity is its number alone (its time changes with every
// entry made in it).
struct FileIdentity {
  std::uint64_t inode = 0;
  bool folder = false;
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;

  bool operator==(const FileIdentity& other) const {
    return inode == other.inode && folder == other.folder && size == other.size &&
           seconds == other.seconds && nanoseconds == other.nanoseconds;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
  // The text form ("f<inode>.<size>.<seconds>.<nanoseconds>" in hexadecimal,
  // "d<inode>" for a folder), and its strict reading.
  std::string Text() const;
  static bool Parse(std::string_view text, FileIdentity& identity);
};

enum class EntryKind { Missing, File, Folder, Link, Other };

class CHeldFolder {
 public:
  CHeldFolder() = default;
  ~CHeldFolder();
  CHeldFolder(CHeldFolder&& other) noexcept;
  CHeldFolder& operator=(CHeldFolder&& other) noexcept;
  CHeldFolder(const CHeldFolder&) = delete;
  CHeldFolder& operator=(const CHeldFolder&) = delete;

  // Opens a folder the program itself names (a desktop's folder as it is
  // registered, which may lie behind links of the user's own).
  bool Open(std::string_view windowsPath);
  // Opens `relative` (plain names joined by "\", empty for `parent` itself)
  // below `parent`: a component that is a link, or no folder, is refused
  // (ERROR_ACCESS_DENIED); a missing one is looked for once without regard
  // to case and taken when exactly one entry matches.
  bool OpenBelow(const CHeldFolder& parent, std::string_view relative);
  // Makes the folder `name` in `parent` (never an existing one:
  // ERROR_ALREADY_EXISTS) and opens it.
  bool MakeBelow(const CHeldFolder& parent, std::string_view name, bool privateToUser = false);
  bool IsOpen() const { return m_fd >= 0; }
  void Close();
  // The folder's path, for messages only (UTF-8).
  const std::string& Where() const { return m_where; }
  // The identity of the folder held (wherever it has been moved since).
  bool Identity(FileIdentity& identity) const;

  // What `name` is, without following it; the identity when it is a file
  // or a folder.
  EntryKind Look(std::string_view name, FileIdentity* identity = nullptr) const;
  // The names in the folder (CP932; names without a CP932 form left out).
  std::vector<std::string> Names() const;

  // Opens the regular file `name` (OPEN_EXISTING) or makes it (CREATE_NEW)
  // with the share rules of CreateFile. Anything but a regular file is
  // refused without being opened for reading or writing, and *kind says
  // what it is (a link, a FIFO or a device is Link or Other).
  HANDLE OpenFile(std::string_view name, DWORD access, DWORD shareMode, DWORD disposition,
                  EntryKind* kind = nullptr) const;
  // Removes the regular file `name`; with `expected`, only when it is that
  // file. A missing file counts as removed; anything else (a folder, a
  // link, another file) is left and answers false.
  bool RemoveFile(std::string_view name, const FileIdentity* expected = nullptr) const;
  // Removes the folder `name` with everything in it, never following a
  // link (links inside are removed as entries); with `expected`, only when
  // the folder is that one. A missing folder counts as removed.
  bool RemoveTree(std::string_view name, const FileIdentity* expected = nullptr) const;
  // Empties the folder `name`, which must be the folder `expected`, where
  // others may move its parts while it is emptied: the folder is held from
  // the start and emptied through its descriptor, and a part that changes
  // under the walk (a folder or file gone, a folder turned into a link or
  // another folder) ends it with false (ERROR_ACCESS_DENIED), whatever was
  // removed until then gone. Links inside go as entries. `model`, when
  // given, is a folder that holds the same tree or a part of it (the copy
  // of the folder, or what it was copied from): an entry that is a folder
  // there must be a folder here too, so that a folder swapped for a link
  // before the walk reaches it is not taken for a link of the tree's own.
  bool EmptyFolder(std::string_view name, const FileIdentity& expected,
                   const CHeldFolder* model = nullptr) const;
  // Removes the empty folder `name` when it is the folder `expected`; false
  // when it is not there (ERROR_FILE_NOT_FOUND), is anything else
  // (ERROR_ACCESS_DENIED) or is not empty.
  bool RemoveEmptyFolder(std::string_view name, const FileIdentity& expected) const;
  // Renames `name` into `to` as `newName`, never over an existing entry
  // (ERROR_ALREADY_EXISTS); across volumes ERROR_NOT_SAME_DEVICE.
  bool Rename(std::string_view name, const CHeldFolder& to, std::string_view newName) const;
  // Renames any entry `name` (a link or a FIFO too) to `newName` in the
  // same folder, replacing a file of that name.
  bool RenameOver(std::string_view name, std::string_view newName) const;
  // Moves the regular file `name` into `to` under `newName`: renamed, or
  // across volumes copied (data, permissions, times) and then removed.
  // Never replaces an entry.
  bool MoveFile(std::string_view name, const CHeldFolder& to, std::string_view newName) const;
  // Copies the folder `name` with its folders and regular files into the
  // folder `to` held (which must be empty or hold nothing of those names);
  // links and special files are left out. `progress` is asked after each
  // file; false stops the copy (ERROR_CANCELLED).
  bool CopyTreeInto(std::string_view name, const CHeldFolder& to,
                    bool (*progress)(void* context) = nullptr, void* context = nullptr) const;
  // Whether the regular file `name` holds the first bytes of the regular
  // file `whole` of `wholeFolder` (all of them or fewer).
  bool IsStartOf(std::string_view name, const CHeldFolder& wholeFolder,
                 std::string_view whole) const;
  // Flushes the folder's entries to disk.
  bool Flush() const;

 private:
  int m_fd = -1;
  std::string m_where;
};

// The identity of the file or folder a Windows path names (following the
// path as the program does); false when it cannot be read.
bool ReadFileIdentity(std::string_view windowsPath, FileIdentity& identity);

}  // namespace platform::fs
