// One libFuzzer entry for what other programs hand over: the import
// description (a profile file naming the files to import), the documents'
// clipboard block, and a picture pasted from the clipboard made into a
// bitmap file. The first byte picks the reader, the rest is its input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/requests.h"
#include "browser/doc_paste.h"
#include "docfiles/doc_clipboard.h"
#include "tests/support/fuzz_files.h"

namespace {

// The description as a file of a private folder (a Windows path of "Z:").
std::string WriteDescription(const std::uint8_t* data, std::size_t size) {
  return quillary::fuzz::WindowsPath(quillary::fuzz::WriteInput("import.ini", data, size));
}

void FuzzDescription(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteDescription(data, size);
  std::string app;
  ReadImportAppName(path, &app);
  for (int object = 0; object < 3; ++object) {
    ImportItems items;
    if (!ReadImportItems(path, object, 1, 4, &items)) continue;
    for (const std::string& file : items.files) {
      if (!IsSafeImportName(file)) __builtin_trap();
    }
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  ImportIniFileName(text);
}

void FuzzClipboardBlock(const std::uint8_t* data, std::size_t size) {
  std::vector<DocumentClipboardEntry> entries;
  if (!ParseDocumentClipboardBlock(data, size, entries)) {
    if (!entries.empty()) __builtin_trap();
    return;
  }
  for (const DocumentClipboardEntry& e : entries) IsSafeClipboardEntry(e);
  // What is read is written back to the same length.
  if (EncodeDocumentClipboardBlock(entries).size() != size) __builtin_trap();
}

void FuzzPastedPicture(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> dib(data, data + size);
  const std::vector<std::uint8_t> file = MakeBitmapFile(dib);
  if (file.empty()) return;
  if (file.size() != dib.size() + 14 || std::memcmp(file.data() + 14, data, size) != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      FuzzDescription(data + 1, size - 1);
      break;
    case 1:
      FuzzClipboardBlock(data + 1, size - 1);
      break;
    default:
      FuzzPastedPicture(data + 1, size - 1);
      break;
  }
  return 0;
}
