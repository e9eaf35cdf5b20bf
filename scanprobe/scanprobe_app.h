// The scan program's start: its application object runs one scan inside
// the creation of its hidden window and ends.
#pragma once

// Runs the program; its exit code.
int RunScanprobe(int argc, char** argv);
