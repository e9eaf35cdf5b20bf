// Finding a program the user names without a folder: in the folders of
// PATH, then through the desktop's application entries (".desktop" files
// under the XDG data folders). Nothing else is searched: no disk is walked.
#pragma once

#include <string>
#include <string_view>

namespace platform::process {

// `name` is a bare CP932 file name ("tool" or "tool.exe"); on success
// `windowsPath` is the Windows path of the program found. An application
// entry "<name>.desktop" leads to the program of its Exec line.
bool FindProgramByName(std::string_view name, std::string& windowsPath);

// The program an application entry (a ".desktop" file given by its Windows
// path) starts: its Exec line's program, by path or looked up in PATH.
bool FindProgramOfEntry(std::string_view entryWindowsPath, std::string& windowsPath);

}  // namespace platform::process
