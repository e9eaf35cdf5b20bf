// The Jet reader's program side. The reading library trusts the file's
// structures and a damaged file can make it read past its buffers, loop or
// end the process, so each open file is read by the reader program
// (quilljetread, jet_reader_main.cpp) from the program folder, started for
// it; the reader streams what it read over a pipe. A reader that dies, or
// says nothing for a minute, leaves the file (or the table) unreadable,
// never the program. The reader sends the library's texts as they are
// (UTF-8); they are converted here. Whatever the reader sends is held
// against what a sound file of the file's size can hold, so that a damaged
// or hostile file cannot make the program hold more.
#include "platform/jet/jet_file.h"

#include <fcntl.h>
#include <mdbtools.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/confine/confine.h"
#include "platform/fs/path_map.h"
#include "platform/jet/jet_stream.h"
#include "platform/process/spawn.h"
#include "platform/sys/run_aside.h"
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
// A reader that could not confine itself read nothing: the file may be sound.
const char kNotConfined[] =
    "このシステムでは、データベースを読み込むプログラムを隔離して動かすことができないため、\n"
    "読み込めませんでした（カーネルが Landlock に対応していない場合など）。\n"
    "詳しくは、プログラムのフォルダーにある readme.htm（メインプログラムのヘルプの\n"
    "「初めにお読みください」）をご覧ください。";

// How long the program waits for a word from the reader.
constexpr int kQuietLimitMs = 60000;

// How often a read off the calling thread lets the calling thread's wait run.
constexpr int kWaitSliceMs = 30;

// What one file may bring into the program, in bytes of the program's
// memory, for each byte of the file and besides: a sound file holds each of
// its texts and long values once (a text's bytes at most double once
// converted), and a table of rows of a few small numbers, the costliest
// here, costs some sixteen times its bytes.
constexpr std::uint64_t kBroughtPerByte = 32;
constexpr std::uint64_t kBroughtBase = std::uint64_t{16} << 20;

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
    m_notConfined = false;
    m_requests = requests[1];
    m_answers = answers[0];
    return true;
  }
  // Sends a request (none for the first answer, the file's header) and
  // hands the answer to `read`; adds the library's messages the answer
  // counts to `messages`. With a wait, the answer is read on a thread of
  // its own while this one calls the wait; a wait that answers false ends
  // the reader and sets `cancelled`. A reader that fails is ended.
  template <typename Read>
  bool Ask(const std::string* table, Read read, const JetWait& wait, std::uint64_t& messages,
           bool& cancelled) {
    cancelled = false;
    if (m_pid <= 0) return false;
    bool ok = true;
    if (table) {
      COutStream request(m_requests, false);
      request.Text(*table);
      ok = request.Flush();
    }
    auto answer = [&] {
      CInStream in(m_answers, kQuietLimitMs);
      std::uint64_t count = 0;
      std::uint8_t last = 0;
      if (!read(in) || !in.U64(count) || !in.U8(last) || last != kAnswerEnd) return false;
      messages = count > std::numeric_limits<std::uint64_t>::max() - messages
                     ? std::numeric_limits<std::uint64_t>::max()
                     : messages + count;
      return true;
    };
    if (ok) ok = wait ? Aside(answer, wait, cancelled) : answer();
    if (!ok) Stop();
    return ok;
  }
  bool Running() const { return m_pid > 0; }
  // Runs `answer` on a thread of its own while this thread calls `wait`
  // every few milliseconds; a wait that answers false ends the reader,
  // which ends the answer.
  template <typename Answer>
  bool Aside(Answer& answer, const JetWait& wait, bool& cancelled) {
    bool ok = false;
    // The reader is still a child of ours after the kill: Stop reaps it.
    cancelled = !platform::sys::RunAside([&] { ok = answer(); }, wait,
                                         [&] { kill(m_pid, SIGKILL); }, kWaitSliceMs);
    return ok && !cancelled;
  }
  void Stop() {
    if (m_pid <= 0) return;
    close(m_requests);
    close(m_answers);
    // A reader that ended by itself keeps its exit code through the kill.
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_notConfined = WIFEXITED(status) && WEXITSTATUS(status) == platform::confine::kExitNotConfined;
    m_pid = -1;
  }
  // Whether the last reader ended because it could not be confined on this
  // system: it read nothing, whatever the file holds.
  bool NotConfined() const { return m_notConfined; }

 private:
  pid_t m_pid = -1;
  int m_requests = -1, m_answers = -1;
  bool m_notConfined = false;
};

// What the reads of one file brought into the program, held against what a
// sound file of its size can hold.
class CBrought {
 public:
  explicit CBrought(std::uint64_t fileSize) : m_fileSize(fileSize) {
    m_limit =
        fileSize > (std::numeric_limits<std::uint64_t>::max() - kBroughtBase) / kBroughtPerByte
            ? std::numeric_limits<std::uint64_t>::max()
            : fileSize * kBroughtPerByte + kBroughtBase;
  }
  // Adds `bytes`; false once the file brought more than it can hold.
  bool Add(std::uint64_t bytes) {
    if (bytes > m_limit - m_brought) return Exceeded();
    m_brought += bytes;
    return true;
  }
  // Takes a text or byte string of `in`, of at most what the file may
  // still bring, and adds `cost` for each of its bytes and `more` besides.
  template <typename Value>
  bool Take(CInStream& in, Value& value, std::uint64_t cost = 1, std::uint64_t more = 0) {
    bool read;
    if constexpr (std::is_same_v<Value, std::string>)
      read = in.Text(value, Room() / cost);
    else
      read = in.Bytes(value, Room() / cost);
    if (!read) return in.TooLong() ? Exceeded() : false;
    return Add(cost * value.size() + more);
  }
  bool Over() const { return m_over; }
  // What the file may still bring.
  std::uint64_t Room() const { return m_limit - m_brought; }
  // Whether a count of rows or pages can be one of the file's: each takes
  // at least a byte of it.
  bool Countable(std::uint64_t count) const { return count <= m_fileSize; }

