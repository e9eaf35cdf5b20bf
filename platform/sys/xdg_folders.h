// The program's folders under the XDG base folders, where an installation
// on this system keeps what sits beside the program file on Windows: the
// data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS) and the configuration
// folders ($XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS), each followed by
// "quillary".
#pragma once

#include <string>
#include <vector>

namespace platform::sys {

enum class XdgKind { Data, Config };

// The program's folders of the kind as Windows paths (CP932) each ending
// with "\", the user's first; folders that do not exist are left out.
std::vector<std::string> ProgramXdgFolders(XdgKind kind);

}  // namespace platform::sys
