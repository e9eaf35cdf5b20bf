// The keyword search engine: parsing, compiling and matching.
#include "output/keyword_search.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/cp932.h"

namespace {

using Byte = unsigned char;
using platform::text::IsLeadByte;

constexpr std::uint16_t kLongVowelMark = 0x815B;  // ー

// Character length inside a NUL-terminated text: a lead byte followed by the
// end of the text stands alone.
int CharLength(const Byte* s) { return IsLeadByte(s[0]) && s[1] != 0 ? 2 : 1; }

int CountCharacters(const Byte* s, int length) {
  int count = 0;
  for (int i = 0; i < length; i += CharLength(s + i)) ++count;
  return count;
}

bool IsAsciiLetter(Byte c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Two neighbouring characters of these classes with the same class are one word.
bool Joined(int a, int b) {
  if (a != b) return false;
  switch (a) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 11:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

int ClassOf(const Byte* s, int available) {
  if (available <= 0) return 15;
  const Byte c = s[0];
  if (IsLeadByte(c) && available >= 2) {
    const Byte t = s[1];
    const int code = (c << 8) | t;
    if (code >= 0x829F && code <= 0x82F1) return 0;
    if ((code >= 0x8340 && code <= 0x8396) || code == kLongVowelMark) return 1;
    if ((c == 0x88 && t >= 0x9F) || c >= 0x89 || (code >= 0x8153 && code <= 0x8159)) return 2;
    const auto isLatin = [](int v) {
      return (v >= 0x8260 && v <= 0x8279) || (v >= 0x8281 && v <= 0x829A);
    };
    if (isLatin(code)) return 3;
    if (code == 0x8151 && available >= 4 && IsLeadByte(s[2]) && isLatin((s[2] << 8) | s[3])) {
      return 3;  // a full-width low line inside a full-width word
    }
    if (code >= 0x824F && code <= 0x8258) return 4;
    return 5;
  }
  if (c >= 0xA6 && c <= 0xDF) return 11;
  if (IsAsciiLetter(c)) return 13;
  if (c >= '0' && c <= '9') return 14;
  return 15;
}

struct Variant {
  char text[KEYWORD_SLOT_SIZE];
  std::uint8_t length;
  std::uint8_t mode;
  std::int16_t minMatched;
  std::uint8_t characters;
};

struct Group {
  int count;
  Variant variants[KEYWORD_MAX_VARIANTS];
};

struct VariantRef {
  std::uint8_t group;
  std::uint8_t index;
};

// The characters that may start a match, as one bit per pair of a byte and
// the byte after it: a double-byte character is its own pair; a single byte
// accepts any byte after it; a lead byte at the end of the text is followed
// by the NUL. One look-up per character, whatever its width.
struct StartFilter {
  std::uint64_t bits[65536 / 64];

  void Clear() {
    std::memset(bits, 0, sizeof bits);
    wide = false;
  }
  void SetAll() {
    std::memset(bits, 0xFF, sizeof bits);
    wide = false;
  }
  void Set(unsigned key) { bits[key >> 6] |= std::uint64_t{1} << (key & 63); }
  void AddSingle(Byte c) {
    if (IsLeadByte(c)) {
      Set(c << 8);
    } else {
      for (unsigned next = 0; next < 256; ++next) Set((c << 8) | next);
    }
  }
  void AddDouble(Byte lead, Byte trail) { Set((lead << 8) | trail); }
  void AddAllSingles() {
    for (int c = 0; c < 256; ++c) AddSingle(static_cast<Byte>(c));
  }
  // s[1] must be readable: the window keeps a NUL after its text.
  bool Accepts(const Byte* s) const {
    const unsigned key = (s[0] << 8) | s[1];
    return (bits[key >> 6] >> (key & 63)) & 1;
  }
  // A filter of a few characters (the usual keywords) is also kept as the
  // bytes that start it and the pairs of bytes: sixteen positions are then
  // tested at once, which lets the scan keep up with a plain text search.
  static constexpr int kMaxWide = 8;
  bool wide = false;
  int singleCount = 0;
  int leadCount = 0;
  Byte singles[kMaxWide];
  struct Lead {
    Byte lead;
    int trailCount;
    Byte trails[kMaxWide];
  } leads[kMaxWide];

  // Called once the bits are final.
  void Prepare() {
    wide = false;
    singleCount = leadCount = 0;
    int pairs = 0;
    for (unsigned first = 0; first < 256; ++first) {
      const std::uint64_t* row = bits + first * 4;
      const bool all = (row[0] & row[1] & row[2] & row[3]) == ~std::uint64_t{0};
      if (all) {
        if (singleCount == kMaxWide) return;
        singles[singleCount++] = static_cast<Byte>(first);
        continue;
      }
      if ((row[0] | row[1] | row[2] | row[3]) == 0) continue;
      if (leadCount == kMaxWide) return;
      Lead& l = leads[leadCount++];
      l.lead = static_cast<Byte>(first);
      l.trailCount = 0;
      for (unsigned next = 0; next < 256; ++next) {
        if (!((row[next >> 6] >> (next & 63)) & 1)) continue;
        if (l.trailCount == kMaxWide || ++pairs > 2 * kMaxWide) return;
        l.trails[l.trailCount++] = static_cast<Byte>(next);
      }
    }
    wide = true;
  }

  // The first position from q below stop whose pair is accepted, else stop.
  __attribute__((noinline)) int Next(const Byte* w, int q, int stop) const {
#if defined(__SSE2__)
    // w[stop] is readable: the window keeps a NUL and padding after its text.
    if (wide && singleCount == 0 && leadCount == 1 && leads[0].trailCount == 1) {
      // One double-byte character starts every variant (a word of kanji or
      // kana): two comparisons per position, thirty-two positions a turn.
      const __m128i lead = _mm_set1_epi8(static_cast<char>(leads[0].lead));
      const __m128i trail = _mm_set1_epi8(static_cast<char>(leads[0].trails[0]));
      for (; q + 32 <= stop; q += 32) {
        const Byte* p = w + q;
        const __m128i low = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lead),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), trail));
        const __m128i high = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), lead),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17)), trail));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(low)) |
                              (static_cast<unsigned>(_mm_movemask_epi8(high)) << 16);
        if (mask != 0) return q + __builtin_ctz(mask);
      }
    }
    if (wide) {
      for (; q + 16 <= stop; q += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + q));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + q + 1));
        __m128i hit = _mm_setzero_si128();
        for (int i = 0; i < singleCount; ++i) {
          hit =
              _mm_or_si128(hit, _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(singles[i]))));
        }
        for (int i = 0; i < leadCount; ++i) {
          const Lead& l = leads[i];
          __m128i trail = _mm_setzero_si128();
          for (int t = 0; t < l.trailCount; ++t) {
            trail = _mm_or_si128(
                trail, _mm_cmpeq_epi8(after, _mm_set1_epi8(static_cast<char>(l.trails[t]))));
          }
          hit = _mm_or_si128(
              hit,
              _mm_and_si128(trail, _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(l.lead)))));
        }
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return q + __builtin_ctz(static_cast<unsigned>(mask));
      }
    }
