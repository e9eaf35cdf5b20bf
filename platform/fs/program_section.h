// The program files carry their version texts in a section of their own.
#pragma once

#include <string>

namespace platform::fs {

// The bytes of the named section of a program file (a 64-bit little-endian
// ELF file); false when the file is no such file or has no such section.
bool ReadProgramSection(const std::string& path, const char* name, std::string& bytes);

}  // namespace platform::fs
