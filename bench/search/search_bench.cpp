// The search as the program runs it against grep -rlF over the same
// Japanese texts, and the classification by content at two sizes.
//
//   search: N documents (default 10,000) of K kilobytes (default 10) of
//   Shift-JIS text in F folders (default 10) of a desktop registered in a
//   private home, their texts in the desktop's text rows; a word planted in
//   1 % of them. Each round starts the real program (bench_quillary_search:
//   the main program with a probe), which restores the desktop, opens the
//   search sheet with the word and presses "検索": its time runs from that
//   press to the end of the command (hits written, result node selected;
//   the processor time of the process in that span is printed beside it),
//   with the first found count painted and the result painted beside it;
//   the whole process, from its start to the end of the command, is
//   printed and set against grep as well.
//   grep -rlF reads the same texts written as files, also as a process of
//   its own. The two sides take turns in alternating order; the load is
//   printed. With --busy N, N processes keep the processors busy and one
//   more writes and flushes a file in a loop while the rounds run.
//   classification: 1,000 and 2,000 documents of five topics: code files
//   (morphological analysis), weights, vectors and clustering.
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_desktop.h"
#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "output/classify_content.h"
#include "output/classify_engine.h"
#include "platform/db/collation.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"

namespace {

using bench::Now;
namespace fs = std::filesystem;

const char* const kCommon[] = {
    "会議", "資料",     "報告",   "確認",     "予定",         "担当",   "連絡",   "今日", "明日",
    "書類", "請求書",   "見積",   "契約",     "会社",         "部署",   "お客様", "商品", "発送",
    "入金", "対応",     "検討",   "変更",     "について",     "します", "ました", "です", "ます",
    "の",   "を",       "に",     "は",       "が",           "と",     "で",     "から", "まで",
    "東京", "大阪",     "名古屋", "福岡",     "札幌",         "年度",   "計画",   "結果", "問題",
    "改善", "システム", "データ", "サーバー", "ネットワーク", "印刷",   "文書",   "管理", "保存"};
const char* const kTopics[][8] = {
    {"野球", "投手", "打者", "試合", "球場", "本塁打", "監督", "選手"},
    {"料理", "野菜", "豚肉", "醤油", "砂糖", "鍋", "煮込み", "味付け"},
    {"天気", "台風", "気温", "予報", "大雨", "気象", "晴れ", "湿度"},
    {"株価", "為替", "投資", "市場", "金利", "決算", "利益", "売上"},
    {"病院", "診察", "医師", "薬", "症状", "治療", "患者", "検査"}};
constexpr const char* kNeedle = "量子暗号通信";

std::string MakeText(std::mt19937& random, size_t bytes, bool withNeedle, int topic) {
  std::string text;
  std::uniform_int_distribution<size_t> common(0, std::size(kCommon) - 1);
  std::uniform_int_distribution<int> word(0, 7);
  std::uniform_int_distribution<int> kind(0, 9);
  size_t needleAt = withNeedle ? std::uniform_int_distribution<size_t>(0, bytes)(random) : 0;
  bool planted = !withNeedle;
  while (text.size() < bytes) {
    if (!planted && text.size() >= needleAt) {
      text += kNeedle;
      planted = true;
    }
    if (topic >= 0 && kind(random) < 4)
      text += kTopics[topic][word(random)];
    else
      text += kCommon[common(random)];
    if (kind(random) == 0) text += "。\r\n";
  }
  if (!planted) text += kNeedle;
  return text;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    std::exit(1);
  }
}

