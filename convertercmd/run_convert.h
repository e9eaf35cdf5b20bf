// The one run of the command-line converter: the desktop folder of its
// command line, converted in place into the new files its caller made.
#pragma once

#include <string>

#include "converter/convert_result.h"

// The command line is the desktop folder followed by a backslash, taken as
// it stands (quotes and blanks included); the four files are the command
// line followed by their names. The ConvertResult, which is the exit code.
// The missing-file messages go to `fileMessages` (the product's caption),
// everything else of the conversion to `progress`.
int RunDoConvert(const std::string& commandLine, CConvertProgress& progress,
                 CConvertProgress& fileMessages);

// The caption of the missing-file messages.
inline constexpr const char* kProductTitle = "Quillary v.7.0";
