// Running an outside program with a time limit (private to the media service).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::media::detail {

struct RunResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;
  std::string output;  // standard output, when captured
  bool cut = false;    // the output reached its limit and the program was stopped
};

// Runs argv[0] (a full path) with the arguments, standard input from
// /dev/null, standard error discarded. The whole process group is killed at
// the time limit, and once the captured output reaches `maxOutputBytes`
// (0: no limit) the output is cut there and the group is killed as well.
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, bool captureOutput,
                     std::size_t maxOutputBytes = 0);

}  // namespace platform::media::detail
