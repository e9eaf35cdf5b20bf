// Command-line pieces shared by the process service's sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

// Reads the program token of `line` from `start` (quotes removed) and returns
// the index just after it.
std::size_t ProgramTokenEnd(std::string_view line, std::size_t start, std::string& program);

// Splits the arguments that follow the program token.
std::vector<std::string> SplitArguments(std::string_view line);

}  // namespace platform::process
