/*
 * Converts CP932 text between its single-byte and double-byte forms, walking the bytes once and
 * copying whatever has no counterpart. The constant lists are written from full to half; the
 * reverse lookups are derived from them in one shared table object, built on first use and only
 * read afterwards. Both directions test for a lead byte first, so the second byte of a double-byte
 * character is never taken for a letter. Going to half width and back can lose detail, because
 * several full-width katakana share one half-width form.
 */
#include "output/ocr_width.h"

#include <array>
#include <cstdint>

#include "platform/text/cp932.h"

namespace {

using platform::text::IsLeadByte;

// The full-width form (two bytes, high byte first) of bytes 0x20 to 0x7E.
constexpr std::uint16_t kFullOfAscii[0x5F] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // space ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0 .. 7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A .. G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H .. O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P .. W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a .. g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h .. o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p .. w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,          // x y z { | } ~
};

// Punctuation that has a half-width katakana-range form.
struct Punctuation {
  std::uint16_t full;
  unsigned char half;
};
// Searched linearly when narrowing. The last two are the voicing marks standing alone, so a mark
// that joins no letter still has a full-width form.
constexpr Punctuation kPunctuation[] = {{0x8142, 0xA1}, {0x8175, 0xA2}, {0x8176, 0xA3},
                                        {0x8141, 0xA4}, {0x8145, 0xA5}, {0x815B, 0xB0},
                                        {0x814A, 0xDE}, {0x814B, 0xDF}};

// Half-width forms of the katakana 0x8340 to 0x8396 in code order (0x837F is
// not a character and is left out): one byte, or a letter and its mark.
constexpr const char* kHalfKatakana[86] = {
    "\xA7",     "\xB1",     "\xA8",     "\xB2",     "\xA9",     "\xB3",     "\xAA",     "\xB4",
    "\xAB",     "\xB5",  // ァ .. オ
    "\xB6",     "\xB6\xDE", "\xB7",     "\xB7\xDE", "\xB8",     "\xB8\xDE", "\xB9",     "\xB9\xDE",
    "\xBA",
    "\xBA\xDE",  // カ .. ゴ
    "\xBB",     "\xBB\xDE", "\xBC",     "\xBC\xDE", "\xBD",     "\xBD\xDE", "\xBE",     "\xBE\xDE",
    "\xBF",
    "\xBF\xDE",  // サ .. ゾ
    "\xC0",     "\xC0\xDE", "\xC1",     "\xC1\xDE", "\xAF",     "\xC2",     "\xC2\xDE", "\xC3",
    "\xC3\xDE", "\xC4",
    "\xC4\xDE",                                              // タ .. ド
    "\xC5",     "\xC6",     "\xC7",     "\xC8",     "\xC9",  // ナ .. ノ
    "\xCA",     "\xCA\xDE", "\xCA\xDF", "\xCB",     "\xCB\xDE", "\xCB\xDF", "\xCC",     "\xCC\xDE",
    "\xCC\xDF", "\xCD",     "\xCD\xDE", "\xCD\xDF", "\xCE",     "\xCE\xDE", "\xCE\xDF",  // ハ .. ポ
    "\xCF",     "\xD0",                                                                  // マ ミ
    "\xD1",     "\xD2",     "\xD3",     "\xAC",     "\xD4",     "\xAD",     "\xD5",     "\xAE",
    "\xD6",                                                  // ム .. ヨ
    "\xD7",     "\xD8",     "\xD9",     "\xDA",     "\xDB",  // ラ .. ロ
    "\xDC",     "\xDC",     "\xB2",     "\xB4",     "\xA6",     "\xDD",     "\xB3\xDE", "\xB6",
    "\xB9",  // ヮ .. ヶ
};

// Skips the gap at 0x837F: index 62 gives 0x837E and index 63 gives 0x8380. The narrowing code
// applies the inverse of this step, so the two must change together.
constexpr std::uint16_t KatakanaCode(int index) {
  return static_cast<std::uint16_t>(index < 63 ? 0x8340 + index : 0x8380 + index - 63);
}