// The desktop registered as the program registers it, with its folders made
// by the store; the documents (images whose recognised texts are in the
// text table) written directly, round-robin over the folders.
void MakeDesktop(const std::string& base, const std::vector<std::string>& texts, int folders) {
  const std::string desk = base + "/desk";
  fs::create_directories(desk);
  CProfile profile = bench::ProgramSettings();
  CFilingStore& store = TheFilingStore();
  store.FreeDesktopRegistrations();
  const bench::LocalDesktop opened = bench::OpenNewLocalDesktop(store, desk);
  std::vector<LONG> folderNos;
  for (int f = 0; f <= folders; ++f) {
    FolderRecord folder;
    folder.NodeKind = KIND_LOCAL_DESKTOP;
    folder.RegistrationNo = opened.number;
    if (f > 0) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d", f);
      fs::create_directories(desk + "/" + name);
      folder.Path = name;
    }
    if (store.FindFolderByPath(nullptr, folder, false) != 0) {
      std::fprintf(stderr, "could not add folder %d\n", f);
      std::exit(1);
    }
    if (f > 0) folderNos.push_back(folder.FolderNo);
  }
  store.CloseDesktop(0);
  store.FreeDesktopRegistrations();

  sqlite3* db = nullptr;
  sqlite3_open_v2((desk + "/qx7.mdb").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  platform::db::RegisterCaseFoldCollation(db);
  Exec(db, "BEGIN");
  sqlite3_stmt* item = nullptr;
  sqlite3_stmt* text = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO ItemMST(ItemNo, FolderNo, MotherItemNo, ItemType, PageNo, Title, "
                     "Ext, ItemDateTime, AccessDateTime, ExtFlag) VALUES(?, ?, 0, 5, 0, ?, 'jpg', "
                     "45000, 45000, 0)",
                     -1, &item, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO TextMST(ItemNo, TextDateTime, TextData) VALUES(?, 45000, ?)",
                     -1, &text, nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string title = "doc" + std::to_string(i + 1);
    sqlite3_bind_int(item, 1, static_cast<int>(i + 1));
    sqlite3_bind_int(item, 2, static_cast<int>(folderNos[i % folderNos.size()]));
    sqlite3_bind_text(item, 3, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(item);
    sqlite3_reset(item);
    // Stored as the program stores a text: CP932 bytes and a NUL.
    sqlite3_bind_int(text, 1, static_cast<int>(i + 1));
    sqlite3_bind_blob(text, 2, texts[i].c_str(), static_cast<int>(texts[i].size() + 1),
                      SQLITE_STATIC);
    sqlite3_step(text);
    sqlite3_reset(text);
  }
  sqlite3_finalize(item);
  sqlite3_finalize(text);
  Exec(db, "COMMIT");
  sqlite3_close(db);

  // The registration and the saved desktop as the program writes them; every
  // first-run step done, no update check, no window position to guess.
  bench::WriteLocalDesktop(profile, 0, opened.mainFile, opened.localDb, bench::Win(desk));
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", bench::Win(desk).c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");
  bench::SkipFirstRun(profile);
  // The web viewer a user keeps running was started long before a search;
  // one started with each round would be starting during the search.
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
}

// One run of the program's search, in seconds from the press of "検索".
struct ProgramRun {
  double search = 0, firstHit = -1, painted = 0, cpu = 0;
  double whole = 0;  // from the start of the process to the end of the search
  long hits = 0;
  long long reads = 0, writes = 0, bytesRead = 0;
};

bool RunProgram(const std::string& program, const std::string& report, ProgramRun& run) {
  fs::remove(report);
  const double started = Now();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  long long pressed = 0, firstHit = 0, ended = 0, painted = 0, cpu = 0;
  std::ifstream in(report);
  if (!(in >> pressed >> firstHit >> ended >> painted >> run.hits >> run.reads >> run.writes >>
        run.bytesRead >> cpu) ||
      pressed == 0 || ended == 0) {
    std::fprintf(stderr, "the program did not run the search (status %d)\n", status);
    return false;
  }
  run.search = (ended - pressed) / 1e9;
  run.whole = ended / 1e9 - started;
  run.firstHit = firstHit ? (firstHit - pressed) / 1e9 : -1;
  run.painted = (painted - pressed) / 1e9;
  run.cpu = cpu / 1e9;
  return true;
}

