#include "common/system_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file_utils.h"
#include "common_test_env.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"
#include "tests/support/cp932_testing.h"

namespace {

using common_test::CEnvVar;
using common_test::CommonTest;
using common_test::Exists;
using common_test::MakeFile;
using common_test::MakeFolder;
using common_test::Q;
using common_test::ReadWholeFile;
using common_test::ZPath;

TEST(WindowsVersionCode, ClassifiesEveryRelease) {
  const struct {
    DWORD platform, major, minor, build;
    int code;
  } kCases[] = {
      {VER_PLATFORM_WIN32s, 3, 10, 0, 0},           {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, 1},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 999, 1},   {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1111, 2},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1212, 3},  {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, 4},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, 5}, {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, 6},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 3, 1998, 4},  // other minor: the build decides
      {VER_PLATFORM_WIN32_WINDOWS, 4, 3, 1234, -1}, {VER_PLATFORM_WIN32_NT, 3, 51, 1057, 7},
      {VER_PLATFORM_WIN32_NT, 4, 0, 1381, 8},       {VER_PLATFORM_WIN32_NT, 5, 0, 2195, 9},
      {VER_PLATFORM_WIN32_NT, 5, 1, 2600, 10},      {VER_PLATFORM_WIN32_NT, 5, 2, 3790, 11},
      {VER_PLATFORM_WIN32_NT, 6, 1, 7601, 11},      {VER_PLATFORM_WIN32_NT, 10, 0, 19045, 11},
  };
  for (const auto& c : kCases) {
    OSVERSIONINFO v;
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    v.dwBuildNumber = c.build;
    EXPECT_EQ(c.code, ClassifyWindowsVersion(v))
        << c.platform << " " << c.major << "." << c.minor << "." << c.build;
  }
  EXPECT_EQ(11, GetWindowsVersionCode());
}

TEST(NodeKind, MatchesByGroups) {
  const struct {
    WORD kind, mask, exclude;
    bool match;
  } kCases[] = {
      {0x0000, 0x0000, 0, true},                               // mask 0 matches only kind 0
      {0x0114, 0x0000, 0, false}, {0x0000, 0x0014, 0, false},  // kind 0 matches no other mask
      {0x0114, 0x0014, 0, true},                               // a folder of a local desktop
      {0x0124, 0x0014, 0, false}, {0x0114, 0x0014, 0x0200, true}, {0x0214, 0x0014, 0x0200, false},
      {0x0114, 0x0006, 0, true},  // one shared bit of the group is enough
      {0x0111, 0x0006, 0, false}, {0x4114, 0x4014, 0, true},  // bits outside the groups are ignored
      {0x8114, 0x0014, 0, false},  // search results never match a plain mask
      {0x0114, 0x8000, 0, false}, {0x8001, 0x8000, 0, true},      {0x8002, 0x8000, 0, true},
      {0x8001, 0x8001, 0, true},  {0x800F, 0x800F, 0, true},      {0x8001, 0x800F, 0, false},
      {0x8002, 0x8002, 0, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.match, MatchNodeKind(c.kind, c.mask, c.exclude))
        << std::hex << c.kind << " " << c.mask << " " << c.exclude;
  }
}

// The key flags of right-button messages as Windows gives them: a right
// press or double-click names the right button itself, and every other
// button and key held.
TEST(HiddenSettings, RightButtonMessagesWithTheLeftButtonHeldFormTheGestures) {
  constexpr UINT L = kGestureLeftButton, R = kGestureRightButton, S = kGestureShift,
                 C = kGestureControl;
  constexpr UINT kMiddle = 0x0010;  // MK_MBUTTON: part of no gesture
  const struct {
    UINT flags;
    bool mode;  // hidden-settings mode
    bool gesture, click;
  } kCases[] = {
      {R | L | S | C, false, true, false},            // gesture A
      {R | L | S | C | kMiddle, false, true, false},  // another button held too
      {R | L | S | C, true, true, false},             // A is never the click
      {R | L | C, false, false, false},               // gesture B outside the mode
      {R | L | C, true, true, true},                  // gesture B in the mode
      {R | S | C, false, false, false},               // the left button not held
      {R | S | C, true, false, false},
      {R | C, true, false, false},
      {R | L | S, true, false, false},  // Ctrl not held
      {R | L, true, false, false},
      {R, true, false, false},           // a plain right click
      {L | S | C, false, false, false},  // no right-button message
      {L | C, true, false, false},
  };
  for (const auto& c : kCases) {
    SetHiddenSettingsEnabled(c.mode);
    EXPECT_EQ(c.gesture, IsHiddenSettingsGesture(c.flags)) << std::hex << c.flags << " " << c.mode;
    EXPECT_EQ(c.click, IsHiddenSettingsClick(c.flags)) << std::hex << c.flags << " " << c.mode;
    EXPECT_EQ(c.mode, IsHiddenSettingsEnabled());
  }
  SetHiddenSettingsEnabled(false);
}

