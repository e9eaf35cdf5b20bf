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

// The icon of a program (Windows path): the Icon value of the application
// entry whose Exec line starts that program, or of the entry itself when
// the path names a ".desktop" file. `icon` is the desktop's icon name or
// icon file, for platform::ui::LoadNamedIcon; false when no entry has one.
bool FindProgramIcon(std::string_view programWindowsPath, std::string& icon);

}  // namespace platform::process
