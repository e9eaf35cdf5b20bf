// One libFuzzer entry for the keyword matcher. The first two bytes choose the
// options; up to three NUL-terminated keyword strings follow, and the rest is
// the text. The text is searched as given and, when the first byte asks for
// it, rewritten into well-formed double-byte characters so that long runs of
// Shift-JIS text (the windows and their edges) are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "output/keyword_search.h"

namespace {

// Takes one NUL-terminated string of at most `limit` bytes from the input.
std::string TakeString(const std::uint8_t*& data, std::size_t& size, std::size_t limit) {
  std::string s;
  while (size > 0 && *data != 0 && s.size() < limit) {
    s += static_cast<char>(*data++);
    --size;
  }
  if (size > 0) {
    ++data;
    --size;
  }
  return s;
}

void CheckVariants(const std::string& keyword) {
  char out[2 * KEYWORD_MAX_TEXT + 1];
  const std::string text = keyword.substr(0, KEYWORD_MAX_TEXT);
  for (auto form : {ToFullWidthVariant, ToHalfWidthVariant, ToLowerSmallKanaVariant,
                    ToUpperLargeKanaVariant, ToCapitalizedVariant}) {
    const int length = form(text.c_str(), out, sizeof out);
    if (length > static_cast<int>(sizeof out) - 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t options = data[0];
  const std::uint8_t similarity = data[1];
  data += 2;
  size -= 2;
  const std::string k1 = TakeString(data, size, 300);
  const std::string k2 = TakeString(data, size, 300);
  const std::string k3 = TakeString(data, size, 300);
  std::string text(reinterpret_cast<const char*>(data), size);
  if (options & 0x80) {
    // Repeat the text as double-byte characters to pass the window edges.
    std::string wide;
    for (std::size_t i = 0; text.size() >= 2 && wide.size() < 80000;
         i = (i + 2) % (text.size() - 1)) {
      wide += static_cast<char>(0x81 + static_cast<unsigned char>(text[i]) % 0x1F);
      wide += static_cast<char>(0x40 + static_cast<unsigned char>(text[i + 1]) % 0xBC);
    }
    text = wide;
  }
  for (char& c : text) {
    if (c == 0) c = ' ';
  }

  KeywordSearchInit();
  if (options & 0x40) {
    KeywordSearchAddDelimiter('\r', 0);
    KeywordSearchAddDelimiter('\n', 0);
    KeywordSearchAddDelimiter(0x81, 0x40);
  }
  KeywordSearchSetOptions(options & 0x07, options & 0x08, options & 0x10,
                          static_cast<short>(similarity % 128));
  CompileSearchKeywords(k1.empty() ? nullptr : k1.c_str(), k2.c_str(), k3.c_str());
  const short hit = SearchTextBuffer(text.c_str());
  KeywordSearchClose();
  if (hit != 0 && hit != 1) std::abort();

  KeywordTerm terms[KEYWORD_MAX_TERMS];
  int count = 0;
  if (ParseKeywordString(k1.c_str(), terms, count) > 0 && count > KEYWORD_MAX_TERMS) std::abort();
  CheckVariants(k1);
  KeywordCharClass(text.data(), static_cast<int>(text.size()));
  KeywordSearchEnd();
  return 0;
}
