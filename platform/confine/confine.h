// The confinement of the programs that read outside files for the program
// (quillpict for the rarer picture kinds, quilljetread for old database
// files). Such a reader runs library code on bytes anybody may have made,
// so it is held as if a hostile file had taken it over: once it has called
// ConfineReader, before it reads a byte of the file,
//
//   - it reads only the system's own folders (its libraries and their data,
//     under /usr and a few files and folders of /etc and /var that they
//     read) and the files its caller names; it lists no other folder;
//   - it creates, writes, empties, removes, renames and links no file and
//     makes no folder anywhere (the kernel's Landlock refuses the paths,
//     and the system call filter below every write-opening call);
//   - it opens no socket, has no io_uring, and makes no TCP connection;
//   - it reaches no other process: no ptrace, no process_vm_readv or
//     _writev, no /proc/PID/mem, and signals only to itself;
//   - it starts no process (threads of its own only) and becomes no other
//     program: it executes no file, by path or by descriptor, the system's
//     loader included (the filter refuses every exec, and Landlock grants
//     no file the right to be executed); a library it opens still runs in
//     it, under the same confinement;
//   - of the other system calls it makes only those of a list: reads and
//     writes on the descriptors it holds, memory, threads, time, and the few
//     the libraries make at their start; any other is refused.
//
// The program that starts a reader makes itself not open to it as well
// (platform/process/spawn.h). On a kernel without Landlock a reader cannot
// be held to the files it may read: ConfineReader then fails and the reader
// ends with kExitNotConfined without reading anything.
#pragma once

#include <string>
#include <vector>

namespace platform::confine {

// The exit code of a reader that could not confine itself: it read nothing.
constexpr int kExitNotConfined = 86;

struct ReaderRules {
  // Files and folders the reader reads beside the system's own folders
  // (POSIX paths; those that do not exist are passed over).
  std::vector<std::string> readable;
};

// The folders and files every reader may read: the system's libraries and
// the data they read.
const std::vector<std::string>& SystemReadable();

// Confines the calling process, for good, by `rules`. False, with `why`,
// when it cannot be confined wholly; the process must then end without
// reading the file (with kExitNotConfined). The process must have one
// thread only: the confinement of the files holds for the thread that
// asks for it and the threads it starts afterwards.
bool ConfineReader(const ReaderRules& rules, std::string& why);

// ConfineReader, or, when it fails, a line on standard error saying why
// (after `program`'s name) and the end of the process with
// kExitNotConfined.
void ConfineOrEnd(const char* program, const ReaderRules& rules);

}  // namespace platform::confine