#endif
    // Every test stands alone, so the processor runs several side by side.
    for (; q + 4 <= stop; q += 4) {
      const bool a = Accepts(w + q);
      const bool b = Accepts(w + q + 1);
      const bool c = Accepts(w + q + 2);
      const bool d = Accepts(w + q + 3);
      if (a | b | c | d) return a ? q : b ? q + 1 : c ? q + 2 : q + 3;
    }
    for (; q < stop; ++q) {
      if (Accepts(w + q)) return q;
    }
    return stop;
  }
};

// Outcome of an exact match: the bytes up to the last matched text character
// and where that character starts (-1 when no text character was matched).
struct ExactMatch {
  int length;
  int lastStart;
};

class KeywordEngine {
 public:
  void Init() {
    m_sbDelimiterCount = 0;
    m_dbDelimiterCount = 0;
    std::memset(m_sbDelimiter, 0, sizeof m_sbDelimiter);
    m_dbDelimiter.reset();
    ClearCompiled();
    m_defaultMode = KEYWORD_DEFAULT_MATCH_MODE;
    m_widthVariants = true;
    m_caseVariants = true;
    m_similarity = KEYWORD_DEFAULT_SIMILARITY;
    Close();
  }

  short AddDelimiter(Byte leadOrByte, Byte trailByte) {
    if (IsLeadByte(leadOrByte)) {
      if (m_dbDelimiterCount >= KEYWORD_MAX_DELIMITERS) return 0;
      ++m_dbDelimiterCount;
      m_dbDelimiter.set((leadOrByte << 8) | trailByte);
    } else {
      if (m_sbDelimiterCount >= KEYWORD_MAX_DELIMITERS) return 0;
      ++m_sbDelimiterCount;
      m_sbDelimiter[leadOrByte] = true;
    }
    return 1;
  }

  void SetOptions(short defaultMode, short width, short caseVariants, short similarity) {
    m_defaultMode = static_cast<std::uint8_t>(defaultMode);
    m_widthVariants = width != 0;
    m_caseVariants = caseVariants != 0;
    m_similarity = std::clamp<short>(similarity, 0, 100);
  }

