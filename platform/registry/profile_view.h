// Profile (INI) files read and written whole: for settings files of many
// sections, where one profile call per key would read the file once per
// key. Names and values follow the profile calls of ini.h (CP932, names
// matched without regard to case, the first of two sections of one name).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::registry {

// A profile file as it was when it was read.
class CProfileFileView {
 public:
  // Reads the file (named as the profile calls name it); a missing file
  // reads as empty. False when it cannot be read (not a regular file, no
  // access), and the view is then empty.
  bool Load(LPCSTR fileName);
  // The section names in file order, each once, as spelt first.
  std::vector<std::string> SectionNames() const;
  // The value of the key, or null when the section or key is missing.
  const std::string* Value(std::string_view section, std::string_view key) const;
  std::string String(std::string_view section, std::string_view key,
                     std::string_view fallback = {}) const;

 private:
  struct Section {
    std::string name;
    std::unordered_map<std::string, std::string> entries;  // folded key name -> value
  };
  std::vector<Section> m_sections;
  std::unordered_map<std::string, std::size_t> m_index;  // folded section name -> section
};

// One change of a batch, with the meaning of WritePrivateProfileString's
// arguments: no key removes the section, no value the key.
struct ProfileWrite {
  std::string section;
  std::optional<std::string> key;
  std::optional<std::string> value;
};

// Applies the changes in order and replaces the file once. Refused whole
// (ERROR_INVALID_PARAMETER) when any change would break the file's
// structure, as WritePrivateProfileString refuses it.
BOOL WritePrivateProfileStrings(const std::vector<ProfileWrite>& writes, LPCSTR fileName);

// A decimal number as the profile calls read one (blanks, a sign, digits up
// to the first other character), without wrapping: a number too long for
// any bound reads as a value beyond it. Null without digits.
std::optional<long long> ParseProfileNumber(std::string_view text);
// The number when it lies within [lowest, highest], else `fallback` (also
// for a text that is no number).
int ProfileIntInRange(std::string_view text, int fallback, int lowest, int highest);

}  // namespace platform::registry
