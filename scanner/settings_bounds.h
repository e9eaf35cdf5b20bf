// The bounds of the numbers the scanner's settings files hold. These files
// lie in the user's folders and may have been written by anything: every
// count and size read from them is checked against these before it is used.
#pragma once

#include <string>
#include <string_view>

namespace scanner {

// No glass or feeder page is longer than 10 m; areas are kept in tenths of
// a millimetre (a millimetre value times 10 stays far from overflowing).
constexpr int kMaxAreaTenthMm = 100000;
constexpr int kMaxAreaMm = kMaxAreaTenthMm / 10;
// The preview holds at most ten scan areas.
constexpr int kMaxScanAreas = 10;
// Resolutions a scan may ask for.
constexpr int kMaxDpi = 9600;
// Density and contrast values of the presets.
constexpr int kDensityMin = -128;
constexpr int kDensityMax = 128;
// Saved settings taken over from the classic dialog's record file.
constexpr int kMaxRegParamRecords = 10000;

// A stored area "left,top,width,height[,name]" in tenths of a millimetre:
// false unless all four numbers lie within the bounds (a width or height of
// at least 1).
struct StoredArea {
  int left = 0, top = 0, width = 0, height = 0;
  std::string name;
};
bool ParseStoredArea(std::string_view text, StoredArea& area);

// v * numerator / denominator in 64 bits, kept within the int range; 0
// for a zero denominator.
int ScaleBounded(long long v, long long numerator, long long denominator);

// A number of the settings file within [lowest, highest], else `fallback`.
int BoundedNumber(std::string_view text, int fallback, int lowest, int highest);

}  // namespace scanner
