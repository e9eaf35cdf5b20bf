// The Jet reader's program side. The reading library trusts the file's
// structures and a damaged file can make it read past its buffers, loop or
// end the process, so each open file is read by the reader program
// (quilljetread, jet_reader_main.cpp) from the program folder, started for
// it; the reader streams what it read over a pipe. A reader that dies, or
// says nothing for a minute, leaves the file (or the table) unreadable,
// never the program. The reader sends the library's texts as they are
// (UTF-8); they are converted here.
#include "platform/jet/jet_file.h"

#include <fcntl.h>
#include <mdbtools.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/fs/path_map.h"
#include "platform/jet/jet_stream.h"
#include "platform/process/spawn.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"

namespace platform::jet {

int JetTableData::Column(const std::string& name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (strcasecmp(columns[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

bool JetTableData::Gives(const std::string& name, JetUse use) const {
  const int c = Column(name);
  if (c < 0 || static_cast<size_t>(c) >= types.size()) return false;
  switch (types[c]) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
      return use == JetUse::Number;
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
      return use == JetUse::Number || use == JetUse::Date;
    case MDB_TEXT:
    case MDB_MEMO:
      return use == JetUse::Text;
    case MDB_OLE:
      return use == JetUse::Bytes;
    default:
      return false;
  }
}

namespace {

using namespace detail;

const char kBadFormat[] = "データベースの形式が正しくありません。";

// How long the program waits for a word from the reader.
constexpr int kQuietLimitMs = 60000;

constexpr char kReaderName[] = "quilljetread";

// The reader program beside the running one (in the program folder).
std::string ReaderProgram() { return platform::sys::ProgramFolderPosix() + "/" + kReaderName; }

// The reader of one open file, started again after it failed.
class CReaderProcess {
 public:
  ~CReaderProcess() { Stop(); }
  // False when the reader program cannot be started.
  bool Start(const std::string& posix) {
    Stop();
    int requests[2], answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0) return false;
    if (pipe2(answers, O_CLOEXEC) != 0) {
      close(requests[0]);
      close(requests[1]);
      return false;
    }
    // A program of its own, started afresh: nothing of this process (its
    // threads' locks, its descriptors, its environment) reaches the
    // library.
    platform::process::CSpawnRequest request;
    request.program = ReaderProgram();
    request.arguments = {kReaderName, posix};
    request.inputFd = requests[0];
    request.outputFd = answers[1];
    request.reader = true;
    pid_t pid = -1;
    const bool started = platform::process::Spawn(request, pid);
    close(requests[0]);
    close(answers[1]);
    if (!started) {
      close(requests[1]);
      close(answers[0]);
      return false;
    }
    m_pid = pid;
    m_requests = requests[1];
    m_answers = answers[0];
    return true;
  }
  // Sends a request (none for the first answer, the file's header) and
  // hands the answer to `read`; a reader that fails is ended.
  template <typename Read>
  bool Ask(const std::string* table, Read read) {
    if (m_pid <= 0) return false;
    bool ok = true;
    if (table) {
      COutStream request(m_requests, false);
      request.Text(*table);
      ok = request.Flush();
    }
    if (ok) {
      CInStream in(m_answers, kQuietLimitMs);
      std::uint8_t last = 0;
      ok = read(in) && in.U8(last) && last == kAnswerEnd;
    }
    if (!ok) Stop();
    return ok;
  }
  bool Running() const { return m_pid > 0; }
  void Stop() {
    if (m_pid <= 0) return;
    close(m_requests);
    close(m_answers);
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_requests = -1, m_answers = -1;
};

// The file's header part of the stream: whether it is a database, its
// version and its user tables (as the library names them).
bool ReadHeader(CInStream& in, bool& database, bool& jet3, std::vector<std::string>& names) {
  std::uint8_t flag = 0;
  database = false;
  if (!in.U8(flag)) return false;
  if (flag == 0) return true;
  std::uint8_t version = 0;
  std::uint64_t count = 0;
  if (!in.U8(version) || !in.U64(count)) return false;
  jet3 = version == 1;
  names.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string name;
    if (!in.Text(name)) return false;
    names.push_back(std::move(name));
  }
  database = true;
  return true;
}

// A real number as an integer, rounded toward zero and held to the range.
int64_t ToInteger(double number) {
  if (std::isnan(number)) return 0;
  if (number >= 9.2e18) return INT64_MAX;
  if (number <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(number);
}

}  // namespace

struct CJetFile::Impl {
  std::string posix;
  CReaderProcess reader;
  bool jet3 = false;
  std::vector<std::string> tables;     // CP932
  std::vector<std::string> rawTables;  // as the library names them (UTF-8)
};

CJetFile::CJetFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CJetFile::~CJetFile() = default;

std::unique_ptr<CJetFile> CJetFile::Open(const std::string& winPath, std::string& error) {
  std::string posix;
  if (!platform::fs::ToPosixPath(winPath, posix)) {
    error = "パスを変換できません。";
    return nullptr;
  }
  if (access(posix.c_str(), R_OK) != 0) {
    error = "ファイルを読み込めません。";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->posix = posix;
  bool database = false;
  std::vector<std::string> names;
  if (!impl->reader.Start(posix)) {
    error = std::string("読み込み用のプログラム ") + kReaderName + " を起動できません。";
    return nullptr;
  }
  if (!impl->reader.Ask(
          nullptr, [&](CInStream& in) { return ReadHeader(in, database, impl->jet3, names); }) ||
      !database) {
    error = kBadFormat;
    return nullptr;
  }
  for (const std::string& raw : names) {
    auto name = platform::text::ToCp932(raw);
    if (!name) continue;
    impl->tables.push_back(*name);
    impl->rawTables.push_back(raw);
  }
  return std::unique_ptr<CJetFile>(new CJetFile(std::move(impl)));
}

bool CJetFile::IsJet3() const { return m_impl->jet3; }

std::vector<std::string> CJetFile::Tables() const { return m_impl->tables; }

bool CJetFile::HasTable(const std::string& name) const {
  for (const auto& t : m_impl->tables)
    if (strcasecmp(t.c_str(), name.c_str()) == 0) return true;
  return false;
}

bool CJetFile::ReadTable(const std::string& name, JetTableData& out, std::string& error) {
  out = JetTableData{};
  std::string raw;
  for (size_t i = 0; i < m_impl->tables.size(); ++i)
    if (strcasecmp(m_impl->tables[i].c_str(), name.c_str()) == 0) raw = m_impl->rawTables[i];
  if (raw.empty()) {
    error = "テーブルがありません: " + name;
    return false;
  }
  bool found = false, converted = true;
  auto read = [&](CInStream& in) {
    std::uint8_t flag = 0;
    if (!in.U8(flag)) return false;
    found = flag == 1;
    if (!found) return true;
    std::uint64_t columns = 0;
    if (!in.U64(columns)) return false;
    for (std::uint64_t i = 0; i < columns; ++i) {
      std::string column;
      std::int64_t type = 0;
      if (!in.Text(column) || !in.I64(type)) return false;
      auto cp932 = platform::text::ToCp932(column);
      out.columns.push_back(cp932 ? *cp932 : column);
      out.types.push_back(static_cast<int>(type));
    }
    for (;;) {
      std::uint8_t more = 0;
      if (!in.U8(more)) return false;
      if (!more) break;
      std::vector<JetValue> row(out.columns.size());
      for (JetValue& v : row) {
        std::uint8_t kind = kNull;
        if (!in.U8(kind)) return false;
        v.isNull = kind == kNull;
        switch (kind) {
          case kNull:
            break;
          case kInteger:
            if (!in.I64(v.integer)) return false;
            v.number = static_cast<double>(v.integer);
            break;
          case kNumber:
            if (!in.F64(v.number)) return false;
            v.integer = ToInteger(v.number);
            break;
          case kText: {
            std::string utf8;
            if (!in.Text(utf8)) return false;
            auto text = platform::text::ToCp932Text(utf8);
            if (text)
              v.text = *text;
            else
              converted = false;
            break;
          }
          case kBytes:
            if (!in.Bytes(v.bytes)) return false;
            break;
          default:
            return false;
        }
      }
      out.rows.push_back(std::move(row));
    }
    std::uint64_t damaged = 0, unreadPages = 0;
    if (!in.U64(damaged) || !in.U64(unreadPages)) return false;
    out.damagedRows = static_cast<std::size_t>(damaged);
    out.unreadPages = static_cast<std::size_t>(unreadPages);
    return true;
  };
  // A reader that failed on an earlier table is started anew for this one.
  CReaderProcess& reader = m_impl->reader;
  auto restarted = [&] {
    bool database = false, jet3 = false;
    std::vector<std::string> names;
    return reader.Start(m_impl->posix) && reader.Ask(nullptr, [&](CInStream& in) {
      return ReadHeader(in, database, jet3, names);
    }) && database;
  };
  if (!(reader.Running() || restarted()) || !reader.Ask(&raw, read) || !found) {
    out = JetTableData{};
    error = "テーブルを読み込めません: " + name;
    return false;
  }
  if (!converted) {
    out = JetTableData{};
    error = "文字コードを変換できません: " + name;
    return false;
  }
  return true;
}

}  // namespace platform::jet