  short Compile(const char* const strings[KEYWORD_GROUP_COUNT]) {
    ClearCompiled();
    if (!strings[0] && !strings[1] && !strings[2]) return 0;
    for (int g = 0; g < KEYWORD_GROUP_COUNT; ++g) {
      if (!strings[g] || !strings[g][0]) continue;
      int termCount = 0;
      const int parsed = ParseKeywordString(strings[g], m_terms, termCount);
      if (parsed < 0) return FailCompile();
      if (parsed == 0 || termCount == 0) continue;
      if (!Expand(m_groups[g], termCount)) return FailCompile();
      Group& group = m_groups[g];
      std::stable_sort(group.variants, group.variants + group.count,
                       [](const Variant& a, const Variant& b) { return a.length > b.length; });
      for (int i = 0; i < group.count; ++i) {
        Variant& v = group.variants[i];
        const int c = v.characters;
        int minimum = c;
        if (m_similarity < 100) {
          minimum = std::min((m_similarity * c + 99) / 100, c);
          if (minimum < 2 && c >= 2) minimum = 2;
        }
        v.minMatched = static_cast<std::int16_t>(minimum);
      }
    }
    // Longest first; for equal lengths group 0 before 1 before 2.
    for (int length = KEYWORD_MAX_TEXT; length >= 1; --length) {
      for (int g = 0; g < KEYWORD_GROUP_COUNT; ++g) {
        for (int i = 0; i < m_groups[g].count; ++i) {
          if (m_groups[g].variants[i].length == length) {
            m_orderedFirst[m_orderedCount] = static_cast<Byte>(m_groups[g].variants[i].text[0]);
            m_ordered[m_orderedCount++] = {static_cast<std::uint8_t>(g),
                                           static_cast<std::uint8_t>(i)};
          }
        }
      }
    }
    if (m_orderedCount == 0) {
      ClearCompiled();
      return 0;
    }
    BuildFilters();
    return 1;
  }

  short Search(const char* text, std::size_t length) {
    Close();
    if (!text || m_orderedCount == 0) return 0;
    const auto* t = reinterpret_cast<const Byte*>(text);
    const std::size_t n = strnlen(text, length);
    const std::size_t windows = n / KEYWORD_WINDOW_STEP + 1;
    // Text offsets of known character starts carried from one window to the
    // next, so that each window scans whole characters of the text.
    std::size_t next = 0;          // the first start position of the window
    std::ptrdiff_t previous = -1;  // the character before it
    std::size_t context = 0;       // the first character start of the window buffer
    for (std::size_t k = 0; k < windows; ++k) {
      const std::size_t offset = k == 0 ? 0 : k * KEYWORD_WINDOW_STEP - KEYWORD_WINDOW_CONTEXT;
      if (offset >= n) break;
      m_length = static_cast<int>(std::min<std::size_t>(KEYWORD_WINDOW_SIZE, n - offset));
      if (offset + m_length == n && t[n] == 0) {
        // The text's last window is read where it lies: the text's own NUL
        // ends it as the buffer's would.
        m_text = t + offset;
      } else {
        std::memcpy(m_window, t + offset, m_length);
        std::memset(m_window + m_length, 0, sizeof m_window - KEYWORD_WINDOW_SIZE);
        m_text = m_window;
      }
      m_bufferFirst = static_cast<int>(context - offset);
      std::fill(std::begin(m_present), std::end(m_present), -1);

      const std::size_t limitText = (k + 1) * KEYWORD_WINDOW_STEP;
      const std::size_t contextText = limitText - KEYWORD_WINDOW_CONTEXT;
      int p = static_cast<int>(next - offset);
      int prev = previous < static_cast<std::ptrdiff_t>(offset)
                     ? -1
                     : static_cast<int>(previous - static_cast<std::ptrdiff_t>(offset));
      // Two stretches: up to where the next window's buffer begins (its
      // first character start is recorded there), then to the limit.
      const int stops[2] = {static_cast<int>(std::min<std::size_t>(contextText - offset, m_length)),
                            static_cast<int>(std::min<std::size_t>(limitText - offset, m_length))};
      for (int stretch = 0; stretch < 2; ++stretch) {
        if (ScanStretch(p, prev, stops[stretch])) return 1;
        if (stretch == 0) context = offset + p;
      }
      next = offset + p;
      previous = prev < 0 ? -1 : static_cast<std::ptrdiff_t>(offset) + prev;
    }
    return 0;
  }

  void Close() {
    m_length = 0;
    m_bufferFirst = 0;
    m_window[0] = 0;
    m_text = m_window;
    std::fill(std::begin(m_present), std::end(m_present), -1);
  }

 private:
  short FailCompile() {
    ClearCompiled();
    return 0;
  }

  void ClearCompiled() {
    for (auto& g : m_groups) g.count = 0;
    m_orderedCount = 0;
    m_start.Clear();
    for (auto& f : m_groupStart) f.Clear();
    std::fill(std::begin(m_groupHasEmpty), std::end(m_groupHasEmpty), false);
  }

