// The password of the desktop database files. Every file of every desktop
// (and the templates) carries the same one; it is a setting of the program,
// read by every program that opens desktop files, so that it can be changed
// in one place. It keeps programs from opening the files by mistake; it does
// not encrypt them.
#pragma once

#include <string>

// The registry value that holds it: HKEY_CURRENT_USER, this key, this value
// (a string).
inline constexpr const char* kDbPasswordKey = "Software\\Veltrasoft\\Quillfile7\\Database";
inline constexpr const char* kDbPasswordValue = "DatabasePassword";

// The value the files have always carried, which the setting starts with.
const char* DefaultDesktopDbPassword();

// The setting. When it is missing it is written with the default, which is
// then the answer; when the registry cannot be read the default is used.
std::string GetDesktopDbPassword();
