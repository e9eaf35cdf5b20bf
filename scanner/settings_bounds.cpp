/*
 * Turns text from the settings into bounded numbers and areas, and scales values without leaving
 * the int range.
 */
#include "scanner/settings_bounds.h"

#include <algorithm>
#include <climits>

#include "platform/registry/profile_view.h"

namespace scanner {

int BoundedNumber(std::string_view text, int fallback, int lowest, int highest) {
  return platform::registry::ProfileIntInRange(text, fallback, lowest, highest);
}

int ScaleBounded(long long v, long long numerator, long long denominator) {
  if (denominator == 0) return 0;
  // The division truncates toward zero: 7 * 1 / 2 gives 3.
  const long long r = v * numerator / denominator;  // each factor stays below 2^31
  return static_cast<int>(std::clamp<long long>(r, INT_MIN, INT_MAX));
}

bool ParseStoredArea(std::string_view text, StoredArea& area) {
  int* fields[] = {&area.left, &area.top, &area.width, &area.height};
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos && i < 3) return false;
    const std::string_view number = text.substr(0, comma);
    // Digits only (and blanks): "12abc" is no size.
    for (char c : number)
      if (!(c == ' ' || c == '\t' || c == '-' || c == '+' || (c >= '0' && c <= '9'))) return false;
    *fields[i] = BoundedNumber(number, -1, i < 2 ? 0 : 1, kMaxAreaTenthMm);
    if (*fields[i] < 0) return false;
    // After the fourth number the remainder becomes the name, further commas included:
    // "0,0,2100,2970,A,B" gives the name "A,B". On a false return, fields parsed before the bad
    // one have already been overwritten.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  area.name = std::string(text);
  return true;
}

}  // namespace scanner