  // Appends a form unless the group already holds the same bytes; a group
  // without room fails.
  bool AppendUnique(Group& group, const char* text, int length, std::uint8_t mode) {
    for (int i = 0; i < group.count; ++i) {
      if (group.variants[i].length == length &&
          std::memcmp(group.variants[i].text, text, length) == 0) {
        return true;
      }
    }
    return Append(group, text, length, mode);
  }

  bool Append(Group& group, const char* text, int length, std::uint8_t mode) {
    if (group.count >= KEYWORD_MAX_VARIANTS || length > KEYWORD_MAX_TEXT) return false;
    Variant& v = group.variants[group.count++];
    std::memcpy(v.text, text, length);
    v.text[length] = '\0';
    v.length = static_cast<std::uint8_t>(length);
    v.mode = mode;
    v.minMatched = 0;
    v.characters =
        static_cast<std::uint8_t>(CountCharacters(reinterpret_cast<const Byte*>(v.text), length));
    return true;
  }

  bool Expand(Group& group, int termCount) {
    char text[KEYWORD_MAX_TEXT + 1];
    for (int i = 0; i < termCount; ++i) {
      const std::uint8_t mode = SetTermMatchModes(m_terms[i], m_defaultMode, text);
      if (!Append(group, text, static_cast<int>(std::strlen(text)), mode)) return false;
    }
    char form[2 * KEYWORD_MAX_TEXT + 1];
    const auto addForms = [&](int from, int to, auto convert, bool mustFit) {
      for (int i = from; i < to; ++i) {
        std::memcpy(text, group.variants[i].text, group.variants[i].length + 1);
        const int length = convert(text, form, static_cast<int>(sizeof form));
        if (length < 0) {
          if (mustFit) return false;
          continue;
        }
        if (length > KEYWORD_MAX_TEXT) return false;
        if (!AppendUnique(group, form, length, group.variants[i].mode)) return false;
      }
      return true;
    };
    if (m_widthVariants) {
      if (!addForms(0, termCount, ToFullWidthVariant, true)) return false;
      if (!addForms(0, termCount, ToHalfWidthVariant, true)) return false;
    }
    if (m_caseVariants) {
      const int m = group.count;
      if (!addForms(0, m, ToLowerSmallKanaVariant, true)) return false;
      if (!addForms(0, m, ToUpperLargeKanaVariant, true)) return false;
      if (!addForms(0, group.count, ToCapitalizedVariant, false)) return false;
    }
    if (m_widthVariants) {
      // Half-width kana with the full-width prolonged sound mark, where the
      // group has room for them: a form too long or without room is left
      // out, and never fails a keyword the other forms accept.
      for (int i = 0; i < termCount && group.count < KEYWORD_MAX_VARIANTS; ++i) {
        std::memcpy(text, group.variants[i].text, group.variants[i].length + 1);
        const int length = ToHalfWidthKanaFullMarkVariant(text, form, KEYWORD_MAX_TEXT + 1);
        if (length >= 0) AppendUnique(group, form, length, group.variants[i].mode);
      }
    }
    return true;
  }

  // The text characters that can begin an exact match of v.
  void AddExactStarts(StartFilter& filter, const Variant& v) const {
    const auto* s = reinterpret_cast<const Byte*>(v.text);
    int j = 0;
    while (s[j] == ' ') ++j;
    if (j > 0) filter.AddSingle(' ');
    if (s[j] == 0) {
      // Only blanks: they are optional, so any single-byte character will do.
      filter.AddAllSingles();
      return;
    }
    if (CharLength(s + j) == 2) {
      if (j == 0) filter.AddDouble(s[0], s[1]);
      return;
    }
    filter.AddSingle(s[j]);
    if (m_caseVariants && IsAsciiLetter(s[j])) filter.AddSingle(s[j] ^ 0x20);
  }

  void BuildFilters() {
    BuildStartBits();
    m_start.Prepare();
  }

  void BuildStartBits() {
    for (int g = 0; g < KEYWORD_GROUP_COUNT; ++g) {
      for (int i = 0; i < m_groups[g].count; ++i) {
        const Variant& v = m_groups[g].variants[i];
        if (v.length == 0) {
          m_groupHasEmpty[g] = true;
          continue;
        }
        AddExactStarts(m_groupStart[g], v);
        if (m_similarity == 100) {
          AddExactStarts(m_start, v);
        } else if (v.minMatched <= 0) {
          m_start.SetAll();
        } else {
          const auto* s = reinterpret_cast<const Byte*>(v.text);
          for (int k = 0; k < v.length; k += CharLength(s + k)) {
            if (CharLength(s + k) == 2) {
              if (((s[k] << 8) | s[k + 1]) != kLongVowelMark) m_start.AddDouble(s[k], s[k + 1]);
            } else {
              m_start.AddSingle(s[k]);
            }
          }
        }
      }
    }
  }

