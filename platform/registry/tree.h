// The in-memory form of one registry hive: keys with their values, names in
// CP932 as the program gave them, each with its comparison key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::registry {

struct RegValue {
  std::string name;  // CP932, case as created; empty for the default value
  std::string fold;  // FoldName(name)
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegKey {
  std::string name;
  std::string fold;
  bool isVolatile = false;                       // lives in this process only, never on disk
  std::vector<RegValue> values;                  // in order of creation
  std::vector<std::unique_ptr<RegKey>> subkeys;  // sorted by fold

  RegKey* FindSubkey(std::string_view fold) const;
  RegValue* FindValue(std::string_view fold);
  const RegValue* FindValue(std::string_view fold) const;
  // Inserts a new subkey in sorted position; the name must not exist yet.
  RegKey* AddSubkey(std::string_view name, bool isVolatile);
  // Removes the subkey with that fold; false when there is none.
  bool RemoveSubkey(std::string_view fold);
};

// How deep keys may nest below a hive's root, as on Windows. A hive file
// with a deeper key is damaged; a key below this depth cannot be created.
constexpr size_t kMaxKeyDepth = 512;

// Serialises the persistent keys of a hive as human-readable UTF-8 text.
// Volatile keys (and everything under them) are left out.
std::string SerializeHive(const RegKey& root, std::string_view title);

// Parses the text of SerializeHive into `root` (which must be empty). On
// failure returns false and describes the first fault in `error`.
bool ParseHive(std::string_view text, RegKey& root, std::string& error);

}  // namespace platform::registry
