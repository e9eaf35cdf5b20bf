// The arithmetic of the older encrypted-file format (read only): key words,
// the password test and the chunk transform. File handling lives in
// encrypted_file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docfiles/crypt_settings.h"

namespace docfiles::detail {

constexpr std::size_t kLegacyHeaderSize = 51;
constexpr std::size_t kLegacyTagSize = 19;
constexpr std::size_t kLegacySaltOffset = 19;
constexpr std::size_t kLegacyCheckOffset = 27;

// K0 to K5 from the password (Shift-JIS bytes as typed).
void LegacyKeyWords(std::string_view password, const DocumentCryptSettings& settings,
                    std::uint32_t keyWords[6]);

// The six check words a file written with these key words and salt carries.
void LegacyCheckWords(const std::uint32_t keyWords[6], std::uint32_t salt0, std::uint32_t salt1,
                      std::uint32_t check[6]);

// The rolling key of one file; it carries on from chunk to chunk.
class CLegacyChunkDecoder {
 public:
  CLegacyChunkDecoder(const LegacyCryptParams& params, const std::uint32_t rollingKey[6]);

  // Decodes one chunk in place. `length` bytes are real; the buffer holds
  // `length` rounded up to a multiple of 24, the tail zeroed by the caller.
  void DecodeChunk(std::uint8_t* buffer, std::size_t length);

  // The inverse, for making fixtures: encodes one chunk in place.
  void EncodeChunk(std::uint8_t* buffer, std::size_t length);

 private:
  void XorStep(std::uint8_t* buffer, std::size_t groups);
  void StreamStep(std::uint8_t* buffer, std::size_t groups, bool subtract) const;

  const LegacyCryptParams& m_params;
  std::uint64_t m_pairs[3];  // (R1:R0), (R3:R2), (R5:R4)
};

}  // namespace docfiles::detail