  // Length of the window character at p.
  int WindowCharLength(int p) const { return IsLeadByte(m_text[p]) && p + 1 < m_length ? 2 : 1; }

  // Whether q starts a character, given a character start `known` at or
  // before it. A byte after a byte outside the lead range starts a character
  // (that byte was a single character or a trail byte), and from there lead
  // range bytes pair up: q starts a character when an even number of them
  // lies between (the start of that run, or `known`) and q.
  bool IsCharStart(int known, int q) const { return LeadRunBefore(known, q) % 2 == 0; }

  // The number of lead-range bytes right before q, not counting below
  // `known`. In Japanese text such runs are long (many trail bytes are in
  // the lead range too), so sixteen bytes are tested at a time.
  int LeadRunBefore(int known, int q) const {
    int j = q;  // the run starts at j
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    while (j - 16 >= known) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_text + j - 16));
      // With the top bit flipped, 0x81..0x9F are 1..31 and 0xE0..0xFC are 96..124 (signed).
      const __m128i v = _mm_xor_si128(bytes, flip);
      const __m128i low = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_setzero_si128()),
                                        _mm_cmpgt_epi8(_mm_set1_epi8(32), v));
      const __m128i high = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(95)),
                                         _mm_cmpgt_epi8(_mm_set1_epi8(125), v));
      const unsigned other =
          ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, high))) & 0xFFFF;
      if (other != 0) return q - (j - 16 + (31 - __builtin_clz(other))) - 1;
      j -= 16;
    }
