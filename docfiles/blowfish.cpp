/*
 * Enciphers and deciphers 64-bit blocks with Blowfish, one at a time or over a whole buffer.
 * SetKey rebuilds the P and S tables, and it does so by running EncryptBlock on the tables while
 * they change. After that both block methods just read the tables. EncryptBuffer and DecryptBuffer
 * share one loop, which turns bytes into little-endian word pairs and hands each pair to the block
 * method it was given.
 */
#include "docfiles/blowfish.h"

#include <cstring>

namespace {

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

BlowfishCipher::BlowfishCipher() : m_tables(std::make_unique<Tables>()) {
  std::memcpy(m_tables->p, docfiles::detail::kBlowfishInitP, sizeof(m_tables->p));
  std::memcpy(m_tables->s, docfiles::detail::kBlowfishInitS, sizeof(m_tables->s));
}

BlowfishCipher::~BlowfishCipher() = default;

void BlowfishCipher::SetKey(const std::uint8_t* key, std::size_t length) {
  Tables& t = *m_tables;
  // Starting from the initial tables again keeps a former key out of the new schedule.
  std::memcpy(t.p, docfiles::detail::kBlowfishInitP, sizeof(t.p));
  std::memcpy(t.s, docfiles::detail::kBlowfishInitS, sizeof(t.s));
  if (length > 0) {
    std::size_t j = 0;
    for (std::uint32_t& entry : t.p) {
      std::uint32_t data = 0;
      for (int k = 0; k < 4; ++k) {
        // Key bytes enter a word highest byte first, unlike the little-endian data blocks. A
        // 3-byte key gives the words k0 k1 k2 k0, then k1 k2 k0 k1. The 18 entries take 72 bytes,
        // so a 24-byte key is used three times.
        data = (data << 8) | key[j];
        j = (j + 1) % length;
      }
      entry ^= data;
    }
  }
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    // Each result is the input of the next call and goes into the tables that call uses, so
    // neither the order nor the carried halves may change.
    EncryptBlock(left, right);
    t.p[i] = left;
    t.p[i + 1] = right;
  }
  for (auto& box : t.s) {
    for (int i = 0; i < 256; i += 2) {
      EncryptBlock(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

#define QBF_F(x) \
  (((s[0][(x) >> 24] + s[1][((x) >> 16) & 0xFF]) ^ s[2][((x) >> 8) & 0xFF]) + s[3][(x)&0xFF])

void BlowfishCipher::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const {
  const std::uint32_t* p = m_tables->p;
  const auto& s = m_tables->s;
  std::uint32_t l = left;
  std::uint32_t r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= p[i];
    r ^= QBF_F(l);
    r ^= p[i + 1];
    l ^= QBF_F(r);
  }
  l ^= p[16];
  r ^= p[17];
  // The halves leave crossed over, which lets DecryptBlock run the same rounds with the P entries
  // in reverse.
  left = r;
  right = l;
}

void BlowfishCipher::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const {
  const std::uint32_t* p = m_tables->p;
  const auto& s = m_tables->s;
  std::uint32_t l = left;
  std::uint32_t r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= p[i];
    r ^= QBF_F(l);
    r ^= p[i - 1];
    l ^= QBF_F(r);
  }
  l ^= p[1];
  r ^= p[0];
  left = r;
  right = l;
}

#undef QBF_F

namespace {

// Runs `block` over every whole 8-byte block of `source`, then over the
// zero-padded tail if there is one; returns the bytes written.
std::size_t TransformBuffer(const BlowfishCipher& cipher,
                            void (BlowfishCipher::*block)(std::uint32_t&, std::uint32_t&) const,
                            const void* source, void* destination, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  // For a count of 13 this is 8: one whole block, then 5 bytes padded with three zeros, and 16 is
  // returned.
  const std::size_t whole = count & ~static_cast<std::size_t>(7);
  for (std::size_t i = 0; i < whole; i += 8) {
    // Both halves are loaded before either is stored, so working in place is possible.
    std::uint32_t l = LoadLe32(in + i);
    std::uint32_t r = LoadLe32(in + i + 4);
    (cipher.*block)(l, r);
    StoreLe32(out + i, l);
    StoreLe32(out + i + 4, r);
  }
  if (whole == count) return count;
  std::uint8_t tail[8] = {};
  std::memcpy(tail, in + whole, count - whole);
  std::uint32_t l = LoadLe32(tail);
  std::uint32_t r = LoadLe32(tail + 4);
  (cipher.*block)(l, r);
  StoreLe32(out + whole, l);
  StoreLe32(out + whole + 4, r);
  return whole + 8;
}

}  // namespace

std::size_t BlowfishCipher::EncryptBuffer(const void* source, void* destination,
                                          std::size_t count) const {
  return TransformBuffer(*this, &BlowfishCipher::EncryptBlock, source, destination, count);
}

// A count that is no multiple of 8 pads the ciphertext with zeros, so that last block does not
// give back its plain text; pass the rounded count that EncryptBuffer returned.
std::size_t BlowfishCipher::DecryptBuffer(const void* source, void* destination,
                                          std::size_t count) const {
  return TransformBuffer(*this, &BlowfishCipher::DecryptBlock, source, destination, count);
}
