/*
 * Answers from the registry, the disk and the printer list which outside programs are present,
 * looking afresh on each call; only the launcher is started. The editions share one search over a
 * table of keys and version numbers. Dispatchers come from the machine's Run key, cut to a bare
 * path, while printers are found by driver name. Result pointers may be null when only the answer
 * matters.
 */
#include "output/outside_programs.h"

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "platform/print/print.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace {

// The Shift-JIS test matters because a double-byte character can end in the byte 0x5C, which is no
// separator. A lone "\" stays.
std::string WithoutTrailingBackslash(std::string path) {
  if (path.size() > 1 && common::EndsWithCharSjis(path, '\\')) path.pop_back();
  return path;
}

struct EditionKeys {
  const char* key;   // followed by the version and ".0"
  const char* stem;  // followed by the version and ".exe"
  int firstVersion;
};

// Indexed by the value of QuillformEdition, so the rows must keep the order of that enum.
constexpr EditionKeys kEditions[] = {
    {"SOFTWARE\\Veltrasoft\\Quillform Pro\\", "qfrmpro", 5},
    {"SOFTWARE\\Veltrasoft\\Quillform 編集・校正用\\", "qfrmedit", 2},
    {"SOFTWARE\\Veltrasoft\\Quillform フォーム入力用\\", "qfrmform", 3},
};
constexpr int kLastVersion = 19;

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string RunValue(const char* name) {
  return RunValueProgram(ReadRegistryString(HKEY_LOCAL_MACHINE, kRunKey, name));
}

}  // namespace

bool StartPivotrun(std::string* appPath) {
  const std::string folder = StandardFolders().program;
  if (folder.empty()) return false;
  // The program path goes quoted: a folder with blanks stays one token.
  std::string commandLine = platform::process::QuoteArgument(folder + "pivotrun4.exe") + " /c";
  STARTUPINFO startup;
  PROCESS_INFORMATION process;
  if (!CreateProcess(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                     NORMAL_PRIORITY_CLASS | CREATE_DEFAULT_ERROR_MODE, nullptr,
                     WithoutTrailingBackslash(folder).c_str(), &startup, &process)) {
    return false;
  }
  const DWORD idle = WaitForInputIdle(process.hProcess, 10000);
  // Both handles are released before the result is tested, so no way out leaks them. The launcher
  // itself runs on, even after a timeout.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (idle != 0) return false;
  const std::string path =
      ReadRegistryString(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Pivotrun2", "AppPath");
  if (path.empty()) return false;
  if (appPath) *appPath = path;
  return true;
}

int FindQuillform(QuillformEdition edition, std::string* folder, std::string* executable) {
  const EditionKeys& keys = kEditions[static_cast<int>(edition)];
  int found = 0;
  // Runs upwards without stopping at a hit, so the highest version overwrites the lower ones: with
  // Pro 5 and 7 present, 7 and "qfrmpro7.exe" remain. With no hit the outputs stay untouched.
  for (int version = keys.firstVersion; version <= kLastVersion; ++version) {
    const std::string key = keys.key + std::to_string(version) + ".0";
    std::string inst = ReadRegistryString(HKEY_LOCAL_MACHINE, key, "InstPath");
    if (inst.empty()) continue;
    if (!common::EndsWithCharSjis(inst, '\\')) inst += '\\';
    const std::string exe = keys.stem + std::to_string(version) + ".exe";
    // A key left behind without its executable does not count.
    if (GetFileState(inst + exe) != 0) continue;
    found = version;
    if (folder) *folder = inst;
    if (executable) *executable = exe;
  }
  return found;
}

// "C:\A B\x.exe" /s in quotes as shown has its closing quote at 13, so 12 characters from 1 are
// taken. Without a closing quote the rest is taken; an unquoted value returns whole, arguments
// included.
std::string RunValueProgram(const std::string& value) {
  if (value.empty() || value[0] != '"') return value;
  const size_t close = value.find('"', 1);
  return value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

// Pro is asked first and wins when both are registered. With neither, the dispatcher is set to
// empty.
int IsPdfFactoryInstalled(std::string* dispatcher) {
  int kind = 0;
  std::string path = RunValue("pdfFactory Pro Dispatcher v2");
  if (!path.empty()) {
    kind = 1;
  } else {
    path = RunValue("pdfFactory Dispatcher v2");
    if (!path.empty()) kind = 2;
  }
  if (dispatcher) *dispatcher = path;
  return kind;
}

bool IsFinePrintInstalled(std::string* dispatcher) {
  const std::string path = RunValue("FinePrint Dispatcher v5");
  if (dispatcher) *dispatcher = path;
  return !path.empty();
}

bool FindPdfFactoryPrinter(std::string* printer) {
  std::string name;
  if (!platform::print::FindPrinterByDriver("pdfFactory 2", name)) return false;
  if (printer) *printer = name;
  return true;
}

bool FindFinePrintPrinter(std::string* printer) {
  std::string name;
  if (!platform::print::FindPrinterByDriver("FinePrint 5", name)) return false;
  if (printer) *printer = name;
  return true;
}

bool FindPdfPrinterQueue(int kind, const std::string& preferred, std::string* printer) {
  // Any kind but 3 is looked up as pdfFactory.
  if (kind == 3 ? FindFinePrintPrinter(printer) : FindPdfFactoryPrinter(printer)) return true;
  if (!platform::print::PrinterExists(preferred)) return false;
  if (printer) *printer = preferred;
  return true;
}
