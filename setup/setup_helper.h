// The setup launcher: removes the installer cache folder that an earlier
// installation of the product left under the program-files folder, so the
// installer starts as a fresh installation, then runs the installer and
// waits for it. What to do comes from "information.ini" beside the program.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

// The product code must have the GUID form ("{8-4-4-4-12}" hex digits, the
// braces optional): it is joined to a folder that is then deleted, so a code
// holding "..", a drive or a separator must never get that far.
bool IsProductGuid(const std::string& code);

class CSetupHelper {
 public:
  // The folder of the running program with its trailing backslash.
  static void GetModuleFolder(std::string& folder);

  // 0 and the folder part of `path` (trailing backslash kept) when the path
  // exists, 1 when nothing is found for it (folder left unchanged).
  static int SplitFolderFromPath(const std::string& path, std::string& folder);

  // Deletes the folder's files and sub-folders, then the folder. Files that
  // cannot be deleted (read-only ones) stay, and so do their folders. A link
  // to a folder is removed, never followed, and so is a link standing at
  // the folder itself, also one put in place of a folder while the deletion
  // runs (the walk goes by descriptors, never by a path walked again). Below
  // `trusted` (a folder above `folder`; empty: its parent) nothing on the way
  // is followed either. True when the folder went.
  static bool DeleteFolderTree(const std::string& folder, const std::string& trusted = "");

  // Starts the command line as a program with its arguments (never through
  // a shell) and waits for it to end. False when it could not be started;
  // `exitCode` is the program's exit code.
  static bool RunAndWait(const std::string& commandLine, DWORD& exitCode);
};

// The program-files folder: HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion"
// "ProgramFilesDir" when set, otherwise the folder the program is installed
// in (the parent of the program folder). With trailing backslash removed.
// Empty (the program ends without running anything) when the value is
// longer than its buffer of 260 characters.
std::string GetProgramFilesFolder();

// The program's entry. 0 when there was nothing to run or the installer ran
// and succeeded; 1 when the installer could not be started; otherwise the
// installer's own non-zero exit code.
int SetupMain();