#endif
    while (j - 1 >= known && IsLeadByte(m_text[j - 1])) --j;
    return q - j;
  }

  // The character start before the character start q.
  int PreviousStart(int known, int knownPrev, int q) const {
    if (q <= known) return knownPrev;
    return IsCharStart(known, q - 1) ? q - 1 : q - 2;
  }

  // Evaluates the start positions from p up to stop; on return p is the first
  // position at or after stop and prev the character start before it. Byte
  // pairs that cannot begin a match are passed over without walking the
  // characters one by one; a candidate is then placed in the character
  // sequence by looking back from it.
  bool ScanStretch(int& p, int& prev, int stop) {
    const Byte* w = m_text;
    int known = p;
    int knownPrev = prev;
    for (int q = p;; ++q) {
      q = m_start.Next(w, q, stop);
      if (q >= stop) break;
      if (!IsCharStart(known, q)) {
        // A trail byte: its lead starts a character, and so does the next byte.
        known = q + 1;
        knownPrev = q - 1;
        continue;
      }
      const int before = PreviousStart(known, knownPrev, q);
      known = q;
      knownPrev = before;
      if (EvaluateHitAt(q, before)) return true;
    }
    const int end = std::max(stop, p);
    int next = IsCharStart(known, end) || end >= m_length ? end : end + 1;
    next = std::min(next, std::max(end, m_length));
    if (next > known) {
      prev = PreviousStart(known, knownPrev, next);
    } else {
      prev = knownPrev;
      next = known;
    }
    p = next;
    return false;
  }

  bool EvaluateHitAt(int p, int prev) {
    int matched = -1;
    const Byte here = m_text[p];
    const bool letter = m_caseVariants && IsAsciiLetter(here);
    for (int r = 0; r < m_orderedCount && matched < 0; ++r) {
      // An exact match begins with the keyword's first byte (or that letter
      // in the other case) unless the keyword begins with optional blanks.
      // The first bytes lie side by side, so most variants are passed over
      // without reading their slots.
      const Byte first = m_orderedFirst[r];
      if (m_similarity == 100 && first != here && first != ' ' &&
          !(letter && (first ^ 0x20) == here)) {
        continue;
      }
      const VariantRef ref = m_ordered[r];
      const Variant& v = m_groups[ref.group].variants[ref.index];
      const bool pass = m_similarity == 100 ? PassesExact(v, p, prev) : FuzzyMatchAt(v, p);
      if (pass) matched = ref.group;
    }
    if (matched < 0) return false;
    for (int h = 0; h < KEYWORD_GROUP_COUNT; ++h) {
      if (h == matched || m_groups[h].count == 0) continue;
      if (!GroupPresent(h)) return false;
    }
    return true;
  }

  // Whether group h occurs anywhere in the window buffer; computed once per window.
  bool GroupPresent(int h) {
    if (m_present[h] < 0) {
      bool found = m_groupHasEmpty[h];
      int prev = -1;
      for (int p = m_bufferFirst; !found && p < m_length; prev = p, p += WindowCharLength(p)) {
        if (!m_groupStart[h].Accepts(m_text + p)) continue;
        for (int i = 0; i < m_groups[h].count && !found; ++i) {
          const Variant& v = m_groups[h].variants[i];
          found = v.length > 0 && PassesExact(v, p, prev);
        }
      }
      m_present[h] = found ? 1 : 0;
    }
    return m_present[h] == 1;
  }

  bool PassesExact(const Variant& v, int p, int prev) const {
    ExactMatch m;
    if (!MatchKeywordAt(v, p, m)) return false;
    if (v.mode > KEYWORD_MATCH_WORD_END) return true;
    // A match of optional blanks only holds no character: its one boundary
    // lies between the character before p and the one at p.
    if (m.lastStart < 0) return !Joined(ClassAt(prev), ClassAt(p));
    const bool startOk = !Joined(ClassAt(prev), ClassAt(p));
    const bool endOk = !Joined(ClassAt(m.lastStart), ClassAt(p + m.length));
    switch (v.mode) {
      case KEYWORD_MATCH_WHOLE_WORD:
        return startOk && endOk;
      case KEYWORD_MATCH_WORD_START:
        return startOk;
      default:
        return endOk;
    }
  }

  int ClassAt(int q) const {
    if (q < 0 || q >= m_length) return 15;
    return ClassOf(m_text + q, m_length - q);
  }

  bool MatchKeywordAt(const Variant& v, int p, ExactMatch& out) const {
    const auto* key = reinterpret_cast<const Byte*>(v.text);
    int i = 0;
    int t = 0;
    bool started = false;
    out = {0, -1};
    while (key[i] != 0) {
      const int at = p + t;
      if (at >= KEYWORD_WINDOW_SIZE) return false;
      if (at >= m_length) {
        // Past the text only optional blanks of the keyword remain possible.
        if (key[i] != ' ') return false;
        ++i;
        continue;
      }
      const Byte c = m_text[at];
      if (IsLeadByte(c) && at + 1 < m_length) {
        const Byte trail = m_text[at + 1];
        if (key[i] == c && key[i + 1] == trail) {
          out = {t + 2, at};
          i += 2;
          t += 2;
          started = true;
        } else if (started && m_dbDelimiter[(c << 8) | trail]) {
          t += 2;
        } else {
          return false;
        }
        continue;
      }
      if (key[i] == c) {
        out = {t + 1, at};
        ++i;
        ++t;
        started = true;
      } else if (started && m_sbDelimiter[c]) {
        ++t;
      } else if (m_caseVariants && IsAsciiLetter(c) && (key[i] ^ 0x20) == c) {
        out = {t + 1, at};
        ++i;
        ++t;
        started = true;
      } else if (key[i] == ' ') {
        ++i;
      } else {
        return false;
      }
    }
    return true;
  }

  bool SameChar(const Byte* a, int aLength, const Byte* b, int bLength) const {
    return aLength == bLength && a[0] == b[0] && (aLength == 1 || a[1] == b[1]);
  }

  bool IsDelimiter(const Byte* s, int length) const {
    return length == 2 ? m_dbDelimiter[(s[0] << 8) | s[1]] : m_sbDelimiter[s[0]];
  }

  bool FuzzyMatchAt(const Variant& v, int p) const {
    if (v.minMatched <= 0) return true;
    const auto* key = reinterpret_cast<const Byte*>(v.text);
    const int keyLength = v.length;
    const Byte* text = m_text + p;
    const int available = m_length - p;
    if (available <= 0) return false;
    const auto textCharLength = [&](int off) {
      return IsLeadByte(text[off]) && off + 1 < available ? 2 : 1;
    };
    // The character at p must be one of the keyword's characters.
    const int firstLength = textCharLength(0);
    if (firstLength == 2 && ((text[0] << 8) | text[1]) == kLongVowelMark) return false;
    bool inKey = false;
    for (int k = 0; k < keyLength && !inKey; k += CharLength(key + k)) {
      inKey = SameChar(key + k, CharLength(key + k), text, firstLength);
    }
    if (!inKey) return false;

    constexpr int kTracked = KEYWORD_MAX_TEXT;
    std::int16_t ordinal[kTracked];
    std::fill(std::begin(ordinal), std::end(ordinal), static_cast<std::int16_t>(-1));
    int matched = 0;
    int last = 0;
    int end = 0;
    int k = 0;
    for (int ki = 0; ki < keyLength; ki += CharLength(key + ki), ++k) {
      if ((k >= 2 && matched == 0) || (k >= 3 && matched < 2) || (k >= 5 && matched < 3)) {
        return false;
      }
      const int keyCharLength = CharLength(key + ki);
      const int limit = std::min(last + 6, keyLength + 6);
      int off = last;
      int counted = last;
      // Nothing past the tracked offsets can be taken; delimiters do not
      // count towards the limit, so without this bound a long run of them
      // would be walked to the end of the window from every start position.
      while (counted < limit && off < available && off < kTracked) {
        const int len = textCharLength(off);
        if (len == keyCharLength && IsDelimiter(text + off, len)) {
          off += len;
          continue;
        }
        if (off < kTracked && ordinal[off] < 0 &&
            SameChar(text + off, len, key + ki, keyCharLength)) {
          ordinal[off] = static_cast<std::int16_t>(k);
          ++matched;
          last = off;
          end = std::max(end, off + len);
          break;
        }
        off += len;
        counted += len;
      }
    }
    if (matched < v.minMatched || end == 0) return false;

    // Ordinals in text order; one greater than its successor is out of order.
    int inOrder = 0;
    int previousOrdinal = -1;
    bool havePrevious = false;
    for (int off = 0; off < end && off < kTracked; ++off) {
      if (ordinal[off] < 0) continue;
      if (havePrevious && previousOrdinal <= ordinal[off]) ++inOrder;
      previousOrdinal = ordinal[off];
      havePrevious = true;
    }
    if (havePrevious) ++inOrder;  // the last one keeps its place

    int spanChars = 0;
    for (int off = 0; off < end;) {
      const int len = textCharLength(off);
      if (!IsDelimiter(text + off, len)) ++spanChars;
      off += len;
    }
    const int keyChars = v.characters;
    if (spanChars == 0 || keyChars == 0) return false;
    const int score = std::min(100, inOrder * 100 / std::max(spanChars, keyChars));
    return score >= m_similarity;
  }

  // Options.
  std::uint8_t m_defaultMode = KEYWORD_DEFAULT_MATCH_MODE;
  bool m_widthVariants = true;
  bool m_caseVariants = true;
  short m_similarity = KEYWORD_DEFAULT_SIMILARITY;

  // Delimiters: the counts of the two tables and a lookup of their entries.
  int m_sbDelimiterCount = 0;
  int m_dbDelimiterCount = 0;
  bool m_sbDelimiter[256] = {};
  std::bitset<65536> m_dbDelimiter;

  // The compiled search.
  KeywordTerm m_terms[KEYWORD_MAX_TERMS];
  Group m_groups[KEYWORD_GROUP_COUNT];
  VariantRef m_ordered[KEYWORD_GROUP_COUNT * KEYWORD_MAX_VARIANTS];
  Byte m_orderedFirst[KEYWORD_GROUP_COUNT * KEYWORD_MAX_VARIANTS];  // text[0] of each
  int m_orderedCount = 0;
  StartFilter m_start;
  StartFilter m_groupStart[KEYWORD_GROUP_COUNT];
  bool m_groupHasEmpty[KEYWORD_GROUP_COUNT] = {};

  // The loaded window: text, NUL and a little zero padding.
  Byte m_window[KEYWORD_WINDOW_SIZE + 8];
  // The window's text: m_window, or the text's last window where it lies
  // (followed by its NUL).
  const Byte* m_text = m_window;
  int m_length = 0;
  int m_bufferFirst = 0;  // the first character start in the buffer
  int m_present[KEYWORD_GROUP_COUNT] = {-1, -1, -1};
};

