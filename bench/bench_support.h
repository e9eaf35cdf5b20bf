// What the benchmarks share: a monotonic clock, a test folder's path as the
// program's CP932 Windows path, and the median of measured times.
#pragma once

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/cp932.h"

namespace bench {

// Seconds on the monotonic clock. <chrono> cannot be compiled with the
// program's execution character set.
inline double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A POSIX path as the program names it: "Z:" before it, backslashes.
inline std::string Win(const std::string& posix) {
  std::string windows = "Z:" + posix;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return platform::text::ToCp932(windows).value();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The machine's load averages and processors, with what is being measured.
inline void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
  std::fflush(stdout);
}

}  // namespace bench