 private:
  bool Exceeded() {
    m_brought = m_limit;
    m_over = true;
    return false;
  }
  std::uint64_t m_fileSize;
  std::uint64_t m_limit;
  std::uint64_t m_brought = 0;
  bool m_over = false;
};

// The file's header part of the stream: whether it is a database, its
// version and its user tables (as the library names them).
bool ReadHeader(CInStream& in, CBrought& brought, bool& database, bool& jet3,
                std::vector<std::string>& names) {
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
    if (!brought.Take(in, name, 2, 2 * sizeof(std::string))) return false;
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

// The file's size in bytes; 0 when it cannot be known.
std::uint64_t FileSize(const std::string& posix) {
  struct stat st {};
  return stat(posix.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size)
                                                         : 0;
}

}  // namespace

struct CJetFile::Impl {
  explicit Impl(const std::string& path) : posix(path), brought(FileSize(path)) {}
  std::string posix;
  CReaderProcess reader;
  JetWait wait;
  CBrought brought;
  std::uint64_t messages = 0;  // of the reading library
  bool jet3 = false;
  std::vector<std::string> tables;     // CP932
  std::vector<std::string> rawTables;  // as the library names them (UTF-8)

  // Reads the file's header from a reader just started.
  bool AskHeader(bool& database, bool& jet3Out, std::vector<std::string>& names, bool& cancelled) {
    return reader.Ask(
        nullptr, [&](CInStream& in) { return ReadHeader(in, brought, database, jet3Out, names); },
        wait, messages, cancelled);
  }
};

CJetFile::CJetFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CJetFile::~CJetFile() = default;

std::unique_ptr<CJetFile> CJetFile::Open(const std::string& winPath, std::string& error,
                                         JetWait wait) {
  std::string posix;
  if (!platform::fs::ToPosixPath(winPath, posix)) {
    error = "パスを変換できません。";
    return nullptr;
  }
  if (access(posix.c_str(), R_OK) != 0) {
    error = "ファイルを読み込めません。";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(posix);
  impl->wait = std::move(wait);
  bool database = false, cancelled = false;
  std::vector<std::string> names;
  if (!impl->reader.Start(posix)) {
    error = std::string("読み込み用のプログラム ") + kReaderName + " を起動できません。";
    return nullptr;
  }
  if (!impl->AskHeader(database, impl->jet3, names, cancelled) || !database) {
    error = cancelled ? kJetCancelled : impl->reader.NotConfined() ? kNotConfined : kBadFormat;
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

std::uint64_t CJetFile::LibraryMessages() const { return m_impl->messages; }

bool CJetFile::ReadTable(const std::string& name, JetTableData& out, std::string& error) {
  out = JetTableData{};
  std::string raw;
  for (size_t i = 0; i < m_impl->tables.size(); ++i)
    if (strcasecmp(m_impl->tables[i].c_str(), name.c_str()) == 0) raw = m_impl->rawTables[i];
  if (raw.empty()) {
    error = "テーブルがありません: " + name;
    return false;
  }
  CBrought& brought = m_impl->brought;
  if (brought.Over()) {
    error = "テーブルが壊れています: " + name;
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
      if (!brought.Take(in, column, 1, sizeof(std::string) + sizeof(int)) || !in.I64(type))
        return false;
      auto cp932 = platform::text::ToCp932(column);
      out.columns.push_back(cp932 ? *cp932 : column);
      out.types.push_back(static_cast<int>(type));
    }
    // A row costs its values here however few bytes it had in the file.
    const std::uint64_t rowCost =
        sizeof(std::vector<JetValue>) + out.columns.size() * sizeof(JetValue);
    for (;;) {
      std::uint8_t more = 0;
      if (!in.U8(more)) return false;
      if (!more) break;
      if (!brought.Add(rowCost)) return false;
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
            if (!brought.Take(in, utf8)) return false;
            auto text = platform::text::ToCp932Text(utf8);
            if (text)
              v.text = *text;
            else
              converted = false;
            break;
          }
          case kBytes:
            if (!brought.Take(in, v.bytes)) return false;
            break;
          default:
            return false;
        }
      }
      out.rows.push_back(std::move(row));
    }
    std::uint64_t damaged = 0, unreadPages = 0;
    if (!in.U64(damaged) || !in.U64(unreadPages)) return false;
    // Counts no file of this size could hold are no answer.
    if (!brought.Countable(damaged) || !brought.Countable(unreadPages)) return false;
    out.damagedRows = static_cast<std::size_t>(damaged);
    out.unreadPages = static_cast<std::size_t>(unreadPages);
    return true;
  };
  // A reader that failed on an earlier table is started anew for this one.
  CReaderProcess& reader = m_impl->reader;
  bool cancelled = false;
  auto restarted = [&] {
    bool database = false, jet3 = false;
    std::vector<std::string> names;
    return reader.Start(m_impl->posix) && m_impl->AskHeader(database, jet3, names, cancelled) &&
           database;
  };
  if (!(reader.Running() || restarted()) ||
      !reader.Ask(&raw, read, m_impl->wait, m_impl->messages, cancelled) || !found) {
    out = JetTableData{};
    error = cancelled              ? std::string(kJetCancelled)
            : reader.NotConfined() ? std::string(kNotConfined)
            : brought.Over()       ? "テーブルが壊れています: " + name
                                   : "テーブルを読み込めません: " + name;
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
