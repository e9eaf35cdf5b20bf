// The clock the server's times are counted on. Private to the server
// (platform/http).
#pragma once

#include <time.h>

namespace platform::http::detail {

// Milliseconds of the monotonic clock.
inline long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform::http::detail