// grep -rlF as a process of its own: its time from start to end and the
// files it names.
double RunGrep(const std::string& dir, size_t* matches) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::exit(1);
  const double start = Now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("LC_ALL", "C", 1);
    execlp("grep", "grep", "-rlF", kNeedle, dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  size_t lines = 0;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    lines += static_cast<size_t>(std::count(buffer, buffer + got, '\n'));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  *matches = lines;
  return Now() - start;
}

// Load of other processes while the rounds run: spinners and a writer that
// flushes what it writes.
class CBusyLoad {
 public:
  CBusyLoad(int spinners, const std::string& folder) {
    for (int i = 0; i < spinners; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        volatile unsigned long x = 1;
        for (;;) x = x * 6364136223846793005UL + 1442695040888963407UL;
      }
      m_children.push_back(child);
    }
    if (spinners > 0) {
      const pid_t child = fork();
      if (child == 0) {
        const std::string path = folder + "/busy-writer.bin";
        std::vector<char> block(1 << 20, 'x');
        for (;;) {
          FILE* file = std::fopen(path.c_str(), "wb");
          if (!file) _exit(1);
          for (int i = 0; i < 8; ++i) std::fwrite(block.data(), 1, block.size(), file);
          std::fflush(file);
          fdatasync(fileno(file));
          std::fclose(file);
        }
      }
      m_children.push_back(child);
    }
  }
  ~CBusyLoad() {
    for (pid_t child : m_children) kill(child, SIGKILL);
    for (pid_t child : m_children) waitpid(child, nullptr, 0);
  }

 private:
  std::vector<pid_t> m_children;
};

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("  load %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
}

void SearchBench(const std::string& root, const std::string& programDir, int documents,
                 int kilobytes, int folders, int rounds, int busy) {
  std::mt19937 random(7);
  std::vector<std::string> texts;
  size_t planted = 0, bytes = 0;
  for (int i = 0; i < documents; ++i) {
    // Every 97th document: spread over the folders, which take the documents in turn.
    const bool needle = i % 97 == 37;
    planted += needle;
    texts.push_back(MakeText(random, static_cast<size_t>(kilobytes) * 1024, needle, -1));
    bytes += texts.back().size();
  }
  std::printf("search: %d documents in %d folders, %.1f MB of text, the word in %zu of them\n",
              documents, folders, bytes / 1048576.0, planted);
  MakeDesktop(root, texts, folders);

  // The same texts as files for grep.
  const std::string files = root + "/files";
  fs::create_directories(files);
  for (size_t i = 0; i < texts.size(); ++i)
    std::ofstream(files + "/doc" + std::to_string(i + 1) + ".txt", std::ios::binary) << texts[i];
  texts.clear();

  const std::string program = programDir + "/bench_quillary_search";
  const std::string report = root + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  setenv("QUILLARY_BENCH_WORD", platform::text::ToUtf8Lossy(kNeedle).c_str(), 1);
  // A first start builds the font cache and reads every file once.
  ProgramRun warm;
  if (!RunProgram(program, report, warm)) std::exit(1);
  size_t grepFound = 0;
  RunGrep(files, &grepFound);

  PrintLoad("before");
  std::unique_ptr<CBusyLoad> load;
  if (busy > 0) {
    load = std::make_unique<CBusyLoad>(busy, root);
    std::printf("  with %d busy processes and a flushing writer\n", busy);
    sleep(2);
  }
  std::vector<double> ours, cpus, firsts, painted, greps, wholes;
  ProgramRun run;
  for (int round = 0; round < rounds; ++round) {
    double grep = 0;
    const bool grepFirst = round % 2 == 1;
    if (grepFirst) grep = RunGrep(files, &grepFound);
    if (!RunProgram(program, report, run)) std::exit(1);
    if (!grepFirst) grep = RunGrep(files, &grepFound);
    std::printf(
        "  round %d: program %.3f s (whole process %.3f s, processor %.3f s, found count first "
        "painted %.3f s, result painted %.3f s, %ld hits, %lld read and %lld write calls, %.1f MB "
        "read), grep %.3f s (%zu files)%s\n",
        round + 1, run.search, run.whole, run.cpu, run.firstHit, run.painted, run.hits, run.reads,
        run.writes, run.bytesRead / 1048576.0, grep, grepFound,
        grepFirst ? ", grep ran first" : "");
    ours.push_back(run.search);
    wholes.push_back(run.whole);
    cpus.push_back(run.cpu);
    // A search over before its progress dialog first painted shows its
    // first hits with the result.
    firsts.push_back(run.firstHit >= 0 ? run.firstHit : run.search);
    painted.push_back(run.painted);
    greps.push_back(grep);
  }
  PrintLoad(busy > 0 ? "with the busy processes" : "after");
  load.reset();

  const double our = bench::Median(ours), grep = bench::Median(greps);
  std::printf(
      "  program's search:      %8.3f s median of %d (first hits on the screen %.3f s; goal 0.3)\n",
      our, rounds, bench::Median(firsts));
  std::printf("  its processor time:    %8.3f s\n", bench::Median(cpus));
  std::printf("  result painted:        %8.3f s\n", bench::Median(painted));
  std::printf("  grep -rlF on files:    %8.3f s\n", grep);
  std::printf("  ratio to grep -rlF:    %8.2f (goal 1.2 quiet, 1.5 busy)\n", our / grep);
  const double whole = bench::Median(wholes);
  std::printf("  whole process:         %8.3f s (start to the end of the search)\n", whole);
  std::printf("  its ratio to grep:     %8.2f\n", whole / grep);
}

