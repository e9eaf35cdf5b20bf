/*
 * Compares CP932 strings by their bytes and describes both sides only on a mismatch, as text for
 * the reader and as hex for differences the text hides.
 */
#include "tests/support/cp932_testing.h"

#include <cstdio>

#include "platform/text/cp932.h"

namespace quillary::testing {

std::string DescribeCp932(std::string_view s) {
  std::string out = "\"" + platform::text::ToUtf8Lossy(s) + "\" [";
  char hex[4];
  for (size_t i = 0; i < s.size(); ++i) {
    // Without the cast a byte such as 0x95 could be a negative char and print as FFFFFF95, cut to
    // "FFF" by the buffer.
    std::snprintf(hex, sizeof(hex), "%02X", static_cast<unsigned char>(s[i]));
    if (i) out += ' ';
    out += hex;
  }
  out += ']';
  return out;
}

::testing::AssertionResult Cp932Equal(const char* expectedExpr, const char* actualExpr,
                                      std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "Expected equality of these CP932 strings:\n  " << expectedExpr << "\n    Which is: "
         << DescribeCp932(expected) << "\n  " << actualExpr
         << "\n    Which is: " << DescribeCp932(actual);
}

}  // namespace quillary::testing
