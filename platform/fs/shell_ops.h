// How SHFileOperation asks before it replaces an existing file. The shell
// would show its own dialog; here the window layer (or a test) answers.
#pragma once

#include <functional>
#include <string>

namespace platform::fs {

enum class ReplaceAnswer {
  Replace,     // replace this one
  ReplaceAll,  // replace this one and every later one without asking
  Skip,        // keep the existing file, go on with the rest
  SkipAll,     // keep this one and every later existing file without asking
  Cancel,      // stop the whole operation
};

// `targetCp932` is the Windows path of the file that would be replaced.
using ReplaceQuestion = std::function<ReplaceAnswer(const std::string& targetCp932)>;

// Installs the question; an empty function restores the default, which
// keeps existing files (Skip), so nothing is ever replaced unasked.
void SetReplaceQuestion(ReplaceQuestion question);

}  // namespace platform::fs
