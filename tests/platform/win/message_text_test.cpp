#include "platform/win/message_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/winerror.h"
#include "tests/support/cp932_testing.h"

namespace {

TEST(FormatMessage, SystemTexts) {
  char buffer[256];
  DWORD n = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                          ERROR_ACCESS_DENIED, 0, buffer, sizeof(buffer), nullptr);
  EXPECT_SJIS_EQ("アクセスが拒否されました。\r\n", std::string(buffer, n));
  EXPECT_EQ('\0', buffer[n]);

  SetLastError(0);
  EXPECT_EQ(0u, FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, 0, buffer, sizeof(buffer),
                              nullptr));
  EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());

  EXPECT_EQ(0u, FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer,
                              5, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(0u, FormatMessage(0x100 /* allocate */ | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                              ERROR_ACCESS_DENIED, 0, buffer, sizeof(buffer), nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

}  // namespace
