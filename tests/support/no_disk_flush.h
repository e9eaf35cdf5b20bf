// Flushes to the disk that return at once, for test programs that check what
// a process leaves behind when its writes fail or it ends early, and never
// what a machine that loses its power finds. Written bytes are in the
// system's cache for every later reader whether the disk has them yet or
// not, so such a test sees the same files either way; waiting for the disk
// only makes it slow, on a busy machine several times slower.
//
// Included by exactly one source file of a program: it defines fsync and
// fdatasync for the whole process (the program's own file layer and the
// database engine's), in place of the C library's. A descriptor that is not
// open still fails with EBADF. Layers above the C library still see every
// flush: the database engine's file layer that fails its n-th flush on
// request counts the same flushes as before.
#pragma once

#include <fcntl.h>
#include <unistd.h>

extern "C" {

int fsync(int fd) { return fcntl(fd, F_GETFD) == -1 ? -1 : 0; }

int fdatasync(int fd) { return fcntl(fd, F_GETFD) == -1 ? -1 : 0; }

}  // extern "C"
