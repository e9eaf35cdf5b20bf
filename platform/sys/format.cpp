/*
 * Formats numbers and text with "." as the decimal point by switching the calling thread to a C
 * locale around vsnprintf. FormatDouble tries std::to_chars first, which ignores locales, and
 * falls back to CFormat.
 */
#include "platform/sys/format.h"

#include <locale.h>

#include <charconv>
#include <cstdio>
#include <vector>

namespace platform::sys {
namespace {

locale_t CLocale() {
  // Made once and never freed, since any later call may use it.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

std::string FormatDouble(double value, int precision) {
  if (precision < 0) precision = 6;
  char buffer[512];
  auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
  if (result.ec == std::errc()) return std::string(buffer, result.ptr);
  // Reached when the text outgrows 512 bytes, as 1e308 with precision 300 does.
  return CFormat("%.*f", precision, value);
}

int CVsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  locale_t previous = uselocale(CLocale());
  int n = std::vsnprintf(buffer, size, format, args);
  uselocale(previous);
  return n;
}

int CSnprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CVsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

std::string CFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first pass uses up `args`, so a second pass needs its own copy.
  va_copy(again, args);
  char small[256];
  int n = CVsnprintf(small, sizeof(small), format, args);
  va_end(args);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof(small)) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    // `n` leaves out the NUL, hence the extra byte.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    CVsnprintf(big.data(), big.size(), format, again);
    out.assign(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace platform::sys
