/*
 * Handles the encrypted file header in memory, with no file access: packing and unpacking its 56
 * bytes, making the key, and telling from the first bytes whether data is encrypted and whether a
 * password fits. Both tests first copy the input into a zero-filled header-sized buffer, so short
 * input is never read past its end.
 */
#include <algorithm>
#include <cstring>

#include "docfiles/blowfish.h"
#include "docfiles/crypt_settings.h"
#include "docfiles/encrypted_file.h"
#include "docfiles/legacy_crypt.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

void EncryptedFileHeader::ToBytes(std::uint8_t out[kSize]) const {
  std::memcpy(out, m_tag.data(), 24);
  std::memcpy(out + 24, m_check.data(), 24);
  // Writes the length lowest byte first: 0x0123 puts 0x23 at offset 48 and 0x01 at 49.
  for (int i = 0; i < 8; ++i) out[48 + i] = static_cast<std::uint8_t>(m_plainLength >> (8 * i));
}

// Accepts any bytes; callers have to ask HasTag before they rely on the fields.
EncryptedFileHeader EncryptedFileHeader::FromBytes(const std::uint8_t in[kSize]) {
  EncryptedFileHeader h;
  std::memcpy(h.m_tag.data(), in, 24);
  std::memcpy(h.m_check.data(), in + 24, 24);
  for (int i = 0; i < 8; ++i) h.m_plainLength |= static_cast<std::uint64_t>(in[48 + i]) << (8 * i);
  return h;
}

bool EncryptedFileHeader::HasTag() const {
  return std::memcmp(m_tag.data(), ENCRYPTION_TAG, 24) == 0;
}

// The password "abc" gives its 3 bytes followed by the first 21 of the key text; from 24 bytes on,
// no key text is used.
std::array<std::uint8_t, 24> MakeDocumentKey(std::string_view password,
                                             const std::array<std::uint8_t, 24>& keyText) {
  std::array<std::uint8_t, 24> key{};
  std::size_t n = std::min<std::size_t>(password.size(), key.size());
  // An empty password may have no storage at all; copy nothing from it then.
  if (n > 0) std::memcpy(key.data(), password.data(), n);
  std::memcpy(key.data() + n, keyText.data(), key.size() - n);
  return key;
}

int ClassifyEncryptedHeader(const void* data, std::size_t length) {
  std::uint8_t bytes[EncryptedFileHeader::kSize] = {};
  std::memcpy(bytes, data, std::min(length, sizeof(bytes)));
  return std::memcmp(bytes, ENCRYPTION_TAG, 24) == 0 ||
                 std::memcmp(bytes, OLD_ENCRYPTION_TAG, docfiles::detail::kLegacyTagSize) == 0
             ? CLASSIFY_ENCRYPTED
             : CLASSIFY_PLAIN;
}

// For the current format the stored check is deciphered and compared with the settings' check
// text. For the older one the check words are computed from password and salt and compared with
// the stored ones.
int CheckPasswordOnHeader(const void* data, std::size_t length, std::string_view password,
                          const DocumentCryptSettings& settings) {
  std::uint8_t bytes[EncryptedFileHeader::kSize] = {};
  std::memcpy(bytes, data, std::min(length, sizeof(bytes)));
  if (std::memcmp(bytes, ENCRYPTION_TAG, 24) == 0) {
    const auto key = MakeDocumentKey(password, settings.m_keyText);
    BlowfishCipher cipher;
    cipher.SetKey(key.data(), key.size());
    std::uint8_t check[24];
    cipher.DecryptBuffer(bytes + 24, check, 24);
    return std::memcmp(check, settings.m_checkText.data(), 24) == 0 ? PASSWORD_OK : PASSWORD_WRONG;
  }
  if (std::memcmp(bytes, OLD_ENCRYPTION_TAG, docfiles::detail::kLegacyTagSize) != 0) {
    return PASSWORD_NOT_ENCRYPTED;
  }
  std::uint32_t keyWords[6];
  std::uint32_t expected[6];
  docfiles::detail::LegacyKeyWords(password, settings, keyWords);
  // Salt and check words are read from the same 56-byte copy, so both fields must lie within it.
  const std::uint8_t* salt = bytes + docfiles::detail::kLegacySaltOffset;
  docfiles::detail::LegacyCheckWords(keyWords, Le32(salt), Le32(salt + 4), expected);
  for (int i = 0; i < 6; ++i) {
    if (Le32(bytes + docfiles::detail::kLegacyCheckOffset + 4 * i) != expected[i]) {
      return PASSWORD_WRONG;
    }
  }
  return PASSWORD_OK;
}
