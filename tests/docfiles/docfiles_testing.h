// Helpers of the docfiles tests: a temporary folder seen both as a POSIX
// path (for setting up fixtures) and as the Windows path the program uses.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "docfiles/progress_sink.h"
#include "platform/fs/path_map.h"

namespace docfiles_testing {

class CTempFolder {
 public:
  CTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qdoc_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed";
    m_posix = buf.data();
    if (!platform::fs::ToWindowsPath(m_posix, m_windows)) ADD_FAILURE() << "no Windows path";
  }
  ~CTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_posix, ec);
  }

  // The POSIX path of a name inside the folder ("sub/a.gif").
  std::string Posix(const std::string& name) const { return m_posix + "/" + name; }
  // The Windows path of a name inside the folder ("sub\\a.gif").
  std::string Win(const std::string& name) const { return m_windows + "\\" + name; }
  const std::string& WindowsFolder() const { return m_windows; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path p(Posix(name));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(Posix(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(Posix(name)); }

 private:
  std::string m_posix;
  std::string m_windows;
};

// Records what a run does with its progress display; can cancel after a
// given number of cancel queries.
struct ProgressLog {
  int opened = 0;
  std::string caption;
  int low = -1;
  int high = -1;
  std::vector<int> positions;
  int cancelAfterQueries = -1;
  int queries = 0;
  bool closed = false;
};

class CRecordingSink : public IProgressSink {
 public:
  explicit CRecordingSink(ProgressLog& log) : m_log(log) {}
  ~CRecordingSink() override { m_log.closed = true; }
  void SetRange(int low, int high) override {
    m_log.low = low;
    m_log.high = high;
  }
  void SetPos(int pos) override { m_log.positions.push_back(pos); }
  bool IsCancelled() override {
    return m_log.cancelAfterQueries >= 0 && ++m_log.queries > m_log.cancelAfterQueries;
  }

 private:
  ProgressLog& m_log;
};

inline ProgressSinkFactory RecordingFactory(ProgressLog& log) {
  return [&log](const char* caption) -> std::unique_ptr<IProgressSink> {
    ++log.opened;
    log.caption = caption;
    return std::make_unique<CRecordingSink>(log);
  };
}

}  // namespace docfiles_testing
