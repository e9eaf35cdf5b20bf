// Shortcut files (.lnk) in the published Shell Link binary format: reading
// the target of links made here or on Windows, and writing new links.
// All strings are CP932, paths are Windows paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

namespace platform::fs {

struct ShellLink {
  // The target as the shell answers it when UNC names come first: the
  // network path when the link carries one, else the local path.
  std::string targetPath;
  std::string localPath;    // drive path of the target, if known
  std::string networkPath;  // "\\server\share\..." of the target, if known
  std::string description;
  std::string relativePath;
  std::string workingDirectory;
  std::string arguments;
  std::string iconLocation;
  int iconIndex = 0;
  DWORD showCommand = 1;  // SW_SHOWNORMAL
  WORD hotKey = 0;
  DWORD fileAttributes = 0;
  FILETIME creationTime, accessTime, writeTime;
  DWORD fileSize = 0;
};

// Decodes a link held in memory. False when the bytes are not a link or
// are damaged; nothing is read beyond them.
bool ParseShellLink(std::string_view bytes, ShellLink& link);

// Encodes a link to `link.targetPath` (a drive path or a UNC path) with the
// other fields of `link`.
std::string BuildShellLink(const ShellLink& link);

// Reads a link file. False with the last error set (ERROR_BAD_FORMAT for a
// file that is not a readable link).
bool ReadShellLink(const char* linkPathCp932, ShellLink& link);

// Writes (creates or replaces) a link file pointing at `link.targetPath`.
// The target's attributes, times and size are taken from the file system
// when the target exists. A target that is neither a drive path nor a UNC
// path with server and share is refused (ERROR_INVALID_NAME), and so is one
// that is not valid CP932 (ERROR_NO_UNICODE_TRANSLATION); no file is written.
bool WriteShellLink(const char* linkPathCp932, const ShellLink& link);

}  // namespace platform::fs
