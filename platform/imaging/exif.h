// Photo tags of a JPEG file, by the imaging control's field numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::imaging {

// What a tag holds, in the forms the program reads: text, rational pairs
// (numerator, denominator, ...), a 16-bit value, or raw bytes.
struct TagValue {
  enum Kind { Empty, Text, Rationals, Short, Bytes } kind = Empty;
  std::string text;                  // as stored (ASCII or the file's bytes)
  std::vector<std::int32_t> values;  // rationals: numerator, denominator pairs
  std::int16_t shortValue = 0;
  std::vector<std::uint8_t> bytes;
};

// Reads field `code` (1 rights notice, 2 change date, 3 description, 5 maker,
// 6 model, 9 software, 0x16.. as the photo-information fields list them) of
// a JPEG held in memory or in a file (POSIX path). A missing field, a file
// without tags or an unknown code leaves `out` Empty and returns kOk; only a
// file that cannot be read is an error.
int ReadExifTag(const std::uint8_t* data, std::size_t size, int code, TagValue& out);
int ReadExifTagFromFile(const std::string& path, int code, TagValue& out);

}  // namespace platform::imaging
