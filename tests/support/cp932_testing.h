// Readable failures for CP932 strings: EXPECT_SJIS_EQ compares two narrow
// strings byte for byte and, on failure, prints both as UTF-8 with their
// bytes in hex.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillary::testing {

// "表示 [95 5C 8E A6]"
std::string DescribeCp932(std::string_view s);

::testing::AssertionResult Cp932Equal(const char* expectedExpr, const char* actualExpr,
                                      std::string_view expected, std::string_view actual);

}  // namespace quillary::testing

#define EXPECT_SJIS_EQ(expected, actual) \
  EXPECT_PRED_FORMAT2(::quillary::testing::Cp932Equal, expected, actual)
#define ASSERT_SJIS_EQ(expected, actual) \
  ASSERT_PRED_FORMAT2(::quillary::testing::Cp932Equal, expected, actual)
