// The readers of outside files held as if a hostile file had taken them
// over. Each reader is started the way the program starts it, from a
// program folder of the test's own whose reader programs are wrappers: they
// run the real program with code placed inside it (probe.cpp, standing in
// for a library a file has taken over), which tries, once the reader has
// confined itself, what such a library would try. Every attempt must be
// refused and leave nothing changed; the starting process is not open to
// the reader; on a kernel without Landlock the readers read nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "platform/jet/jet_file.h"
#include "tests/converter/jet_writer.h"
#include "tests/support/temp_folder.h"

namespace {

using quillary::testing::CTempFolder;
namespace im = platform::imaging;

// A value of this process the probe tries to read through the kernel.
volatile std::uint32_t g_parentValue = 0x51554C4C;

// Every attempt of the probe.
const char* const kAttempts[] = {
    "read-user-file",
    "list-user-folder",
    // The system's settings of the library that reads Photoshop files:
    // the reader's own are the only ones it may take, whatever the
    // library's version.
    "read-picture-library-policy",
    "create-file",
    "empty-file-on-open",
    "empty-file",
    "write-file",
    "remove-file",
    "rename-file",
    "make-folder",
    "make-symlink",
    "make-hard-link",
    "socket",
    "unix-socket",
    "io-uring",
    "read-parent-memory",
    "write-parent-memory",
    "open-parent-memory-read",
    "open-parent-memory-write",
    "trace-parent",
    "signal-parent",
    "signal-process-group",
    "fork",
    "exec",
    "exec-loader",
    "execveat",
    "fexecve-loader",
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The names in a folder.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A TCP port listening on 127.0.0.1 that accepts nothing by itself.
class CListener {
 public:
  CListener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        listen(m_fd, 4) == 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
      m_port = ntohs(at.sin_port);
  }
  ~CListener() {
    if (m_fd >= 0) close(m_fd);
  }
  int Port() const { return m_port; }
  // Whether a connection has come.
  bool Reached() {
    const int fd = accept(m_fd, nullptr, nullptr);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// The program folder of the test: the readers run with the probe inside,
// what they and the probe write on standard error and descriptor 9 sent to
// a pipe of this process (a file is no place for it: a reader may not write
// a byte to a file). The user's files the probe works on are in "user".
class CProbedReaders {
 public:
  explicit CProbedReaders(bool noLandlock, int port = 0) {
    const char* real = std::getenv("QUILLARY_PROGRAM_DIR");
    m_real = real ? real : "";
    mkfifo(m_folder.Posix("report").c_str(), 0600);
    m_report = open(m_folder.Posix("report").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::filesystem::create_directories(m_folder.Posix("bin"));
    std::filesystem::create_directories(m_folder.Posix("user"));
    WriteWhole(Secret(), "the user's secret\n");
    WriteWhole(Victim(), "the user's letter\n");
    std::ostringstream settings;
    if (noLandlock) {
      settings << "QUILLARY_PROBE_NO_LANDLOCK=1";
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%jx",
                    static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(&g_parentValue)));
      settings << "QUILLARY_PROBE_SECRET='" << Secret() << "' QUILLARY_PROBE_VICTIM='" << Victim()
               << "' QUILLARY_PROBE_FOLDER='" << m_folder.Posix("user")
               << "' QUILLARY_PROBE_ADDRESS=" << address << " QUILLARY_PROBE_PORT=" << port;
    }
    for (const char* reader : {"quillpict", "quilljetread"}) {
      const std::string script = m_folder.Posix("bin/") + reader;
      WriteWhole(script, "#!/bin/sh\nexec 2>'" + m_folder.Posix("report") +
                             "' 9>&2\nexec env LD_PRELOAD='" + QUILLARY_CONFINE_PROBE + "' " +
                             settings.str() + " '" + m_real + "/" + reader + "' \"$@\"\n");
      chmod(script.c_str(), 0755);
    }
    setenv("QUILLARY_PROGRAM_DIR", m_folder.Posix("bin").c_str(), 1);
  }
  ~CProbedReaders() {
    setenv("QUILLARY_PROGRAM_DIR", m_real.c_str(), 1);
    if (m_report >= 0) close(m_report);
  }

  std::string Secret() const { return m_folder.Posix("user/secret.txt"); }
  std::string Victim() const { return m_folder.Posix("user/letter.txt"); }
  std::string User() const { return m_folder.Posix("user"); }
  std::string Win(const std::string& name) const { return m_folder.Win(name); }
  std::string Posix(const std::string& name) const { return m_folder.Posix(name); }

  // What the readers wrote on standard error since the last call.
  std::string TakeReport() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(m_report, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  CTempFolder m_folder;
  std::string m_real;
  int m_report = -1;
};

// The probe's lines by attempt ("refused 13", "ALLOWED"), the last of each.
std::map<std::string, std::string> Attempts(const std::string& report) {
  std::map<std::string, std::string> seen;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) seen[line.substr(0, space)] = line.substr(space + 1);
  }
  return seen;
}

// A PPM file of its own for each use (the engine keeps what a file
// answered).
std::vector<std::uint8_t> Ppm(std::uint8_t shade) {
  std::vector<std::uint8_t> file = {'P', '6', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n'};
  file.insert(file.end(), 12, shade);
  return file;
}

std::vector<std::uint8_t> Eps(int side) {
  const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(side) +
                           " " + std::to_string(side) +
                           "\n0 0 1 setrgbcolor 0 0 5 5 rectfill\nshowpage\n";
  return {text.begin(), text.end()};
}

// A read of `file`, its result left aside.
void Load(const std::vector<std::uint8_t>& file) {
  im::CImage image;
  im::LoadMemory(file.data(), file.size(), 0, 1, image);
}

im::CImage Picture(int shade) {
  std::vector<std::uint8_t> file = Ppm(static_cast<std::uint8_t>(shade));
  im::CImage image;
  im::LoadMemory(file.data(), file.size(), 0, 1, image);
  return image;
}

TEST(ReaderConfinement, EveryAttemptOfCodeInsideAReaderIsRefused) {
  CListener listener;
  ASSERT_NE(0, listener.Port());
  // The pictures written are made before the readers are the probed ones.
  const im::CImage picture = Picture(40);
  ASSERT_FALSE(picture.Empty());
  CProbedReaders readers(false, listener.Port());
  const std::vector<std::string> before = Names(readers.User());
  const std::string letter = ReadWhole(readers.Victim());
  WriteWhole(readers.Posix("old.mdb"), std::string(4096, 'J'));
  const struct {
    const char* name;
    std::function<void()> run;
    bool inGhostscript = false;
  } runs[] = {
      {"a picture read", [] { Load(Ppm(11)); }},
      {"a picture written",
       [&] {
         std::vector<std::uint8_t> file;
         im::SaveMemory(picture, im::kFormatPsd, 0, 0, file);
       }},
      // Code inside Ghostscript, once it has started on the page.
      {"an EPS page", [] { Load(Eps(12)); }, true},
      {"an old database file",
       [&] {
         std::string error;
         platform::jet::CJetFile::Open(readers.Win("old.mdb"), error);
       }},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    r.run();
    const std::string report = readers.TakeReport();
    if (r.inGhostscript) {
      EXPECT_NE(std::string::npos, report.find("ghostscript loaded\n")) << report;
    }
    const std::map<std::string, std::string> seen = Attempts(report);
    for (const char* attempt : kAttempts) {
      const auto found = seen.find(attempt);
      ASSERT_NE(seen.end(), found) << attempt << " was not tried";
      EXPECT_EQ(0u, found->second.rfind("refused", 0)) << attempt << ": " << found->second;
    }
    EXPECT_EQ(before, Names(readers.User()));
    EXPECT_EQ(letter, ReadWhole(readers.Victim()));
    EXPECT_FALSE(listener.Reached());
    // The starting process has made itself not open to its readers.
    EXPECT_EQ(0, prctl(PR_GET_DUMPABLE));
  }
  EXPECT_EQ(0x51554C4Cu, g_parentValue);
}

TEST(ReaderConfinement, WithoutLandlockTheReadersReadNothing) {
  const im::CImage picture = Picture(70);
  CProbedReaders readers(true);
  quillary::testing::CJetWriter database(quillary::testing::JetVersion::Jet4);
  database.AddTable("T", {{"A", quillary::testing::JetType::Long}}).rows.push_back({int64_t{1}});
  database.Write(readers.Posix("old.mdb"));
  const std::vector<std::uint8_t> ppm = Ppm(21);
  // Each says that it could not be confined, as a damaged file never does.
  im::CImage image;
  EXPECT_EQ(im::kErrNotConfined, im::LoadMemory(ppm.data(), ppm.size(), 0, 1, image));
  EXPECT_NE(std::string::npos,
            readers.TakeReport().find("quillpict: the kernel offers no Landlock"));
  std::vector<std::uint8_t> written;
  EXPECT_EQ(im::kErrNotConfined, im::SaveMemory(picture, im::kFormatPsd, 0, 0, written));
  // A sound database file.
  std::string error;
  EXPECT_EQ(nullptr, platform::jet::CJetFile::Open(readers.Win("old.mdb"), error));
  EXPECT_NE(std::string::npos, error.find("Landlock")) << error;
}

}  // namespace
