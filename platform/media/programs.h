// Running an outside program with a time limit, and the scratch folders
// its files are made in (private to the media service).
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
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

// A new folder `parent`/`prefix`XXXXXX, removed with its content when this
// goes; Path() is empty when it could not be made.
class CScratchFolder {
 public:
  CScratchFolder(const std::string& parent, const char* prefix) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~CScratchFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace platform::media::detail
