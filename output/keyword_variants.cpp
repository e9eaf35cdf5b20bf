// The variant forms of a keyword (full-width, half-width, case and kana size)
// and the conversion tables behind them.
#include <cstdint>

#include "output/keyword_search.h"
#include "platform/text/cp932.h"

namespace {

using Byte = unsigned char;

// A lead byte followed by the end of the text stands alone.
int CharLength(const Byte* s) { return platform::text::IsLeadByte(s[0]) && s[1] != 0 ? 2 : 1; }

// The double-byte code is packed with its lead byte high, so 0x8341 stands for the bytes 0x83
// 0x41. No row holds a full value of 0, which lets FullWidthOf return 0 for "no row".
struct HalfToFullRow {
  Byte half;
  std::uint16_t full;
};

// Sorted by the single byte; the first row wins when a full-width character
// appears twice (the ideographic space, and "－" for '-' and 0xB0).
constexpr HalfToFullRow kHalfToFullWidth[] = {
    {0x09, 0x8140}, {0x20, 0x8140}, {0x21, 0x8149}, {0x22, 0x8168}, {0x23, 0x8194}, {0x24, 0x8190},
    {0x25, 0x8193}, {0x26, 0x8195}, {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196},
    {0x2B, 0x817B}, {0x2C, 0x8143}, {0x2D, 0x817C}, {0x2E, 0x8144}, {0x2F, 0x815E}, {0x30, 0x824F},
    {0x31, 0x8250}, {0x32, 0x8251}, {0x33, 0x8252}, {0x34, 0x8253}, {0x35, 0x8254}, {0x36, 0x8255},
    {0x37, 0x8256}, {0x38, 0x8257}, {0x39, 0x8258}, {0x3A, 0x8146}, {0x3B, 0x8147}, {0x3C, 0x8183},
    {0x3D, 0x8181}, {0x3E, 0x8184}, {0x3F, 0x8148}, {0x40, 0x8197}, {0x41, 0x8260}, {0x42, 0x8261},
    {0x43, 0x8262}, {0x44, 0x8263}, {0x45, 0x8264}, {0x46, 0x8265}, {0x47, 0x8266}, {0x48, 0x8267},
    {0x49, 0x8268}, {0x4A, 0x8269}, {0x4B, 0x826A}, {0x4C, 0x826B}, {0x4D, 0x826C}, {0x4E, 0x826D},
    {0x4F, 0x826E}, {0x50, 0x826F}, {0x51, 0x8270}, {0x52, 0x8271}, {0x53, 0x8272}, {0x54, 0x8273},
    {0x55, 0x8274}, {0x56, 0x8275}, {0x57, 0x8276}, {0x58, 0x8277}, {0x59, 0x8278}, {0x5A, 0x8279},
    {0x5B, 0x816D}, {0x5C, 0x818F}, {0x5D, 0x816E}, {0x5E, 0x814F}, {0x5F, 0x8151}, {0x60, 0x814D},
    {0x61, 0x8281}, {0x62, 0x8282}, {0x63, 0x8283}, {0x64, 0x8284}, {0x65, 0x8285}, {0x66, 0x8286},
    {0x67, 0x8287}, {0x68, 0x8288}, {0x69, 0x8289}, {0x6A, 0x828A}, {0x6B, 0x828B}, {0x6C, 0x828C},
    {0x6D, 0x828D}, {0x6E, 0x828E}, {0x6F, 0x828F}, {0x70, 0x8290}, {0x71, 0x8291}, {0x72, 0x8292},
    {0x73, 0x8293}, {0x74, 0x8294}, {0x75, 0x8295}, {0x76, 0x8296}, {0x77, 0x8297}, {0x78, 0x8298},
    {0x79, 0x8299}, {0x7A, 0x829A}, {0x7B, 0x816F}, {0x7C, 0x8162}, {0x7D, 0x8170}, {0x7E, 0x8150},
    {0xA1, 0x8142}, {0xA2, 0x8175}, {0xA3, 0x8176}, {0xA4, 0x8141}, {0xA5, 0x8145}, {0xA6, 0x8392},
    {0xA7, 0x8340}, {0xA8, 0x8342}, {0xA9, 0x8344}, {0xAA, 0x8346}, {0xAB, 0x8348}, {0xAC, 0x8383},
    {0xAD, 0x8385}, {0xAE, 0x8387}, {0xAF, 0x8362}, {0xB0, 0x817C}, {0xB1, 0x8341}, {0xB2, 0x8343},
    {0xB3, 0x8345}, {0xB4, 0x8347}, {0xB5, 0x8349}, {0xB6, 0x834A}, {0xB7, 0x834C}, {0xB8, 0x834E},
    {0xB9, 0x8350}, {0xBA, 0x8352}, {0xBB, 0x8354}, {0xBC, 0x8356}, {0xBD, 0x8358}, {0xBE, 0x835A},
    {0xBF, 0x835C}, {0xC0, 0x835E}, {0xC1, 0x8360}, {0xC2, 0x8363}, {0xC3, 0x8365}, {0xC4, 0x8367},
    {0xC5, 0x8369}, {0xC6, 0x836A}, {0xC7, 0x836B}, {0xC8, 0x836C}, {0xC9, 0x836D}, {0xCA, 0x836E},
    {0xCB, 0x8371}, {0xCC, 0x8374}, {0xCD, 0x8377}, {0xCE, 0x837A}, {0xCF, 0x837D}, {0xD0, 0x837E},
    {0xD1, 0x8380}, {0xD2, 0x8381}, {0xD3, 0x8382}, {0xD4, 0x8384}, {0xD5, 0x8386}, {0xD6, 0x8388},
    {0xD7, 0x8389}, {0xD8, 0x838A}, {0xD9, 0x838B}, {0xDA, 0x838C}, {0xDB, 0x838D}, {0xDC, 0x838F},
    {0xDD, 0x8393}, {0xDE, 0x814A},
};
static_assert(sizeof(kHalfToFullWidth) / sizeof(kHalfToFullWidth[0]) == 158);

// Two single-byte characters, a kana and the sound mark after it, that together make one
// double-byte kana: 0xB6 0xDE is 0x834B. The table is read in both directions, and each full code
// has one row.
struct VoicedRow {
  Byte kana;
  Byte mark;  // 0xDE voiced, 0xDF semi-voiced
  std::uint16_t full;
};

constexpr VoicedRow kVoicedKana[] = {
    {0xB6, 0xDE, 0x834B}, {0xB7, 0xDE, 0x834D}, {0xB8, 0xDE, 0x834F}, {0xB9, 0xDE, 0x8351},
    {0xBA, 0xDE, 0x8353}, {0xBB, 0xDE, 0x8355}, {0xBC, 0xDE, 0x8357}, {0xBD, 0xDE, 0x8359},
    {0xBE, 0xDE, 0x835B}, {0xBF, 0xDE, 0x835D}, {0xC0, 0xDE, 0x835F}, {0xC1, 0xDE, 0x8361},
    {0xC2, 0xDE, 0x8364}, {0xC3, 0xDE, 0x8366}, {0xC4, 0xDE, 0x8368}, {0xCA, 0xDE, 0x836F},
    {0xCB, 0xDE, 0x8372}, {0xCC, 0xDE, 0x8375}, {0xCD, 0xDE, 0x8378}, {0xCE, 0xDE, 0x837B},
    {0xCA, 0xDF, 0x8370}, {0xCB, 0xDF, 0x8373}, {0xCC, 0xDF, 0x8376}, {0xCD, 0xDF, 0x8379},
    {0xCE, 0xDF, 0x837C}, {0xB3, 0xDE, 0x8394},
};
static_assert(sizeof(kVoicedKana) / sizeof(kVoicedKana[0]) == 26);

// Katakana pairs whose second kana is small; the large form of each pair is
// the same two characters with that kana's trail byte one higher (ャ 0x8383,
// ヤ 0x8384 and so on).
constexpr char kSmallKanaPairs[] =
    "アッイェイッウァウィウェウォウッウュエッオッカッガッキェキッキャキュキョギェギッギャギュギョ"
    "クァクィクェクォクックヮグァグィグェグッグヮケッゲッコッゴッサッザッシィシェシッシャシュショ"
    "ジァジィジェジッジャジュジョスィスッズィズッセッゼッソッゾッタッダッチァチェチッチャチュチョ"
    "ヂェヂュツァツィツェツォツッティテッテュディデッデュトゥトッドゥドッナッニィニェニッニャニュ"
    "ニョヌッネッノッハッバッパッヒェヒッヒャヒュヒョビェビッビャビュビョピッピャピュピョファフィ"
    "フェフォフッフュフョブィブップッヘッベッペッホッボォボッポッマッミェミッミャミュミョムッメッ"
    "モッヤッユッヨッラッリィリェリッリャリュリョルィルッレッロッワァワッヴァヴィヴェヴォ";
// Each pair takes four bytes, two per kana, and the literal's closing NUL is not counted.
constexpr int kSmallKanaPairCount = (sizeof(kSmallKanaPairs) - 1) / 4;
// Guards the literal's encoding as well as its length: the lookups need two-byte Shift-JIS kana.
// In UTF-8 each kana would take three bytes, and the count would come out as 954 / 4 = 238.
static_assert(kSmallKanaPairCount == 159);

// Finds the pair whose small form (small = true) or large form equals the four
// bytes at s; returns its index or -1.
int FindKanaPair(const Byte* s, bool small) {
  const auto* table = reinterpret_cast<const Byte*>(kSmallKanaPairs);
  // The table stores small forms, so a large form is found by adding 1 to the stored last byte: キャ
  // ends in 0x83 and matches キヤ, which ends in 0x84.
  const int delta = small ? 0 : 1;
  for (int i = 0; i < kSmallKanaPairCount; ++i) {
    const Byte* pair = table + i * 4;
    if (pair[0] == s[0] && pair[1] == s[1] && pair[2] == s[2] && pair[3] + delta == s[3]) {
      return i;
    }
  }
  return -1;
}

// A cheap filter before the table scan. It reads four bytes, so callers first make sure that two
// whole double-byte characters stand at s.
bool IsKatakanaPair(const Byte* s) {
  return s[0] == 0x83 && s[1] >= 0x40 && s[2] == 0x83 && s[3] >= 0x40;
}

std::uint16_t FullWidthOf(Byte c) {
  for (const auto& row : kHalfToFullWidth) {
    if (row.half == c) return row.full;
  }
  return 0;
}

// The result is an int so that -1 can mean "no row" beside every byte value. Row order decides for
// shared codes: 0x817C gives 0x2D, whose row stands before that of 0xB0.
int HalfWidthOf(std::uint16_t full) {
  for (const auto& row : kHalfToFullWidth) {
    if (row.full == full) return row.half;
  }
  return -1;
}

// Collects one form; a form that does not fit in the caller's room fails.
class FormWriter {
 public:
  FormWriter(char* out, int size) : m_out(out), m_size(size) {}
  void Put(Byte b) {
    // One byte is kept back for the NUL, so a size of 4 takes three bytes of text. After an
    // overflow m_length stays put, so later bytes are refused too.
    if (m_length + 1 < m_size) {
      m_out[m_length++] = static_cast<char>(b);
    } else {
      m_overflow = true;
    }
  }
  // The room may run out between the two bytes. The half character left in the buffer does no
  // harm, because Finish then discards the whole form.
  void Put2(std::uint16_t code) {
    Put(static_cast<Byte>(code >> 8));
    Put(static_cast<Byte>(code & 0xFF));
  }
  int Finish() {
    // With no room at all, not even the NUL may be written, so the buffer is left untouched.
    if (m_size <= 0) return -1;
    if (m_overflow) {
      m_out[0] = '\0';
      return -1;
    }
    m_out[m_length] = '\0';
    return m_length;
  }

