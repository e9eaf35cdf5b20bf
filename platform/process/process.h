// Starting other programs, waiting for them and reading their exit codes;
// opening documents and links with their associated applications.
//
// Program paths and working folders are Windows paths (CP932). A program
// path "X.exe" whose file does not exist runs "X" beside it when that one
// does, so "quillconv.exe" in the program folder starts the Linux binary
// "quillconv". Command lines follow the Windows rules: the first token is the
// program (quoted, or unquoted and tried blank by blank as Windows does);
// the arguments are split as the C runtime splits them (quotes, backslashes
// before quotes) and handed to the program as UTF-8. A program of this
// project reads its original command line back with GetCommandLine.
//
// Exit codes are 8 bits on Linux: a program that ends with a negative code
// reports its low byte (exit code -102 arrives as 154); callers that only ask
// "zero or not" see no difference. A program killed by signal N reports
// 128 + N, one ended by TerminateProcess the code given there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/sync.h"
#include "platform/win/handles.h"
#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

constexpr DWORD STILL_ACTIVE = 259;

// Creation flags (accepted and ignored, except CREATE_SUSPENDED, which is
// refused).
constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_DEFAULT_ERROR_MODE = 0x04000000;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

struct STARTUPINFO {
  DWORD cb = sizeof(STARTUPINFO);
  LPSTR lpReserved = nullptr;
  LPSTR lpDesktop = nullptr;
  LPSTR lpTitle = nullptr;
  DWORD dwX = 0;
  DWORD dwY = 0;
  DWORD dwXSize = 0;
  DWORD dwYSize = 0;
  DWORD dwXCountChars = 0;
  DWORD dwYCountChars = 0;
  DWORD dwFillAttribute = 0;
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
  WORD cbReserved2 = 0;
  LPBYTE lpReserved2 = nullptr;
  HANDLE hStdInput = nullptr;
  HANDLE hStdOutput = nullptr;
  HANDLE hStdError = nullptr;
};
using LPSTARTUPINFO = STARTUPINFO*;

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. `applicationName` (no search, no ".exe" added) or the
// first token of `commandLine` names it; a bare name is looked for in the
// program folder, the current folder and PATH, with ".exe" added when it
// has no extension. `environment` is a CP932 block "A=1\0B=2\0\0" or null
// for this process's environment. With STARTF_USESHOWWINDOW the program's
// GetStartupInfo reports wShowWindow (SW_HIDE starts a window framework
// program hidden). With STARTF_USESTDHANDLES and no handles given the
// program's standard streams go nowhere (null devices); handles given there
// are not supported (ERROR_NOT_SUPPORTED). Both returned handles wait for the process. Errors:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY (working
// folder), ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_NOT_SUPPORTED
// (CREATE_SUSPENDED).
BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine,
                   LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                   BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                   LPCSTR currentDirectory, LPSTARTUPINFO startupInfo,
                   LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE while the process runs, else its exit code (see above).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// Kills the process; its exit code becomes `exitCode`. ERROR_ACCESS_DENIED
// when it has already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

DWORD GetProcessId(HANDLE process);

// There is no input queue to watch on this platform: 0 at once for a process
// handle, WAIT_FAILED for anything else.
DWORD WaitForInputIdle(HANDLE process, DWORD timeoutMs);

// The command line this process was started with (CP932): the one given to
// CreateProcess when a program of this project started it, otherwise one
// built from the arguments with Windows quoting.
LPSTR GetCommandLine();

// dwFlags and wShowWindow as the starting program set them; cb is filled,
// everything else is zero.
void GetStartupInfo(LPSTARTUPINFO startupInfo);

// ShellExecute results: above 32 is success.
constexpr INT SE_ERR_FNF = 2;
constexpr INT SE_ERR_PNF = 3;
constexpr INT SE_ERR_ACCESSDENIED = 5;
constexpr INT SE_ERR_OOM = 8;
constexpr INT SE_ERR_NOASSOC = 31;

// Opens a document, folder or link with its associated application
// (xdg-open), or runs a program (a file ending in .exe, .com or .bat, or an
// executable file without extension) with `parameters` in `directory`.
// Verbs: null, "open", and for documents "edit" and "explore"; any other
// verb has no application here (SE_ERR_NOASSOC). Returns a value above 32
// on success, else SE_ERR_FNF, SE_ERR_PNF, SE_ERR_ACCESSDENIED or
// SE_ERR_NOASSOC (last error ERROR_NO_ASSOCIATION). An application that
// keeps running after it was started counts as started.
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                       INT showCommand);

// Opens a document with the desktop's default application for its content
// type, started with the file as its argument (never through a shell), in
// `directory` when one is given. A program, script or desktop entry is not
// started: its folder is opened in the file manager instead and
// *shownInFolder is set. Returns a value above 32 when started, else
// SE_ERR_FNF, SE_ERR_PNF, SE_ERR_NOASSOC (no application for the type) or
// SE_ERR_ACCESSDENIED (the application could not be started).
HINSTANCE OpenWithDefaultApplication(LPCSTR file, LPCSTR directory, bool* shownInFolder = nullptr);

namespace platform::process {

// Splits a command line by the Windows rules: the program token first (a
// quoted token ends at the next quote, an unquoted one at a blank), then the
// arguments as the C runtime splits them. Double-byte CP932 characters are
// kept whole (a trail byte 0x5C is never a backslash).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(std::string_view argument);

// Starts a program (Windows path, CP932) with `files` as its arguments, each
// one argument of its own whatever it holds (blanks, quotes): never through
// a shell or a command line. A Windows path arrives as the file's POSIX path
// (UTF-8), an empty one as an empty argument. `directory` (a Windows path)
// is the working folder; empty: this process's. The process handle (wait
// on it, close it with CloseHandle), or null with the last error set
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY, ...).
HANDLE StartProgramWithFiles(std::string_view program, const std::vector<std::string>& files,
                             std::string_view directory);

}  // namespace platform::process
