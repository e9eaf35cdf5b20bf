// Shared libraries of the outside components that only some of a program's
// work needs (recognition, video, printing, scanning, ...). Linked as usual,
// each of them and everything it pulls in would be loaded and bound at every
// start of every program; opened here, they are loaded the first time that
// work is done. A library that cannot be opened, or lacks a function, is
// reported as not there, and the work that needs it takes its own "not
// installed" path.
//
// The functions are taken by their declared names into a table:
//
//   struct TessApi {
//     QUILLARY_LAZY_FUNCTION(TessBaseAPICreate);
//     ...
//   };
//   const TessApi* Tess() {
//     static const TessApi* api = [] {
//       static platform::sys::CLazyLibrary library(QUILLARY_SONAME_TESSERACT);
//       static TessApi table;
//       bool ok = library.Bind(table.TessBaseAPICreate, "TessBaseAPICreate") && ...;
//       return ok ? &table : nullptr;
//     }();
//     return api;
//   }
#pragma once

#include <dlfcn.h>

#include <mutex>

namespace platform::sys {

class CLazyLibrary {
 public:
  // `soname`: the library's run-time name ("libtesseract.so.5").
  explicit CLazyLibrary(const char* soname) : m_soname(soname) {}
  CLazyLibrary(const CLazyLibrary&) = delete;
  CLazyLibrary& operator=(const CLazyLibrary&) = delete;

  // Opened at the first call (from any thread); null when it cannot be.
  void* Handle() {
    std::call_once(m_once, [this] { m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL); });
    return m_handle;
  }

  // The function `name` of the library (or of one it pulls in) into
  // `function`; false, with `function` null, when there is none.
  template <typename Function>
  bool Bind(Function*& function, const char* name) {
    void* handle = Handle();
    function = handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
    return function != nullptr;
  }

 private:
  const char* m_soname;
  std::once_flag m_once;
  void* m_handle = nullptr;
};

}  // namespace platform::sys

// A table entry for the library function `name`, of its declared type.
#define QUILLARY_LAZY_FUNCTION(name) decltype(&::name) name = nullptr