 private:
  char* m_out;
  int m_size;
  int m_length = 0;
  bool m_overflow = false;
};

bool IsUpperAscii(Byte c) { return c >= 'A' && c <= 'Z'; }
bool IsLowerAscii(Byte c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// Output can grow to twice the input, so `out` must not overlap `text`: writing would overtake
// reading. The bytes are read as unsigned because comparisons such as c == 0xB0 would fail with a
// signed char.
int ToFullWidthVariant(const char* text, char* out, int outSize) {
  FormWriter w(out, outSize);
  const auto* s = reinterpret_cast<const Byte*>(text);
  // Remembers whether the last converted character was katakana, which decides what a following
  // dash becomes.
  bool afterKatakana = false;
  while (*s) {
    const Byte c = s[0];
    if (CharLength(s) == 2) {
      w.Put(c);
      w.Put(s[1]);
      afterKatakana = c == 0x83;
      s += 2;
      continue;
    }
    // The kana and its mark must be tried together before the single-byte lookup. Otherwise 0xB6
    // 0xDE would become 0x834A 0x814A, two characters, instead of 0x834B.
    if (s[1] != 0) {
      const VoicedRow* voiced = nullptr;
      for (const auto& row : kVoicedKana) {
        if (row.kana == c && row.mark == s[1]) voiced = &row;
      }
      if (voiced) {
        w.Put2(voiced->full);
        afterKatakana = true;
        s += 2;
        continue;
      }
    }
    // This must come before the table lookup, which maps both dashes to 0x817C. So 0xBA 0xB0 0xB0
    // gives 0x8352 0x815B 0x817C, while "A-" gives 0x8260 0x817C.
    if ((c == 0x2D || c == 0xB0) && afterKatakana) {
      // Only the first dash after a katakana lengthens its vowel.
      w.Put2(0x815B);
      afterKatakana = false;
    } else if (const std::uint16_t full = FullWidthOf(c); full != 0) {
      w.Put2(full);
      afterKatakana = (full >> 8) == 0x83 && (full & 0xFF) < 0x9E;
    } else {
      // A byte without a row, such as CR or LF, is copied as it is and leaves afterKatakana
      // unchanged.
      w.Put(c);
    }
    ++s;
  }
  return w.Finish();
}

// The form is no longer than the text, since a double-byte character yields one or two bytes.
// Characters found in neither table, such as kanji, hiragana and the mark 0x815B, stay
// double-byte.
int ToHalfWidthVariant(const char* text, char* out, int outSize) {
  FormWriter w(out, outSize);
  const auto* s = reinterpret_cast<const Byte*>(text);
  while (*s) {
    if (CharLength(s) == 2) {
      const std::uint16_t code = static_cast<std::uint16_t>((s[0] << 8) | s[1]);
      if (const int half = HalfWidthOf(code); half >= 0) {
        w.Put(static_cast<Byte>(half));
      } else {
        const VoicedRow* voiced = nullptr;
        for (const auto& row : kVoicedKana) {
          if (row.full == code) voiced = &row;
        }
        if (voiced) {
          // One double-byte kana becomes two single-byte characters, kana first: 0x8370 gives 0xCA
          // 0xDF.
          w.Put(voiced->kana);
          w.Put(voiced->mark);
        } else {
          w.Put(s[0]);
          w.Put(s[1]);
        }
      }
      s += 2;
    } else {
      w.Put(*s++);
    }
  }
  return w.Finish();
}

// Keeps the byte length of the text. A double-byte kana is made small just as the second of a
// listed pair, so キヤ becomes キャ but ヤ alone stays.
int ToLowerSmallKanaVariant(const char* text, char* out, int outSize) {
  FormWriter w(out, outSize);
  const auto* s = reinterpret_cast<const Byte*>(text);
  while (*s) {
    if (CharLength(s) == 2) {
      // Full-width capitals 0x8260 to 0x8279 lie 0x21 below their small letters: 0x8260 becomes
      // 0x8281.
      if (s[0] == 0x82 && s[1] >= 0x60 && s[1] <= 0x79) {
        w.Put(0x82);
        w.Put(static_cast<Byte>(s[1] + 0x21));
        s += 2;
        continue;
      }
      // At the end of the text s[2] is the NUL, which counts as one byte, so this test must stand
      // first to keep IsKatakanaPair from reading past the end.
      if (CharLength(s + 2) == 2 && IsKatakanaPair(s)) {
        if (const int pair = FindKanaPair(s, false); pair >= 0) {
          const auto* small = reinterpret_cast<const Byte*>(kSmallKanaPairs) + pair * 4;
          for (int i = 0; i < 4; ++i) w.Put(small[i]);
          // Both kana are used up, so the second cannot open another pair: クツツ becomes クッツ.
          // Without a match the scan moves one character, so アキヤ still reaches キヤ and gives アキャ.
          s += 4;
          continue;
        }
      }
      w.Put(s[0]);
      w.Put(s[1]);
      s += 2;
      continue;
    }
    Byte c = *s++;
    // The single-byte kana handled here change wherever they stand, with no look at their
    // neighbours: 0xB7 0xD5 becomes 0xB7 0xAD.
    if (IsUpperAscii(c)) {
      c = static_cast<Byte>(c + 0x20);
    } else if (c == 0xD5) {
      c = 0xAD;
    } else if (c == 0xD6) {
      c = 0xAE;
    } else if (c == 0xC2) {
      c = 0xAF;
    }
    w.Put(c);
  }
  return w.Finish();
}

int ToUpperLargeKanaVariant(const char* text, char* out, int outSize) {
  // Indexed by the byte minus 0xA7, one entry for each of 0xA7 to 0xAF: 0xAD gives index 6 and so
  // 0xD5.
  static constexpr Byte kLargeOfSmall[] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xD4, 0xD5, 0xD6, 0xC2};
  FormWriter w(out, outSize);
  const auto* s = reinterpret_cast<const Byte*>(text);
  while (*s) {
    if (CharLength(s) == 2) {
      if (s[0] == 0x82 && s[1] >= 0x81 && s[1] <= 0x9A) {
        w.Put(0x82);
        w.Put(static_cast<Byte>(s[1] - 0x21));
        s += 2;
        continue;
      }
      if (CharLength(s + 2) == 2 && IsKatakanaPair(s)) {
        // Finding the small form is enough, as the large one needs no table: adding 1 to the last
        // byte turns キャ (0x83 0x4C 0x83 0x83) into キヤ (0x83 0x4C 0x83 0x84).
        if (FindKanaPair(s, true) >= 0) {
          w.Put(s[0]);
          w.Put(s[1]);
          w.Put(s[2]);
          w.Put(static_cast<Byte>(s[3] + 1));
          s += 4;
          continue;
        }
      }
      w.Put(s[0]);
      w.Put(s[1]);
      s += 2;
      continue;
    }
    Byte c = *s++;
    if (IsLowerAscii(c)) {
      c = static_cast<Byte>(c - 0x20);
    } else if (c >= 0xA7 && c <= 0xAF) {
      c = kLargeOfSmall[c - 0xA7];
    }
    w.Put(c);
  }
  return w.Finish();
}

int ToCapitalizedVariant(const char* text, char* out, int outSize) {
  const auto* s = reinterpret_cast<const Byte*>(text);
  // An empty text fails here too, since its NUL is no letter. `out` is still ended where it has
  // room, so it reads as an empty string.
  if (!IsLowerAscii(s[0])) {
    if (outSize > 0) out[0] = '\0';
    return -1;
  }
  FormWriter w(out, outSize);
  w.Put(static_cast<Byte>(*s++ - 0x20));
  while (*s) {
    // Double-byte characters are copied whole because a trail byte can equal a capital: lowering
    // the 0x41 of 0x8341 (ア) would give 0x8361 (ヂ).
    if (CharLength(s) == 2) {
      w.Put(s[0]);
      w.Put(s[1]);
      s += 2;
    } else {
      const Byte c = *s++;
      // Later capitals are lowered, so "aBC" becomes "Abc". Full-width letters keep their case.
      w.Put(IsUpperAscii(c) ? static_cast<Byte>(c + 0x20) : c);
    }
  }
  return w.Finish();
}
