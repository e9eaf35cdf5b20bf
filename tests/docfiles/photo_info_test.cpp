// Wording of photo information values.
#include "docfiles/photo_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/cp932_testing.h"

namespace {

// Runs ShutterSpeedText over a table of exponents v and wanted wordings: 6 gives 2^6 = 64 and so
// 1/64, -1 gives 2 whole seconds, and values out of range or not finite give a dash.
TEST(PhotoInfo, ShutterSpeedInFractionsOrWholeSecondsAndUnknownOutOfRange) {
  // The exposure lasts 1 / 2^v seconds.
  struct Case {
    // Fractions are cut, not rounded: 2^14.99 = 32541.6 shows 32541. The added 1e-9 keeps
    // 2^log2(250) from falling just under 250 and showing 249.
    double value;
    const char* text;
  } kCases[] = {
      {6.0, "1/64 秒"},
      {std::log2(250.0) + 1e-9, "1/250 秒"},
      {0.5, "1/1 秒"},
      {0.0, "1 秒"},
      {-1.0, "2 秒"},
      {-std::log2(30.0), "30 秒"},
      {14.99, "1/32541 秒"},
      {15.0, "－"},  // 1/32768: beyond the 16 bits shown
      {-15.0, "－"},
      {1e300, "－"},
      {-1e300, "－"},
      {2147483647.0, "－"},
      {std::numeric_limits<double>::infinity(), "－"},
      {-std::numeric_limits<double>::infinity(), "－"},
      {std::numeric_limits<double>::quiet_NaN(), "－"},
  };
  for (const Case& c : kCases) EXPECT_SJIS_EQ(c.text, ShutterSpeedText(c.value)) << c.value;
}

}  // namespace
