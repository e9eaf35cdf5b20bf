// The profile-file engine on POSIX paths. The Windows-path entry points of
// ini.h map their file name and call these.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/profile_view.h"

#include "platform/win/wintypes.h"

namespace platform::registry {

DWORD IniGetString(const std::string& posixPath, LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                   LPSTR buffer, DWORD size);
UINT IniGetInt(const std::string& posixPath, LPCSTR section, LPCSTR key, INT defaultValue);
BOOL IniWriteString(const std::string& posixPath, LPCSTR section, LPCSTR key, LPCSTR value);
BOOL IniWriteStrings(const std::string& posixPath, const std::vector<ProfileWrite>& writes);

// The POSIX path of a profile file named by the program. A name without a
// folder lies in the Windows folder (created when `forWriting`). False with
// the last error set when the name cannot be mapped.
bool IniPathToPosix(LPCSTR windowsCp932, bool forWriting, std::string& posixUtf8);

}  // namespace platform::registry
