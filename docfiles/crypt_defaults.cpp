// The built-in values of the encryption settings.
#include <algorithm>

#include "docfiles/crypt_settings.h"

namespace {

constexpr char kDefaultKeyText[] = "Qx7#DocLock!fY2s9Wp&Lm4R";
constexpr char kDefaultCheckText[] = "VLT-qX7:password-check..";
// 24 characters and the terminating zero; Bytes24 leaves the zero out.
static_assert(sizeof(kDefaultKeyText) == 25 && sizeof(kDefaultCheckText) == 25);

std::array<std::uint8_t, 24> Bytes24(const char (&text)[25]) {
  std::array<std::uint8_t, 24> out{};
  std::copy(text, text + 24, out.begin());
  return out;
}

DocumentCryptSettings MakeDefaults() {
  DocumentCryptSettings s{};
  s.m_keyText = Bytes24(kDefaultKeyText);
  s.m_checkText = Bytes24(kDefaultCheckText);
  // Must hold each number from 0 to 23 once: ReadDocumentCryptSettings checks a permutation from
  // the settings, and falls back on this one as it stands.
  s.m_legacy.m_permutation = {7, 2,  19, 12, 0, 23, 15, 4, 10, 21, 1, 17,
                              6, 13, 22, 3,  9, 18, 11, 5, 20, 14, 8, 16};
  s.m_legacy.m_xorValues = {0x5A3C96E1u, 0x0F1E2D3Cu, 0xC3A5F00Fu, 0x96E15A3Cu};
  s.m_legacy.m_andValues = {0xF7DFBFEFu, 0x7EFDFBF7u};
  s.m_legacy.m_addends = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull};
  // Pair numbers, so each must be below 3.
  s.m_legacy.m_keptPair = {2, 0, 1};
  s.m_legacy.m_streamStart = 0x2545F4914F6CDD1Dull;
  s.m_legacy.m_streamSteps = {0x0123456789ABCDEFull, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull};
  return s;
}

}  // namespace

// Built at the first call and kept to the end of the program, so the reference stays valid;
// callers wanting changes copy it, as ReadDocumentCryptSettings does.
const DocumentCryptSettings& DefaultDocumentCryptSettings() {
  static const DocumentCryptSettings defaults = MakeDefaults();
  return defaults;
}