KeywordEngine& Engine() {
  static KeywordEngine engine;
  return engine;
}

bool IsOperatorAt(const Byte* s, std::size_t i) {
  if (i > 0 && s[i - 1] != 0x20) return false;
  if (s[i] != '#' || s[i + 1] == 0 || s[i + 2] == 0 || s[i + 3] != '#') return false;
  const bool word = (s[i + 1] == 'O' && s[i + 2] == 'R') || (s[i + 1] == 'o' && s[i + 2] == 'r') ||
                    (s[i + 1] == 'O' && s[i + 2] == 'r');
  const Byte next = s[i + 4];
  return word && (next <= 0x20 || IsLeadByte(next));
}

}  // namespace

int ParseKeywordString(const char* string, KeywordTerm* terms, int& termCount) {
  termCount = 0;
  const auto* s = reinterpret_cast<const Byte*>(string ? string : "");
  std::size_t i = 0;
  while (s[i] != 0 && s[i] <= 0x20) ++i;
  if (s[i] == 0) return KEYWORD_PARSE_BLANK;

  int record = 0;  // 2 bytes per term, 1 per operator or parenthesis
  int opened = 0;
  int closed = 0;
  bool termAllowed = true;
  for (;;) {
    while (s[i] != 0 && s[i] <= 0x20) ++i;
    if (s[i] == 0) break;
    if (termCount >= KEYWORD_MAX_TERMS) return KEYWORD_PARSE_TOO_MANY_TERMS;
    if (record >= 251) return KEYWORD_PARSE_TOO_MANY_TOKENS;
    if (IsOperatorAt(s, i)) {
      ++record;
      termAllowed = true;
      i += 4;
      continue;
    }
    if (s[i] == '(' || s[i] == ')') {
      ++(s[i] == '(' ? opened : closed);
      ++record;
      ++i;
      continue;
    }
    if (!termAllowed) return KEYWORD_PARSE_TERM_MISPLACED;

    KeywordTerm& term = terms[termCount];
    term.length = 0;
    std::size_t quotes = 0;
    while (s[i + quotes] == '"') ++quotes;
    term.quoted = quotes % 2 == 1;
    if (term.quoted) {
      ++i;
      for (;;) {
        if (s[i] == 0) return KEYWORD_PARSE_UNCLOSED_QUOTE;
        if (s[i] == '"') {
          if (s[i + 1] != '"') {
            ++i;
            break;
          }
          i += 2;
          if (term.length + 1 > KEYWORD_MAX_QUOTED) return KEYWORD_PARSE_TERM_MISPLACED;
          term.text[term.length++] = '"';
          continue;
        }
        const int len = CharLength(s + i);
        if (term.length + len > KEYWORD_MAX_QUOTED) return KEYWORD_PARSE_TERM_MISPLACED;
        std::memcpy(term.text + term.length, s + i, len);
        term.length += len;
        i += len;
      }
    } else {
      while (s[i] > 0x20 && s[i] != '(' && s[i] != ')') {
        int len = CharLength(s + i);
        const Byte* from = s + i;
        if (s[i] == '"') {
          if (s[i + 1] != '"') return KEYWORD_PARSE_UNCLOSED_QUOTE;
          len = 1;
          i += 2;
        } else {
          i += len;
        }
        // A bare term ending the string may fill a whole variant slot.
        if (term.length + len > KEYWORD_MAX_TEXT) return KEYWORD_PARSE_TERM_MISPLACED;
        std::memcpy(term.text + term.length, from, len);
        term.length += len;
      }
      if (term.length > KEYWORD_MAX_TEXT - 1 && s[i] != 0) return KEYWORD_PARSE_TERM_MISPLACED;
    }
    term.text[term.length] = '\0';
    ++termCount;
    record += 2;
    termAllowed = false;
  }
  if (opened != closed) return KEYWORD_PARSE_PARENTHESES;

  int kept = 0;
  for (int t = 0; t < termCount; ++t) {
    const KeywordTerm& term = terms[t];
    if (!term.quoted && term.length == 1 && term.text[0] == '*') return KEYWORD_PARSE_LONE_ASTERISK;
    if (!term.quoted && term.length >= 2 && term.text[0] == '$' && term.text[1] == '$') continue;
    if (kept != t) terms[kept] = term;
    ++kept;
  }
  termCount = kept;
  return KEYWORD_PARSE_OK;
}

