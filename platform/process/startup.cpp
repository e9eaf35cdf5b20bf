// What a program learns about its own start. Linux hands a program only its
// arguments; CreateProcess also passes the original Windows command line and
// the show command in the environment. They are believed only when the
// command line splits into exactly the arguments this process received, so
// values inherited by an unrelated grandchild are ignored.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/cmdline.h"
#include "platform/process/paths.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"

namespace platform::process {
namespace {

struct StartupFacts {
  std::string commandLine;
  bool haveShow = false;
  WORD show = 0;
};

std::vector<std::string> OwnArguments() {
  std::vector<std::string> args;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

StartupFacts& Facts() {
  static StartupFacts facts;
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::string> args = OwnArguments();
    if (const char* given = std::getenv(kCommandLineVariable)) {
      auto line = platform::text::ToCp932(given);
      bool matches = false;
      if (line) {
        // An unquoted program path may hold blanks, so the arguments are
        // compared from the end of the line.
        std::vector<std::string> split = SplitCommandLine(*line);
        matches = !args.empty() && split.size() >= args.size();
        std::size_t offset = split.size() - args.size();
        for (std::size_t i = 1; matches && i < args.size(); ++i) {
          auto arg = platform::text::ToCp932(args[i]);
          matches = arg && *arg == split[offset + i];
        }
      }
      if (matches) {
        facts.commandLine = *line;
        if (const char* show = std::getenv(kShowWindowVariable)) {
          char* end = nullptr;
          long value = std::strtol(show, &end, 10);
          if (end != show && *end == 0 && value >= 0 && value <= 0xFFFF) {
            facts.haveShow = true;
            facts.show = static_cast<WORD>(value);
          }
        }
        return;
      }
    }
    // Started by something else: Windows quoting of the arguments, in CP932
    // with "?" for what has no CP932 form (as the ANSI command line of
    // Windows has).
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) facts.commandLine += ' ';
      facts.commandLine += QuoteArgument(platform::text::ToCp932Lossy(args[i]));
    }
  });
  return facts;
}

}  // namespace
}  // namespace platform::process

LPSTR GetCommandLine() { return platform::process::Facts().commandLine.data(); }

void GetStartupInfo(LPSTARTUPINFO startupInfo) {
  if (!startupInfo) return;
  *startupInfo = STARTUPINFO{};
  const auto& facts = platform::process::Facts();
  if (facts.haveShow) {
    startupInfo->dwFlags = STARTF_USESHOWWINDOW;
    startupInfo->wShowWindow = facts.show;
  }
}
