/*
 * Answers Win32 questions about the user, host, version, environment and clock from POSIX calls.
 * Text is converted between the process's UTF-8 and the caller's CP932, and a conversion that
 * fails makes the call fail rather than pass on damaged text. The Win32-named calls that can fail
 * report through SetLastError and return FALSE or 0. _putenv is a thin layer over
 * SetEnvironmentVariable, and GetTickCount over GetTickCount64.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"

namespace {

// Win32 "length" answer: the length without the NUL when it fits, else the
// size needed with it (buffer untouched).
DWORD Answer(const std::string& s, char* buffer, DWORD size) {
  // With "abc", a size of 4 copies the text and answers 3; a size of 3 answers 4 and copies
  // nothing. An answer below the size given therefore means success.
  if (!buffer || s.size() + 1 > size) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

std::string LoginName() {
  long max = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system names no maximum, and 16 KB is used instead.
  std::vector<char> buffer(max > 0 ? static_cast<size_t>(max) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    return found->pw_name;
  }
  // The account database comes first; the environment serves only when it has no entry for the
  // effective user.
  for (const char* var : {"LOGNAME", "USER"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "";
}

}  // namespace

BOOL GetUserName(LPSTR lpBuffer, LPDWORD pcbBuffer) {
  if (!pcbBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto name = platform::text::ToCp932(LoginName());
  // LoginName gives an empty string when it finds no name, and that fails here like an
  // unconvertible one.
  if (!name || name->empty()) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  if (!lpBuffer || name->size() + 1 > *pcbBuffer) {
    *pcbBuffer = static_cast<DWORD>(name->size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpBuffer, name->c_str(), name->size() + 1);
  *pcbBuffer = static_cast<DWORD>(name->size() + 1);
  return TRUE;
}

BOOL GetComputerName(LPSTR lpBuffer, LPDWORD nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[HOST_NAME_MAX + 1] = {};
  // The zeroed last byte is kept out of the call, so a name that fills the buffer still ends in
  // NUL.
  if (gethostname(host, sizeof(host) - 1) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  std::string name = host;
  // Keeps the part before the first dot: "pc1.example" gives "pc1". Without a dot, find answers
  // npos and the whole name stays.
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto cp932 = platform::text::ToCp932(name);
  if (!cp932) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  // NetBIOS names hold 15 bytes; a double-byte character is never split.
  std::string cut;
  // Steps by whole characters: after 14 bytes a double-byte character would make 16, so the name
  // ends at 14.
  for (size_t i = 0; i < cp932->size();) {
    size_t len = platform::text::IsLeadByte(static_cast<unsigned char>((*cp932)[i])) ? 2 : 1;
    if (cut.size() + len > MAX_COMPUTERNAME_LENGTH) break;
    cut.append(*cp932, i, len);
    i += len;
  }
  if (!lpBuffer || cut.size() + 1 > *nSize) {
    *nSize = static_cast<DWORD>(cut.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(lpBuffer, cut.c_str(), cut.size() + 1);
  *nSize = static_cast<DWORD>(cut.size());
  return TRUE;
}

BOOL GetVersionEx(LPOSVERSIONINFO lpVersionInformation) {
  if (!lpVersionInformation ||
      (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFO) &&
       lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEX))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OSVERSIONINFO& v = *lpVersionInformation;
  v.dwMajorVersion = 6;
  v.dwMinorVersion = 1;
  v.dwBuildNumber = 7601;
  v.dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(v.szCSDVersion, 0, sizeof(v.szCSDVersion));
  std::strcpy(v.szCSDVersion, "Service Pack 1");
  // The size field set by the caller is the only sign that the larger structure is behind the
  // pointer; the extended fields may be written only then.
  if (v.dwOSVersionInfoSize == sizeof(OSVERSIONINFOEX)) {
    auto& ex = reinterpret_cast<OSVERSIONINFOEX&>(v);
    ex.wServicePackMajor = 1;
    ex.wServicePackMinor = 0;
    ex.wSuiteMask = 0x0100;  // single user
    ex.wProductType = 1;     // workstation
    ex.wReserved = 0;
  }
  return TRUE;
}

DWORD GetEnvironmentVariable(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  auto name = lpName ? platform::text::ToUtf8(lpName) : std::nullopt;
  // An empty name or one holding "=" cannot name a variable, so it is reported as not found
  // without a lookup.
  const char* value = name && !name->empty() && name->find('=') == std::string::npos
                          ? std::getenv(name->c_str())
                          : nullptr;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  auto cp932 = platform::text::ToCp932(value);
  if (!cp932) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // An empty value also answers 0 when it fits, so the cleared error is what tells it from a
  // missing variable.
  SetLastError(NO_ERROR);
  return Answer(*cp932, lpBuffer, nSize);
}

BOOL SetEnvironmentVariable(LPCSTR lpName, LPCSTR lpValue) {
  auto name = lpName ? platform::text::ToUtf8(lpName) : std::nullopt;
  if (!name || name->empty() || name->find('=') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!lpValue) {
    unsetenv(name->c_str());
    return TRUE;
  }
  auto value = platform::text::ToUtf8(lpValue);
  if (!value) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  if (setenv(name->c_str(), value->c_str(), 1) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

int _putenv(const char* envstring) {
  if (!envstring) return -1;
  const char* eq = std::strchr(envstring, '=');
  if (!eq || eq == envstring) return -1;
  std::string name(envstring, eq);
  // For "NAME=" the character after "=" is the NUL, so null is passed and the variable is removed.
  return SetEnvironmentVariable(name.c_str(), eq[1] ? eq + 1 : nullptr) ? 0 : -1;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64() & 0xFFFFFFFF); }

ULONGLONG GetTickCount64() {
  struct timespec ts {};
  // CLOCK_BOOTTIME also counts time spent suspended and is not moved by changes to the wall clock.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000ULL + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    // pause returns after each handled signal, so the loop is what makes the wait endless.
    for (;;) pause();
  }
  // 1500 ms becomes 1 s and 500,000,000 ns, keeping the nanoseconds below one second as nanosleep
  // requires.
  struct timespec left {
    static_cast<time_t>(dwMilliseconds / 1000),
        static_cast<long>((dwMilliseconds % 1000) * 1000000L)
  };
  // An interrupted nanosleep stores the time remaining in `left`, so the next round sleeps only
  // the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
