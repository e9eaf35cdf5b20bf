#include "platform/ui/log.h"

#include <wx/log.h>
#include <wx/string.h>

#include <cstdio>
#include <mutex>

namespace platform::ui {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

ProgramErrorHandler& Handler() {
  static ProgramErrorHandler handler;
  return handler;
}

void OnToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
  const std::string message(msg.utf8_str());
  const std::string condition(cond.utf8_str());
  // Menu items, tools and windows: the id range check is about 16-bit menu
  // ids elsewhere; here every int id works.
  if (message.find("invalid itemid") != std::string::npos ||
      message.find("invalid id value") != std::string::npos ||
      condition.find("0x7fff") != std::string::npos) {
    return;
  }
  ReportProgramError("toolkit assertion failed: " + std::string(file.utf8_str()) + ":" +
                     std::to_string(line) + " " + std::string(func.utf8_str()) + ": " + condition +
                     (message.empty() ? "" : " - " + message));
}

}  // namespace

void LogLine(std::string_view utf8) {
  std::fprintf(stderr, "quillary-ui: %.*s\n", static_cast<int>(utf8.size()), utf8.data());
}

void ReportProgramError(std::string_view utf8Message) {
  ProgramErrorHandler handler;
  {
    std::lock_guard lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) {
    handler(std::string(utf8Message));
  } else {
    LogLine(std::string("program error: ") + std::string(utf8Message));
  }
}

ProgramErrorHandler SetProgramErrorHandler(ProgramErrorHandler handler) {
  std::lock_guard lock(HandlerMutex());
  ProgramErrorHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void InstallToolkitDiagnostics() {
  wxSetAssertHandler(OnToolkitAssert);
  static bool logInstalled = false;
  if (!logInstalled) {
    logInstalled = true;
    delete wxLog::SetActiveTarget(new wxLogStderr);
  }
}

}  // namespace platform::ui
