/*
 * Checks how command lines are split and quoted, how processes are started, waited for and ended,
 * and how files are opened through the shell calls, with the Windows error codes for each failure.
 * The second process is this same binary, started with "--child" and a role; the report role
 * writes a file that ReadReport turns back into a Report. Paths are built in POSIX form under a
 * CTempDir and go through WinPath before a Windows-style call gets them. ShellOpen sets up a
 * private desktop through environment variables, and DefaultApplication extends it with
 * applications that write reports, which the tests poll for.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/text/cp932.h"
#include "tests/platform/ipc/test_child.h"
#include "tests/support/cp932_testing.h"

namespace {

namespace fs = std::filesystem;
using platform::process::QuoteArgument;
using platform::process::SplitCommandLine;
using quillary::testing::WaitUntil;

// The link is resolved here because "/proc/self/exe" means whichever process reads it; in a
// symlink or a desktop entry it would name another program.
std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// The Windows form (CP932) of a POSIX path: "Z:" is the root.
std::string WinPath(const std::string& posixUtf8) {
  std::string path = "Z:" + posixUtf8;
  // The slashes are replaced while the path is still UTF-8, where no byte of a longer character
  // can equal "/". "/tmp/a" becomes "Z:\tmp\a".
  for (char& c : path)
    if (c == '/') c = '\\';
  return platform::text::ToCp932(path).value();
}

// In C++20 a u8 literal consists of char8_t and does not convert to std::string. The cast leaves
// the bytes as they are.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A fresh folder for one test, removed afterwards.
class CTempDir {
 public:
  CTempDir() {
    // mkdtemp writes the chosen name over the six X, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/quillary-process-test-XXXXXX";
    m_path = mkdtemp(path);
  }
  ~CTempDir() {
    // The overload with an error code does not report a failed removal by throwing, which a
    // destructor must not let out.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// What a child with the report role tells about its start. args begins after the program name, so
// "--child", the role and the report file come first. startup holds the flags and the show command
// with a blank between them, as in "1 0".
struct Report {
  std::string commandLine;  // CP932
  std::vector<std::string> args;
  std::string cwd;
  std::string startup;
};

// A file that does not exist yet gives an empty Report, which lets tests poll with this function.
// The child writes the startup line last, so once startup is filled the lines before it have been
// read as well.
Report ReadReport(const std::string& file) {
  Report report;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first "=" separates, so a value may contain more of them. A line without one
    // matches no key below and is skipped.
    auto eq = line.find('=');
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "cmdline") {
      // The child writes each byte of its command line as two hex digits, so that CP932 bytes and
      // control characters pass through a file of lines; "95" becomes the byte 0x95.
      for (size_t i = 0; i + 1 < value.size(); i += 2)
        report.commandLine += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
    } else if (key == "arg") {
      report.args.push_back(value);
    } else if (key == "cwd") {
      report.cwd = value;
    } else if (key == "startup") {
      report.startup = value;
    }
  }
  return report;
}

// Runs one command line to its end and returns the result of the wait, or the error code if the
// start failed; exitCode is then left as the caller set it. The line is taken by value because
// CreateProcess wants a writable buffer.
DWORD RunAndWait(std::string line, DWORD& exitCode) {
  STARTUPINFO startup;
  PROCESS_INFORMATION info;
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info))
    return GetLastError();
  DWORD wait = WaitForSingleObject(info.hProcess, 20000);
  GetExitCodeProcess(info.hProcess, &exitCode);
  // A child still running after 20 seconds is ended, so that it does not outlive the test. The
  // exit code was read before this and does not show the forced end.
  if (wait != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return wait;
}

TEST(CommandLine, SplitsAsWindowsDoes) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\ta ", {"prog", "a"}},
      {R"("C:\Program Files\x.exe" "one two" three)",
       {R"(C:\Program Files\x.exe)", "one two", "three"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
      {R"(p C:\dir\ x)", {"p", R"(C:\dir\)", "x"}},
      {R"(p "")", {"p", ""}},
      {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {R"(p /Url http://h/?a="1")", {"p", "/Url", "http://h/?a=1"}},
      // The trail byte of 表 is 0x5C: it neither escapes the quote after it
      // nor ends the quoted program name.
      {"p \"C:\\\x95\x5C\" x", {"p", "C:\\\x95\x5C", "x"}},
      {"\"Z:\\\x95\x5C\\a.exe\" b", {"Z:\\\x95\x5C\\a.exe", "b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(quillary::testing::DescribeCp932(c.line));
    std::vector<std::string> args = SplitCommandLine(c.line);
    // The counts are compared first, and fatally, because the loop below indexes both lists by the
    // same number.
    ASSERT_EQ(c.args.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i) EXPECT_SJIS_EQ(c.args[i], args[i]);
  }
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  // Arguments that are easily damaged on the way: an empty one, which must not vanish, blanks and
  // tabs, inner quotes, backslashes at the end, and characters whose trail byte is a backslash.
  const std::string kArgs[] = {"",
                               "plain",
                               "one two",
                               R"(a"b)",
                               R"(C:\dir\)",
                               R"(C:\dir with space\)",
                               R"(\\server\share)",
                               "\x95\x5C",
                               "C:\\\x95\x5C \x8E\xA6\\",
                               "tab\there"};
  for (const std::string& arg : kArgs) {
    // The "p" takes the place of the program name, so the argument under test has to come back
    // alone at index 1.
    std::vector<std::string> args = SplitCommandLine("p " + QuoteArgument(arg));
    ASSERT_EQ(2u, args.size()) << quillary::testing::DescribeCp932(arg);
    EXPECT_SJIS_EQ(arg, args[1]);
  }
  EXPECT_EQ("plain", QuoteArgument("plain"));
  // The last backslash is doubled, as a single one would escape the closing quote and let the
  // argument run on.
  EXPECT_EQ(R"("C:\dir with space\\")", QuoteArgument(R"(C:\dir with space\)"));
}

TEST(CommandLine, ALoneLeadByteAtTheEndNeverTakesTheQuoteOrTheBlank) {
  // A lead byte with no trail byte is no character and is left out; the
  // closing quote and the blank before the next argument stay whole.
  struct Case {
    std::string arg, kept;
  } kCases[] = {
      {"a b\x81", "a b"},           {"ab\x81", "ab"},
      {"\x95\x5C\x81", "\x95\x5C"}, {"dir\\\x81", "dir\\"},
      {"\x81\x81\x81", "\x81\x81"},  // one character and a lone lead byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(quillary::testing::DescribeCp932(c.arg));
    // The same argument stands on both sides of "next". If a lone lead byte swallowed a closing
    // quote or a blank, arguments would run together and the count would not be 4.
    std::vector<std::string> args =
        SplitCommandLine("p " + QuoteArgument(c.arg) + " next " + QuoteArgument(c.arg));
    ASSERT_EQ(4u, args.size());
    EXPECT_SJIS_EQ(c.kept, args[1]);
    EXPECT_EQ("next", args[2]);
    EXPECT_SJIS_EQ(c.kept, args[3]);
  }
}

TEST(Processes, ExitCodesComeBackAsTheirLowByte) {
  struct Case {
    int code;
    DWORD expected;
  };
  // A negative result of a converter arrives as its low byte; callers only
  // ask whether it is zero.
  const Case kCases[] = {{0, 0}, {1, 1}, {-102, 154}, {-106, 150}, {255, 255}};
  for (const Case& c : kCases) {
    // No case expects 12345, so an exit code that was never filled in fails the comparison.
    DWORD exitCode = 12345;
    EXPECT_EQ(WAIT_OBJECT_0,
              RunAndWait("\"" + WinPath(SelfPath()) + "\" --child exit " + std::to_string(c.code),
                         exitCode));
    EXPECT_EQ(c.expected, exitCode) << c.code;
  }
}

TEST(Processes, ARunningProgramIsPolledWaitedForAndTerminated) {
  // The sleep role lasts about a minute, far longer than the checks need, and ends sooner once its
  // parent is gone and process 1 has taken it over.
  std::string line = "\"" + WinPath(SelfPath()) + "\" --child sleep";
  STARTUPINFO startup;
  PROCESS_INFORMATION info;
  ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE,
                            CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                            &startup, &info));
  EXPECT_EQ(info.dwProcessId, GetProcessId(info.hProcess));
  // The short wait has to run out, as the child is still asleep; the exit code then reads
  // STILL_ACTIVE.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(info.hProcess, 50));
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
  EXPECT_EQ(STILL_ACTIVE, exitCode);
  EXPECT_EQ(0u, WaitForInputIdle(info.hProcess, 1000));

  EXPECT_TRUE(TerminateProcess(info.hProcess, 7));
  // Termination is waited for before the exit code is read, since the process may need a moment to
  // end.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 20000));
  // The thread handle is signalled together with the process, so a wait of zero, which only polls,
  // succeeds.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hThread, 0));
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
  // The exit code is the 7 given to TerminateProcess and not a sign of the signal that ended the
  // child.
  EXPECT_EQ(7u, exitCode);
  // A process that has already ended cannot be ended again; the call fails as on Windows, and its
  // 8 does not replace the 7.
  EXPECT_FALSE(TerminateProcess(info.hProcess, 8));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

// "X.exe" in a folder that holds only "X" starts "X"; the program gets its
// arguments in UTF-8, its working folder, its show command and, through
// GetCommandLine, the command line exactly as it was given.
TEST(Processes, ProgramGetsItsCommandLineFolderAndShowCommand) {
  CTempDir temp;
  std::string programDir = temp.Path() + "/" + Utf8(u8"プログラム");
  std::string workDir = temp.Path() + "/" + Utf8(u8"作業 フォルダ");
  fs::create_directories(programDir);
  fs::create_directories(workDir);
  // Both links lead to this binary but bear names without ".exe", so the command lines below can
  // only work if the ending is dropped.
  fs::create_symlink(SelfPath(), programDir + "/helper");
  fs::create_symlink(SelfPath(), programDir + "/my prog");
  std::string report1 = temp.Path() + "/r1", report2 = temp.Path() + "/r2";

  std::string japanese = platform::text::ToCp932(Utf8(u8"日本語 引数")).value();
  // report1 stays a POSIX path because the child opens it directly. The arguments after it hold a
  // blank, an escaped quote and a doubled backslash before the closing quote.
  std::string line = "\"" + WinPath(programDir + "/helper.exe") + "\" --child report " + report1 +
                     " \"" + japanese + "\" a\\\"b \"C:\\x\\\\\"";
  STARTUPINFO startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info;
  ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            WinPath(workDir).c_str(), &startup, &info))
      << GetLastError();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 20000));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  Report r = ReadReport(report1);
  // GetCommandLine gives back the CP932 bytes with their quotes and escapes, whereas the argument
  // list compared next is split, unescaped and in UTF-8.
  EXPECT_SJIS_EQ(line, r.commandLine);
  EXPECT_EQ((std::vector<std::string>{"--child", "report", report1, Utf8(u8"日本語 引数"), "a\"b",
                                      "C:\\x\\"}),
            r.args);
  EXPECT_EQ(workDir, r.cwd);
  EXPECT_EQ("1 0", r.startup);  // STARTF_USESHOWWINDOW, SW_HIDE

  // An unquoted program path with a blank is tried blank by blank.
  std::string unquoted = WinPath(programDir + "/my prog.exe") + " --child report " + report2;
  DWORD exitCode = 1;
  // The first try ends at the blank and looks for "my", which does not exist; the next one takes
  // in "my prog.exe" and finds the link "my prog".
  EXPECT_EQ(WAIT_OBJECT_0, RunAndWait(unquoted, exitCode));
  EXPECT_EQ(0u, exitCode);
  Report r2 = ReadReport(report2);
  EXPECT_SJIS_EQ(unquoted, r2.commandLine);
  // RunAndWait asks for no show command, so both numbers are zero, unlike the hidden start above.
  EXPECT_EQ("0 0", r2.startup);
}

// A bare program name is looked for along PATH even when one of its
// characters ends in the byte of "\" ("表", "ソ"): that byte is no folder.
TEST(Processes, BareNameWithTrailByte5CIsSearchedAlongPath) {
  CTempDir temp;
  fs::create_symlink(SelfPath(), temp.Path() + "/" + Utf8(u8"表ソ"));
  const char* oldPath = getenv("PATH");
  // The value is copied before PATH is changed, because setenv may invalidate the text getenv
  // returned. Afterwards oldPath only tells whether PATH was set at all.
  std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (temp.Path() + (oldPath ? ":" + saved : "")).c_str(), 1);
  std::string name = platform::text::ToCp932(Utf8(u8"表ソ")).value();
  // The name has to be found along PATH both as it is and with an ".exe" that the link does not
  // have.
  const std::string lines[] = {name + " --child exit 7", name + ".exe --child exit 7"};
  for (const std::string& line : lines) {
    DWORD exitCode = 0;
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), RunAndWait(line, exitCode)) << line;
    EXPECT_EQ(7u, exitCode) << line;
  }
  if (oldPath)
    setenv("PATH", saved.c_str(), 1);
  else
    unsetenv("PATH");
}

// A program started by something else must not believe a command line it
// inherited from its parent.
TEST(Processes, InheritedCommandLineOfAnotherStartIsIgnored) {
  CTempDir temp;
  std::string report = temp.Path() + "/r";
  // These values imitate what a parent started through CreateProcess could leave in the
  // environment. CTestChild then starts the child without that call.
  setenv("QUILLARY_COMMAND_LINE", "\"x\" something else", 1);
  setenv("QUILLARY_SHOW_WINDOW", "0", 1);
  {
    quillary::testing::CTestChild child({"report", report});
    EXPECT_EQ(0, child.WaitExit(20000).value_or(-1));
  }
  unsetenv("QUILLARY_COMMAND_LINE");
  unsetenv("QUILLARY_SHOW_WINDOW");
  Report r = ReadReport(report);
  // The command line is put together from the child's own arguments and not from the variable.
  EXPECT_EQ("/proc/self/exe --child report " + report, r.commandLine);
  // The inherited show command is dropped too; a hidden start would read "1 0".
  EXPECT_EQ("0 0", r.startup);
}

TEST(Processes, StartFailuresGiveWindowsErrors) {
  CTempDir temp;
  std::string plain = temp.Path() + "/notes.exe";
  std::ofstream(plain) << "not a program";
  // Without the execute permission the file is found but cannot be run, which must give a
  // different error from a missing file.
  chmod(plain.c_str(), 0644);
  struct Case {
    std::string line;
    std::string folder;
    DWORD flags;
    DWORD error;
  };
  // A missing file and a missing folder on the way to it have different codes, and a missing
  // working folder has a third. CREATE_SUSPENDED is refused even though the program itself could
  // be started.
  const Case kCases[] = {
      {"\"" + WinPath(temp.Path() + "/missing.exe") + "\"", "", 0, ERROR_FILE_NOT_FOUND},
      {"\"" + WinPath(temp.Path() + "/no/such/prog.exe") + "\"", "", 0, ERROR_PATH_NOT_FOUND},
      {"quillary-no-such-program-anywhere", "", 0, ERROR_FILE_NOT_FOUND},
      {"\"" + WinPath(SelfPath()) + "\"", WinPath(temp.Path() + "/missing"), 0, ERROR_DIRECTORY},
      {"\"" + WinPath(plain) + "\"", "", 0, ERROR_ACCESS_DENIED},
      {"\"" + WinPath(SelfPath()) + "\"", "", CREATE_SUSPENDED, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : kCases) {
    std::string line = c.line;
    STARTUPINFO startup;
    PROCESS_INFORMATION info;
    EXPECT_FALSE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, c.flags, nullptr,
                               c.folder.empty() ? nullptr : c.folder.c_str(), &startup, &info))
        << line;
    EXPECT_EQ(c.error, GetLastError()) << line;
  }
}

// Shell open with a controlled desktop: one associated type (text/plain runs
// this binary, which leaves a marker), no browser, no other association.
class ShellOpen : public ::testing::Test {
 protected:
  // The data folder holds the application entry and the config folder names it as the default for
  // text/plain. In the entry, "%f" is replaced by the path of the opened file. The variables then
  // point the desktop tools at these folders instead of the user's own.
  void SetUp() override {
    std::string data = m_temp.Path() + "/data", config = m_temp.Path() + "/config";
    fs::create_directories(data + "/applications");
    fs::create_directories(config);
    fs::create_directories(m_temp.Path() + "/dirs");
    m_marker = m_temp.Path() + "/opened";
    std::ofstream(data + "/applications/quillary-test.desktop")
        << "[Desktop Entry]\nType=Application\nName=test\nExec=" << SelfPath() << " --child touch "
        << m_marker << " %f\nMimeType=text/plain;\n";
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\ntext/plain=quillary-test.desktop\n";
    Set("XDG_DATA_HOME", data);
    Set("XDG_CONFIG_HOME", config);
    Set("XDG_DATA_DIRS", m_temp.Path() + "/dirs");
    // A browser that does not exist keeps an opener from falling back to a real one on the machine
    // that runs the tests.
    Set("BROWSER", "/nonexistent/browser");
    Set("DISPLAY", ":99");
    // An empty value makes Set remove the variable, so that no particular desktop is recognised.
    Set("XDG_CURRENT_DESKTOP", "");
    Set("DE", "");
  }
  // Puts the environment back for the tests that follow in the same process. A saved value of
  // nullopt means that the variable did not exist, so it is removed and not set to empty.
  void TearDown() override {
    for (auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // emplace keeps the entry that is already there, so if a name is set twice the value from before
  // the test is still the one restored.
  void Set(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  // The handle type is only a wrapper for a number: above 32 means success, and a lower value is
  // one of the SE_ERR codes.
  static LONG_PTR Code(HINSTANCE h) { return reinterpret_cast<LONG_PTR>(h); }

  CTempDir m_temp;
  std::string m_marker;
  std::map<std::string, std::optional<std::string>> m_saved;
};

TEST_F(ShellOpen, ResultsTellNotFoundFromNoAssociation) {
  std::string text = m_temp.Path() + "/a.txt", unknown = m_temp.Path() + "/b.qzz";
  std::ofstream(text) << "hello";
  // Neither the ending nor these bytes point to a known type, so no application can be matched.
  std::ofstream(unknown) << std::string("\x01\x02\xff\xfe", 4);
  struct Case {
    const char* verb;
    std::string file;
    LONG_PTR result;
    DWORD error;
  };
  // A null verb is tried as well as "open". The text file has an application, but only for
  // opening, so "print" finds no association.
  const Case kCases[] = {
      {nullptr, WinPath(m_temp.Path() + "/missing.txt"), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"open", WinPath(m_temp.Path() + "/no/such/x.txt"), SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {"open", WinPath(unknown), SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"print", WinPath(text), SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.result,
              Code(ShellExecute(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOWNORMAL)))
        << c.file;
    EXPECT_EQ(c.error, GetLastError()) << c.file;
  }
  // None of the failed calls may have started the application on its way.
  EXPECT_FALSE(fs::exists(m_marker));
}

TEST_F(ShellOpen, OpensADocumentWithItsApplication) {
  std::string text = m_temp.Path() + "/a.txt";
  std::ofstream(text) << "hello";
  EXPECT_GT(
      Code(ShellExecute(nullptr, "open", WinPath(text).c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
      32);
  // ShellExecute reports the start and not the end of the application, so its marker file has to
  // be waited for.
  EXPECT_TRUE(WaitUntil(20000, [&] { return fs::exists(m_marker); }));
}

TEST_F(ShellOpen, RunsAProgramOfTheProgramFolderRule) {
  // The link is called "helper" while the call asks for "helper.exe", the same rule that
  // CreateProcess follows.
  fs::create_symlink(SelfPath(), m_temp.Path() + "/helper");
  std::string exe = WinPath(m_temp.Path() + "/helper.exe");
  std::string parameters = "--child touch " + m_marker;
  EXPECT_GT(Code(ShellExecute(nullptr, nullptr, exe.c_str(), parameters.c_str(),
                              WinPath(m_temp.Path()).c_str(), SW_HIDE)),
            32);
  EXPECT_TRUE(WaitUntil(20000, [&] { return fs::exists(m_marker); }));
}

}  // namespace

// Opening with the desktop's default application for the content type: a
// private desktop where text/plain and folders each have a stand-in
// application (this binary, reporting how it was started).
class DefaultApplication : public ShellOpen {
 protected:
  void SetUp() override {
    // The base class goes first: it creates the folders written to below and points the
    // environment at them.
    ShellOpen::SetUp();
    const std::string apps = m_temp.Path() + "/data/applications/";
    m_textReport = m_temp.Path() + "/text-app";
    m_folderReport = m_temp.Path() + "/folder-app";
    std::ofstream(apps + "quillary-text.desktop")
        << "[Desktop Entry]\nType=Application\nName=text\nExec=" << SelfPath() << " --child report "
        << m_textReport << " %f\nMimeType=text/plain;\n";
    std::ofstream(apps + "quillary-folders.desktop")
        << "[Desktop Entry]\nType=Application\nName=folders\nExec=" << SelfPath()
        << " --child report " << m_folderReport << " %f\nMimeType=inode/directory;\n";
    // This replaces the list written by the base class, so text/plain now leads to the reporting
    // application and no longer to the one that leaves a marker.
    std::ofstream(m_temp.Path() + "/config/mimeapps.list")
        << "[Default Applications]\ntext/plain=quillary-text.desktop\n"
        << "inode/directory=quillary-folders.desktop\n";
    m_docs = m_temp.Path() + "/docs";
    fs::create_directories(m_docs);
  }
  std::string m_textReport, m_folderReport, m_docs;
};

TEST_F(DefaultApplication, StartsTheTypesApplicationWithTheFileInTheFolderGiven) {
  const std::string text = m_docs + Utf8(u8"/議事録 (final).txt");
  std::ofstream(text) << "minutes";
  // It starts as true, so the check for false below proves that the call has set it.
  bool shown = true;
  const LONG_PTR code =
      Code(OpenWithDefaultApplication(WinPath(text).c_str(), WinPath(m_docs).c_str(), &shown));
  EXPECT_GT(code, 32);
  EXPECT_FALSE(shown);
  // The startup line is the last of a report, so waiting for it avoids reading a file that is only
  // half written.
  ASSERT_TRUE(WaitUntil(20000, [&] { return !ReadReport(m_textReport).startup.empty(); }));
  const Report report = ReadReport(m_textReport);
  // One argument, the file itself: blanks and parentheses reach no shell.
  ASSERT_EQ(4u, report.args.size());
  // The first three arguments are "--child", "report" and the report file, which leaves exactly
  // one for the document.
  EXPECT_EQ(text, report.args.back());
  EXPECT_EQ(m_docs, report.cwd);
}

TEST_F(DefaultApplication, ProgramsScriptsAndDesktopEntriesAreShownInTheirFolder) {
  // Files that could run something if they were opened. "notes.txt" is held back for its execute
  // permission alone, while "launch.desktop" and "setup.exe" are held back without having it.
  struct Case {
    const char* name;
    const char* content;
    bool executable;
  } cases[] = {
      {"run.sh", "#!/bin/sh\ntouch /tmp/never\n", true},
      {"notes.txt", "looks like text but may run", true},
      {"launch.desktop", "[Desktop Entry]\nType=Application\nExec=touch /tmp/never\n", false},
      {"setup.exe", "MZ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The report of the case before would otherwise satisfy the wait below at once.
    fs::remove(m_folderReport);
    const std::string path = m_docs + "/" + c.name;
    std::ofstream(path) << c.content;
    fs::permissions(path, c.executable ? fs::perms::owner_all : fs::perms::owner_read);
    bool shown = false;
    EXPECT_GT(Code(OpenWithDefaultApplication(WinPath(path).c_str(), nullptr, &shown)), 32);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(WaitUntil(20000, [&] { return !ReadReport(m_folderReport).startup.empty(); }));
    // The folder's application receives the folder and not the file in it.
    EXPECT_EQ(m_docs, ReadReport(m_folderReport).args.back());
  }
  EXPECT_FALSE(fs::exists(m_textReport));
}

TEST_F(DefaultApplication, FailuresTellMissingFilesFromMissingApplications) {
  const std::string unknown = m_docs + "/b.qzz";
  std::ofstream(unknown) << std::string("\x01\x02\xff\xfe", 4);
  // The third case has two faults, an unknown type and a missing working folder; the folder's
  // error is the one that must be reported.
  struct Case {
    std::string file;
    std::string folder;
    LONG_PTR result;
  } cases[] = {
      {m_docs + "/missing.txt", "", SE_ERR_FNF},
      {m_docs + "/no/such/x.txt", "", SE_ERR_PNF},
      {unknown, m_docs + "/gone", SE_ERR_PNF},  // the working folder is missing
      {unknown, "", SE_ERR_NOASSOC},
  };
  for (const Case& c : cases) {
    // The converted path is kept in a variable so that its c_str() stays valid during the call. An
    // empty folder is passed as null.
    const std::string folder = c.folder.empty() ? std::string() : WinPath(c.folder);
    EXPECT_EQ(c.result, Code(OpenWithDefaultApplication(WinPath(c.file).c_str(),
                                                        folder.empty() ? nullptr : folder.c_str())))
        << c.file;
  }
  EXPECT_FALSE(fs::exists(m_textReport));
}
