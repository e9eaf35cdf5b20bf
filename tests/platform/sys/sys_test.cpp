/*
 * Checks the layer that answers Windows system calls on a POSIX host, from user names and time
 * zones to special folders and libraries loaded at run time. Many tests prepare host state, such
 * as an environment variable, a locale or files in a temporary folder, then call the Windows-style
 * function and compare its answer. Environment variables belong to the whole process, so CEnv puts
 * back what it changed when it goes out of scope. Folder tests build paths in POSIX form and
 * expect them back as CP932 Windows paths.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "fs_test_util.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/sys/format.h"
#include "platform/sys/lazy_library.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"

namespace {

using quillary::testing::CTempDir;
using quillary::testing::U8;

// Sets an environment variable for the life of the object.
class CEnv {
 public:
  CEnv(const char* name, const std::string& value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    // Copied into a string because setenv may change the storage getenv points to. m_had keeps an
    // unset variable apart from one set to an empty value.
    if (old) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~CEnv() {
    if (m_had) {
      setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
    // TZ may be the variable just restored, so the zone is read again; otherwise later tests would
    // keep this one's. The constructor does not do this, so tests that set TZ call _tzset
    // themselves.
    tzset();
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

TEST(SysNames, UserAndComputerNames) {
  char user[UNLEN + 1];
  DWORD size = sizeof(user);
  ASSERT_TRUE(GetUserName(user, &size));
  // The size includes the NUL here, while the computer name's size below leaves it out on success.
  EXPECT_EQ(size, strlen(user) + 1);
  EXPECT_STREQ(user, getpwuid(geteuid())->pw_name);

  char host[MAX_COMPUTERNAME_LENGTH + 1];
  size = sizeof(host);
  ASSERT_TRUE(GetComputerName(host, &size));
  EXPECT_EQ(size, strlen(host));
  EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
  for (const char* p = host; *p; ++p) EXPECT_FALSE(*p >= 'a' && *p <= 'z') << host;

  // Too small a buffer: the size needed, NUL included.
  char tiny[1];
  DWORD tinySize = sizeof(tiny);
  EXPECT_FALSE(GetComputerName(tiny, &tinySize));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(tinySize, size + 1);
}

TEST(SysVersion, ReportsNt61) {
  OSVERSIONINFO info;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  OSVERSIONINFOEX ex;
  ASSERT_TRUE(GetVersionEx(reinterpret_cast<OSVERSIONINFO*>(&ex)));
  EXPECT_EQ(ex.wServicePackMajor, 1);
  OSVERSIONINFO wrong;
  wrong.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionEx(&wrong));
}

TEST(SysEnvironment, Cp932InsideUtf8Outside) {
  // "表" holds 0x5C as its trail byte in CP932.
  auto value = platform::text::ToCp932(U8(u8"表示\\能力"));
  ASSERT_TRUE(SetEnvironmentVariable("QFS_TEST_VALUE", value->c_str()));
  EXPECT_EQ(std::string(std::getenv("QFS_TEST_VALUE")), U8(u8"表示\\能力"));
  char buffer[64];
  DWORD n = GetEnvironmentVariable("QFS_TEST_VALUE", buffer, sizeof(buffer));
  // The value is nine bytes in CP932: four two-byte characters and one backslash. A fitting buffer
  // gives 9, without the NUL; the three-byte buffer below gives 10, the size needed with it.
  EXPECT_EQ(n, value->size());
  EXPECT_SJIS_EQ(*value, buffer);
  EXPECT_EQ(GetEnvironmentVariable("QFS_TEST_VALUE", buffer, 3), value->size() + 1);

  setenv("QFS_TEST_VALUE", "\xF0\xA0\xAE\xB7", 1);  // no CP932 form
  EXPECT_EQ(GetEnvironmentVariable("QFS_TEST_VALUE", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  EXPECT_EQ(_putenv("QFS_TEST_VALUE="), 0);
  EXPECT_EQ(GetEnvironmentVariable("QFS_TEST_VALUE", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

LONGLONG Ticks(const SYSTEMTIME& st) {
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) |
                               ft.dwLowDateTime);
}

TEST(SysTime, ProgramTimeZoneJst) {
  CEnv tz("TZ", "UTC");
  _tzset();
  ASSERT_EQ(_putenv("TZ=JST-9"), 0);
  _tzset();
  TIME_ZONE_INFORMATION tzi;
  EXPECT_EQ(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_UNKNOWN);
  // POSIX TZ and Bias both count west of Greenwich as positive, so JST-9, nine hours east, gives
  // -9 * 60 = -540 minutes.
  EXPECT_EQ(tzi.Bias, -540);
  EXPECT_EQ(tzi.StandardName[0], u'J');
  long seconds = 0;
  EXPECT_EQ(_get_timezone(&seconds), 0);
  EXPECT_EQ(seconds, -9 * 3600);

  SYSTEMTIME local, utc;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  // 600000000 ticks of 100 ns make one minute. The two clocks are read one after the other, hence
  // the tolerance of one minute.
  LONGLONG diffMinutes = (Ticks(local) - Ticks(utc)) / 600000000LL;
  EXPECT_NEAR(static_cast<double>(diffMinutes), 540.0, 1.0);

  // A file time converts with the zone's bias.
  FILETIME ft{0, 0x01D00000}, localFt;
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &localFt));
  // Nine hours are 324,000,000,000 ticks, or 75 * 2^32 + 1,877,452,800, so both halves change. The
  // low halves are subtracted as signed 64-bit values, which lets a negative difference offset the
  // high part.
  EXPECT_EQ(static_cast<LONGLONG>(localFt.dwHighDateTime - ft.dwHighDateTime) * (1LL << 32) +
                (static_cast<LONGLONG>(localFt.dwLowDateTime) - ft.dwLowDateTime),
            9LL * 3600 * 10000000);
}

TEST(SysTime, ZoneWithSummerTimeReportsItsChanges) {
  CEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  _tzset();
  TIME_ZONE_INFORMATION tzi;
  DWORD id = GetTimeZoneInformation(&tzi);
  // Which one depends on the day the test runs. M3.5.0 is the last Sunday of March, at the default
  // 02:00; M10.5.0/3 is the last Sunday of October at 03:00.
  EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
  EXPECT_EQ(tzi.Bias, -60);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
  EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);  // a Sunday
  EXPECT_EQ(tzi.DaylightDate.wHour, 2);
  EXPECT_EQ(tzi.StandardDate.wMonth, 10);
  EXPECT_EQ(tzi.StandardDate.wHour, 3);
}

TEST(SysFormat, DecimalPointIsAlwaysAPeriod) {
  EXPECT_EQ(platform::sys::FormatDouble(38718.5), "38718.500000");
  // -0.125 and 2.25 are exact in binary and lie halfway between two results, so rounding to even
  // gives -0.12 and 2.2.
  EXPECT_EQ(platform::sys::FormatDouble(-0.125, 2), "-0.12");
  EXPECT_EQ(platform::sys::CFormat("%f|%.1f|%d", 1.5, 2.25, 7), "1.500000|2.2|7");
  char buffer[8];
  // The return value is the full length, nine for 12.500000, though the eight-byte buffer keeps
  // seven characters and the NUL.
  EXPECT_EQ(platform::sys::CSnprintf(buffer, sizeof(buffer), "%f", 12.5), 9);
  EXPECT_STREQ(buffer, "12.5000");  // cut as snprintf cuts

  // Under a locale with a decimal comma the answers stay the same. When no
  // such locale is installed, one is compiled from the system's sources.
  CTempDir locales;
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    if (setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  }
  // Declared after locales so that LOCPATH is restored before that folder object goes, and outside
  // the block so that it still holds during the checks below.
  std::unique_ptr<CEnv> locpath;
  if (!chosen) {
    std::string command =
        "localedef -i de_DE -f UTF-8 '" + locales.Px("de_DE.UTF-8") + "' >/dev/null 2>&1";
    // localedef can exit with a nonzero status after warnings and still write the locale, so the
    // folder's presence counts as success too.
    if (std::system(command.c_str()) == 0 ||
        quillary::testing::PosixExists(locales.Px("de_DE.UTF-8"))) {
      locpath = std::make_unique<CEnv>("LOCPATH", locales.Posix());
      if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) chosen = "de_DE.UTF-8";
    }
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma can be had";
  char plain[32];
  std::snprintf(plain, sizeof(plain), "%.1f", 1.5);
  EXPECT_STREQ(plain, "1,5");  // the fixture really changes the decimal point
  EXPECT_EQ(platform::sys::FormatDouble(1.5, 1), "1.5");
  EXPECT_EQ(platform::sys::CFormat("%.1f", 1.5), "1.5");
  // The locale is process-wide and CEnv does not cover it; left as it is, later tests would print
  // decimal commas.
  setlocale(LC_NUMERIC, "C");
}

class SysFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::make_unique<CTempDir>();
    env.emplace_back(std::make_unique<CEnv>("HOME", home->Posix()));
    env.emplace_back(std::make_unique<CEnv>("XDG_CONFIG_HOME", home->Px("config")));
    env.emplace_back(std::make_unique<CEnv>("XDG_DATA_HOME", home->Px("data")));
  }
  std::string Win(const std::string& posix) {
    std::string out;
    EXPECT_TRUE(platform::fs::ToWindowsPath(posix, out));
    return out;
  }
  // Members are destroyed in reverse order, so the variables are restored before the CTempDir they
  // point into is destroyed. The pointers keep the vector from copying a CEnv as it grows.
  std::unique_ptr<CTempDir> home;
  std::vector<std::unique_ptr<CEnv>> env;
};

TEST_F(SysFolders, StandardFoldersAreXdgFoldersAsWindowsPaths) {
  ASSERT_EQ(mkdir(home->Px("config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home->Px(U8(u8"書類")).c_str(), 0700), 0);
  std::ofstream(home->Px("config/user-dirs.dirs"))
      << "# written by xdg-user-dirs-update\n"
      << "XDG_DOCUMENTS_DIR=\"$HOME/" << U8(u8"書類") << "\"\n";
  char path[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, FALSE));
  EXPECT_SJIS_EQ(Win(home->Px(U8(u8"書類"))), path);

  // No desktop configured and none in the home folder: the home folder.
  ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE));
  EXPECT_SJIS_EQ(home->Windows(), path);

  // The application data folder is made when missing.
  ASSERT_EQ(SHGetFolderPath(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_SJIS_EQ(Win(home->Px("data")), path);
  EXPECT_TRUE(quillary::testing::PosixExists(home->Px("data")));

  // The Windows folder is a folder of the user's own.
  std::string windowsDir = Win(home->Px("config/Veltrasoft/windows"));
  // On success the length leaves out the NUL, and \system32 adds nine. With a four-byte buffer the
  // answer is the size needed, NUL included.
  EXPECT_EQ(GetWindowsDirectory(path, sizeof(path)), windowsDir.size());
  EXPECT_SJIS_EQ(windowsDir, path);
  EXPECT_EQ(GetSystemDirectory(path, sizeof(path)), windowsDir.size() + 9);
  EXPECT_SJIS_EQ(windowsDir + "\\system32", path);
  EXPECT_EQ(GetWindowsDirectory(path, 4), windowsDir.size() + 1);

  // Folders this system does not have.
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_FAVORITES, FALSE));
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_CDBURN_AREA, TRUE));
}

// "表" and "ソ" end in the byte of "\": a folder whose name ends in one of
// them comes back whole, not with its last character cut in half.
TEST_F(SysFolders, FolderEndingInATrailByteOf5CIsKeptWhole) {
  ASSERT_EQ(mkdir(home->Px("config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home->Px(U8(u8"資料表")).c_str(), 0700), 0);
  std::ofstream(home->Px("config/user-dirs.dirs"))
      << "XDG_DOCUMENTS_DIR=\"$HOME/" << U8(u8"資料表") << "\"\n";
  // Hides the value set by the fixture until the test ends. The test does not create this folder,
  // so the first lookup must return its path although FALSE asks for no creation.
  CEnv data("XDG_DATA_HOME", home->Px(U8(u8"データソ")));
  const struct {
    int csidl;
    std::string posix;
  } cases[] = {
      {CSIDL_PERSONAL, home->Px(U8(u8"資料表"))},
      {CSIDL_APPDATA, home->Px(U8(u8"データソ"))},
  };
  for (const auto& c : cases) {
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.csidl, FALSE)) << c.csidl;
    EXPECT_SJIS_EQ(Win(c.posix), path) << c.csidl;
    ASSERT_EQ(SHGetFolderPath(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_SJIS_EQ(Win(c.posix), path) << c.csidl;
  }
}

TEST_F(SysFolders, ModuleFileNameIsInTheProgramFolder) {
  CEnv program("QUILLARY_PROGRAM_DIR", home->Posix());
  char path[MAX_PATH];
  DWORD n = GetModuleFileName(nullptr, path, sizeof(path));
  std::string expected = home->Win("test_platform_sys");
  EXPECT_EQ(n, expected.size());
  EXPECT_SJIS_EQ(expected, path);
  // Cut to the buffer and reported.
  char small[6];
  // On truncation the return value is the whole buffer size, 6, while five characters and the NUL
  // are stored.
  EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof(small)), sizeof(small));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), expected.substr(0, 5));
}

// A library opened on first use: its functions when it is there; when it is
// not (or lacks the function), nothing, and no failure beyond that.
TEST(LazyLibrary, FunctionsOfALibraryThatIsThereAndNothingOfOneThatIsNot) {
  platform::sys::CLazyLibrary maths("libm.so.6");
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(maths.Bind(cosine, "cos"));
  EXPECT_DOUBLE_EQ(1.0, cosine(0.0));
  // Starts out pointing at a real function, so the null check proves that a failed Bind clears the
  // pointer rather than leaving it alone.
  double (*missing)(double) = &std::cos;
  EXPECT_FALSE(maths.Bind(missing, "no_such_function_here"));
  EXPECT_EQ(nullptr, missing);

  platform::sys::CLazyLibrary absent("libquillary-no-such-library.so.1");
  EXPECT_EQ(nullptr, absent.Handle());
  cosine = &std::cos;
  EXPECT_FALSE(absent.Bind(cosine, "cos"));
  EXPECT_EQ(nullptr, cosine);
}

}  // namespace
