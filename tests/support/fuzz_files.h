// What the fuzz targets share for the readers of files: a private folder for
// the files of every run, an input written there, and a file's path as the
// program names it.
#pragma once

#include <errno.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quillary::fuzz {

// $TMPDIR/quillary-<program>-XXXXXX (/tmp without TMPDIR), made at the
// first call.
inline const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillary-" +
                          program_invocation_short_name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) __builtin_trap();
    return pattern;
  }();
  return folder;
}

// `data` as the file `name` of the folder; its path.
inline std::string WriteInput(const std::string& name, const std::uint8_t* data,
                              std::size_t size) {
  const std::string path = Folder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// "/tmp/x" as the program names it: "Z:\tmp\x".
inline std::string WindowsPath(std::string posix) {
  for (char& c : posix)
    if (c == '/') c = '\\';
  return "Z:" + posix;
}

}  // namespace quillary::fuzz
