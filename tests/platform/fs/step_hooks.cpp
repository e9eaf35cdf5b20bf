// The C library's rename and unlink calls with a test's hook before them
// (see step_hooks.h); the real calls are found with dlsym(RTLD_NEXT).
#include "tests/platform/fs/step_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

namespace stephooks {
namespace {

// Puts a step between the program and the C library's rename and removal calls: each wrapper finds
// the real function once through a function-local static, hands the name to Run, then makes the
// real call with the arguments it was given. g_rename serves the three rename wrappers and
// g_unlink the three removal ones, rmdir among them. g_lock guards both slots, which the functions
// in stephooks fill and empty.
std::mutex g_lock;
std::function<bool(const char*)> g_rename, g_unlink;
// Kept per thread, so calls from inside a hook skip Run while another thread's calls still reach
// it.
thread_local bool g_inHook = false;

template <typename Fn>
Fn Real(const char* name) {
  // RTLD_NEXT looks only in the objects loaded after this one. A plain lookup could return the
  // wrapper itself, which would then call itself without end.
  void* found = dlsym(RTLD_NEXT, name);
  if (!found) abort();
  return reinterpret_cast<Fn>(found);
}

// Runs the hook of `slot` for `name`, dropping it once it answers true.
void Run(std::function<bool(const char*)>& slot, const char* name) {
  if (g_inHook) return;
  std::function<bool(const char*)> hook;
  {
    std::lock_guard guard(g_lock);
    // Copied under the lock but called outside it: a hook may itself call BeforeRename or Clear,
    // which take the same non-recursive mutex.
    hook = slot;
  }
  if (!hook) return;
  g_inHook = true;
  // A null name reaches the hook as an empty string; the real call still gets the null pointer.
  const bool done = hook(name ? name : "");
  g_inHook = false;
  if (done) {
    std::lock_guard guard(g_lock);
    slot = nullptr;
  }
}

}  // namespace

void BeforeRename(std::function<bool(const char* newName)> hook) {
  std::lock_guard guard(g_lock);
  g_rename = std::move(hook);
}

void BeforeUnlink(std::function<bool(const char* name)> hook) {
  std::lock_guard guard(g_lock);
  g_unlink = std::move(hook);
}

void Clear() {
  std::lock_guard guard(g_lock);
  g_rename = nullptr;
  g_unlink = nullptr;
}

}  // namespace stephooks

using stephooks::g_rename;
using stephooks::g_unlink;
using stephooks::Real;
using stephooks::Run;

extern "C" {

int rename(const char* from, const char* to) noexcept {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  Run(g_rename, to);
  return real(from, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept {
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  Run(g_rename, to);
  return real(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  Run(g_rename, to);
  return real(fromFd, from, toFd, to, flags);
}

int unlink(const char* path) noexcept {
  static const auto real = Real<int (*)(const char*)>("unlink");
  Run(g_unlink, path);
  return real(path);
}

int unlinkat(int dirFd, const char* name, int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  Run(g_unlink, name);
  return real(dirFd, name, flags);
}

int rmdir(const char* path) noexcept {
  static const auto real = Real<int (*)(const char*)>("rmdir");
  Run(g_unlink, path);
  return real(path);
}

}  // extern "C"
