// The scan program's start: its application object runs one scan inside
// the creation of its hidden window and ends.
#pragma once

// The argument that names the starting program's window (followed by the
// name, without a blank): the scan program's windows are kept above it.
inline constexpr const char kScanprobeOwnerArgument[] = "/owner:";

// Runs the program; its exit code.
int RunScanprobe(int argc, char** argv);
