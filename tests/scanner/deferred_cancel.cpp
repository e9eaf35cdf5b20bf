// SANE's test device stops its reader thread with pthread_cancel after the
// thread switched itself to asynchronous cancellation. A cancel that lands
// while the reader is inside malloc or free leaves the thread's arena
// locked; the exiting thread then waits on that lock for ever, and so does
// sane_cancel, which joins it. Injected read errors cancel the reader right
// after it starts, when it is most often allocating, so the failure tests
// hung now and then on a loaded machine.
//
// The test program is linked with its symbols exported, so this definition
// is the one the device's module calls: every request for asynchronous
// cancellation becomes deferred. The reader then stops at its next write to
// the pipe (a cancellation point), never inside the allocator. Real
// scanner drivers are not affected: this file is only in the test program.
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int type, int* oldtype) {
  using Fn = int (*)(int, int*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  (void)type;
  return real ? real(PTHREAD_CANCEL_DEFERRED, oldtype) : 0;
}