TEST(UserIdentity, JoinsUserAndComputer) {
  const std::string user = GetUserNameString();
  const std::string computer = GetComputerNameString();
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(computer.empty());
  EXPECT_LE(computer.size(), 15u);
  EXPECT_EQ(user + "@" + computer, GetUserAtComputer());
}

using RegistryUtils = CommonTest;

TEST_F(RegistryUtils, ReadsOnlyStringValues) {
  const std::string key = "Software\\Veltrasoft\\Test";
  const char text[] = "表示";
  EXPECT_EQ(ERROR_SUCCESS, WriteRegistryString(HKEY_CURRENT_USER, key, "Text", text, sizeof(text)));
  EXPECT_EQ(ERROR_SUCCESS, WriteRegistryDword(HKEY_CURRENT_USER, key, "Number", 7));
  EXPECT_EQ(ERROR_SUCCESS,
            WriteRegistryString(HKEY_CURRENT_USER, key, "", "default", sizeof("default")));
  const char expand[] = "%QUILLARY_TEST_DIR%\\a";
  HKEY h = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(h, "Expand", 0, REG_EXPAND_SZ,
                                         reinterpret_cast<const BYTE*>(expand), sizeof(expand)));
  RegCloseKey(h);
  CEnvVar dir("QUILLARY_TEST_DIR", "C:\\data");

  EXPECT_SJIS_EQ("表示", ReadRegistryString(HKEY_CURRENT_USER, key, "Text"));
  EXPECT_SJIS_EQ("表示", ReadRegistryString(HKEY_CURRENT_USER, key, "TEXT"));
  EXPECT_SJIS_EQ("default", ReadRegistryString(HKEY_CURRENT_USER, key, ""));
  EXPECT_SJIS_EQ("C:\\data\\a", ReadRegistryString(HKEY_CURRENT_USER, key, "Expand"));
  EXPECT_SJIS_EQ("", ReadRegistryString(HKEY_CURRENT_USER, key, "Number"));
  EXPECT_SJIS_EQ("", ReadRegistryString(HKEY_CURRENT_USER, key, "Missing"));
  EXPECT_SJIS_EQ("", ReadRegistryString(HKEY_CURRENT_USER, key + "\\Missing", "Text"));
}

TEST_F(RegistryUtils, ReadsLongValuesWhole) {
  const std::string longText(400, 'x');
  ASSERT_EQ(ERROR_SUCCESS, WriteRegistryString(HKEY_CURRENT_USER, "Software\\T", "Long",
                                               longText.c_str(), longText.size() + 1));
  EXPECT_EQ(longText, ReadRegistryString(HKEY_CURRENT_USER, "Software\\T", "Long"));
}

TEST_F(RegistryUtils, FindsOfficeServerOnlyWhileItsFileExists) {
  const std::string exe = Q("WINWORD.EXE");
  MakeFile(exe);
  const std::string clsid = "{000209FF-0000-0000-C000-000000000046}";
  const std::string server = "\"" + exe + "\" /Automation";
  ASSERT_EQ(ERROR_SUCCESS, WriteRegistryString(HKEY_CLASSES_ROOT, "Word.Application\\CLSID", "",
                                               clsid.c_str(), clsid.size() + 1));
  ASSERT_EQ(ERROR_SUCCESS,
            WriteRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\LocalServer32", "",
                                server.c_str(), server.size() + 1));
  EXPECT_SJIS_EQ(exe, GetWordExePath());
  EXPECT_SJIS_EQ("", GetExcelExePath());
  EXPECT_SJIS_EQ("", GetJxwExePath());
  ASSERT_TRUE(DeleteFile(exe.c_str()));
  EXPECT_SJIS_EQ("", GetWordExePath());
}

TEST_F(RegistryUtils, WritesTheScannerButtonFile) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPath(MAX_PATH, temp), 0u);
  const std::string ini = std::string(temp) + "RBX4POP.INI";
  WriteScannerButtonSuspend(1);
  WriteScannerButtonExePath();
  EXPECT_EQ(1u, GetPrivateProfileInt("MAIN", "suspend", -1, ini.c_str()));
  WriteScannerButtonSuspend(0);
  EXPECT_EQ(0u, GetPrivateProfileInt("MAIN", "suspend", -1, ini.c_str()));

  char module[MAX_PATH];
  ASSERT_GT(GetModuleFileName(nullptr, module, MAX_PATH), 0u);
  // The reader strips one pair of quotes only when they enclose the whole
  // value, so the value reads back as written.
  char value[1024] = {};
  GetPrivateProfileString("MAIN", "exepath", "", value, sizeof(value), ini.c_str());
  EXPECT_SJIS_EQ("\"" + std::string(module) + "\" /RBX4Scanner", value);
}

}  // namespace
