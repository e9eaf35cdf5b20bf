#include "webviewer/office_convert.h"

#include <atomic>

#include "common/file_transfer.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "webviewer/web_session.h"
#include "webviewer/web_util.h"

namespace {

std::string g_program = "soffice";
unsigned g_timeLimit = 120000;
std::atomic<bool> g_wordBusy{false};
std::atomic<bool> g_excelBusy{false};
std::atomic<bool> g_powerPointBusy{false};
std::atomic<bool> g_cancelled{false};

// Holds an application's busy flag: waits in steps of a second until it
// is free and takes it in one indivisible step.
class CBusyFlag {
 public:
  // Gives up (Held() false) once conversions are cancelled.
  explicit CBusyFlag(std::atomic<bool>& flag) : m_flag(flag) {
    bool expected = false;
    while (!m_flag.compare_exchange_strong(expected, true)) {
      expected = false;
      if (g_cancelled) return;
      Sleep(1000);
    }
    m_held = true;
  }
  ~CBusyFlag() {
    if (m_held) m_flag.store(false);
  }
  bool Held() const { return m_held; }

 private:
  std::atomic<bool>& m_flag;
  bool m_held = false;
};

std::string PosixArg(const std::string& windowsPath) {
  std::string posix;
  if (!platform::fs::ToPosixPath(windowsPath, posix)) return std::string();
  return platform::text::ToCp932(posix).value_or(std::string());
}

std::string Quote(const std::string& arg) { return "\"" + arg + "\""; }

bool RunConversion(std::atomic<bool>& busy, const std::string& source,
                   const std::string& destination) {
  CBusyFlag hold(busy);
  if (!hold.Held()) return false;
  const std::string outFolder = FolderOfPathWithSlash(destination);
  const std::string profile = outFolder + "profile_" + RandomHex(4) + "\\";
  // Made inside the conversion's folder, never the folders above it: a
  // conversion that comes after the server's end, which took that folder,
  // makes none of them again.
  if (!CreateDirectory(profile.c_str(), nullptr)) return false;
  const std::string sourceArg = PosixArg(source);
  const std::string outArg = PosixArg(outFolder);
  const std::string profileArg = PosixArg(profile);
  if (sourceArg.empty() || outArg.empty() || profileArg.empty()) return false;
  std::string command = Quote(g_program) +
                        " --headless --invisible --norestore --nologo --nodefault --nolockcheck "
                        "\"-env:UserInstallation=file://" +
                        profileArg + "\" --convert-to html --outdir " + Quote(outArg) + " " +
                        Quote(sourceArg);
  // What the suite prints names the folders of the conversion, whose names
  // are the secret parts of its address: none of it goes to the log.
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WebLog("quillweb: the office suite cannot be started (error %lu)",
           static_cast<unsigned long>(GetLastError()));
    ClearFolderTree(profile);
    RemoveDirectory(profile.c_str());
    return false;
  }
  bool ok = false;
  // The wait ends early when the server ends.
  DWORD waited = 0;
  DWORD state = WAIT_TIMEOUT;
  while (waited < g_timeLimit && !g_cancelled &&
         (state = WaitForSingleObject(process.hProcess, 100)) != WAIT_OBJECT_0) {
    waited += 100;
  }
  if (state != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    WebLog(g_cancelled ? "quillweb: a conversion was stopped with the server"
                       : "quillweb: a conversion ran out of time");
  } else {
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    // The office suite names its result after the source.
    std::string base = LastComponent(source);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    const std::string produced = outFolder + base + ".html";
    if (code == 0 && FileExists(produced)) {
      ok = produced == destination ||
           MoveFileEx(produced.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (!ok) {
      WebLog("quillweb: a conversion failed (exit code %lu)", static_cast<unsigned long>(code));
    }
  }
  CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  ClearFolderTree(profile);
  RemoveDirectory(profile.c_str());
  return ok;
}

}  // namespace

void SetOfficeProgram(const std::string& program) { g_program = program; }
void SetOfficeTimeLimit(unsigned milliseconds) { g_timeLimit = milliseconds; }
void CancelConversions(bool cancel) { g_cancelled = cancel; }

bool ConvertWordToHtml(const std::string& source, const std::string& destination) {
  return RunConversion(g_wordBusy, source, destination);
}

bool ConvertExcelToHtml(const std::string& source, const std::string& destination) {
  return RunConversion(g_excelBusy, source, destination);
}

bool ConvertPowerPointToHtml(const std::string& source, const std::string& destination) {
  return RunConversion(g_powerPointBusy, source, destination);
}

bool ConvertToHtml(const std::string& source, const std::string& destination) {
  const size_t dot = source.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : source.substr(dot);
  try {
    if (ext == ".doc") return ConvertWordToHtml(source, destination);
    if (ext == ".xls") return ConvertExcelToHtml(source, destination);
    // A failed presentation is answered as a failure too, never as a box
    // on the server's screen.
    if (ext == ".ppt") return ConvertPowerPointToHtml(source, destination);
  } catch (const std::exception& e) {
    WebLog("quillweb: the conversion failed (%s)", LogText(e.what()).c_str());
  }
  return false;
}
