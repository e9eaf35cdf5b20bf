// A disk that fills up under the process, for tests of what the program does
// then. Linked into a test program, write_faults.cpp stands in for the C
// library's calls that take space on a disk (write, pwrite, writev, growing
// ftruncate, fallocate, copy_file_range, sendfile) for the whole process: the
// program's own file layer, the database engine and the image writers. Every
// call passes through unchanged until the layer is armed; once armed, the
// N-th such call on a regular file below the chosen folder and every later
// one fail with ENOSPC, as they do on a full disk. With `partial` the N-th
// call first writes half of its bytes and reports that short count, as a
// write that meets the end of the free space does.
//
// The C library's own buffered writes (stdio) reach the kernel without
// passing here.
#pragma once

#include <string>

namespace writefaults {

// From now on the n-th space-taking call (1 = the next) on a regular file
// below `folder` fails, and every one after it.
void Arm(const std::string& folder, int n, bool partial);
// Every call passes again.
void Disarm();
// Whether a call failed (or was cut short) since Arm.
bool Triggered();
// The space-taking calls on files below the folder since Arm.
int Calls();

}  // namespace writefaults
