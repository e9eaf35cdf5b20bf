/*
 * Orders CP932 texts by the Japanese collation of ICU. CompareString checks its arguments,
 * converts both texts to UTF-16, and folds away the differences the flags tell it to ignore,
 * always on both sides alike. The folded texts then go to a collator that each thread opens once
 * and keeps, so its strength has to be set again for every comparison. A failure at any step
 * returns 0 with the last error set. The two functions at the end bypass all this and use the C
 * library.
 */
#include "platform/text/collate.h"

#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <strings.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text/cp932.h"

namespace {

struct CCollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CCollatorCloser>;

// Opening a collator parses its tailoring; each thread keeps its own (a
// collator is not safe to share between threads while its strength changes).
UCollator* ThreadCollator() {
  // The thread keeps ownership, so callers must not close the pointer they get. A failed open
  // leaves it empty, and the next call tries again.
  thread_local CollatorPtr collator;
  if (!collator) {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(ucol_open("ja", &status));
    if (U_FAILURE(status)) collator.reset();
  }
  return collator.get();
}

bool ToUtf16(std::string_view cp932, std::u16string& out) {
  std::string utf8;
  if (platform::text::Cp932ToUtf8(cp932, utf8) != platform::text::ConvResult::Ok) return false;
  // UTF-16 needs no more units than UTF-8 has bytes, so this is enough; the extra unit leaves room
  // for the terminator.
  out.assign(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(length);
  return true;
}

bool FoldCase(std::u16string& text) {
  // Full case folding can lengthen a text, one unit becoming up to three: U+00DF becomes "ss".
  std::u16string folded(text.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                    reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                    U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return false;
  folded.resize(length);
  text.swap(folded);
  return true;
}

// Half-width katakana become full-width ones, a following half-width sound
// mark joining its letter (the collation alone would rank the separate mark
// apart from the composed letter).
bool FoldHalfWidthKana(std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return false;
  std::u16string widened;
  bool any = false;
  for (char16_t c : text) {
    UChar mapped[4];
    int32_t n = 0;
    if (c >= 0xFF61 && c <= 0xFF9F) {
      // Half-width U+FF76 U+FF9E (ka and the voiced mark) decompose to U+30AB U+3099, which the
      // NFC pass below joins into U+30AC.
      n = unorm2_getDecomposition(nfkc, c, mapped, 4, &status);
      if (U_FAILURE(status)) return false;
    }
    if (n > 0) {
      widened.append(reinterpret_cast<const char16_t*>(mapped), n);
      any = true;
    } else {
      widened.push_back(c);
    }
  }
  // A text without half-width forms stays as it came and is not normalized either.
  if (!any) return true;
  std::u16string composed(widened.size() + 1, u'\0');
  int32_t length = unorm2_normalize(
      nfc, reinterpret_cast<const UChar*>(widened.data()), static_cast<int32_t>(widened.size()),
      reinterpret_cast<UChar*>(composed.data()), static_cast<int32_t>(composed.size()), &status);
  if (U_FAILURE(status)) return false;
  composed.resize(length);
  text.swap(composed);
  return true;
}

// Katakana become hiragana.
void FoldKanaType(std::u16string& text) {
  for (char16_t& c : text) {
    // U+30AB becomes U+304B. The long-vowel mark U+30FC lies outside the range and stays as it is.
    if (c >= 0x30A1 && c <= 0x30F6) c = static_cast<char16_t>(c - 0x60);
  }
}

bool TextArgument(LPCSTR text, int count, std::string_view& out) {
  // A count of 0 is a valid empty text, but even then the pointer must not be null.
  if (text == nullptr || count < -1) return false;
  out = count == -1 ? std::string_view(text) : std::string_view(text, count);
  return true;
}

}  // namespace

int CompareString(LCID locale, DWORD flags, LPCSTR string1, int count1, LPCSTR string2,
                  int count2) {
  constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH;
  const bool japanese =
      locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_JAPANESE;
  std::string_view a, b;
  // Flags of 0x00020001 pass, as ignoring width and case together; a bit outside the three known
  // flags fails.
  if (!japanese || (flags & ~kKnownFlags) != 0 || !TextArgument(string1, count1, a) ||
      !TextArgument(string2, count2, b)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string wa, wb;
  if (!ToUtf16(a, wa) || !ToUtf16(b, wb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & NORM_IGNORECASE) != 0 && (!FoldCase(wa) || !FoldCase(wb))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & NORM_IGNOREWIDTH) != 0 && (!FoldHalfWidthKana(wa) || !FoldHalfWidthKana(wb))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Has to follow the width step: half-width U+FF76 comes into the range of FoldKanaType only once
  // it has become U+30AB.
  if ((flags & NORM_IGNOREKANATYPE) != 0) {
    FoldKanaType(wa);
    FoldKanaType(wb);
  }
  UCollator* collator = ThreadCollator();
  if (collator == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The Japanese collation ranks width below every level short of the
  // identical one, and kana type at the quaternary level; case is folded
  // above when it is to be ignored.
  ucol_setStrength(collator, (flags & NORM_IGNOREWIDTH) != 0 ? UCOL_QUATERNARY : UCOL_IDENTICAL);
  UCollationResult r = ucol_strcoll(
      collator, reinterpret_cast<const UChar*>(wa.data()), static_cast<int32_t>(wa.size()),
      reinterpret_cast<const UChar*>(wb.data()), static_cast<int32_t>(wb.size()));
  // Equal is 2 because 0 is kept for failure; subtracting 2 from a successful result gives the
  // usual negative, zero or positive order.
  return r == UCOL_LESS ? CSTR_LESS_THAN : r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

// Goes byte by byte without conversion, so a text that is not valid CP932 still gets a result.
int _stricmp(const char* string1, const char* string2) { return strcasecmp(string1, string2); }

// Stops at `count` bytes or at a NUL, whichever comes first; a count of 0 compares equal.
int _strnicmp(const char* string1, const char* string2, std::size_t count) {
  return strncasecmp(string1, string2, count);
}
