// Where programs are found: Windows paths mapped to POSIX, the program
// folder, and the "X.exe" -> "X" rule. Private to the process service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::process {

// The POSIX path (UTF-8) of a Windows path (CP932); false with the last error
// set when it cannot be mapped.
bool MapPath(std::string_view windowsCp932, std::string& posixUtf8);

// The folder of the running binary (POSIX, no trailing slash).
std::string ProgramFolder();

// Finds the program file for a Windows name: `search` looks for a bare name
// in the program folder, the current folder and PATH; `addExe` appends
// ".exe" to a name without extension. "X.exe" that does not exist resolves
// to an executable "X" beside it. False with the last error set
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...).
bool ResolveProgram(std::string_view windowsName, bool search, bool addExe, std::string& posixPath);

// The environment for a child: this process's (or `block`, a CP932
// "A=1\0B=2\0\0" block) without the start-up variables of this layer.
bool ChildEnvironment(const char* block, std::vector<std::string>& environment);

// The variables through which a program of this project learns its original
// command line and show command (see GetCommandLine, GetStartupInfo).
constexpr const char* kCommandLineVariable = "QUILLARY_COMMAND_LINE";
constexpr const char* kShowWindowVariable = "QUILLARY_SHOW_WINDOW";

}  // namespace platform::process
