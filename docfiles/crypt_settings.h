// The fixed values of the document-file encryption. They are settings so an
// installation can match files written elsewhere; every program that
// encrypts or decrypts reads them through ReadDocumentCryptSettings, which
// falls back to the built-in defaults for any value that is missing or
// malformed.
#pragma once

#include <array>
#include <cstdint>

// Values of the older, decrypt-only format.
struct LegacyCryptParams {
  // Byte i of the rearranged key is byte m_permutation[i] of the plain key.
  std::array<std::uint8_t, 24> m_permutation;
  // XORed into key words 0, 1, 4 and 5.
  std::array<std::uint32_t, 4> m_xorValues;
  // ANDed into key words 2 and 3.
  std::array<std::uint32_t, 2> m_andValues;
  // Added to the key pairs (R1:R0), (R3:R2) and (R5:R4) after each group.
  std::array<std::uint64_t, 3> m_addends;
  // For group index mod 3: the pair (0, 1 or 2) that stays while the other
  // two change places.
  std::array<std::uint8_t, 3> m_keptPair;
  // The subtraction stream: its start value at every chunk and its steps.
  std::uint64_t m_streamStart;
  std::array<std::uint64_t, 3> m_streamSteps;
};

struct DocumentCryptSettings {
  // Follows the password to make the 24-byte key.
  std::array<std::uint8_t, 24> m_keyText;
  // Enciphered into every header; deciphering it back proves the password.
  std::array<std::uint8_t, 24> m_checkText;
  LegacyCryptParams m_legacy;
};

// The built-in values.
const DocumentCryptSettings& DefaultDocumentCryptSettings();

// The values in force: the settings where present and well-formed, else the
// built-in ones. They live under "Software\Veltrasoft\Quillfile7\Encryption",
// for the user and else for the machine, as binary values (words
// little-endian; the two texts may also be strings):
//   KeyText, CheckText        24 bytes each
//   LegacyPermutation         24 bytes, a permutation of 0 to 23
//   LegacyXorValues           4 x 32 bits      LegacyAndValues    2 x 32 bits
//   LegacyAddends             3 x 64 bits      LegacyKeptPairs    3 bytes, 0 to 2
//   LegacyStreamStart         64 bits          LegacyStreamSteps  3 x 64 bits
DocumentCryptSettings ReadDocumentCryptSettings();