std::uint8_t SetTermMatchModes(const KeywordTerm& term, std::uint8_t defaultMode, char* text) {
  const auto* s = reinterpret_cast<const Byte*>(term.text);
  const int length = term.length;
  int from = 0;
  int to = length;
  std::uint8_t mode = defaultMode;
  if (term.quoted) {
    mode = KEYWORD_MATCH_WHOLE_WORD;
  } else if (length > 0) {
    int lastStart = 0;
    for (int k = 0; k < length; k += CharLength(s + k)) lastStart = k;
    const bool leading = s[0] == '*';
    const bool trailing = s[lastStart] == '*' && lastStart > 0;
    if (leading && trailing) {
      mode = KEYWORD_MATCH_ANYWHERE;
      from = 1;
      to = length - 1;
    } else if (leading) {
      mode = KEYWORD_MATCH_WORD_END;
      from = 1;
    } else if (trailing) {
      mode = KEYWORD_MATCH_WORD_START;
      to = length - 1;
    }
  }
  std::memcpy(text, term.text + from, to - from);
  text[to - from] = '\0';
  return mode;
}

int KeywordCharClass(const char* text, int length) {
  return ClassOf(reinterpret_cast<const Byte*>(text), length);
}

short KeywordSearchInit() {
  Engine().Init();
  return 1;
}

short KeywordSearchAddDelimiter(unsigned char leadOrByte, unsigned char trailByte) {
  return Engine().AddDelimiter(leadOrByte, trailByte);
}

short KeywordSearchSetOptions(short defaultMatchMode, short widthVariants, short caseVariants,
                              short similarity) {
  Engine().SetOptions(defaultMatchMode, widthVariants, caseVariants, similarity);
  return 1;
}

short CompileSearchKeywords(const char* string1, const char* string2, const char* string3) {
  const char* const strings[KEYWORD_GROUP_COUNT] = {string1, string2, string3};
  return Engine().Compile(strings);
}

short SearchTextBuffer(const char* text) { return Engine().Search(text, SIZE_MAX); }

short SearchTextBufferLength(const char* text, std::size_t length) {
  return Engine().Search(text, length);
}

short KeywordSearchClose() {
  Engine().Close();
  return 1;
}

short KeywordSearchEnd() { return 1; }
