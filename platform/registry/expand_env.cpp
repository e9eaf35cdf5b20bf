/*
 * Replaces %NAME% in a CP932 text with the value of that environment variable. Names are converted
 * to UTF-8 for the lookup and values back to CP932. The result is built completely before the
 * caller's buffer is touched, so the returned size is right even when the buffer is missing or too
 * small.
 */
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/cp932.h"

extern char** environ;

namespace {

// Only a to z are folded; other bytes, such as those of a UTF-8 kana, must be equal.
bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? a[i] - 0x20 : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? b[i] - 0x20 : b[i];
    if (x != y) return false;
  }
  return true;
}

// The UTF-8 value of an environment variable; Windows names match without
// regard to case, so an exact match is preferred and any other taken next.
const char* FindVariable(const std::string& utf8Name) {
  if (const char* v = std::getenv(utf8Name.c_str())) return v;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos && SameAsciiNoCase(entry.substr(0, eq), utf8Name)) {
      // Points into the environment itself, so it holds only until the environment changes.
      return *e + eq + 1;
    }
  }
  return nullptr;
}

}  // namespace

DWORD ExpandEnvironmentStrings(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view src(lpSrc);
  std::string out;
  size_t i = 0;
  while (i < src.size()) {
    size_t open = src.find('%', i);  // '%' is never a trail byte
    if (open == std::string_view::npos) break;
    size_t close = src.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(src.substr(i, open - i));
    std::string_view name = src.substr(open + 1, close - open - 1);
    std::optional<std::string> utf8Name = platform::text::ToUtf8(name);
    const char* value = !name.empty() && utf8Name && utf8Name->find('=') == std::string::npos
                            ? FindVariable(*utf8Name)
                            : nullptr;
    // With only B set, to "x", "%A%B%" gives "%Ax": "%A" is copied, then the second "%" opens
    // "%B%".
    if (value) {
      std::optional<std::string> cp932 = platform::text::ToCp932(value);
      if (!cp932) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      out += *cp932;
      i = close + 1;
    } else {
      // Left as written; the closing "%" may open the next name.
      out.append(src.substr(open, close - open));
      i = close;
    }
  }
  // What follows the last pair, including a lone "%" as in "50% off", is copied as it is.
  out.append(src.substr(std::min(i, src.size())));
  // Counts the final NUL. A result "abc" needs 4: with nSize 3 the buffer gets an empty string,
  // not a cut one, and the return value 4 tells the caller what to provide.
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (lpDst && nSize >= needed) {
    std::memcpy(lpDst, out.c_str(), needed);
  } else if (lpDst && nSize > 0) {
    lpDst[0] = '\0';
  }
  return needed;
}