// Zero means "no counterpart" in every array, which is why bytes such as line breaks pass through
// unchanged.
struct Tables {
  std::array<std::uint16_t, 256> fullOfHalf{};            // single half-width byte -> full
  std::array<std::uint16_t, 256> voiced{}, semiVoiced{};  // letter byte + DE / DF -> full
  std::array<unsigned char, 0x10000> asciiOfFull{};       // full-width -> 0x20..0x7E
  Tables() {
    for (int c = 0x20; c <= 0x7E; ++c) {
      fullOfHalf[c] = kFullOfAscii[c - 0x20];
      asciiOfFull[kFullOfAscii[c - 0x20]] = static_cast<unsigned char>(c);
    }
    for (const auto& p : kPunctuation) fullOfHalf[p.half] = p.full;
    for (int i = 0; i < 86; ++i) {
      const auto* half = reinterpret_cast<const unsigned char*>(kHalfKatakana[i]);
      // A one-byte entry has its terminating zero here, so it falls through to the last branch.
      if (half[1] == 0xDE) {
        if (!voiced[half[0]]) voiced[half[0]] = KatakanaCode(i);
      } else if (half[1] == 0xDF) {
        semiVoiced[half[0]] = KatakanaCode(i);
      } else if (!fullOfHalf[half[0]]) {
        fullOfHalf[half[0]] = KatakanaCode(i);
      }
    }
    fullOfHalf[0xDC] = 0x838F;  // ﾜ is ワ, not the small ヮ listed before it
    fullOfHalf[0xA5] = 0;       // ･ stays as it is
  }
};

// The local static is initialised once even when several threads arrive together.
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

void AppendCode(std::string& out, std::uint16_t code) {
  out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
}

}  // namespace

std::string ToHalfWidthText(std::string_view in) {
  const Tables& t = TheTables();
  std::string out;
  // Enough for any input, since two bytes never become more than two.
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char lead = in[i];
    // A lead byte that ends the text has no partner and is copied alone.
    if (!IsLeadByte(lead) || i + 1 >= in.size()) {
      out += in[i];
      continue;
    }
    const unsigned char trail = in[i + 1];
    const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
    i += 1;
    if (lead == 0x83 && trail >= 0x40 && trail <= 0x96 && trail != 0x7F) {
      // For 0x834B (ガ) the index is 0x4B - 0x40 = 11, giving the bytes B6 DE. From 0x80 on, one
      // more is subtracted for the gap, so 0x8380 gives 63.
      out += kHalfKatakana[trail < 0x80 ? trail - 0x40 : trail - 0x41];
      continue;
    }
    // The upper bound is ｚ (0x829A); hiragana begins above it and is kept.
    if ((lead == 0x81 || lead == 0x82) && trail >= 0x40 && trail <= 0x9A) {
      if (t.asciiOfFull[code]) {
        out += static_cast<char>(t.asciiOfFull[code]);
        continue;
      }
      bool done = false;
      for (const auto& p : kPunctuation)
        if (p.full == code) {
          out += static_cast<char>(p.half);
          done = true;
          break;
        }
      if (done) continue;
    }
    AppendCode(out, code);
  }
  return out;
}

std::string ToFullWidthText(std::string_view in) {
  const Tables& t = TheTables();
  std::string out;
  // The upper bound: each input byte yields at most two.
  out.reserve(in.size() * 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = in[i];
    if (IsLeadByte(c) && i + 1 < in.size()) {
      out += in[i];
      out += in[++i];
      continue;
    }
    // The pair is tried before the single letter, otherwise the mark would be widened separately.
    // B6 DE becomes 0x834B; B1 DE has no voiced form, so it becomes 0x8341 followed by 0x814A.
    if (c >= 0xA1 && c <= 0xDF && i + 1 < in.size()) {
      const unsigned char next = in[i + 1];
      const std::uint16_t marked = next == 0xDE   ? t.voiced[c]
                                   : next == 0xDF ? t.semiVoiced[c]
                                                  : std::uint16_t{0};
      if (marked) {
        AppendCode(out, marked);
        // Steps over the mark, which the combined character already contains.
        ++i;
        continue;
      }
    }
    if (t.fullOfHalf[c]) {
      AppendCode(out, t.fullOfHalf[c]);
      continue;
    }
    out += in[i];
  }
  return out;
}
