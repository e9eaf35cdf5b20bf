// libFuzzer entry for the virtual printer's record files: each input is
// read as such a file into page files of the fuzzer's own folder, which are
// removed again. A page is never larger than its header allows.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "docfiles/vprinter_file.h"
#include "tests/support/fuzz_files.h"

namespace {

using quillary::fuzz::Folder;
using quillary::fuzz::WindowsPath;

// Removes the page files; none is larger than a page may be.
void RemovePages() {
  DIR* dir = opendir(Folder().c_str());
  if (!dir) abort();
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("page", 0) != 0) continue;
    const std::string path = Folder() + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > (256ll << 20) + 206) __builtin_trap();
    unlink(path.c_str());
  }
  closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = quillary::fuzz::WriteInput("in.vlt", data, size);
  ReadVltUniFile(WindowsPath(input).c_str(), WindowsPath(Folder() + "/page").c_str());
  RemovePages();
  return 0;
}
