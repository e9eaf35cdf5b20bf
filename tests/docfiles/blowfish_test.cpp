/*
 * Checks the Blowfish cipher against known answers, then its handling of buffers and key changes.
 * Each vector goes from hex text to bytes, has its halves reordered for this cipher, and is
 * enciphered and deciphered again. Further tests cover a length that is not a multiple of eight,
 * work in place, equal blocks, and a second key set on the same object. In all of them a key is
 * set before any data is passed.
 */
#include "docfiles/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Reads two digits per byte, so "F0E1" gives F0, E1. A last unpaired digit is dropped, and
// std::stoi throws if a pair does not begin with a hex digit.
std::vector<std::uint8_t> Hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The published vectors give each half big-endian; this cipher stores the
// halves little-endian, so the bytes of each half are reversed.
std::vector<std::uint8_t> SwapHalves(std::vector<std::uint8_t> block) {
  // The block must hold at least 8 bytes, as indexes up to 7 are used unchecked. 01234567 89ABCDEF
  // becomes 67452301 EFCDAB89; a second call restores it.
  std::swap(block[0], block[3]);
  std::swap(block[1], block[2]);
  std::swap(block[4], block[7]);
  std::swap(block[5], block[6]);
  return block;
}

// Hex texts: plain and cipher need 16 digits for SwapHalves, while the key may have any even
// number.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

class BlowfishVectorTest : public ::testing::TestWithParam<Vector> {};

TEST_P(BlowfishVectorTest, MatchesPublishedVectorAfterHalfSwap) {
  const Vector& v = GetParam();
  std::vector<std::uint8_t> key = Hex(v.key);
  std::vector<std::uint8_t> plain = SwapHalves(Hex(v.plain));
  std::vector<std::uint8_t> expected = SwapHalves(Hex(v.cipher));

  BlowfishCipher cipher;
  // The key bytes go in as published; only the data blocks are reordered.
  cipher.SetKey(key.data(), key.size());
  std::vector<std::uint8_t> out(8);
  EXPECT_EQ(cipher.EncryptBuffer(plain.data(), out.data(), 8), 8u);
  EXPECT_EQ(out, expected);
  std::vector<std::uint8_t> back(8);
  cipher.DecryptBuffer(out.data(), back.data(), 8);
  EXPECT_EQ(back, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Published, BlowfishVectorTest,
    ::testing::Values(
        Vector{"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        Vector{"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        Vector{"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        Vector{"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        Vector{"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        Vector{"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        Vector{"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        // Variable key lengths: prefixes of one 24-byte key.
        Vector{"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
        Vector{"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
        Vector{"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
        Vector{"F0E1D2C3B4A5968778695A4B3C2D1E0F00", "FEDCBA9876543210", "03429E838CE2D14B"},
        Vector{"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210",
               "05044B62FA52D080"}));

TEST(BlowfishCipherTest, BufferRoundsUpAndPadsTheTailWithZeros) {
  std::vector<std::uint8_t> key = Hex("0123456789ABCDEF");
  BlowfishCipher cipher;
  cipher.SetKey(key.data(), key.size());

  const std::string text = "thirteen byte";  // 13 bytes
  std::vector<std::uint8_t> padded(text.begin(), text.end());
  padded.resize(16, 0);

  // The 0xAA filling differs from the zeros in fromPadded, so output bytes left unwritten would
  // show in the comparison.
  std::vector<std::uint8_t> fromShort(16, 0xAA);
  std::vector<std::uint8_t> fromPadded(16);
  // The result is the number of bytes written, not read: 13 rounds up to 16, so the output buffer
  // needs room for the whole last block.
  EXPECT_EQ(cipher.EncryptBuffer(text.data(), fromShort.data(), text.size()), 16u);
  cipher.EncryptBuffer(padded.data(), fromPadded.data(), 16);
  EXPECT_EQ(fromShort, fromPadded);

  // In place, as the file code uses it.
  std::vector<std::uint8_t> inPlace = padded;
  cipher.EncryptBuffer(inPlace.data(), inPlace.data(), 16);
  EXPECT_EQ(inPlace, fromPadded);
  EXPECT_EQ(cipher.DecryptBuffer(inPlace.data(), inPlace.data(), 16), 16u);
  EXPECT_EQ(inPlace, padded);

  // Blocks are enciphered independently: equal blocks give equal output.
  std::vector<std::uint8_t> twice(16, 0x5A);
  cipher.EncryptBuffer(twice.data(), twice.data(), 16);
  EXPECT_TRUE(std::equal(twice.begin(), twice.begin() + 8, twice.begin() + 8));
}

TEST(BlowfishCipherTest, NewKeyReplacesThePreviousSchedule) {
  std::vector<std::uint8_t> k1 = Hex("0000000000000000");
  std::vector<std::uint8_t> k2 = Hex("FFFFFFFFFFFFFFFF");
  BlowfishCipher reused;
  reused.SetKey(k1.data(), k1.size());
  // The second key must start a new schedule; anything left from k1 would make the two ciphers
  // differ below.
  reused.SetKey(k2.data(), k2.size());
  BlowfishCipher fresh;
  fresh.SetKey(k2.data(), k2.size());
  std::uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2;
  reused.EncryptBlock(l1, r1);
  fresh.EncryptBlock(l2, r2);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

}  // namespace
