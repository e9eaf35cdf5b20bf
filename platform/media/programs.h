// Running an outside program with a time limit (private to the media service).
#pragma once

#include <string>
#include <vector>

namespace platform::media::detail {

struct RunResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;
  std::string output;  // standard output, when captured
};

// Runs argv[0] (a full path) with the arguments, standard input from
// /dev/null, standard error discarded. The whole process group is killed at
// the time limit.
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, bool captureOutput);

}  // namespace platform::media::detail
