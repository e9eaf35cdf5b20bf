// libFuzzer entry for the intent records a desktop's settings folder holds:
// whatever the reading accepts is written back to the very same text and
// read again to the same record, and nothing it accepts names a file or
// folder outside its folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/intent_record.h"

namespace {

// The names a recovery joins to a folder: plain names only.
void CheckNames(const IntentRecord& record) {
  for (const std::string& name : record.files)
    if (!IsPlainFileName(name)) __builtin_trap();
  for (const auto* list : {&record.moving, &record.made}) {
    for (const IntentFile& file : *list)
      if (!IsPlainFileName(file.name)) __builtin_trap();
  }
  for (const IntentPage& page : record.pages)
    if (!IsPlainFileName(page.file.name) || page.itemNo <= 0) __builtin_trap();
  if (!IsRelativeFolderPath(record.sourcePath) || !IsRelativeFolderPath(record.targetPath))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IntentRecord record;
  std::string why;
  if (!ParseIntentRecord(text, record, &why)) {
    if (why.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  CheckNames(record);
  const std::string written = FormatIntentRecord(record);
  IntentRecord again;
  if (!ParseIntentRecord(written, again, &why)) __builtin_trap();
  if (FormatIntentRecord(again) != written) __builtin_trap();
  return 0;
}
