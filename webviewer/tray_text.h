// The texts of the web viewer's tray and the reading of its command line,
// shared by the tray program and its tests.
#pragma once

#include <string>

// The switches found in a joined, lower-cased command line.
struct TCommandSwitches {
  bool Terminate = false;
  bool Config = false;
  bool Browser = false;
  bool Tray = false;
};
// The parameters joined without separators, ASCII letters lowered, then
// searched for the switches as substrings.
TCommandSwitches ReadCommandSwitches(const std::string& joined);

// The tray hint: the title, "サーバー", a line break and the status.
std::string TrayHintText(const std::string& status);
// The status of a server that failed, with the detail in parentheses on a
// line of its own when there is one.
std::string ServerFailureStatus(const std::string& detail);
// The detail of a port that cannot be bound.
extern const char* const kPortInUseDetail;
// The detail of a port the user may not take (below 1024 without the right).
extern const char* const kPortDeniedDetail;
extern const char* const kServerRunningStatus;
