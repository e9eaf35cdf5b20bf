#include "platform/ui/log.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/string.h>

#include <cstdio>
#include <cstring>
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

// The system's own text of an error number: the C library gives it in the
// message locale's UTF-8.
wxString SystemErrorText(long code) {
  const char* text = std::strerror(static_cast<int>(code));
  wxString decoded = wxString::FromUTF8(text ? text : "");
  if (decoded.empty() && text && *text) decoded = wxString::From8BitData(text);
  return decoded;
}

// The toolkit's log on standard error, in UTF-8. The toolkit reads the
// system's error texts through its narrow conversion, which is the
// program's Shift-JIS: the text of a system error is put right again here.
class CToolkitLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
    if (level > wxLOG_Info) return;  // debugging and tracing output
    wxString text = msg;
    wxUIntPtr number = 0;
    if (info.GetNumValue(wxLOG_KEY_SYS_ERROR_CODE, &number)) {
      const long code = static_cast<long>(number);
      wxString misread, right;
      misread.Printf(_(" (error %ld: %s)"), code, wxSysErrorMsgStr(code));
      right.Printf(_(" (error %ld: %s)"), code, SystemErrorText(code));
      if (text.EndsWith(misread)) text = text.Left(text.length() - misread.length()) + right;
    }
    LogLine(std::string(text.utf8_str()));
  }
};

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

void InstallToolkitLog() {
  if (!dynamic_cast<CToolkitLog*>(wxLog::GetActiveTarget()))
    delete wxLog::SetActiveTarget(new CToolkitLog);
}

void InstallToolkitDiagnostics() {
  wxSetAssertHandler(OnToolkitAssert);
  static bool logInstalled = false;
  if (!logInstalled) {
    logInstalled = true;
    InstallToolkitLog();
  }
}

}  // namespace platform::ui