double ClassifyBench(const std::string& root, int documents) {
  std::mt19937 random(11);
  const std::string work = root + "/classify" + std::to_string(documents);
  fs::create_directories(work);
  const std::string workWin = bench::Win(work);
  std::vector<LONG> ids;
  const double start = Now();
  for (int i = 0; i < documents; ++i) {
    const std::string text = MakeText(random, 2048, false, i % 5);
    CClassifyModel::WriteCodeFile(workWin, i + 1, text);
    ids.push_back(i + 1);
  }
  const double codes = Now() - start;
  CClassifyModel model;
  model.Normalize(workWin, ids, nullptr);
  model.BuildVectors(workWin, nullptr);
  const int groups = model.Cluster(ProposedGroupCount(documents), nullptr);
  const double total = Now() - start;
  std::printf("classification: %d documents into %d groups in %.2f s (analysis %.2f s)\n",
              documents, groups, total, codes);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int busy = 0;
  bool searchOnly = false;
  bool keep = false;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
      busy = std::max(0, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--search-only") == 0)
      searchOnly = true;
    else if (std::strcmp(argv[i], "--keep") == 0)
      keep = true;
    else
      numbers.push_back(std::atoi(argv[i]));
  }
  const int documents = numbers.size() > 0 ? std::max(100, numbers[0]) : 10000;
  const int kilobytes = numbers.size() > 1 ? std::max(1, numbers[1]) : 10;
  const int rounds = numbers.size() > 2 ? std::max(1, numbers[2]) : 7;
  const int folders = numbers.size() > 3 ? std::max(1, numbers[3]) : 10;
  std::string root = (fs::temp_directory_path() / "qsearchbench.XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  // A private home: the program's settings, data and instance lock are the
  // bench's own.
  for (const char* sub : {"/home", "/data", "/config", "/run"}) mkdir((root + sub).c_str(), 0700);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  const std::string programDir = fs::path(argv[0]).parent_path().string();
  SearchBench(root, programDir, documents, kilobytes, folders, rounds, busy);
  if (!searchOnly) {
    const double small = ClassifyBench(root, 1000);
    const double large = ClassifyBench(root, 2000);
    const double nlogn = (2000 * std::log(2000.0)) / (1000 * std::log(1000.0));
    std::printf("  growth from 1,000 to 2,000: %.2f (n log n: %.2f; goal under 10 s at 1,000)\n",
                large / small, nlogn);
  }
  if (keep)
    std::printf("the desktop, the home and the files are kept in %s\n", root.c_str());
  else
    fs::remove_all(root);
  return 0;
}
