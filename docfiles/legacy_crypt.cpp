/*
 * Turns a password into six key words, combines those with a salt into check words, and transforms
 * chunks made of 24-byte groups in both directions. A chunk passes through two layers: a rolling
 * key XORed into its first 24 bytes, and a 64-bit additive stream over all its groups. The rolling
 * key carries on between chunks while the stream restarts in each, so chunks must be handed over
 * in file order.
 */
#include "docfiles/legacy_crypt.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace docfiles::detail {
namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  // Each byte is widened before the shift, because a promoted int shifted by 24 could run into the
  // sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLe64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void LegacyKeyWords(std::string_view password, const DocumentCryptSettings& settings,
                    std::uint32_t keyWords[6]) {
  std::uint8_t key[24];
  std::size_t n = std::min<std::size_t>(password.size(), 24);
  // A caller's missing password arrives as an empty view without storage.
  if (n > 0) std::memcpy(key, password.data(), n);
  // The rest is filled from the start of the key text: a 5-byte password takes its first 19 bytes,
  // an empty one needs 24. Password bytes past the 24th are ignored.
  std::memcpy(key + n, settings.m_keyText.data(), 24 - n);
  std::uint8_t permuted[24];
  for (int i = 0; i < 24; ++i) permuted[i] = key[settings.m_legacy.m_permutation[i] % 24];
  for (int i = 0; i < 6; ++i) keyWords[i] = Le32(permuted + 4 * i);
  const LegacyCryptParams& p = settings.m_legacy;
  keyWords[0] ^= p.m_xorValues[0];
  keyWords[1] ^= p.m_xorValues[1];
  keyWords[4] ^= p.m_xorValues[2];
  keyWords[5] ^= p.m_xorValues[3];
  keyWords[2] &= p.m_andValues[0];
  keyWords[3] &= p.m_andValues[1];
}

void LegacyCheckWords(const std::uint32_t k[6], std::uint32_t s0, std::uint32_t s1,
                      std::uint32_t c[6]) {
  c[0] = k[0] ^ s0;
  c[1] = k[1] ^ s1;
  c[2] = k[2] & s0;
  c[3] = k[3] & s1;
  c[4] = k[4] | s0;
  c[5] = k[5] | s1;
}

// Keeps only a reference to the parameters, so they must outlive the decoder. Even-numbered words
// become the low halves of the pairs.
CLegacyChunkDecoder::CLegacyChunkDecoder(const LegacyCryptParams& params, const std::uint32_t r[6])
    : m_params(params) {
  for (int i = 0; i < 3; ++i) {
    m_pairs[i] =
        static_cast<std::uint64_t>(r[2 * i]) | (static_cast<std::uint64_t>(r[2 * i + 1]) << 32);
  }
}

// For every group of the chunk the chunk's first 24 bytes (always those, not
// the group's own) are XORed with the rolling key, which then moves on. The
// format was written this way, so it is read this way.
void CLegacyChunkDecoder::XorStep(std::uint8_t* buffer, std::size_t groups) {
  for (std::size_t g = 0; g < groups; ++g) {
    for (int i = 0; i < 3; ++i) {
      PutLe32(buffer + 8 * i, Le32(buffer + 8 * i) ^ static_cast<std::uint32_t>(m_pairs[i]));
      PutLe32(buffer + 8 * i + 4,
              Le32(buffer + 8 * i + 4) ^ static_cast<std::uint32_t>(m_pairs[i] >> 32));
    }
    for (int i = 0; i < 3; ++i) m_pairs[i] += m_params.m_addends[i];
    // The pair named here stays put and the other two trade places: a value of 1 swaps pairs 0 and
    // 2. The group index restarts with each chunk, though the pairs carry on.
    switch (m_params.m_keptPair[g % 3] % 3) {
      case 0:
        std::swap(m_pairs[1], m_pairs[2]);
        break;
      case 1:
        std::swap(m_pairs[0], m_pairs[2]);
        break;
      default:
        std::swap(m_pairs[0], m_pairs[1]);
        break;
    }
  }
}

void CLegacyChunkDecoder::StreamStep(std::uint8_t* buffer, std::size_t groups,
                                     bool subtract) const {
  std::uint64_t stream = m_params.m_streamStart;
  for (std::size_t g = 0; g < groups; ++g) {
    for (int w = 0; w < 3; ++w) {
      std::uint8_t* p = buffer + 24 * g + 8 * w;
      // Unsigned arithmetic wraps at 64 bits, so subtracting the same stream exactly undoes the
      // addition.
      PutLe64(p, subtract ? Le64(p) - stream : Le64(p) + stream);
      stream += m_params.m_streamSteps[w];
    }
  }
}

void CLegacyChunkDecoder::DecodeChunk(std::uint8_t* buffer, std::size_t length) {
  // Rounds up: 25 bytes make two groups, so 48 bytes of buffer are touched. A length of 0 leaves
  // the rolling key unmoved.
  const std::size_t groups = (length + 23) / 24;
  XorStep(buffer, groups);
  StreamStep(buffer, groups, true);
}

void CLegacyChunkDecoder::EncodeChunk(std::uint8_t* buffer, std::size_t length) {
  const std::size_t groups = (length + 23) / 24;
  // The layers go on in the reverse of the decoding order. XOR undoes itself only from the same
  // rolling key, so decoding the result takes an object still in the state this one started from.
  StreamStep(buffer, groups, false);
  XorStep(buffer, groups);
}

}  // namespace docfiles::detail
