// The Blowfish block cipher (16 rounds, the published key schedule) in
// electronic-codebook mode, as the encrypted document files use it. A block's
// eight bytes are two little-endian 32-bit words: bytes 0-3 the left half,
// bytes 4-7 the right half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace docfiles::detail {
extern const std::uint32_t kBlowfishInitP[18];
extern const std::uint32_t kBlowfishInitS[4][256];
}  // namespace docfiles::detail

class BlowfishCipher {
 public:
  // The context starts with the initial tables and no key; call SetKey.
  BlowfishCipher();
  ~BlowfishCipher();
  BlowfishCipher(const BlowfishCipher&) = delete;
  BlowfishCipher& operator=(const BlowfishCipher&) = delete;

  // Runs the key schedule. Key bytes are used cyclically; a length of 0 keeps
  // the initial tables (the schedule still runs).
  void SetKey(const std::uint8_t* key, std::size_t length);

  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

  // Enciphers `count` bytes of `source` rounded up to a multiple of 8 into
  // `destination`, taking zeros for the missing tail; returns the rounded
  // count. `destination` must hold that many bytes. Only `count` bytes of
  // `source` are read; source and destination may be the same buffer.
  std::size_t EncryptBuffer(const void* source, void* destination, std::size_t count) const;
  // Deciphers `count` bytes rounded up to a multiple of 8, likewise.
  std::size_t DecryptBuffer(const void* source, void* destination, std::size_t count) const;

 private:
  struct Tables {
    std::uint32_t p[18];
    std::uint32_t s[4][256];
  };
  std::unique_ptr<Tables> m_tables;
};
